#pragma once

// What the pixel-map editor benchmarks share: user defaults of their own, an
// editor shown as the program shows it, the wait for the canvas's fixtures
// to land, the main thread's longest block, the process's processor time
// and peak memory, and a run kept to fewer processors.
#include "BenchBlockMeter.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/session/PmFileCommands.h"
#include "platform/UserDefaults.h"
#include "support/MainThreadBlockProbe.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QMessageBox>

#include <algorithm>
#include <memory>

#include <sched.h>
#include <time.h>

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

// A memory figure of the process's status ("VmHWM:", "VmRSS:"), in MB.
inline double statusMegabytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const qsizetype length = qsizetype(qstrlen(key));
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(length).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// The process's peak resident memory so far (MB).
inline double peakMegabytes() { return statusMegabytes("VmHWM:"); }

// The process's resident memory now (MB).
inline double residentMegabytes() { return statusMegabytes("VmRSS:"); }

// The processor time of the whole process so far, every thread's (ms).
inline double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Keeps every thread of the process, and the threads they start, to the
// first `n` of the processors it may run on, as `taskset` does for a whole
// launch (QThread::idealThreadCount reads the same mask); gives them all
// back when it goes. The program's pool keeps the size it was given when
// it was made.
class Processors {
public:
    explicit Processors(int n) {
        CPU_ZERO(&all_);
        sched_getaffinity(0, sizeof(all_), &all_);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&some) < n; ++cpu)
            if (CPU_ISSET(cpu, &all_)) CPU_SET(cpu, &some);
        keepTo(some);
    }
    ~Processors() { keepTo(all_); }
    Processors(const Processors&) = delete;
    Processors& operator=(const Processors&) = delete;

private:
    static void keepTo(const cpu_set_t& set) {
        const QStringList tasks =
            QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& task : tasks) sched_setaffinity(pid_t(task.toInt()), sizeof(set), &set);
    }
    cpu_set_t all_;
};

// Closes every message box open or waiting (a load's repairs alert).
inline int closeAlerts() {
    int closed = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
            box->reject();
            ++closed;
        }
    return closed;
}

// Runs the event loop until `done` (false when `ms` went by first). The loop
// sleeps between events as the program's does: one that polls takes a
// processor from the work it waits for (on one core, all of it), and its
// own time is then most of what a benchmark counts.
template <typename Done>
bool runEventsUntil(Done done, int ms) {
    QElapsedTimer t;
    t.start();
    // What another thread sets sends no event: looked at again this often.
    QTimer wake;
    wake.start(20);
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return done();
}

// Runs the event loop, sleeping between events, for `ms`.
inline void settle(int ms) {
    runEventsUntil([] { return false; }, ms);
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
    runEventsUntil([&] { return ui->finishedLaunching(); }, 5000);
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
inline bool waitForFixtures(OmPixelMapView& view, int ms) {
    QElapsedTimer t;
    t.start();
    runEventsUntil([&] { return !view.fixtureBatch().pending(); }, ms);
    const int frames = view.rebuildCount() + view.replayCount();
    view.requestFrame();
    runEventsUntil([&] { return view.rebuildCount() + view.replayCount() != frames; },
                   int(std::max<qint64>(0, ms - t.elapsed())));
    return !view.fixtureBatch().pending();
}

// The main thread's longest block (BenchBlockMeter).
using BlockMeter = BenchBlockMeter;
using ::benchCounterName;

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
    runEventsUntil([&] { return figures.adopted && view.rebuildCount() != rebuilds; },
                   int(std::max<qint64>(0, ms - meter.elapsed())));
    return figures;
}

}  // namespace pmbench

#define KELO_BENCH_MAIN_ON_DISPLAY() KELO_BENCH_MAIN_WITH_APP_AFTER(pmbench::chooseDisplay())
