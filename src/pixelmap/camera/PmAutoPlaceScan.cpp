/*
 * Runs the scan as a state machine that does one state's work per tick(). build() fills the
 * entries, start() sets the first state, and step() then takes the current entry twice through
 * clear, settle, reference, on-delay and detect, once for each end pixel, before it computes and
 * records the result. The two passes share their methods, told apart by `first`. Commands and
 * camera frames go through the delegate, while the counters and the new-frame flag carry progress
 * between ticks.
 */
#include "pixelmap/camera/PmAutoPlaceScan.h"

#include "foundation/KeloPrintfLog.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureTesting.h"

#include <QStringList>

#include <optional>

namespace {

// A missing key or one that is no number reads as 0, as QVariant's conversion falls back to zero.
QPointF pixelPoint(const QVariant& pixel) {
    const QVariantMap p = pixel.toMap();
    return {p.value(QStringLiteral("pix_x")).toDouble(), p.value(QStringLiteral("pix_y")).toDouble()};
}

}  // namespace

PmAutoPlaceScan::PmAutoPlaceScan(PmAutoPlaceScanDelegate* delegate)
    : delegate_(delegate ? delegate : &defaultDelegate_) {}

// Replaces the scan list. Entries point to the caller's fixtures without owning them, so the list
// has to be rebuilt before those fixtures go away.
void PmAutoPlaceScan::build(const std::vector<PmFixture*>& origFixtures,
                            const std::vector<int>& indices, const QVariantList& profiles) {
    entries_.clear();
    currentScanIndex_ = 0;
    entries_.reserve(indices.size());
    for (int index : indices) {
        // Indices out of range are dropped, so there can be fewer entries than indices;
        // fixtureIndex, not the entry's position, leads back to the caller's list.
        if (index < 0 || size_t(index) >= origFixtures.size()) continue;
        PmFixture* fixture = origFixtures[size_t(index)];
        AutoPlaceScanEntry e;
        e.fixtureIndex = index;
        e.fixture = fixture;
        e.origPosition = fixture->mPosition();
        e.origRotation = fixture->mFreeRotation();
        std::optional<QVariantMap> profile;
        for (const QVariant& p : profiles) {
            QVariantMap map = p.toMap();
            if (map.value(QStringLiteral("profile_name")).toString() == fixture->mReference()) {
                profile = std::move(map);
                break;
            }
        }
        // Without a profile or pixels the entry is kept with its default pixel fields, so it still
        // gets a row and a scan.
        if (!profile) {
            kelo::printf("AutoPlace: profile not found for fixture %d\n", int(e.fixtureIndex));
        } else {
            const QVariantList pixels = profile->value(QStringLiteral("pixels")).toList();
            if (pixels.isEmpty()) {
                kelo::printf("AutoPlace: no pixels for fixture %d\n", int(e.fixtureIndex));
            } else {
                e.pixelCount = int32_t(pixels.size());
                e.firstPixel = pixelPoint(pixels.first());
                e.lastPixel = pixelPoint(pixels.last());
            }
        }
        entries_.push_back(e);
    }
}

std::vector<PmFixture*> PmAutoPlaceScan::selectedScanFixturesInOrder() const {
    std::vector<PmFixture*> out;
    out.reserve(entries_.size());
    for (const AutoPlaceScanEntry& e : entries_)
        if (e.fixture) out.push_back(e.fixture);
    return out;
}

void PmAutoPlaceScan::reset() {
    state_ = Idle;
    currentScanIndex_ = stateDelayCounter_ = frameWaitCounter_ = failureCount_ = 0;
    detectWaitCounter_ = 0;
    newFrameArrived_ = false;
    hasFrameSignature_ = false;
    abortedForFailures_ = false;
    failedFixtureIndices_.clear();
    detector_.clearReference();
    // Only the status is reset; hasPlacement and the placed values survive. The dialog's
    // closeSaving() relies on that, as it resets first and writes the placements back afterwards.
    for (AutoPlaceScanEntry& e : entries_) e.status = 0;
}

bool PmAutoPlaceScan::start() {
    const QImage image = delegate_->currentImage();
    if (image.width() <= 0 || image.height() <= 0) return false;
    if (!entries_.empty()) {
        currentScanIndex_ = 0;
        state_ = ClearFirst;
        detectWaitCounter_ = failureCount_ = 0;
        abortedForFailures_ = false;
        failedFixtureIndices_.clear();
        kelo::printf("AutoPlace: starting scan of %d fixtures\n", int(entries_.size()));
    } else {
        kelo::puts("AutoPlace: no fixtures to scan");
    }
    return true;
}

void PmAutoPlaceScan::cancel() {
    if (!isRunning()) return;
    kelo::printf("AutoPlace: scan canceled by user at scan index %d\n", int(currentScanIndex_));
    sendClear();
    state_ = Idle;
    stateDelayCounter_ = detectWaitCounter_ = frameWaitCounter_ = 0;
    newFrameArrived_ = false;
    hasFrameSignature_ = false;
    detector_.clearReference();
}

void PmAutoPlaceScan::tick() {
    const QImage image = delegate_->currentImage();
    // The cacheKey keeps a second look at the same frame from counting twice. The separate flag is
    // needed because no key value is reserved to mean "none". Several frames between two ticks
    // count as one, since newFrameArrived_ stays set until settle() or onDelay() consumes it.
    if (!image.isNull() && (!hasFrameSignature_ || image.cacheKey() != lastFrameSignature_)) {
        lastFrameSignature_ = image.cacheKey();
        hasFrameSignature_ = true;
        newFrameArrived_ = true;
    }
    step();
}

void PmAutoPlaceScan::sendClear() {
    delegate_->sendAutoPlaceScanCommand(PmFixtureTesting::kCmdTesting, selectedScanFixturesInOrder(),
                                        nullptr, 1.0f);
}

void PmAutoPlaceScan::sendHighlight(const AutoPlaceScanEntry& e, bool first) {
    kelo::printf("AutoPlace: sendScanHighlightForCurrentFixtureFirstPixel isFirst=%d scanIndex=%d "
                 "fixtureIndex=%d fixture=%p\n",
                 int(first), int(currentScanIndex_), int(e.fixtureIndex), static_cast<void*>(e.fixture));
    if (!e.fixture) {
        kelo::puts("AutoPlace: current scan fixture pointer is NULL");
        return;
    }
    delegate_->sendAutoPlaceScanCommand(first ? PmFixtureTesting::kCmdAutoPlaceFirstPixel
                                              : PmFixtureTesting::kCmdAutoPlaceLastPixel,
                                        selectedScanFixturesInOrder(), e.fixture, brightness_);
}

// Ends the current fixture early by handing it to result(), so that failures are counted in one
// place. `line` is a printf format and must take exactly one int, the fixture index.
void PmAutoPlaceScan::failFixture(AutoPlaceScanEntry& e, const char* line) {
    kelo::printf(line, int(e.fixtureIndex));
    sendClear();
    // Drops a placement left from an earlier scan, which result() would otherwise take for a
    // success.
    e.hasPlacement = false;
    state_ = Result;
}

// Waits for kSettleFrames new frames, so that the lights have time to go out before the reference
// is taken. Ticks without a new frame draw on a separate budget that is not refilled between
// frames: starting from 60, the 60th such tick fails the fixture, about 3 s at 50 ms a tick.
void PmAutoPlaceScan::settle(AutoPlaceScanEntry& e, bool first) {
    if (newFrameArrived_) {
        kelo::printf(first ? "AutoPlace: Fixture %d settling before FIRST reference... (%d)\n"
                           : "AutoPlace: Fixture %d settling before LAST reference... (%d)\n",
                     int(e.fixtureIndex), int(stateDelayCounter_));
        newFrameArrived_ = false;
        if (--stateDelayCounter_ <= 0) state_ = first ? ReferenceFirst : ReferenceLast;
        return;
    }
    if (--frameWaitCounter_ <= 0)
        failFixture(e, first ? "AutoPlace: Fixture %d FIRST reference timeout waiting for frames\n"
                             : "AutoPlace: Fixture %d LAST reference timeout waiting for frames\n");
}

void PmAutoPlaceScan::reference(AutoPlaceScanEntry& e, bool first) {
    // Without a reference there is nothing to compare with, so the state stays and the next tick
    // tries again. The pixel may be lit only after the capture; a reference that already showed it
    // would hide it from the difference.
    if (!detector_.captureReferenceFrame(delegate_->currentImage())) return;
    kelo::printf(first ? "AutoPlace: Fixture %d highlight FIRST pixel\n"
                       : "AutoPlace: Fixture %d highlight LAST pixel\n",
                 int(e.fixtureIndex));
    sendHighlight(e, first);
    detectWaitCounter_ = kDetectTries;
    stateDelayCounter_ = kSettleFrames;
    state_ = first ? OnDelayFirst : OnDelayLast;
}

void PmAutoPlaceScan::onDelay(AutoPlaceScanEntry& e, bool first) {
    if (!newFrameArrived_) return;
    kelo::printf(first ? "AutoPlace: Fixture %d on-delay before FIRST detect... (%d)\n"
                       : "AutoPlace: Fixture %d on-delay before LAST detect... (%d)\n",
                 int(e.fixtureIndex), int(stateDelayCounter_));
    newFrameArrived_ = false;
    if (--stateDelayCounter_ <= 0) state_ = first ? DetectFirst : DetectLast;
}

void PmAutoPlaceScan::detect(AutoPlaceScanEntry& e, bool first) {
    // The counter drops before the test, so a start value of 40 gives 39 looks at the image and
    // the 40th call times out, about 2 s at 50 ms a tick.
    if (--detectWaitCounter_ <= 0) {
        failFixture(e, first ? "AutoPlace: Fixture %d FIRST detect timeout\n"
                             : "AutoPlace: Fixture %d LAST detect timeout\n");
        return;
    }
    const std::optional<PmAutoPlaceDetector::Blob> blob =
        detector_.detectBrightBlobDiff(delegate_->currentImage());
    if (!blob) {
        kelo::printf(first ? "AutoPlace: Fixture %d FIRST not detected yet\n"
                           : "AutoPlace: Fixture %d LAST not detected yet\n",
                     int(e.fixtureIndex));
        return;
    }
    // The preview mark needs camera coordinates and the entry needs context coordinates, so the
    // spot is passed on before it is converted.
    delegate_->detectedAtCameraPoint(blob->centroid);
    const QPointF point = detector_.contextPointFromCameraPoint(blob->centroid);
    if (first) {
        e.detectedFirst = point;
        e.hasFirst = true;
        kelo::printf("AutoPlace: Fixture %d FIRST captured at (%.2f, %.2f)\n", int(e.fixtureIndex),
                     point.x(), point.y());
        // With fewer than two pixels there is no separate last pixel to find. The lights are
        // cleared here because the ClearLast step is skipped.
        if (e.pixelCount < 2) {
            kelo::printf("AutoPlace: Fixture %d single-pixel fixture, skipping LAST capture\n",
                         int(e.fixtureIndex));
            sendClear();
            state_ = Compute;
        } else {
            state_ = ClearLast;
        }
    } else {
        e.detectedLast = point;
        e.hasLast = true;
        kelo::printf("AutoPlace: Fixture %d LAST captured at (%.2f, %.2f)\n", int(e.fixtureIndex),
                     point.x(), point.y());
        state_ = Compute;
    }
}

void PmAutoPlaceScan::result(AutoPlaceScanEntry& e) {
    sendClear();
    if (e.hasPlacement) {
        e.status = 1;
        kelo::printf("AutoPlace: Fixture %d result origin=(%.2f, %.2f) rotation=%.2f deg\n",
                     int(e.fixtureIndex), e.placedPosition.x(), e.placedPosition.y(), e.placedRotation);
    } else {
        e.status = 2;
        ++failureCount_;
        failedFixtureIndices_.push_back(e.fixtureIndex);
        kelo::printf("AutoPlace: Fixture %d result INVALID\n", int(e.fixtureIndex));
    }
    kelo::printf("AutoPlace: Fixture %d advance to next\n", int(e.fixtureIndex));
    delegate_->scanRowChanged(currentScanIndex_);
    ++currentScanIndex_;
    state_ = ClearFirst;
    // Failures are measured against the whole list, not the fixtures done so far. With 20 entries
    // two failures give 0.10 and the scan goes on, a third gives 0.15 and stops it; with fewer
    // than ten entries the first failure stops it.
    const double rate = double(failureCount_) / double(entries_.size());
    if (rate > kMaxFailureRate) {
        // The 10 in this text is fixed and has to be changed together with kMaxFailureRate.
        kelo::printf("AutoPlace: scan aborted, failure rate %.1f%% exceeds 10%%\n", rate * 100.0);
        // Has to stay the last statement: the dialog may rebuild the entries inside finish(),
        // which leaves `e` dangling. It also overrides the ClearFirst set above.
        finish(true);
    }
}

void PmAutoPlaceScan::finish(bool aborted) {
    abortedForFailures_ = aborted;
    // Set before the delegate is told, because its handler may call reset(); setting it afterwards
    // would overwrite the Idle that reset() leaves.
    state_ = Finished;
    if (!aborted) kelo::puts("AutoPlace: scan complete");
    delegate_->scanEnded(aborted);
}

void PmAutoPlaceScan::step() {
    if (state_ == Idle || state_ == Finished) return;
    if (currentScanIndex_ >= int32_t(entries_.size())) {
        finish(false);
        return;
    }
    delegate_->scanRowVisible(currentScanIndex_);
    AutoPlaceScanEntry& e = entries_[size_t(currentScanIndex_)];
    switch (state_) {
        case ClearFirst:
        case ClearLast: {
            const bool first = state_ == ClearFirst;
            kelo::printf(first ? "AutoPlace: Fixture %d clear before FIRST reference\n"
                               : "AutoPlace: Fixture %d clear before LAST reference\n",
                         int(e.fixtureIndex));
            sendClear();
            stateDelayCounter_ = kSettleFrames;
            frameWaitCounter_ = kFrameWaitTicks;
            state_ = first ? SettleFirst : SettleLast;
            break;
        }
        case SettleFirst: settle(e, true); break;
        case SettleLast: settle(e, false); break;
        case ReferenceFirst: reference(e, true); break;
        case ReferenceLast: reference(e, false); break;
        case OnDelayFirst: onDelay(e, true); break;
        case OnDelayLast: onDelay(e, false); break;
        case DetectFirst: detect(e, true); break;
        case DetectLast: detect(e, false); break;
        case Compute:
            if (!PmAutoPlaceDetector::computePlacementForScanFixture(&e)) {
                kelo::printf("AutoPlace: Fixture %d compute transform failed\n", int(e.fixtureIndex));
                e.hasPlacement = false;
            }
            state_ = Result;
            break;
        case Result: result(e); break;
        default: break;
    }
}

int PmAutoPlaceScan::successfulCount() const {
    int n = 0;
    for (const AutoPlaceScanEntry& e : entries_) n += e.hasPlacement ? 1 : 0;
    return n;
}

QString PmAutoPlaceScan::resultMessage() const {
    return abortedForFailures_ ? QStringLiteral("Automatic Placement Scan Stopped - too many failures")
                               : QStringLiteral("Automatic Placement Scan Complete");
}

QString PmAutoPlaceScan::resultInformativeText() const {
    QString text = QStringLiteral("Successful fixtures: %1\n").arg(successfulCount());
    text += QStringLiteral("Failed fixtures: %1\n").arg(failureCount_);
    if (!failedFixtureIndices_.empty()) {
        QStringList numbers;
        // Stored indices start at 0 and refer to the list given to build(); index 6 is shown as 7.
        for (int32_t i : failedFixtureIndices_) numbers << QString::number(i + 1);
        text += QStringLiteral("\nFailed fixture indices:\n") + numbers.join(QStringLiteral(", "));
    }
    return text;
}
