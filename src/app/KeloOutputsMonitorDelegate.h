#pragma once

#include "outputs/panel/KlOutputsLightweightMonitor.h"

class KeloMainWindow;

// What the Outputs tab monitor hands on in the program: the no-screens
// overlay over the main window's tabs, the Outputs panel's device follow-up
// (its rows then show the environment that arrived) and the panels'
// visibility after a preference change. Main thread only.
class KeloOutputsMonitorDelegate : public KlOutputsLightweightMonitor::Delegate {
public:
    explicit KeloOutputsMonitorDelegate(KeloMainWindow* window = nullptr) : window_(window) {}
    void setWindow(KeloMainWindow* window) { window_ = window; }

    void showNoScreensOverlay(const QString& text) override;
    void delayedUpdateMix_screen_uid() override;
    void prefChanged() override;

private:
    KeloMainWindow* window_;
};
