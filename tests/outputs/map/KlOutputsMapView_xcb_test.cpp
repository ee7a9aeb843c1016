// The Outputs main map drawn with OpenGL under X from the simulated server's
// "mixes" configuration: what it shows is checked from the model and from
// pixels read back, and the picture is saved as an artefact.

#include "graphics/GLStringUnscaled.h"
#include "outputs/map/KlOutputsMapDelegate.h"
#include "outputs/map/KlOutputsMapGLWidget.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixRectangle.h"
#include "platform/PropertyList.h"
#include "support/PixelTestSupport.h"
#include "support/SimPreferences.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <memory>

namespace {

// The panel's side, as far as the map needs it.
class Panel : public KlOutputsMapDelegate {
public:
    std::vector<std::unique_ptr<KlOutputsMapViewItem>> owned;
    std::vector<KlOutputsMapViewItem*> items;
    KlOutputsMapViewItem* selected = nullptr;

    void fill() {
        for (MixRectangle* m : MixRectangle::sortedMixRectangles()) {
            if (m->mixIndex() == 0) continue;
            auto item = std::make_unique<KlOutputsMapViewItem>();
            item->fillFromMix(*m);
            item->updateStrings(m->customColor(), -m->mix_rotation());
            items.push_back(item.get());
            owned.push_back(std::move(item));
        }
    }
    KlOutputsMapViewItem* item(int mixIndex) const {
        for (KlOutputsMapViewItem* i : items)
            if (i->mixIndex() == mixIndex) return i;
        return nullptr;
    }
    const std::vector<KlOutputsMapViewItem*>& mapViewItems() override { return items; }
    KlOutputsMapViewItem* selectedItem(int) override { return selected; }
    QRectF metaUnionRect(KlOutputsMapView*) override {
        QRectF u = MixRectangle::worldRect();
        for (KlOutputsMapViewItem* i : items) u = u.united(i->mix_world_bounds());
        return u;
    }
    QColor colorForMix(int) override { return QColor(128, 128, 128); }
};

// The map of `type` for the panel, shown at `size` and exposed.
void showMap(KlOutputsMapView& map, Panel& panel, int type, QSize size, bool inOrder = false) {
    map.setDelegate(&panel);
    map.setMapType(type);
    map.setItemsDrawnInOrder(inOrder);
    map.resize(size);
    map.show();
    waitForExposure(map);
}

bool near(QRgb p, int r, int g, int b, int tolerance) {
    return std::abs(qRed(p) - r) <= tolerance && std::abs(qGreen(p) - g) <= tolerance &&
           std::abs(qBlue(p) - b) <= tolerance;
}

TEST(KlOutputsMapView, OutputsMapOfTheSimulatedServer) {
    MixRectangle::removeAll();
    QVariantMap mixes = PropertyList::readOpenStep(SimPreferences::mixesText(4, 1920, 1080)).toMap();
    ASSERT_FALSE(mixes.isEmpty());
    // An output that hangs over the surface's bottom-right corner.
    mixes.insert("040", QVariantMap{{"rect", "6800,600,1600,700"}, {"name", "Overhang"},
                                   {"is_output", "1"}, {"unique_ui_color_id", "40"},
                                   {"custom_color", "250,250,60"}, {"custom_color_enable", "1"}});
    ASSERT_EQ(MixRectangle::applyRemoteChanges(mixes), 2);
    const QRectF world = MixRectangle::worldRect();
    ASSERT_EQ(world, QRectF(0, 0, 7680, 1080));

    Panel panel;
    panel.fill();
    panel.selected = panel.item(1);
    KlOutputsMapView map;
    showMap(map, panel, 0, QSize(1000, 600));
    map.updateContext();
    map.calculateDrawableRects();
    map.setNeedsFullRedraw();
    ASSERT_NE(map.glWidget(), nullptr);
    const QImage frame = map.glWidget()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    frame.save(artefactPath("outputs-map.png"));
    ASSERT_FALSE(frame.isNull());

    // The model: every mix an item, the multi-mix never drawn, outputs drawn.
    EXPECT_EQ(panel.items.size(), 9u);
    EXPECT_GE(map.itemListBuilds(), 1);
    for (int output : {1, 2, 3, 4, 40}) EXPECT_EQ(panel.item(output)->didDraw(0), 1) << output;
    EXPECT_EQ(panel.item(8)->didDraw(0), 0) << "Panorama is a multi-mix";
    EXPECT_EQ(map.labelTextureCount(), 1) << "one texture holds every label";
    // The union reaches past the surface to the overhang and to the last
    // output's child, which the configuration places beyond it.
    EXPECT_EQ(map.metaUnionRect(), QRectF(0, 0, 13440, 1300));

    const QRectF vis = map.visibleRect();
    auto pixelAtWorld = [&](QPointF w) {
        const QPointF doc = map.drawableMetaRect().topLeft() + w * map.realSourceZoomFactor();
        return frame.pixel(int(doc.x() - vis.x()), int(doc.y() - vis.y()));
    };
    // Output 2 is not selected: its palette grey, dimmed against the
    // selected output 1.
    const QRgb out2 = pixelAtWorld({2880, 200});
    const QRgb out1 = pixelAtWorld({300, 200});
    EXPECT_TRUE(near(out2, qRed(out2), qRed(out2), qRed(out2), 2)) << std::hex << out2;
    EXPECT_GT(qRed(out2), 38) << std::hex << out2;
    EXPECT_GT(qRed(out1), qRed(out2) + 40) << std::hex << out1;
    // Beyond the surface the overhang shows translucent red, inside it its fill.
    const QRgb red = pixelAtWorld({8200, 1200});
    EXPECT_GT(qRed(red), 90) << std::hex << red;
    EXPECT_LT(qGreen(red), 50) << std::hex << red;
    const QRgb inside = pixelAtWorld({7000, 800});
    EXPECT_GT(qRed(inside), qBlue(inside) + 60) << std::hex << inside;
    EXPECT_GT(qGreen(inside), qBlue(inside) + 60) << std::hex << inside;
    // Off the surface and off every item: the map's background.
    EXPECT_TRUE(near(pixelAtWorld({4000, 1250}), 38, 38, 38, 3));

    // The overview map in the top-right corner shows the visible part in the
    // selection colour.
    const QRectF mini = map.miniMapRect().translated(-vis.topLeft());
    ASSERT_GT(mini.width(), 10);
    int orange = 0;
    for (int y = int(mini.top()); y < int(mini.bottom()); ++y)
        for (int x = int(mini.left()); x < int(mini.right()); ++x)
            if (near(frame.pixel(x, y), 255, 145, 3, 40)) ++orange;
    EXPECT_GT(orange, 20);
    // The title sits at the bottom edge with its arrows and shows something.
    const QRectF title = map.titleRect().translated(-vis.topLeft());
    EXPECT_GT(title.width(), 40);
    EXPECT_NEAR(title.bottom(), frame.height(), 1.5);
    int lit = 0;
    for (int y = int(title.top()); y < int(title.bottom()); ++y)
        for (int x = int(title.left()); x < int(title.right()); ++x)
            if (qRed(frame.pixel(x, y)) > 90 || qBlue(frame.pixel(x, y)) > 120) ++lit;
    EXPECT_GT(lit, 20);

    // Scrolling replays the items and rebuilds only the surface.
    const int builds = map.itemListBuilds();
    map.zoom(2, false, true, false);
    (void)map.glWidget()->grabFramebuffer();
    map.horizontalScrollBar()->setValue(200);
    (void)map.glWidget()->grabFramebuffer();
    EXPECT_EQ(map.itemListBuilds(), builds + 1) << "one rebuild for the new zoom";
    EXPECT_GE(map.itemListReplays(), 1);

    // Labels are loaded when their text changes, never by a replay or by a
    // rebuild that finds the same texts.
    const int loads = map.labelTextureLoads();
    EXPECT_GT(loads, 0);
    map.horizontalScrollBar()->setValue(300);
    (void)map.glWidget()->grabFramebuffer();
    map.setNeedsFullRedraw();
    (void)map.glWidget()->grabFramebuffer();
    EXPECT_EQ(map.labelTextureLoads(), loads);
    GLStringUnscaled* label = panel.item(2)->nameGLString(0);
    ASSERT_NE(label, nullptr);
    label->updateWithString(QStringLiteral("Renamed"), label->backgroundColor(), QColor(), label->rotation());
    map.setNeedsFullRedraw();
    const QImage renamed = map.glWidget()->grabFramebuffer();
    EXPECT_EQ(map.labelTextureLoads(), loads + 1) << "the renamed label loaded once";
    // A longer text lays the labels out again.
    label->updateWithString(QStringLiteral("A much longer name than any output had before"), label->backgroundColor(),
                            QColor(), label->rotation());
    map.setNeedsFullRedraw();
    const QImage longer = map.glWidget()->grabFramebuffer();
    EXPECT_EQ(map.labelTextureLoads(), loads + 2);
    EXPECT_NE(longer, renamed);
}

// The map as the X server shows it, before and after a zoom makes it
// scrollable: the composed window, not only the GL widget's own frame.
TEST(KlOutputsMapView, ScreenShowsTheMapBeforeAndAfterAZoom) {
    MixRectangle::removeAll();
    const QVariantMap mixes = PropertyList::readOpenStep(SimPreferences::mixesText(4, 1920, 1080)).toMap();
    MixRectangle::applyRemoteChanges(mixes);
    Panel panel;
    panel.fill();
    KlOutputsMapView map;
    showMap(map, panel, 0, QSize(640, 400));
    for (double zoom : {1.0, 3.0}) {
        map.zoom(zoom, false, true, false);
        QApplication::processEvents();
        if (zoom > 1) {
            ASSERT_TRUE(map.horizontalScrollBar()->isVisible()) << "the zoom makes the map scroll";
        }
        const QImage frame = map.glWidget()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        const QImage screen = screenImage(*map.glWidget());
        EXPECT_GT(sameShare(screen, frame), 0.9) << "at zoom " << zoom;
        if (zoom > 1) screen.save(artefactPath("outputs-map-zoomed-screen.png"));
    }
    MixRectangle::removeAll();
}

// Many mixes packed closely, some turned, some over the surface's edges,
// two with colour numbers out of range:
// the shared draws and the overview map copied from its texture must give
// the picture of every item drawn on its own, in order, pixel for pixel.
TEST(KlOutputsMapView, SharedDrawsShowWhatItemsDrawnInOrderShow) {
    QVariantMap d{{"000", QVariantMap{{"rect", "0,0,8192,2160"}, {"kKlMixVersion", "4100"}}}};
    for (int i = 1; i <= 160; ++i)
        d.insert(QString::asprintf("%03d", i),
                 QVariantMap{{"rect", QString("%1,%2,400,225").arg((i % 20) * 410).arg((i / 20) * 170 + 40)},
                             {"name", QString("Mix %1").arg(i)},
                             {"is_output", i <= 16 ? "1" : "0"},
                             // Colour numbers past either end get no label.
                             {"unique_ui_color_id", i == 7 ? "300" : i == 13 ? "-4" : QString::number(i % 7)},
                             {"mix_rotation", i % 5 ? "0" : "12.5"}});
    MixRectangle::removeAll();
    MixRectangle::configureWithDictionary(d);
    Panel panel;
    panel.fill();
    panel.selected = panel.item(22);
    struct Case {
        int type;
        double zoom;
        int scroll;
    };
    for (const Case c : {Case{0, 1, 0}, Case{0, 3, 400}, Case{2, 2, 150}}) {
        auto frame = [&](bool inOrder) {
            KlOutputsMapView map;
            showMap(map, panel, c.type, QSize(900, 500), inOrder);
            map.zoom(c.zoom, false, true, false);
            (void)map.glWidget()->grabFramebuffer();
            // The second frame replays the list and copies the overview.
            map.horizontalScrollBar()->setValue(c.scroll);
            const int builds = map.itemListBuilds();
            QImage image = map.glWidget()->grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(map.itemListBuilds(), builds);
            if (!inOrder) {
                EXPECT_LT(map.itemListLevels(), 40) << "items share draws";
            }
            return image;
        };
        const QImage shared = frame(false);
        const QImage inOrder = frame(true);
        ASSERT_EQ(shared.size(), inOrder.size());
        int differ = 0;
        for (int y = 0; y < shared.height(); ++y)
            for (int x = 0; x < shared.width(); ++x) differ += shared.pixel(x, y) != inOrder.pixel(x, y);
        EXPECT_EQ(differ, 0) << "map type " << c.type << " at zoom " << c.zoom;
        if (c.type == 0 && c.zoom == 3) shared.save(artefactPath("outputs-map-160-mixes.png"));
    }
}

TEST(KlOutputsMapView, SelectedOutputMapWithoutSelectionShowsOnlyItsTitle) {
    MixRectangle::removeAll();
    ASSERT_EQ(MixRectangle::applyRemoteChanges(PropertyList::readOpenStep(SimPreferences::mixesText(2, 1920, 1080))), 2);
    Panel panel;
    panel.fill();
    KlOutputsMapView map;
    showMap(map, panel, 1, QSize(600, 400));
    const QImage frame = map.glWidget()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    frame.save(artefactPath("outputs-selected-map-empty.png"));
    for (KlOutputsMapViewItem* i : panel.items) EXPECT_EQ(i->didDraw(1), 0);
    EXPECT_EQ(map.itemListBuilds(), 0);
    EXPECT_NEAR(map.titleRect().top() - map.visibleRect().top(), 0, 0.5) << "title at the top";
    EXPECT_TRUE(near(frame.pixel(frame.width() / 2, frame.height() / 2), 38, 38, 38, 3));
    // Zooming the selected-output map does nothing.
    map.zoom(30, false, false, false);
    EXPECT_EQ(map.zoomFactor(), 1);
}

}  // namespace

KELO_TEST_MAIN_GUI()
