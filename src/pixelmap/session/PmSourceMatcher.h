#pragma once

#include <QString>

#include <cstdint>

class KeloObject;
class KlE_Control_Status;
class PixelMapModel;

// Matches every source's size with what the session server reports for that
// layer (its content size) or mix (its rectangle): a differing source is
// flagged (`diff`: a red tab, red fields, a green button), and a source with
// automatic dimensions takes the server's size in "Live Editing", with the
// source rectangles of its automatic contexts. Offline, every flag clears.
// Main thread only.
class PmSourceMatcher {
public:
    // What the source pane shows for the selected source.
    struct Display {
        QString buttonTitle = QStringLiteral("Use Kelo Dimensions:\n(Offline)");
        bool buttonEnabled = false;
        enum class Colour { Default, Green, Red } buttonColour = Colour::Default;
        QString warning;  // red; empty hides it
    };

    // Layers whose detail had to be asked for come back after this many
    // timer ticks.
    static constexpr int kPollAgain = 40;
    static constexpr int kPollAt = 51;

    explicit PmSourceMatcher(KlE_Control_Status* link) : link_(link) {}

    // One matching pass (updateSourceUseKeloDimensions); `sessionKelo` is
    // empty offline. True when the display changed; a wanted save has been
    // made (saveIfLive) by then.
    bool update(PixelMapModel& model, const QString& sessionKelo, const QString& displayName);
    const Display& display() const { return display_; }
    // The timer's counter: the pass runs when it reaches kPollAt.
    int32_t pollCounter() const { return sPollSourceWidthHeight_; }
    // Counts a tick; true when a pass is due (the counter restarts): at
    // kPollAt, and at once when the session server's mix list changed
    // (that tick's count then starts again).
    bool tick(const KeloObject* sessionKelo);
    // A session began: its server's mix list is matched at the next tick.
    void sessionBegan() { cachedSortedMixesIncrement_ = -1; }
    // The old-server warning, once per process; empty when not due.
    QString takeOldVersionWarning();

    static QString stringForSource(int32_t sourceId);

private:
    KlE_Control_Status* link_;
    Display display_;
    bool sPrevOnline_ = false;
    int32_t sPrevSelectedSource_ = -2;
    QString prevWarning_;
    int32_t sPollSourceWidthHeight_ = 0;
    // The session server's mix-list change count at the last match.
    int32_t cachedSortedMixesIncrement_ = -1;
    bool oldVersionDue_ = false;
    static inline bool sOldVersionWarned_ = false;
};
