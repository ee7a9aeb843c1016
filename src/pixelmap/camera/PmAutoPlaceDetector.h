#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <vector>

class PmFixture;

// One fixture of the auto-place scan list: where its first and last profile
// pixels sit on the fixture, where the camera found them, and the placement
// derived from them. Positions are in context pixels.
struct AutoPlaceScanEntry {
    int32_t fixtureIndex = 0;
    QPointF firstPixel;
    QPointF lastPixel;
    int32_t pixelCount = 0;
    QPointF origPosition;
    double origRotation = 0;
    bool hasFirst = false;
    bool hasLast = false;
    QPointF detectedFirst;
    QPointF detectedLast;
    QPointF placedPosition;
    double placedRotation = 0;
    bool hasPlacement = false;
    // The editor's own fixture; not owned.
    PmFixture* fixture = nullptr;
    // 0 not done, 1 placed, 2 failed.
    int32_t status = 0;
};

// Finds a lit pixel in camera frames by how much each pixel brightened over a
// reference frame taken with the pixel dark, maps camera points into context
// pixels through the context's source rectangle, and derives a fixture's
// position and rotation from its detected first and last pixels. Camera
// pixels are taken as source pixels. Frames of any size are accepted; a frame
// whose size differs from the reference's is never compared with it. Main
// thread only.
class PmAutoPlaceDetector {
public:
    static constexpr double kScanMinPeak = 80.0;
    static constexpr double kDiagnosticMinPeak = 30.0;
    static constexpr int kWindowRadius = 25;
    static constexpr double kWindowFraction = 0.75;
    static constexpr int kMinWindowCount = 20;
    // Frames larger than this (in pixels) are refused rather than copied.
    static constexpr int64_t kMaxFramePixels = int64_t(16384) * 16384;

    struct Blob {
        QPointF peak;
        double peakDiff = 0;
        QPointF centroid;
        int count = 0;
        double sumW = 0;
    };

    void setMapping(const QRectF& sourceRect, QSizeF contextSize) {
        sourceRect_ = sourceRect;
        contextSize_ = contextSize;
    }

    // Keeps `frame` (converted to 8-bit RGBA) as the reference; a null or
    // oversized frame keeps the previous one and answers false.
    bool captureReferenceFrame(const QImage& frame);
    void clearReference();
    bool hasReference() const { return !refLuma_.empty(); }
    QSize referenceSize() const { return QSize(refWidth_, refHeight_); }

    // The scan's search: the lit spot's centroid in camera pixels, or nothing
    // (with the reason logged) when it is too faint, too small or the frame
    // does not match the reference.
    std::optional<Blob> detectBrightBlobDiff(const QImage& frame);
    // As above, returned in context pixels.
    std::optional<QPointF> detectBrightBlobDiffIntoContextPoint(const QImage& frame);
    // The looser diagnostic search (peak at least 30, any window). `why` gets
    // the line explaining a miss.
    std::optional<Blob> detectBrightBlob(const QImage& frame, QString* why = nullptr);

    QPointF contextPointFromCameraPoint(QPointF camera) const;
    // Nothing unless the source and context sizes are positive.
    std::optional<QPointF> cameraPointFromContextPoint(QPointF context) const;

    // Rotation measured in degrees snapped to 5 degrees: below 5 in
    // magnitude is 0, else the nearest multiple of 5, halves away from zero.
    static double snapRotation(double degrees);
    // R(a) · p, a in degrees.
    static QPointF rotated(QPointF p, double degrees);
    // A lit pixel shows at its centre, half a pixel on from its origin on
    // both axes whatever the fixture's rotation (pixel squares are not
    // turned), and the origins are what a placement works from.
    static constexpr QPointF kPixelCentre{0.5, 0.5};
    // Fills the entry's placement; false (entry untouched) when it cannot be
    // made.
    static bool computePlacementForScanFixture(AutoPlaceScanEntry* entry);

private:
    struct Peak {
        int x = 0;
        int y = 0;
        int32_t diff = 0;  // luma difference × 1000
    };
    // Luma × 1000 of every pixel, rows from the top; false for a null frame.
    static bool lumaOf(const QImage& frame, std::vector<int32_t>& out, int* width, int* height);
    std::optional<Blob> search(const QImage& frame, double minPeak, int minCount, QString* why);

    QRectF sourceRect_;
    QSizeF contextSize_;
    std::vector<int32_t> refLuma_;
    std::vector<int32_t> scratch_;
    int refWidth_ = 0;
    int refHeight_ = 0;
};
