#include "pixelmap/canvas/PmContextBackground.h"

#include "foundation/KeloPrintfLog.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/camera/PmContextCapture.h"
#include "platform/MainThread.h"
#include "platform/WorkPool.h"
#include "serverlink/KeloImage.h"
#include "serverlink/KeloObject.h"

#include <QCoreApplication>
#include <QTimer>
#include <QOpenGLFunctions_2_1>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

// A still image decoded on the program's pool: the result is written before
// `finished` is set, and read on the main thread only after it was seen set.
struct PmContextBackground::StillDecode {
    QByteArray data;
    std::atomic<bool> finished{false};
    QImage texture;
    QSize size;
    QString why;
};

namespace {

// The texture of a still image: the picture itself in the texture's format.
QImage stillImageTexture(const QImage& image) {
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// A texture of transparent pixels in zeroed pages from the system: only
// the pages drawn on cost time, so a small picture in a large texture is
// quick to place.
QImage zeroedTexture(QSize size) {
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    void* bits = std::calloc(size_t(bytesPerLine) * size_t(size.height()), 1);
    if (!bits) return {};
    return QImage(static_cast<uchar*>(bits), size.width(), size.height(), bytesPerLine,
                  QImage::Format_RGBA8888_Premultiplied, [](void* p) { std::free(p); }, bits);
}

bool sameImageData(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

}  // namespace

PmContextBackground::PmContextBackground(PmContextCapture* capture, std::function<void()> landed)
    : capture_(capture), landed_(std::make_shared<std::function<void()>>(std::move(landed))) {}

PmContextBackground::~PmContextBackground() = default;

float PmContextBackground::ghostBrightness(float dmxGhost) {
    return dmxGhost >= 0 && dmxGhost < 0.75f ? dmxGhost / 0.75f : 1.0f;
}

QImage PmContextBackground::decodeImage(const QByteArray& data, QSize* size, QString* why) {
    return BoundedImageReader::read(data, size, why);
}

QImage PmContextBackground::textureFromImage(const QImage& image, const QRectF& subRect, QSizeF textureSize,
                                             bool allowScale, double* factor) {
    double f = 1.0;
    auto pixels = [](QSizeF s) { return std::ceil(s.width()) * std::ceil(s.height()); };
    if (allowScale && !image.isNull()) {
        while (textureSize.width() > 2.0 * image.width() && textureSize.height() > 2.0 * image.height()) {
            textureSize /= 2.0;
            f *= 2.0;
        }
        // A texture may be scaled, so one past the limits is made smaller
        // rather than refused: a long thin picture stops the halving above
        // while the context asks for a huge square.
        while (textureSize.width() > kMaxImageSide || textureSize.height() > kMaxImageSide ||
               pixels(textureSize) > double(kMaxImagePixels)) {
            textureSize /= 2.0;
            f *= 2.0;
        }
    }
    if (factor) *factor = f;
    if (!(textureSize.width() > 0) || !(textureSize.height() > 0) ||
        textureSize.width() > kMaxImageSide || textureSize.height() > kMaxImageSide ||
        pixels(textureSize) > double(kMaxImagePixels))
        return {};
    const QSize size(int(std::ceil(textureSize.width())), int(std::ceil(textureSize.height())));
    QImage texture = zeroedTexture(size);
    if (texture.isNull()) return {};
    QPainter p(&texture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(subRect.topLeft() / f, subRect.size() / f), image);
    return texture;
}

void PmContextBackground::upload(QOpenGLFunctions_2_1* gl, const QImage& image, QRect part) {
    textureImage_ = image;
    if (!gl || image.isNull()) return;
    if (!texture_) gl->glGenTextures(1, &texture_);
    gl->glBindTexture(GL_TEXTURE_2D, texture_);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (part.isEmpty()) part = image.rect();
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.bytesPerLine() / 4));
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, part.width(), part.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.constScanLine(part.y()) + 4 * part.x());
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

QRect PmContextBackground::stillPart(const PmContext& context, QSize image) {
    if (image.isEmpty()) return {};
    // A texture coordinate of the quad is moved by the image rectangle's
    // origin and turned about the source rectangle's centre (as drawn
    // below); the corners of the quad's range bound what it reaches.
    const QRectF img = context.bgimage_rect();
    const QSizeF r = context.source_rect().size();
    auto turned = [&](double degrees) {
        QTransform turn;
        turn.translate(r.width() / 2, r.height() / 2);
        turn.rotate(degrees);
        turn.translate(-r.width() / 2, -r.height() / 2);
        turn.translate(img.x(), img.y());
        return turn.mapRect(QRectF(QPointF(0, 0), img.size()));
    };
    // The texture matrix turns by -angle about (0, 0, -1); either way round,
    // what is reached lies within both.
    const QRectF reached = turned(context.bgimage_rotate()) | turned(-context.bgimage_rotate());
    if (!std::isfinite(reached.left()) || !std::isfinite(reached.right()) || !std::isfinite(reached.top()) ||
        !std::isfinite(reached.bottom()))
        return QRect(QPoint(0, 0), image);
    // A texel more on each side for the filtering; what lies beyond the
    // image takes its edge, which the part then holds.
    auto span = [](double from, double to, int size, int* first, int* last) {
        *first = int(std::clamp(std::floor(from) - 1, 0.0, double(size - 1)));
        *last = int(std::clamp(std::ceil(to) + 1, double(*first + 1), double(size)));
    };
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    span(reached.left(), reached.right(), image.width(), &x0, &x1);
    span(reached.top(), reached.bottom(), image.height(), &y0, &y1);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void PmContextBackground::releaseTexture(QOpenGLFunctions_2_1* gl) {
    if (gl && texture_) gl->glDeleteTextures(1, &texture_);
    texture_ = 0;
    ready_ = false;
    stillUploaded_ = false;
}

void PmContextBackground::dropStill() {
    stillData_.clear();
    stillDone_ = stillUploaded_ = false;
    stillTextureImage_ = QImage();
    decoding_.reset();
}

bool PmContextBackground::isStill(const QByteArray& data) const {
    return stillDone_ && sameImageData(data, stillData_);
}

QImage PmContextBackground::stillTexture(const QByteArray& data) {
    if (isStill(data)) {
        // Equal bytes held apart are compared once.
        stillData_ = data;
        return stillTextureImage_;
    }
    auto take = [&](const QImage& texture, QSize size, const QString& why) {
        stillData_ = data;
        stillDone_ = true;
        stillUploaded_ = false;
        stillTextureImage_ = texture;
        bgOrigDimensions_ = texture.isNull() ? QSize() : size;
        stillError_ = texture.isNull() ? why : QString();
        return texture;
    };
    if (decoding_ && sameImageData(decoding_->data, data)) {
        if (!decoding_->finished.load(std::memory_order_acquire)) return {};
        const std::shared_ptr<StillDecode> done = std::move(decoding_);
        return take(done->texture, done->size, done->why);
    }
    decoding_.reset();
    QString why;
    const QSize announced = BoundedImageReader::announcedSize(data, &why);
    if (qint64(announced.width()) * announced.height() <= kDecodeAtOnce || !QCoreApplication::instance()) {
        QSize size;
        const QImage image = announced.isValid() ? decodeImage(data, &size, &why) : QImage();
        // What showed the header's size learns, after this frame, that the
        // picture shows nothing.
        if (image.isNull()) notifyLanded();
        return take(stillImageTexture(image), size, why);
    }
    // Tens of megapixels take seconds to decode and convert: the window
    // goes on meanwhile, and the frame after the landing shows them.
    auto job = std::make_shared<StillDecode>();
    job->data = data;
    decoding_ = job;
    WorkPool::run([job, notify = std::weak_ptr<std::function<void()>>(landed_)] {
        const QImage image = decodeImage(job->data, &job->size, &job->why);
        job->texture = stillImageTexture(image);
        job->finished.store(true, std::memory_order_release);
        MainThread::runOnMain([notify] {
            if (const auto landed = notify.lock(); landed && *landed) (*landed)();
        });
    });
    return {};
}

void PmContextBackground::notifyLanded() const {
    QTimer::singleShot(0, [notify = std::weak_ptr<std::function<void()>>(landed_)] {
        if (const auto landed = notify.lock(); landed && *landed) (*landed)();
    });
}

bool PmContextBackground::updateBgImage(QOpenGLFunctions_2_1* gl, const PmContext& context, QSizeF sourceSize) {
    const bool wasReady = ready_;
    ready_ = false;
    if (!context.wantsBgImage() || context.bgImageName().isEmpty()) return false;
    if (context.unique_id() < 0 || context.unique_id() >= kMaxContextIds) return false;
    const QRectF source = context.source_rect();
    const QSizeF ctxSize = context.context_size();
    double factor = 1.0;
    QImage texture;
    if (context.usesAvfImage()) {
        if (!capture_) return false;
        if (capture_->checkStall()) return false;
        const QImage frame = capture_->avfCaptureImage();
        if (frame.isNull()) {
            // Running without a frame yet: an empty picture of the context's size.
            const QSize empty = ctxSize.toSize().expandedTo(QSize(1, 1));
            if (empty.width() > kMaxImageSide || empty.height() > kMaxImageSide ||
                qint64(empty.width()) * empty.height() > kMaxImagePixels)
                return false;
            texture = zeroedTexture(empty);
        } else {
            // The camera's pixels are the source's: the part the context
            // covers fills the texture, as auto-place maps them.
            QSizeF size = source.size();
            if (size.width() > 2048 || size.height() > 2048) size.scale(2048, 2048, Qt::KeepAspectRatio);
            const double sx = size.width() / source.width(), sy = size.height() / source.height();
            texture = textureFromImage(frame, QRectF(-source.x() * sx, -source.y() * sy, frame.width() * sx,
                                                     frame.height() * sy),
                                       size, false, &factor);
            (void)sourceSize;
        }
        dropStill();
    } else if (context.usesLiveImage()) {
        if (liveImage_.isNull() || !(liveOrigSize_.width() > 0) || !(liveOrigSize_.height() > 0)) return false;
        const double sx = ctxSize.width() / source.width(), sy = ctxSize.height() / source.height();
        const QSizeF o = liveOrigSize_;
        texture = textureFromImage(liveImage_, QRectF(-source.x() * sx, -source.y() * sy, o.width() * sx, o.height() * sy),
                                   ctxSize, true, &factor);
        dropStill();
    } else if (context.usesNdiImage()) {
        return false;
    } else {
        // The placement is drawn with the texture, so only new image data
        // builds it again.
        texture = stillTexture(context.bgImgData());
        if (texture.isNull()) return false;
        // Only the part the placement shows goes into the texture: tens of
        // megapixels took the window a second and more to hand over, most
        // of them never drawn. A new part is handed over when the
        // placement reaches past the one there.
        const QRect part = stillPart(context, texture.size());
        if (!stillUploaded_ || !stillPart_.contains(part)) {
            upload(gl, texture, part);
            stillPart_ = part;
            stillUploaded_ = true;
        }
        imageScaleFactor_ = 1.0;
        ready_ = true;
        return !wasReady;
    }
    if (texture.isNull()) return false;
    upload(gl, texture, QRect());
    imageScaleFactor_ = factor;
    ready_ = true;
    return !wasReady;
}

bool PmContextBackground::drawBgImage(QOpenGLFunctions_2_1& gl, const PmContext& context) const {
    if (!ready_ || !texture_) return false;
    const QRectF r = context.source_rect();
    gl.glDisable(GL_BLEND);
    gl.glEnable(GL_TEXTURE_2D);
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    const float b = ghostBrightness(context.dmx_ghost());
    gl.glColor4f(b, b, b, 1);
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const bool still = !context.usesAvfImage() && !context.usesLiveImage() && !context.usesNdiImage();
    // A still image is smoothed; the server's and the camera's pictures
    // show their pixels as they are, so that the operator can place
    // fixtures on them.
    const GLint filter = still ? GL_LINEAR : GL_NEAREST;
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const QRect part = still ? stillPart_ : textureImage_.rect();
    const double tw = part.width(), th = part.height();
    gl.glMatrixMode(GL_TEXTURE);
    gl.glPushMatrix();
    gl.glLoadIdentity();
    QSizeF extent(tw, th);
    if (still) {
        // A texture coordinate is moved by the image rectangle's origin,
        // then turned about the centre.
        const QRectF img = context.bgimage_rect();
        extent = img.size();
        gl.glScalef(float(1.0 / tw), float(1.0 / th), 1);
        gl.glTranslatef(float(-part.x()), float(-part.y()), 0);
        gl.glTranslatef(float(r.width() / 2), float(r.height() / 2), 0);
        gl.glRotatef(context.bgimage_rotate(), 0, 0, -1);
        gl.glTranslatef(float(-r.width() / 2), float(-r.height() / 2), 0);
        gl.glTranslatef(float(img.x()), float(img.y()), 0);
    } else {
        gl.glScalef(float(1.0 / tw), float(1.0 / th), 1);
    }
    const float ex = float(extent.width()), ey = float(extent.height());
    const float x0 = float(int(r.left())), y0 = float(int(r.top()));
    const float x1 = float(int(r.right())), y1 = float(int(r.bottom()));
    gl.glBegin(GL_QUADS);
    gl.glTexCoord2f(0, 0);
    gl.glVertex2f(x0, y0);
    gl.glTexCoord2f(ex, 0);
    gl.glVertex2f(x1, y0);
    gl.glTexCoord2f(ex, ey);
    gl.glVertex2f(x1, y1);
    gl.glTexCoord2f(0, ey);
    gl.glVertex2f(x0, y1);
    gl.glEnd();
    gl.glPopMatrix();
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glDisable(GL_TEXTURE_2D);
    return true;
}

bool PmContextBackground::updateLiveImage(KeloObject* kelo, const PmContext& context) {
    if (!kelo || !context.usesLiveImage()) return false;
    const int32_t id = context.source_id();
    kelo->imageRequest_V4(&liveRequest_, id > 0 ? id : 0, 0, id < 0 ? -id : 0, -1);
    KeloImage* image = kelo->imageWithRequest(liveRequest_);
    if (!image || image->imageData().isEmpty() || image->imageData() == liveData_) return false;
    QSize size;
    const QImage decoded = decodeImage(image->imageData(), &size);
    if (decoded.isNull()) return false;
    liveData_ = image->imageData();
    liveImage_ = decoded;
    liveOrigSize_ = image->originalSize().isValid() && !image->originalSize().isEmpty() ? image->originalSize()
                                                                                         : QSizeF(size);
    return true;
}

bool PmContextBackground::clearLiveImage() {
    if (liveImage_.isNull() && liveData_.isEmpty()) return false;
    liveImage_ = QImage();
    liveData_.clear();
    liveOrigSize_ = QSizeF();
    liveRequest_ = KlReqV4{};
    ready_ = false;
    return true;
}

QSize PmContextBackground::bgOrigDimensions(const PmContext& context) {
    if (context.bgImgData().isEmpty()) return {};
    if (isStill(context.bgImgData())) return bgOrigDimensions_;
    return BoundedImageReader::announcedSize(context.bgImgData());
}

QString PmContextBackground::bgImageError(const PmContext& context) {
    if (!context.wantsStoredBgImage()) return {};
    if (isStill(context.bgImgData())) return stillError_;
    if (decoding_ && sameImageData(decoding_->data, context.bgImgData())) return {};
    QString why;
    BoundedImageReader::announcedSize(context.bgImgData(), &why);
    return why;
}
