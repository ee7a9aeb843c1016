// The drawing helpers shared by the status cells (declared in KeloRemoteCell.h).

#include "status/KeloRemoteCell.h"

#include "graphics/StretchImage.h"
#include "hud/theme/FPColorPalette.h"
#include "hud/theme/KeloUIAttributes.h"
#include "hud/theme/VNSColorCategory.h"
#include "serverlink/KeloObject.h"
#include "serverlink/keloLayerProgressRec.h"
#include "status/CellRect.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

// A null pointer means the shared attributes, so callers of the public helpers need not have their
// own.
const KeloUIAttributes* orShared(const KeloUIAttributes* attributes) {
    return attributes ? attributes : KeloUIAttributes::attributes();
}

const KlUIProtocol* orShared(const KlUIProtocol* attributes) {
    return attributes ? attributes : KeloUIAttributes::attributes();
}

// The font database needs a running GUI application; without one a default QFont stands in. Qt
// refuses pixel sizes of 0 or less, hence the sign is dropped and the size kept at 1 or more.
QFont systemFontOfSize(int size) {
    QFont font = qGuiApp ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont();
    font.setPixelSize(std::max(1, std::abs(size)));
    return font;
}

// The baseline sits 0.4 × size above the rectangle's bottom edge.
void drawTextAtBaseline(QPainter& ctx, const QString& text, const QRectF& rect, const QFont& font,
                        const QColor& colour, int size) {
    ctx.save();
    ctx.setFont(font);
    ctx.setPen(colour);
    // Drawing at a point takes y as the baseline and does not clip to the rectangle: with a bottom
    // of 20 and a size of 10 the baseline is at 16.
    ctx.drawText(QPointF(rect.x(), rect.bottom() - 0.4 * std::abs(size)), text);
    ctx.restore();
}

// Dereferences `attributes` unchecked, so both callers resolve a null through orShared first. They
// also choose the colour, since the sign of `size` no longer matters here.
void drawTextInRect(const QString& text, const QRectF& rect, QPainter& ctx,
                    const KeloUIAttributes* attributes, int size, const QColor& background,
                    const QColor& colour) {
    // The fill comes before the early return, so that an empty text or a size of 0 still erases
    // what the rectangle showed before.
    ctx.fillRect(rect, background.isValid() ? background : attributes->bgCol());
    if (size == 0 || text.isEmpty()) return;
    // A check mark comes from the system font in the default text colour.
    if (text.contains(QChar(0x221A)))
        drawTextAtBaseline(ctx, text, rect, systemFontOfSize(size), defaultTextColor(), size);
    else
        drawTextAtBaseline(ctx, text, rect, cellFont(attributes, size), colour, size);
}

}  // namespace

// Splits the time into whole seconds (upper bits) and 1/256 seconds (low 8 bits), the latter
// scaled to frames. At 30 fps a time of 937344 is 3661.5 seconds and gives "01:01:01:15".
QString i24_8toTC(int time, float fps) {
    const double f = std::isfinite(fps) && fps != 0.0f ? double(fps) : 30.0;
    // The 4/256 second added makes up for frame times cut to 1/256. Frame 1 at 30 fps is 8.53,
    // stored as 8: 8 × 30 / 256 would give frame 0, 12 × 30 / 256 gives 1. The sum is 64-bit, so
    // the largest int does not overflow.
    const int64_t t = int64_t(time) + 4;
    const int64_t s = t >> 8;
    const int64_t frames = int64_t(double(t & 255) * f / 256.0);
    return QString::asprintf("%02lld:%02lld:%02lld:%02lld", (long long)(s / 3600),
                             (long long)((s % 3600) / 60), (long long)(s % 60), (long long)frames);
}

// A negative size, which other helpers read as a request for red, gives the same font as its
// magnitude.
QFont cellFont(const KlUIProtocol* attributes, int size) {
    QFont font(QString::fromLatin1(orShared(attributes)->fontName()));
    font.setPixelSize(std::max(1, std::abs(size)));
    return font;
}

void drawStringInRect(const QString& text, const QRectF& rect, QPainter& ctx,
                      const KeloUIAttributes* attributes, int size, const QColor& background) {
    attributes = orShared(attributes);
    drawTextInRect(text, rect, ctx, attributes, size, background,
                   size < 0 ? attributes->redStateCol() : attributes->textCol());
}

void drawTimecodeStringInRect(const QString& text, const QRectF& rect, QPainter& ctx,
                              const KeloUIAttributes* attributes, int size,
                              const QColor& background, const QColor& textColour) {
    attributes = orShared(attributes);
    drawTextInRect(text, rect, ctx, attributes, size, background,
                   size < 0 ? attributes->redStateCol() : textColour);
}

// Measures the whole text first and cuts only when that is too wide. A size of 0 measures as 0 and
// is never cut; the 12 merely gives the metrics a usable font.
QString truncateStringMiddle(const QString& text, const QRectF& rect, double* width, double* x,
                             int size, const KlUIProtocol* attributes) {
    const int magnitude = std::abs(size);
    const QFontMetricsF metrics(cellFont(attributes, magnitude ? size : 12));
    const double w = magnitude ? metrics.horizontalAdvance(text) : 0.0;
    // Rounded up past the fraction: an advance of 40.3 reports 41. In a rectangle at x 10 and 100
    // wide, the right-aligned start is then trunc(69.7) = 69.
    const double reported = std::trunc(w) + 1;
    double right = std::trunc(rect.x() + rect.width() - w);
    QString result = text;
    if (magnitude && reported > rect.width() && std::isfinite(rect.width())) {
        // The text less `n` characters of its middle, both ends kept; a name
        // in any script stays whole (no surrogate pair is split).
        const auto cut = [&text](qsizetype n) -> std::optional<QString> {
            // The gap is centred: 10 characters less 4 give start 3 and end 7, so three stay on
            // each side of the ellipsis. A gap that would reach the end of the text yields
            // nothing.
            qsizetype start = text.size() / 2 - n / 2;
            qsizetype end = start + n;
            if (start < 0 || end >= text.size()) return std::nullopt;
            // Both edges move outwards when they fall inside a surrogate pair, so the pair goes as
            // a whole. That can push the end past the text, hence the second check.
            if (start > 0 && text.at(start).isLowSurrogate()) --start;
            if (text.at(end).isLowSurrogate()) ++end;
            if (end >= text.size()) return std::nullopt;
            return text.left(start) + QChar(0x2026) + text.mid(end);
        };
        // Measured, not guessed: wide letters need more of the middle to go
        // than narrow ones, and what is left must fit beside its neighbours.
        std::optional<QString> fits;
        // Binary search for the smallest gap that fits. A fit is kept and smaller gaps are tried,
        // a candidate still too wide asks for a larger one, and an impossible gap counts as too
        // large.
        qsizetype lo = 1, hi = text.size();
        while (lo <= hi) {
            const qsizetype n = (lo + hi) / 2;
            const std::optional<QString> candidate = cut(n);
            if (candidate && metrics.horizontalAdvance(*candidate) <= rect.width()) {
                fits = candidate;
                hi = n - 1;
            } else if (candidate) {
                lo = n + 1;
            } else {
                hi = n - 1;
            }
        }
        // Nothing fits: as much of the middle goes as can.
        for (qsizetype n = text.size(); !fits && n >= 1; --n) fits = cut(n);
        // A text of one or two characters has no possible cut; it stays whole and keeps its
        // right-aligned x.
        if (fits) {
            result = *fits;
            // A cut text starts at the left edge, because `right` came from the uncut width and
            // would lie left of the rectangle.
            right = rect.x();
        }
    }
    // The width reported is that of the whole text, even when the result was cut, so it can exceed
    // the rectangle.
    if (width) *width = reported;
    if (x) *x = right;
    return result;
}

double drawStringRight(const QString& text, const QRectF& rect, QPainter& ctx,
                       const KlUIProtocol* attributes, int size, const QColor& textColour,
                       const QColor& background) {
    attributes = orShared(attributes);
    // The cleared area reaches 3 points below the rectangle for descenders.
    const QRectF area(rect.x(), rect.y(), rect.width(), rect.height() + 3);
    ctx.save();
    // Source mode replaces the pixels instead of blending, so a translucent background is laid on
    // a cleared area and not over the previous text.
    ctx.setCompositionMode(QPainter::CompositionMode_Source);
    ctx.fillRect(area, Qt::transparent);
    ctx.setCompositionMode(QPainter::CompositionMode_SourceOver);
    ctx.fillRect(area, background.isValid() ? background : attributes->bgCol());
    ctx.restore();
    // The area is already cleared here, so a null text or a size of 0 erases the old one. An empty
    // text that is not null goes on and measures 1.
    if (text.isNull() || size == 0) return 0;
    double width = 0;
    double x = 0;
    const QString shown = truncateStringMiddle(text, rect, &width, &x, size, attributes);
    ctx.save();
    ctx.setFont(cellFont(attributes, size));
    ctx.setPen(textColour.isValid() ? textColour : attributes->textCol());
    // The baseline is the bottom edge itself, unlike in drawStringInRect, so descenders fall into
    // the 3 extra points cleared above. A negative size does not turn the text red here.
    ctx.drawText(QPointF(x, rect.bottom()), shown);
    ctx.restore();
    return width;
}

QRectF adjustFrameToVerticallyCenterText(const QRectF& rect, int size, int* descender) {
    // Sizes outside 1..99 leave the rectangle as it is; the check also keeps the index within the
    // table.
    if (size <= 0 || size >= 100) {
        if (descender) *descender = 0;
        return rect;
    }
    struct Metrics {
        int descender, ascender, lineHeight;
        bool made;
    };
    // Font metrics are measured once per size and kept for the life of the program, which relies
    // on calls coming from one thread.
    static std::array<Metrics, 100> table{};
    Metrics& m = table[size_t(size)];
    if (!m.made) {
        const QFontMetricsF metrics(systemFontOfSize(size));
        // The parts are cut to whole numbers: an ascent of 11.8 and a descent of 3.2 give 11 and
        // -3, a line height of 14.
        m = {int(-metrics.descent()), int(metrics.ascent()),
             int(metrics.ascent()) - int(-metrics.descent()), true};
    }
    if (descender) *descender = m.descender;
    // A height of 20 with a line of 14 is inset by 3 at top and bottom. When the line is taller
    // than the rectangle the inset is negative and the rectangle grows.
    const double inset = std::floor((rect.height() - m.lineHeight) / 2);
    return rect.adjusted(0, inset, 0, -inset);
}

const StretchImage* collectionImage(int letter, bool master) {
    if (letter < 0 || letter > 25) return nullptr;
    // Two entries per letter, member then master: letter 2 as master is entry 5. The table owns
    // the images, so callers must not delete the pointer they get.
    static std::array<std::unique_ptr<StretchImage>, 52> table;
    auto& entry = table[size_t(letter * 2 + (master ? 1 : 0))];
    if (!entry) {
        entry = std::make_unique<StretchImage>(0, 0, 14, 14);
        QPainter* p = entry->lockFocusAndClear();
        if (p) {
            // The half-unit offset puts the one-wide outline on pixel centres, wholly inside the
            // 14 × 14 image.
            const QRectF box(0.5, 0.5, 13, 13);
            p->setPen(master ? kFPColorBlack : kFPColorGrey70percent);
            p->setBrush(master ? kFPColorHighlightAmber : kFPColorGrey20percent);
            p->drawRoundedRect(box, 3, 3);
            QFont font = systemFontOfSize(11);
            font.setBold(true);
            p->setFont(font);
            p->setPen(master ? kFPColorBlack : kFPColorWhite);
            p->drawText(box, Qt::AlignCenter, QString(QChar('a' + letter)));
        }
        entry->unlockFocusAndDraw(false);
    }
    return entry.get();
}

void drawCollection(int letter, bool master, QPainter& ctx, const QRectF& rect) {
    const StretchImage* image = collectionImage(letter, master);
    if (image) ctx.drawImage(rect, image->cgImageRef());
}

// The slot keeps its request and part index; only the picture and its sizes change. Without a
// picture from the server the slot gets a null image and empty sizes.
bool updateThumb(thumbref* thumb, KeloObject* kelo, CellRect* cellRect) {
    if (!thumb) return false;
    KeloImage* source = kelo ? kelo->imageWithRequest(thumb->imageRequest) : nullptr;
    const QImage image = source ? source->cg_image() : QImage();
    // Copies of a QImage share a cache key until one is modified, so this detects a new picture
    // without comparing pixels. An unchanged one returns before the part is marked dirty.
    if (image.cacheKey() == thumb->image.cacheKey() && image.isNull() == thumb->image.isNull())
        return false;
    thumb->image = image;
    thumb->imageSize = source ? source->imageSize() : QSizeF();
    thumb->originalSize = source ? source->originalSize() : QSizeF();
    thumb->contextSize = thumb->imageSize;
    const QSizeF& o = thumb->originalSize;
    const QSizeF& i = thumb->imageSize;
    if (o.width() > 0 && o.height() > 0 && i.width() > 0 && i.height() > 0) {
        const float a = float(o.width() / o.height());
        const float b = float(i.width() / i.height());
        // Only the side that is too long shrinks. A 160 × 120 picture of a 1920 × 1080 original
        // becomes 160 × 90; a 160 × 90 picture of a 4:3 original becomes 120 × 90.
        if (b > a) thumb->contextSize.setWidth(i.width() * a / b);
        if (a > b) thumb->contextSize.setHeight(i.height() * b / a);
    }
    if (cellRect) cellRect->makeDirty();
    return true;
}

void drawProgressIndicator(const keloLayerProgressRec* rec, const QRectF& part, QPainter& ctx,
                           const KeloUIAttributes* attributes) {
    if (!rec || !(rec->level != 0) || (rec->flags & 0x80) || rec->out_pt < rec->in_pt) return;
    attributes = orShared(attributes);
    // A duration of 0 has no scale: both marks sit at the start.
    const double k = rec->posn <= rec->length && !(rec->flags & 0x40) && rec->length != 0
                         ? part.width() / rec->length
                         : 0.0;
    const double y = part.bottom() + 4;
    ctx.fillRect(QRectF(part.x() + rec->in_pt * k, y, double(rec->out_pt - rec->in_pt) * k, 2),
                 rec->hasTiming ? attributes->progCol() : kFPColorHighlightAmber);
    // Drawn after the range so that it lies on top, centred on the position and half a unit taller
    // at both edges.
    ctx.fillRect(QRectF(part.x() + rec->posn * k - 1, y - 0.5, 2, 3), attributes->playheadCol());
}

void drawOpacityIndicator(const keloLayerProgressRec* rec, const QRectF& part, QPainter& ctx,
                          const KeloUIAttributes* attributes) {
    if (!rec) return;
    // A level that is not a number, or outside 0..1, is drawn as its nearest bound.
    const float level = std::isnan(rec->level) ? 0.0f : std::clamp(float(rec->level), 0.0f, 1.0f);
    if (level == 0.0f) return;
    // The bar grows upwards from the bottom edge: a level of 0.25 beside a part 80 high is 20
    // high.
    const double l = double(level * float(part.height()));
    ctx.fillRect(QRectF(part.x() - 4, part.bottom() - l, 2, l), orShared(attributes)->opacityCol());
}

void drawLayerIcons(const keloLayerProgressRec* rec, bool compact, const QRectF& rect,
                    QPainter& ctx, const KeloUIAttributes* attributes) {
    if (!rec) return;
    attributes = orShared(attributes);
    // The note is painted on the first call and reused, so its font and colour stay as they were
    // then.
    static const QImage audio = [] {
        QImage image(10, 12, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setFont(systemFontOfSize(10));
        p.setPen(defaultTextColor());
        p.drawText(image.rect(), Qt::AlignCenter, QString(QChar(0x266B)));
        return image;
    }();
    const double x = rect.right() + (compact ? 2 : 4);
    const double w = compact ? 2 : rect.height() * 0.1;
    const double h = rect.height() * 0.1;
    // For a height of 80 the marks are 8 high and start at 0, 18, 36 and 54.
    const double step = double(float(rect.height()) * 0.9f / 4.0f);
    // Without flag 0x100, or at level 0, no mark counts as set and the loop only clears their
    // places.
    const bool counts = (rec->flags & 0x100) && rec->level != 0;
    const QRectF first(x, rect.top(), w, h);
    ctx.fillRect(first, attributes->bgCol());
    // The last mask is 0, so the fourth place is always cleared.
    const uint32_t masks[4] = {0x1, 0x4, 0x40, 0};
    for (int i = 0; i < 4; ++i) {
        const QRectF mark(x, rect.top() + step * i, w, h);
        const bool set = counts && masks[i] != 0 && (rec->flags & masks[i]);
        if (!set) {
            ctx.fillRect(mark.adjusted(-1, -1, 1, 1), attributes->bgCol());
            continue;
        }
        ctx.fillRect(mark, attributes->bgCol());
        if (masks[i] == 0x4)
            ctx.drawImage(QRectF(x, rect.top(), std::max(w, h), h), audio);
        else
            ctx.fillRect(mark, attributes->redStateCol());
    }
}

void drawBezelForCGRectInContext(QPainter& ctx, const QRectF& rect,
                                 const KeloUIAttributes* attributes, double width, int flags) {
    // Written as a negated comparison so that a NaN width is refused as well.
    if (!(width > 0) || !rect.isValid()) return;
    attributes = orShared(attributes);
    QRectF r = rect;
    // Growing by the full width puts the bevel around the rectangle instead of over its edge.
    if (flags & 2) r.adjust(-width, -width, width, width);
    // Corners wider than the rectangle would cross over: keep them within it.
    const double w = std::min(width, std::min(r.width(), r.height()) / 2);
    const double x0 = r.left(), x1 = r.right(), top = r.top(), bottom = r.bottom();
    auto fill = [&ctx](std::initializer_list<QPointF> points, const QColor& colour) {
        QPainterPath path;
        auto it = points.begin();
        path.moveTo(*it);
        for (++it; it != points.end(); ++it) path.lineTo(*it);
        path.closeSubpath();
        ctx.fillPath(path, colour);
    };
    const bool sunken = flags & 1;
    // Four trapezoids share the diagonals at the corners. Sunken swaps the dark and light colours
    // of top and bottom; the sides keep one colour either way.
    fill({{x0, top}, {x1, top}, {x1 - w, top + w}, {x0 + w, top + w}},
         sunken ? attributes->drkCol() : attributes->litCol());
    fill({{x0, bottom}, {x1, bottom}, {x1 - w, bottom - w}, {x0 + w, bottom - w}},
         sunken ? attributes->litCol() : attributes->drkCol());
    fill({{x0, top}, {x0 + w, top + w}, {x0 + w, bottom - w}, {x0, bottom}}, attributes->angCol());
    fill({{x1, top}, {x1 - w, top + w}, {x1 - w, bottom - w}, {x1, bottom}}, attributes->angCol());
}
