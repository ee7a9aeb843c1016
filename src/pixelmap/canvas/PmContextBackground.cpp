#include "pixelmap/canvas/PmContextBackground.h"

#include "foundation/KeloPrintfLog.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/camera/PmContextCapture.h"
#include "serverlink/KeloImage.h"
#include "serverlink/KeloObject.h"

#include <QBuffer>
#include <QImageReader>
#include <QOpenGLFunctions_2_1>
#include <QPainter>

#include <cmath>

PmContextBackground::PmContextBackground(PmContextCapture* capture) : capture_(capture) {}

PmContextBackground::~PmContextBackground() = default;

float PmContextBackground::ghostBrightness(float dmxGhost) {
    return dmxGhost >= 0 && dmxGhost < 0.75f ? dmxGhost / 0.75f : 1.0f;
}

QImage PmContextBackground::decodeImage(const QByteArray& data, QSize* size) {
    if (size) *size = QSize();
    if (data.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize announced = reader.size();
    if (!announced.isValid() || announced.width() > kMaxImageSide || announced.height() > kMaxImageSide ||
        qint64(announced.width()) * announced.height() > kMaxImagePixels)
        return {};
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() > kMaxImageSide ||
        image.height() > kMaxImageSide || qint64(image.width()) * image.height() > kMaxImagePixels)
        return {};
    if (size) *size = image.size();
    return image;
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
    QImage texture(size, QImage::Format_RGBA8888_Premultiplied);
    texture.fill(Qt::transparent);
    QPainter p(&texture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(subRect.topLeft() / f, subRect.size() / f), image);
    return texture;
}

void PmContextBackground::upload(QOpenGLFunctions_2_1* gl, const QImage& image) {
    textureImage_ = image;
    if (!gl || image.isNull()) return;
    if (!texture_) gl->glGenTextures(1, &texture_);
    gl->glBindTexture(GL_TEXTURE_2D, texture_);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     image.constBits());
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void PmContextBackground::releaseTexture(QOpenGLFunctions_2_1* gl) {
    if (gl && texture_) gl->glDeleteTextures(1, &texture_);
    texture_ = 0;
    ready_ = false;
    prevBgImgDataIncrement_ = ~uint64_t(0);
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
            texture = QImage(ctxSize.toSize().expandedTo(QSize(1, 1)), QImage::Format_RGBA8888_Premultiplied);
            texture.fill(Qt::transparent);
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
    } else if (context.usesLiveImage()) {
        if (liveImage_.isNull() || !(liveOrigSize_.width() > 0) || !(liveOrigSize_.height() > 0)) return false;
        const double sx = ctxSize.width() / source.width(), sy = ctxSize.height() / source.height();
        const QSizeF o = liveOrigSize_;
        texture = textureFromImage(liveImage_, QRectF(-source.x() * sx, -source.y() * sy, o.width() * sx, o.height() * sy),
                                   ctxSize, true, &factor);
    } else if (context.usesNdiImage()) {
        return false;
    } else {
        if (context.bgImgDataIncrement() == prevBgImgDataIncrement_ && !textureImage_.isNull()) {
            ready_ = true;
            return !wasReady;
        }
        prevBgImgDataIncrement_ = context.bgImgDataIncrement();
        const QImage image = decodeImage(context.bgImgData(), &bgOrigDimensions_);
        if (image.isNull()) {
            textureImage_ = QImage();
            return false;
        }
        texture = textureFromImage(image, QRectF(QPointF(0, 0), image.size()), image.size(), false, &factor);
    }
    if (texture.isNull()) return false;
    upload(gl, texture);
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
    const double tw = textureImage_.width(), th = textureImage_.height();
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

QSize PmContextBackground::bgOrigDimensions(const PmContext& context) {
    if (context.bgImgData().isEmpty()) return {};
    if (context.bgImgDataIncrement() == prevBgImgDataIncrement_) return bgOrigDimensions_;
    QSize size;
    decodeImage(context.bgImgData(), &size);
    bgOrigDimensions_ = size;
    return size;
}
