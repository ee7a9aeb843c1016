/*
 * Locates a bright spot by subtracting a stored luma image from a camera frame, and turns such
 * spots into fixture placements. captureReferenceFrame must succeed first, and search then works
 * on frames of exactly that size, leaving the per-pixel brightening in scratch_ for its second
 * pass. Both public blob searches run through search with different thresholds. The mapping set by
 * setMapping matters only when a camera point is converted to context pixels or back.
 * computePlacementForScanFixture uses no detector state, just the points already stored in the
 * entry.
 */
#include "pixelmap/camera/PmAutoPlaceDetector.h"

#include "foundation/KeloPrintfLog.h"

#include <algorithm>
#include <cmath>

namespace {

// These layouts hold four bytes per pixel with colour that needs no unpacking, so rows can be read
// in place. Other formats, straight-alpha ARGB32 included, are converted first.
bool readsDirectly(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32_Premultiplied ||
           f == QImage::Format_RGBX8888 || f == QImage::Format_RGBA8888_Premultiplied;
}

// Luma × 1000 of one row, so that comparisons stay exact in integers.
template <bool Argb>
inline int32_t lumaAt(const uchar* p) {
    // Qt stores the RGB32 family as native-endian 32-bit words, so channels are taken through
    // QRgb. The RGBA8888 family is defined by byte order and is read byte by byte. The weights add
    // up to 1000, so white gives 255000, well within int32_t.
    if constexpr (Argb) {
        const QRgb c = *reinterpret_cast<const QRgb*>(p);
        return 299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c);
    } else {
        return 299 * p[0] + 587 * p[1] + 114 * p[2];
    }
}

template <bool Argb>
void rowLuma(const uchar* row, int width, int32_t* out) {
    for (int x = 0; x < width; ++x) out[x] = lumaAt<Argb>(row + 4 * x);
}

// Pixels that got darker are clamped to 0, so only added light counts. A reference of 100000 and a
// new luma of 130000 gives 30000, while 90000 gives 0.
template <bool Argb>
void rowDiff(const uchar* row, int width, const int32_t* ref, int32_t* out) {
    for (int x = 0; x < width; ++x) out[x] = std::max(0, lumaAt<Argb>(row + 4 * x) - ref[x]);
}

}  // namespace

// The outputs are written only after every check has passed. The pixel count is multiplied in 64
// bits so that a huge frame cannot overflow int before it is compared with the limit.
bool PmAutoPlaceDetector::lumaOf(const QImage& frame, std::vector<int32_t>& out, int* width,
                                 int* height) {
    if (frame.isNull() || frame.width() <= 0 || frame.height() <= 0 ||
        int64_t(frame.width()) * frame.height() > kMaxFramePixels)
        return false;
    const QImage image = readsDirectly(frame.format())
                             ? frame
                             : frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return false;
    const bool argb = image.format() == QImage::Format_RGB32 ||
                      image.format() == QImage::Format_ARGB32_Premultiplied;
    *width = image.width();
    *height = image.height();
    out.resize(size_t(*width) * size_t(*height));
    for (int y = 0; y < *height; ++y) {
        int32_t* o = out.data() + size_t(y) * size_t(*width);
        if (argb)
            rowLuma<true>(image.constScanLine(y), *width, o);
        else
            rowLuma<false>(image.constScanLine(y), *width, o);
    }
    return true;
}

// The luma goes into a local vector and is moved into refLuma_ only on success, so a failed
// capture leaves the old reference and its size usable.
bool PmAutoPlaceDetector::captureReferenceFrame(const QImage& frame) {
    std::vector<int32_t> luma;
    int w = 0, h = 0;
    if (frame.isNull()) {
        kelo::puts("AutoPlace: reference capture failed (no image)");
        return false;
    }
    if (!lumaOf(frame, luma, &w, &h)) {
        kelo::puts("AutoPlace: reference capture failed (bitmap)");
        return false;
    }
    refLuma_ = std::move(luma);
    refWidth_ = w;
    refHeight_ = h;
    kelo::printf("AutoPlace: reference frame captured (%zu x %zu)\n", size_t(w), size_t(h));
    return true;
}

// Emptying refLuma_ is what makes hasReference false and search refuse frames until the next
// capture.
void PmAutoPlaceDetector::clearReference() {
    refLuma_.clear();
    refLuma_.shrink_to_fit();
    refWidth_ = refHeight_ = 0;
}

// Works in two passes: the first fills scratch_ and finds the peak, the second averages the bright
// pixels around it. The second pass cannot be merged into the first because its cut-off depends on
// the final peak.
std::optional<PmAutoPlaceDetector::Blob> PmAutoPlaceDetector::search(const QImage& frame,
                                                                     double minPeak, int minCount,
                                                                     QString* why) {
    auto miss = [&](const QString& text) -> std::optional<Blob> {
        if (why) *why = text;
        return std::nullopt;
    };
    // The size must match because the reference is indexed with the frame's own row and column.
    if (refLuma_.empty() || frame.isNull() || frame.width() != refWidth_ ||
        frame.height() != refHeight_)
        return miss(QStringLiteral("No valid reference frame"));
    const QImage image = readsDirectly(frame.format())
                             ? frame
                             : frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return miss(QStringLiteral("bitmap context failed"));
    const bool argb = image.format() == QImage::Format_RGB32 ||
                      image.format() == QImage::Format_ARGB32_Premultiplied;
    const int w = refWidth_, h = refHeight_;
    scratch_.resize(refLuma_.size());
    // The first pixel with the largest brightening wins; before any, the
    // centre with 0.
    Peak peak{w / 2, h / 2, 0};
    for (int y = 0; y < h; ++y) {
        const size_t base = size_t(y) * size_t(w);
        int32_t* d = scratch_.data() + base;
        if (argb)
            rowDiff<true>(image.constScanLine(y), w, refLuma_.data() + base, d);
        else
            rowDiff<false>(image.constScanLine(y), w, refLuma_.data() + base, d);
        const int32_t* best = std::max_element(d, d + w);
        // The strict comparison keeps the earliest row on a tie, and max_element keeps the
        // leftmost pixel within a row.
        if (*best > peak.diff) peak = {int(best - d), y, *best};
    }
    Blob blob;
    blob.peak = QPointF(peak.x, peak.y);
    blob.peakDiff = peak.diff / 1000.0;
    if (blob.peakDiff < minPeak) {
        // The callers pass the named constants themselves, so exact equality tells the scan from
        // the diagnostic search, which reports through `why` instead.
        if (minPeak == kScanMinPeak)
            kelo::printf("AutoPlace: diff detect rejected, maxDiff %.2f < %.2f\n", blob.peakDiff,
                         minPeak);
        return miss(QStringLiteral("No significant difference detected"));
    }
    // The window is at most 51 by 51 pixels and is clipped at the frame edges. Light farther from
    // the peak does not pull the centroid.
    const int x0 = std::max(0, peak.x - kWindowRadius), x1 = std::min(peak.x + kWindowRadius, w - 1);
    const int y0 = std::max(0, peak.y - kWindowRadius), y1 = std::min(peak.y + kWindowRadius, h - 1);
    double sumX = 0, sumY = 0;
    for (int y = y0; y <= y1; ++y) {
        const int32_t* d = scratch_.data() + size_t(y) * size_t(w);
        for (int x = x0; x <= x1; ++x) {
            // d ≥ 0.75 × peak, exactly, in integers.
            if (int64_t(d[x]) * 4 < int64_t(peak.diff) * 3) continue;
            // With a peak of 100000, a pixel at 75000 is kept and one at 74999 is skipped. Kept
            // pixels weigh in by brightening: weights 100 at x = 10 and 80 at x = 11 give a
            // centroid x of 1880 / 180, about 10.44.
            const double v = d[x] / 1000.0;
            blob.sumW += v;
            sumX += v * x;
            sumY += v * y;
            ++blob.count;
        }
    }
    // The sum test also protects the division below from a zero weight.
    if (blob.sumW <= 0 || blob.count < minCount) {
        if (minCount == kMinWindowCount)
            kelo::printf("AutoPlace: diff detect rejected, localDiffCount=%d sumW=%.2f\n", blob.count,
                         blob.sumW);
        return miss(QStringLiteral("No local diff region"));
    }
    blob.centroid = QPointF(sumX / blob.sumW, sumY / blob.sumW);
    return blob;
}

std::optional<PmAutoPlaceDetector::Blob> PmAutoPlaceDetector::detectBrightBlobDiff(const QImage& frame) {
    std::optional<Blob> blob = search(frame, kScanMinPeak, kMinWindowCount, nullptr);
    if (blob) {
        const QPointF delta = blob->centroid - blob->peak;
        kelo::printf("AutoPlace: peak=(%.2f, %.2f) centroid=(%.2f, %.2f) delta=(%.2f, %.2f)\n",
                     blob->peak.x(), blob->peak.y(), blob->centroid.x(), blob->centroid.y(),
                     delta.x(), delta.y());
    }
    return blob;
}

std::optional<QPointF> PmAutoPlaceDetector::detectBrightBlobDiffIntoContextPoint(const QImage& frame) {
    const std::optional<Blob> blob = detectBrightBlobDiff(frame);
    if (!blob) return std::nullopt;
    return contextPointFromCameraPoint(blob->centroid);
}

std::optional<PmAutoPlaceDetector::Blob> PmAutoPlaceDetector::detectBrightBlob(const QImage& frame,
                                                                               QString* why) {
    // Tested before search so that a null image gets its own message rather than the one about the
    // reference.
    if (frame.isNull()) {
        if (why) *why = QStringLiteral("detectBrightBlob: no image");
        return std::nullopt;
    }
    // The peak pixel always meets its own 75 % cut-off, so a minimum count of 1 accepts even a
    // single lit pixel.
    std::optional<Blob> blob = search(frame, kDiagnosticMinPeak, 1, why);
    if (!blob) return std::nullopt;
    kelo::printf("maxDiff = %.2f\n", blob->peakDiff);
    kelo::printf("peakDiff = %.2f at (%zu, %zu)\n", blob->peakDiff, size_t(blob->peak.x()),
                 size_t(blob->peak.y()));
    kelo::printf("localDiffCount = %.0f thresh=%.1f radius=%d\n", double(blob->count),
                 kWindowFraction * blob->peakDiff, kWindowRadius);
    kelo::printf("camera centroid (local diff) = (%.2f, %.2f)\n", blob->centroid.x(),
                 blob->centroid.y());
    const QPointF c = contextPointFromCameraPoint(blob->centroid);
    kelo::printf("context point = (%.2f, %.2f)\n", c.x(), c.y());
    return blob;
}

QPointF PmAutoPlaceDetector::contextPointFromCameraPoint(QPointF camera) const {
    // Written as negated comparisons so that NaN sizes are refused too. The answer is then (0, 0),
    // which a caller cannot tell from a real point at the origin; cameraPointFromContextPoint
    // returns nothing instead.
    if (!(sourceRect_.width() > 0) || !(sourceRect_.height() > 0) || !(contextSize_.width() > 0) ||
        !(contextSize_.height() > 0))
        return {};
    // With a source rectangle at (100, 50) sized 800 x 400 and a context of 400 x 200, camera
    // point (300, 150) maps to (100, 50).
    return {(camera.x() - sourceRect_.x()) / sourceRect_.width() * contextSize_.width(),
            (camera.y() - sourceRect_.y()) / sourceRect_.height() * contextSize_.height()};
}

std::optional<QPointF> PmAutoPlaceDetector::cameraPointFromContextPoint(QPointF p) const {
    if (!(sourceRect_.width() > 0) || !(sourceRect_.height() > 0) || !(contextSize_.width() > 0) ||
        !(contextSize_.height() > 0))
        return std::nullopt;
    return QPointF(p.x() / contextSize_.width() * sourceRect_.width() + sourceRect_.x(),
                   p.y() / contextSize_.height() * sourceRect_.height() + sourceRect_.y());
}

double PmAutoPlaceDetector::snapRotation(double degrees) {
    // Without the small-angle test, 4 degrees would round up to 5. Above it, 7.4 becomes 5 and 7.5
    // becomes 10.
    if (!std::isfinite(degrees) || std::fabs(degrees) < 5.0) return 0;
    return std::round(degrees / 5.0) * 5.0;
}

// Positive angles turn +x towards +y: (1, 0) by 90 degrees gives (0, 1).
QPointF PmAutoPlaceDetector::rotated(QPointF p, double degrees) {
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    return {p.x() * c - p.y() * s, p.x() * s + p.y() * c};
}

// Every failing return comes before the first write to the entry. The status field is left to the
// caller.
bool PmAutoPlaceDetector::computePlacementForScanFixture(AutoPlaceScanEntry* entry) {
    if (!entry) return false;
    if (entry->pixelCount > 1) {
        if (!entry->hasFirst || !entry->hasLast) return false;
        const QPointF d = entry->detectedLast - entry->detectedFirst;
        const QPointF p = entry->lastPixel - entry->firstPixel;
        // These are squared lengths, so points closer than 0.01 pixel are refused: their direction
        // would be meaningless.
        if (QPointF::dotProduct(d, d) < 0.0001 || QPointF::dotProduct(p, p) < 0.0001) return false;
        // The rotation is the detected direction minus the direction on the fixture. Detected 170
        // and fixture -170 differ by 340, which becomes -20 below.
        double angle = (std::atan2(d.y(), d.x()) - std::atan2(p.y(), p.x())) * 180.0 / M_PI;
        // The difference of two angles can leave (-180, 180]; the same turn
        // is stored the short way round.
        if (angle > 180.0) angle -= 360.0;
        if (angle <= -180.0) angle += 360.0;
        const double rotation = snapRotation(angle);
        // The snapped rotation is used, so the first pixel lands exactly on its detection and any
        // snapping error shows at the last pixel. For firstPixel (2, 0), detection (10.5, 20.5)
        // and 90 degrees, the position is (10, 20) - (0, 2) = (10, 18).
        entry->placedPosition = entry->detectedFirst - kPixelCentre - rotated(entry->firstPixel, rotation);
        entry->placedRotation = rotation;
        entry->hasPlacement = true;
        return true;
    }
    if (!entry->hasFirst) return false;
    entry->placedPosition = entry->detectedFirst - kPixelCentre - entry->firstPixel;
    // One point gives no direction to measure, so the original rotation is carried over.
    entry->placedRotation = entry->origRotation;
    entry->hasPlacement = true;
    kelo::printf("AutoPlace: single-pixel origin=(%.2f, %.2f) rotation=%.2f deg\n",
                 entry->placedPosition.x(), entry->placedPosition.y(), entry->placedRotation);
    return true;
}
