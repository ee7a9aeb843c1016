#pragma once

#include "hud/cells/HUDSliderCell.h"

// The zoom slider under an outputs map: the HUD slider with its tick marks
// short and low, clear of the knob, and the title "zoom" along its bottom.
class KlZoomSliderCell : public HUDSliderCell {
public:
    // The small system font size the title is drawn at.
    static constexpr int kTitleFontSize = 11;

    QRectF rectOfTickMarkAtIndex(int index) const override;
    void drawWithFrame(QPainter& ctx, const QRectF& cellFrame, QWidget* controlView) override;
    // Where the title goes in a frame: its size, at most the frame's,
    // centred across and ending at the frame's bottom.
    static QRectF titleRect(const QSizeF& titleSize, const QRectF& frame);
    static QSizeF titleSize();
};
