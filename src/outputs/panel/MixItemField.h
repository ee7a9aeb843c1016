#pragma once

#include "hud/controls/VEditableTextField.h"

// A number or text field of a mix row: a press first selects the row. A
// field that elides its text (the row's name) ends a text too long for it
// in "…" while it is not typed into, and then shows the whole text as its
// tool tip. Main thread only.
class MixItemField : public VEditableTextField {
    Q_OBJECT
public:
    explicit MixItemField(QWidget* parent = nullptr);

    void setElidesText(bool on);
    bool elidesText() const { return elidesText_; }
    // Whether the text is wider than the field shows.
    bool textIsCut() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();

    bool elidesText_ = false;
};
