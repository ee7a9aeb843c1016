#pragma once

// The Pixel Map editor as the program shows it: a window of the given size,
// exposed on the screen, with its launch finished (the timer's first visible
// tick loads the built-in map). Callers assert finishedLaunching().

#include "pixelmap/editor/PixelMapUI.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"

#include <memory>

namespace pmtest {

inline std::unique_ptr<PixelMapUI> launchedEditor(int width, int height) {
    auto ui = std::make_unique<PixelMapUI>();
    ui->resize(width, height);
    ui->show();
    waitForExposure(*ui);
    ui->appFinishedLaunching();
    processUntil([&] { return ui->finishedLaunching(); }, 5000);
    return ui;
}

}  // namespace pmtest
