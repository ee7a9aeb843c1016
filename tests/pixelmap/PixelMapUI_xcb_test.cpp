/*
 * Shows a real editor window, drives it through its own calls and checks the model as well as
 * pixels read back from the canvas. The fixture class pumps events until the launch has finished,
 * then replaces the built-in map with a two-context document and selects the first context, so its
 * tests share one starting state. Positions are worked out in document coordinates and moved into
 * the viewport by subtracting the visible rectangle's top left, so they hold only for the current
 * zoom and scroll. The colour test at the end calls static functions and needs no window.
 */
#include "pixelmap/OmPixelMapGLWidget.h"
#include "pixelmap/OmPixelMapView.h"
#include "pixelmap/PixelMapUI.h"
#include "pixelmap/PmContext.h"
#include "pixelmap/PmFixture.h"
#include "pixelmap/PmFixtureGeometry.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include "pixelmap/PixelMapTestDocs.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QScrollBar>

namespace {

KELO_TEMP_DEFAULTS();

bool near(const QColor& a, const QColor& b) { return nearColour(a, b, 6); }

// Roughly 38 of 255 in each channel; the tests compare it with pixels where nothing is drawn.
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
        // The launch finishes from a timer, so events must be processed while waiting. The
        // five-second limit turns a launch that hangs into a failed assertion below.
        QElapsedTimer t;
        t.start();
        while (!ui_->finishedLaunching() && t.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(ui_->finishedLaunching());
        ASSERT_FALSE(ui_->model().contextList().empty());
        // Two contexts side by side, the first with a row of fixtures.
        QVariantList fixtures;
        // Addresses run 1, 25, 49 up to 121 and y runs from 10 to 70, so the fixtures start at
        // separate places inside the context's height of 108.
        for (int i = 0; i < 6; ++i)
            fixtures << pmtest::fixture("Bar3", 1, 1 + 24 * i, "Art-Net", 10, 10 + 12 * i);
        // The invalid QVariant makes the helper leave "unique_id" out, so the document itself
        // gives neither context an id.
        QVariantMap left = pmtest::context(QVariant(), fixtures);
        QVariantMap right = pmtest::context(QVariant(), {});
        // toMap() returns a copy, so the edited settings have to be written back into `left`
        // before the document is built.
        QVariantMap l = left["context"].toMap();
        // Each context takes one half of the 1920-wide source. 960 / 96 and 1080 / 108 both give
        // 10 source pixels to a context pixel, so the scale is equal both ways.
        l["source_rect"] = "{{0, 0}, {960, 1080}}";
        l["context_size"] = "{96, 108}";
        left["context"] = l;
        QVariantMap r = right["context"].toMap();
        r["source_rect"] = "{{960, 0}, {960, 1080}}";
        r["context_size"] = "{96, 108}";
        right["context"] = r;
        const QVariantMap doc = pmtest::document({left, right});
        // An empty string means the load succeeded; otherwise the assertion prints the text that
        // came back.
        ASSERT_EQ(ui_->model().loadPixelMapData(&doc), QString());
        ui_->selectContextNum(1, true);
    }

    OmPixelMapView& view() { return *ui_->pixelMapView(); }

    // A frame drawn now, read back from the canvas's framebuffer, once an
    // animated scroll has reached its goal.
    QImage frame() {
        QApplication::processEvents();
        // Each grab draws a frame and so moves a running scroll on. After ten frames the loop
        // gives up, and the picture is taken wherever the scroll stands.
        for (int i = 0; i < 10 && view().animating(); ++i) view().glWidget()->grabFramebuffer();
        return view().glWidget()->grabFramebuffer();
    }

    // The first pixel's centre of `fixture`, in viewport coordinates.
    QPoint pixelCentre(PmFixture& fixture, PmContext& context) {
        // Works at the current zoom: with an origin of (120, 80), a zoomed pixel of 4 × 4 and a
        // visible top left of (100, 50), the result is (22, 32). The fixture must have at least
        // one pixel, because front() is read unchecked.
        const QSizeF z = context.zoomedPixelSize();
        const auto& p = fixture.pixels().front();
        const QPointF o = PmFixtureGeometry::originForPixel(fixture, {p.x, p.y}, z,
                                                            context.drawableContextRect());
        return (o + QPointF(z.width() / 2, z.height() / 2) - view().visibleDocRect().topLeft())
            .toPoint();
    }

    std::unique_ptr<PixelMapUI> ui_;
};

TEST_F(PixelMapTab, ShowsTheDefaultMapWithItsFixturesAndSelection) {
    PixelMapModel& model = ui_->model();
    PmContext* context = model.selectedContext();
    ASSERT_NE(context, nullptr);
    ASSERT_FALSE(context->fixtures().empty());
    ASSERT_FALSE(context->fixtures().front()->pixels().empty());
    // The source tabs come before the context tabs, and one is expected even when the source list
    // is empty. With one source and two contexts there are 3 tabs, and "Context 1" is at index 1.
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
    // When the union reaches the lower edge of the viewport, the sample point falls outside the
    // image, so the check is left out.
    if (below.y() < first.height()) EXPECT_RGB(first.pixelColor(below.toPoint()), kBackground);

    PmFixture& fixture = *context->fixtures().front();
    const QPoint at = pixelCentre(fixture, *context);
    ASSERT_TRUE(first.rect().contains(at)) << at.x() << "," << at.y();
    // An unselected fixture of the selected context is light grey.
    const QColor plain = first.pixelColor(at);
    // Grey is tested as a bright red channel with blue within 8 of it, which leaves room for small
    // rendering differences.
    EXPECT_GT(plain.red(), 140);
    EXPECT_NEAR(plain.red(), plain.blue(), 8);

    // A click there hits that fixture and selects it: it turns amber.
    ui_->handleMainMapMouseDown(QPointF(at) + view().visibleDocRect().topLeft(), nullptr);
    EXPECT_TRUE(fixture.mSelected());
    EXPECT_GT(view().getSelectionBoundingBox().width(), 0);
    const QImage selected = frame();
    selected.save(artefactPath("pixelmap_tab_selected.png"));
    // The position is computed again from the view as it is now, so a scroll caused by the
    // selection cannot spoil the sample.
    const QColor amber = selected.pixelColor(pixelCentre(fixture, *context));
    // A lead of more than 60 over blue cannot be met by the earlier grey, where the two channels
    // differ by 8 at most.
    EXPECT_GT(amber.red(), amber.blue() + 60);

    // The overview map in the top-right corner outlines the visible area in
    // the selection stroke.
    const auto& g = view().geometryState();
    // The overview map's checks run only when the map has a usable width in the current geometry.
    if (g.miniWidth > 4) {
        const QRectF mini = g.miniMapRect.translated(-view().visibleDocRect().topLeft());
        const QColor stroke = QColor::fromRgbF(1.0f, 0.5696498f, 0.0126345f);
        // Searches column by column and stops at the first pixel close to the stroke, so the exact
        // place of the outline does not matter.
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
    // A request of 250 ends at 100, the upper limit of the zoom.
    EXPECT_EQ(view().zoomFactor(), 100.0);
    view().zoom(4, false, true, false);
    EXPECT_EQ(view().zoomFactor(), 4.0);
    // The content must be wider than the viewport here, or the scroll bar could not move in the
    // step that follows.
    EXPECT_GT(view().horizontalScrollBar()->maximum(), 0);
    frame();
    // Both counters are read after frame() has drawn the new zoom, so the rebuild that the zoom
    // itself may cause is not counted against the scroll.
    const int rebuilt = view().rebuildCount();
    const int replayed = view().replayCount();
    view().horizontalScrollBar()->setValue(view().horizontalScrollBar()->value() + 50);
    // The next frame, however busy the machine.
    QElapsedTimer wait;
    wait.start();
    // Either counter ends the wait, so an unwanted rebuild is reported at once instead of after
    // the full two seconds.
    while (view().replayCount() == replayed && view().rebuildCount() == rebuilt && wait.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // Only the visible rectangle moved: the cached lists were replayed.
    EXPECT_EQ(view().rebuildCount(), rebuilt);
    EXPECT_GT(view().replayCount(), replayed);
    frame().save(artefactPath("pixelmap_tab_zoomed.png"));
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
    // The expected colour is looked up by the context's unique id, not by the position of its tab.
    EXPECT_EQ(ui_->tabViewColorForItem(ui_->contextTabView(), tab),
              PixelMapUI::colorForContext(added->unique_id()));
    frame().save(artefactPath("pixelmap_tab_added_context.png"));

    // Selecting through the tab bar.
    const int sources = int(std::max<size_t>(1, model.pixMapSources().size()));
    // Index `sources` is the first tab after the source tabs, hence the first context. Index 0 is
    // a source tab, and choosing it leaves no context selected.
    ui_->contextTabView()->selectTabViewItemAtIndex(sources);
    EXPECT_EQ(model.selectedContext(), model.contextList().front().get());
    ui_->contextTabView()->selectTabViewItemAtIndex(0);
    EXPECT_EQ(model.selectedContext(), nullptr);

    // Contexts are counted from 1 here. With two at the start and one added, 0 and 4 are refused,
    // while 3 removes the added one.
    EXPECT_FALSE(ui_->deleteContext(0));
    EXPECT_FALSE(ui_->deleteContext(int(before) + 2));
    EXPECT_TRUE(ui_->deleteContext(int(before) + 1));
    EXPECT_EQ(model.contextList().size(), before);
    for (PmFixture* f : model.mergedFixList()) EXPECT_NE(f, nullptr);
    EXPECT_EQ(size_t(ui_->contextTabView()->numberOfTabViewItems()), size_t(sources) + before);
    frame();
}

TEST_F(PixelMapTab, AFileThatIsNoDocumentLeavesTheMapAndSaysSo) {
    QTemporaryDir dir;
    const QString path = dir.filePath("broken.pmap");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a pixel map");
    file.close();
    const size_t contexts = ui_->model().contextList().size();
    // Three refusals are tried: a name with another extension, an existing .pmap file holding
    // plain text, and a .pmap name with no file behind it. The context count must stay the same
    // throughout.
    EXPECT_FALSE(ui_->applicationOpenFile(dir.filePath("notes.txt")));
    EXPECT_FALSE(ui_->applicationOpenFile(path));
    EXPECT_EQ(ui_->model().contextList().size(), contexts);
    EXPECT_TRUE(ui_->shownAlerts().contains("Invalid Pixel Map"));
    EXPECT_FALSE(ui_->applicationOpenFile(dir.filePath("missing.pmap")));
    EXPECT_EQ(ui_->model().contextList().size(), contexts);
}

TEST(PixelMapColours, PaletteThenVariedAndOutOfRangeIds) {
    const QColor zero = PixelMapUI::colorForContext(0);
    // Ids below 0 and above 1000 get the colour of id 0.
    EXPECT_EQ(PixelMapUI::colorForContext(-5), zero);
    EXPECT_EQ(PixelMapUI::colorForContext(1001), zero);
    const QColor nine = PixelMapUI::colorForContext(9);
    // Id 9 is a variation on the colour of id 0: its hue is 0.02 higher and its value 0.02 lower,
    // with a saturation of at least 0.4.
    EXPECT_NEAR(nine.hsvHueF(), zero.hsvHueF() + 0.02, 0.005);
    EXPECT_NEAR(nine.valueF(), zero.valueF() - 0.02, 0.005);
    EXPECT_GE(nine.hsvSaturationF(), 0.4 - 0.005);
    // Large ids grow the list once and keep their colour.
    EXPECT_EQ(PixelMapUI::colorForContext(1000), PixelMapUI::colorForContext(1000));
    // Starting at -1 shows that the call really wrote the 0 expected below.
    int32_t tab = -1;
    PixelMapUI::colorForContext(7, &tab);
    EXPECT_EQ(tab, 0);
}

}  // namespace

KELO_TEST_MAIN_GUI()
