/*
 * Draws text fields in the theme's colours and places the line editor that takes over while a
 * value is edited. doInit() moves the base class's background flag into fillsBackground_, so that
 * drawWithFrame() does the filling. Painting runs from there (fill, focus ring, outline) to
 * drawInteriorWithFrame() for the text, and stops early when the view is itself an editor in use.
 * Edits go through placeEditor(), which raises mIsEditingOrSelecting to change what
 * drawingRectForBounds() answers; its two callers lower the flag again.
 */
#include "hud/cells/HUDTextFieldCell.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/theme/HUDThemeManager.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/EditingAlignmentProtocol.h"
#include "hud/windows/HUDThemeKeloWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

namespace {
// Natural heights from this size on are taller than a bezeled field's text area.
constexpr double kTallTextHeight = 22.0;
}  // namespace

// Walks up from the view itself, so a table's viewport counts as inside. A window is still tested
// before the walk stops there, and a null view gives false.
bool isInsideTable(const QWidget* view) {
    for (const QWidget* w = view; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractItemView*>(w)) return true;
        if (w->isWindow()) break;
    }
    return false;
}

HUDTextFieldCell::HUDTextFieldCell(const QString& text) : TextFieldCell(text) {
    doInit();
}

std::unique_ptr<HUDTextFieldCell> HUDTextFieldCell::initWithCoder(const QVariantMap& archive) {
    auto cell = std::make_unique<HUDTextFieldCell>(archive.value("stringValue").toString());
    cell->setDrawsBackground(archive.value("drawsBackground").toBool());
    cell->setEditable(archive.value("editable").toBool());
    cell->setThemeKey(archive.contains("themeKey") ? archive.value("themeKey").toString()
                                                   : QString(kHUDGradientThemeKey));
    // The constructor has already run doInit(), but before the archived background flag and theme
    // key were set. This second run takes the text colour from the right theme and moves the flag
    // into fillsBackground_.
    cell->doInit();
    return cell;
}

QVariantMap HUDTextFieldCell::encodeWithCoder() const {
    // doInit() switches the base flag off, so fillsBackground_ has to be asked too, or a filled
    // cell would be archived as unfilled.
    return {{"stringValue", stringValue()},
            {"drawsBackground", drawsBackground() || fillsBackground_},
            {"editable", isEditable()},
            {"themeKey", themeKey_}};
}

HUDTheme* HUDTextFieldCell::cellTheme() const {
    return theme(this);
}

void HUDTextFieldCell::doInit() {
    defaultTextColor_ = cellTheme()->textColor();
    setTextColor(defaultTextColor_);
    // Read the flag before clearing it: from here on the base class paints no background of its
    // own and drawWithFrame() fills the frame when fillsBackground_ is set.
    fillsBackground_ = drawsBackground();
    setDrawsBackground(false);
}

void HUDTextFieldCell::setAttributedColor(const QColor& color) {
    attributedColor_ = color;
    // The string is rebuilt from the plain value, so attributes set on it earlier are lost; the
    // cell's font is put back over the full range. For an invalid colour the foreground is removed
    // rather than left holding that colour.
    AttributedString text = attrStringWithColor(stringValue(), color);
    const QFont cellFont = font();
    text.modifyAttributes(fullRange(text), [&](TextAttributes& a) {
        a.font = cellFont;
        if (!color.isValid()) a.foreground.reset();
    });
    setAttributedStringValue(text);
    if (color.isValid()) {
        setTextColor(color);
    } else {
        // The leading :: picks the free function; the member of the same name returns the colour
        // doInit() stored.
        setTextColor(isEditable() ? ::defaultTextColor() : dimTextColor());
    }
}

void HUDTextFieldCell::clearAttributedColor() {
    attributedColor_ = QColor();
    setTextColor(defaultTextColor_);
}

// Without a marking colour, or for an editor that is not a QLineEdit, the theme does the whole
// set-up. A null view has no window and so gets the inactive selection colours.
QWidget* HUDTextFieldCell::setUpFieldEditorAttributes(QWidget* editor, const QWidget* view) const {
    const QWidget* window = view ? view->window() : nullptr;
    auto* field = qobject_cast<QLineEdit*>(editor);
    if (!attributedColor_.isValid() || !field) {
        HUDTheme::setupFieldEditorColors(cellTheme(), editor, window, this);
        return editor;
    }
    // A colour that marks the value (a warning, a difference) stays on it
    // while it is typed over. The theme's set-up would put its own text
    // colour back, and two palette changes on every paint would each ask for
    // another paint: the editor's colours are set here in one go.
    const HUDTheme* t = cellTheme();
    const bool key = window && window->isActiveWindow();
    const QColor highlight =
        key ? t->selectionHighlightActiveColor() : t->selectionHighlightInActiveColor();
    const QColor highlightedText =
        key ? t->selectionTextActiveColor() : t->selectionTextInActiveColor();
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, attributedColor_);
    palette.setColor(QPalette::Base, t->cellEditingFillColor());
    // A selection colour the theme leaves invalid keeps the editor's own palette entry.
    if (highlight.isValid()) palette.setColor(QPalette::Highlight, highlight);
    if (highlightedText.isValid()) palette.setColor(QPalette::HighlightedText, highlightedText);
    // drawWithFrame() comes through here each time it paints a focused editor, so an unchanged
    // palette is not set again.
    if (palette != field->palette()) field->setPalette(palette);
    field->setAutoFillBackground(true);
    return editor;
}

QColor HUDTextFieldCell::highlightColorWithFrame(const QRectF&, const QWidget* view) const {
    if (isInsideTable(view)) return {};
    return QApplication::palette().color(QPalette::Highlight);
}

QRectF HUDTextFieldCell::focusRingFrameForFrame(const QRectF& frame, const QRectF&,
                                                const QWidget* view) const {
    if (view && dynamic_cast<const EditingAlignmentProtocol*>(view)) return QRectF(view->rect());
    return frame;
}

QRectF HUDTextFieldCell::drawingRectForBounds(const QRectF& bounds, const QWidget* view) const {
    if (const auto* aligned = dynamic_cast<const EditingAlignmentProtocol*>(view)) {
        return aligned->editingAlignmentRect();
    }
    QRectF r = TextFieldCell::drawingRectForBounds(bounds, view);
    // Text taller than its area gets a rectangle that is moved and stretched, except while an
    // editor is being placed. With bounds at y 0, an area 20 high and a natural height of 24, the
    // top becomes 20 - 24 + 6 = 2 and the height 48 - 20 = 28.
    if (!mIsEditingOrSelecting) {
        const double hc = cellSizeForBounds(bounds).height();
        if (hc >= kTallTextHeight && hc > r.height()) {
            // Measured from the bounds' origin so that cells drawn inside a
            // table row land in that row.
            r.moveTop(bounds.y() + r.height() - hc + 6);
            r.setHeight(2 * hc - r.height());
        }
    }
    return r;
}

QRectF HUDTextFieldCell::adjustFrameToVerticallyCenterText(const QRectF& frame) const {
    const QFontMetricsF metrics(font());
    // A frame 30 high with 15 of text gives floor(7.5) = 7, so 16 remain in the middle. Text
    // taller than the frame makes d negative and the frame grows: 10 high with 15 of text gives
    // -3, again 16.
    const double d = std::floor((frame.height() - (metrics.ascent() + metrics.descent())) / 2);
    return frame.adjusted(0, d, 0, -d);
}

// Qt's arc angles run counter-clockwise from three o'clock, and arcTo() joins its start to the
// current point with a straight line. That line is the bottom edge and closeSubpath() adds the top
// one: a 100 by 20 frame has end radius 10 and straight edges 80 long.
QPainterPath HUDTextFieldCell::capsulePath(const QRectF& f) {
    QPainterPath path;
    const double radius = f.height() / 2;
    const double cy = f.y() + radius;
    // Left half circle from the top round to the bottom, then the right one back.
    path.arcMoveTo(QRectF(f.x(), f.y(), f.height(), f.height()), 90);
    path.arcTo(QRectF(f.x(), cy - radius, 2 * radius, 2 * radius), 90, 180);
    path.arcTo(QRectF(f.x() + f.width() - 2 * radius, cy - radius, 2 * radius, 2 * radius), 270,
               180);
    path.closeSubpath();
    return path;
}

// Only the frame passed on for the text is shifted; drawWithFrame() fills and outlines the
// unshifted one.
QRectF HUDTextFieldCell::controlSizeShift(const QRectF& frame, int bezelStyle,
                                          HUDControlSize size) {
    if (bezelStyle != kRoundedTextFieldBezel) return frame;
    if (size == HUDMiniControlSize) return frame.translated(1, 0);
    return frame.translated(0, 1);
}

bool HUDTextFieldCell::showsFocusRing(const TextFieldCell& cell, const QWidget* view) {
    return cell.showsFirstResponder() && view && view->window()->isActiveWindow() &&
           (cell.focusRingType() == kFocusRingTypeDefault ||
            cell.focusRingType() == kFocusRingTypeExterior);
}

void HUDTextFieldCell::drawWithFrame(QPainter& painter, const QRectF& frameIn, QWidget* view) {
    waitIfNeeded(view);
    // With centring on, the fill, ring, outline and text all use the narrowed frame, not the one
    // passed in.
    QRectF frame = isVerticallyCentered_ ? adjustFrameToVerticallyCenterText(frameIn) : frameIn;
    HUDTheme* t = cellTheme();

    // A field being edited shows its editor, which draws the text itself.
    if (auto* editor = qobject_cast<QLineEdit*>(view);
        editor && editor->hasFocus() && !editor->isReadOnly()) {
        setUpFieldEditorAttributes(editor, view);
        return;
    }

    const QPainterPath path =
        bezelStyle() == kRoundedTextFieldBezel ? capsulePath(frame) : QPainterPath();
    // fillsBackground_ wins over the capsule fill and covers the full rectangle, corners included.
    if (fillsBackground_) {
        painter.fillRect(frame, t->textFillColor());
    } else if (isEditable()) {
        painter.fillPath(path, t->textFillColor());
    }

    if (isBezeled() || isBordered()) {
        if (showsFocusRing(*this, view)) {
            const HUDShadow ring = t->focusRing();
            if (!ring.isNull()) {
                // The area handed to the ring is 8 larger on each side than the frame, leaving
                // room for it outside the outline. It is painted before the outline, which
                // therefore stays on top.
                ring.paint(painter, frame.adjusted(-8, -8, 8, 8),
                           [&](QPainter& p) { p.strokePath(path, QPen(Qt::black, 1)); });
            }
        }
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(path,
                           QPen(isEnabled() ? t->darkStrokeColor() : t->disabledStrokeColor(), 1));
        painter.restore();
    }

    // The attributed placeholder is made only when there is none yet, so one set with its own
    // colours is kept.
    if (!placeholderString().isEmpty() && !placeholderAttributedString()) {
        TextAttributes attributes;
        attributes.foreground = t->placeholderTextColor();
        setPlaceholderAttributedString(AttributedString(placeholderString(), attributes));
    }
    drawInteriorWithFrame(
        painter, controlSizeShift(frame, bezelStyle(), HUDControlSize(controlSize())), view);
}

void HUDTextFieldCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame,
                                             QWidget* view) {
    // A view with an editing rectangle of its own decides where the text goes, and the frame is
    // ignored. While its field editor is active nothing is drawn, since the text would show twice.
    // A null view fails the cast and takes the base class's path.
    if (const auto* aligned = dynamic_cast<const EditingAlignmentProtocol*>(view)) {
        if (aligned->hasActiveFieldEditor()) return;
        drawText(painter, attributedStringValue(),
                 titleRectForBounds(aligned->editingAlignmentRect()));
        return;
    }
    TextFieldCell::drawInteriorWithFrame(painter, frame, view);
}

void HUDTextFieldCell::drawWithExpansionFrame(QPainter& painter, const QRectF& frame,
                                              QWidget* view) {
    // Uses the gradient theme whatever the cell's own theme key, and goes straight to the
    // interior, so no outline or focus ring is drawn.
    painter.fillRect(
        frame,
        HUDThemeManager::keyedManager()->themeForKey(kHUDGradientThemeKey)->darkStrokeColor());
    drawInteriorWithFrame(painter, frame, view);
}

// flagFirst decides whether the rectangle is measured with the editing flag already raised.
// editWithFrame() passes true and gets the plain text rectangle; selectWithFrame() passes false
// and gets the stretched one for tall text. The flag is still raised on return, so each caller has
// to clear it.
QRectF HUDTextFieldCell::placeEditor(QRectF frame, QWidget* view, QLineEdit* editor,
                                     bool flagFirst) {
    if (isVerticallyCentered_) frame = adjustFrameToVerticallyCenterText(frame);
    QRectF rect;
    if (!flagFirst) rect = drawingRectForBounds(frame, view);
    mIsEditingOrSelecting = true;
    if (flagFirst) rect = drawingRectForBounds(frame, view);
    if (editor) {
        // Changing the parent hides a widget and moves it to the new parent's origin, so the
        // geometry and show() have to come after this.
        if (view && editor->parentWidget() != view) editor->setParent(view);
        // Rounds outwards to whole pixels, so the editor covers the full rectangle.
        editor->setGeometry(rect.toAlignedRect());
        editor->setFont(font());
        editor->setAlignment(alignment() | Qt::AlignVCenter);
        editor->setText(stringValue());
        setUpFieldEditorAttributes(editor, view);
        editor->show();
        editor->setFocus(Qt::OtherFocusReason);
    }
    return rect;
}

QRectF HUDTextFieldCell::editWithFrame(const QRectF& frame, QWidget* view, QLineEdit* editor) {
    const QRectF rect = placeEditor(frame, view, editor, true);
    mIsEditingOrSelecting = false;
    return rect;
}

QRectF HUDTextFieldCell::selectWithFrame(const QRectF& frame, QWidget* view, QLineEdit* editor,
                                         int start, int length) {
    const QRectF rect = placeEditor(frame, view, editor, false);
    // Has to follow placeEditor(), whose setText() drops any selection.
    if (editor) editor->setSelection(start, length);
    mIsEditingOrSelecting = false;
    return rect;
}
