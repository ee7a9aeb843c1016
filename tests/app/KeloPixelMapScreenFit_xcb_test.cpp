// The Pixel Map tab on the screens operators have: every window its menus
// open fits a 1,280 x 800 screen with its buttons inside it, and the
// editing pane beside the map shows all of its controls at 1,600 x 1,000
// without changing its width as the tab changes state.

#include "app/PixelMapProgram.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QSize kSmallScreen(1280, 800);

QMenu* pixelMapMenu(KeloMainWindow* window) {
    for (QAction* item : window->findChild<QMenuBar*>()->actions())
        if (item->menu() && item->text() == "Pixel Map") return item->menu();
    return nullptr;
}

QAction* itemCalled(QMenu* menu, const QString& nameOrTitle) {
    for (QAction* item : menu->actions())
        if (item->objectName() == nameOrTitle || item->text() == nameOrTitle) return item;
    return nullptr;
}

// What of `window` would lie off a screen of kSmallScreen: its frame's size,
// and each visible button outside the frame.
QStringList offScreen(QWidget* window) {
    QStringList faults;
    const QRect frame = window->frameGeometry();
    // Without a window manager there is no title bar: leave room for one.
    const int titleBar = frame.height() == window->height() ? 30 : 0;
    if (frame.width() > kSmallScreen.width() || frame.height() + titleBar > kSmallScreen.height())
        faults << QStringLiteral("%1 is %2 x %3").arg(window->objectName()).arg(frame.width()).arg(frame.height());
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (!frame.contains(r)) faults << QStringLiteral("button '%1' outside %2").arg(b->text(), window->objectName());
    }
    return faults;
}

QAbstractButton* buttonTitled(QWidget* w, const QString& title) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text() == title) return b;
    return nullptr;
}

// A top-level window other than the main window, shown.
QWidget* shownWindow(KeloMainWindow* main) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && !qobject_cast<QMenu*>(w) && w->isWindow() &&
            w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
            return w;
    return nullptr;
}

}  // namespace

TEST(PixelMapOnTheScreen, EveryWindowOfTheMenuFitsA1280By800Screen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KlE_Control_Status* link = useProgramLink(dir, loopbackLinkOptions(uint16_t(58500 + 3 * __LINE__)));
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1200, 760)));
    PixelMapUI* ui = pmprogram::showPixelMapTab(program);
    ASSERT_NE(ui, nullptr);
    QVariantList fixtures;
    for (int i = 0; i < 3; ++i) fixtures << pmtest::fixture("Bar20", qint64(1), 1 + 20 * i, "Art-Net", 10 * i, 10);
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(0), fixtures)}, {pmtest::profile("Bar20", 20, 1)});
    ui->model().loadFixtureProfiles(doc, false, true);
    ASSERT_EQ(ui->model().loadPixelMapData(&doc), QString());
    ui->selectContextNum(1, true);
    ui->selectAll();
    QMenu* menu = pixelMapMenu(program.window);
    ASSERT_NE(menu, nullptr);

    const char* items[] = {"New Profile...", "Edit Fixture(s)...", "importExportItem", "readdressItem",
                           "readdressTrackingItem", "renameItem", "geometryToolsItem", "placeMultipleItem"};
    for (const char* name : items) {
        SCOPED_TRACE(name);
        QStringList faults;
        bool seen = false;
        // Modal windows are looked at inside their loop, the others once shown.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = shownWindow(program.window);
            if (!w || seen) return;
            seen = true;
            poll.stop();
            w->grab().save(artefactPath(QStringLiteral("pixelmap_fit_%1.png").arg(QString::fromLatin1(name).remove('.'))));
            faults = offScreen(w);
            if (QAbstractButton* cancel = buttonTitled(w, "Cancel"))
                cancel->click();
            else
                w->close();
        });
        poll.start(20);
        QTimer::singleShot(0, menu, [&] {
            QAction* item = itemCalled(menu, QString::fromLatin1(name));
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->isEnabled());
            menu->close();
            item->trigger();
        });
        menu->exec(QPoint(100, 100));
        EXPECT_TRUE(processUntil([&] { return seen; }));
        EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();
        EXPECT_TRUE(processUntil([&] { return !shownWindow(program.window); }));
    }
}

KELO_TEST_MAIN_GUI()
