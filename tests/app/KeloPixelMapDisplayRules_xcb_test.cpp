// What the Pixel Map tab shows of the state it is in, in the program against
// a simulated server on loopback: a context whose size follows the session
// server cannot be typed into; the rows of a running test are framed, the
// one stepped to in green and scrolled into view; the live-stream background
// says why it stays empty offline; the "Select Context %d" keys follow the
// contexts added and deleted; choosing a context shows its rows; and after
// Undo or Redo the tab bar shows the context the pane shows.

#include "app/PixelMapProgram.h"
#include "hud/controls/NumberField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/camera/PmContextCapture.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/canvas/PmContextBackgrounds.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/SyntheticCamera.h"
#include "support/AlertProbe.h"
#include "support/CheckedBuild.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmPatchListTable.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PmFixture.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"
#include "tabbar/TbRolloverButton.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QtEndian>

#include <algorithm>

namespace {

using namespace pmprogram;

// `count` "Bar3" fixtures from universe `universe`, one a universe, in a row.
QVariantList bar3Row(int count, int universe) {
    QVariantList fixtures;
    for (int i = 0; i < count; ++i)
        fixtures << pmtest::fixture("Bar3", qint64(universe + i), 1, "Art-Net", 4 * i, 4);
    return fixtures;
}

QString selectedTabLabel(PixelMapUI* pm) {
    const auto item = pm->contextTabView()->selectedTabViewItem();
    return item ? item->label() : QString();
}

// A click on the tab labelled `label` of the contexts' tab bar.
void clickLabelledTab(PixelMapUI* pm, const QString& label) {
    const auto& cells = pm->contextTabBar()->cells();
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i]->representedObject() && cells[i]->representedObject()->label() == label)
            return clickContextTab(pm, int(i));
    ADD_FAILURE() << "no tab " << label.toStdString();
}

// Two pixels of the patch list's row `row`, read from the composed window,
// at its right end: on the upper edge, where a frame runs, and just below.
struct RowEdge {
    QColor edge;
    QColor inside;
};
RowEdge rowEdge(PixelMapUI* pm, int row) {
    QTableView* view = pm->tables()->patchListView();
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QWidget* window = pm->window();
    const QImage image = window->grab().toImage();
    const int x = view->viewport()->width() - 4;
    auto at = [&](int y) {
        return image.pixelColor(view->viewport()->mapTo(window, QPoint(x, y)) * image.devicePixelRatio());
    };
    return {at(cell.top() + 1), at(cell.top() + 3)};
}

bool isGreen(const RowEdge& e) { return e.edge.green() > 180 && e.edge.red() < 120 && e.edge.blue() < 120; }

// White at 0.35 over the row's own colour.
bool isFaintWhite(const RowEdge& e) {
    for (auto channel : {&QColor::red, &QColor::green, &QColor::blue}) {
        const int under = (e.inside.*channel)();
        if (std::abs((e.edge.*channel)() - (under + (255 - under) * 35 / 100)) > 25) return false;
    }
    return e.edge.lightness() > e.inside.lightness() + 20;
}

bool isPlain(const RowEdge& e) {
    return std::abs(e.edge.lightness() - e.inside.lightness()) < 12 && !isGreen(e);
}

std::string edgeText(const RowEdge& e) {
    return (e.edge.name() + " over " + e.inside.name()).toStdString();
}

uint16_t soloOf(const QByteArray& payload) { return qFromBigEndian<uint16_t>(payload.constData() + 22); }
uint16_t countOf(const QByteArray& payload) { return qFromBigEndian<uint16_t>(payload.constData() + 20); }

// The program's window has the keyboard (on a display without a window
// manager a window that closed leaves none active).
void activate(PixelMapUI* pm) {
    pm->window()->activateWindow();
    ASSERT_TRUE(processUntil([&] { return pm->window()->isActiveWindow(); }, 3000));
}

// A key typed to whatever has the keyboard in the program's window.
void typeKey(PixelMapUI* pm, Qt::Key key) {
    QWidget* focused = pm->window()->focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_FALSE(qobject_cast<QLineEdit*>(focused)) << focused->objectName().toStdString();
    QTest::keyClick(focused, key);
    runFor(300);
}

}  // namespace

// With automatic dimensions on a layer source and its context, "Live
// Editing" and the server's layer size known, X, Y, width and height show
// the server's size, dim, and take no typing; with the session ended they
// are the operator's again.
TEST(PixelMapDisplayRulesInTheProgram, ContextFieldsFollowingTheServersSizeCannotBeTyped) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(56100 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    QVariantMap context = pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)}, 0, 1);
    QVariantMap settings = context["context"].toMap();
    settings["source_auto"] = true;
    context["context"] = settings;
    p.writeShow({context},
              {QVariantMap{{"source_id", qint64(1)}, {"source_width", qint64(1920)}, {"source_height", qint64(1080)},
                           {"source_auto", true}}});
    if (HasFatalFailure()) return;
    p.host->sim().setLayerSize(0, 0, 1280, 720);
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    PmContextPane* pane = pm->contextPane();
    pm->selectContextNum(1, true);
    NumberField* const fields[4] = {pane->xField(), pane->yField(), pane->widthField(), pane->heightField()};
    // The timer matches the sources about every 5 s: the layer's size comes
    // with its details.
    ASSERT_TRUE(processUntil([&] { return !pane->widthField()->isEnabled() && pane->widthField()->text() == "1280"; },
                             20000))
        << "the fields follow the server's size: " << pane->widthField()->text().toStdString();
    const char* const shown[4] = {"0", "0", "1280", "720"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(fields[i]->isEnabled()) << i;
        EXPECT_EQ(fields[i]->text(), shown[i]) << i;
        EXPECT_EQ(fields[i]->palette().color(QPalette::Disabled, QPalette::Text), dimTextColor()) << i;
    }
    ASSERT_TRUE(p.serverHasTheLastSave());
    const size_t notices = p.server->payloads(239).size();
    const int steps = model.undoManager().count();

    // A click on the width and a number typed change nothing: the keyboard
    // stays where it was (on the map).
    activate(pm);
    if (HasFatalFailure()) return;
    QWidget* map = pm->pixelMapView()->viewport();
    map->setFocus();
    QTest::mouseClick(pane->widthField(), Qt::LeftButton, {}, pane->widthField()->rect().center());
    EXPECT_FALSE(pane->widthField()->hasFocus());
    QWidget* focused = pm->window()->focusWidget();
    ASSERT_NE(focused, nullptr);
    ASSERT_FALSE(qobject_cast<QLineEdit*>(focused)) << focused->objectName().toStdString();
    QTest::keyClicks(focused, "999");
    runFor(1100);
    QTest::keyClick(focused, Qt::Key_Return);
    runFor(1500);
    EXPECT_EQ(pane->widthField()->text(), "1280");
    EXPECT_EQ(model.undoManager().count(), steps);
    EXPECT_EQ(p.server->payloads(239).size(), notices);
    EXPECT_EQ(model.selectedContext()->source_rect(), QRectF(0, 0, 1280, 720));

    // Offline the size is the operator's again.
    pm->sessionController().configMenuAction(PmSessionController::kTagEnd);
    ASSERT_TRUE(processUntil([&] { return pm->sessionController().session().sessionKelo().isEmpty(); }, 5000));
    ASSERT_TRUE(processUntil([&] { return pane->widthField()->isEnabled(); }, 2000));
    for (NumberField* field : fields) EXPECT_TRUE(field->isEnabled() && !field->isReadOnly());
    typeOverThenReturn(pane->widthField(), "640");
    EXPECT_EQ(model.selectedContext()->source_rect().width(), 640);
}

// A test frames the tested rows: the one row of a one-row test in green;
// of several, the row stepped to with Next or Previous in green and the
// others in faint white, the stepped row scrolled into view; the server is
// told the same solo.
TEST(PixelMapDisplayRulesInTheProgram, TestedRowsAreFramedAndTheSoloFlashesInView) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(56100 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    // What the program draws or sends after a click: the checked build,
    // on a loaded machine, takes some times as long.
    constexpr int kAnswerMs = 3000 * kelo::test::kCheckedSlowdown;
    constexpr int kRows = 40;
    p.writeShow({pmtest::context(qint64(1), bar3Row(kRows, 1))});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    pm->selectContextNum(1, true);
    QTableView* view = pm->tables()->patchListView();
    ASSERT_TRUE(processUntil([&] { return view->model()->rowCount() == kRows; }, kAnswerMs));
    auto* test = pm->findChild<QPushButton*>("toTest");
    auto* next = pm->findChild<QPushButton*>("toTestNext");
    auto* previous = pm->findChild<QPushButton*>("toTestPrev");
    ASSERT_TRUE(test && next && previous);
    clickTestingTab(pm, PmTestingTabView::kTestingItem);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return test->isVisible(); }, kAnswerMs));
    EXPECT_TRUE(isPlain(rowEdge(pm, 0))) << edgeText(rowEdge(pm, 0));

    // One row tested: framed in green.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 1)).center());
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return isGreen(rowEdge(pm, 0)); }, kAnswerMs)) << edgeText(rowEdge(pm, 0));
    EXPECT_TRUE(isPlain(rowEdge(pm, 1))) << edgeText(rowEdge(pm, 1));

    // Every row tested: all framed faint white, until Previous steps from
    // none to the first row and then back round to the last one, which
    // comes into view in green.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return isFaintWhite(rowEdge(pm, 0)); }, kAnswerMs)) << edgeText(rowEdge(pm, 0));
    EXPECT_TRUE(isFaintWhite(rowEdge(pm, 1))) << edgeText(rowEdge(pm, 1));
    QTest::mouseClick(previous, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return isGreen(rowEdge(pm, 0)); }, kAnswerMs)) << edgeText(rowEdge(pm, 0));
    EXPECT_TRUE(isFaintWhite(rowEdge(pm, 1))) << edgeText(rowEdge(pm, 1));
    const QRect last = view->visualRect(view->model()->index(kRows - 1, 0));
    ASSERT_FALSE(view->viewport()->rect().contains(last)) << "the last row starts out of view";
    QTest::mouseClick(previous, Qt::LeftButton);
    EXPECT_TRUE(processUntil(
        [&] {
            return view->viewport()->rect().contains(view->visualRect(view->model()->index(kRows - 1, 0))) &&
                   isGreen(rowEdge(pm, kRows - 1));
        },
        kAnswerMs));
    EXPECT_TRUE(isGreen(rowEdge(pm, kRows - 1))) << edgeText(rowEdge(pm, kRows - 1));
    EXPECT_TRUE(isFaintWhite(rowEdge(pm, kRows - 2))) << edgeText(rowEdge(pm, kRows - 2));
    ASSERT_TRUE(processUntil(
        [&] {
            const auto sent = p.server->payloads(234);
            return !sent.empty() && sent.back().size() >= 24 && soloOf(sent.back()) == kRows - 1;
        },
        kAnswerMs));
    EXPECT_EQ(countOf(p.server->payloads(234).back()), kRows);

    // Testing off: no frames.
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return isPlain(rowEdge(pm, kRows - 1)); }, kAnswerMs)) << edgeText(rowEdge(pm, kRows - 1));
    EXPECT_TRUE(isPlain(rowEdge(pm, kRows - 2))) << edgeText(rowEdge(pm, kRows - 2));
}

// A context whose background is the server's live stream says, while no
// session runs, why it stays empty; the note goes when a session begins.
TEST(PixelMapDisplayRulesInTheProgram, TheLiveStreamSaysWhyItIsEmptyOffline) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(56100 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    QVariantMap context = pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)});
    QVariantMap settings = context["context"].toMap();
    settings["ctx_bgimage"] = "Live stream";
    context["context"] = settings;
    p.writeShow({context});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PmSessionController& controller = pm->sessionController();
    pm->selectContextNum(1, true);
    PmContextPane* pane = pm->contextPane();
    ASSERT_TRUE(processUntil([&] { return pane->backgroundPopUp()->isVisible(); }, 3000));
    EXPECT_EQ(pane->backgroundPopUp()->currentText(), "Live stream");
    auto noteShown = [&] { return pane->bgImageStatus() && pane->bgImageStatus()->isVisible(); };
    runFor(300);
    EXPECT_FALSE(noteShown());

    controller.configMenuAction(PmSessionController::kTagEnd);
    ASSERT_TRUE(processUntil(noteShown, 2000));
    EXPECT_EQ(pane->bgImageStatus()->text(), "Currently Offline.\nMust begin Session for Live Stream");
    EXPECT_EQ(pane->bgImageStatus()->palette().color(QPalette::WindowText), QColor(Qt::yellow));

    controller.configMenuAction(PmSessionController::kTagBegin);
    ASSERT_TRUE(processUntil([&] { return !controller.session().sessionKelo().isEmpty(); }, 15000));
    ASSERT_TRUE(processUntil([&] { return !noteShown(); }, 2000));
    EXPECT_TRUE(pane->bgImageStatus()->text().isEmpty());
}

// Chosen offline, the live stream says why it is empty and is no stored
// image that failed to decode.
TEST(PixelMapDisplayRulesInTheProgram, TheLiveStreamChosenOfflineIsNoBrokenImage) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(56100 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    activate(pm);
    if (HasFatalFailure()) return;
    clickLabelledTab(pm, "Context 1");
    PmContextPane* pane = pm->contextPane();
    chooseFromPopUp(pane->backgroundPopUp(), "Live stream");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return pane->bgImageStatus() && pane->bgImageStatus()->isVisible(); }, 2000));
    EXPECT_EQ(pane->bgImageStatus()->text(), "Currently Offline.\nMust begin Session for Live Stream");
    runFor(500);
    for (const KlLogEntry& entry : pm->klLogUI()->logMessages())
        EXPECT_FALSE(entry.log.startsWith("ERROR")) << entry.log.toStdString();
}

// A context added from the tab bar has its "Select Context %d" key at once,
// and a deleted one no longer.
TEST(PixelMapDisplayRulesInTheProgram, SelectContextKeysFollowTheContexts) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(56100 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    ASSERT_EQ(model.contextList().size(), 1u);
    pm->selectContextNum(1, true);
    QWidget* add = pm->contextTabBar()->addTabButton();
    QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    ASSERT_EQ(model.contextList().size(), 2u);
    PmContext* first = model.contextList()[0].get();
    PmContext* second = model.contextList()[1].get();
    ASSERT_EQ(model.selectedContext(), second);
    activate(pm);
    if (HasFatalFailure()) return;
    pm->pixelMapView()->viewport()->setFocus();
    typeKey(pm, Qt::Key_1);
    EXPECT_EQ(model.selectedContext(), first);
    EXPECT_EQ(selectedTabLabel(pm), "Context 1");
    typeKey(pm, Qt::Key_2);
    EXPECT_EQ(model.selectedContext(), second);
    EXPECT_EQ(selectedTabLabel(pm), "Context 2");

    typeKey(pm, Qt::Key_1);
    ASSERT_TRUE(pm->deleteContext(2));
    ASSERT_EQ(model.contextList().size(), 1u);
    pm->selectContextNum(1, true);
    pm->pixelMapView()->viewport()->setFocus();
    typeKey(pm, Qt::Key_2);
    EXPECT_EQ(model.selectedContext(), model.contextList()[0].get());
    QStringList items;
    for (QAction* a : pm->mainMenu()->actions()) items << a->text();
    EXPECT_TRUE(items.contains("Select Context 1"));
    EXPECT_FALSE(items.contains("Select Context 2"));
}

// After Undo and Redo of an edit the tab bar shows the context the pane
// shows, and a click on "Source" goes to the source.
TEST(PixelMapDisplayRulesInTheProgram, UndoAndRedoKeepTheTabOfTheShownContext) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(56100 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    activate(pm);
    if (HasFatalFailure()) return;
    clickLabelledTab(pm, "Context 1");
    ASSERT_EQ(selectedTabLabel(pm), "Context 1");
    PmContextPane* pane = pm->contextPane();
    const int x = pane->xField()->intValue();
    typeOverThenReturn(pane->xField(), QString::number(x + 5));
    ASSERT_EQ(model.undoManager().undoText(), "Edit Context");
    auto* title = pane->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);

    for (QPushButton* step : {pm->tables()->undoButton(), pm->tables()->redoButton()}) {
        clickLabelledTab(pm, "Context 1");
        QTest::mouseClick(step, Qt::LeftButton);
        runFor(300);
        ASSERT_NE(model.selectedContext(), nullptr);
        EXPECT_TRUE(pane->isVisible());
        EXPECT_EQ(title->text(), "Context 1 Configuration");
        EXPECT_EQ(selectedTabLabel(pm), "Context 1") << step->text().toStdString();
        clickLabelledTab(pm, "Source");
        runFor(300);
        EXPECT_EQ(model.selectedContext(), nullptr) << step->text().toStdString();
        EXPECT_FALSE(pane->isVisible());
        EXPECT_TRUE(pm->sessionController().sourcePane()->isVisible());
    }
    EXPECT_EQ(pane->xField()->intValue(), x + 5);
}

// A context chosen on its tab shows its first row in the patch list and
// starts with nothing selected.
TEST(PixelMapDisplayRulesInTheProgram, ChoosingAContextShowsItsRows) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(56100 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    constexpr int kRows = 40;
    QVariantMap right = pmtest::context(qint64(2), bar3Row(kRows, 100));
    QVariantMap settings = right["context"].toMap();
    settings["source_rect"] = "{{960, 0}, {960, 1080}}";
    right["context"] = settings;
    p.writeShow({pmtest::context(qint64(1), bar3Row(kRows, 1)), right});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    QTableView* view = pm->tables()->patchListView();
    ASSERT_TRUE(processUntil([&] { return view->model()->rowCount() == 2 * kRows; }, 3000));
    clickLabelledTab(pm, "Context 1");
    view->scrollToTop();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 1)).center());
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    PmPatchList& list = pm->tables()->patchList();
    int firstOfSecond = -1;
    for (int row = 0; row < list.rowCount() && firstOfSecond < 0; ++row)
        if (list.fixtureAt(row)->mContext_unique_id() == 2) firstOfSecond = row;
    ASSERT_EQ(firstOfSecond, kRows);
    ASSERT_FALSE(view->viewport()->rect().intersects(view->visualRect(view->model()->index(firstOfSecond, 0))));

    clickLabelledTab(pm, "Context 2");
    runFor(300);
    ASSERT_EQ(model.selectedContext(), model.contextList()[1].get());
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(view->model()->index(firstOfSecond, 0))));
    EXPECT_TRUE(view->selectionModel()->selectedRows().isEmpty());
    for (PmFixture* f : model.mergedFixList()) EXPECT_FALSE(f->mSelected());
}

// The brightest of the profile cell of the patch list's row `row` as the
// display server shows it: what was drawn last, not the row drawn anew for
// the test.
int shownRowBrightness(QTableView* view, int row) {
    const QRect cell = view->visualRect(view->model()->index(row, int(PmPatchList::columnIds().indexOf("profile"))));
    const QRect strip(view->viewport()->mapTo(view->window(), cell.topLeft()), cell.size());
    const QImage image = view->screen()
                             ->grabWindow(view->window()->winId(), strip.x(), strip.y(),
                                          strip.width(), strip.height())
                             .toImage();
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) brightest = std::max(brightest, qGray(image.pixel(x, y)));
    return brightest;
}

// The rows of the contexts not shown recede, and follow the context chosen
// on its tab.
TEST(PixelMapDisplayRulesInTheProgram, OtherContextsRowsRecedeForTheContextShown) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(56100 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    p.writeShow({pmtest::context(qint64(1), bar3Row(2, 1)), pmtest::context(qint64(2), bar3Row(2, 100))});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    QTableView* view = pm->tables()->patchListView();
    ASSERT_TRUE(processUntil([&] { return view->model()->rowCount() == 4; }, 3000));
    PmPatchList& list = pm->tables()->patchList();
    ASSERT_EQ(list.fixtureAt(0)->mContext_unique_id(), 1);
    ASSERT_EQ(list.fixtureAt(3)->mContext_unique_id(), 2);
    const struct {
        const char* tab;
        int shownRow;
        int otherRow;
    } steps[] = {{"Context 1", 0, 3}, {"Context 2", 3, 0}, {"Context 1", 0, 3}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tab);
        clickLabelledTab(pm, step.tab);
        runFor(600);
        ASSERT_EQ(selectedTabLabel(pm), step.tab);
        ASSERT_TRUE(view->selectionModel()->selectedRows().isEmpty());
        const int shown = shownRowBrightness(view, step.shownRow);
        const int other = shownRowBrightness(view, step.otherRow);
        EXPECT_GT(shown, other + 60) << "shown " << shown << ", other " << other;
    }
}

// On a server older than 5.6 the map's menu still offers Fixture Auto-Place
// for a fixture of a context filmed by a camera in a live session; chosen,
// it is refused with the reason.
TEST(PixelMapDisplayRulesInTheProgram, AutoPlaceOnAnOlderServerSaysWhyItCannotOpen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    pmtest::SyntheticCamera camera(pmtest::CameraModel{}, [] { return std::optional<pmtest::LitPixel>(); });
    camera.setAutoDeliver(std::chrono::milliseconds(40));
    pmtest::SyntheticCameraDevices devices;
    devices.offer(camera);
    struct Uninstall {
        ~Uninstall() { PmCameraDevices::install(nullptr); }
    } uninstall;
    Program p;
    p.start(uint16_t(56100 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    // In place of the machine's cameras the program found at its start.
    PmCameraDevices::install(&devices);
    QVariantMap filmed = pmtest::context(qint64(1), bar3Row(2, 1));
    QVariantMap settings = filmed["context"].toMap();
    settings["ctx_bgimage"] = "AVFoundation";
    settings["ctx_avfsourcename"] = "Synthetic:synthetic-0";
    filmed["context"] = settings;
    p.writeShow({filmed});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(p.kelo->isVersionAtLeast(5, 6));
    PixelMapUI* pm = p.pm;
    clickLabelledTab(pm, "Context 1");
    PmContext* context = pm->model().selectedContext();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(processUntil(
        [&] {
            PmContextCapture* c = pm->pixelMapView()->backgrounds().capture(context->unique_id());
            return c && c->canUseVideoCaptureForAutoPlace();
        },
        8000))
        << "the camera never ran";
    QTableView* view = pm->tables()->patchListView();
    const QPoint row = view->visualRect(view->model()->index(0, 1)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(processUntil([&] { return pm->model().fixList().front()->mSelected(); }, 3000));
    // Through the window, as the display server sends it: the right press
    // brings the contextual menu there.
    QTest::mouseClick(view->window()->windowHandle(), Qt::RightButton, {}, view->viewport()->mapTo(view->window(), row));
    QMenu* menu = nullptr;
    ASSERT_TRUE(processUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 3000));
    runFor(400);
    QAction* autoPlace = nullptr;
    for (QAction* item : menu->actions())
        if (item->text() == "Fixture Auto-Place") autoPlace = item;
    ASSERT_NE(autoPlace, nullptr);
    ASSERT_TRUE(autoPlace->isEnabled()) << "greyed, with no reason said";
    AlertProbe alerts(std::vector<AlertAnswer>{AlertAnswer{Qt::Key_Return, {}}});
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(autoPlace).center());
    ASSERT_TRUE(processUntil([&] { return !alerts.seen.empty(); }, 5000));
    EXPECT_EQ(alerts.seen[0].text, "Cannot Open Fixture Auto-Place");
    EXPECT_EQ(alerts.seen[0].informative, "Fixture Auto-Place requires Kelo v5.6 or later");
    EXPECT_EQ(alerts.seen[0].buttons, QStringList{"OK"});
}

KELO_TEST_MAIN_GUI()
