#pragma once

#include "serverlink/KlReqV4.h"

#include <QImage>
#include <QRectF>
#include <QSize>

#include <cstdint>

class KeloObject;
class PmContext;
class PmContextCapture;
class QOpenGLFunctions_2_1;

// The background behind one context's fixtures on the canvas: a still image
// chosen by name, the server's live picture of the context's source, or the
// camera, turned into one texture drawn under the fixtures, dimmed by the
// context's ghosting. Still images are decoded only when their data or
// placement changed; images that are too large or cannot be read leave the
// background empty. Main thread only, inside the canvas's GL context (the GL
// calls are skipped when none is given, so that the pictures can be checked
// without a display).
class PmContextBackground {
public:
    // Process-wide texture slots are kept per context id below this.
    static constexpr int32_t kMaxContextIds = 256;
    // Pictures and textures larger than this on either side, or of more
    // pixels, are refused (a texture that may be scaled is made smaller).
    static constexpr int kMaxImageSide = 16384;
    static constexpr qint64 kMaxImagePixels = qint64(64) << 20;

    explicit PmContextBackground(PmContextCapture* capture = nullptr);
    ~PmContextBackground();
    PmContextBackground(const PmContextBackground&) = delete;
    PmContextBackground& operator=(const PmContextBackground&) = delete;

    // Rebuilds the texture when needed; true when the background has just
    // become ready. `sourceSize` is the size of the editor's source the
    // context is cut from (empty: the source rectangle's).
    bool updateBgImage(QOpenGLFunctions_2_1* gl, const PmContext& context, QSizeF sourceSize = {});
    // False when there is nothing to draw.
    bool drawBgImage(QOpenGLFunctions_2_1& gl, const PmContext& context) const;
    // Fetches the live picture of the context's source from the server;
    // true when a new one arrived.
    bool updateLiveImage(KeloObject* kelo, const PmContext& context);
    // The still image's pixel size; empty without one or when it cannot be
    // read.
    QSize bgOrigDimensions(const PmContext& context);
    void releaseTexture(QOpenGLFunctions_2_1* gl);

    bool isReady() const { return ready_; }
    // The picture last handed to the texture, and its scale factor.
    const QImage& textureImage() const { return textureImage_; }
    double imageScaleFactor() const { return imageScaleFactor_; }
    // Brightness of the drawn background for a ghosting value.
    static float ghostBrightness(float dmxGhost);
    // Decodes the first image of encoded data within the limits above.
    static QImage decodeImage(const QByteArray& data, QSize* size = nullptr);
    // `image` drawn into `subRect` of a texture of `textureSize`; with
    // scaling allowed the texture is halved while it is more than twice the
    // image on both sides, and then while it is past the limits above
    // (`factor` doubles each time). Null when the texture is past the limits
    // and may not be scaled.
    static QImage textureFromImage(const QImage& image, const QRectF& subRect, QSizeF textureSize,
                                   bool allowScale, double* factor);

private:
    void upload(QOpenGLFunctions_2_1* gl, const QImage& image);

    PmContextCapture* capture_;
    uint32_t texture_ = 0;
    bool ready_ = false;
    uint64_t prevBgImgDataIncrement_ = ~uint64_t(0);
    QSize bgOrigDimensions_;
    QImage textureImage_;
    double imageScaleFactor_ = 1.0;
    QImage liveImage_;
    QSizeF liveOrigSize_;
    QByteArray liveData_;
    KlReqV4 liveRequest_{};
};
