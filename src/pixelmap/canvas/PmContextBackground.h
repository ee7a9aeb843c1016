#pragma once

#include "graphics/BoundedImageReader.h"
#include "serverlink/KlReqV4.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class KeloObject;
class PmContext;
class PmContextCapture;
class QOpenGLFunctions_2_1;

// The background behind one context's fixtures on the canvas: a still image
// chosen by name, the server's live picture of the context's source, or the
// camera, turned into one texture drawn under the fixtures, dimmed by the
// context's ghosting. Still images are decoded only when their data or
// changed, and a large one on the program's pool: the canvas goes on drawing
// meanwhile, and `landed` asks for the frame that shows it. Images that are
// too large or cannot be read leave the background empty, and say why. Main
// thread only, inside the canvas's GL context (the GL calls are skipped when
// none is given, so that the pictures can be checked without a display).
class PmContextBackground {
public:
    // Process-wide texture slots are kept per context id below this.
    static constexpr int32_t kMaxContextIds = 256;
    // Pictures and textures larger than this on either side, or of more
    // pixels, are refused (a texture that may be scaled is made smaller).
    static constexpr int kMaxImageSide = BoundedImageReader::kMaxSide;
    static constexpr qint64 kMaxImagePixels = BoundedImageReader::kMaxTexturePixels;
    // Still images of more pixels are decoded off the main thread.
    static constexpr qint64 kDecodeAtOnce = qint64(1) << 20;

    explicit PmContextBackground(PmContextCapture* capture = nullptr, std::function<void()> landed = {});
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
    // Forgets the server's picture once no session brings new ones, so that
    // the last of them is never taken for the present output; true when
    // one was shown.
    bool clearLiveImage();
    // The still image's pixel size, read from its header until it is
    // decoded; invalid without one or when it cannot be decoded.
    QSize bgOrigDimensions(const PmContext& context);
    // Why the still image shows nothing: empty while it shows, is being
    // decoded or none is chosen.
    QString bgImageError(const PmContext& context);
    // A still image is being decoded off the main thread.
    bool isDecoding() const { return decoding_ != nullptr; }
    void releaseTexture(QOpenGLFunctions_2_1* gl);

    bool isReady() const { return ready_; }
    // The picture last handed to the texture, and its scale factor.
    const QImage& textureImage() const { return textureImage_; }
    double imageScaleFactor() const { return imageScaleFactor_; }
    // Brightness of the drawn background for a ghosting value.
    static float ghostBrightness(float dmxGhost);
    // Decodes the first image of encoded data within the limits above;
    // `why` gets the reason when it gives none.
    static QImage decodeImage(const QByteArray& data, QSize* size = nullptr, QString* why = nullptr);
    // `image` drawn into `subRect` of a texture of `textureSize`; with
    // scaling allowed the texture is halved while it is more than twice the
    // image on both sides, and then while it is past the limits above
    // (`factor` doubles each time). Null when the texture is past the limits
    // and may not be scaled.
    static QImage textureFromImage(const QImage& image, const QRectF& subRect, QSizeF textureSize,
                                   bool allowScale, double* factor);
    // The part of a still image of `image` pixels that the context's
    // placement (origin, size, turn) can show, with a texel around it for
    // the filtering, within the image.
    static QRect stillPart(const PmContext& context, QSize image);

private:
    struct StillDecode;

    // Hands `part` of the picture (empty: all of it) to the texture.
    void upload(QOpenGLFunctions_2_1* gl, const QImage& image, QRect part);
    // The texture of the still image: built, being built (null), or none.
    QImage stillTexture(const QByteArray& data);
    bool isStill(const QByteArray& data) const;
    // The texture holds another kind of picture now.
    void dropStill();
    // `landed` is called on a later pass of the event loop.
    void notifyLanded() const;

    PmContextCapture* capture_;
    // Held here only: a decode that lands after this background is gone
    // calls nothing.
    std::shared_ptr<std::function<void()>> landed_;
    uint32_t texture_ = 0;
    bool ready_ = false;
    // The still image the texture, size and error belong to, and whether
    // one is in the texture.
    QByteArray stillData_;
    bool stillDone_ = false;
    bool stillUploaded_ = false;
    QImage stillTextureImage_;
    QString stillError_;
    std::shared_ptr<StillDecode> decoding_;
    // The part of the still image in the texture.
    QRect stillPart_;
    QSize bgOrigDimensions_;
    QImage textureImage_;
    double imageScaleFactor_ = 1.0;
    QImage liveImage_;
    QSizeF liveOrigSize_;
    QByteArray liveData_;
    KlReqV4 liveRequest_{};
};
