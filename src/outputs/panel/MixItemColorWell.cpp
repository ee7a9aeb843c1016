#include "outputs/panel/MixItemColorWell.h"

#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "outputs/panel/MixItemColorWellDelegate.h"
#include "outputs/panel/MixItemView.h"

#include <QLinearGradient>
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
    QLinearGradient g(b.topLeft(), b.bottomLeft());
    g.setColorAt(0, colorWithContrastWhite(0.30, 1));
    g.setColorAt(1, colorWithContrastWhite(0.18, 1));
    p.fillRect(b, g);
    QPainterPath well;
    well.addRoundedRect(b.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    p.fillPath(well, color_);
    p.setPen(canEditMixIndex_ ? defaultTextColor() : veryDimTextColor());
    p.drawText(b, Qt::AlignCenter, QString::asprintf("%03d", mixIndex_));
    p.setPen(darkStrokeColor());
    p.drawPath(well);
}
