#pragma once

// Helpers for tests that draw into images and read pixels back.

#include <QBuffer>
#include <QColor>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

#include <zlib.h>

#include "platform/UserDefaults.h"
#include "support/TestMain.h"

// The image encoded in `format` ("PNG", "BMP", ...).
inline QByteArray encodedImage(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return bytes;
}

// A small PNG whose header announces `side` x `side` pixels, its checksum
// right, as a file a few bytes long can claim.
inline QByteArray pngClaiming(quint32 side) {
    QImage dot(2, 2, QImage::Format_RGB32);
    dot.fill(Qt::white);
    QByteArray png = encodedImage(dot, "PNG");
    auto put = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i) png[at + i] = char(v >> (8 * (3 - i)));
    };
    put(16, side);
    put(20, side);
    put(29, quint32(crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17)));
    return png;
}

// A transparent image to draw into.
inline QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Antialiasing and premultiplication move channels by a few steps.
inline bool nearColour(const QColor& a, const QColor& b, int tolerance, bool withAlpha = false) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance &&
           (!withAlpha || std::abs(a.alpha() - b.alpha()) <= tolerance);
}

// Compares colours with the `near` of the test file that uses it, whose
// tolerance suits what that file draws.
#define EXPECT_RGB(actual, expected)        \
    EXPECT_TRUE(near((actual), (expected))) \
        << "got " << (actual).name().toStdString() << ", want " << (expected).name().toStdString()

// The user defaults of a test program live in a temporary file. Tests that
// need them declare `KELO_TEMP_DEFAULTS();` once at namespace scope.
class TempDefaults : public ::testing::Environment {
public:
    void SetUp() override { UserDefaults::setStandardFile(dir_.filePath("defaults.plist")); }

private:
    QTemporaryDir dir_;
};
#define KELO_TEMP_DEFAULTS() \
    const auto* const KELO_TEST_UNIQUE_(kTempDefaults) =                  \
        ::kelo::test::addFileEnvironment(__FILE__, new TempDefaults)

// Waits up to 5 s for a shown window to be on screen.
inline void waitForExposure(QWidget& window) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000 &&
           !(window.windowHandle() && window.windowHandle()->isExposed())) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QApplication::processEvents();
}

// What the X server shows of `widget` now: the root window read back, so
// that a frame drawn but never composed into the window shows as missing.
inline QImage screenImage(QWidget& widget) {
    QApplication::processEvents();
    const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, origin.x(), origin.y(), widget.width(), widget.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The share of sampled pixels (a grid of about 400) where two pictures of
// the same size agree within `tolerance` on each channel.
inline double sameShare(const QImage& a, const QImage& b, int tolerance = 12) {
    if (a.size() != b.size() || a.isNull()) return 0;
    int same = 0, total = 0;
    const int stepX = std::max(1, a.width() / 20), stepY = std::max(1, a.height() / 20);
    for (int y = stepY / 2; y < a.height(); y += stepY)
        for (int x = stepX / 2; x < a.width(); x += stepX, ++total)
            if (nearColour(QColor(a.pixel(x, y)), QColor(b.pixel(x, y)), tolerance)) ++same;
    return total ? double(same) / total : 0;
}

// Where a test saves its screenshots: $KELO_ARTEFACT_DIR, else "artefacts"
// under the test's working directory.
inline QString artefactPath(const QString& name) {
    const QByteArray configured = qgetenv("KELO_ARTEFACT_DIR");
    const QString dir = configured.isEmpty() ? QDir::current().filePath("artefacts")
                                             : QString::fromLocal8Bit(configured);
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}
