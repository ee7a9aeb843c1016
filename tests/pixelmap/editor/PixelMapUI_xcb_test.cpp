// The Pixel Map tab's canvas: what it draws, zoom, scroll and pinch, drags
// and rubber bands with the mouse, the hover box and the pixel counts.

#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include "pixelmap/PixelMapTabTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QTextDocumentFragment>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>

#include <cmath>

namespace {

KELO_TEMP_DEFAULTS();

bool near(const QColor& a, const QColor& b) { return nearColour(a, b, 6); }

const QColor kBackground = QColor::fromRgbF(0.15f, 0.15f, 0.15f);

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

// A thousand contexts, each with a fixture: tabs for all, the last one
// selectable, and a frame with one grid list and fixture batch per context
// once the batches, built off the frames for so many contexts, landed.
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
    frame();
    EXPECT_GT(view().rebuildCount(), rebuilt);
    ASSERT_TRUE(processUntil([&] { return !view().fixtureBatch().pending(); }, 60000));
    frame().save(artefactPath("pixelmap_tab_thousand_contexts.png"));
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
        while (QTextDocumentFragment::fromHtml(ui_->findChild<QLabel*>("pixelCounts")->text()).toPlainText() != expected && t.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(QTextDocumentFragment::fromHtml(ui_->findChild<QLabel*>("pixelCounts")->text()).toPlainText(), expected) << after;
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

// Documents large enough to be counted in pieces, whose pieces start and
// end inside a context, at an empty one, or at a context's first fixture.
TEST_F(PixelMapTab, PixelsAreCountedInPiecesAcrossContexts) {
    const std::vector<std::vector<int>> documents = {{40000, 0, 40000}, {30000, 0, 50000, 1}};
    for (const std::vector<int>& sizes : documents) {
        QVariantList contexts;
        int placed = 0;
        for (size_t c = 0; c < sizes.size(); ++c) {
            QVariantList fixtures;
            for (int f = 0; f < sizes[c]; ++f, ++placed)
                fixtures << pmtest::fixture("Bar3", qint64(100 + placed / 170),
                                            1 + 3 * (placed % 170));
            contexts << pmtest::context(qint64(c + 1), fixtures);
        }
        const QVariantMap doc = pmtest::document(contexts);
        ASSERT_EQ(ui_->model().loadPixelMapData(&doc), QString());
        ui_->selectContextNum(3, true);
        PmContext& chosen = *ui_->model().selectedContext();
        for (size_t f = 0; f < chosen.fixtures().size(); ++f)
            chosen.fixtures()[f]->setMSelected(f % 7 == 0);
        size_t total = 0, current = 0, selected = 0;
        for (const auto& c : ui_->model().contextList())
            for (const auto& f : c->fixtures()) {
                total += f->pixels().size();
                if (c.get() != &chosen) continue;
                current += f->pixels().size();
                if (f->mSelected()) selected += f->pixels().size();
            }
        EXPECT_GT(selected, 0u);
        EXPECT_EQ(ui_->pixelCountText(),
                  QStringLiteral("Total: %1   Current Context: %2   Selected Fixtures: %3")
                      .arg(total)
                      .arg(current)
                      .arg(selected))
            << sizes.size() << " contexts";
    }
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
