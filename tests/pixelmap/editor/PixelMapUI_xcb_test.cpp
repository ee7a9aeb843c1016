#include "hud/theme/HUDThemeKelo.h"
#include "hud/views/DTableView.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmGeometryToolsWindow.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/model/PmFixturePasteboard.h"
#include "pixelmap/editor/PmGroupTable.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "support/AlertProbe.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QSpinBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSlider>
#include <QTableView>
#include <QTest>

#include <tuple>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <set>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QScrollBar>

namespace {

KELO_TEMP_DEFAULTS();

bool near(const QColor& a, const QColor& b) { return nearColour(a, b, 6); }

const QColor kBackground = QColor::fromRgbF(0.15f, 0.15f, 0.15f);

class PixelMapTab : public ::testing::Test {
protected:
    void SetUp() override {
        ui_ = std::make_unique<PixelMapUI>();
        ui_->resize(900, 620);
        ui_->show();
        waitForExposure(*ui_);
        // The timer's first visible tick loads the built-in map.
        ui_->appFinishedLaunching();
        QElapsedTimer t;
        t.start();
        while (!ui_->finishedLaunching() && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(ui_->finishedLaunching());
        ASSERT_FALSE(ui_->model().contextList().empty());
        // Two contexts side by side, the first with a row of fixtures.
        QVariantList fixtures;
        for (int i = 0; i < 6; ++i)
            fixtures << pmtest::fixture("Bar3", 1, 1 + 24 * i, "Art-Net", 10, 10 + 12 * i);
        QVariantMap left = pmtest::context(QVariant(), fixtures);
        QVariantMap right = pmtest::context(QVariant(), {});
        QVariantMap l = left["context"].toMap();
        l["source_rect"] = "{{0, 0}, {960, 1080}}";
        l["context_size"] = "{96, 108}";
        left["context"] = l;
        QVariantMap r = right["context"].toMap();
        r["source_rect"] = "{{960, 0}, {960, 1080}}";
        r["context_size"] = "{96, 108}";
        right["context"] = r;
        const QVariantMap doc = pmtest::document({left, right});
        ASSERT_EQ(ui_->model().loadPixelMapData(&doc), QString());
        ui_->selectContextNum(1, true);
    }

    OmPixelMapView& view() { return *ui_->pixelMapView(); }

    // A frame drawn now, read back from the canvas's framebuffer, once an
    // animated scroll has reached its goal.
    QImage frame() {
        QApplication::processEvents();
        for (int i = 0; i < 10 && view().animating(); ++i) view().glWidget()->grabFramebuffer();
        return view().glWidget()->grabFramebuffer();
    }

    // The first pixel's centre of `fixture`, in viewport coordinates.
    QPoint pixelCentre(PmFixture& fixture, PmContext& context) {
        const QSizeF z = context.zoomedPixelSize();
        const auto& p = fixture.pixels().front();
        const QPointF o = PmFixtureGeometry::originForPixel(fixture, {p.x, p.y}, z,
                                                            context.drawableContextRect());
        return (o + QPointF(z.width() / 2, z.height() / 2) - view().visibleDocRect().topLeft())
            .toPoint();
    }

    // A real mouse event on the canvas at a document point.
    void mouse(QEvent::Type type, QPointF doc, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* vp = view().viewport();
        const QPointF local = doc - view().visibleDocRect().topLeft();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, vp->mapToGlobal(local), button, buttons, mods);
        QApplication::sendEvent(vp, &event);
    }
    // The centre of a fixture's first pixel, in document coordinates.
    QPointF docCentre(PmFixture& fixture, PmContext& context) {
        return QPointF(pixelCentre(fixture, context)) + view().visibleDocRect().topLeft();
    }
    // A context pixel's position in document coordinates.
    QPointF docOf(PmContext& context, QPointF pixel) {
        const QSizeF z = context.zoomedPixelSize();
        return context.drawableContextRect().topLeft() + QPointF(pixel.x() * z.width(), pixel.y() * z.height());
    }

    std::unique_ptr<PixelMapUI> ui_;
};

TEST_F(PixelMapTab, ShowsTheDefaultMapWithItsFixturesAndSelection) {
    PixelMapModel& model = ui_->model();
    PmContext* context = model.selectedContext();
    ASSERT_NE(context, nullptr);
    ASSERT_FALSE(context->fixtures().empty());
    ASSERT_FALSE(context->fixtures().front()->pixels().empty());
    const size_t sources = std::max<size_t>(1, model.pixMapSources().size());
    EXPECT_EQ(size_t(ui_->contextTabView()->numberOfTabViewItems()), sources + model.contextList().size());
    EXPECT_EQ(ui_->contextTabView()->tabViewItemAtIndex(int(sources))->label(), "Context 1");

    const QImage first = frame();
    first.save(artefactPath("pixelmap_tab_default.png"));
    ASSERT_FALSE(first.isNull());
    EXPECT_GT(view().rebuildCount(), 0);
    // Outside the drawn union the clear colour shows.
    const QRectF meta = view().geometryState().drawableMetaRect;
    const QPointF below = QPointF(meta.center().x(), meta.bottom() + 4) - view().visibleDocRect().topLeft();
    if (below.y() < first.height()) {
        EXPECT_RGB(first.pixelColor(below.toPoint()), kBackground);
    }

    PmFixture& fixture = *context->fixtures().front();
    const QPoint at = pixelCentre(fixture, *context);
    ASSERT_TRUE(first.rect().contains(at)) << at.x() << "," << at.y();
    // An unselected fixture of the selected context is light grey.
    const QColor plain = first.pixelColor(at);
    EXPECT_GT(plain.red(), 140);
    EXPECT_NEAR(plain.red(), plain.blue(), 8);

    // A click there hits that fixture and selects it: it turns amber.
    ui_->handleMainMapMouseDown(QPointF(at) + view().visibleDocRect().topLeft(), nullptr);
    EXPECT_TRUE(fixture.mSelected());
    EXPECT_GT(view().getSelectionBoundingBox().width(), 0);
    const QImage selected = frame();
    selected.save(artefactPath("pixelmap_tab_selected.png"));
    const QColor amber = selected.pixelColor(pixelCentre(fixture, *context));
    EXPECT_GT(amber.red(), amber.blue() + 60);

    // The overview map in the top-right corner outlines the visible area in
    // the selection stroke.
    const auto& g = view().geometryState();
    if (g.miniWidth > 4) {
        const QRectF mini = g.miniMapRect.translated(-view().visibleDocRect().topLeft());
        const QColor stroke = QColor::fromRgbF(1.0f, 0.5696498f, 0.0126345f);
        bool found = false;
        for (int x = int(mini.left()); x < int(mini.right()) && !found; ++x)
            for (int y = 0; y < int(mini.bottom()) + 4 && !found; ++y)
                found = near(selected.pixelColor(x, y), stroke);
        EXPECT_TRUE(found);
        // Left of the map, the scene's clear colour.
        EXPECT_RGB(selected.pixelColor(int(mini.left()) - 10, 5), kBackground);
    }
}

TEST_F(PixelMapTab, ZoomScrollsAndRedrawsFromTheLists) {
    // Selecting the context zoomed to it; the test starts from the whole map.
    view().zoom(1, false, true, false);
    ASSERT_EQ(view().zoomFactor(), 1.0);
    frame();
    view().zoom(250, false, true, false);
    EXPECT_EQ(view().zoomFactor(), 100.0);
    view().zoom(4, false, true, false);
    EXPECT_EQ(view().zoomFactor(), 4.0);
    EXPECT_GT(view().horizontalScrollBar()->maximum(), 0);
    frame();
    const int rebuilt = view().rebuildCount();
    const int replayed = view().replayCount();
    view().horizontalScrollBar()->setValue(view().horizontalScrollBar()->value() + 50);
    // The next frame, however busy the machine.
    QElapsedTimer wait;
    wait.start();
    while (view().replayCount() == replayed && view().rebuildCount() == rebuilt && wait.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Only the visible rectangle moved: the cached lists were replayed.
    EXPECT_EQ(view().rebuildCount(), rebuilt);
    EXPECT_GT(view().replayCount(), replayed);
    frame().save(artefactPath("pixelmap_tab_zoomed.png"));
}

// A trackpad pinch on the canvas zooms in and out about the pointer and is
// tracked while it lasts.
TEST_F(PixelMapTab, APinchZoomsTheCanvas) {
    view().zoom(2, false, true, false);
    QWidget* canvas = view().viewport();
    const QPointF at(canvas->width() / 2.0, canvas->height() / 2.0);
    const auto pinch = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, at, at, canvas->mapToGlobal(at),
                              value, QPointF());
        QApplication::sendEvent(canvas, &e);
    };
    pinch(Qt::BeginNativeGesture, 0);
    EXPECT_TRUE(view().isTouchEventActive());
    pinch(Qt::ZoomNativeGesture, 0.5);
    const double in = view().zoomFactor();
    EXPECT_GT(in, 2.0);
    pinch(Qt::ZoomNativeGesture, 0);
    EXPECT_EQ(view().zoomFactor(), in) << "no magnification, no zoom";
    pinch(Qt::ZoomNativeGesture, -0.5);
    EXPECT_LT(view().zoomFactor(), in);
    pinch(Qt::EndNativeGesture, 0);
    EXPECT_FALSE(view().isTouchEventActive());
}

TEST_F(PixelMapTab, AddsSelectsAndDeletesContexts) {
    PixelMapModel& model = ui_->model();
    const size_t before = model.contextList().size();
    const size_t undoSteps = size_t(model.undoManager().count());
    ui_->onAddNewContext();
    ASSERT_EQ(model.contextList().size(), before + 1);
    PmContext* added = model.contextList().back().get();
    EXPECT_EQ(model.selectedContext(), added);
    EXPECT_TRUE(added->fixtures().empty());
    EXPECT_EQ(size_t(model.undoManager().count()), undoSteps + 1);
    EXPECT_EQ(model.undoManager().undoText(), "Add New Context");
    // Its tab carries its colour.
    auto tab = ui_->contextTabView()->selectedTabViewItem();
    ASSERT_TRUE(tab);
    EXPECT_EQ(ui_->tabViewColorForItem(ui_->contextTabView(), tab),
              PixelMapUI::colorForContext(added->unique_id()));
    frame().save(artefactPath("pixelmap_tab_added_context.png"));

    // Selecting through the tab bar.
    const int sources = int(std::max<size_t>(1, model.pixMapSources().size()));
    ui_->contextTabView()->selectTabViewItemAtIndex(sources);
    EXPECT_EQ(model.selectedContext(), model.contextList().front().get());
    ui_->contextTabView()->selectTabViewItemAtIndex(0);
    EXPECT_EQ(model.selectedContext(), nullptr);

    EXPECT_FALSE(ui_->deleteContext(0));
    EXPECT_FALSE(ui_->deleteContext(int(before) + 2));
    EXPECT_TRUE(ui_->deleteContext(int(before) + 1));
    EXPECT_EQ(model.contextList().size(), before);
    for (PmFixture* f : model.mergedFixList()) EXPECT_NE(f, nullptr);
    EXPECT_EQ(size_t(ui_->contextTabView()->numberOfTabViewItems()), size_t(sources) + before);
    frame();
}

// Each item of "Delete Context" shows its own context's colour on screen.
TEST_F(PixelMapTab, TheDeleteContextItemsShowTheirOwnContextsColours) {
    PixelMapModel& model = ui_->model();
    while (model.contextList().size() < 3) ui_->onAddNewContext();
    std::unique_ptr<QMenu> menu(ui_->menuForEvent(nullptr, false, ui_.get()));
    auto* del = menu->findChild<QMenu*>("Delete Context Menu");
    ASSERT_NE(del, nullptr);
    del->popup(ui_->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(del));
    QTest::qWait(200);
    const QList<QAction*> items = del->actions();
    ASSERT_EQ(size_t(items.size()), model.contextList().size());
    std::set<QRgb> seen;
    for (int i = 0; i < items.size(); ++i) {
        const QRect row(del->mapToGlobal(del->actionGeometry(items[i]).topLeft()), del->actionGeometry(items[i]).size());
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, row.x(), row.y(), row.width(), row.height()).toImage();
        const QColor want = PixelMapUI::colorForContext(model.contextList()[size_t(i)]->unique_id());
        int hits = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()) < 12)
                    ++hits;
            }
        EXPECT_GT(hits, 40) << "item " << i + 1 << " shows " << want.name().toStdString();
        seen.insert(want.rgb());
    }
    EXPECT_EQ(seen.size(), size_t(items.size())) << "the contexts have colours of their own";
    del->close();
}

TEST_F(PixelMapTab, AFileThatIsNoDocumentLeavesTheMapAndSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.pmap");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a pixel map");
    file.close();
    const size_t contexts = ui_->model().contextList().size();
    EXPECT_FALSE(ui_->applicationOpenFile(dir.filePath("notes.txt")));
    EXPECT_FALSE(ui_->applicationOpenFile(path));
    EXPECT_EQ(ui_->model().contextList().size(), contexts);
    EXPECT_TRUE(ui_->shownAlerts().contains("Invalid Pixel Map"));
    QMessageBox* invalid = nullptr;
    for (QMessageBox* box : ui_->findChildren<QMessageBox*>())
        if (box->windowTitle() == "Invalid Pixel Map" && box->isVisible()) invalid = box;
    ASSERT_NE(invalid, nullptr);
    EXPECT_TRUE(invalid->text().startsWith("ERROR"));
    EXPECT_EQ(invalid->icon(), QMessageBox::Critical);
    EXPECT_FALSE(ui_->applicationOpenFile(dir.filePath("missing.pmap")));
    EXPECT_EQ(ui_->model().contextList().size(), contexts);
}

TEST_F(PixelMapTab, DragsWithSnapRubberBandsAndToggles) {
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    ui_->fixtureBox()->setSnap(true);
    frame();
    PmFixture* first = context.fixtures()[0].get();
    PmFixture* second = context.fixtures()[1].get();
    const QPointF start = first->mPosition();
    const QSizeF z = context.zoomedPixelSize();
    ASSERT_GT(z.width(), 1.0);
    // Press at a pixel centre and drag by (2.4, -0.5) context pixels: with
    // Snap the fixture moves by (2, -1), as one undo step.
    const QPointF press = docOf(context, QPointF(std::floor(start.x()) + 0.5, std::floor(start.y()) + 0.5));
    const int steps = model.undoManager().count();
    mouse(QEvent::MouseButtonPress, press);
    ASSERT_TRUE(first->mSelected());
    mouse(QEvent::MouseMove, press + QPointF(1.2 * z.width(), -0.25 * z.height()));
    mouse(QEvent::MouseMove, press + QPointF(2.4 * z.width(), -0.5 * z.height()));
    EXPECT_EQ(first->mPosition(), start + QPointF(2, -1));
    // Off the map the fixture waits where it was.
    mouse(QEvent::MouseMove, QPointF(-500, -500));
    EXPECT_EQ(first->mPosition(), start + QPointF(2, -1));
    mouse(QEvent::MouseButtonRelease, QPointF(-500, -500));
    EXPECT_FALSE(ui_->isTrackingMouse());
    EXPECT_EQ(model.undoManager().count(), steps + 1);
    EXPECT_EQ(model.undoManager().undoText(), "Move Fixture(s)");
    const int row = ui_->tables()->patchList().rowOf(first);
    EXPECT_EQ(ui_->tables()->patchList().cellText(row, "xpos"), QString::number(start.x() + 2));
    frame().save(artefactPath("pixelmap_tab_dragged.png"));

    // Shift-click toggles one fixture and leaves the others.
    mouse(QEvent::MouseButtonPress, docCentre(*second, context), Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, docCentre(*second, context), Qt::ShiftModifier);
    EXPECT_TRUE(second->mSelected());
    EXPECT_TRUE(first->mSelected());
    mouse(QEvent::MouseButtonPress, docCentre(*second, context), Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, docCentre(*second, context), Qt::ShiftModifier);
    EXPECT_FALSE(second->mSelected());
    EXPECT_EQ(model.undoManager().count(), steps + 1);

    // A rubber band from an empty spot adds every fixture it touches.
    const QPointF empty = docOf(context, QPointF(60, 90));
    mouse(QEvent::MouseButtonPress, empty);
    EXPECT_FALSE(first->mSelected());
    const QPointF corner = docOf(context, QPointF(2, 2));
    mouse(QEvent::MouseMove, corner);
    EXPECT_GT(view().dragSelectionBox().width(), 0);
    const QImage band = frame();
    band.save(artefactPath("pixelmap_tab_rubber_band.png"));
    mouse(QEvent::MouseButtonRelease, corner);
    EXPECT_EQ(view().dragSelectionBox().width(), 0);
    for (const auto& f : context.fixtures()) EXPECT_TRUE(f->mSelected());
    // The patch list shows the same selection.
    EXPECT_EQ(ui_->tables()->patchListView()->selectionModel()->selectedRows().size(),
              qsizetype(context.fixtures().size()));
}

TEST_F(PixelMapTab, PlacesFixturesWithTheNextFreeAddress) {
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSnap(true);
    // Without a profile the place button falls back to edit mode.
    box.onAddPixelFixture(true);
    EXPECT_EQ(ui_->fixtureMode(), 1);
    box.setSelectedProfileTitle("Bar3");
    ASSERT_EQ(box.selectedProfileTitle(), "Bar3");
    box.onAddPixelFixture(true);
    ASSERT_EQ(ui_->fixtureMode(), 0);
    // The box proposes the address after the context's last fixture (at 1/121).
    const int channels = context.fixtures().back()->mDMXCount();
    ASSERT_GT(channels, 0);
    const int next = 121 + channels;
    EXPECT_EQ(box.nextUnivText(), "1");
    EXPECT_EQ(box.nextAddrText(), QString::number(next));
    const size_t before = context.fixtures().size();
    const QPointF at = docOf(context, QPointF(40.8, 60.3));
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    ASSERT_EQ(context.fixtures().size(), before + 1);
    PmFixture* placed = context.fixtures().back().get();
    EXPECT_EQ(placed->mPosition(), QPointF(40, 60));
    EXPECT_EQ(placed->mUniverse(), 1);
    EXPECT_EQ(placed->mAddress(), next);
    EXPECT_TRUE(placed->mSelected());
    EXPECT_EQ(model.undoManager().undoText(), "Add Fixture");
    EXPECT_EQ(box.nextAddrText(), QString::number(next + placed->mDMXCount()));
    // Still in mode 0: the next click places another.
    EXPECT_EQ(ui_->fixtureMode(), 0);
    const QImage placedFrame = frame();
    placedFrame.save(artefactPath("pixelmap_tab_placed.png"));
    const QColor amber = placedFrame.pixelColor(pixelCentre(*placed, context));
    EXPECT_GT(amber.red(), amber.blue() + 60);
    // A click outside the context places nothing.
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(-30, 5)));
    EXPECT_EQ(context.fixtures().size(), before + 1);

    // An array of 2 x 3 in mode 3; a huge one is refused. The button opens
    // the place-multiple window first, where the array is set up.
    box.onPlaceMultipleFixtures(true);
    ASSERT_TRUE(ui_->bulkTools().placeMultipleWindowVisible());
    box.setArrayParams({2, 3, 1, 1, 0, 0, PmFixturePlacement::Arrangement::Rectangular});
    box.onPlaceMultipleFixtures(true);
    ASSERT_EQ(ui_->fixtureMode(), 3);
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(5.5, 80.5)));
    EXPECT_EQ(context.fixtures().size(), before + 7);
    EXPECT_EQ(model.undoManager().undoText(), "Place Multiple Fixtures");
    box.setArrayParams({100000, 100000, 0, 0, 0, 0, PmFixturePlacement::Arrangement::Rectangular});
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(5.5, 80.5)));
    EXPECT_EQ(context.fixtures().size(), before + 7);
    EXPECT_TRUE(ui_->shownAlerts().contains(QStringLiteral("At most %1 fixtures can be placed at once")
                                                .arg(PmFixturePlacement::kMaxArrayFixtures)));

    // Escape on the map returns to edit mode.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&view(), &escape);
    EXPECT_EQ(ui_->fixtureMode(), 1);

    // Undo and redo over the placed fixtures (which carry no protocol of
    // their own) repair nothing.
    const qsizetype alerts = ui_->shownAlerts().size();
    QTest::mouseClick(ui_->tables()->undoButton(), Qt::LeftButton);
    EXPECT_EQ(model.selectedContext()->fixtures().size(), before + 1);
    QTest::mouseClick(ui_->tables()->redoButton(), Qt::LeftButton);
    EXPECT_EQ(model.selectedContext()->fixtures().size(), before + 7);
    EXPECT_EQ(ui_->shownAlerts().mid(alerts), QStringList());
    EXPECT_TRUE(model.lastRepairs().isEmpty()) << model.lastRepairs().join('|').toStdString();
}

// The proposal follows the fixtures: a fixture moved onto it sends the
// search on, and another document with an empty map proposes 16/1.
TEST_F(PixelMapTab, TheNextAddressProposalStaysFree) {
    PixelMapModel& model = ui_->model();
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSelectedProfileTitle("Bar3");
    box.onAddPixelFixture(true);
    const QString proposed = box.nextAddrText();
    PmTablesPanel& tables = *ui_->tables();
    PmFixture* moved = model.selectedContext()->fixtures().front().get();
    ASSERT_TRUE(tables.patchList().setCell(tables.patchList().rowOf(moved), "address", proposed));
    ASSERT_EQ(moved->mAddress(), proposed.toInt());
    EXPECT_NE(box.nextAddrText(), proposed) << "the proposal is in use now";
    const int next = box.nextAddrText().toInt();
    for (PmFixture* f : model.fixList()) {
        if (f->mUniverse() == box.nextUnivText().toInt()) {
            EXPECT_FALSE(f->addrRange().location <= next + moved->mDMXCount() - 1 &&
                         f->addrRange().location + f->addrRange().length - 1 >= next);
        }
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("Empty.pmap");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(pmtest::document({pmtest::context(qint64(1), {})}), false));
    }
    ASSERT_EQ(model.openPixelMap(path), "");
    EXPECT_EQ(box.nextUnivText(), "16");
    EXPECT_EQ(box.nextAddrText(), "1");
}

// On KiNET_PORTOUT a port holds addresses 1..512 and a device ports 1..16:
// an array starts each port over at address 1, and one that does not fit
// the device's ports is refused whole instead of being patched past them.
TEST_F(PixelMapTab, PlaceMultipleKeepsToTheKinetPortsAndAddresses) {
    PixelMapModel& model = ui_->model();
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(1), {}, kPmProtocolKinetPortOut)});
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    ui_->selectContextNum(1, true);
    PmContext& context = *model.selectedContext();
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSelectedProfileTitle("Bar3");
    const int n = pmIntValue(model.findFixtureProfile("Bar3").value("fix_cnt"));
    ASSERT_GT(n, 0);
    const int perPort = PmPatchRanges::kMaxAddress / n;
    box.onPlaceMultipleFixtures(true);
    box.onPlaceMultipleFixtures(true);
    ASSERT_EQ(ui_->fixtureMode(), 3);
    box.setNextUniv(16, 1, 1);

    box.setArrayParams({100, 24, 0, 0, 0, 0, PmFixturePlacement::Arrangement::Rectangular});
    const qsizetype alerts = ui_->shownAlerts().size();
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(1.5, 1.5)));
    EXPECT_TRUE(context.fixtures().empty());
    EXPECT_EQ(model.undoManager().undoText(), QString());
    ASSERT_EQ(ui_->shownAlerts().size(), alerts + 1);
    EXPECT_EQ(ui_->shownAlerts().back(), "Not enough free addresses for these fixtures");
    EXPECT_EQ(box.nextUnivText(), "16.1");
    EXPECT_EQ(box.nextAddrText(), "1");

    // Two ports and a bit: every fixture inside its port.
    box.setArrayParams({1, double(2 * perPort + 3), 0, 0, 0, 0, PmFixturePlacement::Arrangement::Rectangular});
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(1.5, 1.5)));
    ASSERT_EQ(context.fixtures().size(), size_t(2 * perPort + 3));
    EXPECT_EQ(model.undoManager().undoText(), "Place Multiple Fixtures");
    for (size_t i = 0; i < context.fixtures().size(); ++i) {
        const PmFixture& f = *context.fixtures()[i];
        EXPECT_EQ(f.mUniverse(), 16);
        EXPECT_EQ(f.mPort(), 1 + int(i) / perPort) << i;
        EXPECT_EQ(f.mAddress(), 1 + int(i) % perPort * n) << i;
    }
    EXPECT_EQ(box.nextUnivText(), "16.3");
    EXPECT_EQ(box.nextAddrText(), QString::number(3 * n + 1));

    // A port or address typed past the ranges gives way to the last good one.
    for (const auto& [name, typed, shown] : {std::tuple{"nextUniverse", "16.17", "16.3"},
                                             std::tuple{"nextUniverse", "16", "16.3"},
                                             std::tuple{"nextAddress", "600", "73"},
                                             std::tuple{"nextAddress", "7x", "73"}}) {
        auto* field = box.findChild<QLineEdit*>(name);
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), QString::fromLatin1(shown).replace("73", QString::number(3 * n + 1))) << typed;
    }
    // The refusals' warnings opened the log history; the next test starts
    // with it closed, as the operator left it.
    ASSERT_TRUE(ui_->logButton()->isChecked());
    ui_->logButton()->click();
}

// The proposal belongs to the selected context's protocol: coming from a
// KiNET_PORTOUT context, an Art-Net context's first click places a fixture.
TEST_F(PixelMapTab, TheProposalFollowsTheSelectedContextsProtocol) {
    PixelMapModel& model = ui_->model();
    QVariantMap kinet = pmtest::context(qint64(1), {}, kPmProtocolKinetPortOut);
    QVariantMap artNet = pmtest::context(qint64(2), {});
    QVariantMap settings = artNet["context"].toMap();
    settings["source_rect"] = "{{960, 0}, {960, 1080}}";
    artNet["context"] = settings;
    const QVariantMap doc = pmtest::document({kinet, artNet});
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSelectedProfileTitle("Bar3");
    ui_->selectContextNum(1, true);
    box.onAddPixelFixture(true);
    ASSERT_EQ(box.nextUnivText(), "16.1");

    ui_->selectContextNum(2, true);
    EXPECT_EQ(box.nextUnivText(), "16");
    EXPECT_EQ(box.nextAddrText(), "1");
    box.onAddPixelFixture(true);
    ASSERT_EQ(ui_->fixtureMode(), 0);
    PmContext& context = *model.selectedContext();
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(1.5, 1.5)));
    mouse(QEvent::MouseButtonRelease, docOf(context, QPointF(1.5, 1.5)));
    ASSERT_EQ(context.fixtures().size(), 1u);
    EXPECT_EQ(context.fixtures().front()->mUniverse(), 16);

    // And back: KiNET proposes a device and a port again.
    ui_->selectContextNum(1, true);
    EXPECT_TRUE(box.nextUnivText().contains('.')) << box.nextUnivText().toStdString();
}

TEST_F(PixelMapTab, NudgesCopiesPastesAndDeletes) {
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    PmFixture* first = context.fixtures()[0].get();
    first->setMPosition(QPointF(4, 30));
    for (const auto& f : context.fixtures()) f->setMSelected(f.get() == first);
    ui_->nudge(10, 1);
    EXPECT_EQ(first->mPosition(), QPointF(0, 30));
    EXPECT_TRUE(ui_->shownAlerts().contains("Negative X/Y positions"));
    EXPECT_EQ(model.undoManager().undoText(), "Nudge");
    ui_->nudge(1, 3);
    EXPECT_EQ(first->mPosition(), QPointF(0, 31));

    ui_->copy();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->hasFormat(PmFixturePasteboard::type()));
    const size_t before = context.fixtures().size();
    // With the mouse off the map nothing is pasted.
    EXPECT_FALSE(ui_->tables()->pasteAt(QPointF(), false));
    EXPECT_EQ(context.fixtures().size(), before);
    ASSERT_TRUE(ui_->tables()->pasteAt(docOf(context, QPointF(70.6, 20.2)), true));
    ASSERT_EQ(context.fixtures().size(), before + 1);
    PmFixture* pasted = context.fixtures().back().get();
    EXPECT_TRUE(pasted->mSelected());
    EXPECT_FALSE(first->mSelected());
    EXPECT_EQ(model.undoManager().undoText(), "Paste Fixture(s)");
    // Foreign clipboard data under our type is refused and changes nothing.
    auto* foreign = new QMimeData;
    foreign->setData(PmFixturePasteboard::type(), "not a property list");
    QApplication::clipboard()->setMimeData(foreign);
    EXPECT_FALSE(ui_->tables()->pasteAt(docOf(context, QPointF(70, 20)), true));
    EXPECT_EQ(context.fixtures().size(), before + 1);

    ui_->deleteKeyPressed();
    EXPECT_EQ(context.fixtures().size(), before);
    EXPECT_EQ(model.undoManager().undoText(), "Delete Fixture(s)");
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.selectedContext()->fixtures().size(), before + 1);
}

// The operator's edit commands: the buttons under the patch list follow the
// selection, the clipboard and the undo history; the clipboard keys act on
// the patch list and on the map. (Undo and redo keys are the program's Edit
// menu's.)
TEST_F(PixelMapTab, UndoRedoCutCopyPasteAndDeleteFromTheButtonsAndKeys) {
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    PmTablesPanel& tables = *ui_->tables();
    QTableView* list = tables.patchListView();
    QApplication::clipboard()->clear();
    model.clearUndoBuffer();
    ui_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui_.get()));
    processUntil([] { return false; }, 50);
    for (QPushButton* b : {tables.undoButton(), tables.redoButton(), tables.cutButton(), tables.copyButton(),
                           tables.pasteButton()}) {
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }

    // Two rows chosen with the mouse.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      list->visualRect(list->model()->index(1, 1)).center());
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(tables.cutButton()->isEnabled());
    EXPECT_TRUE(tables.copyButton()->isEnabled());
    EXPECT_FALSE(tables.pasteButton()->isEnabled());

    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(PmFixturePasteboard::type()));
    EXPECT_TRUE(tables.pasteButton()->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(context.fixtures().size(), 4u);
    EXPECT_EQ(model.undoManager().undoText(), "Delete Fixture(s)");
    EXPECT_TRUE(tables.undoButton()->isEnabled());
    ui_->grab().save(artefactPath("pixelmap_tab_edit_buttons.png"));

    tables.undoButton()->click();
    EXPECT_EQ(model.selectedContext()->fixtures().size(), 6u);
    EXPECT_TRUE(tables.redoButton()->isEnabled());
    tables.redoButton()->click();
    EXPECT_EQ(model.selectedContext()->fixtures().size(), 4u);
    tables.undoButton()->click();
    EXPECT_EQ(model.selectedContext()->fixtures().size(), 6u);

    // Pasting from the keyboard on the map puts the copies under the mouse.
    QWidget* map = view().viewport();
    QCursor::setPos(map->mapToGlobal(map->rect().center()));
    processUntil([&] { return map->rect().contains(map->mapFromGlobal(QCursor::pos())); }, 2000);
    QTest::keyClick(&view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(model.selectedContext()->fixtures().size(), 8u);
    EXPECT_EQ(model.undoManager().undoText(), "Paste Fixture(s)");
    // Select all, then cut with the button.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 8);
    tables.cutButton()->click();
    EXPECT_TRUE(model.selectedContext()->fixtures().empty());
    EXPECT_FALSE(tables.cutButton()->isEnabled());
}

// The tab's log panel: its button opens the history above the map, and a
// warning from an edit lands there as a row of its own.
TEST_F(PixelMapTab, TheLogPanelShowsTheEditorsMessages) {
    KlLogUI* panel = ui_->klLogUI();
    ASSERT_NE(panel, nullptr);
    QTableView* history = panel->historyTable();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(ui_->logButton()->isVisible());
    EXPECT_FALSE(history->isVisible());
    ui_->logButton()->click();
    EXPECT_TRUE(history->isVisible());
    EXPECT_TRUE(ui_->logButton()->isChecked());

    // A click in the other context while placing is refused with a warning.
    PixelMapModel& model = ui_->model();
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSelectedProfileTitle("Bar3");
    box.onAddPixelFixture(true);
    ASSERT_EQ(ui_->fixtureMode(), 0);
    PmContext& other = *model.contextList()[1];
    const QPointF outside = docOf(other, QPointF(40, 40));
    mouse(QEvent::MouseButtonPress, outside);
    mouse(QEvent::MouseButtonRelease, outside);
    QAbstractItemModel* rows = history->model();
    ASSERT_GT(rows->rowCount(), 0);
    EXPECT_EQ(rows->index(rows->rowCount() - 1, 1).data().toString().toStdString(),
              "Warning: Fixture must be placed inside selected context");
    ui_->grab().save(artefactPath("pixelmap_tab_log_panel.png"));
    ui_->logButton()->click();
    EXPECT_FALSE(history->isVisible());
}

// The camera auto-place from the map's menu: without a server of 5.6 or
// later the item is disabled and the launcher says why in the system's words.
TEST_F(PixelMapTab, AutoPlaceIsRefusedWithTheReasonWithoutASuitableServer) {
    PmContext& context = *ui_->model().selectedContext();
    context.fixtures()[0]->setMSelected(true);
    ui_->refreshTableSelection();
    EXPECT_EQ(ui_->autoPlaceFailureMessage().toStdString(), "Fixture Auto-Place requires Kelo v5.6 or later");
    std::unique_ptr<QMenu> menu(ui_->menuForEvent(nullptr, false, ui_.get()));
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Fixture Auto-Place") item = a;
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    AlertProbe probe({{0, "OK"}});
    ui_->runFixtureDialog(PixelMapUI::kAutoPlaceDialog);
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_EQ(probe.seen[0].text.toStdString(), "Cannot Open Fixture Auto-Place");
    EXPECT_EQ(probe.seen[0].informative.toStdString(), "Fixture Auto-Place requires Kelo v5.6 or later");
    EXPECT_EQ(probe.seen[0].buttons, QStringList{"OK"});
}

// The context's "Sample:" menu: offline it offers the global surface and
// says where the mixes and layers come from; choosing a layer moves the
// context to that source in one undo step.
TEST_F(PixelMapTab, TheContextSourceMenuMovesTheContextToALayer) {
    PixelMapModel& model = ui_->model();
    PmContextPane& pane = *ui_->contextPane();
    PmContext* context = model.selectedContext();
    EXPECT_EQ(pane.sourceButton()->text().toStdString(), "\u2699 Global Surface");
    std::unique_ptr<QMenu> menu(pane.buildContextSourceMenu());
    QStringList titles;
    for (QAction* a : menu->actions()) titles << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(titles, (QStringList{"Global Surface", "Mixes (Offline.  Please start a live session for list)",
                                   "Layers (Offline.  Please start a live session for list)", "-",
                                   "Automatic Source Dimensions (When In Live Session)"}));
    EXPECT_TRUE(menu->actions()[0]->isChecked());

    pane.onContextSourceAction(2);
    EXPECT_EQ(context->source_id(), 2);
    ASSERT_NE(model.sourceForId(2), nullptr);
    EXPECT_EQ(model.selectedContext(), context);
    EXPECT_EQ(pane.sourceButton()->text().toStdString(), "\u2699 Layer 2");
    EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
    pane.onContextSourceAction(-1);
    EXPECT_EQ(pane.sourceButton()->text().toStdString(), "\u2699 Mix 1");
    QStringList tabs;
    for (int i = 0; i < ui_->contextTabView()->numberOfTabViewItems(); ++i)
        tabs << ui_->contextTabView()->tabViewItemAtIndex(i)->label();
    EXPECT_EQ(tabs, (QStringList{"Source", "Source Mix 1", "Context 1", "Context 2"}));
    pane.onContextSourceAction(2);
    pane.onContextSourceAction(PmContextPane::kAutoDimensionsTag);
    EXPECT_TRUE(context->source_auto());
    EXPECT_TRUE(model.sourceForId(2)->source_auto);
    EXPECT_EQ(model.undoManager().undoText(), "Edit Source Auto Dimensions");
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.selectedContext()->source_id(), 0);
}

// A thousand contexts, each with a fixture: tabs for all, the last one
// selectable, and a frame with one grid list and fixture batch per context.
TEST_F(PixelMapTab, AThousandContextsLoadDrawAndSelect) {
    QVariantList contexts;
    for (int i = 0; i < 1000; ++i) {
        QVariantMap c = pmtest::context(qint64(i), {pmtest::fixture("Bar3", 1 + i, 1, "Art-Net", 5, 5)});
        QVariantMap settings = c["context"].toMap();
        settings["source_rect"] = QStringLiteral("{{%1, %2}, {48, 27}}").arg(i % 40 * 48).arg(i / 40 * 27 % 1080);
        settings["context_size"] = "{12, 9}";
        c["context"] = settings;
        contexts << c;
    }
    const QVariantMap doc = pmtest::document(contexts);
    PixelMapModel& model = ui_->model();
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    ui_->updateContextTabs();
    const size_t sources = std::max<size_t>(1, model.pixMapSources().size());
    EXPECT_EQ(size_t(ui_->contextTabView()->numberOfTabViewItems()), sources + 1000);
    ui_->selectContextNum(1000, true);
    PmContext* last = model.selectedContext();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->unique_id(), 999);
    last->fixtures().front()->setMSelected(true);
    view().selectionChanged();
    const int rebuilt = view().rebuildCount();
    frame().save(artefactPath("pixelmap_tab_thousand_contexts.png"));
    EXPECT_GT(view().rebuildCount(), rebuilt);
    EXPECT_EQ(view().fixtureBatch().contextCount(), 1000);
    EXPECT_GT(view().fixtureBatch().vertexCount(), 0u);
}

TEST_F(PixelMapTab, CursorHoverBoxAndZoomSlider) {
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    frame();
    PmFixture& fixture = *context.fixtures()[0];
    const QPointF over = docCentre(fixture, context);
    view().setCursorFor(over);
    const QPointF pixel = context.pixelForMousePt(over);
    const QStringList lines = view().cursorText().split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2].toInt(), int(pixel.x()));
    EXPECT_EQ(lines[3].toInt(), int(pixel.y()));
    EXPECT_NE(view().viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(ui_->mouseInfoText().contains("Profile: Bar3")) << ui_->mouseInfoText().toStdString();
    EXPECT_TRUE(ui_->mouseInfoText().contains("Addr: 1"));
    view().setCursorFor(QPointF(-10, -10));
    EXPECT_EQ(view().viewport()->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(ui_->mouseInfoText().isEmpty());

    // The slider shows the square root of the zoom ratio.
    view().zoomSlider()->setValue(20);
    EXPECT_NEAR(view().zoomFactor(), 4.0, 0.01);
    view().zoom(9, false, true, false);
    EXPECT_EQ(view().zoomSlider()->value(), 30);
}

TEST_F(PixelMapTab, GroupControlsAndHoverHelp) {
    PmTablesPanel& tables = *ui_->tables();
    tables.groupsEnabled()->setChecked(true);
    tables.maxGroupsField()->setText("1500");
    tables.onEditGroupSpec();
    EXPECT_EQ(ui_->model().undoManager().undoText(), "Enable/Disable groups");
    EXPECT_EQ(tables.maxGroupsField()->text(), "2000");
    EXPECT_EQ(tables.groupTable().rowCount(), 2);
    tables.showGroupHover(0);
    EXPECT_TRUE(tables.groupStatus().startsWith("By default, Kelo will listen for all groups"));
    EXPECT_TRUE(tables.groupTable().setCell(1, "group", "12"));
    EXPECT_TRUE(tables.groupTable().setCell(1, "address", "509"));
    EXPECT_EQ(tables.groupTable().cellText(1, "address"), "507");
    EXPECT_FALSE(tables.groupTable().setCell(0, "group", "3"));
    // Group 0 is no group number: a warning with "OK" and "Cancel", and the
    // row keeps its number.
    EXPECT_FALSE(tables.groupTable().setCell(1, "group", "0"));
    EXPECT_EQ(tables.groupTable().cellText(1, "group"), "12");
    QMessageBox* invalid = nullptr;
    for (QMessageBox* box : ui_->findChildren<QMessageBox*>())
        if (box->windowTitle() == "Invalid Entry" && box->isVisible()) invalid = box;
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->text(), "group # must be from 1 to 2000.");
    EXPECT_EQ(invalid->icon(), QMessageBox::Warning);
    EXPECT_EQ(invalid->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
    invalid->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(tables.groupTable().cellText(1, "group"), "12");
    tables.showDestinationHover(0, 1, QPoint());
    EXPECT_FALSE(tables.destinationStatus().isEmpty());
    EXPECT_TRUE(tables.errorLabel().contains("no warnings")) << tables.errorLabel().toStdString();

    // Two fixtures on one address: the error label counts them and the next
    // error selects the first, then wraps past the end of the list.
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    ASSERT_TRUE(tables.patchList().setCell(tables.patchList().rowOf(context.fixtures()[2].get()), "address", "1"));
    EXPECT_EQ(model.patchListErrorCount(), 2);
    EXPECT_TRUE(tables.errorLabel().contains("2"));
    tables.patchListNextErrorClicked(1);
    auto selectedRow = [&] {
        const auto rows = tables.patchListView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    };
    const int first = selectedRow();
    ASSERT_GE(first, 0);
    EXPECT_TRUE(tables.patchList().fixtureAt(first)->mAddrConflict());
    tables.patchListNextErrorClicked(1);
    const int second = selectedRow();
    EXPECT_NE(second, first);
    tables.patchListNextErrorClicked(1);
    EXPECT_EQ(selectedRow(), first);
    // A header click sorts by that column; the profile column by name.
    tables.sortByColumn("xpos");
    EXPECT_EQ(model.sortByColumn(), 3);
    tables.sortByColumn("address");
    EXPECT_EQ(model.sortByColumn(), 0);
    frame();
    ui_->grab().save(artefactPath("pixelmap_tab_tables.png"));
}

// A row clicked in the patch list shows as selected on screen, and the
// selected half of an address clash keeps its red like the other half.
TEST_F(PixelMapTab, SelectedRowsShowSelectedAndKeepTheirConflictColour) {
    PmTablesPanel& tables = *ui_->tables();
    PmContext& context = *ui_->model().selectedContext();
    ASSERT_TRUE(tables.patchList().setCell(tables.patchList().rowOf(context.fixtures()[2].get()), "address", "1"));
    ASSERT_EQ(ui_->model().patchListErrorCount(), 2);
    QTableView* view = tables.patchListView();
    // The universe column shows a clash as the address column does, and
    // stays in view in the tab's narrow pane.
    const int universeColumn = tables.patchList().columnIds().indexOf("universe");
    ASSERT_GE(universeColumn, 0);
    std::vector<int> clash;
    for (int row = 0; row < tables.patchList().rowCount(); ++row)
        if (tables.patchList().fixtureAt(row)->mAddrConflict()) clash.push_back(row);
    ASSERT_EQ(clash.size(), 2u);
    const int plain = clash[1] + 1 < tables.patchList().rowCount() ? clash[1] + 1 : 0;
    view->scrollTo(tables.patchList().index(clash[0], universeColumn));
    const QRect cell = view->visualRect(tables.patchList().index(clash[0], universeColumn));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(processUntil([&] { return tables.patchList().fixtureAt(clash[0])->mSelected(); }, 2000));
    processUntil([] { return false; }, 300);

    const QImage screen = screenImage(*view->viewport());
    screen.save(artefactPath("pixelmap_patch_list_selection_screen.png"));
    const QColor highlight = HUDThemeKelo::instance()->cellHighlightColor();
    auto count = [&](int row, int column, const std::function<bool(QColor)>& test) {
        const QRect r = view->visualRect(tables.patchList().index(row, column)).intersected(screen.rect());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += test(QColor(screen.pixel(x, y)));
        return n;
    };
    auto isHighlight = [&](QColor c) { return nearColour(c, highlight, 10); };
    auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
    const int profileColumn = tables.patchList().columnIds().indexOf("profile");
    EXPECT_GT(count(clash[0], profileColumn, isHighlight), 40) << "the selected row shows as selected";
    EXPECT_EQ(count(plain, profileColumn, isHighlight), 0);
    EXPECT_GT(count(clash[0], universeColumn, isRed), 3) << "the selected half of the clash is red";
    EXPECT_GT(count(clash[1], universeColumn, isRed), 3);
}

TEST_F(PixelMapTab, CompressedFilesGoToTheEditorPlainAndAtomically) {
    QTemporaryDir dir;
    const QString path = dir.filePath("packed.pmap");
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(1), {})});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(doc, true));
    file.close();
    QStringList opened;
    auto saved = PixelMapUI::externalEditor();
    PixelMapUI::externalEditor() = [&](const QString& p) {
        opened << p;
        return true;
    };
    const size_t contexts = ui_->model().contextList().size();
    EXPECT_TRUE(ui_->applicationOpenFile(path, true, false));
    EXPECT_EQ(opened, QStringList{path});
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray rewritten = file.readAll();
    file.close();
    EXPECT_TRUE(rewritten.startsWith("<?xml"));
    bool compressed = true;
    ASSERT_TRUE(readPmapData(rewritten, &compressed).has_value());
    EXPECT_FALSE(compressed);
    EXPECT_EQ(dictionaryWithPmapData(rewritten)->value("contexts"), doc.value("contexts"));
    // The editor's document is not touched.
    EXPECT_EQ(ui_->model().contextList().size(), contexts);

    // A folder that refuses the rewrite leaves the compressed file whole and
    // no editor opens.
    const QString locked = dir.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    const QString lockedPath = locked + "/packed.pmap";
    const QByteArray packed = *pmapDataWithDictionary(doc, true);
    QFile lockedFile(lockedPath);
    ASSERT_TRUE(lockedFile.open(QIODevice::WriteOnly));
    lockedFile.write(packed);
    lockedFile.close();
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    opened.clear();
    const bool refused = !ui_->applicationOpenFile(lockedPath, false, true);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(lockedFile.open(QIODevice::ReadOnly));
    // (Running as root the folder cannot refuse; the file is then plain.)
    if (refused) {
        EXPECT_EQ(lockedFile.readAll(), packed);
        EXPECT_TRUE(opened.isEmpty());
    }
    // Something that is no document is refused before anything is written.
    const QString junk = dir.filePath("junk.pmap");
    QFile junkFile(junk);
    ASSERT_TRUE(junkFile.open(QIODevice::WriteOnly));
    junkFile.write("junk");
    junkFile.close();
    EXPECT_FALSE(ui_->applicationOpenFile(junk, true, false));
    PixelMapUI::externalEditor() = saved;
}

TEST_F(PixelMapTab, ABrokenBuiltInMapEndsTheProcessWithAFailure) {
    int status = -1;
    PixelMapUI::setExitHandler([&](int code) { status = code; });
    ui_->fatalStartupError("unreadable");
    PixelMapUI::setExitHandler({});
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(ui_->shownAlerts().contains("Software Error"));
}

// A context crowded with fixtures stacked on the same cells, some running
// past its rectangle: the canvas leaves out what later pixels paint over.
// Five copies of each fixture must show on the X screen exactly as two do,
// which the canvas draws in full (the top copy is the same, and it covers
// what lies below it).
TEST_F(PixelMapTab, AStackedContextShowsOnScreenAsDrawnInFull) {
    auto show = [&](int copies) {
        QVariantList fixtures;
        for (int copy = 0; copy < copies; ++copy)
            for (int i = 0; i < 12; ++i)
                fixtures << pmtest::fixture("Row8", 1, 1 + 24 * i, "Art-Net", i % 3 * 9, i / 3 * 2.0);
        QVariantMap context = pmtest::context(qint64(1), fixtures);
        QVariantMap settings = context["context"].toMap();
        settings["source_rect"] = "{{0, 0}, {240, 100}}";
        settings["context_size"] = "{24, 10}";
        context["context"] = settings;
        const QVariantMap doc = pmtest::document({context}, {pmtest::profile("Row8", 8)});
        ui_->model().loadFixtureProfiles(doc, false, false);
        EXPECT_EQ(ui_->model().loadPixelMapData(&doc), QString());
        ui_->selectContextNum(1, true);
        view().setNeedsFullRedraw();
        frame();
        processUntil([] { return false; }, 500);
        return std::make_pair(screenImage(*view().viewport()), view().fixtureBatch().vertexCount());
    };
    show(5);
    const auto [full, fullVertices] = show(2);
    const auto [stacked, stackedVertices] = show(5);
    stacked.save(artefactPath("pixelmap_stacked_context_screen.png"));
    ASSERT_EQ(full.size(), stacked.size());
    int differing = 0;
    for (int y = 0; y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) differing += full.pixel(x, y) != stacked.pixel(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_LT(stackedVertices, fullVertices) << "the covered copies are not built";
    // The marks of stacked cells and of pixels past the rectangle show.
    int yellow = 0, red = 0;
    for (int y = 0; y < stacked.height(); ++y)
        for (int x = 0; x < stacked.width(); ++x) {
            const QColor c = stacked.pixelColor(x, y);
            yellow += near(c, QColor(255, 255, 153));
            red += near(c, QColor(255, 0, 0));
        }
    EXPECT_GT(yellow, 0);
    EXPECT_GT(red, 0);
}

TEST_F(PixelMapTab, TheTimerCountsPixels) {
    PmContext& context = *ui_->model().selectedContext();
    const size_t perFixture = context.fixtures().front()->pixels().size();
    size_t total = 0;
    for (const auto& c : ui_->model().contextList())
        for (const auto& f : c->fixtures()) total += f->pixels().size();
    auto expect = [&](size_t all, size_t current, size_t selected, const char* after) {
        const QString expected = QStringLiteral("Total: %1   Current Context: %2   Selected Fixtures: %3")
                                     .arg(all)
                                     .arg(current)
                                     .arg(selected);
        QElapsedTimer t;
        t.start();
        while (ui_->findChild<QLabel*>("pixelCounts")->text() != expected && t.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(ui_->findChild<QLabel*>("pixelCounts")->text(), expected) << after;
    };
    const size_t current = perFixture * context.fixtures().size();
    // The counts are kept between ticks: each kind of change counts again.
    context.fixtures().front()->setMSelected(true);
    expect(total, current, perFixture, "a fixture selected");
    context.fixtures().front()->setMSelected(false);
    expect(total, current, 0, "the fixture unselected");
    ui_->model().removeFixtures({context.fixtures().back().get()});
    expect(total - perFixture, current - perFixture, 0, "a fixture removed");
}

TEST_F(PixelMapTab, TheContextPaneEditsPlaceProtocolAndBackground) {
    PixelMapModel& model = ui_->model();
    PmContext* context = model.selectedContext();
    PmContextPane& pane = *ui_->contextPane();
    ASSERT_TRUE(pane.isVisible());
    EXPECT_EQ(pane.widthField()->value(), 960);
    pane.widthField()->setValue(800);
    pane.onEditContext(pane.widthField());
    context = model.selectedContext();
    EXPECT_EQ(context->source_rect(), QRectF(0, 0, 800, 1080));
    EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
    // Sizes never reach zero.
    pane.subWidthField()->setValue(0);
    EXPECT_EQ(pane.subWidthField()->value(), 1);

    const size_t fixtures = context->fixtures().size();
    pane.protocolPopUp()->setCurrentIndex(kPmProtocolSACN);
    pane.onEditContext(pane.protocolPopUp());
    context = model.selectedContext();
    EXPECT_EQ(model.undoManager().undoText(), QStringLiteral("Edit %1 Fixture(s)").arg(fixtures));
    EXPECT_EQ(model.fixList(kPmProtocolSACN).size(), fixtures);
    EXPECT_TRUE(model.fixList(kPmProtocolArtNet).empty());
    for (const auto& f : context->fixtures()) EXPECT_EQ(f->mProtocol(), "sACN");
    EXPECT_EQ(model.viewingProtocol(), kPmProtocolSACN);

    QTemporaryDir dir;
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(dir.filePath("wall.png")));
    EXPECT_FALSE(pane.importBackgroundImage(dir.filePath("missing.png")));
    ASSERT_TRUE(pane.importBackgroundImage(dir.filePath("wall.png")));
    EXPECT_EQ(model.selectedContext()->bgImageName(), "wall.png");
    const QByteArray stored = model.pixelMapFile().dict().value("bgImages").toMap().value("wall.png").toByteArray();
    ASSERT_GT(stored.size(), 40 * 20);
    EXPECT_TRUE(stored.startsWith("II*") || stored.startsWith("MM"));
    EXPECT_EQ(pane.backgroundPopUp()->currentText(), "wall.png");
    // None, then the unused image is deleted.
    pane.backgroundPopUp()->setCurrentIndex(0);
    pane.onEditContext(pane.backgroundPopUp());
    EXPECT_TRUE(model.selectedContext()->bgImageName().isEmpty());
    pane.backgroundPopUp()->setCurrentIndex(4);
    pane.onEditContext(pane.backgroundPopUp());
    EXPECT_FALSE(model.pixelMapFile().dict().value("bgImages").toMap().contains("wall.png"));
    frame().save(artefactPath("pixelmap_tab_context_pane.png"));
}

TEST_F(PixelMapTab, ANewContextIsSelectedAlsoWithSeveralSources) {
    PixelMapModel& model = ui_->model();
    QVariantMap layer = pmtest::context(qint64(7), {}, 0, 2);
    QVariantMap mix = pmtest::context(qint64(8), {}, 0, -1);
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(1), {}), layer, mix});
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    ASSERT_EQ(model.pixMapSources().size(), 3u);
    ui_->selectContextNum(2, true);
    ui_->onAddNewContext();
    ASSERT_EQ(model.contextList().size(), 4u);
    EXPECT_EQ(model.selectedContext(), model.contextList().back().get());
    auto tab = ui_->contextTabView()->selectedTabViewItem();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->identifier().toInt(), 4);
}

TEST(PixelMapColours, PaletteThenVariedAndOutOfRangeIds) {
    const QColor zero = PixelMapUI::colorForContext(0);
    EXPECT_EQ(PixelMapUI::colorForContext(-5), zero);
    EXPECT_EQ(PixelMapUI::colorForContext(1001), zero);
    const QColor nine = PixelMapUI::colorForContext(9);
    EXPECT_NEAR(nine.hsvHueF(), zero.hsvHueF() + 0.02, 0.005);
    EXPECT_NEAR(nine.valueF(), zero.valueF() - 0.02, 0.005);
    EXPECT_GE(nine.hsvSaturationF(), 0.4 - 0.005);
    // Large ids grow the list once and keep their colour.
    EXPECT_EQ(PixelMapUI::colorForContext(1000), PixelMapUI::colorForContext(1000));
    int32_t tab = -1;
    PixelMapUI::colorForContext(7, &tab);
    EXPECT_EQ(tab, 0);
}

}  // namespace

KELO_TEST_MAIN_GUI()
