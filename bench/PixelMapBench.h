#pragma once

// What the pixel-map editor benchmarks share: user defaults of their own, an
// editor shown as the program shows it, the wait for the canvas's fixtures
// to land, the main thread's longest block and the process's peak memory.
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/session/PmFileCommands.h"
#include "platform/UserDefaults.h"
#include "support/MainThreadBlockProbe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

#include <memory>

namespace pmbench {

// A shown GL canvas needs a real display: Qt's off-screen platform crashes
// flushing it. On a display the X platform is taken unless one was chosen.
inline void chooseDisplay() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

// A folder for the benchmarks' files, whose user defaults the editors use.
struct Environment {
    Environment() { UserDefaults::setStandardFile(dir.filePath("defaults.plist")); }
    QTemporaryDir dir;
};

inline Environment& environment() {
    static Environment env;
    return env;
}

// The process's peak resident memory so far (MB).
inline double peakMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// An editor shown at 1200 x 800 once it has finished launching; its canvas
// hidden without `canvas`, so that its drawing is not counted.
// Nothing off a display.
inline std::unique_ptr<PixelMapUI> shownEditor(bool canvas = true) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return nullptr;
    environment();
    auto ui = std::make_unique<PixelMapUI>();
    ui->resize(1200, 800);
    ui->show();
    ui->appFinishedLaunching();
    QElapsedTimer t;
    t.start();
    while (!ui->finishedLaunching() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!canvas) ui->pixelMapView()->hide();
    return ui;
}

// A shown editor, or nothing when it has no GL canvas (no display).
inline std::unique_ptr<PixelMapUI> launchedEditor() {
    auto ui = shownEditor();
    if (!ui) return nullptr;
    OmPixelMapGLWidget* gl = ui->pixelMapView()->glWidget();
    if (!gl || !gl->context()) return nullptr;
    return ui;
}

// Runs the event loop until the canvas's fixture arrays built off the main
// thread have landed and a frame has drawn them; false after `ms`.
// The loop sleeps between events as the program's does: a loop that polls
// takes the core the build (which gives way to the window) runs on.
inline bool waitForFixtures(OmPixelMapView& view, int ms) {
    QElapsedTimer t;
    t.start();
    QTimer wake;
    wake.start(20);
    auto wait = [&] {
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    while (view.fixtureBatch().pending() && t.elapsed() < ms) wait();
    const int frames = view.rebuildCount() + view.replayCount();
    view.requestFrame();
    while (view.rebuildCount() + view.replayCount() == frames && t.elapsed() < ms) wait();
    return !view.fixtureBatch().pending();
}

// The longest stretch the main thread did not answer a timer of `interval`
// ms, from start() on. Wall time, as an operator sees it; longestOwn() splits
// the stretches into the main thread's own processor time and its wait for a
// processor, so that a block the program caused (working, or waiting on a
// lock or another thread) is told from a machine too busy to run it.
class BlockMeter {
public:
    struct Stretch {
        double wallMs = 0;
        double cpuMs = 0;    // the main thread on a processor
        double queueMs = 0;  // the main thread ready but not running
        double ownMs() const { return wallMs - queueMs; }
    };

    explicit BlockMeter(int interval = 5) {
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        clock_.start();
        last_ = 0;
        lastSchedule_ = kelo::test::threadSchedule();
        longest_ = longestOwn_ = Stretch{};
        timer_.start();
    }
    // The longest so far, the stretch still running included.
    qint64 longest() const { return std::max(qint64(longest_.wallMs), clock_.elapsed() - last_); }
    // Of the stretches so far, the one longest less its wait for a processor.
    Stretch longestOwn() const { return longestOwn_; }
    // Stops counting; the stretch still running counts too.
    qint64 stop() {
        timer_.stop();
        tick();
        return qint64(longest_.wallMs);
    }
    qint64 elapsed() const { return clock_.elapsed(); }

private:
    void tick() {
        const qint64 now = clock_.elapsed();
        const kelo::test::ThreadSchedule schedule = kelo::test::threadSchedule();
        const Stretch stretch{double(now - last_), (schedule.onCpuNs - lastSchedule_.onCpuNs) / 1e6,
                              (schedule.waitNs - lastSchedule_.waitNs) / 1e6};
        if (stretch.wallMs > longest_.wallMs) longest_ = stretch;
        if (stretch.ownMs() > longestOwn_.ownMs()) longestOwn_ = stretch;
        last_ = now;
        lastSchedule_ = schedule;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    kelo::test::ThreadSchedule lastSchedule_;
    Stretch longest_;
    Stretch longestOwn_;
};

// Opens `path` through the editor's own background open and runs the event
// loop until the adopted document's first frame is drawn (or `ms` have gone
// by on the meter's clock). Whether it was adopted, and the meter's longest
// block until then.
struct OpenFigures {
    bool adopted = false;
    double untilAdoptedMs = 0;
};

inline OpenFigures openUntilFirstFrame(PixelMapUI& ui, const QString& path, const BlockMeter& meter,
                                       int ms) {
    OmPixelMapView& view = *ui.pixelMapView();
    OpenFigures figures;
    int rebuilds = 0;
    ui.fileCommands().openPixelMapInBackground(path, {}, [&](bool) {
        figures.untilAdoptedMs = double(meter.longest());
        figures.adopted = true;
        rebuilds = view.rebuildCount();
        view.setNeedsFullRedraw();
        view.requestFrame();
    });
    while ((!figures.adopted || view.rebuildCount() == rebuilds) && meter.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return figures;
}

}  // namespace pmbench

#define KELO_BENCH_MAIN_ON_DISPLAY() KELO_BENCH_MAIN_WITH_APP_AFTER(pmbench::chooseDisplay())
