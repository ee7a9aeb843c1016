// Undo and redo of the Pixel Map tab in the program, live-editing a file of a
// simulated server on loopback: a step brings back the view it was taken in
// (zoom, patch-list selection and view, next-address fields), not only the
// document, and the restored document is saved to the server and announced.

#include "app/PixelMapProgram.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/editor/PmPatchList.h"
#include "platform/PropertyList.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

using namespace pmprogram;

// Keys typed into a focused field, the program running for over a second
// before Return, as an operator types.
void typeAndReturn(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    processUntil([] { return false; }, 1100);
    QTest::keyClick(field, Qt::Key_Return);
}

// Where the program was last told the mouse is, on the screen, whichever
// widget lies under it.
class MoveWatch : public QObject {
public:
    MoveWatch() { qApp->installEventFilter(this); }
    ~MoveWatch() override { qApp->removeEventFilter(this); }
    std::optional<QPoint> last;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseMove)
            last = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        return false;
    }
};

// The pointer moved on the display to `at` of `widget`, the program let run
// until it was told: on a busy machine that news comes later than the next
// pass of the event loop.
void pointAt(QWidget* widget, QPoint at) {
    MoveWatch watch;
    QTest::mouseMove(widget, at);
    QElapsedTimer waited;
    waited.start();
    while (watch.last != widget->mapToGlobal(at) && waited.elapsed() < 500) QCoreApplication::processEvents();
}

// A point of the map's viewport near `from` (below and right of it, within
// `size`), found by moving the mouse over each, where the hover box's text
// holds `what`; none when there is no such point.
std::optional<QPoint> hoverNear(PixelMapUI* pm, const QString& what, QPoint from, int size = 30) {
    QWidget* viewport = pm->pixelMapView()->viewport();
    for (int y = std::max(0, from.y()); y < std::min(viewport->height(), from.y() + size); ++y)
        for (int x = std::max(0, from.x()); x < std::min(viewport->width(), from.x() + size); ++x) {
            pointAt(viewport, QPoint(x, y));
            if (pm->mouseInfoText().contains(what)) return QPoint(x, y);
        }
    return std::nullopt;
}

// Where the map shows the top left of the selected context's fixture
// `index`, in its viewport: where an operator sees it.
QPoint shownAt(PixelMapUI* pm, size_t index = 0) {
    const PmContext* context = pm->model().selectedContext();
    const QRectF bounds =
        PmFixtureGeometry::getBoundsRect(*context->fixtures().at(index), *context, context->drawableContextRect());
    return (bounds.topLeft() - pm->pixelMapView()->visibleDocRect().topLeft()).toPoint();
}

// The server's show made of `contexts`, a live session on it and its first
// context chosen; null when the session did not begin.
PixelMapUI* liveOn(Program& p, const QVariantList& contexts) {
    p.writeShow(contexts);
    if (::testing::Test::HasFatalFailure()) return nullptr;
    p.beginSession();
    if (::testing::Test::HasFatalFailure()) return nullptr;
    p.pm->selectContextNum(1, true);
    processUntil([] { return false; }, 600);
    return p.pm;
}

// The hover box's pixels, read from the composed window once it had time
// to draw.
QImage boxPixels(PixelMapUI* pm, QLabel* box) {
    processUntil([] { return false; }, 200);
    const QImage image = pm->window()->grab().toImage();
    const QRect r(box->mapTo(pm->window(), QPoint(0, 0)) * image.devicePixelRatio(), box->size() * image.devicePixelRatio());
    return image.copy(r);
}

int yellowPixels(const QImage& image) {
    int yellow = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            yellow += c.red() > 180 && c.green() > 180 && c.blue() < 90;
        }
    return yellow;
}

// Edit keys as the map takes them: typed into it with the keyboard's focus
// (no window manager here: the window is made active as a click would).
void mapKey(PixelMapUI* pm, Qt::Key key) {
    QApplication::setActiveWindow(pm->window());
    pm->pixelMapView()->setFocus();
    QTest::keyClick(pm->pixelMapView(), key, Qt::ControlModifier);
}

// The hover box describes what lies under the mouse now, also when an undo
// changed that while the mouse stayed put: a fixture pasted under it and
// then undone is no longer described.
TEST(PixelMapUndoInTheProgram, TheHoverBoxFollowsAnUndoUnderAStillMouse) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    pm->selectContextNum(1, true);
    QWidget* viewport = pm->pixelMapView()->viewport();
    processUntil([] { return false; }, 600);
    // The file's two fixtures lie one over the other.
    const std::optional<QPoint> fixture = hoverNear(pm, "2 fixtures under cursor", shownAt(pm) - QPoint(4, 4));
    ASSERT_TRUE(fixture);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, *fixture);
    ASSERT_TRUE(std::any_of(model.fixList().begin(), model.fixList().end(), [](PmFixture* f) { return f->mSelected(); }));
    mapKey(pm, Qt::Key_C);
    // Pasted where the mouse is, away from the file's fixtures; the mouse
    // then finds it alone under it and stays there.
    const QPoint empty = *fixture + QPoint(viewport->width() / 3, viewport->height() / 3);
    pointAt(viewport, empty);
    ASSERT_TRUE(pm->mouseInfoText().isEmpty()) << pm->mouseInfoText().toStdString();
    mapKey(pm, Qt::Key_V);
    ASSERT_EQ(model.mergedFixList().size(), 3u);
    ASSERT_TRUE(hoverNear(pm, "Addr: ", empty - QPoint(4, 4)));
    processUntil([] { return false; }, 400);
    ASSERT_TRUE(pm->mouseInfoText().contains("Addr: "));

    mapKey(pm, Qt::Key_Z);
    ASSERT_EQ(model.mergedFixList().size(), 2u);
    processUntil([] { return false; }, 400);
    EXPECT_TRUE(pm->mouseInfoText().isEmpty()) << pm->mouseInfoText().toStdString();
}

// The hover box as the window shows it: several fixtures under the mouse
// are counted in yellow; one fixture's lines are dim labels before values
// in the plain text colour. It lies over the map, clear of the side pane,
// the zoom slider and the pointer, and the pixel counts stay written.
TEST(PixelMapUndoInTheProgram, TheHoverBoxColoursItsLines) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    PixelMapUI* pm = liveOn(p, {pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1),
                                                             pmtest::fixture("Bar3", qint64(0), 10),
                                                             pmtest::fixture("Bar3", qint64(0), 20, "Art-Net", 60, 40),
                                                             pmtest::fixture("Bar3", qint64(0), 30, "Art-Net", 0, 90)})});
    if (!pm) return;
    QLabel* box = pm->findChild<QLabel*>("hoverBox");
    QLabel* counts = pm->findChild<QLabel*>("pixelCounts");
    ASSERT_TRUE(box && counts);
    ASSERT_TRUE(counts->isVisible());
    auto shown = [&] { return boxPixels(pm, box); };
    // Where the box may lie: on the map, above its zoom slider, and not
    // under the pointer.
    auto placedWell = [&](QPoint pointer) {
        OmPixelMapView* view = pm->pixelMapView();
        const QRect placed(box->mapTo(pm, QPoint(0, 0)), box->size());
        const QRect map(view->viewport()->mapTo(pm, QPoint(0, 0)), view->viewport()->size());
        const QRect slider(view->zoomSlider()->mapTo(pm, QPoint(0, 0)), view->zoomSlider()->size());
        const QRect side(pm->tables()->mapTo(pm, QPoint(0, 0)), pm->tables()->size());
        EXPECT_TRUE(map.contains(placed)) << "off the map";
        EXPECT_FALSE(placed.intersects(slider)) << "over the zoom slider";
        EXPECT_FALSE(placed.intersects(side)) << "over the side pane";
        EXPECT_FALSE(placed.contains(view->viewport()->mapTo(pm, pointer))) << "under the pointer";
    };
    // The counts' line as the screen shows it: written, not blank.
    auto countsWritten = [&] {
        const QImage drawn = screenImage(*counts);
        int light = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) light += drawn.pixelColor(x, y).lightness() > 150;
        return light;
    };
    const std::optional<QPoint> several = hoverNear(pm, "2 fixtures under cursor", shownAt(pm) - QPoint(4, 4));
    ASSERT_TRUE(several);
    EXPECT_TRUE(counts->isVisible());
    EXPECT_GT(countsWritten(), 20);
    placedWell(*several);
    QImage image = shown();
    EXPECT_GT(yellowPixels(image), 10) << "the count line is yellow";

    const std::optional<QPoint> one = hoverNear(pm, "Addr: 20", shownAt(pm, 2) - QPoint(4, 4));
    ASSERT_TRUE(one);
    EXPECT_TRUE(counts->isVisible());
    EXPECT_GT(countsWritten(), 20);
    placedWell(*one);
    image = shown();
    // The brightest pixel of the labels' column and of the values beside it.
    const QFontMetrics metrics(box->font());
    const int labels = (box->contentsRect().left() + box->margin() + metrics.horizontalAdvance("Addr: ") - 2) *
                       int(image.devicePixelRatio());
    const int top = (box->contentsRect().top() + metrics.lineSpacing() + 2) * int(image.devicePixelRatio());
    int labelLight = 0, valueLight = 0;
    for (int y = top; y < image.height() - 2; ++y)
        for (int x = 2; x < image.width() - 2; ++x) {
            const int l = image.pixelColor(x, y).lightness();
            (x < labels ? labelLight : valueLight) = std::max(x < labels ? labelLight : valueLight, l);
        }
    EXPECT_LE(std::abs(labelLight - dimTextColor().lightness()), 20) << labelLight;
    EXPECT_GT(valueLight, labelLight + 40) << valueLight;

    const QPoint away = box->pos();

    // A fixture in the map's lower left corner, zoomed in on and scrolled
    // there: the box goes to the upper corner.
    OmPixelMapView* view = pm->pixelMapView();
    view->zoom(4, false, true, false);
    runFor(300);
    const QRectF vis = view->visibleDocRect();
    const QPointF fixtureAt = QPointF(shownAt(pm, 3)) + vis.topLeft();
    view->scrollRectToVisible(QRectF(fixtureAt - QPointF(30, vis.height() - 120), vis.size()));
    runFor(300);
    const std::optional<QPoint> corner = hoverNear(pm, "Addr: 30", shownAt(pm, 3) - QPoint(4, 4));
    ASSERT_TRUE(corner);
    placedWell(*corner);
    EXPECT_LT(box->y(), away.y()) << "the box stayed in the lower corner";
    screenImage(*pm->window()).save(artefactPath("pixelmap_hover_box.png"));

    pointAt(pm->pixelMapView()->viewport(), shownAt(pm, 2) + QPoint(200, 200));
    EXPECT_TRUE(pm->mouseInfoText().isEmpty());
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(counts->isVisible());
}

// A fixture with no destination says so in yellow in the hover box: an
// sACN fixture, whose protocol has no default address.
TEST(PixelMapUndoInTheProgram, TheHoverBoxShowsAMissingDestinationInYellow) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    PixelMapUI* pm = liveOn(p, {pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(1), 1, "sACN", 60, 40)}, 1)});
    if (!pm) return;
    QLabel* box = pm->findChild<QLabel*>("hoverBox");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(hoverNear(pm, "Dest: <None>", shownAt(pm) - QPoint(4, 4))) << pm->mouseInfoText().toStdString();
    EXPECT_GT(yellowPixels(boxPixels(pm, box)), 10) << "no yellow in the box";
}

TEST(PixelMapUndoInTheProgram, UndoAndRedoBringBackTheViewAndSaveToTheServer) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    PmTablesPanel& tables = *pm->tables();
    QTableView* patch = tables.patchListView();
    OmPixelMapView& view = *pm->pixelMapView();
    auto* nextUniv = pm->findChild<QLineEdit*>("nextUniverse");
    auto* nextAddr = pm->findChild<QLineEdit*>("nextAddress");
    auto* viewChoice = pm->findChild<QComboBox*>("patchListChoice");
    ASSERT_TRUE(nextUniv && nextAddr && viewChoice);
    const size_t fixtures = model.mergedFixList().size();
    ASSERT_EQ(fixtures, 2u);
    pm->updateViewingProtocol(model.contextProtocol(), false);

    // The view the edit starts from, set by keys and clicks.
    typeAndReturn(nextUniv, "7");
    typeAndReturn(nextAddr, "33");
    viewChoice->setFocus();
    QTest::keyClick(viewChoice, Qt::Key_Down);
    ASSERT_EQ(viewChoice->currentIndex(), 1);
    view.zoomSlider()->setFocus();
    for (int i = 0; i < 3; ++i) QTest::keyClick(view.zoomSlider(), Qt::Key_PageUp);
    const double zoomBefore = view.zoomFactor();
    ASSERT_TRUE(processUntil([&] { return patch->model()->rowCount() == 2; }, 2000));
    QTest::mouseClick(patch->viewport(), Qt::LeftButton, {}, patch->visualRect(patch->model()->index(1, 1)).center());
    ASSERT_EQ(patch->selectionModel()->selectedRows().size(), 1);
    PmFixture* second = model.fixList()[1];
    ASSERT_TRUE(second->mSelected());

    // The edit: the delete key on the patch list; the next address follows
    // the deleted fixture. Then the view moves on.
    patch->setFocus();
    QTest::keyClick(patch, Qt::Key_Delete);
    ASSERT_EQ(model.mergedFixList().size(), fixtures - 1);
    EXPECT_EQ(model.undoManager().undoText(), "Delete Fixture(s)");
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == 2; }, 3000));
    const QString univAfter = nextUniv->text(), addrAfter = nextAddr->text();
    EXPECT_NE(std::make_pair(univAfter, addrAfter), std::make_pair(QString("7"), QString("33")));
    view.zoomSlider()->setFocus();
    for (int i = 0; i < 2; ++i) QTest::keyClick(view.zoomSlider(), Qt::Key_PageDown);
    ASSERT_NE(view.zoomFactor(), zoomBefore);
    viewChoice->setFocus();
    QTest::keyClick(viewChoice, Qt::Key_Down);
    processUntil([] { return false; }, 400);

    // Undo: the fixture, its selection, the view choice, the zoom and the
    // next-address fields as they were; the server gets the restored file.
    QTest::mouseClick(tables.undoButton(), Qt::LeftButton);
    ASSERT_EQ(model.mergedFixList().size(), fixtures);
    EXPECT_EQ(nextUniv->text(), "7");
    EXPECT_EQ(nextAddr->text(), "33");
    EXPECT_EQ(viewChoice->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(view.zoomFactor(), zoomBefore);
    ASSERT_EQ(patch->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(patch->selectionModel()->selectedRows()[0].row(), 1);
    EXPECT_TRUE(model.fixList()[1]->mSelected());
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == 3; }, 3000));

    // Redo: the deletion and the fields it left.
    QTest::mouseClick(tables.redoButton(), Qt::LeftButton);
    EXPECT_EQ(model.mergedFixList().size(), fixtures - 1);
    EXPECT_EQ(nextUniv->text(), univAfter);
    EXPECT_EQ(nextAddr->text(), addrAfter);
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == 4; }, 3000));
}

// The merge-type cell of a selected row is a menu: the type chosen with the
// keys goes to every selected fixture as one step and reaches the server's
// file; the cell shows the type's name.
TEST(PixelMapUndoInTheProgram, TheMergeTypeMenuSetsTheSelectedFixtures) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    QTableView* patch = pm->tables()->patchListView();
    pm->updateViewingProtocol(model.contextProtocol(), false);
    auto* viewChoice = pm->findChild<QComboBox*>("patchListChoice");
    viewChoice->setFocus();
    QTest::keyClick(viewChoice, Qt::Key_End);
    ASSERT_EQ(viewChoice->currentText(), "Merge");
    const int column = PmPatchList::columnIds().indexOf("fix_merge_type");
    ASSERT_GE(column, 0);
    ASSERT_TRUE(processUntil([&] { return patch->model()->rowCount() == 2; }, 2000));
    patch->setFocus();
    QTest::keyClick(patch, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(patch->selectionModel()->selectedRows().size(), 2);
    const size_t notices = p.server->payloads(239).size();

    // Down to the third item ("Profile Pixels Only"), a second of ticks,
    // then Return.
    QStringList offered;
    QTimer keys;
    int step = 0;
    QObject::connect(&keys, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        if (offered.isEmpty())
            for (QAction* a : menu->actions()) offered << a->text();
        if (step < 3) QTest::keyClick(menu, Qt::Key_Down);
        else if (step == 8) QTest::keyClick(menu, Qt::Key_Return);
        ++step;
    });
    keys.start(200);
    QTest::mouseClick(patch->viewport(), Qt::LeftButton, {}, patch->visualRect(patch->model()->index(0, column)).center());
    keys.stop();
    EXPECT_TRUE(offered.contains("Profile Pixels Only")) << offered.join(", ").toStdString();
    EXPECT_EQ(model.undoManager().undoText(), "Edit Fixture Merge Type");
    for (PmFixture* f : model.fixList()) EXPECT_EQ(f->mMergeType(), 8);
    EXPECT_EQ(patch->model()->index(0, column).data().toString(), "Profile Pixels Only");
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
    QFile file(model.pixelMapFile().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QVariantMap saved = dictionaryWithPmapData(file.readAll()).value_or(QVariantMap());
    EXPECT_TRUE(QString::fromUtf8(PropertyList::write(saved, PropertyList::Format::Xml)).contains("fix_merge_type"));
}

}  // namespace

KELO_TEST_MAIN_GUI()
