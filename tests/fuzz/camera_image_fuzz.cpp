// Background pictures and camera frames as they come from a document or a
// server: the bytes are decoded within the size limits, turned into a
// texture picture, and searched for a lit spot against the first picture
// of the run, whatever their size.
#include "pixelmap/camera/PmAutoPlaceDetector.h"
#include "pixelmap/canvas/PmContextBackground.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "camera_image_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);  // kept for the process
    }();
    (void)app;
    static PmAutoPlaceDetector detector;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QSize decoded;
    const QImage image = PmContextBackground::decodeImage(bytes, &decoded);
    if (image.isNull()) return 0;
    double factor = 0;
    PmContextBackground::textureFromImage(image, QRectF(QPointF(0, 0), image.size()), QSizeF(image.size()) * 3,
                                          true, &factor);
    detector.setMapping(QRectF(0, 0, image.width(), image.height()), QSizeF(64, 36));
    if (!detector.hasReference()) detector.captureReferenceFrame(image);
    detector.detectBrightBlobDiff(image);
    detector.detectBrightBlob(image);
    return 0;
}
