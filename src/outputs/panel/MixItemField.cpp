#include "outputs/panel/MixItemField.h"

#include "outputs/panel/MixItemView.h"

void MixItemField::mousePressEvent(QMouseEvent* event) {
    if (auto* row = qobject_cast<MixItemView*>(parentWidget())) row->mouseDownInSubview(this);
    VEditableTextField::mousePressEvent(event);
}
