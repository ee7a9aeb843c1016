/*
 * Edits a grid of control points whose displacements are kept as text in a QVariantMap, and
 * reports edits through the action() signal. Presses, arrow keys and the mode buttons change the
 * map, then changed() refreshes the reset button, notifies the listener and repaints. A drag only
 * records its distance; timerProc() applies it on each tick while the button is held. In
 * five-point mode fivePointAdjust() places the edge midpoints and the centre again after a move.
 * Set the rows and columns before calling setDictionary(), which takes the point count and the
 * permission for five-point mode from them.
 */
#include "settings/KeloWarpEditorView.h"

#include "hud/cells/HUDButtonCell.h"
#include "hud/controls/HUDButton.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kFivePoint = QStringLiteral("fivepoint");
const QString kLinearity = QStringLiteral("linearity");
const QString kSelection = QStringLiteral("selection");

// Three decimals are the stored resolution, so a smaller step is rounded away. asprintf writes a
// dot as the decimal mark whatever the locale, which keeps the comma free as the separator.
QString pointText(const QPointF& p) {
    return QString::asprintf("%0.3f,%0.3f", p.x(), p.y());
}

}  // namespace

KeloWarpEditorView::KeloWarpEditorView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &KeloWarpEditorView::timerProc);
}

void KeloWarpEditorView::setRadioButtons(QAbstractButton* allPoints, QAbstractButton* fivePoint) {
    allPointsButton_ = allPoints;
    fivePointButton_ = fivePoint;
    for (QAbstractButton* b : {allPoints, fivePoint}) {
        if (!b) continue;
        b->setCheckable(true);
        b->setAutoExclusive(true);
        // clicked fires for user clicks but not for setChecked(), so setFivePointMode() can sync
        // the buttons without coming back into actionProc().
        connect(b, &QAbstractButton::clicked, this, [this] { actionProc(1); });
    }
}

void KeloWarpEditorView::setResetAllButton(QAbstractButton* button) {
    resetAllButton_ = button;
    if (button) connect(button, &QAbstractButton::clicked, this, [this] { actionProc(2); });
    updateResetAll();
}

QWidget* KeloWarpEditorView::makeModeButtons(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedWidth(110);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    auto* all = new HUDButton(QStringLiteral("All Points"), box);
    auto* five = new HUDButton(QStringLiteral("Five Point"), box);
    for (HUDButton* b : {all, five}) {
        b->setButtonType(kRadioButton);
        column->addWidget(b, 0, Qt::AlignLeft);
    }
    all->setProperty("tag", 0);
    five->setProperty("tag", 1);
    auto* reset = new HUDButton(QStringLiteral("Reset All"), box);
    reset->setProperty("tag", 2);
    column->addSpacing(6);
    column->addWidget(reset);
    column->addStretch(1);
    setRadioButtons(all, five);
    setResetAllButton(reset);
    // Until a warp says otherwise the mode is the one a new warp gets.
    setFivePointMode(fivePointMode_);
    return box;
}

void KeloWarpEditorView::clearDictionary() {
    dictionary_.clear();
    hasDictionary_ = false;
    linearity_ = {0.5, 0.5};
    updateResetAll();
    update();
}

// The test looks at which keys exist, not at their values: a point stored as 0.000,0.000 still
// counts, while a map holding just the mode and the selection does not.
bool KeloWarpEditorView::canResetAll() const {
    if (!hasDictionary_) return false;
    for (auto it = dictionary_.cbegin(); it != dictionary_.cend(); ++it)
        if (it.key() != kFivePoint && it.key() != kSelection) return true;
    return false;
}

void KeloWarpEditorView::updateResetAll() {
    if (resetAllButton_) resetAllButton_->setEnabled(canResetAll());
}

void KeloWarpEditorView::setDictionary(const QVariantMap& dictionary) {
    dictionary_ = dictionary;
    hasDictionary_ = true;
    updateResetAll();
    setFivePointMode(dictionary_.value(kFivePoint).toString().toInt() != 0);
    const QStringList l = dictionary_.value(kLinearity).toString().split(QLatin1Char(','));
    // An absent or one-part text falls back to the middle, 0.5 on both axes.
    linearity_ = l.size() >= 2 ? QPointF(l[0].toDouble(), l[1].toDouble()) : QPointF(0.5, 0.5);
    pointCount_ = rows_ * cols_;
    update();
}

void KeloWarpEditorView::setFivePointMode(bool on) {
    // The five-point rules use the fixed cell numbers 1 to 9, so another grid size forces the mode
    // off and disables both buttons.
    const bool allowed = rows_ == 3 && cols_ == 3;
    for (QAbstractButton* b : {allPointsButton_, fivePointButton_})
        if (b) b->setEnabled(allowed);
    fivePointMode_ = allowed && on;
    if (allowed) {
        QAbstractButton* chosen = fivePointMode_ ? fivePointButton_ : allPointsButton_;
        if (chosen) chosen->setChecked(true);
    }
}

// Cells are numbered from 1, left to right and then row by row, and positions run from -1 to 1 on
// both axes. On a 3 x 3 grid cell 6 is column 2, row 1 and gives (1, 0). A cell of 0 or less, or
// an empty grid, gives (-1, -1).
QPointF KeloWarpEditorView::defaultPositionForPoint(int cell) const {
    if (cell <= 0 || cols_ <= 0 || rows_ <= 0) return {-1, -1};
    const int column = (cell - 1) % cols_;
    const int row = (cell - 1) / cols_;
    // A single column or row sits in the middle instead of dividing by zero.
    const auto place = [](int i, int count) { return count > 1 ? 2.0 * i / (count - 1) - 1 : 0.0; };
    return {place(column, cols_), place(row, rows_)};
}

// The key is the zero-based column and row, three digits each: cell 6 of a 3 x 3 grid becomes
// 002.001. No cell gives an empty key, which setPoint() treats as nothing to store.
QString KeloWarpEditorView::dictionaryKeyForCell(int cell) const {
    if (cell <= 0 || cols_ <= 0) return {};
    return QString::asprintf("%03d.%03d", (cell - 1) % cols_, (cell - 1) / cols_);
}

// A point without an entry has no offset, so removing its key puts it back at its default place.
QPointF KeloWarpEditorView::offsetFor(const QString& key) const {
    const QStringList parts = dictionary_.value(key).toString().split(QLatin1Char(','));
    if (parts.size() < 2) return {};
    return {parts[0].toDouble(), parts[1].toDouble()};
}

QPointF KeloWarpEditorView::pointForCell(int cell) const {
    return defaultPositionForPoint(cell) + offsetFor(dictionaryKeyForCell(cell));
}

// The point is given as a position and stored as the difference from the default: cell 6 moved to
// (1.1, 0) is stored as 0.100,0.000.
void KeloWarpEditorView::setPoint(const QPointF& point, int cell) {
    const QString key = dictionaryKeyForCell(cell);
    if (!key.isEmpty()) dictionary_.insert(key, pointText(point - defaultPositionForPoint(cell)));
}

QPointF KeloWarpEditorView::convertPointForDisplay(const QPointF& point) const {
    return {origin_.x() + pointScale_.width() * point.x(),
            origin_.y() + pointScale_.height() * point.y()};
}

QPointF KeloWarpEditorView::tween(float t, int p1, int p2) const {
    const QPointF a = pointForCell(std::min(p1, p2));
    const QPointF b = pointForCell(std::max(p1, p2));
    return a + double(t) * (b - a);
}

void KeloWarpEditorView::fivePointAdjust() {
    // The linearity is clamped and stored only when the centre is the selected point; moving a
    // corner keeps its value.
    if (isCentre_) {
        linearity_ = {std::clamp(linearity_.x(), 0.0, 1.0), std::clamp(linearity_.y(), 0.0, 1.0)};
        dictionary_.insert(kLinearity, pointText(linearity_));
    }
    const float lx = float(linearity_.x()), ly = float(linearity_.y());
    setPoint(tween(lx, 1, 3), 2);
    setPoint(tween(lx, 7, 9), 8);
    setPoint(tween(ly, 1, 7), 4);
    setPoint(tween(ly, 3, 9), 6);
    // The centre comes last because it lies between cells 4 and 6, which have just been moved.
    // With a linearity of 0.25 in x it sits a quarter of the way from 4 to 6.
    setPoint(tween(lx, 4, 6), 5);
}

// Also records whether the centre was hit, which later decides if a drag or nudge changes the
// linearity. In five-point mode column 1 must pair with row 1, so the corners and the centre pass
// and cells 2, 4, 6 and 8 are refused.
bool KeloWarpEditorView::validColumn(int column, int row) {
    if (!fivePointMode_) {
        isCentre_ = false;
        return true;
    }
    isCentre_ = column == 1 && row == 1;
    return (column == 1) == (row == 1);
}

void KeloWarpEditorView::changed() {
    updateResetAll();
    emit action(this);
    update();
}

void KeloWarpEditorView::actionProc(int tag) {
    if (!hasDictionary_) return;
    if (tag == 1) {
        setFivePointMode(fivePointButton_ && fivePointButton_->isChecked());
        if (fivePointMode_)
            dictionary_.insert(kFivePoint, QStringLiteral("1"));
        else
            dictionary_.remove(kFivePoint);
    } else if (tag == 2) {
        if (!canResetAll()) return;
        // Mode and selection survive the reset; the point offsets and the linearity are dropped by
        // not being copied.
        QVariantMap kept;
        for (const QString& k : {kFivePoint, kSelection})
            if (dictionary_.contains(k)) kept.insert(k, dictionary_.value(k));
        dictionary_ = kept;
        linearity_ = {0.5, 0.5};
    } else {
        return;
    }
    changed();
}

void KeloWarpEditorView::layout() {
    const float w = float(width()), h = float(height());
    // The side margin is a tenth of the width, but at most half a column of the full width: 300
    // pixels give 30 with 3 columns and 15 with 10.
    const float dx = cols_ > 0 ? std::min(0.1f * w, 0.5f * w / float(cols_)) : 0.1f * w;
    activeRect_ = QRectF(0, 0, w, h).adjusted(dx, 0.1 * h, -dx, -0.1 * h);
    const int c = std::max(cols_, 1), r = std::max(rows_, 1);
    cellSize_ = QSizeF(activeRect_.width() / c, activeRect_.height() / r);
    handleSize_ = std::clamp(float(cellSize_.width()) * 0.125f, 1.0f, 5.0f);
    // Maps the range -1 to 1 onto the centres of the outer cells, not onto the edges of the area.
    // With an active width of 240 and 3 columns the scale is 80, one cell width either side of the
    // origin.
    pointScale_ =
        QSizeF((c - 1) * activeRect_.width() * 0.5 / c, (r - 1) * activeRect_.height() * 0.5 / r);
    origin_ = activeRect_.center();
}

void KeloWarpEditorView::resizeEvent(QResizeEvent*) {
    layout();
}

void KeloWarpEditorView::select(int cell) {
    clickedCell_ = cell;
    selectedKey_ = dictionaryKeyForCell(cell);
    dictionary_.insert(kSelection, QVariantList{selectedKey_});
}

void KeloWarpEditorView::press(const QPointF& at) {
    layout();
    startPt_ = at;
    tracking_ = true;
    dragging_ = false;
    const QRectF& a = activeRect_;
    bool picked = false;
    if (rows_ > 0 && cols_ > 0 && at.x() >= a.left() && at.x() < a.right() && at.y() >= a.top() &&
        at.y() < a.bottom()) {
        const int column = std::min(int((at.x() - a.left()) / cellSize_.width()), cols_ - 1);
        const int row = std::min(int((at.y() - a.top()) / cellSize_.height()), rows_ - 1);
        if (validColumn(column, row)) {
            select(column + row * cols_ + 1);
            picked = true;
        }
    }
    // A press outside the grid or on a refused cell clears the selection, so the timer has no key
    // to move.
    if (!picked) {
        clickedCell_ = 0;
        isCentre_ = false;
        dictionary_.remove(kSelection);
        selectedKey_.clear();
    }
    changed();
    if (picked && !timer_.isActive()) timer_.start();
}

void KeloWarpEditorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !hasDictionary_) return;
    clickCount_ = 1;
    press({event->position().x(), height() - event->position().y()});
}

void KeloWarpEditorView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !hasDictionary_) return;
    clickCount_ = 2;
    press({event->position().x(), height() - event->position().y()});
}

// No point moves here. The distance from the press sets the speed, and y is flipped to match
// startPt_.
void KeloWarpEditorView::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) return;
    dragging_ = true;
    shiftHeld_ = event->modifiers() & Qt::ShiftModifier;
    dragDist_ = QPointF(event->position().x(), height() - event->position().y()) - startPt_;
    emit action(this);
}

void KeloWarpEditorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (!dragging_ && clickCount_ >= 2) resetSelected();
    tracking_ = false;
    dragging_ = false;
}

void KeloWarpEditorView::resetSelected() {
    if (selectedKey_.isEmpty()) return;
    dictionary_.remove(selectedKey_);
    if (fivePointMode_) {
        if (isCentre_) linearity_ = {0.5, 0.5};
        // Resetting a corner shifts the edges that meet there, so the midpoints have to be worked
        // out again.
        fivePointAdjust();
    }
    changed();
}

// The timer stops itself on the first tick after the release, so a new press within that interval
// finds it still running.
void KeloWarpEditorView::timerProc() {
    if (!tracking_) {
        timer_.stop();
        return;
    }
    if (!dragging_ || selectedKey_.isEmpty()) return;
    QPointF d = dragDist_;
    if (shiftHeld_) {
        if (std::fabs(d.x()) > std::fabs(d.y()))
            d.setY(0);
        else
            d.setX(0);
    }
    // Each tick adds a thousandth of the drag distance: 50 pixels held for ten ticks, about a
    // second, move the point by 0.5. For the centre in five-point mode fivePointAdjust()
    // overwrites this entry, placing it from the linearity.
    dictionary_.insert(selectedKey_, pointText(offsetFor(selectedKey_) + 0.001 * d));
    if (fivePointMode_) {
        if (isCentre_) linearity_ += 0.001 * d;
        fivePointAdjust();
    }
    changed();
}

void KeloWarpEditorView::keyPressEvent(QKeyEvent* event) {
    const bool command = event->modifiers() & Qt::ControlModifier;
    if (command && event->key() == Qt::Key_R) {
        resetSelected();
        return;
    }
    int dx = 0, dy = 0;
    switch (event->key()) {
        case Qt::Key_Up:
            dy = 1;
            break;
        case Qt::Key_Down:
            dy = -1;
            break;
        case Qt::Key_Left:
            dx = -1;
            break;
        case Qt::Key_Right:
            dx = 1;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    if (command) {
        const int cell = clickedCell();
        // With nothing selected the start is column -1, row 0, so a Right arrow lands on cell 1
        // and the other arrows stay outside the grid.
        const int column = (cell > 0 ? (cell - 1) % std::max(cols_, 1) : -1) + dx;
        const int row = (cell > 0 ? (cell - 1) / std::max(cols_, 1) : 0) + dy;
        if (column >= 0 && column < cols_ && row >= 0 && row < rows_ && !fivePointMode_) {
            select(column + row * cols_ + 1);
            changed();
        }
        QWidget::keyPressEvent(event);
        return;
    }
    if (clickedCell() <= 0) return;
    const double step = (event->modifiers() & Qt::AltModifier) ? 0.001 : 0.01;
    const QPointF d(dx * step, dy * step);
    setPoint(pointForCell(clickedCell_) + d, clickedCell_);
    if (fivePointMode_) {
        if (isCentre_) linearity_ += d;
        fivePointAdjust();
    }
    changed();
}

void KeloWarpEditorView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), QColor(48, 48, 48));
    if (!hasDictionary_ || rows_ <= 0 || cols_ <= 0) return;
    layout();
    // Rows count from the bottom.
    p.translate(0, height());
    p.scale(1, -1);
    if (clickedCell_ > 0 && clickedCell_ <= pointCount_) {
        const int column = (clickedCell_ - 1) % cols_, row = (clickedCell_ - 1) / cols_;
        p.fillRect(QRectF(activeRect_.left() + column * cellSize_.width(),
                          activeRect_.top() + row * cellSize_.height(), cellSize_.width(),
                          cellSize_.height()),
                   QColor(128, 128, 128));
    }
    p.setPen(QPen(QColor(192, 192, 192), 1));
    p.drawRect(activeRect_);
    for (int i = 1; i < cols_; ++i) {
        const double x = activeRect_.left() + i * cellSize_.width();
        p.drawLine(QPointF(x, activeRect_.top()), QPointF(x, activeRect_.bottom()));
    }
    for (int i = 1; i < rows_; ++i) {
        const double y = activeRect_.top() + i * cellSize_.height();
        p.drawLine(QPointF(activeRect_.left(), y), QPointF(activeRect_.right(), y));
    }
    p.setPen(Qt::NoPen);
    for (int n = 1; n <= pointCount_; ++n) {
        float half = handleSize_;
        // The even cells are the edge midpoints, which can't be picked in this mode, so they get
        // smaller handles.
        if (fivePointMode_ && n % 2 == 0) half /= 2;
        const QPointF c = convertPointForDisplay(pointForCell(n));
        p.fillRect(QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half),
                   n == clickedCell_ ? QColor(Qt::yellow) : QColor(Qt::blue));
    }
}
