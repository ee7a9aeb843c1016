#pragma once

#include "hud/controls/VEditableTextField.h"

// A number or text field of a mix row: a press first selects the row.
// Main thread only.
class MixItemField : public VEditableTextField {
    Q_OBJECT
public:
    explicit MixItemField(QWidget* parent = nullptr) : VEditableTextField(parent) {
        setCommitsOnFocusLoss(true);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
