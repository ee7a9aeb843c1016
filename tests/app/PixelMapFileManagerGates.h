#pragma once

// What the Pixel Map tests use to hold the program's file manager as a
// share that stops answering holds it, to read its overlays and its log,
// and to choose from the gear menu as the operator does.

#include "content/RemoteFileManager.h"
#include "content/RfmTask.h"
#include "hud/controls/HUDButton.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmSessionController.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace pmprogram {

// A step of the file manager's threads held until opened, as a share that
// stops answering holds it. Once a failure is set, threads reaching the
// step fail with it instead. Going, the gate waits for every thread it let
// go to leave it.
class HeldFileStep {
public:
    ~HeldFileStep() {
        open();
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return inside_ == 0; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    int held() {
        std::lock_guard lock(mutex_);
        return held_;
    }

protected:
    int hold() {
        std::unique_lock lock(mutex_);
        if (failure_) return failure_;
        ++held_;
        ++inside_;
        opened_.wait(lock, [this] { return open_; });
        --inside_;
        opened_.notify_all();
        return 0;
    }
    void fail(int error) {
        std::lock_guard lock(mutex_);
        failure_ = error;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int held_ = 0;
    int inside_ = 0;
    int failure_ = 0;
};

// Holds the file manager's writer at the replace step of each document it
// writes in `folder` (past the point where giving the write up still stops
// it), as a share that stops answering holds the final rename, until
// opened. Writes reaching that step after failWrites() fail with the error,
// as on a share that went away.
class WriteGate : public HeldFileStep {
public:
    explicit WriteGate(const QString& folder) {
        RemoteFileManager::setWriteStepForTests([this, folder](RemoteFileManager::WriteStep step, const QString& path) {
            if (step != RemoteFileManager::WriteStep::Replace || !path.endsWith(".pmap") ||
                !path.startsWith(folder + "/"))
                return 0;
            return hold();
        });
    }
    ~WriteGate() {
        open();
        RemoteFileManager::setWriteStepForTests({});
    }
    void failWrites(int error) { fail(error); }
};

// The overlay on show whose text starts with `start`.
inline OverlayView* overlayReading(const QString& start) {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* overlay = qobject_cast<OverlayView*>(w);
        if (!overlay || !overlay->isVisible()) continue;
        const auto* text = overlay->findChild<QLabel*>();
        if (text && QTextDocumentFragment::fromHtml(text->text()).toPlainText().startsWith(start))
            return overlay;
    }
    return nullptr;
}

inline HUDButton* overlayButton(OverlayView* overlay, const QString& title) {
    for (HUDButton* b : overlay->findChildren<HUDButton*>())
        if (b->title() == title) return b;
    return nullptr;
}

inline void clickOverlayButton(const QString& title) {
    OverlayView* overlay = overlayReading("Writing File...");
    HUDButton* button = overlay ? overlayButton(overlay, title) : nullptr;
    ASSERT_NE(button, nullptr) << title.toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Holds the file manager's reads of `path` (or its operation `held` on it:
// its file information, its listing) until opened, as a share that stops
// answering holds them; the other operations are let through.
class ReadGate : public HeldFileStep {
public:
    explicit ReadGate(const QString& path, int32_t held = kRfmOpRead) {
        RemoteFileManager::setReadStepForTests([this, path, held](int32_t op, const QString& file) {
            if (op != held || file != path) return 0;
            return hold();
        });
    }
    ~ReadGate() {
        open();
        RemoteFileManager::setReadStepForTests({});
    }
};

// Whether a line of the tab's log holds `part`.
inline bool logHolds(const QString& part) {
    if (!PmLogPanel::history()) return false;
    for (const KlLogEntry& entry : PmLogPanel::history()->logMessages())
        if (entry.log.contains(part)) return true;
    return false;
}

// Opens the gear menu with a click and, a few ticks later, clicks its item
// whose title starts with `item`.
inline void chooseFromGear(PmSessionController& controller, const QString& item) {
    QTimer clicks;
    int ticks = 0;
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || ++ticks < 3) return;
        for (QAction* a : menu->actions())
            if (a->text().startsWith(item) && a->isEnabled()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        ADD_FAILURE() << "no item " << item.toStdString();
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    clicks.start(200);
    QToolButton* gear = controller.configButton();
    QTest::mouseClick(gear, Qt::LeftButton, {}, gear->rect().center());
}

}  // namespace pmprogram
