// A document of ten thousand contexts opened through the editor's own open
// path in a shown window: the window keeps answering while its tabs come,
// the tab bar makes no widget per tab, and its tabs and overflow menu still
// select contexts by mouse, with the context pane following.

#include "hud/controls/NumberField.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmSessionServices.h"
#include "platform/UserDefaults.h"
#include "support/MainThreadBlockProbe.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"
#include "tabbar/TbOverflowPopUpButton.h"
#include "tabbar/TbRolloverButton.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

KELO_TEMP_DEFAULTS();

constexpr int kManyContexts = 10000;

// Context n (from 1) starts at x = n: the context pane's X field tells which
// one it shows.
QString writeManyContexts(const QString& path) {
    QVariantList contexts;
    for (int c = 1; c <= kManyContexts; ++c) {
        QVariantMap context = pmtest::context(qint64(c), {});
        QVariantMap settings = context.value("context").toMap();
        settings.insert("source_rect", QStringLiteral("{{%1, 0}, {100, 100}}").arg(c % 1800));
        context.insert("context", settings);
        contexts << context;
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(pmtest::document(contexts), true));
    return path;
}

QPoint tabCentre(const TbTabBarCell& cell) {
    return cell.frame().center().toPoint();
}

// A shown editor that has finished launching, its canvas hidden: drawing
// thousands of contexts is the canvas's own matter, and these tests measure
// what the tabs and the open cost the window. Null when it did not launch.
std::unique_ptr<PixelMapUI> launchedEditorWithoutCanvas() {
    auto ui = std::make_unique<PixelMapUI>();
    ui->resize(1200, 800);
    ui->show();
    waitForExposure(*ui);
    ui->appFinishedLaunching();
    if (!processUntil([&] { return ui->finishedLaunching(); }, 5000)) return nullptr;
    if (OmPixelMapGLWidget* gl = ui->pixelMapView()->glWidget()) gl->hide();
    return ui;
}

TEST(ContextTabs, TenThousandContextsOpenWithTheWindowAnsweringAndTheirTabsWork) {
    PmSessionServices services;
    PmSessionServices::install(&services);
    UserDefaults::standard().remove(kPixMapPatchFileKey);
    QTemporaryDir dir;
    const QString path = writeManyContexts(dir.filePath("Many.pmap"));

    auto ui = launchedEditorWithoutCanvas();
    ASSERT_TRUE(ui);
    TbTabBarControl& bar = *ui->contextTabBar();
    TbTabView& tabView = *ui->contextTabView();
    const qsizetype widgetsBefore = QApplication::allWidgets().size();

    kelo::test::MainThreadBlockProbe probe(1);
    bool opened = false;
    ui->fileCommands().openPixelMapInBackground(path, {}, [&](bool ok) { opened = ok; });
    ASSERT_TRUE(processUntil([&] { return opened; }, 60000));
    QApplication::processEvents();
    // Laying out, tracking and measuring every tab took over a second.
    EXPECT_LT(probe.takeLongest(), 600) << "the window stopped answering while the tabs came";
    ASSERT_EQ(ui->model().contextList().size(), size_t(kManyContexts));
    ASSERT_EQ(tabView.numberOfTabViewItems(), kManyContexts + 1);
    // A few tabs show; the rest wait in the overflow menu, without a widget
    // (or a spinning indicator) each.
    EXPECT_LT(QApplication::allWidgets().size() - widgetsBefore, 100);
    ASSERT_FALSE(bar.overflowPopUpButton()->isHidden());

    // A shown tab, by mouse: the context pane follows.
    const auto cells = bar.cells();
    ASSERT_GT(bar.numberOfVisibleTabs(), 4);
    const auto third = cells[3];  // the source's tab, then contexts 1, 2, 3
    ASSERT_FALSE(third->isInOverflowMenu());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, tabCentre(*third));
    ASSERT_TRUE(processUntil(
        [&] { return tabView.selectedTabViewItem() == third->representedObject(); }, 3000));
    EXPECT_EQ(ui->model().selectedContext(), ui->model().contextList()[2].get());
    EXPECT_EQ(ui->contextPane()->xField()->value(), 3);
    EXPECT_LT(probe.takeLongest(), 1200);

    // The overflow menu lists every tab that does not fit; choosing one
    // selects its context.
    const qsizetype firstHidden = bar.numberOfVisibleTabs();
    const auto hidden = cells[size_t(firstHidden)];
    ASSERT_TRUE(hidden->isInOverflowMenu());
    const int hiddenNumber = hidden->representedObject()->identifier().toInt();
    QStringList offered;
    qint64 menuShownAfter = -1;
    kelo::test::AnsweringClock pressed;
    QTimer clicks;
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !offered.isEmpty()) return;
        menuShownAfter = pressed.elapsed();
        for (QAction* a : menu->actions()) offered << a->text();
        QAction* first = menu->actions().value(0);
        if (first)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(first).center());
    });
    clicks.start(50);
    probe.takeLongest();
    pressed.restart();
    QTest::mouseClick(bar.overflowPopUpButton(), Qt::LeftButton);
    clicks.stop();
    // Ticking the chosen tab's item once per item of the menu took 2.5 s.
    EXPECT_LT(menuShownAfter, 1200) << "the overflow menu took long to open";
    ASSERT_EQ(offered.size(), kManyContexts + 1 - firstHidden);
    EXPECT_EQ(offered.first(), hidden->title());
    ASSERT_TRUE(processUntil(
        [&] {
            return ui->model().selectedContext() ==
                   ui->model().contextList()[size_t(hiddenNumber - 1)].get();
        },
        3000));
    EXPECT_EQ(tabView.selectedTabViewItem(), hidden->representedObject());
    EXPECT_EQ(ui->contextPane()->xField()->value(), hiddenNumber % 1800);

    ui.reset();
    PmSessionServices::install(nullptr);
}

// Ten thousand copies of one context: every id after the first is repaired,
// and the repairs alert lists a few of them, fits the screen and closes by
// its OK button, with the window answering throughout.
TEST(ContextTabs, CopiesOfOneContextOpenWithAShortRepairsAlert) {
    PmSessionServices services;
    PmSessionServices::install(&services);
    UserDefaults::standard().remove(kPixMapPatchFileKey);
    QTemporaryDir dir;
    const QString path = dir.filePath("Copies.pmap");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(
            pmtest::document(QVariantList(kManyContexts, pmtest::context(qint64(0), {}))), true));
    }
    auto ui = launchedEditorWithoutCanvas();
    ASSERT_TRUE(ui);

    kelo::test::MainThreadBlockProbe probe(1);
    bool opened = false;
    ui->fileCommands().openPixelMapInBackground(path, {}, [&](bool ok) { opened = ok; });
    ASSERT_TRUE(processUntil([&] { return opened; }, 60000));
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(processUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) alert = box;
            return alert != nullptr;
        },
        5000));
    runFor(500);
    // Laying out a line per context took seconds.
    EXPECT_LT(probe.takeLongest(), 600) << "the window stopped answering while the alert came";
    EXPECT_EQ(ui->model().contextList().size(), size_t(kManyContexts));
    EXPECT_EQ(alert->text(), QStringLiteral("Pixel Map Repairs"));
    const QStringList lines = alert->informativeText().split('\n');
    EXPECT_LT(lines.size(), 30);
    EXPECT_EQ(lines.back(), QStringLiteral("... and %1 more context unique_id(s) repaired.").arg(kManyContexts - 21));
    const QRect available = alert->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(QRect(alert->mapToGlobal(QPoint(0, 0)), alert->size())));

    QAbstractButton* ok = nullptr;
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == QLatin1String("OK")) ok = button;
    ASSERT_TRUE(ok);
    QPointer<QMessageBox> open = alert;
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    EXPECT_TRUE(processUntil([&] { return !open || !open->isVisible(); }, 3000));
}

// Contexts added with the bar's "+" button: each tab is as wide as its name
// needs ("Source", "Context 1", then short numbers once there are six tabs),
// so many more show than at a fixed width before the overflow menu takes any.
TEST(ContextTabs, TabsTakeTheirNamesWidthSoManyShowBeforeOverflowing) {
    PmSessionServices services;
    PmSessionServices::install(&services);
    UserDefaults::standard().remove(kPixMapPatchFileKey);
    auto ui = launchedEditorWithoutCanvas();
    ASSERT_TRUE(ui);
    TbTabBarControl& bar = *ui->contextTabBar();
    auto fitsItsName = [&](const TbTabBarCell& cell) {
        return cell.width() == std::ceil(cell.desiredWidthOfCell());
    };
    auto addContext = [&] {
        const size_t before = ui->model().contextList().size();
        QTest::mouseClick(bar.addTabButton(), Qt::LeftButton);
        return processUntil([&] { return ui->model().contextList().size() == before + 1; }, 3000);
    };

    while (ui->model().contextList().size() < 8) ASSERT_TRUE(addContext());
    QApplication::processEvents();
    ASSERT_TRUE(bar.overflowPopUpButton()->isHidden());
    for (const auto& cell : bar.cells())
        EXPECT_TRUE(fitsItsName(*cell)) << cell->title().toStdString() << " " << cell->width();
    EXPECT_LT(bar.cells().back()->width(), 75) << "a short number's tab";

    const double available = bar.availableCellWidth();
    while (bar.overflowPopUpButton()->isHidden()) {
        ASSERT_TRUE(addContext());
        ASSERT_LT(ui->model().contextList().size(), 200u) << "the tabs never overflowed";
    }
    QApplication::processEvents();
    // At a fixed width of 100 no more than available / 100 would show.
    EXPECT_GT(bar.numberOfVisibleTabs(), qsizetype(available / 75)) << "available " << available;

    ui.reset();
    PmSessionServices::install(nullptr);
}

}  // namespace

KELO_TEST_MAIN_GUI()
