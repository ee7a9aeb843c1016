#pragma once

#include "pixelmap/camera/PmAutoPlaceDetector.h"

#include <QImage>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <vector>

class PmFixture;

// What the scan asks of the dialog around it. The defaults suit a scan
// without a server or a window. Main thread only.
class PmAutoPlaceScanDelegate {
public:
    virtual ~PmAutoPlaceScanDelegate() = default;
    // Codes 234 to 238 to the session server; `active` null for none.
    virtual void sendAutoPlaceScanCommand(int code, const std::vector<PmFixture*>& fixtures,
                                          const PmFixture* active, float level) {
        (void)code;
        (void)fixtures;
        (void)active;
        (void)level;
    }
    // The newest camera frame; a new frame is a new image (another cacheKey).
    virtual QImage currentImage() { return {}; }
    virtual void scanRowVisible(int row) { (void)row; }
    virtual void scanRowChanged(int row) { (void)row; }
    // The detected spot, in camera pixels.
    virtual void detectedAtCameraPoint(QPointF camera) { (void)camera; }
    // The scan reached state 13; `aborted` when too many fixtures failed.
    virtual void scanEnded(bool aborted) { (void)aborted; }
};

// The automatic placement scan: for each listed fixture in turn it clears the
// fixture, waits for the camera to settle, takes a reference frame, lights
// the first pixel, waits, looks for it, then does the same for the last
// pixel, and computes the placement. One step per tick (the dialog ticks it
// every 0.05 s). A scan in which more than a tenth of the listed fixtures
// failed stops. Main thread only.
class PmAutoPlaceScan {
public:
    enum State {
        Idle = 0,
        ClearFirst = 1,
        ReferenceFirst = 2,
        SettleFirst = 3,
        OnDelayFirst = 4,
        DetectFirst = 5,
        ClearLast = 6,
        ReferenceLast = 7,
        SettleLast = 8,
        OnDelayLast = 9,
        DetectLast = 10,
        Compute = 11,
        Result = 12,
        Finished = 13
    };
    static constexpr int kSettleFrames = 3;
    static constexpr int kFrameWaitTicks = 60;
    static constexpr int kDetectTries = 40;
    static constexpr double kMaxFailureRate = 0.1;

    explicit PmAutoPlaceScan(PmAutoPlaceScanDelegate* delegate);

    // The scan list from the editor's fixtures (`indices` into them, one per
    // working copy) and the profiles; logs fixtures without profile or
    // pixels, which are scanned as one pixel at the fixture's origin.
    void build(const std::vector<PmFixture*>& origFixtures, const std::vector<int>& indices,
               const QVariantList& profiles);
    std::vector<AutoPlaceScanEntry>& entries() { return entries_; }
    const std::vector<AutoPlaceScanEntry>& entries() const { return entries_; }
    // The `fixture` of every entry that has one, in scan order.
    std::vector<PmFixture*> selectedScanFixturesInOrder() const;

    PmAutoPlaceDetector& detector() { return detector_; }
    const PmAutoPlaceDetector& detector() const { return detector_; }
    void setBrightness(float level) { brightness_ = level; }
    float brightness() const { return brightness_; }

    // Stops the machine and forgets the counters, the reference frame and
    // the statuses (placements stay).
    void reset();
    // False when there is no frame yet (nothing starts).
    bool start();
    // The operator's stop: results found so far stay.
    void cancel();
    // One timer tick: notes a new frame, then runs one step.
    void tick();
    bool isRunning() const { return state_ != Idle && state_ != Finished; }

    int32_t state() const { return state_; }
    int32_t currentScanIndex() const { return currentScanIndex_; }
    int32_t failureCount() const { return failureCount_; }
    bool abortedForFailures() const { return abortedForFailures_; }
    const std::vector<int32_t>& failedFixtureIndices() const { return failedFixtureIndices_; }
    int successfulCount() const;
    // The result alert's message and informative text.
    QString resultMessage() const;
    QString resultInformativeText() const;

    // Sends 234 for the scan list (no active fixture).
    void sendClear();
    // Lights the entry's first or last pixel at the brightness.
    void sendHighlight(const AutoPlaceScanEntry& entry, bool first);

private:
    void step();
    void failFixture(AutoPlaceScanEntry& e, const char* line);
    void settle(AutoPlaceScanEntry& e, bool first);
    void reference(AutoPlaceScanEntry& e, bool first);
    void onDelay(AutoPlaceScanEntry& e, bool first);
    void detect(AutoPlaceScanEntry& e, bool first);
    void result(AutoPlaceScanEntry& e);
    void finish(bool aborted);

    PmAutoPlaceScanDelegate* delegate_;
    PmAutoPlaceScanDelegate defaultDelegate_;
    PmAutoPlaceDetector detector_;
    std::vector<AutoPlaceScanEntry> entries_;
    int32_t currentScanIndex_ = 0;
    int32_t state_ = Idle;
    int32_t stateDelayCounter_ = 0;
    int32_t detectWaitCounter_ = 0;
    int32_t frameWaitCounter_ = 0;
    bool newFrameArrived_ = false;
    qint64 lastFrameSignature_ = 0;
    bool hasFrameSignature_ = false;
    int32_t failureCount_ = 0;
    bool abortedForFailures_ = false;
    std::vector<int32_t> failedFixtureIndices_;
    float brightness_ = 1.0f;
};
