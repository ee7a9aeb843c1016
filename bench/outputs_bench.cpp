// The mix table's work on every poll of the edited server: the table written
// as a "mixes" dictionary, compared with the server's copy, and the
// old-style text of an edit. A layout of 32 outputs and 300 mixes.
//
// The outputs map with 998 mixes at 1920 x 1080: a full rebuild of its
// display lists and a replay. These need a display:
// QT_QPA_PLATFORM=xcb xvfb-run -a build/bench/outputs_bench
#include "BenchMain.h"
#include "BenchSockets.h"
#include "outputs/map/KlOutputsMapDelegate.h"
#include "outputs/map/KlOutputsMapGLWidget.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/KlMixSnapping.h"
#include "outputs/panel/KlMixBaseUI.h"
#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/MixPanelHost.h"
#include "outputs/model/MixRectangle.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloRemoteOwner.h"

#include <QApplication>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

QVariantMap layout() {
    QVariantMap d{{"000", QVariantMap{{"rect", "0,0,16384,4320"}, {"name", "global surface"},
                                      {"kKlMixVersion", "4100"}}}};
    for (int i = 1; i <= 32; ++i) {
        d.insert(QString::asprintf("%03d", i),
                 QVariantMap{{"rect", QString("%1,0,1920,1080").arg((i - 1) * 440)},
                             {"name", QString::asprintf("Output %03d (Master%d)", i, i + 1)},
                             {"screen_index", QString::number(i)},
                             {"is_output", "1"},
                             {"master_num", QString::number(i + 1)},
                             {"screen_uid", QString::number(1000 + i)},
                             {"screen_uuid", QString("uuid-%1").arg(i)},
                             {"unique_ui_color_id", QString::number(i)},
                             {"custom_color", "127,127,127"},
                             {"mix_rotation", i % 4 ? "0" : "90"}});
    }
    for (int i = 33; i < 333; ++i) {
        QVariantMap e{{"rect", QString("%1,%2,640,360").arg((i % 20) * 700).arg((i / 20) * 200)},
                      {"name", QString("Mix %1").arg(i)},
                      {"unique_ui_color_id", QString::number(i)},
                      {"custom_color", "40,80,160"},
                      {"fit_mode", QString::number(i % 4)}};
        if (i % 3 == 0) {
            e.insert("parent", QString::number(33 + i % 7));
            e.insert("rect", QString("%1,%2,320,180").arg(i % 50).arg(i % 30));
        }
        if (i % 10 == 0) e.insert("multi_mix", QVariantList{"34", "35"});
        d.insert(QString::asprintf("%03d", i), e);
    }
    return d;
}

class Table : public benchmark::Fixture {
public:
    void SetUp(const benchmark::State&) override {
        MixRectangle::removeAll();
        MixRectangle::configureWithDictionary(layout());
        server = MixRectangle::rebuildDict();
    }
    QVariantMap server;
};

// A poll with nothing changed on either side: what runs most.
BENCHMARK_F(Table, PollUnchanged)(benchmark::State& state) {
    const QVariant value = server;
    for (auto _ : state) benchmark::DoNotOptimize(MixRectangle::applyRemoteChanges(value));
}

// After an edit of the table: the whole dictionary written afresh, compared
// with the server's copy, and written as the old-style text that is sent.
BENCHMARK_F(Table, RebuildCompareWrite)(benchmark::State& state) {
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(40);
    int n = 0;
    for (auto _ : state) {
        m->setName(QString::number(n++ & 1));
        const QVariantMap dict = MixRectangle::rebuildDict();
        benchmark::DoNotOptimize(dict == server);
        benchmark::DoNotOptimize(MixRectangle::oldStyleText());
    }
}

// The worst case: every entry changed since the last poll (the first poll
// after reading a layout, or a move of the whole surface).
BENCHMARK_F(Table, EveryEntryChanged)(benchmark::State& state) {
    const std::vector<MixRectangle*> all = MixRectangle::sortedMixRectangles();
    int n = 0;
    for (auto _ : state) {
        const QString name = QString::number(n++ & 1);
        for (MixRectangle* m : all) m->setName(name);
        const QVariantMap dict = MixRectangle::rebuildDict();
        benchmark::DoNotOptimize(dict == server);
        benchmark::DoNotOptimize(MixRectangle::oldStyleText());
    }
}

// One snap step of a drag: a rotated mix against 500 rotated siblings, each
// snapping by its bounds and its four vertex strips. Target: at most 0.5 ms.
void SnapStepAgainst500RotatedSiblings(benchmark::State& state) {
    MixRectangle::removeAll();
    QVariantMap d{{"000", QVariantMap{{"rect", "0,0,16384,8192"}, {"kKlMixVersion", "4100"}}}};
    for (int i = 33; i < 33 + 501; ++i)
        d.insert(QString::asprintf("%03d", i),
                 QVariantMap{{"rect", QString("%1,%2,300,200").arg((i % 25) * 640).arg((i / 25) * 380)},
                             {"mix_rotation", QString::number(5 + i % 80)},
                             {"unique_ui_color_id", QString::number(1 + i % 250)}});
    MixRectangle::configureWithDictionary(d);
    MixRectangle::updateConfiguration();
    const std::vector<MixRectangle*> mixes = MixRectangle::sortedMixRectangles();
    MixRectangle* moving = MixRectangle::mixRectangleAtIndex(33);
    const KlMixSnapping::Context context{KlMixSnapping::kSnapNormal, 0, 1.0, &mixes};
    QRectF bounds = moving->mix_world_bounds();
    KlMixSnapping::Verts verts = moving->worldVerts();
    int n = 0;
    for (auto _ : state) {
        // A drag step of a few units, so that some edges come within reach.
        const double dx = 0.5 * (n++ % 20);
        KlMixSnapping::Verts moved = verts;
        for (QPointF& p : moved) p += QPointF(dx, dx);
        benchmark::DoNotOptimize(KlMixSnapping::coreSnapOp(
            KlMixSnapping::kSnap, context, moving, nullptr, moved, bounds.translated(dx, dx), nullptr));
    }
    MixRectangle::removeAll();
}
BENCHMARK(SnapStepAgainst500RotatedSiblings);

// Turning a parent that holds 32 mixes over two levels (8 children with 3
// children each), every one carried about the parent's centre, then the
// "mixes" dictionary rebuilt for sending.
BENCHMARK_F(Table, RotateFamilyOf32)(benchmark::State& state) {
    MixPanelHost panel;
    panel.outputs = false;
    KlMixCommands commands(panel);
    const int parent = commands.addNewMixWithParent(0, {4000, 2000}, 1, 0);
    for (int c = 0; c < 8; ++c) {
        const int child = commands.addNewMixWithParent(unsigned(parent), {400, 300}, 1, 0);
        MixRectangle::mixRectangleAtIndex(child)->setRect(QRectF(c * 450, 100, 400, 300));
        for (int g = 0; g < 3; ++g) {
            const int grandchild = commands.addNewMixWithParent(unsigned(child), {100, 80}, 1, 0);
            MixRectangle::mixRectangleAtIndex(grandchild)->setRect(QRectF(g * 120, 20, 100, 80));
        }
    }
    MixRectangle::updateConfiguration();
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(parent);
    if (m->children().size() != 8) state.SkipWithError("family not built");
    int n = 0;
    for (auto _ : state) {
        commands.rotateAndPreserveChildren(++n & 1 ? 30.0f : 0.0f, *m);
        benchmark::DoNotOptimize(MixRectangle::rebuildDict());
    }
}

// What a continuous drag puts on the network: each step moves the mix and
// sends the whole layout (32 outputs and 300 mixes) through the link to a
// counting socket; the panel sends at most one per link tick, so the bytes per
// second of a drag are one datagram per tick.
class DragServer : public KeloRemoteOwner {
public:
    QString nameOfSelectedKeloInMainWindow() override { return QStringLiteral("Kelo Drag"); }
};

BENCHMARK_F(Table, DragStepSent)(benchmark::State& state) {
    int64_t bytes = 0;
    KlE_Control_Status::Options options;
    options.timer = false;
    useSockets(options, &bytes);
    KlE_Control_Status link(options);
    KeloObject* server = link.addKeloForName("Kelo Drag");
    server->setAddress(0x7F000001u, 0x7F000001u);
    DragServer owner;
    KeloRemoteOwner::install(&owner);
    KlOutputsIFDEFs::setControlStatus(&link);
    KlOutputsIFDEFs::reset();
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(40);
    const QRectF start = m->rect();
    int n = 0;
    for (auto _ : state) {
        m->setRect(start.translated(++n % 50, 0));
        KlOutputsIFDEFs::remoteUpdate();
    }
    KlOutputsIFDEFs::setControlStatus(nullptr);
    KeloRemoteOwner::install(nullptr);
    const double perDatagram = state.iterations() ? double(bytes) / double(state.iterations()) : 0;
    state.counters["bytes_per_datagram"] = perDatagram;
    state.counters["drag_bytes_per_s"] = perDatagram * 1000.0 / KlMixBaseUI::kDragSendIntervalMs;
    if (bytes == 0) state.SkipWithError("nothing was sent");
}

}  // namespace

namespace {

// 998 mixes on a 16384 x 4320 surface, each with its label.
class MapPanel : public KlOutputsMapDelegate {
public:
    MapPanel() {
        QVariantMap d{{"000", QVariantMap{{"rect", "0,0,16384,4320"}, {"kKlMixVersion", "4100"}}}};
        for (int i = 1; i <= 998; ++i)
            d.insert(QString::asprintf("%03d", i),
                     QVariantMap{{"rect", QString("%1,%2,400,225").arg((i % 40) * 410).arg((i / 40) * 170)},
                                 {"name", QString("Mix %1").arg(i)},
                                 {"is_output", i <= 32 ? "1" : "0"},
                                 {"unique_ui_color_id", QString::number(i % 256)},
                                 {"mix_rotation", i % 5 ? "0" : "12.5"}});
        MixRectangle::removeAll();
        MixRectangle::configureWithDictionary(d);
        for (MixRectangle* m : MixRectangle::sortedMixRectangles()) {
            if (m->mixIndex() == 0) continue;
            auto item = std::make_unique<KlOutputsMapViewItem>();
            item->fillFromMix(*m);
            item->updateStrings(QColor(60, 90, 160), -m->mix_rotation());
            items.push_back(item.get());
            owned.push_back(std::move(item));
        }
    }
    const std::vector<KlOutputsMapViewItem*>& mapViewItems() override { return items; }
    KlOutputsMapViewItem* selectedItem(int) override { return items[40]; }
    QRectF metaUnionRect(KlOutputsMapView*) override { return MixRectangle::worldRect(); }
    QColor colorForMix(int) override { return QColor(128, 128, 128); }
    std::vector<std::unique_ptr<KlOutputsMapViewItem>> owned;
    std::vector<KlOutputsMapViewItem*> items;
};

void mapFrames(benchmark::State& state, bool rebuild) {
    if (QGuiApplication::platformName() != "xcb") {
        state.SkipWithError("needs QT_QPA_PLATFORM=xcb and a display");
        return;
    }
    MapPanel panel;
    KlOutputsMapView map;
    map.setDelegate(&panel);
    map.resize(1920, 1080);
    map.show();
    QApplication::processEvents();
    map.zoom(2, false, true, false);
    (void)map.glWidget()->grabFramebuffer();
    map.glWidget()->makeCurrent();
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(map.glWidget()->context());
    const int loads = map.labelTextureLoads();
    for (auto _ : state) {
        if (rebuild) map.setNeedsFullRedraw();
        map.drawRect(*gl);
        gl->glFinish();
    }
    map.glWidget()->doneCurrent();
    state.counters["label_textures"] = map.labelTextureCount();
    // The texts never change here, so no frame may load a label.
    state.counters["label_loads"] = map.labelTextureLoads() - loads;
    state.counters["item_draws"] = map.itemListDraws();
    state.counters["item_levels"] = map.itemListLevels();
}

void BM_MapFullRebuild998(benchmark::State& state) {
    mapFrames(state, true);
}
void BM_MapReplay998(benchmark::State& state) {
    mapFrames(state, false);
}
BENCHMARK(BM_MapFullRebuild998)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapReplay998)->Unit(benchmark::kMillisecond);

}  // namespace

KELO_BENCH_MAIN_WITH_APP()
