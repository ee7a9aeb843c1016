/*
 * Selects the row on a press, and keeps an eliding field's tool tip in step with what is visible.
 * A change of the text, the size or the eliding mode measures the text again, while the ellipsis
 * itself is set up only at painting, on the cell's value.
 */
#include "outputs/panel/MixItemField.h"

#include "hud/views/VNSViewCategory.h"
#include "outputs/panel/MixItemView.h"
#include "platform/AttributedString.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>

MixItemField::MixItemField(QWidget* parent) : VEditableTextField(parent) {
    setCommitsOnFocusLoss(true);
    connect(this, &QLineEdit::textChanged, this, [this] { updateToolTip(); });
}

void MixItemField::setElidesText(bool on) {
    if (elidesText_ == on) return;
    elidesText_ = on;
    updateToolTip();
    update();
}

bool MixItemField::textIsCut() const {
    // Where and in what font the cell draws the text.
    const QRectF shown = cell()->titleRectForBounds(editingAlignmentRect());
    // Measured with the cell's own font and rectangle, so the answer matches the drawing; a text
    // exactly as wide as the space is not cut.
    return QFontMetricsF(cell()->font()).horizontalAdvance(text()) > shown.width();
}

void MixItemField::updateToolTip() {
    // A field that does not elide keeps whatever tool tip it was given.
    if (!elidesText_) return;
    setToolTip(textIsCut() ? plainToolTip(text()) : QString());
}

void MixItemField::mousePressEvent(QMouseEvent* event) {
    if (auto* row = qobject_cast<MixItemView*>(parentWidget())) row->mouseDownInSubview(this);
    VEditableTextField::mousePressEvent(event);
}

void MixItemField::paintEvent(QPaintEvent* event) {
    // The cell draws the text while the field is not typed into; the line
    // edit itself while it is, scrolled to the cursor as usual.
    if (elidesText_ && cell()->stringValue() == text()) {
        AttributedString value = cell()->attributedStringValue();
        // An empty value has no first character to inspect. One that already truncates is not
        // written back, so repeated paints leave the cell alone.
        if (value.length() > 0 && value.attributesAt(0).lineBreakMode != LineBreakMode::TruncateTail) {
            value.modifyAttributes({0, value.length()},
                                   [](TextAttributes& a) { a.lineBreakMode = LineBreakMode::TruncateTail; });
            cell()->setAttributedStringValue(value);
        }
    }
    VEditableTextField::paintEvent(event);
}

void MixItemField::resizeEvent(QResizeEvent* event) {
    VEditableTextField::resizeEvent(event);
    updateToolTip();
}
