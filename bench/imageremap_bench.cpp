// Image remap: the multi-screen engine building 1,000 screens of 8 controls
// each (target: 5 ms), and one preview frame of 100 screens on the X
// display's GL (target: 16 ms). The GL benchmark runs only with a display:
//   xvfb-run -a build/bench/imageremap_bench
// Also ear-clipping triangulation of convex, star and comb outlines of 10 to
// 5,000 corners beside the GLU tessellator on the same outlines (target: the
// ear clipping faster at every size), on random irregular outlines of 10 to
// 5,000 corners (target: 3.2, 8.8, 50, 104 and 1,260 us from 50 corners up),
// and a 10,000-row screens CSV imported into a new configuration, and 10,000
// control rows onto a screen (target: 50 ms each). With a display also the
// largest import's configuration (250,000 vertices in screens of 300):
// selected until its frame is drawn, and dropped by New File (target: the
// window stops answering under 500 ms at a time); the
// same 249,900 vertices imported from a screens CSV through the import
// dialog, in file mode and in live mode against the simulated server's
// image-remap side, then shown until its frame is drawn (the longest stretch
// the main thread's event loop did not run, until the server acknowledged
// the whole document and the preview drew it), with the resident memory
// left over what it was before the imports once New File dropped them (the
// in-process server's thread enlisted, as the program's pool threads are,
// so that its freed copies do not count); and the first
// preview of a 16384 x 16384 surface (target: a couple of seconds at most).
#include "BenchBlockMeter.h"
#include "BenchFaults.h"
#include "imageremap/ImageRemapAlert.h"
#include "imageremap/ImageRemapCsv.h"
#include "imageremap/ImageRemapImportExport.h"
#include "imageremap/MultiScreen.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "imageremap/Triangulate.h"
#include "imageremap/openGLview.h"
#include "platform/NotificationCenter.h"
#include "platform/ProcessHeap.h"
#include "platform/WorkPool.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KeloObjectLink.h"
#include "serverlink/ServerLinkNotifications.h"
#include "support/MultiScreenSim.h"

#include <GL/glu.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <vector>

namespace {

// A configuration of `count` screens in a grid, each with 8 controls on
// universe 0 (positions, dimmer, opacity, colour, texture rotation).
PlistNode::Ptr document(int count) {
    QVariantList screens;
    for (int i = 0; i < count; ++i) {
        QVariantList controls;
        const int params[8] = {2, 3, 4, 5, 31, 32, 33, 18};
        for (int k = 0; k < 8; ++k)
            controls << QVariantMap{{"parameter", qint64(params[k])},
                                    {"address", qint64((i * 8 + k) % 500)},
                                    {"universe", qint64(0)},
                                    {"format", qint64(k < 2 ? 1 : 2)},
                                    {"scale", k < 2 ? 0.01 : 1.0 / 255},
                                    {"offset", k >= 2 && k < 7 ? 0.5 : 0.0}};
        const int x = (i % 40) * 48, y = (i / 40) * 40;
        screens << QVariantMap{
            {"activeRect", QStringLiteral("{{%1, %2}, {44, 36}}").arg(x).arg(y)},
            {"texRect", QStringLiteral("{{%1, %2}, {44, 36}}").arg(x % 720).arg(y % 480)},
            {"ortho", qint64(1)},
            {"controls", controls}};
    }
    return PlistNode::fromVariant(QVariantMap{
        {"configurations",
         QVariantList{QVariantMap{
             {"texSize", "{720, 480}"}, {"displaySize", "{1920, 1080}"}, {"screens", screens}}}},
        {"universes", QVariantList{"0"}}});
}

struct Universe {
    std::array<uint8_t, 512> bytes{};
    Universe() {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37);
    }
    static int callback(void* host, void* data, int op) {
        if (op != 12) return -1;
        auto* u = static_cast<multiscreen_universe*>(data);
        u->bytes = static_cast<Universe*>(host)->bytes.data();
        u->size = 512;
        return 0;
    }
};

void run(benchmark::State& state, bool reload) {
    Universe universe;
    multiscreen_rec rec;
    rec.textureWidth = 720;
    rec.textureHeight = 480;
    rec.layerWord = 2;
    rec.document = document(1000);
    multi_vars* vars = nullptr;
    for (auto _ : state) {
        if (reload) ++rec.documentVersion;
        // Arrays built from the same bytes are drawn again as they are.
        ++universe.bytes[0];
        multiscreen(&rec, &vars, &universe, &Universe::callback, 0, kMultiScreenDraw);
        benchmark::DoNotOptimize(multiscreenVertices(vars).data());
    }
    state.counters["vertices"] = double(multiscreenVertices(vars).size());
    multiscreen(nullptr, &vars, nullptr, nullptr, 0, kMultiScreenFree);
}

// A frame whose DMX bytes changed: the controls are decoded and the geometry
// built again from the compiled configuration.
void BM_EngineFrame1000Screens8Controls(benchmark::State& state) {
    run(state, false);
}
BENCHMARK(BM_EngineFrame1000Screens8Controls)->Unit(benchmark::kMillisecond);

// The first frame after the document changed: read and compiled, then built.
void BM_EngineLoadAndFrame1000Screens8Controls(benchmark::State& state) {
    run(state, true);
}
BENCHMARK(BM_EngineLoadAndFrame1000Screens8Controls)->Unit(benchmark::kMillisecond);

void BM_PreviewFrame100Screens(benchmark::State& state) {
    auto view = std::make_unique<openGLview>();
    view->resize(960, 540);
    view->setDictionary(document(100));
    view->setTextureSize(QSizeF(720, 480));
    view->setSize(QSizeF(1920, 1080));
    view->setConfig(0);
    view->show();
    for (int i = 0; i < 50 && !view->isValid(); ++i) QApplication::processEvents();
    QMap<QString, QByteArray> universes{{"00000", QByteArray(512, '\x40')}};
    view->setUniverseData(universes);
    view->grabFramebuffer();
    for (auto _ : state) {
        // A new DMX frame each time, as the editor's test sliders send.
        universes["00000"][0] = char(state.iterations());
        view->setUniverseData(universes);
        // Renders the frame and reads it back, which also waits for it.
        benchmark::DoNotOptimize(view->grabFramebuffer().constBits());
    }
    state.counters["vertices"] = double(view->lastVertexCount());
}

// The largest import, in screens of 300 corners each.
constexpr int kCorners = 300;
constexpr int kImportVertices = MultiScreenDocument::kMaxImportVertices / kCorners * kCorners;

// One configuration holding the vertices of the largest import, as a
// screens CSV brings them.
PlistNode::Ptr vertexDocument() {
    const PlistNode::Ptr screens = PlistNode::array();
    for (int s = 0; s < MultiScreenDocument::kMaxImportVertices / kCorners; ++s) {
        const PlistNode::Ptr vertices = PlistNode::array();
        const double cx = (s % 30) * 64 + 32, cy = (s / 30) * 36 + 18;
        for (int k = 0; k < kCorners; ++k) {
            const double a = 2 * M_PI * k / kCorners;
            const int x = int(cx + 30 * std::cos(a)), y = int(cy + 16 * std::sin(a));
            vertices->append(PlistNode::scalar(QStringLiteral("{%1,%2,0,%1,%2}").arg(x).arg(y)));
        }
        const PlistNode::Ptr screen = PlistNode::dictionary();
        screen->setValue("name", QStringLiteral("Screen %1").arg(s));
        screen->setValue("tmode", QStringLiteral("1"));
        // Drawn flat, as the screens import makes them.
        screen->setValue("ortho", qint64(1));
        screen->setValue("vertices", vertices);
        screens->append(screen);
    }
    PlistNode::Ptr doc = MultiScreenDocument::newDocument();
    const PlistNode::Ptr config = PlistNode::dictionary();
    config->setValue("name", QStringLiteral("Big"));
    config->setValue("texSize", QStringLiteral("{1920, 1080}"));
    config->setValue("displaySize", QStringLiteral("{1920, 1080}"));
    config->setValue("screens", screens);
    doc->value("configurations")->append(config);
    return doc;
}

// The main thread's longest block over the timed runs, in nested loops
// (dialogs) too: its wall time, the most own processor time of one stretch
// and the longest one's wait for a processor.
struct WorstBlock {
    double wallMs = 0, cpuMs = 0, waitMs = 0;
    void take(const BenchBlockMeter& meter) {
        const BenchBlockMeter::Stretch longest = meter.longestStretch();
        if (longest.wallMs > wallMs) wallMs = longest.wallMs, waitMs = longest.waitMs;
        cpuMs = std::max(cpuMs, meter.mostCpuMs());
    }
    void report(benchmark::State& state) const {
        state.counters["longest_block_ms"] = wallMs;
        state.counters["longest_block_cpu_ms"] = cpuMs;
        state.counters["longest_block_wait_ms"] = waitMs;
    }
};

template <typename Pred>
bool runUntil(Pred pred, int ms) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The editor's tab in a window with no server: the large document loaded
// (untimed), then the timed step, until the preview has drawn the whole
// frame; also the longest stretch the main thread did not answer in it.
void largeConfiguration(benchmark::State& state, bool drop) {
    MultiScreenEditor editor([] { return nullptr; });
    MultiScreenEditorPanel panel(editor);
    panel.resize(1280, 900);
    panel.show();
    for (int i = 0; i < 50 && !panel.preview()->isValid(); ++i) QApplication::processEvents();
    BenchBlockMeter meter(1);
    WorstBlock worst;
    const auto prepare = [&] {
        panel.newFile();
        QApplication::processEvents();
        panel.loadFile(QString(), vertexDocument());
        panel.select(nullptr);
        QApplication::processEvents();
    };
    const auto step = [&] {
        if (drop) {
            panel.newFile();
        } else {
            panel.select(editor.document()->value("configurations")->at(0));
            openGLview* preview = panel.preview();
            runUntil([&] { return !preview->preparing() && preview->lastVertexCount() > 0; },
                     60000);
            benchmark::DoNotOptimize(preview->grabFramebuffer().constBits());
        }
        QApplication::processEvents();
    };
    // Once untimed: the first run pays the GL driver's start-up.
    prepare();
    step();
    for (auto _ : state) {
        state.PauseTiming();
        prepare();
        state.ResumeTiming();
        meter.start();
        step();
        meter.stop();
        worst.take(meter);
    }
    worst.report(state);
    state.counters["vertices"] = MultiScreenDocument::kMaxImportVertices;
}

void BM_LargeConfigurationSelectedAndDrawn(benchmark::State& state) {
    largeConfiguration(state, false);
}

void BM_LargeConfigurationDroppedByNewFile(benchmark::State& state) {
    largeConfiguration(state, true);
}

// The simulated server's image-remap side answering in this process: one
// worker takes the messages in order (applying a whole document costs the
// server, not the program), the replies arrive through the event loop as
// the link delivers them.
class InProcessServer : public KeloObjectLink {
public:
    InProcessServer() {
        worker_.setMaxThreadCount(1);
        kelo_.setName("Kelo Remap");
        kelo_.setLink(this);
        kelo_.setIsRunning(true);
    }
    ~InProcessServer() override { worker_.waitForDone(); }
    KeloObject* kelo() { return &kelo_; }
    // The demo document again, after what came before.
    void reset() {
        worker_.start([this] {
            ProcessHeap::enlistThread();
            sim_.setDocument(MultiScreenSim::demoDocument());
        });
    }
    // Until what it was handed is done. Its thread stays, as a server's
    // would: what it freed is handed back with the program's own.
    void settle() {
        std::promise<void> done;
        worker_.start([&done] { done.set_value(); });
        done.get_future().wait();
    }
    void sendContentEditorMessage(KeloObject*, const QString& text, bool set) override {
        worker_.start([this, text = text.toUtf8(), set] {
            ProcessHeap::enlistThread();
            const QList<QByteArray> f = text.split('\x0B');
            const QByteArray reply =
                set ? sim_.edit(f.value(1), text.mid(f.value(0).size() + f.value(1).size() + 2))
                    : sim_.answer(f.value(1));
            if (reply.isEmpty()) return;
            QMetaObject::invokeMethod(
                qApp,
                [this, reply] {
                    NotificationCenter::defaultCenter().post(
                        kKeloContentEditorNotification, &kelo_,
                        {{"opcode", 23}, {"message", QString::fromUtf8(reply)}});
                },
                Qt::QueuedConnection);
        });
    }

private:
    KeloObject kelo_;
    MultiScreenSim sim_;
    QThreadPool worker_;
};

// Clicks `button` in the first modal window that shows.
void clickInModal(const QString& button) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, button] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        poll->stop();
        poll->deleteLater();
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->text() == button) return b->click();
    });
    poll->start(5);
}

// The largest import, 249,900 vertices in screens of 300, from a screens CSV
// into a new configuration through the import dialog, as the operator runs
// it; timed until it has settled (live: the server acknowledged the whole
// document).
void BM_LargeImport(benchmark::State& state, bool live) {
    QTemporaryDir dir;
    const QString csv = dir.filePath("big.csv");
    {
        QFile file(csv);
        file.open(QIODevice::WriteOnly);
        file.write(ImageRemapCsv::exportText(*vertexDocument()->value("configurations")->at(0), 0)
                       .toUtf8());
    }
    ImageRemapImportExport::setFileChooser(
        [csv](bool, const QString&, const QString&, const QString&) { return csv; });
    // An alert would wait for a click: said on the error output instead.
    ImageRemapAlert::setPresenter(
        [](ImageRemapAlert::Style, const QString& title, const QString& text) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        });
    InProcessServer server;
    MultiScreenEditor editor([&server] { return server.kelo(); });
    editor.start();
    MultiScreenEditorPanel panel(editor);
    panel.resize(1280, 900);
    panel.show();
    // Settled once the preview drew what it shows, after compiling and
    // drawing it in parts.
    auto settled = [&] {
        openGLview* preview = panel.preview();
        const bool drawn =
            preview->config() < 0 || (!preview->preparing() && preview->lastVertexCount() > 0);
        return drawn && !editor.kitchenSinkPending() &&
               (!live ||
                (!editor.editInFlight() && editor.queuedEdits().empty() && editor.dictLoaded()));
    };
    if (live) {
        // Shown as its tab is, it takes the server for editing.
        panel.setShown(false);
        panel.setShown(true);
    } else {
        panel.newFile();
        panel.saveFileAs(dir.filePath("doc.plist"));
    }
    runUntil([] { return false; }, 500);
    const long residentBefore = benchResidentBytes();
    BenchBlockMeter meter(1);
    WorstBlock worst;
    const auto prepare = [&] {
        if (live) {
            server.reset();
            editor.reloadFromServer();
            if (!runUntil([&] { return settled() && !editor.loading(); }, 60000)) return false;
        } else {
            panel.loadFile(dir.filePath("doc.plist"));
        }
        panel.select(nullptr);
        QApplication::processEvents();
        return true;
    };
    const auto step = [&]() -> const char* {
        clickInModal("Import Screens (New Configuration)");
        panel.runImportExport();
        if (!runUntil(settled, 120000)) return "not settled";
        // Then shown, as the operator's next click does, until its frame is
        // drawn.
        const PlistNode::Ptr configs = editor.document()->value("configurations");
        panel.select(configs->at(configs->count() - 1));
        // Until the preview drew the imported configuration itself: what
        // it drew before (the server's first configuration) counts for a
        // frame until the first paint after the selection.
        if (!runUntil(
                [&] { return settled() && panel.preview()->lastVertexCount() >= kImportVertices; },
                120000))
            return "not drawn";
        QApplication::processEvents();
        return nullptr;
    };
    // Once untimed: the first run pays the GL driver's start-up.
    const char* failed = !prepare() ? "no load" : step();
    for (auto _ : state) {
        if (failed) break;
        state.PauseTiming();
        if (!prepare()) {
            failed = "no load";
            break;
        }
        state.ResumeTiming();
        meter.start();
        failed = step();
        meter.stop();
        worst.take(meter);
    }
    if (failed) state.SkipWithError(failed);
    // What the imports leave behind once New File dropped them: the
    // simulated server, which lives in this process, back to its demo
    // document first, so that what it holds of the imports is not counted.
    server.reset();
    server.settle();
    panel.newFile();
    // Read once the program's own background work (the dropped documents,
    // the heap handed back) is done.
    runUntil([] { return false; }, 1000);
    runUntil([] { return WorkPool::pool().activeThreadCount() == 0; }, 30000);
    runUntil([] { return false; }, 200);
    state.counters["resident_after_new_file_mb"] =
        double(benchResidentBytes() - residentBefore) / 1e6;
    ImageRemapImportExport::setFileChooser({});
    ImageRemapAlert::setPresenter({});
    panel.setShown(false);
    worst.report(state);
    state.counters["vertices"] = MultiScreenDocument::kMaxImportVertices;
}

void BM_LargeImportFileMode(benchmark::State& state) {
    BM_LargeImport(state, false);
}

void BM_LargeImportLiveMode(benchmark::State& state) {
    BM_LargeImport(state, true);
}

// A 16384 x 16384 texture and output surface, with a screen over a quarter
// of it: the configuration selected in a new panel, timed until the
// preview's first frame is read back.
void BM_SurfaceFirstPreview16384(benchmark::State& state) {
    const QVariantMap screen{
        {"name", "Quarter"}, {"activeRect", "{{40, 40}, {8192, 8192}}"}, {"ortho", qint64(1)}};
    const QVariantMap config{{"name", "Huge"},
                             {"texSize", "{16384, 16384}"},
                             {"displaySize", "{16384, 16384}"},
                             {"screens", QVariantList{screen}}};
    for (auto _ : state) {
        state.PauseTiming();
        MultiScreenEditor editor([] { return nullptr; });
        MultiScreenEditorPanel panel(editor);
        panel.resize(1280, 900);
        panel.show();
        runUntil([&] { return panel.preview()->isValid(); }, 5000);
        panel.loadFile(QString(),
                       PlistNode::fromVariant(QVariantMap{{"configurations", QVariantList{config}},
                                                          {"universes", QVariantList{"0"}}}));
        panel.select(nullptr);
        QApplication::processEvents();
        state.ResumeTiming();
        panel.select(editor.document()->value("configurations")->at(0));
        benchmark::DoNotOptimize(panel.preview()->grabFramebuffer().constBits());
        state.PauseTiming();
        state.counters["pattern_px"] = panel.preview()->patternPixels().width();
        state.counters["surface_px"] = panel.preview()->surfacePixels().width();
        state.ResumeTiming();
    }
}

enum class Outline { Convex, Star, Comb };

Vector2dVector outline(Outline kind, int corners) {
    Vector2dVector o;
    switch (kind) {
    case Outline::Convex:
    case Outline::Star:
        for (int i = 0; i < corners; ++i) {
            const double a = 2 * M_PI * i / corners;
            const double r = kind == Outline::Star && i % 2 ? 600 : 1000;
            o.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
        break;
    case Outline::Comb: {
        // Teeth along the top of a bar, four corners each.
        const int teeth = std::max(1, (corners - 2) / 4);
        const float w = 1000.0f / teeth;
        o.push_back({0, 0});
        o.push_back({1000, 0});
        for (int t = teeth - 1; t >= 0; --t) {
            o.push_back({w * t + w * 0.7f, 100});
            o.push_back({w * t + w * 0.7f, 1000});
            o.push_back({w * t + w * 0.1f, 1000});
            o.push_back({w * t + w * 0.1f, 100});
        }
        break;
    }
    }
    return o;
}

void BM_EarClipping(benchmark::State& state, Outline kind) {
    const Vector2dVector o = outline(kind, int(state.range(0)));
    Vector2dVector result;
    for (auto _ : state) {
        result.clear();
        if (!Triangulate::Process(o, result)) state.SkipWithError("not triangulated");
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["corners"] = double(o.size());
    state.counters["triangles"] = double(result.size() / 3);
}

// Simple counter-clockwise outlines with corners at sorted random angles and
// random distances (0.8 to 1 of the radius) round a centre, a different one
// each time round.
void BM_EarClippingIrregular(benchmark::State& state) {
    const int corners = int(state.range(0));
    std::mt19937 random(11);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), radius(800, 1000);
    std::vector<Vector2dVector> outlines(32);
    for (Vector2dVector& o : outlines) {
        std::vector<double> angles(corners);
        for (double& a : angles) a = angle(random);
        std::sort(angles.begin(), angles.end());
        for (double a : angles) {
            const double r = radius(random);
            o.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
    }
    Vector2dVector result;
    size_t k = 0;
    for (auto _ : state) {
        result.clear();
        if (!Triangulate::Process(outlines[k++ % outlines.size()], result))
            state.SkipWithError("not triangulated");
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_EarClippingIrregular)
    ->Arg(10)->Arg(50)->Arg(100)->Arg(500)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

struct GluOutput {
    std::vector<intptr_t> indices;
};

void gluVertex(void* data, void* out) {
    static_cast<GluOutput*>(out)->indices.push_back(reinterpret_cast<intptr_t>(data));
}
void gluEdgeFlag(GLboolean) {}  // present so that only separate triangles come out
void gluBegin(GLenum) {}
void gluEnd() {}

void BM_GluTessellator(benchmark::State& state, Outline kind) {
    const Vector2dVector o = outline(kind, int(state.range(0)));
    std::vector<std::array<GLdouble, 3>> coords;
    for (const Vector2d& p : o) coords.push_back({p.x, p.y, 0});
    GLUtesselator* tess = gluNewTess();
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(&gluBegin));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(&gluEnd));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(&gluEdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&gluVertex));
    gluTessNormal(tess, 0, 0, 1);
    GluOutput out;
    for (auto _ : state) {
        out.indices.clear();
        gluTessBeginPolygon(tess, &out);
        gluTessBeginContour(tess);
        for (size_t i = 0; i < coords.size(); ++i)
            gluTessVertex(tess, coords[i].data(), reinterpret_cast<void*>(intptr_t(i)));
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
        benchmark::DoNotOptimize(out.indices.data());
    }
    gluDeleteTess(tess);
    state.counters["corners"] = double(o.size());
    state.counters["triangles"] = double(out.indices.size() / 3);
}

#define TRIANGULATION_SIZES \
    ->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Arg(5000)->Unit(benchmark::kMicrosecond)
BENCHMARK_CAPTURE(BM_EarClipping, convex, Outline::Convex) TRIANGULATION_SIZES;
BENCHMARK_CAPTURE(BM_GluTessellator, convex, Outline::Convex) TRIANGULATION_SIZES;
BENCHMARK_CAPTURE(BM_EarClipping, star, Outline::Star) TRIANGULATION_SIZES;
BENCHMARK_CAPTURE(BM_GluTessellator, star, Outline::Star) TRIANGULATION_SIZES;
BENCHMARK_CAPTURE(BM_EarClipping, comb, Outline::Comb) TRIANGULATION_SIZES;
BENCHMARK_CAPTURE(BM_GluTessellator, comb, Outline::Comb) TRIANGULATION_SIZES;

void BM_CsvImport10000Rows(benchmark::State& state) {
    QString text = QStringLiteral(
        "name,active_x,active_y,active_w,active_h,tex_x,tex_y,tex_w,tex_h,tcenter_x,tcenter_y,"
        "pcenter_x,pcenter_y,tmode,vertices\n");
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("Screen %1,%1,0,10,10,0,0,10,10,nil,nil,nil,nil,1,0,0,0,0,10,0,10,0,10,10,10,10\n").arg(i);
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PlistNode::Ptr doc = PlistNode::fromVariant(QVariantMap{{"configurations", QVariantList{}}});
        state.ResumeTiming();
        const long before = benchPageFaults();
        if (ImageRemapCsv::importText(text, "big.csv", ImageRemapCsv::ScreensAddConfig, *doc, {}) != "Success!")
            state.SkipWithError("not imported");
        faults += benchPageFaults() - before;
        benchmark::DoNotOptimize(doc.get());
        // Freeing the imported screens is no part of the import.
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CsvImport10000Rows)->Unit(benchmark::kMillisecond);
// The first import in a fresh process (scripts/cold-bench.sh).
BENCHMARK(BM_CsvImport10000Rows)->Iterations(1)->Unit(benchmark::kMillisecond);

// The controls form, 10,000 rows onto one selected screen.
void BM_CsvImportControls10000Rows(benchmark::State& state) {
    QString text = QStringLiteral("name,univ_idx,address,parameter,format,scale,layerstride,offset,min,max\n");
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("Dim %1,0,%2,Dimmer,8_u,1,0,0,0,255\n").arg(i).arg(i % 512 + 1);
    for (auto _ : state) {
        state.PauseTiming();
        PlistNode::Ptr doc = PlistNode::fromVariant(QVariantMap{
            {"configurations", QVariantList{QVariantMap{{"screens", QVariantList{QVariantMap{{"name", "s"}}}}}}}});
        const PlistNode::Ptr screen = doc->value("configurations")->at(0)->value("screens")->at(0);
        state.ResumeTiming();
        if (ImageRemapCsv::importText(text, "controls.csv", ImageRemapCsv::ControlsReplace, *doc, {screen, 2, 0}) !=
            "Success!")
            state.SkipWithError("not imported");
        benchmark::DoNotOptimize(doc.get());
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CsvImportControls10000Rows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ProcessHeap::configure();
    benchmark::Initialize(&argc, argv);
    std::unique_ptr<QApplication> app;
    if (std::getenv("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        app = std::make_unique<QApplication>(argc, argv);
        benchmark::RegisterBenchmark("BM_PreviewFrame100Screens", BM_PreviewFrame100Screens)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_LargeConfigurationSelectedAndDrawn", BM_LargeConfigurationSelectedAndDrawn)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("BM_LargeConfigurationDroppedByNewFile", BM_LargeConfigurationDroppedByNewFile)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("BM_LargeImportFileMode", BM_LargeImportFileMode)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("BM_LargeImportLiveMode", BM_LargeImportLiveMode)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("BM_SurfaceFirstPreview16384", BM_SurfaceFirstPreview16384)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
