// The bezels of HUDButtonCell, one per bezel style or HUD style.
#include "hud/cells/ButtonImage.h"
#include "hud/cells/HUDButtonCell.h"
#include "hud/theme/HUDShadow.h"
#include "hud/theme/HUDTheme.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"

#include "foundation/VNSStringUtilCategory.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <utility>

namespace {

// Save and restore keep the caller's pen and brush intact. The brush is cleared because drawPath()
// would otherwise also fill the shape with whatever brush is set.
void strokePath(QPainter& p, const QPainterPath& path, const QColor& colour, double width) {
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, width));
    p.drawPath(path);
    p.restore();
}

// The callback gives the shadow the same outline that is then stroked normally on top. The area
// handed over is the path's bounds grown by the stroke width, since boundingRect() knows nothing
// of the pen.
void strokeUnderShadow(QPainter& p, const QPainterPath& path, const QColor& colour, double width,
                       const HUDShadow& shadow) {
    shadow.paint(p, path.boundingRect().adjusted(-width, -width, width, width),
                 [&](QPainter& sp) { strokePath(sp, path, colour, width); });
    strokePath(p, path, colour, width);
}

// A null gradient paints nothing, so the bezels can pass on what they picked without testing it.
void fillPath(QPainter& p, const QPainterPath& path, const HUDGradient& gradient) {
    if (!gradient.isNull()) gradient.drawInBezierPath(p, path, 90);
}

// Two half circles of radius half the height joined into a pill.
QPainterPath capsule(const QRectF& r) {
    // The bezels take fixed margins off their frames, so a very short frame could reach here with
    // a negative height; the clamp turns that into an empty pill. The extra 0.5 below sets the
    // pill half a point lower than r: a height of 20 at y 0 gives 0.5 to 20.5.
    const double radius = std::max(0.0, r.height() / 2);
    QPainterPath path;
    path.addRoundedRect(QRectF(r.x(), r.center().y() + 0.5 - radius, r.width(), 2 * radius), radius,
                        radius);
    return path;
}

// The dark tinted-button fill, made once.
const HUDGradient& darkTintGradient() {
    // Held by a pointer that is never deleted, so the gradient stays valid until the process ends.
    static const HUDGradient* gradient = new HUDGradient(
        {colorWithContrastWhite(40 / 255.0, 1), colorWithContrastWhite(32 / 255.0, 1),
         colorWithContrastWhite(28 / 255.0, 1)},
        {0.0, 0.25, 1.0});
    return *gradient;
}

const HUDGradient& hoverImageGradient(const HUDTheme* t) {
    static const HUDGradient* gradient =
        new HUDGradient(t->grayCellHighlightColor(), t->normalSolidFill());
    return *gradient;
}

// Size of the box and its vertical offset, in points, from the top of the slot that
// drawCheckInFrame works out.
struct CheckBox {
    double width;
    double height;
    double offset;
};

// Radio boxes are square so that their ellipse is a circle; check boxes are one point less tall
// than wide. The offset grows as the box shrinks to keep it near the middle of a 16-point slot: a
// regular check box takes 2 + 12 and leaves 2 below, size 1 takes 3 + 10 and leaves 3.
CheckBox checkBoxForSize(int controlSize, bool isRadio) {
    switch (controlSize) {
        case 1:
            return {11, isRadio ? 11.0 : 10.0, 3};
        case 2:
            return {9, isRadio ? 9.0 : 8.0, 5};
        default:
            return {13, isRadio ? 13.0 : 12.0, 2};
    }
}

QFont titleImageFont(int size) {
    QFont font(QStringLiteral("Helvetica"));
    font.setBold(true);
    font.setPixelSize(size);
    return font;
}

}  // namespace

// Returns the bezel rectangle and the vertical shift its title needs. For a matrix the rectangle
// starts at the origin and the caller must move it to the frame; otherwise it is already in view
// coordinates. A bordered 100 by 25 frame at the origin, size 0 and not textured square, gives x
// 0.5, y 1.5, 97 by 21. Without any border the frame size is used whole.
std::pair<QRectF, double> HUDButtonCell::texturedBezelRect(const QRectF& frame,
                                                           bool isMatrix) const {
    QRectF r(isMatrix ? QPointF(0, 0) : frame.topLeft(), frame.size());
    double titleOffset = 0;
    if (bordered_ || showsBorderOnlyWhileMouseInside_) {
        // The half point puts the centre of a one-point stroke between pixel edges, so the line
        // covers whole pixels instead of blurring over two.
        r.translate(0.5, 0.5);
        r.setWidth(r.width() - 3);
        r.setHeight(r.height() - 4);
        switch (controlSize_) {
            case 0:
            case 3:
                r.translate(0, 1);
                // The square variant is one point shorter, and its title moves up by one to match.
                if (bezelStyle_ == kTexturedSquareBezelStyle) {
                    r.setHeight(r.height() - 1);
                    titleOffset = -1;
                }
                if (isMatrix && viewIsTable()) r.translate(0, 2);
                break;
            case 1:
                r.setHeight(r.height() - 1);
                titleOffset = 1;
                break;
            case 2:
                r.translate(0, 5);
                r.setHeight(r.height() + 1);
                break;
            default:
                break;
        }
    }
    return {r, titleOffset};
}

// Paints in layers: outline with shadow, fill, then the outline again. It works in the coordinates
// of rect, so the same code serves a cached image and direct drawing, provided the caller has set
// the painter's origin.
void HUDButtonCell::paintTexturedBezel(QPainter& ctx, const QRectF& rect, bool isMatrix) {
    HUDTheme* t = hudTheme();
    QPainterPath path;
    path.addRoundedRect(rect, 4.5, 4.5);
    // A hover button without an image is a bare outline until the pointer enters. The test is for
    // equality, not for a bit, so a hover button that also carries a tint bit does not take this
    // path.
    if (bgButtonType_ == kHUDHoverButton && image_.isNull() && !mouseInside_) {
        strokePath(ctx, path, t->darkStrokeColor(), 1.0);
        return;
    }
    if (bordered_) {
        // This first stroke lies under the fill, which covers its inner half and any shadow
        // falling inside the path. Disabled cells and cells in a matrix get the line without the
        // shadow.
        if (enabled_ && !isMatrix) {
            const HUDShadow shadow =
                (bgButtonType_ & kHUDTintDark) ? t->darkerShadow() : t->dropShadow();
            strokeUnderShadow(ctx, path, t->darkStrokeColor(), 1.0, shadow);
        } else {
            strokePath(ctx, path, t->darkStrokeColor(), 1.0);
        }
    }
    // Hover buttons that are disabled or sit in a matrix stay unfilled.
    if (!(bgButtonType_ == kHUDHoverButton && (!enabled_ || isMatrix))) {
        const int gray = kChangeGrayCellMask | kChangeBackgroundCellMask;
        HUDGradient gradient;
        // The order of these cases is their priority. Disabled beats everything, and the two cases
        // that follow the state come before the pressed one, so such buttons do not change their
        // fill while held down, only when state_ changes. The second of them needs both gray bits
        // in highlightsBy_ but exactly those two, 4 + 8 = 12, in showsStateBy_.
        if (!enabled_) {
            gradient = t->disabledNormalGradient();
        } else if (bgButtonType_ == kHUDPushOnPushOff) {
            gradient = state_ == kCellOnState ? t->pushedComplexGradient() : t->controlGradient();
        } else if ((highlightsBy_ & gray) == gray && showsStateBy_ == gray) {
            gradient = state_ == kCellOnState ? t->highlightGradient() : t->controlGradient();
        } else if (highlighted_) {
            gradient = t->pushedComplexGradient();
        } else if (bgButtonType_ & kHUDTintDark) {
            gradient = darkTintGradient();
        } else if (bgButtonType_ == kHUDHoverButton && !image_.isNull()) {
            gradient = hoverImageGradient(t);
        } else if (backgroundColor_.isValid()) {
            gradient = HUDGradient(backgroundColor_, t->normalSolidFill());
        } else {
            gradient = t->controlGradient();
        }
        fillPath(ctx, path, gradient);
    }
    // Restores the inner half of the line that the fill has just covered. The dark tint takes
    // precedence over the hover border when both apply.
    if (bordered_) {
        QColor stroke = t->darkStrokeColor();
        if (bgButtonType_ & kHUDTintDark) {
            stroke = t->darkerStrokeColor();
        } else if (showsBorderOnlyWhileMouseInside_) {
            stroke = t->rowOutlineColor();
        }
        strokePath(ctx, path, stroke, 1.0);
    }
}

// Draws the bezel, from the shared image when the lookup yields an entry and directly when it does
// not, then the title and the image in view coordinates. Title and image are never part of the
// cached picture, so entries can be shared between buttons with different titles.
void HUDButtonCell::drawTexturedRoundedButtonInFrame(QPainter& ctx, const QRectF& frame, bool cache,
                                                     bool isMatrix) {
    // Zeroed first, so fields not set here have a defined value during the lookup.
    ButtonState key{};
    key.bgButtonType = uint32_t(bgButtonType_);
    key.cache = cache;
    key.isMatrixOrTable = isMatrix;
    key.hasImage = !image_.isNull();
    key.mouseInside_ = mouseInside_;
    ButtonImage* entry = ButtonImage::imageForCell(this, &key, frame);
    // A stored image larger than this frame is dropped and painted again below at the present
    // size. A smaller one is kept and drawn into the larger frame.
    if (entry && entry->img &&
        (entry->img->width() > frame.width() || entry->img->height() > frame.height())) {
        entry->img.reset();
    }
    const auto [rect, titleOffset] = texturedBezelRect(frame, isMatrix);
    // A border shown only under the pointer is left out while it is away.
    const bool showBezel =
        !(showsBorderOnlyWhileMouseInside_ && !mouseInside_) || bgButtonType_ == kHUDHoverButton;
    if (entry) {
        if (!entry->img) {
            // Painted y-down like the view itself, so the shadows need no flipping.
            entry->img = std::make_unique<StretchImage>(8, 8, int(std::ceil(frame.width())),
                                                        int(std::ceil(frame.height())));
            if (QPainter* p = entry->img->lockFocusAndClear()) {
                // A rectangle outside a matrix is in view coordinates and has to be moved back
                // into the image: with a frame at (40, 10), a bezel starting at (40.5, 11.5) lands
                // at (0.5, 1.5). A matrix rectangle already starts at the origin.
                if (!isMatrix) p->translate(-frame.topLeft());
                paintTexturedBezel(*p, rect, isMatrix);
            }
            entry->img->unlockFocusAndDraw(false);
        }
        if (showBezel) entry->img->drawCGImageInFrame(frame, ctx);
    } else if (showBezel) {
        ctx.save();
        // The reverse of the image case: here the matrix rectangle is the one that must be moved,
        // out to its frame.
        if (isMatrix) ctx.translate(frame.topLeft());
        paintTexturedBezel(ctx, rect, isMatrix);
        ctx.restore();
    }
    if (!showBezel && backgroundColor_.isValid()) {
        // Borderless for now: the button is still its background colour.
        QPainterPath path;
        path.addRoundedRect(isMatrix ? rect.translated(frame.topLeft()) : rect, 4.5, 4.5);
        ctx.fillPath(path, backgroundColor_);
    }

    // From here on the bezel is in view coordinates in both cases, as the title and image drawing
    // need.
    QRectF bezel = rect;
    if (isMatrix) {
        bezel.translate(frame.topLeft());
        // Takes back the two points that texturedBezelRect adds in table views at control sizes 0
        // and 3.
        if (bgButtonType_ == kHUDHoverButton) bezel.translate(0, -2);
    }
    if (imagePosition_ != kImageOnly && !title_.isEmpty()) {
        QRectF titleRect = bezel;
        // Positions 2 to 5 put the image beside the title, so the layout of the whole view decides
        // where the text goes. With no image, or an overlapping one, the title uses the bezel; in
        // a table it is narrowed to its own width and centred, so a 60-point title in a 100-point
        // bezel starts 20 in.
        if (imagePosition_ >= kImageLeft && imagePosition_ <= kImageAbove) {
            titleRect = titleRectForBounds(viewBounds(frame));
        } else if (viewIsTable()) {
            const double width = std::min(title_.size().width(), bezel.width());
            titleRect =
                QRectF(bezel.x() + (bezel.width() - width) / 2, bezel.y(), width, bezel.height());
        }
        drawTitle(ctx, title_, titleRect.translated(0, titleOffset), drawingView());
    }
    drawBezelImage(ctx, bezel);
}

void HUDButtonCell::drawRoundRectButtonInFrame(QPainter& ctx, const QRectF& frame) {
    HUDTheme* t = hudTheme();
    QRectF r = frame;
    // A 100 by 22 frame becomes 97 by 19, or 97 by 17 and one point lower at size 2. This leaves
    // room at the sides and below for the outline and its shadow.
    if (bordered_) {
        r.translate(1.5, 0);
        r.setWidth(r.width() - 3);
        if (controlSize_ == 2) {
            r.setHeight(r.height() - 5);
            r.translate(0, 1);
        } else {
            r.setHeight(r.height() - 3);
        }
    }
    const QPainterPath path = capsule(r);
    if (bordered_) {
        if (enabled_) {
            strokeUnderShadow(ctx, path, t->darkStrokeColor(), 1.0, t->dropShadow());
        } else {
            strokePath(ctx, path, t->darkStrokeColor(), 1.0);
        }
    }
    // Buttons that use both gray bits for highlight and state show state_ alone; for the others
    // only the press changes the fill.
    const int gray = kChangeGrayCellMask | kChangeBackgroundCellMask;
    HUDGradient gradient;
    if (!enabled_) {
        gradient = t->disabledNormalGradient();
    } else if ((highlightsBy_ & gray) == gray && showsStateBy_ == gray) {
        gradient = state_ == kCellOnState ? t->highlightGradient() : t->controlGradient();
    } else {
        gradient = highlighted_ ? t->pushedGradient() : t->controlGradient();
    }
    fillPath(ctx, path, gradient);
    if (bordered_) strokePath(ctx, path, t->darkStrokeColor(), 1.0);
    if (imagePosition_ != kImageOnly) drawTitle(ctx, title_, r.translated(0, 1), drawingView());
    drawBezelImage(ctx, r);
}

// A flat pill with neither outline nor shadow. The fill is computed before the title because its
// lightness decides the title's colour.
void HUDButtonCell::drawRoundedButtonInFrame(QPainter& ctx, const QRectF& frame) {
    HUDTheme* t = hudTheme();
    // A cell background set by the owner replaces the resting fill only:
    // pressed, on or disabled, the button looks as every button does.
    const auto resting = [this](const QColor& theme) {
        return backgroundColor_.isValid() ? backgroundColor_ : theme;
    };
    QRectF r = frame;
    // At size 0 a 100 by 32 frame gives a 91 by 19 pill, 4.5 points in from the left, right and
    // top. At size 2 the half point up cancels the half point that capsule() moves down, so the
    // pill runs from the top of the frame to one point above its bottom.
    switch (controlSize_) {
        case 0:
            r.translate(4.5, 4.5);
            r.setHeight(r.height() - 13);
            r.setWidth(r.width() - 9);
            break;
        case 1:
            r.translate(4.5, 4.5);
            r.setHeight(r.height() - 12);
            r.setWidth(r.width() - 9);
            break;
        case 2:
            r.translate(0.5, -0.5);
            r.setHeight(r.height() - 1);
            r.setWidth(r.width() - 1);
            break;
        default:
            r.setHeight(r.height() - 1);
            r.setWidth(r.width() - 9);
            break;
    }
    const QPainterPath path = capsule(r);
    const int gray = kChangeGrayCellMask | kChangeBackgroundCellMask;
    QColor fill;
    if (!enabled_) {
        fill = t->disabledNormalSolidFill();
    } else if ((highlightsBy_ & gray) == gray && showsStateBy_ == gray) {
        fill = state_ == kCellOnState ? t->highlightSolidFill() : resting(t->normalSolidFill());
    } else {
        fill = highlighted_ ? t->pushedSolidFill() : resting(t->normalSolidFill());
    }
    if (fill.isValid()) ctx.fillPath(path, fill);
    // The "on" fill is almost white: the light title colour would vanish on
    // it, so the title takes a dark one there.
    titleOnLightFill_ = fill.isValid() && fill.lightness() > 160;
    if (imagePosition_ != kImageOnly)
        drawTitle(ctx, title_, titleRectForBounds(viewBounds(frame)), drawingView());
    // The flag is a member that outlives this call, so it is cleared at once; otherwise the next
    // title drawn on a dark bezel would be treated as lying on a light one.
    titleOnLightFill_ = false;
    drawBezelImage(ctx, r);
}

// Has three looks: a black disc for circled operators, a flat rectangle for the shadowless style,
// and a shadowed gradient box for the rest. Unlike the other bezels it takes the height of a
// bordered button from the view's bounds, unless the view is a matrix.
void HUDButtonCell::drawSmallSquareButtonInFrame(QPainter& ctx, const QRectF& frame) {
    HUDTheme* t = hudTheme();
    const bool isMatrix = viewIsMatrix();
    const QRectF bounds = viewBounds(frame);
    QRectF r = frame;
    if (bordered_ && !isMatrix) {
        r = QRectF(r.x() + 1.5, r.y() + 0.5, r.width() - 3, bounds.height() - 3);
    }
    QPainterPath path;
    path.addRect(r);
    const QString text = title_.string();
    // True for a title that is exactly one character from U+2295 to U+229D, the circled operators.
    // The disc then replaces the bezel altogether, whether or not the cell is bordered.
    const bool circledOperator =
        text.size() == 1 && text[0].unicode() >= 0x2295 && text[0].unicode() <= 0x229D;
    if (circledOperator) {
        QPainterPath oval;
        oval.addEllipse(QRectF(r.x(), r.y() + 1, r.width(), r.height() - 1));
        ctx.fillPath(oval, Qt::black);
        // The title area is wider than the disc by 9 points on both sides, which leaves the centre
        // in place and gives the glyph room: a 20-point disc gets a 38-point title area.
        drawTitle(ctx, title_, QRectF(r.x() - 9, r.y() - 6, r.width() + 18, r.height() + 3),
                  drawingView());
    } else {
        if (bordered_) {
            if (bezelStyle_ == kShadowlessSquareBezelStyle) {
                if (backgroundColor_.isValid()) {
                    ctx.fillRect(frame, backgroundColor_);
                    if (highlighted_) {
                        ctx.save();
                        ctx.setBrush(Qt::NoBrush);
                        ctx.setPen(
                            QPen(outlineColor_.isValid() ? outlineColor_ : QColor(Qt::white), 1));
                        // Inset by half the pen width, so the line stays inside the frame that was
                        // just filled.
                        ctx.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
                        ctx.restore();
                    }
                } else {
                    ctx.fillRect(frame.adjusted(2, 2, -2, -2), t->textFillColor());
                }
            } else {
                // A solid base beneath the gradient, which shows wherever the gradient is not
                // opaque or is null.
                ctx.fillPath(path, t->textFillColor());
                if (enabled_)
                    strokeUnderShadow(ctx, path, t->darkStrokeColor(), 1.0, t->dropShadow());
                HUDGradient gradient;
                if (!enabled_) {
                    gradient = t->disabledNormalComplexGradient();
                } else if (hasToggleLook()) {
                    gradient = state_ == kCellOnState ? t->highlightComplexGradient()
                                                      : t->controlGradient();
                } else if (highlighted_) {
                    gradient = t->pushedComplexGradient();
                } else if (backgroundColor_.isValid()) {
                    gradient = HUDGradient(backgroundColor_, t->normalSolidFill());
                } else {
                    gradient = t->controlGradient();
                }
                fillPath(ctx, path, gradient);
                strokePath(ctx, path, t->darkStrokeColor(), 1.0);
            }
        }
        if (!title_.isEmpty() && imagePosition_ != kImageOnly) {
            // A lone bullet bypasses drawTitle and is placed by its own size. It is centred across
            // the view and put a third of the way down the spare height: bounds of 40 and a frame
            // of 22 give an offset of 6.
            if (text == QString(QChar(0x2022))) {
                const AttributedString bullet =
                    needDefaultTextColor(title_) ? whiteString(title_) : title_;
                const QSizeF size = bullet.size();
                const QRectF at(bounds.x() + (bounds.width() - size.width()) / 2,
                                bounds.y() + (bounds.height() - frame.height()) / 3, size.width(),
                                size.height());
                bullet.draw(ctx, at);
            } else {
                const QRectF area = (bordered_ && !isMatrix) ? bounds : frame;
                drawTitle(ctx, title_, titleRectForBounds(area), drawingView());
            }
        }
    }
    // The same conditions as in drawBezelImage, repeated here because the highlighted version has
    // to go beneath the normal image while the pointer is inside.
    if (imagePosition_ != kNoImage && !image_.isNull() &&
        !(bgButtonType_ & (kHUDCheckBox | kHUDRadioButton))) {
        int op = kCompositeSourceOver;
        const QImage image = imageToDraw(&op);
        if (showsBorderOnlyWhileMouseInside_ && mouseInside_)
            drawImageHighlighted(ctx, image, r, drawingView());
        drawImage(ctx, image, r, drawingView(), op);
    }
}

// Works in two steps: place the box, vertically from the kind of view and horizontally from the
// image position, then paint box and mark. A null view fails both casts below and is placed by the
// frame height alone.
void HUDButtonCell::drawCheckInFrame(QPainter& ctx, const QRectF& frame, bool isRadio) {
    HUDTheme* t = hudTheme();
    const CheckBox box = checkBoxForSize(controlSize_, isRadio);
    QWidget* view = drawingView();
    const QRectF bounds = viewBounds(frame);
    double y = frame.y();
    if (const auto* matrix = dynamic_cast<const HUDCellMatrix*>(view)) {
        // Centres the slot on half a row's share of the view. With 60 points, 3 rows and an
        // 18-point frame the shift is 60 / 2 / 3 - 9 = 1. The row count is tested because it is a
        // divisor.
        if (matrix->intercellSpacing().height() <= 2 && matrix->numberOfRows() > 0)
            y = frame.y() + bounds.height() / 2 / matrix->numberOfRows() - frame.height() / 2;
    } else if (qobject_cast<QAbstractItemView*>(view)) {
        if (!isRadio) y += 1;
    } else if (frame.height() > 16) {
        // A 16-point slot in the middle of the control.
        y += frame.height() / 2 - 8;
    }
    // For a regular check box in a 24-point frame the slot starts at 4 and the box at 6, which
    // leaves 6 points below its height of 12.
    y += box.offset;

    double x = frame.x();
    switch (imagePosition_) {
        case kImageOnly:
            x = frame.x() + frame.width() / 2 - box.width / 2;
            // The odd box widths would start on a half point in a frame of even width. In 20
            // points a 13-point box moves from 3.5 to 3, and the 9-point box on the next line from
            // 5.5 to 6; the 11-point box is left at 4.5.
            if (controlSize_ == 0) x -= 0.5;
            if (controlSize_ == 2) x += 0.5;
            break;
        case kImageRight:
            x = frame.x() + frame.width() - box.width - 1.5;
            break;
        case kImageLeft:
            x += controlSize_ == 1 ? 3 : controlSize_ == 2 ? 4 : 2;
            break;
        default:
            break;
    }
    const QRectF r(x, y, box.width, box.height);
    QPainterPath path;
    if (isRadio) {
        path.addEllipse(r);
    } else {
        path.addRoundedRect(r, 2, 2);
    }
    // The shadowed stroke comes before the fill so that the fill covers what falls inside the box.
    // The plain outline after the fill is drawn in every state, bordered or not.
    if (enabled_ && bordered_) strokeUnderShadow(ctx, path, t->strokeColor(), 1.0, t->dropShadow());
    HUDGradient gradient;
    if (!enabled_) {
        gradient = t->disabledNormalGradient();
    } else if (highlighted_) {
        gradient = t->highlightGradient();
    } else {
        gradient = t->controlGradient();
    }
    fillPath(ctx, path, gradient);
    strokePath(ctx, path, enabled_ ? t->strokeColor() : t->grayCellHighlightColor(), 1.0);

    const double midY = r.center().y();
    if (state_ == kCellOnState) {
        if (isRadio) {
            // The insets leave dots of 5, 4 and 3 points in the boxes of 13, 11 and 9.
            const double inset = controlSize_ == 1 ? 3.5 : controlSize_ == 2 ? 3.0 : 4.0;
            QPainterPath dot;
            dot.addEllipse(r.adjusted(inset, inset, -inset, -inset));
            ctx.fillPath(dot, enabled_ ? t->strokeColor() : t->disabledTextColor());
        } else {
            QPainterPath tick;
            // In a regular 13 by 12 box the tick runs from (3, 4) down to (6.5, 8) and up to (12,
            // -2), so its end rises two points above the box.
            tick.moveTo(x + 3, midY - 2);
            tick.lineTo(x + box.width / 2, midY + 2);
            tick.lineTo(x + box.width - 1, y - 2);
            ctx.save();
            ctx.setBrush(Qt::NoBrush);
            ctx.setPen(QPen(enabled_ ? t->strokeColor() : t->grayCellHighlightColor(),
                            controlSize_ == 2 ? 1.5 : 2.0, Qt::SolidLine, Qt::RoundCap,
                            Qt::RoundJoin));
            ctx.drawPath(tick);
            ctx.restore();
        }
    } else if (state_ == kCellMixedState) {
        ctx.save();
        // The mixed mark is a bar inset by 3 on both sides, 7 points long in a 13-point box. The
        // off state draws no mark.
        ctx.setPen(QPen(enabled_ ? t->strokeColor() : QColor::fromRgbF(0.26, 0.26, 0.26), 2.0));
        ctx.drawLine(QPointF(x + 3, midY), QPointF(x + box.width - 3, midY));
        ctx.restore();
    }
}

// Paints around the middle of size with the origin at zero, so the painter must belong to an image
// of its own or be moved first. Only the first character of the title is used; an empty title
// counts as a space.
void HUDButtonCell::paintSymbol(QPainter& ctx, const QSizeF& size) {
    HUDTheme* t = hudTheme();
    const QChar symbol = title_.isEmpty() ? QChar(u' ') : title_.string()[0];
    // U+FF0D, the full-width hyphen, is drawn as a rounded bar instead of as text.
    const bool bar = symbol.unicode() == 0xFF0D;
    const bool pressed = isPressed();
    QFont font = qGuiApp ? QGuiApplication::font() : QFont();
    font.setBold(true);
    font.setPixelSize(14);
    const QFontMetricsF metrics(font);
    const double side = metrics.height();

    QRectF square(size.width() / 2 - side / 2, size.height() / 2 - side / 2, side, side);
    // Shortens the square and lifts it: a side of 17 becomes 15 wide and 14 high, with its centre
    // 1.5 points above the middle.
    square = QRectF(square.x(), square.y() - 1, square.width(), square.height() - 1)
                 .adjusted(1, 1, -1, -1);
    QColor textColour = dimTextColor();
    QPainterPath shape;
    // If several symbol bits are set, square wins over diamond and diamond over disc. With none of
    // the three the path stays empty and the mark is drawn without a backing.
    if (bgButtonType_ & kHUDSymbolSquare) {
        shape.addRect(square);
    } else if (bgButtonType_ & kHUDSymbolDiamond) {
        shape.moveTo(square.center().x(), square.top());
        shape.lineTo(square.right(), square.center().y());
        shape.lineTo(square.center().x(), square.bottom());
        shape.lineTo(square.left(), square.center().y());
        shape.closeSubpath();
    } else if (bgButtonType_ & kHUDSymbolDisc) {
        shape.addEllipse(square.translated(-0.5, 0));
    }
    if (!shape.isEmpty()) {
        QColor fill;
        if (bar) {
            textColour = t->darkStrokeColor();
            fill = QColor::fromRgbF(188 / 255.0, 188 / 255.0, 188 / 255.0);
        } else {
            fill = HUDThemeKelo::instance()->selectionHighlightInActiveColor();
        }
        ctx.fillPath(shape, fill);
        strokePath(ctx, shape, t->darkStrokeColor(), 1.0);
    }

    // A function because the mark is needed twice, once for its shadow and once for itself.
    // Characters are drawn first in a dark colour one point lower, then in their own colour, which
    // gives them a lower edge.
    const auto drawMark = [&](QPainter& p) {
        if (bar) {
            QPainterPath line;
            line.addRoundedRect(
                QRectF(square.x() + 1.5, square.center().y() - 1, square.width() - 3, 2), 1.0, 1.0);
            p.fillPath(line, pressed ? QColor(Qt::white) : boxFillColor());
            return;
        }
        const double width = metrics.horizontalAdvance(symbol);
        const QRectF at(square.center().x() - width / 2, square.center().y() - side / 2, width,
                        side);
        p.save();
        p.setFont(font);
        p.setPen(t->darkerStrokeColor());
        p.drawText(at.translated(0, 1), Qt::AlignCenter, QString(symbol));
        p.setPen(pressed ? QColor(Qt::white) : textColour);
        p.drawText(at, Qt::AlignCenter, QString(symbol));
        p.restore();
    };
    // With no offset the shadow forms an even dark halo, which separates the mark from its
    // backing.
    HUDShadow(Qt::black, QPointF(0, 0), 3.0).paint(ctx, square.adjusted(-2, -2, 2, 2), drawMark);
    drawMark(ctx);
}

// Renders the symbol into an image first, cached or temporary, so that the glow and the final
// drawing use the same picture.
void HUDButtonCell::drawSymbolInFrame(QPainter& ctx, const QRectF& frame, QWidget* controlView) {
    QWidget* const previous = drawingView_;
    // The view checks below depend on the drawing view, so it is replaced for this call and put
    // back at the end. A return added in between must restore it too.
    if (controlView) drawingView_ = controlView;
    ButtonState key{};
    key.bgButtonType = uint32_t(bgButtonType_);
    key.cache = 1;
    key.isMatrixOrTable = viewIsMatrix() || viewIsTable();
    key.hasImage = !image_.isNull();
    key.mouseInside_ = mouseInside_;
    ButtonImage* entry = ButtonImage::imageForCell(this, &key, frame);
    if (entry && entry->img &&
        (entry->img->width() > frame.width() || entry->img->height() > frame.height())) {
        entry->img.reset();
    }
    QImage direct;
    if (entry && !entry->img) {
        entry->img = std::make_unique<StretchImage>(8, 8, int(std::ceil(frame.width())),
                                                    int(std::ceil(frame.height())));
        if (QPainter* p = entry->img->lockFocusAndClear()) paintSymbol(*p, frame.size());
        entry->img->unlockFocusAndDraw(false);
    } else if (!entry) {
        // Without a cache entry a temporary image is used. It is null for an empty frame, and then
        // nothing is drawn; a new QImage holds undefined pixels, hence the transparent fill.
        direct = QImage(int(std::ceil(frame.width())), int(std::ceil(frame.height())),
                        QImage::Format_ARGB32_Premultiplied);
        if (!direct.isNull()) {
            direct.fill(Qt::transparent);
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing, true);
            paintSymbol(p, frame.size());
        }
    }
    const auto drawResult = [&](QPainter& p) {
        if (entry && entry->img) {
            entry->img->drawCGImageInFrame(frame, p);
        } else if (!direct.isNull()) {
            p.drawImage(frame.topLeft(), direct);
        }
    };
    // Under the pointer the picture is drawn three times: for the glow, added to what lies below
    // to brighten it, and normally on top.
    if (bordered_ && showsBorderOnlyWhileMouseInside_ && mouseInside_) {
        static const HUDShadow* glow =
            new HUDShadow(hudTheme()->rowOutlineColor(), QPointF(0, 0), 2.0);
        glow->paint(ctx, frame, drawResult);
        ctx.save();
        ctx.setCompositionMode(QPainter::CompositionMode_Plus);
        drawResult(ctx);
        ctx.restore();
    }
    drawResult(ctx);
    drawingView_ = previous;
}

// Turns the title into the cell's image. The state is forced to enabled and not highlighted while
// rendering, because the picture is kept and must not freeze a passing look; both flags and the
// drawing view are restored afterwards.
void HUDButtonCell::initImages(const QRectF& frame, QWidget* controlView) {
    QWidget* const previous = drawingView_;
    if (controlView) drawingView_ = controlView;
    const bool wasEnabled = enabled_;
    const bool wasHighlighted = highlighted_;
    // Must be read before title_ is cleared below.
    const QString text = title();
    enabled_ = true;
    // The title lives in the image from now on.
    title_ = AttributedString();
    static const QFont* bold11 = new QFont(titleImageFont(11));
    static const QFont* bold10 = new QFont(titleImageFont(10));
    TextAttributes attributes;
    attributes.foreground = headerFillColor();
    attributes.font = text.size() == 1 ? *bold11 : *bold10;
    highlighted_ = false;
    const QImage rendered = drawStringAsImage(AttributedString(text, attributes), frame);
    setImage(rendered);
    enabled_ = wasEnabled;
    highlighted_ = wasHighlighted;
    drawingView_ = previous;
}

QImage HUDButtonCell::drawStringAsImage(const AttributedString& title, const QRectF& frame) {
    StretchImage canvas(0, 0, int(std::ceil(frame.width())), int(std::ceil(frame.height())));
    QPainter* p = canvas.lockFocusAndClear();
    // Leaves before any member has been changed, so a failed canvas costs the caller nothing but a
    // null image.
    if (!p) return {};
    // The bezel's outline, shadow and margins depend on this flag. It is not put back, so the cell
    // stays bordered after the call.
    bordered_ = true;
    const QRectF area(0, 0, frame.width(), frame.height());
    // Only the bezel goes under the text: no title or older title image.
    const AttributedString keptTitle = std::exchange(title_, AttributedString());
    // Emptying the image also matters for the lookup, whose key records whether the cell has one.
    const QImage keptImage = std::exchange(image_, QImage());
    drawTexturedRoundedButtonInFrame(*p, area, false, false);
    title_ = keptTitle;
    image_ = keptImage;
    QRectF r = area;
    if (bordered_ || showsBorderOnlyWhileMouseInside_) {
        r.translate(0.5, 0);
        r.setWidth(r.width() - 3);
    }
    const QSizeF text = title.size();
    // Keeps the shape at least three points clear of the frame above and below: in a 25-point
    // frame a text height of 24 is cut to 19. The lower bound covers frames under 6 points.
    const double height = std::max(0.0, std::min(text.height(), frame.height() - 6));
    QPainterPath shape;
    if (title.length() == 1) {
        shape.addEllipse(
            QRectF(r.center().x() - height / 2, r.center().y() - height / 2, height, height));
    } else {
        // Adding the height makes room for the two half-round ends, so the text fits between them:
        // 40 points of text at height 14 give a 54-point pill with 7-point ends.
        const double width = text.width() + height;
        shape.addRoundedRect(
            QRectF(r.center().x() - width / 2, r.center().y() - height / 2, width, height),
            height / 2, height / 2);
    }
    p->fillPath(shape, colorWithContrastWhite(200 / 255.0, 1));
    strokePath(*p, shape, darkStrokeColor(), 1.0);
    // Uses the full text height, not the limited one, so text taller than the shape stays centred
    // on it.
    QRectF at(r.center().x() - text.width() / 2, r.center().y() - text.height() / 2, text.width(),
              text.height());
    if (title.length() > 1) at.translate(0, 1);
    title.draw(*p, at);
    canvas.unlockFocusAndDraw(false);
    return canvas.nsImage();
}

void HUDButtonCell::drawBezelImage(QPainter& ctx, const QRectF& rect) {
    // Check boxes and radio buttons draw their image as the mark itself.
    if (imagePosition_ == kNoImage || image_.isNull() ||
        (bgButtonType_ & (kHUDCheckBox | kHUDRadioButton)))
        return;
    // Starts as plain source over; imageToDraw may replace it, and the result must reach drawImage
    // together with the image.
    int op = kCompositeSourceOver;
    const QImage image = imageToDraw(&op);
    drawImage(ctx, image, rect, drawingView(), op);
}
