/*
 * Lets a drag move a splitter's divider only as far as a delegate allows, and paints that divider.
 * A press records where inside the handle it landed; each later move turns the pointer into a
 * divider position, passes it through constrainedPosition and hands the result to moveSplitter.
 * The splitter creates its own handles through createHandle, so each handle can count on its
 * splitter being a KlSplitView.
 */
#include "outputs/panel/KlSplitView.h"

#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "outputs/panel/KlSplitViewDelegate.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDividerThickness = 5;

// Both gradients are made once and shared.
const QGradientStops& dividerStops() {
    static const QGradientStops stops = {{0.0, colorWithContrastWhite(76 / 255.0, 1)},
                                         {0.2, colorWithContrastWhite(40 / 255.0, 1)},
                                         {0.8, colorWithContrastWhite(20 / 255.0, 1)},
                                         {1.0, colorWithContrastWhite(40 / 255.0, 1)}};
    return stops;
}

const QGradientStops& knobStops() {
    static const QGradientStops stops = {{0.0, colorWithContrastWhite(0.0, 1)},
                                         {0.2, colorWithContrastWhite(40 / 255.0, 1)},
                                         {1.0, dimTextColor()}};
    return stops;
}

}  // namespace

KlSplitView::KlSplitView(KlSplitViewDelegate* delegate, QWidget* parent)
    : QSplitter(parent), delegate_(delegate) {
    setObjectName("toSplitView");
    setHandleWidth(kDividerThickness);
    setChildrenCollapsible(false);
}

// Without a delegate the proposal passes unchanged. QSplitter's handle 0 is hidden, so the first
// visible divider has index 1 and the delegate knows it as 0. The maximum is applied last and wins
// a conflict: 80 proposed with a minimum of 120 and a maximum of 100 gives 100.
int KlSplitView::constrainedPosition(int proposed, int index) const {
    if (!delegate_) return proposed;
    double p = delegate_->splitViewConstrainMinCoordinate(proposed, index - 1);
    p = std::min(p, delegate_->splitViewConstrainMaxCoordinate(p, index - 1));
    return int(std::lround(p));
}

QSplitterHandle* KlSplitView::createHandle() {
    return new KlSplitHandle(orientation(), this);
}

KlSplitHandle::KlSplitHandle(Qt::Orientation orientation, KlSplitView* parent)
    : QSplitterHandle(orientation, parent) {}

void KlSplitHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        grabOffset_ = orientation() == Qt::Vertical ? int(event->position().y())
                                                    : int(event->position().x());
    QSplitterHandle::mousePressEvent(event);
}

void KlSplitHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    auto* split = static_cast<KlSplitView*>(splitter());
    // The handle moves along with the drag, so its own coordinates shift; the splitter's do not. A
    // handle at 200 grabbed 3 pixels in, with the pointer now at 13 inside it, gives 213 - 3 =
    // 210.
    const QPoint at = mapToParent(event->position().toPoint());
    const int pos = (orientation() == Qt::Vertical ? at.y() : at.x()) - grabOffset_;
    moveSplitter(split->constrainedPosition(pos, split->indexOf(this)));
}

void KlSplitHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const bool vertical = orientation() == Qt::Vertical;
    QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
    g.setStops(dividerStops());
    p.fillRect(r, g);
    p.setPen(darkerStrokeColor());
    // The shorter side keeps the knob round in either orientation.
    const double side = std::min(r.width(), r.height());
    const QRectF knob(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    QLinearGradient k(knob.bottomLeft(), knob.topRight());
    k.setStops(knobStops());
    p.setBrush(k);
    p.setPen(Qt::NoPen);
    p.drawEllipse(knob);
}
