/*
 * Builds pictures from other images, text and paths: tints, shades, colour-mapped copies, crops,
 * rotations, circled labels and gear icons. Input images are left alone; the result is painted on
 * a copy or a blankImage canvas, or computed pixel by pixel through mapPixels. colorLookupForAlpha
 * fills the table that imageWithColorLookup reads, and the two must agree on its order. Labels and
 * gears are painted on a StretchImage between lock and unlock, and the finished image is read only
 * after the unlock. State that outlives a call is the flag for circled labels, their bold font and
 * the two cached gears.
 */
#include "graphics/ImageUtilCategory.h"

#include "foundation/OmLog.h"
#include "foundation/OmxImageUtil.h"
#include "foundation/VNSStringUtilCategory.h"
#include "graphics/ImageGeometry.h"
#include "graphics/ImageUtilColours.h"
#include "graphics/StretchImage.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Entries per axis of the table made by colorLookupForAlpha: 32 x 32 x 32 entries of four floats,
// 524288 bytes. imageWithColorLookup works out the side from the byte count and does not use this
// constant.
constexpr int kCubeSide = 32;

QImage mirroredIf(QImage image, bool flipped) {
    return flipped ? image.mirrored(false, true) : image;
}

float clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// 30 % of the way from black to the colour: the embossing shade.
QColor blendedShade(const QColor& colour) {
    return QColor::fromRgbF(colour.redF() * 0.3f, colour.greenF() * 0.3f, colour.blueF() * 0.3f,
                            colour.alphaF());
}

// All values run 0..1, hue included. Greys have no hue and get h 0.
void rgbToHsv(float r, float g, float b, float& h, float& s, float& v) {
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float d = mx - mn;
    v = mx;
    s = mx > 0 ? d / mx : 0;
    if (d <= 0) {
        h = 0;
    } else if (mx == r) {
        // Between red and magenta g - b is negative; adding 6 and wrapping keeps the hue positive.
        // (1, 0, 0.5) gives -0.5, then 5.5, and finally h 0.917.
        h = std::fmod((g - b) / d + 6.0f, 6.0f);
    } else if (mx == g) {
        h = (b - r) / d + 2.0f;
    } else {
        h = (r - g) / d + 4.0f;
    }
    h /= 6.0f;
}

void hsvToRgb(float h, float s, float v, float& r, float& g, float& b) {
    // Whole part of h6 picks one of six sectors, and f is the position inside it. Hue 0.917 gives
    // sector 5 and f 0.5, which at full s and v leads back to (1, 0, 0.5).
    const float h6 = std::fmod(h, 1.0f) * 6.0f;
    const int sector = int(h6) % 6;
    const float f = h6 - std::floor(h6);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (sector) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
}

// Calls fn(r, g, b, a) with straight (unpremultiplied) 0..1 floats for each
// pixel and stores what it leaves in them.
template <typename Fn>
QImage mapPixels(const QImage& image, Fn fn) {
    // Straight alpha is needed here, since premultiplied channels of a translucent pixel would
    // look darker to fn than its colour is. RGBA8888 also fixes the byte order as r, g, b, a on
    // every platform. The non-const scanLine() detaches, so the caller's image is not written even
    // when no conversion was needed.
    QImage work = image.convertToFormat(QImage::Format_RGBA8888);
    for (int y = 0; y < work.height(); ++y) {
        uchar* px = work.scanLine(y);
        for (int x = 0; x < work.width(); ++x, px += 4) {
            float c[4] = {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
            fn(c[0], c[1], c[2], c[3]);
            // fn may leave values outside 0..1, so they are clamped before being rounded to a
            // byte.
            for (int i = 0; i < 4; ++i) px[i] = uchar(std::lround(clamp01(c[i]) * 255.0f));
        }
    }
    return work.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

QImage tintedImageWithColor(const QImage& image, const QColor& color) {
    return tintedImageWithColor(image, color, false);
}

QImage tintedImageWithColor(const QImage& image, const QColor& color, bool flipped) {
    if (image.isNull()) return QImage();
    QImage out = blankImage(image.size());
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, mirroredIf(image, flipped));
    // SourceIn replaces the colour but scales it by the alpha already on the canvas: a
    // half-transparent pixel tinted opaque red becomes half-transparent red. The image therefore
    // has to be copied in first, as a mask.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    p.end();
    out.setText("name", image.text("name"));
    return out;
}

QImage adjustImage(const QImage& image, float angle) {
    // Angle 0 hands back the image as it is, in its own format; other angles (in radians) return
    // premultiplied ARGB32.
    if (angle == 0) return image;
    // Rotation about the grey axis in YIQ space: greys stay grey.
    const float c = std::cos(angle), s = std::sin(angle);
    // Each row sums to about 1 at any angle, which is what keeps greys in place. Alpha is not
    // touched.
    const float m[3][3] = {{0.299f + 0.701f * c + 0.168f * s, 0.587f - 0.587f * c + 0.330f * s,
                            0.114f - 0.114f * c - 0.497f * s},
                           {0.299f - 0.299f * c - 0.328f * s, 0.587f + 0.413f * c + 0.035f * s,
                            0.114f - 0.114f * c + 0.292f * s},
                           {0.299f - 0.300f * c + 1.250f * s, 0.587f - 0.588f * c - 1.050f * s,
                            0.114f + 0.886f * c - 0.203f * s}};
    return mapPixels(image, [&](float& r, float& g, float& b, float&) {
        const float nr = m[0][0] * r + m[0][1] * g + m[0][2] * b;
        const float ng = m[1][0] * r + m[1][1] * g + m[1][2] * b;
        const float nb = m[2][0] * r + m[2][1] * g + m[2][2] * b;
        r = nr, g = ng, b = nb;
    });
}

QImage imageWithBackgroundColor(const QImage& image, const QColor& color, float alpha,
                                bool flipped) {
    if (image.isNull()) return QImage();
    QImage out = blankImage(image.size());
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(out.rect(), color.isValid() ? color : QColor(Qt::transparent));
    // SourceAtop keeps the canvas's alpha, so the background alone decides how opaque the result
    // is. Over an opaque colour, an alpha of 0.25 mixes a quarter of an opaque image pixel with
    // three quarters of the background.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.setOpacity(alpha);
    p.drawImage(0, 0, mirroredIf(image, flipped));
    p.end();
    out.setText("name", image.text("name"));
    return out;
}

QByteArray colorLookupForAlpha(float alpha, float minBrightness, float maxBrightness,
                               float minSaturation, float maxSaturation) {
    const int n = kCubeSide;
    QByteArray data(n * n * n * 4 * int(sizeof(float)), Qt::Uninitialized);
    float* out = reinterpret_cast<float*>(data.data());
    // Red runs fastest and blue slowest. The at() lookup in imageWithColorLookup indexes in the
    // same order, so change both or neither.
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                float h, s, v;
                rgbToHsv(r / float(n - 1), g / float(n - 1), b / float(n - 1), h, s, v);
                // Squeezes brightness into the given range: with 0.2 and 0.8, black rises to 0.2,
                // white falls to 0.8 and 0.5 stays.
                v = v * (maxBrightness - minBrightness) + minBrightness;
                if (s > 0) {
                    // Colours below minSaturation lose their saturation altogether and come out of
                    // hsvToRgb as grey of brightness v.
                    s = s < minSaturation
                            ? 0
                            : (s - minSaturation) * (maxSaturation - minSaturation) + minSaturation;
                }
                float rr, gg, bb;
                hsvToRgb(h, s, v, rr, gg, bb);
                *out++ = rr;
                *out++ = gg;
                *out++ = bb;
                *out++ = alpha;
            }
        }
    }
    return data;
}

QImage imageWithColorLookup(const QImage& image, const QByteArray& cube, bool flipped) {
    if (cube.isEmpty() || image.isNull()) return QImage();
    const qsizetype entries = cube.size() / qsizetype(4 * sizeof(float));
    // The side is the cube root of the entry count, rounded because cbrt may land just beside the
    // whole number; the byte count is then checked exactly. 524288 bytes are 32768 entries, so n
    // is 32. A side below 2 is refused because interpolation needs two neighbours on each axis.
    const int n = int(std::lround(std::cbrt(double(entries))));
    if (n < 2 || qsizetype(n) * n * n * 4 * qsizetype(sizeof(float)) != cube.size()) {
        OmLogNoFlood(kOmLogWarning, "imageWithColorLookup: cube of %lld bytes is not n^3 RGBA",
                     static_cast<long long>(cube.size()));
        return QImage();
    }
    const float* lut = reinterpret_cast<const float*>(cube.constData());
    auto at = [&](int r, int g, int b, int ch) { return lut[((b * n + g) * n + r) * 4 + ch]; };
    QImage result =
        mapPixels(mirroredIf(image, flipped), [&](float& r, float& g, float& b, float& a) {
            const float in[3] = {r * (n - 1), g * (n - 1), b * (n - 1)};
            int i0[3];
            float f[3];
            for (int k = 0; k < 3; ++k) {
                // Capping at n - 2 keeps the upper neighbour inside the table. With n 32, a
                // channel of 1.0 gives 31, so i0 is 30 and f is 1, putting the full weight on
                // entry 31; 0.5 gives 15.5, halfway between 15 and 16.
                i0[k] = std::min(int(in[k]), n - 2);
                f[k] = in[k] - i0[k];
            }
            float outc[4];
            for (int ch = 0; ch < 4; ++ch) {
                float acc = 0;
                // Trilinear blend: the three bits of corner choose the lower or upper neighbour in
                // r, g and b, and the eight weights add up to 1.
                for (int corner = 0; corner < 8; ++corner) {
                    const int dr = corner & 1, dg = (corner >> 1) & 1, db = (corner >> 2) & 1;
                    const float w =
                        (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
                    acc += w * at(i0[0] + dr, i0[1] + dg, i0[2] + db, ch);
                }
                outc[ch] = acc;
            }
            // The table's alpha multiplies the pixel's own, so transparent pixels stay
            // transparent.
            r = outc[0], g = outc[1], b = outc[2], a = a * outc[3];
        });
    result.setText("name", image.text("name"));
    return result;
}

// Positive contrast lays black over the image and negative lays white, with the magnitude as
// strength, capped at 1. At 0.2 an opaque pixel keeps 80 % of its value; 0 changes nothing.
// SourceAtop leaves the image's alpha as it was.
QImage darkenedImageWithContrast(const QImage& image, float contrast) {
    if (image.isNull()) return QImage();
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QColor shade = contrast > 0 ? QColor(Qt::black) : QColor(Qt::white);
    shade.setAlphaF(std::min(std::fabs(contrast), 1.0f));
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(out.rect(), shade);
    return out;
}

QImage cgImageCopy(const QImage& image) {
    if (image.isNull()) return QImage();
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

QImage cgImageCopyFlipped(const QImage& image) {
    return cgImageCopy(image).mirrored(false, true);
}

QByteArray dataAsJpeg(const QImage& image) {
    QByteArray bytes;
    if (image.isNull()) return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    // JPEG has no alpha channel, so the image is first converted to a format without one.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32))) {
        OmLogNoFlood(kOmLogWarning, "dataAsJpeg: %s", qPrintable(writer.errorString()));
        // Returns a fresh empty array, as bytes may already hold part of a failed file.
        return QByteArray();
    }
    return bytes;
}

QImage imageWithCGImage(const QImage& image, float alpha) {
    if (image.isNull()) return QImage();
    QImage out = blankImage(image.size());
    QPainter p(&out);
    p.setOpacity(alpha);
    p.drawImage(0, 0, image);
    return out;
}

QImage imageWithColorInverted(const QImage& image) {
    if (image.isNull()) return QImage();
    // Inverts straight colours and leaves alpha alone. On premultiplied data an inverted channel
    // could exceed its alpha, which that format does not allow.
    QImage inv = image.convertToFormat(QImage::Format_RGBA8888);
    inv.invertPixels(QImage::InvertRgb);
    const int w = inv.width(), h = inv.height();
    // Brightness is taken for the whole image before any pixel is sharpened; otherwise neighbours
    // already changed would feed into the later ones.
    std::vector<float> luma(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar* px = inv.constScanLine(y);
        for (int x = 0; x < w; ++x, px += 4)
            luma[size_t(y) * w + x] = (0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2]);
    }
    constexpr float kSharpness = 0.4f;
    for (int y = 0; y < h; ++y) {
        uchar* px = inv.scanLine(y);
        for (int x = 0; x < w; ++x, px += 4) {
            float sum = 0;
            int count = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    // At the border only the neighbours that exist are averaged, four in a corner
                    // of a larger image, which is why count divides and not 9.
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
                    sum += luma[size_t(sy) * w + sx];
                    ++count;
                }
            }
            // Pushes a pixel away from its neighbourhood's mean: brightness 200 in a mean of 150
            // adds 20 to each channel, and a flat area gets 0. The same delta goes to r, g and b,
            // so the edge gains contrast without a colour shift until a channel is clamped.
            const float delta = kSharpness * (luma[size_t(y) * w + x] - sum / count);
            for (int c = 0; c < 3; ++c)
                px[c] = uchar(std::clamp(std::lround(px[c] + delta), 0L, 255L));
        }
    }
    QImage out = inv.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out.setText("name", image.text("name"));
    return out;
}

QImage rotatedImage(const QImage& image, int degrees) {
    if (image.isNull()) return QImage();
    const int pw = image.width(), ph = image.height();
    // Width and height are swapped, which fits quarter turns exactly: a 40 x 20 image turned by 90
    // fills a 20 x 40 canvas.
    QImage out = blankImage(QSize(ph, pw));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Read from the last transform to the first: the image's centre moves to the origin, is
    // rotated there, and then goes to the canvas's centre. Turning by 90 takes the top-left corner
    // to the bottom left.
    p.translate(ph / 2.0, pw / 2.0);
    // Counter-clockwise on screen: Qt's y-down rotation runs clockwise.
    p.rotate(-degrees);
    p.translate(-pw / 2.0, -ph / 2.0);
    p.drawImage(0, 0, image);
    return out;
}

QImage blankImage(QSize size) {
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so callers that blend onto the canvas depend on this
    // fill.
    out.fill(Qt::transparent);
    return out;
}

// Keeps the top-left part. A size larger than the image leaves the rest transparent on the right
// and below; a null image gives a blank canvas, and an empty size a null image.
QImage imageCroppedToSize(const QImage& image, const QSize& size) {
    if (size.width() <= 0 || size.height() <= 0) return QImage();
    QImage out = blankImage(size);
    if (image.isNull()) return out;
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, image);
    return out;
}

QImage imageCroppedToHeight(const QImage& image, int height) {
    return imageCroppedToSize(image, QSize(image.width(), height));
}

QImage contrastedImageNamed(const QString& name) {
    const QImage image = cgImageWithResourceNamed(name);
    if (image.isNull()) return image;
    const double contrast = ImageUtilColours::shared().userContrast();
    if (contrast == 1.0) return image;
    // A user contrast below 1 darkens and one above 1 lightens: 0.7 gives 0.2, a 20 % black layer,
    // while 1.6 gives -0.4, a 40 % white one.
    return darkenedImageWithContrast(image, float((1.0 - contrast) / 1.5));
}

QImage imageWithString(const QString& text, const QColor& color) {
    return imageWithString(text, color, 0, false);
}

// An invalid colour means the default text colour, and font size 0 keeps the font the attributed
// string came with.
QImage imageWithString(const QString& text, const QColor& color, int fontSize, bool embossed) {
    const QColor colour = color.isValid() ? color : ImageUtilColours::shared().defaultTextColor();
    AttributedString attributed = attrStringWithColor(text, colour);
    if (fontSize != 0) setFontSize(attributed, fontSize);
    return imageWithAttrString(attributed, embossed);
}

QImage imageWithAttrString(const AttributedString& text, bool embossed) {
    // Rounded up to whole pixels so that a fractional text width does not cut the last column.
    const QRectF rect = integralRect(QRectF(QPointF(0, 0), text.size()));
    if (rect.width() <= 0 || rect.height() <= 0) return QImage();
    QImage out = blankImage(rect.size().toSize());
    QPainter p(&out);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    if (embossed) {
        const QColor own = color(text).value_or(ImageUtilColours::shared().defaultTextColor());
        AttributedString shade = text;
        setColor(shade, blendedShade(own));
        // Both shades go down before the text, which then covers them except where they stick out
        // to the right and below.
        shade.draw(p, rect.translated(1, 2));
        shade.draw(p, rect.translated(2, 1));
    }
    text.draw(p, rect);
    return out;
}

namespace {

// Shared by all threads and read once per label, hence atomic.
std::atomic<bool> sSuppressFlipCircled{false};

QImage circledImage(const QString& string, const std::optional<QColor>& ownColour, int size,
                    const QColor& fill) {
    const ImageUtilColours& colours = ImageUtilColours::shared();
    QColor textColour = colours.defaultTextColor();
    bool dark = false;
    // A caller's colour equal to the default counts as no colour of its own, so dark stays false
    // even if the default is black. Only a differing opaque black turns on the plain black style.
    if (ownColour && *ownColour != textColour) {
        textColour = *ownColour;
        dark = textColour == QColor(0, 0, 0, 255);
    }
    AttributedString text = attrStringWithColor(string, textColour);
    // A single character is always set in bold 11 and gets a circle; size then affects only the
    // padding and the offset. Longer strings use size as the font size and get a rounded box.
    if (text.length() == 1) {
        static const QFont bold = [] {
            QFont font = systemFontOfSize(11);
            font.setBold(true);
            return font;
        }();
        setFont(text, bold);
    } else {
        setFontSize(text, size);
    }
    const QSizeF textSize = text.size();
    // Text of 20 x 13 at size 12 gives a frame of 34 x 20.
    const QRectF frame = integralRect(
        QRectF(0, 0, textSize.width() + (size >= 12 ? 14.0 : 7.0), textSize.height() + 7.0));
    if (frame.isEmpty()) return QImage();
    StretchImage image(0, 0, int(frame.width()), int(frame.height()));
    QPainter* p = image.lockFocusAndClear();
    if (!p) return QImage();
    // Read once, so that position and embossing below follow the same choice even if the flag
    // changes during drawing.
    const bool suppress = sSuppressFlipCircled.load();

    double x = frame.width() > textSize.width() ? frame.x() + (frame.width() - textSize.width()) / 2
                                                : frame.x();
    double y = frame.y() + (frame.height() - textSize.height()) / 2;
    x = std::trunc(x);
    y = std::trunc(y);
    if (!suppress) {
        x += 2.0;
        y += size < 12 ? 0.99 : 2.0;
    } else {
        y -= 1.0;  // a point up
    }

    // The outline is as tall as the text and centred in the frame. In the 34 x 20 example r is 6.5
    // and top 3.5, and the box becomes 32 x 13 at (1, 3), whose ends are half circles because r is
    // half its height.
    const double d = std::min(textSize.height(), frame.height() - 7.0);
    const double r = float(d / 2);
    const double top = frame.height() / 2 + frame.y() - r;
    QPainterPath outline;
    if (text.length() == 1) {
        outline.addEllipse(QRectF(frame.width() / 2 + frame.x() - r, top, 2 * r, 2 * r));
    } else {
        outline.addRoundedRect(integralRect(QRectF(1.0, top, frame.width() - 2.0, 2 * r - 1.0)), r,
                               r);
    }
    if (fill.isValid()) p->fillPath(outline, fill);
    p->strokePath(
        outline,
        QPen(dark ? QColor(Qt::black) : colours.colorWithContrastWhite(200 / 255.0, 1.0), 2.0));
    const QRectF textRect(QPointF(x, y), textSize);
    if (dark || suppress) {
        text.draw(*p, textRect);
    } else {
        drawInRectEmbossed(text, *p, textRect);
    }
    // nsImage() is filled by the unlock, so it can only be read after this. No texture is loaded.
    image.unlockFocusAndDraw(false);
    return image.nsImage();
}

}  // namespace

void setSuppressFlipImageWithCircledString(bool suppress) {
    sSuppressFlipCircled.store(suppress);
}

QImage imageWithCircledString(const QString& text, int fontSize, const QColor& fill) {
    return circledImage(text, std::nullopt, fontSize, fill);
}

QImage imageWithCircledString(const AttributedString& text, int fontSize, const QColor& fill) {
    // Only the characters and the colour are taken over; the font is chosen anew in circledImage.
    return circledImage(text.string(), text.isEmpty() ? std::nullopt : color(text), fontSize, fill);
}

namespace {

// A plain gear for an icon whose resource is not installed.
QImage standInGear(int side) {
    QImage gear = blankImage(QSize(side, side));
    QPainter p(&gear);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(side / 2.0, side / 2.0);
    const double outer = side / 2.0;
    const double root = side * 0.36;
    const double hole = side * 0.16;
    constexpr int kTeeth = 8;
    QPainterPath path;
    for (int i = 0; i < 2 * kTeeth; ++i) {
        // Tooth tips and the gaps between them take equal angles.
        const double r = i % 2 == 0 ? outer : root;
        const double a0 = i * M_PI / kTeeth;
        const double a1 = (i + 1) * M_PI / kTeeth;
        const QPointF from = centre + QPointF(std::cos(a0), std::sin(a0)) * r;
        if (i == 0) {
            path.moveTo(from);
        } else {
            path.lineTo(from);
        }
        path.lineTo(centre + QPointF(std::cos(a1), std::sin(a1)) * r);
    }
    path.closeSubpath();
    path.addEllipse(centre, hole, hole);
    // With odd-even filling the inner circle, lying inside the outline, is left out and becomes
    // the hole.
    path.setFillRule(Qt::OddEvenFill);
    p.fillPath(path, ImageUtilColours::shared().defaultTextColor());
    return gear;
}

QImage gearResource(const QString& name, int standInSide) {
    const QImage gear = cgImageWithResourceNamed(name);
    return gear.isNull() ? standInGear(standInSide) : gear;
}

void fillMenuTriangle(QPainter& p, const QPointF& a, const QPointF& b, const QPointF& c) {
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    path.lineTo(c);
    path.closeSubpath();
    p.fillPath(path, ImageUtilColours::shared().defaultTextColor());
}

}  // namespace

StretchImage* gearWithDownArrow(const QRectF& frame) {
    // Built on the first call only: later frames are ignored, as is a later change of the default
    // text colour. Every caller gets the same object, which is never deleted here and must not be
    // deleted by them.
    static StretchImage* const shared = [&frame] {
        const QImage gear = gearResource(QStringLiteral("KLR_Gear.png"), 16);
        auto* image = new StretchImage(0, 0, int(frame.width()), gear.height());
        if (QPainter* p = image->lockFocusAndClear()) {
            const double gw = gear.width();
            const double gh = gear.height();
            p->drawImage(0, 0, gear);
            // The arrow points down and overlaps the gear's right side. For a 16-pixel gear it
            // spans x 13.6 to 25.4, so a frame narrower than 26 cuts it off.
            fillMenuTriangle(*p, {gw - 2.4, gh / 2}, {gw + 9.4, gh / 2}, {gw + 3.5, gh / 2 + 6.0});
        }
        image->unlockFocusAndDraw(false);
        return image;
    }();
    return shared;
}

QImage gearWithDownArrow() {
    // Drawn once and then shared. The StretchImage is a local and goes away; the QImage it returns
    // lives on in the static.
    static const QImage shared = [] {
        const QImage gear = gearResource(QStringLiteral("Gear.png"), 10);
        StretchImage image(0, 0, 15, 18);
        if (QPainter* p = image.lockFocusAndClear()) {
            const double w = gear.width();
            const double h = gear.height();
            p->drawImage(0, 0, cgImageCopy(gear));
            // With the 10-pixel gear of gearResource the arrow runs from x 9 to 14 and y 6.5 to
            // 9.5, within the 15 x 18 canvas.
            fillMenuTriangle(*p, {w - 1.0, h / 2 + 1.5}, {w + 4.0, h / 2 + 1.5},
                             {w + 1.5, h / 2 + 4.5});
        }
        image.unlockFocusAndDraw(false);
        return image.nsImage();
    }();
    return shared;
}
