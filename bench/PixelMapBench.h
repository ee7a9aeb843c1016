#pragma once

// What the pixel-map editor benchmarks share: an editor shown as the program
// shows it, and the wait for the canvas's fixtures to land.
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace pmbench {

// An editor shown at 1200 x 800 once it has finished launching.
inline std::unique_ptr<PixelMapUI> shownEditor() {
    auto ui = std::make_unique<PixelMapUI>();
    ui->resize(1200, 800);
    ui->show();
    ui->appFinishedLaunching();
    QElapsedTimer t;
    t.start();
    while (!ui->finishedLaunching() && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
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

}  // namespace pmbench
