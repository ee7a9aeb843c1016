/*
 * Renders a text label into an image, keeps a rectangle texture in step with it and draws it at a
 * fixed pixel size inside a zoomed view. updateWithString renders the full-size image and, when
 * autosizing, a small one; drawGLunscaled then scales the item's geometry, lets placeForTexture
 * choose between the two images and cut the small text, uploads if glTextureUpdateNeeded_ is set,
 * and lets placeUnscaled settle the final offset. placeForTexture must run before placeUnscaled,
 * which starts from the offset it stored, and finishDrawItemText sizes its quad by currentSize_,
 * taken when the image is loaded.
 */
#include "graphics/GLStringUnscaled.h"

#include "foundation/OmLog.h"
#include "foundation/VNSStringUtilCategory.h"
#include "graphics/ImageGeometry.h"
#include "graphics/ImageUtilColours.h"
#include "graphics/VertGeometry.h"

#include <QLineF>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

#ifndef GL_TEXTURE_RECTANGLE_ARB
#define GL_TEXTURE_RECTANGLE_ARB 0x84F5
#endif

namespace {

// Null without a current context, or when that context cannot supply the 2.1 functions, as with a
// core profile; callers test for it before any GL call.
QOpenGLFunctions_2_1* legacyGL() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return nullptr;
    return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context);
}

// The image is painted in y-up coordinates (origin bottom-left), so the corner
// geometry and the mirrors mean the same as on the image's own axes. Text
// itself is laid out y-down, so each text rectangle is flipped back locally.
void drawTextYUp(QPainter& painter, const AttributedString& text, const QRectF& rect) {
    painter.save();
    // The rectangle's upper edge becomes the local origin and y runs down from it: for a height of
    // 12 at y 0, local 0 lands on 12 and local 12 on 0.
    painter.translate(rect.x(), rect.y() + rect.height());
    painter.scale(1, -1);
    text.draw(painter, QRectF(0, 0, rect.width(), rect.height()));
    painter.restore();
}

bool sameColour(const QColor& a, const QColor& b) {
    // An invalid colour stands for none, so two invalid ones are equal whatever components they
    // hold.
    if (a.isValid() != b.isValid()) return false;
    return !a.isValid() || a == b;
}

// The least n in [low, high] for which `fits(n)` holds, where it holds for
// every n above one that does; high + 1 when none does.
int leastFitting(int low, int high, const std::function<bool(int)>& fits) {
    while (low <= high) {
        const int n = low + (high - low) / 2;
        if (fits(n))
            high = n - 1;
        else
            low = n + 1;
    }
    // low has moved past each n that failed and high sits just below the least that fitted, so low
    // is the answer, or one past the original high.
    return low;
}

// `text` cut to `width` with its characters [from, to) kept whole: the start
// through them, then as much of the end as fits ("Output 002…Master"); else
// them with as much as fits of what comes before ("…t 002…"). Empty when
// even they alone are wider.
AttributedString cutKeeping(const AttributedString& text, double width, int from, int to) {
    const int length = text.length();
    const auto dots = [&text](int at) {
        return AttributedString(QString(QChar(0x2026)), text.attributesAt(at));
    };
    const auto fits = [width](const AttributedString& s) { return s.size().width() <= width; };
    const auto endKept = [&](int tail) {
        // The dots take the attributes of the first character dropped, which is why this is used
        // only while `to` is inside the text.
        AttributedString s = text.mid(0, to);
        s.append(dots(to));
        s.append(text.mid(length - tail, tail));
        return s;
    };
    if (to < length) {
        // The most of the end: the least of it dropped.
        const int most = length - to - 1;
        // The search needs widths that shrink as n grows, so n counts characters dropped, not
        // kept. A result of most + 1 means that even the start with bare dots is too wide.
        const int dropped = leastFitting(0, most, [&](int n) { return fits(endKept(most - n)); });
        if (dropped <= most) return endKept(most - dropped);
    }
    const auto startCut = [&](int start) {
        AttributedString s = dots(start - 1);
        s.append(text.mid(start, to - start));
        if (to < length) s.append(dots(to));
        return s;
    };
    // Starting at 1 leaves a dropped character for the leading dots to replace. With from at 0 the
    // range is empty, the result 1 exceeds it, and the empty text is returned.
    const int start = leastFitting(1, from, [&](int n) { return fits(startCut(n)); });
    return start <= from ? startCut(start) : AttributedString();
}

int sharedStart(const QString& a, const QString& b) {
    // Bounded by the shorter text, so a text that begins another counts in full: "A 1" and "A 11"
    // share 3.
    const qsizetype n = std::min(a.size(), b.size());
    qsizetype i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return int(i);
}

int sharedEnd(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    // Counted without regard to the shared start, so the two may overlap in a short text;
    // distinctParts sorts that out.
    qsizetype i = 0;
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
    return int(i);
}

}  // namespace

std::vector<std::pair<int, int>> distinctParts(const QStringList& texts) {
    std::vector<std::pair<int, int>> parts(size_t(texts.size()), {0, 0});
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const QString& text = texts[i];
        int start = 0, end = 0;
        bool others = false;
        for (qsizetype j = 0; j < texts.size(); ++j) {
            // Twins are skipped, since a shared start as long as the text itself would hide what
            // differs from the rest.
            if (j == i || texts[j] == text) continue;
            others = true;
            // The longest match with any other text decides, so the part left over differs from
            // the closest neighbour too.
            start = std::max(start, sharedStart(text, texts[j]));
            end = std::max(end, sharedEnd(text, texts[j]));
        }
        if (!others) continue;
        // For "Output 002 - NO DMX Master" beside "Output 003 - NO DMX Master", start is 9 and end
        // 16, giving [9, 10), which the loops widen to [7, 10). Where start and end overlap, the
        // max keeps the range from running backwards: "A 1" beside "A 11" gives [3, 3), widened to
        // [2, 3).
        int from = start, to = std::max(from, int(text.size()) - end);
        while (from > 0 && text[from - 1].isLetterOrNumber()) --from;
        while (to < text.size() && text[to].isLetterOrNumber()) ++to;
        parts[size_t(i)] = {from, to};
    }
    return parts;
}

void tellLabelsApart(const std::vector<GLStringUnscaled*>& labels) {
    QStringList texts;
    // The ranges index into string(), so the labels need their texts before this call. A changed
    // range shows up in the image when the label is next placed.
    for (const GLStringUnscaled* label : labels) texts << label->string();
    const std::vector<std::pair<int, int>> parts = distinctParts(texts);
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i]->setDistinctPart(parts[i].first, parts[i].second);
}

GLStringUnscaled::GLStringUnscaled() = default;
GLStringUnscaled::~GLStringUnscaled() = default;

// Null until the first updateWithString has created the images; after that the result may still
// hold a null image.
const CoreGLStringUnscaled* GLStringUnscaled::inUse() const {
    return usingMiniSize_ ? miniGlString_.get() : glString_.get();
}

QSizeF GLStringUnscaled::currentSize() const {
    const CoreGLStringUnscaled* s = inUse();
    return s ? s->size : QSizeF();
}

void GLStringUnscaled::updateWithString(const QString& string, const QColor& bgColor,
                                        const QColor& fgColor, double rotation) {
    const QString text = string.isEmpty() ? QStringLiteral("<no name>") : string;
    // A null string_ marks a label that has had no text yet, so its first update renders even if
    // nothing else differs.
    bool changed = string_.isNull() || string_ != text;
    if (!sameColour(backgroundColor_, bgColor)) changed = true;
    if (rotation != rotation_) {
        rotation_ = rotation;
        changed = true;
    }
    // The setters only record a request; the drawn copy follows here, so that rendering works from
    // the flags this image was made with and a later request shows up as a change.
    auto takeFlag = [&changed](bool requested, bool& drawn) {
        if (requested != drawn) {
            drawn = requested;
            changed = true;
        }
    };
    takeFlag(flipHorizontal_, flipHorizontalDrawn_);
    takeFlag(flipVertical_, flipVerticalDrawn_);
    takeFlag(flipHorizontalAndVertical_, flipHorizontalAndVerticalDrawn_);
    if (!changed) return;

    // The matrix must be ready before imageWithAttrString, which turns the text's corners with it.
    // No rotation gets the exact identity, free of rounding.
    if (rotation_ == 0) {
        rotate2dMtx_[0] = 1;
        rotate2dMtx_[1] = 0;
        rotate2dMtx_[2] = 0;
        rotate2dMtx_[3] = 1;
    } else {
        rotationMatrix2d(rotation_, rotate2dMtx_);
    }
    backgroundColor_ = bgColor;
    string_ = text;
    if (!glString_) glString_ = std::make_unique<CoreGLStringUnscaled>();
    if (!miniGlString_) miniGlString_ = std::make_unique<CoreGLStringUnscaled>();
    // Both old images go first, so that a small one left from an earlier autosizing update cannot
    // pass for current below.
    glString_->cgImageRef = QImage();
    miniGlString_->cgImageRef = QImage();

    AttributedString attr = attrStringWithColor(
        text, fgColor.isValid() ? fgColor : ImageUtilColours::shared().defaultTextColor());
    if (fontSize_ != 0) ::setFontSize(attr, fontSize_);
    ::setBackgroundColor(attr, backgroundColor_);

    imageWithAttrString(attr, rotation_, *glString_);
    currentSize_ = glString_->size;
    // The cut belongs to the old text; width 0 marks the new one as shown whole.
    miniText_ = AttributedString();
    miniShown_.clear();
    miniElidedTo_ = 0;
    if (autosizeFont_) {
        ::setFontSize(attr, kMiniFontSize);
        attr.modifyAttributes({0, attr.length()},
                              [](TextAttributes& a) { a.lineBreakMode = LineBreakMode::TruncateMiddle; });
        // The whole text is kept, because fitMiniText makes each cut from it and can so lengthen
        // the text again when the item grows.
        miniText_ = attr;
        miniShown_ = attr.string();
        imageWithAttrString(attr, rotation_, *miniGlString_);
    }
    // The small copy is gone unless it was just rendered again.
    if (miniGlString_->cgImageRef.isNull()) usingMiniSize_ = false;
    glTextureUpdateNeeded_ = true;
}

QImage GLStringUnscaled::imageWithAttrString(const AttributedString& text, double rotation,
                                             CoreGLStringUnscaled& glString) {
    const QRectF r = integralRect(QRectF(QPointF(0, 0), text.size()));
    const double w = r.width(), h = r.height();
    // The corners and sizes are filled in before the image is attempted, so they are valid even
    // when the text is empty or memory runs out.
    nsGetVertsFromRect(glString.attrStrVerts, r);
    glString.origSize = r.size();

    const bool turned = rotation != 0 || flipHorizontalDrawn_ || flipVerticalDrawn_ ||
                        flipHorizontalAndVerticalDrawn_;
    // Width plus height is never less than the diagonal, so the text fits in the square at any
    // angle and its size does not depend on the rotation.
    const double side = w + h;
    glString.size = turned ? QSizeF(side, side) : QSizeF(w, h);
    glString.midPoint = QPointF(glString.size.width() / 2, glString.size.height() / 2);
    glString.cgImageRef = QImage();
    if (glString.size.isEmpty()) return QImage();

    QImage image(int(glString.size.width()), int(glString.size.height()),
                 QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        OmLogNoFlood(kOmLogError, "GLStringUnscaled: no memory for a %gx%g text image",
                     glString.size.width(), glString.size.height());
        return QImage();
    }
    image.fill(Qt::transparent);
    rotationOffset_ = QPointF(0, 0);
    {
        // The inner block ends the painter before the image is stored and returned, as a QImage
        // should not be shared while it is being painted on.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        // From here y = 0 is the image's bottom row and y grows upwards.
        painter.translate(0, image.height());
        painter.scale(1, -1);
        if (turned) {
            const double c = side / 2;
            painter.translate(c, c);
            bool mirrored = false;
            // One mirror at most is applied: horizontal goes before vertical, and vertical before
            // both together.
            if (flipHorizontalDrawn_) {
                painter.scale(-1, 1);
                mirrored = true;
            } else if (flipVerticalDrawn_) {
                painter.scale(1, -1);
                mirrored = true;
            } else if (flipHorizontalAndVerticalDrawn_) {
                painter.scale(-1, -1);
            }
            // A mirror reverses the sense of the rotation applied inside it, so the angle is
            // negated to turn the text the same way as its corners. Mirroring both axes is a half
            // turn and reverses nothing.
            painter.rotate(mirrored ? -rotation : rotation);
            painter.translate(-c, -c);
            // Centres the text in the square. For 60x12 the side is 72 and c is 36, so the text
            // starts at (6, 30) and its middle is at (36, 36).
            rotationOffset_ = QPointF(h / 2, c - h / 2);
            drawTextYUp(painter, text, QRectF(rotationOffset_, QSizeF(w, h)));
            const double* m = rotate2dMtx_;
            // The corners are turned about the text's own centre and moved to the square's. They
            // ignore the mirrors, which map the rectangle onto itself.
            for (QPointF& p : glString.attrStrVerts) {
                const double dx = p.x() - w / 2, dy = p.y() - h / 2;
                p = QPointF(dx * m[0] + dy * m[2] + c, dx * m[1] + dy * m[3] + c);
            }
        } else if (embossedColor_.isValid()) {
            // Two copies in the emboss colour, shifted right and down, lie under the text, so the
            // text has to be drawn last. Rotated or mirrored text gets no emboss.
            AttributedString emboss = text;
            ::setColor(emboss, embossedColor_);
            drawTextYUp(painter, emboss, QRectF(1, -2, w, h));
            drawTextYUp(painter, emboss, QRectF(2, -1, w, h));
            drawTextYUp(painter, text, QRectF(0, 0, w, h));
        } else {
            drawTextYUp(painter, text, QRectF(0, 0, w, h));
        }
    }
    glString.cgImageRef = image;
    return image;
}

bool GLStringUnscaled::placeForTexture(const QPointF* verts, const QRectF& rect) {
    if (!glString_ || glString_->cgImageRef.isNull()) return false;
    // Puts the image's middle on the item's: for an item of 100x20 at the origin and a text of
    // 60x12, the offset is (50, 10) - (30, 6) = (20, 4).
    unscaledCenter_ = rect.center();
    currentDrawAtOffset_ = unscaledCenter_ - glString_->midPoint;
    hitTestVert_ = glString_->attrStrVerts[0] + currentDrawAtOffset_;

    if (verts && autosizeFont_) {
        // The test uses the full-size text even while the small copy is in use, so the label can
        // switch back once there is room. As the text is centred, one corner stands for the whole.
        const bool fits = nsHitTest(verts, 4, nsGetBounds(verts), hitTestVert_);
        if (!fits && !usingMiniSize_ && miniGlString_ && !miniGlString_->cgImageRef.isNull()) {
            // The texture holds the other image, of another size, so a switch in either direction
            // calls for an upload.
            usingMiniSize_ = true;
            glTextureUpdateNeeded_ = true;
        } else if (fits && usingMiniSize_) {
            usingMiniSize_ = false;
            glTextureUpdateNeeded_ = true;
        }
        // The text runs along the second edge of the quadrilateral.
        if (usingMiniSize_) fitMiniText(QLineF(verts[1], verts[2]).length() - 2 * kMiniMargin);
    }
    // Also true for an upload still pending from an earlier render or draw, not just for a change
    // made here.
    return glTextureUpdateNeeded_;
}

void GLStringUnscaled::fitMiniText(double room) {
    if (miniText_.isEmpty()) return;
    // Cut in steps, so that zooming renders the text again only now and then;
    // a name cut to nothing tells nothing, so some of it stays.
    int width = 0;
    // Rounds down to a whole step: room for 61 gives 56. Room for 10 would give 8, and a tiny item
    // may even make room negative; both are raised to 24.
    if (miniText_.size().width() > room)
        width = std::max(kLeastMiniWidth, int(room) / kMiniWidthStep * kMiniWidthStep);
    // Room that changes within one step ends here, without a new render or upload.
    if (width == miniElidedTo_) return;
    miniElidedTo_ = width;
    AttributedString shown = miniText_;
    if (width > 0) {
        const auto [from, to] = distinctPart_;
        // The range was set separately from the text, so it is used for a cut only if it lies
        // within the text.
        if (from < to && to <= miniText_.length()) shown = cutKeeping(miniText_, width, from, to);
        // Without a distinct part, or when that part alone is too wide, the text is cut by its own
        // truncation mode, the middle one set in updateWithString.
        if (from >= to || shown.isEmpty()) shown = miniText_.truncatedToWidth(width);
    }
    miniShown_ = shown.string();
    imageWithAttrString(shown, rotation_, *miniGlString_);
    glTextureUpdateNeeded_ = true;
}

void GLStringUnscaled::setDistinctPart(int from, int to) {
    // A range that runs backwards becomes an empty one at `from`.
    const std::pair<int, int> part{from, std::max(from, to)};
    if (part == distinctPart_) return;
    distinctPart_ = part;
    // The cut in use may hide what now tells the label apart.
    if (miniElidedTo_ != 0) miniElidedTo_ = -1;
}

const QImage& GLStringUnscaled::textureImage() const {
    // Gives callers a valid reference to a null image before the first update.
    static const QImage none;
    const CoreGLStringUnscaled* image = inUse();
    return image ? image->cgImageRef : none;
}

// For callers that load textureImage() themselves: call it after the load, since the quad is drawn
// at the size recorded here.
void GLStringUnscaled::setTextureLoaded() {
    if (const CoreGLStringUnscaled* image = inUse()) currentSize_ = image->size;
    glTextureUpdateNeeded_ = false;
}

void GLStringUnscaled::updateGLTextureIfNeeded(uint32_t texture, const QPointF* verts,
                                               const QRectF& rect) {
    if (!placeForTexture(verts, rect)) return;
    const CoreGLStringUnscaled* image = inUse();
    currentSize_ = image->size;
    if (!legacyGL()) {
        // Kept pending, so that the texture is loaded once a context is current.
        OmLogNoFlood(kOmLogWarning, "GLStringUnscaled: no current GL context for the upload");
        return;
    }
    glTextureUpdateNeeded_ = false;
    // The image has this texture to itself, so an origin left from a shared texture must not shift
    // the texture coordinates.
    textureOrigin_ = QPointF();
    uploadRectangleTexture(texture, image->cgImageRef);
}

void uploadRectangleTexture(uint32_t texture, const QImage& bitmap) {
    QOpenGLFunctions_2_1* gl = legacyGL();
    if (!gl || bitmap.isNull()) return;
    gl->glColor4f(1, 1, 1, 1);
    gl->glMatrixMode(GL_TEXTURE);
    gl->glLoadIdentity();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glDisable(GL_BLEND);
    gl->glEnable(GL_TEXTURE_RECTANGLE_ARB);
    gl->glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    // The unpack state is shared with every other upload of the context, so
    // it is put back afterwards.
    GLint alignment = 4, rowLength = 0;
    gl->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    gl->glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A 32-bit QImage has no padding between rows, so the row length in pixels is simply the
    // width.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, bitmap.width());
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With GL_RGBA the reversed packed type takes red from the lowest byte, which on a
    // little-endian machine is the R, G, B, A byte order of the image.
    gl->glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, bitmap.width(), bitmap.height(), 0,
                     GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, bitmap.constBits());
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    gl->glDisable(GL_TEXTURE_RECTANGLE_ARB);
}

void GLStringUnscaled::drawGLunscaled(uint32_t texture, const QRectF& rect, const QPointF* verts,
                                      int32_t constraints, const QPointF& indention,
                                      float scaleFactorX, float scaleFactorY,
                                      const float* colorMultiplier) {
    // Placement works in zoomed units, where one unit is one image pixel: at a scale of 2 an item
    // 50 wide becomes 100, while the text keeps its size.
    const double sx = scaleFactorX, sy = scaleFactorY;
    const QRectF zoomed(rect.x() * sx, rect.y() * sy, rect.width() * sx, rect.height() * sy);
    QPointF quad[4];
    if (verts) {
        for (int i = 0; i < 4; ++i) quad[i] = QPointF(verts[i].x() * sx, verts[i].y() * sy);
    }
    const QPointF* scaled = verts ? quad : nullptr;
    updateGLTextureIfNeeded(texture, scaled, zoomed);
    if (!glString_ || glString_->cgImageRef.isNull()) return;

    // Must follow the update above, which stores the centred offset and decides which of the
    // images is in use.
    const QPointF offset = placeUnscaled(scaled, constraints, indention);

    QOpenGLFunctions_2_1* gl = legacyGL();
    if (!gl) return;
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPushMatrix();
    // Undoes the zoom, so neither factor may be zero. The translation comes after it and is
    // therefore in the zoomed units of the offset.
    gl->glScalef(1 / scaleFactorX, 1 / scaleFactorY, 1);
    gl->glTranslatef(float(offset.x()), float(offset.y()), 0);
    finishDrawItemText(texture, colorMultiplier);
    // finishDrawItemText leaves the matrix mode alone, so this pops the projection pushed above.
    gl->glPopMatrix();
    gl->glMatrixMode(GL_MODELVIEW);
}

QPointF GLStringUnscaled::placeUnscaled(const QPointF* scaled, int32_t constraints,
                                        const QPointF& indention) {
    // This is the centred offset from placeForTexture, overwritten below with the final one;
    // placing again without a fresh placeForTexture would add the indention twice.
    QPointF offset = currentDrawAtOffset_;
    QPointF indent = indention;
    // Codes that read the quadrilateral fall back to centring without one.
    if (constraints == 6 && scaled) {
        offset = scaled[1] - glString_->attrStrVerts[1];
    } else if (constraints >= 1000 && constraints <= 1003 && scaled) {
        offset = scaled[constraints - 1000] - glString_->midPoint;
    } else if (constraints == 0 && scaled && autosizeFont_ && usingMiniSize_) {
        const CoreGLStringUnscaled& mini = *miniGlString_;
        // The stored offset was worked out for the full-size image, so the small one is centred
        // anew by its own middle.
        offset = unscaledCenter_ - mini.midPoint;
        if (!nsHitTest(scaled, 4, nsGetBounds(scaled), mini.attrStrVerts[0] + offset)) {
            // Still too big: the middle of the text's first edge goes on the middle of the item's
            // first edge, with 2 units more indention along the text.
            const QPointF edgeMid = (scaled[0] + scaled[1]) / 2;
            const QPointF textEdgeMid = (mini.attrStrVerts[0] + mini.attrStrVerts[1]) / 2;
            offset = edgeMid - textEdgeMid;
            indent.rx() += 2;
        }
    }
    if (!indent.isNull()) {
        // The indention is given along the text's axes, so it is turned with the text.
        const double* m = rotate2dMtx_;
        offset +=
            QPointF(indent.x() * m[0] + indent.y() * m[2], indent.x() * m[1] + indent.y() * m[3]);
    }
    // Whole units keep the image's pixels on the screen's. Truncation goes towards zero: 20.7
    // becomes 20 and -3.7 becomes -3.
    offset = QPointF(std::trunc(offset.x()), std::trunc(offset.y()));
    currentDrawAtOffset_ = offset;
    const CoreGLStringUnscaled* image = inUse();
    for (int i = 0; i < 4; ++i) drawnAttrStrVerts_[i] = image->attrStrVerts[i] + offset;
    return offset;
}

void GLStringUnscaled::finishDrawItemText(uint32_t texture, const float* colorMultiplier) {
    QOpenGLFunctions_2_1* gl = legacyGL();
    if (!gl) return;
    static const float kWhite[4] = {1, 1, 1, 1};
    gl->glDisable(GL_BLEND);
    gl->glEnable(GL_TEXTURE_RECTANGLE_ARB);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glEnable(GL_BLEND);
    // The quad starts at the origin, as the caller's matrix holds the offset; only the source
    // rectangle moves with textureOrigin_ when labels share a texture.
    const QRectF r(QPointF(0, 0), currentSize_);
    glDrawTexture2D(QRectF(textureOrigin_, currentSize_), r, 1, colorMultiplier ? colorMultiplier : kWhite);
    gl->glDisable(GL_BLEND);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    gl->glDisable(GL_TEXTURE_RECTANGLE_ARB);
}

void glDrawTexture2D(const QRectF& textureRect, const QRectF& destRect, signed char flip,
                     const float* color) {
    QOpenGLFunctions_2_1* gl = legacyGL();
    if (!gl) return;
    const QRectF& t = textureRect;
    const QRectF& d = destRect;
    // Texture coordinates are in texels, not 0 to 1, as rectangle textures expect.
    const float s0 = std::trunc(t.x()), s1 = std::trunc(t.x() + t.width());
    const float t0 = std::trunc(t.y()), t1 = std::trunc(t.y() + t.height());
    const float x0 = std::trunc(d.x()), x1 = std::trunc(d.x() + d.width());
    const float low = std::trunc(d.y()), high = std::trunc(d.y() + d.height());
    // ya goes with the texture's last row, t1. For a 60x12 quad at the origin with flip set, row 0
    // is drawn at y 0 and row 12 at y 12.
    const float ya = flip ? high : low;
    const float yb = flip ? low : high;
    if (color) gl->glColor4fv(color);
    gl->glBegin(GL_QUADS);
    gl->glTexCoord2f(s0, t1);
    gl->glVertex2f(x0, ya);
    gl->glTexCoord2f(s1, t1);
    gl->glVertex2f(x1, ya);
    gl->glTexCoord2f(s1, t0);
    gl->glVertex2f(x1, yb);
    gl->glTexCoord2f(s0, t0);
    gl->glVertex2f(x0, yb);
    gl->glEnd();
}
