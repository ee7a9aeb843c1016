#include "outputs/panel/MixItemColorWell.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/theme/HUDGradient.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "outputs/panel/MixItemColorWellDelegate.h"
#include "outputs/panel/MixItemView.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

MixItemColorWell::MixItemColorWell(QWidget* parent) : QWidget(parent) {
    setObjectName("toColorWell");
}

void MixItemColorWell::setMixIndex(int index) {
    if (mixIndex_ == index) return;
    mixIndex_ = index;
    update();
}

void MixItemColorWell::setCanEditMixIndex(bool on) {
    if (canEditMixIndex_ == on) return;
    canEditMixIndex_ = on;
    update();
}

void MixItemColorWell::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    update();
}

void MixItemColorWell::mousePressEvent(QMouseEvent*) {
    KlOutputsMapViewItem* before = delegate_ ? delegate_->selectedItem(0) : nullptr;
    // Selecting the row may rebuild the list, and this badge with it.
    const QPointer<MixItemColorWell> alive(this);
    if (auto* row = qobject_cast<MixItemView*>(parentWidget())) row->mouseDownInSubview(this);
    if (!alive || !delegate_ || !before || before != delegate_->selectedItem(0)) return;
    // The global surface keeps its index, and an output listed among the
    // mixes has its index changed in the Outputs tab.
    if (canEditMixIndex_ && mixIndex_ != 0) emit editMixIndexDialog(mixIndex_);
}

void MixItemColorWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF b = rect();
    // The well is never active (it opens no colour panel): the plain fill.
    HUDThemeKelo::instance()->normalGradient().drawInRect(p, b, 270);
    QPainterPath well;
    well.addRoundedRect(b.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    p.fillPath(well, color_);
    // Embossed, as the map's cursor labels are, so that the index reads on
    // a light colour as on a dark one; centred at its own size.
    const AttributedString index(QString::asprintf("%03d", mixIndex_),
                                 {.foreground = canEditMixIndex_ ? defaultTextColor() : veryDimTextColor(),
                                  .font = font()});
    QRectF shown(QPointF(), index.size());
    shown.moveCenter(b.center());
    drawInRectEmbossed(index, p, shown);
    p.setPen(darkStrokeColor());
    p.drawPath(well);
}
