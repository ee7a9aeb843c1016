/*
 * Shows the choices of a pop-over button as a list or a grid and reports the one picked back to
 * the button. frameWithButton has to run first: it takes the button, has sizeForCurrentFrame copy
 * the button's settings and lay out the cells, and returns the screen rectangle to use. Painting
 * keeps what does not follow the pointer in a cached image and draws the title and the highlight
 * over it. The mouse methods turn a point into an item by the same layout and end the tracking
 * with an item or with -1.
 */
#include "hud/views/KeloPopOverView.h"

#include "graphics/ImageGeometry.h"
#include "hud/controls/KeloPopOverButton.h"
#include "hud/theme/KeloPilotColorCategory.h"

#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDefaultFontSize = 12;
constexpr char kDefaultFontName[] = "Helvetica";
constexpr float kTitleBarHeight = 20;

QFont itemFont(const QString& name, int32_t size) {
    QFont font(name.isEmpty() ? QString(kDefaultFontName) : name);
    // Where the named face is missing, stay with a sans-serif one.
    font.setStyleHint(QFont::SansSerif);
    // A size of zero or less falls back to 12, since Qt accepts only positive pixel sizes.
    font.setPixelSize(size > 0 ? size : kDefaultFontSize);
    return font;
}

}  // namespace

KeloPopOverView::KeloPopOverView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Returns the view, not its window. The window has no parent and owns the view, so deleting the
// view alone would leave the window behind. The layout without margins keeps both the same size.
KeloPopOverView* KeloPopOverView::createWrappedPopOverView() {
    auto* window =
        new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setAttribute(Qt::WA_ShowWithoutActivating, false);
    window->setMouseTracking(true);
    window->resize(100, 100);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new KeloPopOverView(window);
    layout->addWidget(view);
    return view;
}

// Three roles: currentItem_ is what the highlight falls back to, selectedItem_ is the cell under
// the pointer or -1, and highLightItem_ is the one outlined and reported on a press.
void KeloPopOverView::setCurrentItem(int32_t index) {
    currentItem_ = index;
    selectedItem_ = index;
    highLightItem_ = index;
}

QSize KeloPopOverView::gridForItemCount(int32_t count) {
    if (count <= 0) return QSize(0, 0);
    // Five items give r = 2, then 3 columns and 2 rows; seven no longer fit 3 by 2 and get 3 by 3.
    const int r = int(std::sqrt(double(count)));
    const int columns = r * r < count ? r + 1 : r;
    const int rows = columns * r < count ? r + 1 : r;
    return QSize(columns, rows);
}

QSizeF KeloPopOverView::sizeForCurrentFrame() {
    KeloPopOverButton* button = buttonID_;
    if (!button) return QSizeF(0, 0);
    border_ = button->popOverImage();
    isList_ = button->isList();
    borderSize_ = button->borderSize();
    borderSplit_ = button->borderSplitPoint();
    fontSize_ = button->fontSize();
    hasTitleBar_ = false;
    titleHeight_ = 0;
    // Only a null title does without the bar; an empty one still reserves its height.
    if (!isList_ && !button->titleForPopOverItem(-1).isNull()) {
        hasTitleBar_ = true;
        titleHeight_ = button->showChosen() ? float(cellSize_.height() + 5) : kTitleBarHeight;
    }
    numberOfItems_ = button->numberOfPopOverItems();
    QSize grid =
        isList_ ? QSize(1, std::max(numberOfItems_, 0)) : gridForItemCount(numberOfItems_);
    // A list taller than its screen goes on in further columns, read top to
    // bottom, so that its last items stay within reach of the pointer.
    const QScreen* screen = button->screen();
    if (isList_ && screen && cellSize_.height() > 0) {
        const double room =
            screen->availableGeometry().height() - borderSize_.height() - titleHeight_;
        // At least one row, even where the room is less than a cell. Fifty items 20 high in a room
        // of 610 get 30 rows and, rounded up, 2 columns.
        const int rows = std::max(1, int(room / cellSize_.height()));
        if (grid.height() > rows) grid = QSize((grid.height() + rows - 1) / rows, rows);
    }
    gridSize_ = QSizeF(grid);
    // The frame's top inset is what the split point leaves above the content.
    contentRect_ =
        QRectF(borderSplit_.x(), borderSize_.height() - borderSplit_.y(),
               grid.width() * cellSize_.width(), grid.height() * cellSize_.height() + titleHeight_);
    if (hasTitleBar_) {
        const double top = contentRect_.y();
        if (button->showChosen()) {
            titleOrigin_ = QPointF(contentRect_.x() + cellSize_.width() + 10,
                                   top - 5 + (titleHeight_ + fontSize_) * 0.5);
        } else {
            titleOrigin_ = QPointF(contentRect_.x() + cellInset_.width() + 2, top + 15);
        }
    }
    // Drops the cached image, as the button's settings may have changed while the size stayed the
    // same.
    layer_ = QImage();
    return contentRect_.size() + borderSize_;
}

QRectF KeloPopOverView::cellFrameForItem(int32_t index) const {
    const int columns = int(gridSize_.width());
    const int rows = int(gridSize_.height());
    if (columns <= 0 || rows <= 0 || index < 0) return QRectF();
    // Lists run down a column first, grids along a row. Item 32 of a list with 30 rows is column
    // 1, row 2; item 4 in a grid of 3 columns is column 1, row 1.
    const int row = isList_ ? index % rows : index / columns;
    const int column = isList_ ? index / rows : index % columns;
    return QRectF(contentRect_.x() + column * cellSize_.width(),
                  contentRect_.y() + titleHeight_ + row * cellSize_.height(), cellSize_.width(),
                  cellSize_.height());
}

QRect KeloPopOverView::frameWithButton(KeloPopOverButton* button) {
    buttonID_ = button;
    tracking_ = true;
    // Has to follow the assignment of buttonID_, from which it reads, and precede the placing
    // below, which uses the content and grid it works out.
    const QSizeF size = sizeForCurrentFrame();
    pinPoint_ = button->pinPoint();
    isPinned_ = pinPoint_.x() != 0 || pinPoint_.y() != 0;
    const QPointF base = button->mapToGlobal(QPointF(0, 0));
    const double bw = button->width(), bh = button->height();
    double x, y;
    if (isPinned_) {
        // The pin point sits at the middle of the button's right edge.
        x = base.x() + bw - pinPoint_.x();
        y = base.y() + bh * 0.5 - pinPoint_.y();
    } else {
        x = base.x() - contentRect_.x();
        y = base.y() - contentRect_.y();
        if (button->pullsDown()) {
            y = base.y() + bh;
        } else if (isList_ && button->indexOfSelectedItem() >= 1) {
            // The chosen row lies over the button.
            y -= (button->indexOfSelectedItem() % std::max(int(gridSize_.height()), 1)) *
                 cellSize_.height();
        }
    }
    QRect frame(int(std::floor(x)), int(std::floor(y)), int(std::ceil(size.width())),
                int(std::ceil(size.height())));
    // Kept on the button's screen: an item off it could not be reached. One
    // larger than the screen keeps its top left corner on it.
    if (const QScreen* screen = button->screen()) {
        const QRect room = screen->availableGeometry();
        // right() + 1 is the true edge, as QRect::right() is one less. In a room 1920 wide from 0,
        // a frame 200 wide at 1800 moves to 1720. Taking the maximum last lets the left edge win.
        frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())));
        frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
    }
    return frame;
}

// The reverse of cellFrameForItem; the two must keep the same order of items, or the highlight
// would miss the pointer.
void KeloPopOverView::trackMouseAtPoint(const QPointF& point) {
    const int columns = int(gridSize_.width());
    const int rows = int(gridSize_.height());
    // Hit-tested against the cells as drawn, from the content origin.
    const double gx = point.x() - contentRect_.x();
    const double gy = point.y() - (contentRect_.y() + titleHeight_);
    // Negative offsets are ruled out before the conversion, since int(-0.5) is 0 and would hit the
    // first cell.
    if (gx >= 0 && gy >= 0 && cellSize_.width() > 0 && cellSize_.height() > 0) {
        const int column = int(gx / cellSize_.width());
        const int row = int(gy / cellSize_.height());
        const int index = isList_ ? column * rows + row : row * columns + column;
        // The column is tested as well as the index: past the right edge of a 3-column grid,
        // column 3 of row 0 would otherwise count as item 3, the first of the next row. Cells left
        // empty at the end fail the index test.
        if (column < columns && row < rows && index < numberOfItems_) {
            const bool changed = selectedItem_ != index;
            selectedItem_ = index;
            highLightItem_ = index;
            if (changed) update();
            return;
        }
    }
    selectedItem_ = -1;
    if (highLightItem_ != currentItem_) {
        highLightItem_ = currentItem_;
        update();
    }
}

void KeloPopOverView::stopTracking() {
    tracking_ = false;
}

void KeloPopOverView::popOver(KeloPopOverButton* button, const QVariant& item, const QRectF& rect,
                              QPainter& ctx, bool enabled, const QString& font, int32_t size) {
    if (!item.isValid() || item.isNull()) return;
    if (item.typeId() == QMetaType::QImage) {
        ctx.drawImage(rect.adjusted(1, 1, -1, -1), item.value<QImage>());
        return;
    }
    const QColor colour = button ? button->txtColour() : QColor(Qt::white);
    ctx.save();
    ctx.setFont(itemFont(font, size));
    ctx.setPen(colour);
    // Baseline 0.4 of the font size above the cell's bottom.
    ctx.drawText(QPointF(rect.x() + 5, rect.y() + rect.height() - size * 0.4), item.toString());
    if (!enabled) {
        // A one-point line through the middle, on whole pixels to stay crisp.
        const double y = std::floor(rect.y() + (rect.height() - 1) / 2);
        ctx.fillRect(QRectF(rect.x() + 5, y, rect.width() - 10, 1), colour);
    }
    ctx.restore();
}

// Draws what stays the same while the pointer moves. The button must be set, which paintEvent
// checks before it calls.
void KeloPopOverView::renderLayer(const QString& font, int32_t size) {
    KeloPopOverButton* button = buttonID_;
    layer_ = QImage(this->size(), QImage::Format_ARGB32_Premultiplied);
    layer_.fill(Qt::transparent);
    QPainter p(&layer_);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF bounds = rect();
    if (!border_.isNull()) {
        drawImageAsBorderInRect(border_, bounds, QSizeF(borderSplit_.x(), borderSplit_.y()), p, 0);
    } else {
        // Without frame artwork the pop-over is drawn as a floating window:
        // in the button's own background colour it would melt into the panel
        // beneath, its items read as strays among the panel's labels.
        p.fillRect(bounds, floatingWindowColor());
        p.setPen(QPen(dimTextColor(), 1));
        p.setBrush(Qt::NoBrush);
        // The half pixel puts the one-wide line onto whole pixels; without it antialiasing would
        // spread it over two.
        p.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    if (isPinned_) {
        const QImage& pointer = button->pointerImage();
        // Shifts the pointer image so that its hot spot falls on the pin point.
        const QPointF at = pinPoint_ - button->pointerHotSpot();
        if (!pointer.isNull()) {
            p.drawImage(at, pointer);
        } else {
            p.fillRect(QRectF(pinPoint_ - QPointF(1, 1), QSizeF(2, 2)), button->txtColour());
        }
    }
    const QSizeF inset = cellInset_;
    auto insetRect = [&](const QRectF& r) {
        return r.adjusted(inset.width(), inset.height(), -inset.width(), -inset.height());
    };
    if (!isList_ && button->showChosen()) {
        const QRectF chosen(contentRect_.topLeft(), cellSize_);
        popOver(button, button->objectValueForPopOverItem(button->indexOfSelectedItem()),
                insetRect(chosen), p, true, font, size);
    }
    for (int32_t i = 0; i < numberOfItems_; ++i) {
        popOver(button, button->objectValueForPopOverItem(i), insetRect(cellFrameForItem(i)), p,
                button->objectEnableForPopOverItem(i), font, size);
    }
}

void KeloPopOverView::paintEvent(QPaintEvent*) {
    KeloPopOverButton* button = buttonID_;
    if (!button) return;
    const QString font =
        button->fontName().isEmpty() ? QString(kDefaultFontName) : button->fontName();
    const int32_t size = button->fontSize() > 0 ? button->fontSize() : kDefaultFontSize;
    if (layer_.isNull() || layer_.size() != this->size()) renderLayer(font, size);

    QPainter p(this);
    // Source mode lets transparent pixels overwrite what was there. SourceOver has to be back
    // before the layer is drawn, or the layer's clear parts would erase what lies beneath.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (border_.isNull()) button->borderCell()->drawWithFrame(p, rect(), button);
    p.drawImage(0, 0, layer_);
    // Kept out of the cached layer because the title goes with the highlighted item.
    if (hasTitleBar_) {
        p.setFont(itemFont(font, size));
        p.setPen(button->txtColour());
        p.drawText(titleOrigin_, button->titleForPopOverItem(highLightItem_));
    }
    if (highLightItem_ >= 0 && highLightItem_ < numberOfItems_) {
        p.setPen(QPen(button->highlightColour(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(cellFrameForItem(highLightItem_).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void KeloPopOverView::mouseMoveEvent(QMouseEvent* event) {
    if (tracking_) trackMouseAtPoint(event->position());
}

void KeloPopOverView::mousePressEvent(QMouseEvent* event) {
    // Tracked first so that the press counts for the place it hits. Outside the cells the
    // highlight is back on currentItem_, and that is what the button gets.
    trackMouseAtPoint(event->position());
    if (KeloPopOverButton* button = buttonID_) button->endTrackingWithItem(highLightItem_);
}

void KeloPopOverView::leaveEvent(QEvent*) {
    // After stopTracking a leave is not reported; before it, leaving ends the tracking with -1, no
    // item.
    if (!tracking_) return;
    if (KeloPopOverButton* button = buttonID_) button->endTrackingWithItem(-1);
}

void KeloPopOverView::setButtonID(KeloPopOverButton* button) { buttonID_ = button; }
KeloPopOverButton* KeloPopOverView::buttonID() const { return buttonID_; }
