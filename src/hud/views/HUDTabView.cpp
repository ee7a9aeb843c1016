/*
 * Paints a tab widget's background, content box and tabs in theme colours instead of the style's.
 * The tab bar's paint handler works out each shown tab's state, has the view draw the shape
 * through drawThemeTab, and then has the tab's item draw the label over it. Mouse presses on the
 * bar are kept in the view's pressedTab_, which the next paint reads. Shapes and strokes depend on
 * a tab's place among the shown tabs, which endsOf works out afresh on each call.
 */
#include "hud/views/HUDTabView.h"

#include "hud/theme/HUDTheme.h"
#include "hud/theme/HUDThemeManager.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTabBar>

namespace {
constexpr double kRadius = 5;
}  // namespace

// Draws every tab through the tab view, and tells it which tab is pressed.
class HUDTabBar : public QTabBar {
public:
    explicit HUDTabBar(HUDTabView* view) : QTabBar(view), view_(view) { setDrawBase(false); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < count(); ++i) {
            // A hidden tab has an empty rectangle at the bar's origin: drawn,
            // its shape lay over the first tab shown.
            if (!isTabVisible(i)) continue;
            // Pressed is tested before selected, so the current tab takes the pressed gradient
            // while the button is down on it.
            const int state = i == view_->pressedTab_ ? kPressedTab
                              : i == currentIndex()   ? kSelectedTab
                                                      : kBackgroundTab;
            const QRectF rect(tabRect(i));
            view_->drawThemeTab(painter, i, state, rect);
            if (HUDTabViewItem* item = view_->tabViewItem(i)) {
                const QFont font = view_->font();
                // The pointer refers to a local font and is good only during this call; null
                // leaves the label's font as it is.
                item->drawLabel(painter, rect.adjusted(6, 2, -6, -2),
                                view_->controlSize_ != 0 ? &font : nullptr);
            }
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        // tabAt gives -1 beside the tabs, so such a press marks none. This is set ahead of the
        // base handler, which may switch tabs and so run slots that read pressedTab().
        view_->pressedTab_ = tabAt(event->position().toPoint());
        update();
        QTabBar::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        view_->pressedTab_ = -1;
        update();
        QTabBar::mouseReleaseEvent(event);
    }

private:
    HUDTabView* view_;
};

HUDTabView::HUDTabView(QWidget* parent)
    : QTabWidget(parent), themeKey_(QString::fromLatin1(kHUDGradientThemeKey)) {
    // Qt wants the tab bar replaced before the first tab is added.
    setTabBar(new HUDTabBar(this));
    setDocumentMode(true);
}

HUDTabView::~HUDTabView() = default;

void HUDTabView::setBackgroundColor(const QColor& color) {
    backgroundColor_ = color;
    // With a valid colour drawBackground fills the whole dirty area, so Qt need not clear it
    // first. Without one nothing is painted, and the parent has to show through.
    setAttribute(Qt::WA_OpaquePaintEvent, color.isValid());
    update();
}

// items_ runs parallel to the tabs: position i holds the item of tab i. The insertion at the index
// from addTab relies on the earlier tabs having come through here too. The label is read before
// the item is moved away.
int HUDTabView::addTabViewItem(std::unique_ptr<HUDTabViewItem> item, QWidget* page) {
    const int index = addTab(page, item->label());
    items_.insert(items_.begin() + index, std::move(item));
    return index;
}

HUDTabViewItem* HUDTabView::tabViewItem(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)].get() : nullptr;
}

bool HUDTabView::isVertical() const {
    return tabPosition() == QTabWidget::West || tabPosition() == QTabWidget::East;
}

// The bottom inset of 10 is replaced further down by the pages' edge. QRect::bottom() is y +
// height - 1, hence the first added 1: pages from y = 30 with height 260 report 289, their true
// edge is 290, and the box ends at 291. In a view 400 wide with control size 0 the box runs from x
// = 8 to 392 and starts at y = 16.
QRectF HUDTabView::contentBox() const {
    const QRectF bounds(rect());
    QRectF box = bounds.adjusted(8, 10, -8, -10);
    box.setTop(box.top() + (controlSize_ == 0 ? 6 : 2));
    // Down to one point below the pages.
    const QWidget* pages = findChild<QStackedWidget*>();
    const double contentBottom = pages ? pages->geometry().bottom() + 1.0 : bounds.bottom();
    box.setBottom(contentBottom + 1);
    return box;
}

void HUDTabView::drawBackground(QPainter& painter, const QRectF& dirty) {
    if (!backgroundColor_.isValid()) return;
    HUDTheme* t = theme(this);
    painter.fillRect(dirty, backgroundColor_);
    const QRectF box = contentBox();
    if (box.contains(dirty)) {
        painter.fillRect(dirty & box, t->boxFillColor());
        return;
    }
    painter.save();
    // This call replaces the painter's clip, so it has to come before the rounded shape is
    // intersected with it; the other way round the rounding would be lost.
    painter.setClipRect(dirty);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 2, 2);
    painter.setClipPath(rounded, Qt::IntersectClip);
    painter.fillPath(rounded, t->boxFillColor());
    painter.setPen(QPen(t->darkStrokeColor(), 1));
    painter.drawLine(QPointF(box.left() + 0.5, box.top() + 2),
                     QPointF(box.left() + 0.5, box.bottom()));
    painter.drawLine(QPointF(box.right() - 0.5, box.top() + 2),
                     QPointF(box.right() - 0.5, box.bottom()));
    painter.restore();
}

// With tabs 0 to 3 and both 0 and 3 hidden, first is 1 and last is 2. If tab 2 alone is shown,
// both are 2 and only is true for index 2. With no tab shown both stay -1.
HUDTabView::Ends HUDTabView::endsOf(int index) const {
    // The row's ends are those of the tabs shown: hidden ones take no room.
    Ends ends;
    for (int i = 0; i < count(); ++i) {
        if (!isTabVisible(i)) continue;
        if (ends.first < 0) ends.first = i;
        ends.last = i;
    }
    ends.only = ends.first == index && ends.last == index;
    return ends;
}

// plainRectangle must not be null, as it is written on each call. The half-point inset keeps a
// one-point stroke on whole pixels: a tab of 80 by 22 at the origin becomes a rectangle from (0.5,
// 0.5) to (79.5, 21.5).
QPainterPath HUDTabView::tabPath(int index, const QRectF& tab, bool* plainRectangle) const {
    const QRectF r = tab.adjusted(0.5, 0.5, -0.5, -0.5);
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const Ends ends = endsOf(index);
    const QRectF corner(0, 0, 2 * kRadius, 2 * kRadius);
    QPainterPath path;
    *plainRectangle = false;
    // Tested first, because a lone tab is also both the first and the last one.
    if (ends.only) {
        path.addRoundedRect(r, kRadius, kRadius);
    } else if (index == ends.first) {
        // The outer end rounded: the left end, or the top of a stack.
        if (isVertical()) {
            path.moveTo(x + w, y + h);
            path.lineTo(x, y + h);
            path.lineTo(x, y + kRadius);
            path.arcTo(corner.translated(x, y), 180, -90);
            path.lineTo(x + w - kRadius, y);
            path.arcTo(corner.translated(x + w - 2 * kRadius, y), 90, -90);
        } else {
            path.moveTo(x + w, y);
            path.lineTo(x + w, y + h);
            path.lineTo(x + kRadius, y + h);
            path.arcTo(corner.translated(x, y + h - 2 * kRadius), 270, -90);
            path.lineTo(x, y + kRadius);
            path.arcTo(corner.translated(x, y), 180, -90);
        }
        path.closeSubpath();
    } else if (index == ends.last) {
        if (isVertical()) {
            path.moveTo(x + w, y - 1);
            path.lineTo(x, y - 1);
            path.lineTo(x, y + h - kRadius);
            path.arcTo(corner.translated(x, y + h - 2 * kRadius), 180, 90);
            path.lineTo(x + w - kRadius, y + h);
            path.arcTo(corner.translated(x + w - 2 * kRadius, y + h - 2 * kRadius), 270, 90);
        } else {
            // One point back puts this edge on the previous tab's right edge. With tabs at 0 to 80
            // and 80 to 160, that edge lies at 79.5, and x - 1 is 80.5 - 1 = 79.5. The vertical
            // case does the same with y.
            path.moveTo(x - 1, y);
            path.lineTo(x - 1, y + h);
            path.lineTo(x + w - kRadius, y + h);
            path.arcTo(corner.translated(x + w - 2 * kRadius, y + h - 2 * kRadius), 270, 90);
            path.lineTo(x + w, y + kRadius);
            path.arcTo(corner.translated(x + w - 2 * kRadius, y), 0, 90);
        }
        path.closeSubpath();
    } else {
        // A middle tab reaches half a point back toward the previous one.
        path.addRect(isVertical() ? QRectF(x, y - 0.5, w, h + 0.5)
                                  : QRectF(x - 0.5, y, w + 0.5, h));
        *plainRectangle = true;
    }
    return path;
}

void HUDTabView::drawThemeTab(QPainter& painter, int index, int state, const QRectF& rect) {
    HUDTheme* t = theme(this);
    const double angle = tabPosition() == QTabWidget::West   ? 0
                         : tabPosition() == QTabWidget::East ? 180
                                                             : 90;
    const HUDTabViewItem* item = tabViewItem(index);
    QColor fill;
    QColor outline;
    if (item && item->color().isValid()) {
        // Black replaces the gradient in each state, so a black tab's shape looks the same
        // pressed, selected or idle. Another colour leaves the gradient and can only change the
        // stroke below.
        if (item->color() == QColor(Qt::black)) {
            fill = item->color();
        } else {
            outline = item->color();
        }
    }
    bool plain = false;
    const QPainterPath path = tabPath(index, rect, &plain);
    if (fill.isValid()) {
        painter.fillPath(path, fill);
    } else {
        const HUDGradient gradient = state == kBackgroundTab ? t->normalGradient()
                                     : state == kPressedTab  ? t->pressureGradient()
                                                             : t->pushedGradient();
        gradient.drawInBezierPath(painter, path, angle);
    }
    const Ends ends = endsOf(index);
    // The item's outline colour is used only on the last of several tabs; on a first, middle or
    // lone tab it has no effect. First and lone tabs take the darker stroke, the rest the dark
    // one.
    QColor stroke = t->darkStrokeColor();
    if (index == ends.first && !ends.only) stroke = t->darkerStrokeColor();
    if (index == ends.last && !ends.only && outline.isValid()) stroke = outline;
    if (ends.only) stroke = t->darkerStrokeColor();
    painter.setPen(QPen(stroke, 1));
    if (!plain) {
        painter.drawPath(path);
        return;
    }
    // Middle tabs: the edges away from the previous tab.
    const QRectF r = path.boundingRect();
    if (isVertical()) {
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    } else {
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        painter.drawLine(r.bottomLeft(), r.bottomRight());
    }
}

// The base handler is not called, so the style's own pane is not drawn; the tabs are painted by
// the tab bar, a widget of its own.
void HUDTabView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    drawBackground(painter, QRectF(event->rect()));
}

QString HUDTabView::description() const {
    const QRect f = geometry();
    return QStringLiteral("<HUDTabView: %1> {{%2, %3}, {%4, %5}}")
        .arg(QString::number(quintptr(this), 16))
        .arg(f.x())
        .arg(f.y())
        .arg(f.width())
        .arg(f.height());
}
