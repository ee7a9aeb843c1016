/*
 * Holds the title, images, state and look bits of a HUD button and turns them into sizes,
 * rectangles and painting. setButtonType chooses the highlightsBy_ and showsStateBy_ masks, from
 * which isPressed and drawTitle later decide how a highlighted or switched-on cell looks.
 * drawWithFrame is the entry to drawing: it records the view in drawingView_, lets imageToDraw
 * choose the picture, then paints a symbol, a bezel or the image and puts the earlier view back.
 * Images are tinted when they are stored, so the look bits need to be in place before setImage, or
 * be set through setBGButtonType, which tints again.
 */
#include "hud/cells/HUDButtonCell.h"

#include "graphics/ImageGeometry.h"
#include "graphics/ImageUtilCategory.h"
#include "hud/controls/HUDButton.h"
#include "hud/theme/HUDShadow.h"
#include "hud/theme/HUDTheme.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/theme/HUDThemeManager.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"

#include "foundation/VNSStringUtilCategory.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// The width of the HUD check or radio box and the gap before its title.
double boxWidthForSize(int controlSize) {
    // Every size other than 1 and 2 gets the regular box of 13.
    switch (controlSize) {
        case 1:
            return 11;
        case 2:
            return 9;
        default:
            return 13;
    }
}

// Counts as dark only when all three channels are at most one half: grey 127 is dark, grey 128 is
// not, and neither is pure red. A missing or invalid colour counts as dark so that callers replace
// it with a theme colour.
bool isDarkOrUnset(const std::optional<QColor>& colour) {
    if (!colour || !colour->isValid()) return true;
    const QColor rgb = colour->toRgb();
    return rgb.redF() <= 0.5 && rgb.greenF() <= 0.5 && rgb.blueF() <= 0.5;
}

// The system's own control text colour is black, as is a plain white 0.
bool isUnsetOrBlack(const std::optional<QColor>& colour) {
    if (!colour || !colour->isValid()) return true;
    const QColor rgb = colour->toRgb();
    // Alpha is not looked at, so a fully transparent black also counts as black.
    return rgb.red() == 0 && rgb.green() == 0 && rgb.blue() == 0;
}

// Overwrites the colour of every range, including ranges that had their own. drawTitle therefore
// calls it on a local copy and leaves title_ as the owner set it.
void colourWhole(AttributedString& text, const QColor& colour) {
    text.modifyAttributes({0, text.length()},
                          [&](TextAttributes& attributes) { attributes.foreground = colour; });
}

}  // namespace

HUDButtonCell::HUDButtonCell() {
    bordered_ = true;
    bezelStyle_ = kRoundedBezelStyle;
    font_ = AttributedString::defaultFont();
}

// Delegating first matters: setTitle builds the text with font_, which the default constructor has
// just set.
HUDButtonCell::HUDButtonCell(const QString& title) : HUDButtonCell() {
    setTitle(title);
}

HUDButtonCell::~HUDButtonCell() = default;

// Only the box look is recovered from the normal image, either by its name or by the image's own
// description text. This sets bgButtonType_ directly and does not go through setButtonType, so the
// masks, border and image position keep their constructed values. Without a theme key the cell
// keeps its default one.
std::unique_ptr<HUDButtonCell> HUDButtonCell::initWithCoder(const QVariantMap& archive) {
    auto cell = std::make_unique<HUDButtonCell>();
    const QVariant key = archive.value(QStringLiteral("themeKey"));
    if (key.isValid()) cell->themeKey_ = key.toString();
    if (archive.contains(QStringLiteral("NSContents")))
        cell->setTitle(archive.value(QStringLiteral("NSContents")).toString());
    cell->bgButtonType_ = 0;
    const QVariant normal = archive.value(QStringLiteral("NSNormalImage"));
    if (normal.typeId() == QMetaType::QString) {
        const QString name = normal.toString();
        if (name == QLatin1String("NSSwitch")) cell->bgButtonType_ = kHUDCheckBox;
        if (name == QLatin1String("NSRadioButton")) cell->bgButtonType_ = kHUDRadioButton;
    } else if (normal.typeId() == QMetaType::QImage) {
        const QImage image = normal.value<QImage>();
        if (image.text(QStringLiteral("description")).contains(QLatin1String("checkbox")))
            cell->bgButtonType_ = kHUDCheckBox;
    }
    return cell;
}

QVariantMap HUDButtonCell::encodeWithCoder() const {
    QVariantMap archive;
    // The title is stored as plain text, so its colour and font attributes are not part of the
    // archive.
    archive.insert(QStringLiteral("NSContents"), title());
    archive.insert(QStringLiteral("themeKey"), themeKey_);
    return archive;
}

HUDTheme* HUDButtonCell::hudTheme() const {
    return theme(this);
}

QImage HUDButtonCell::tinted(const QImage& image) const {
    // A null image passes through unchanged. The default and dark tints are tested first and so
    // win over red when several tint bits are set.
    if (image.isNull()) return image;
    // Our painters are y-down, so the tinted copy is always drawn upright.
    if (bgButtonType_ & (kHUDTintDefault | kHUDTintDark))
        return tintedImageWithColor(image, defaultTextColor(), false);
    if (bgButtonType_ & kHUDTintRed) return tintedImageWithColor(image, QColor(Qt::red), false);
    return image;
}

void HUDButtonCell::redrawControl() const {
    if (controlView_) controlView_->update();
}

QWidget* HUDButtonCell::drawingView() const {
    // The view given to the current draw call goes before the owning view, so a cell drawn on
    // behalf of a matrix or table sees that view's bounds and kind.
    return drawingView_ ? drawingView_ : controlView_.data();
}

QRectF HUDButtonCell::viewBounds(const QRectF& fallback) const {
    const QWidget* view = drawingView();
    return view ? QRectF(view->rect()) : fallback;
}

bool HUDButtonCell::viewIsMatrix() const {
    return dynamic_cast<HUDCellMatrix*>(drawingView()) != nullptr;
}

bool HUDButtonCell::viewIsTable() const {
    return qobject_cast<QAbstractItemView*>(drawingView()) != nullptr;
}

void HUDButtonCell::setBGButtonType(int32_t bits) {
    // The bits must be stored before the images are set again, because tinted reads them. All
    // earlier bits are replaced, including kHUDTintedForView unless the caller passes it.
    bgButtonType_ = bits;
    if (bits & kHUDTintMask) {
        setImage(image_);
        setAlternateImage(alternateImage_);
        redrawControl();
    } else if (bits & kHUDTitleImage) {
        // Reached only when no tint bit is set; a tinted title image keeps its picture.
        image_ = QImage();
    }
}

void HUDButtonCell::setButtonType(int type) {
    // Only the switch and radio types change the look bits. The masks below say what alters while
    // the cell is held down (highlightsBy_) and while it is on (showsStateBy_).
    if (type == kSwitchButton) bgButtonType_ = kHUDCheckBox;
    if (type == kRadioButton) bgButtonType_ = kHUDRadioButton;
    buttonType_ = type;
    switch (type) {
        case kMomentaryLightButton:
            highlightsBy_ = kPushInCellMask | kChangeGrayCellMask | kChangeBackgroundCellMask;
            showsStateBy_ = kNoCellMask;
            break;
        case kPushOnPushOffButton:
            highlightsBy_ = kPushInCellMask | kChangeGrayCellMask | kChangeBackgroundCellMask;
            // Having both grey and background bits in both masks is what makes hasToggleLook true,
            // so the cell keeps its pressed look for as long as it is on.
            showsStateBy_ = kChangeGrayCellMask | kChangeBackgroundCellMask;
            break;
        case kToggleButton:
            highlightsBy_ = kPushInCellMask | kContentsCellMask;
            showsStateBy_ = kContentsCellMask;
            break;
        case kSwitchButton:
        case kRadioButton:
            highlightsBy_ = kContentsCellMask;
            showsStateBy_ = kContentsCellMask;
            // Box cells have no bezel, so no border padding is added to their size, and the left
            // image position makes titleRectForBounds leave room for the box before the title.
            bordered_ = false;
            imagePosition_ = kImageLeft;
            alignment_ = Qt::AlignLeft;
            break;
        case kMomentaryChangeButton:
            highlightsBy_ = kContentsCellMask;
            showsStateBy_ = kNoCellMask;
            break;
        case kOnOffButton:
            highlightsBy_ = kChangeGrayCellMask | kChangeBackgroundCellMask;
            showsStateBy_ = kChangeGrayCellMask | kChangeBackgroundCellMask;
            break;
        default:
            highlightsBy_ = kPushInCellMask | kChangeGrayCellMask;
            showsStateBy_ = kNoCellMask;
            break;
    }
}

void HUDButtonCell::setPushOnPushOffButton() {
    bgButtonType_ = kHUDPushOnPushOff;
    // The masks follow only when the view is a HUDButton, through its own setButtonType; with
    // another view, or none, just the look bits change.
    if (auto* button = qobject_cast<HUDButton*>(controlView_.data()))
        button->setButtonType(kToggleButton);
}

void HUDButtonCell::setShowsBorderOnlyWhileMouseInside(bool show) {
    // The border then waits for the next mouseEntered, even if the pointer is already over the
    // cell.
    mouseInside_ = false;
    showsBorderOnlyWhileMouseInside_ = show;
}

void HUDButtonCell::mouseEntered() {
    mouseInside_ = true;
    // The flag is recorded in any case, but a repaint is asked for only when the look depends on
    // hovering. The hover look is compared as a whole value, so a further bit in bgButtonType_
    // makes the test fail.
    if (showsBorderOnlyWhileMouseInside_ || bgButtonType_ == kHUDHoverButton) redrawControl();
}

void HUDButtonCell::mouseExited() {
    mouseInside_ = false;
    if (showsBorderOnlyWhileMouseInside_ || bgButtonType_ == kHUDHoverButton) redrawControl();
}

void HUDButtonCell::setAttributedColor(const QColor& color) {
    // Rebuilt from the plain title, so colours and fonts of single ranges are lost; the cell's
    // font is then put back over the whole text.
    AttributedString text = attrStringWithColor(title(), color);
    const QFont font = font_;
    text.modifyAttributes({0, text.length()},
                          [&](TextAttributes& attributes) { attributes.font = font; });
    title_ = text;
    // Tells drawTitle to respect a dark colour picked here rather than swap it for the theme's. An
    // invalid colour clears the choice.
    titleColourChosen_ = color.isValid();
}

void HUDButtonCell::setTitle(const QString& title) {
    TextAttributes attributes;
    attributes.font = font_;
    title_ = AttributedString(title, attributes);
    // A new title forgets the chosen colour, so setAttributedColor has to be called after
    // setTitle, not before it.
    titleColourChosen_ = false;
}

void HUDButtonCell::setAlternateTitle(const QString& title) {
    TextAttributes attributes;
    attributes.font = font_;
    alternateTitle_ = AttributedString(title, attributes);
}

void HUDButtonCell::setFont(const QFont& font) {
    font_ = font;
    title_.modifyAttributes({0, title_.length()},
                            [&](TextAttributes& attributes) { attributes.font = font; });
}

void HUDButtonCell::setImage(const QImage& image) {
    // The tinted copy replaces the stored image and the untinted one is not kept.
    image_ = tinted(image);
}

void HUDButtonCell::setAlternateImage(const QImage& image) {
    alternateImage_ = tinted(image);
}

void HUDButtonCell::setState(int state) {
    // A cell that does not allow the mixed state shows it as on. The next line folds other numbers
    // by sign, so 7 becomes on.
    if (state == kCellMixedState && !allowsMixedState_) state = kCellOnState;
    state_ = state < 0 ? kCellMixedState : (state > 0 ? kCellOnState : kCellOffState);
}

int HUDButtonCell::nextState() const {
    // Cycles off, on, mixed, off; without mixed states on goes straight back to off.
    if (state_ == kCellOffState) return kCellOnState;
    if (state_ == kCellOnState && allowsMixedState_) return kCellMixedState;
    return kCellOffState;
}

bool HUDButtonCell::hasToggleLook() const {
    const int gray = kChangeGrayCellMask | kChangeBackgroundCellMask;
    // Two mask patterns count as a toggle: grey and background bits in both masks, or
    // highlightsBy_ of 3 with contents shown for the state.
    return ((highlightsBy_ & gray) == gray && showsStateBy_ == gray) ||
           (highlightsBy_ == 3 && showsStateBy_ == kContentsCellMask);
}

bool HUDButtonCell::isPressed() const {
    // A toggle looks pressed because it is on, whether or not it is held down; a cell whose
    // showsStateBy_ is 0 looks pressed only while highlighted.
    return (state_ == kCellOnState && hasToggleLook()) ||
           (showsStateBy_ == 0 && highlightsBy_ != 0 && highlighted_);
}

QSizeF HUDButtonCell::cellSize() const {
    const QSizeF text = title_.size();
    double width = text.width();
    // An empty title still takes a line.
    double height = std::max(text.height(), QFontMetricsF(font_).height());
    // The box takes precedence over any image. A 40 x 16 title beside a regular box, with a line
    // height of 16 and no border, gives 40 + 13 + 8 = 61 by max(16, 17) = 17.
    if (bgButtonType_ & (kHUDCheckBox | kHUDRadioButton)) {
        width += boxWidthForSize(controlSize_) + 8;
        height = std::max(height, boxWidthForSize(controlSize_) + 4);
    } else if (!image_.isNull() && imagePosition_ != kNoImage) {
        const QSizeF image = image_.deviceIndependentSize();
        if (imagePosition_ == kImageOnly) {
            // The title does not count here: an image-only cell is as large as its image, plus any
            // border.
            width = image.width();
            height = image.height();
        } else if (imagePosition_ == kImageBelow || imagePosition_ == kImageAbove) {
            width = std::max(width, image.width());
            height += image.height();
        } else {
            width += image.width() + 4;
            height = std::max(height, image.height());
        }
    }
    if (bordered_) {
        // The least height of a bordered cell for its control size. A regular 40 x 16 title
        // becomes 64 x 24, while a line only 10 high would be raised to 22.
        const double natural = controlSize_ == 1 ? 19 : controlSize_ == 2 ? 16 : 22;
        width += 24;
        height = std::max(height + 8, natural);
    }
    // Rounded up so that a fractional text size is not cut off.
    return {std::ceil(width), std::ceil(height)};
}

QRectF HUDButtonCell::titleRectForBounds(const QRectF& bounds) const {
    QRectF rect = bounds;
    if (bordered_) rect.adjust(6, 0, -6, 0);
    QSizeF image;
    if (bgButtonType_ & (kHUDCheckBox | kHUDRadioButton)) {
        const double box = boxWidthForSize(controlSize_);
        // The box plus a gap by size: 15 for regular, 14 for size 1, 13 for size 2. With the left
        // position a regular unbordered cell 100 wide starts its title at 15 + 4 = 19 and leaves
        // it 81.
        image = QSizeF(box + (controlSize_ == 1 ? 3 : controlSize_ == 2 ? 4 : 2), box);
    } else if (!image_.isNull()) {
        image = image_.deviceIndependentSize();
    }
    switch (imagePosition_) {
        case kImageLeft:
            rect.setLeft(rect.left() + image.width() + 4);
            break;
        case kImageRight:
            rect.setRight(rect.right() - image.width() - 4);
            break;
        case kImageBelow:
            rect.setBottom(rect.bottom() - image.height());
            break;
        case kImageAbove:
            rect.setTop(rect.top() + image.height());
            break;
        default:
            break;
    }
    // A frame too small for both image and title would give a negative size; at 0 drawTitle draws
    // nothing.
    if (rect.width() < 0) rect.setWidth(0);
    if (rect.height() < 0) rect.setHeight(0);
    return rect;
}

QRectF HUDButtonCell::imageRectForBounds(const QRectF& bounds) const {
    QRectF rect = bounds;
    if (bordered_) rect.adjust(6, 2, -6, -2);
    // A null image counts as 0 x 0. The min and max below keep the slot inside the bounds when the
    // image is larger: a 16-wide image on the right of an unbordered 100-wide cell gets 84 to 100.
    const QSizeF image = image_.isNull() ? QSizeF(0, 0) : image_.deviceIndependentSize();
    switch (imagePosition_) {
        case kImageLeft:
            rect.setWidth(std::min(rect.width(), image.width()));
            break;
        case kImageRight:
            rect.setLeft(std::max(rect.left(), rect.right() - image.width()));
            break;
        case kImageBelow:
            rect.setTop(std::max(rect.top(), rect.bottom() - image.height()));
            break;
        case kImageAbove:
            rect.setHeight(std::min(rect.height(), image.height()));
            break;
        default:
            break;
    }
    return rect;
}

void HUDButtonCell::drawWithFrame(QPainter& ctx, const QRectF& cellFrame, QWidget* controlView) {
    waitIfNeeded(controlView);
    QWidget* const previous = drawingView_;
    // Set before the matrix and table checks below, which look at drawingView_. The earlier value
    // is restored at the end so that nested drawing leaves its caller's view in place.
    drawingView_ = controlView;
    ctx.save();
    ctx.setRenderHint(QPainter::Antialiasing, true);
    ctx.setRenderHint(QPainter::SmoothPixmapTransform, true);

    QRectF frame = cellFrame;
    bool isMatrix = false;
    if (viewIsMatrix() || viewIsTable()) {
        const double height = cellSize().height();
        // Rows in a matrix or table can be taller than the cell, so the height is cut to the
        // natural one, keeping the top edge.
        if (height < frame.height()) frame.setHeight(height);
        isMatrix = true;
    }
    if (bgButtonType_ & kHUDSymbolMask) {
        drawSymbolInFrame(ctx, frame, controlView);
    } else {
        int op = kCompositeSourceOver;
        // Fetched before the bezel is chosen, since the image's size may decide that no bezel is
        // drawn; the call also fills in the composition mode.
        const QImage image = imageToDraw(&op);
        bool drawImageNow = true;
        if (!(bgButtonType_ & kHUDTitleImage)) {
            if (imagePosition_ == kImageOnly && !image.isNull() &&
                image.deviceIndependentSize() == frame.size()) {
                // An image-only picture exactly as large as the frame takes the place of the
                // bezel.
                drawImage(ctx, image, frame, controlView, op);
                drawImageNow = false;
            } else {
                switch (bezelStyle_) {
                    case kRoundedBezelStyle:
                        drawRoundedButtonInFrame(ctx, frame);
                        break;
                    case kDisclosureBezelStyle:
                        drawStandardCell(ctx, frame);
                        break;
                    case kTexturedSquareBezelStyle:
                    case kTexturedRoundedBezelStyle:
                        drawTexturedRoundedButtonInFrame(ctx, frame, true, isMatrix);
                        break;
                    case kRoundRectBezelStyle:
                        drawRoundRectButtonInFrame(ctx, frame);
                        break;
                    default:
                        drawSmallSquareButtonInFrame(ctx, frame);
                        break;
                }
                // After a bezel only box cells go on to drawImage, which paints their check or
                // radio box.
                drawImageNow = bgButtonType_ & (kHUDCheckBox | kHUDRadioButton);
            }
        }
        if (drawImageNow) drawImage(ctx, image, frame, controlView, op);
    }
    ctx.restore();
    drawingView_ = previous;
}

void HUDButtonCell::drawStandardCell(QPainter& ctx, const QRectF& frame) {
    // The disclosure triangle: pointing right when closed, down when open.
    const double side = std::min({frame.width(), frame.height(), 9.0});
    const QPointF centre = frame.center();
    QPainterPath triangle;
    // Only the on state counts as open; mixed is drawn closed. With side 9 around (10, 10) the
    // closed triangle is (7, 5.5), (14.5, 10), (7, 14.5).
    if (state_ == kCellOnState) {
        triangle.moveTo(centre.x() - side / 2, centre.y() - side / 3);
        triangle.lineTo(centre.x() + side / 2, centre.y() - side / 3);
        triangle.lineTo(centre.x(), centre.y() + side / 2);
    } else {
        triangle.moveTo(centre.x() - side / 3, centre.y() - side / 2);
        triangle.lineTo(centre.x() + side / 2, centre.y());
        triangle.lineTo(centre.x() - side / 3, centre.y() + side / 2);
    }
    triangle.closeSubpath();
    HUDTheme* t = hudTheme();
    ctx.fillPath(triangle, enabled_ ? t->textColor() : t->disabledTextColor());
}

QImage HUDButtonCell::imageToDraw(int* op) {
    // The first draw with a tint bit tints the stored images once more, and the added flag keeps
    // later draws from repeating it.
    if ((bgButtonType_ & kHUDTintMask) && !(bgButtonType_ & kHUDTintedForView)) {
        setImage(image_);
        setAlternateImage(alternateImage_);
        bgButtonType_ |= kHUDTintedForView;
    }
    int operation = kCompositeSourceOver;
    QImage result = image_;
    // A pressed cell shows its alternate image if it has one; otherwise the normal image is kept
    // and the additive mode brightens it.
    if (isPressed()) {
        if (!alternateImage_.isNull()) {
            result = alternateImage_;
        } else {
            operation = kCompositePlusLighter;
        }
    }
    if (op) *op = operation;
    return result;
}

void HUDButtonCell::drawImage(QPainter& ctx, const QImage& image, const QRectF& frame,
                              QWidget* controlView) {
    drawImage(ctx, image, frame, controlView, kCompositeSourceOver);
}

void HUDButtonCell::drawImage(QPainter& ctx, const QImage& image, const QRectF& frame,
                              QWidget* controlView, int op) {
    QWidget* const previous = drawingView_;
    // A null view leaves the current one in force, so the theme and matrix checks below still see
    // the right view.
    if (controlView) drawingView_ = controlView;
    HUDTheme* t = hudTheme();
    const bool noView = drawingView() == nullptr;
    if (imageIsTemplate_ && !image.isNull()) {
        // Template images are coloured from the theme at each draw and come before the box checks,
        // so they follow the theme's present text colour.
        const QImage shown = tintedImageWithColor(image, t->textColor(), false);
        ctx.drawImage(nsImageGetCenteredRect(shown, imageRectForBounds(frame)), shown);
    } else if (bgButtonType_ == kHUDCheckBox) {
        drawCheckInFrame(ctx, frame, false);
    } else if (bgButtonType_ == kHUDRadioButton ||
               ((bgButtonType_ & kHUDRadioButton) && (noView || viewIsMatrix()))) {
        // Only radio cells: an image button in a matrix still shows its image.
        drawCheckInFrame(ctx, frame, true);
    } else if (!image.isNull()) {
        const double fraction = enabled_ ? 1.0 : t->disabledAlphaValue();
        const QSizeF size = image.deviceIndependentSize();
        QRectF rect;
        if ((imagePosition_ == kImageOnly || (bgButtonType_ & 0x3E0)) &&
            (imageScaling_ == kImageScaleNone || size == frame.size())) {
            // Centred at its own size, without scaling: a 16 x 16 image in a 30 x 20 frame at the
            // origin lands at (7, 2).
            rect = QRectF(frame.x() + (frame.width() - size.width()) / 2,
                          frame.y() + (frame.height() - size.height()) / 2, size.width(),
                          size.height());
        } else {
            // The slot is measured in the whole view rather than in the frame; the frame serves
            // only when there is no view.
            rect = nsImageGetCenteredRect(image, imageRectForBounds(viewBounds(frame)));
        }
        ctx.save();
        if (op == kCompositePlusLighter) {
            // Additive mode sums the image with what lies beneath, so a known background goes down
            // first. It is filled before the opacity changes, so a disabled cell fades only its
            // image.
            const QColor background =
                backgroundColor_.isValid() ? backgroundColor_ : boxFillColor();
            ctx.fillRect(rect, background);
            ctx.setCompositionMode(QPainter::CompositionMode_Plus);
        }
        // Multiplied with the painter's present opacity so that a fade set by the caller still
        // holds.
        ctx.setOpacity(ctx.opacity() * fraction);
        ctx.drawImage(rect, image);
        ctx.restore();
    }
    drawingView_ = previous;
}

void HUDButtonCell::drawImageHighlighted(QPainter& ctx, const QImage& image, const QRectF& frame,
                                         QWidget* controlView) {
    static const HUDShadow* glow = new HUDShadow(hudTheme()->rowOutlineColor(), QPointF(0, 0), 3.0);
    ctx.save();
    if (bezelStyle_ == kShadowlessSquareBezelStyle) {
        ctx.setPen(QPen(hudTheme()->rowOutlineColor(), 1));
        ctx.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1-wide pen on pixel middles and keeps the outline
        // inside the frame.
        ctx.drawRect(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (!image.isNull()) {
        const QRectF rect = nsImageGetCenteredRect(image, frame);
        // The glow has to go down before drawImage paints the cell's image over it.
        glow->paint(ctx, rect, [&](QPainter& p) { p.drawImage(rect, image); });
    }
    drawImage(ctx, image, frame, controlView, kCompositePlusLighter);
    ctx.restore();
}

QRectF HUDButtonCell::drawTitle(QPainter& ctx, const AttributedString& title, const QRectF& frame,
                                QWidget* controlView) {
    if (frame.width() <= 0 || frame.height() <= 0) return {};
    QWidget* const previous = drawingView_;
    if (controlView) drawingView_ = controlView;
    AttributedString text = title;
    // The alternate title replaces the normal one while a highlightsBy_ 1 cell is held down, or
    // while a highlightsBy_ 3 cell that shows its state by 1 is on.
    if (!alternateTitle_.isEmpty() &&
        ((showsStateBy_ == 0 && highlightsBy_ == 1 && highlighted_) ||
         (showsStateBy_ == 1 && highlightsBy_ == 3 && state_ == kCellOnState))) {
        text = alternateTitle_;
    }
    QRectF drawn;
    HUDTheme* t = hudTheme();
    // Text of up to three characters starting at 0xA1 or above is laid out as a symbol, ignoring
    // alignment_. Accented letters fall in that range too, so a short title such as "Été" takes
    // this path.
    if (text.isEmpty()) {
        drawn = QRectF();
    } else if (text.length() <= 3 && text.string()[0].unicode() >= 0xA1) {
        // A symbol: drawn at its own size in the middle of the frame.
        if (text.length() == 1 && isUnsetOrBlack(text.attributesAt(0).foreground)) {
            // Only a single character without a colour of its own is recoloured; longer symbols
            // and chosen colours stay as given.
            colourWhole(text, defaultTextColor());
        }
        const QSizeF size = text.size();
        QRectF area = frame;
        // Spare height lets the symbol sit 2 higher than the true middle.
        if (frame.height() > size.height()) area.translate(0, -2);
        drawn = getCenteredRectNoScaling(area, size.width(), size.height());
        drawn.moveLeft(std::round(drawn.x()));
        text.draw(ctx, drawn);
    } else {
        // The order decides the colour: disabled overrides everything, then dark or unset titles
        // take a theme colour. A dark grey (80, 80, 80) stays if it came through
        // setAttributedColor, and is replaced otherwise.
        if (!enabled_) {
            colourWhole(text, t->disabledTextColor());
        } else if (needDefaultTextColor(text) &&
                   (!titleColourChosen_ || isUnsetOrBlack(text.attributesAt(0).foreground))) {
            // A dim colour given by the owner stays; only the unset or the
            // system's black title takes the theme's.
            colourWhole(text, titleOnLightFill_ ? darkerStrokeColor() : t->textColor());
        } else if (titleOnLightFill_ && !isDarkOrUnset(text.attributesAt(0).foreground)) {
            // A light title given by the owner would vanish on a pressed fill.
            colourWhole(text, darkerStrokeColor());
        }
        const QSizeF size = text.size();
        // Width is held to the frame but height is not. A 40-wide title in a 100-wide frame starts
        // at 30 when centred and at 60 when right-aligned; with neither flag it starts at the left
        // edge.
        const double width = std::min(size.width(), frame.width());
        double x = frame.x();
        if (alignment_ & Qt::AlignHCenter) x += (frame.width() - width) / 2;
        if (alignment_ & Qt::AlignRight) x += frame.width() - width;
        const double y = frame.y() + (frame.height() - size.height()) / 2;
        drawn = QRectF(x, y, width, size.height());
        text.draw(ctx, drawn);
    }
    drawingView_ = previous;
    return drawn;
}

bool HUDButtonCell::needDefaultTextColor(const AttributedString& text) {
    if (text.isEmpty()) return true;
    // Colours carry no class here, so only their lightness decides.
    return isDarkOrUnset(text.attributesAt(0).foreground);
}
