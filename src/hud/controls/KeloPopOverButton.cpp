/*
 * Lets all buttons share one pop-over window, created on the first press and tied to one button at
 * a time by its button ID. A press places and shows the window; a drag past the threshold tracks
 * items and its release chooses one, while a plain click leaves the window open. Closing goes
 * through endTrackingWithItem, which resets the button and, for a usable item, selects it and
 * emits triggered. The pop-over's items come from the button's own list if it has one, else from
 * the data source.
 */
#include "hud/controls/KeloPopOverButton.h"

#include "foundation/OmLog.h"
#include "hud/views/KeloPopOverView.h"
#include "hud/views/VNSViewCategory.h"

#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// Farther than this from the press point, the press becomes a drag.
constexpr double kDragThreshold = 10;

// Returns a reference to the pointer, so the first press can fill it for every button. It is null
// until then, and users must check.
KeloPopOverView*& sharedView() {
    static KeloPopOverView* view = nullptr;
    return view;
}

}  // namespace

KeloPopOverButton::KeloPopOverButton(QWidget* parent)
    : QAbstractButton(parent),
      textColour_(Qt::white),
      backgroundColour_(Qt::black),
      highlightColour_(Qt::white),
      cell_(std::make_unique<KeloPopOverButtonCell>()) {}

KeloPopOverButton::~KeloPopOverButton() {
    KeloPopOverView* view = sharedView();
    // The shared view outlives the button, so it must not keep a pointer to it. A pop-over that
    // belongs to another button is left alone.
    if (view && view->buttonID() == this) {
        view->stopTracking();
        view->window()->hide();
        view->setButtonID(nullptr);
    }
}

void KeloPopOverButton::addItemWithTitle(const QString& title) {
    if (!itemList_) itemList_.emplace();
    itemList_->append(title);
    // Records match titles by position, so each new title needs its own record.
    if (enableList_) enableList_->push_back(std::make_unique<itemEnable>(false));
}

void KeloPopOverButton::removeAllItems() {
    // The lists are emptied but not dropped: the button still answers from its item list, not the
    // data source, and items added later still start disabled if records were in use.
    if (itemList_) itemList_->clear();
    if (enableList_) enableList_->clear();
}

int32_t KeloPopOverButton::numberOfItems() const {
    return itemList_ ? int32_t(itemList_->size()) : 0;
}

QString KeloPopOverButton::itemTitleAtIndex(int32_t index) const {
    if (!itemList_ || index < 0 || index >= itemList_->size()) return QString();
    return itemList_->at(index);
}

QString KeloPopOverButton::titleOfSelectedItem() const {
    return itemTitleAtIndex(indexOfSelectedItem_);
}

int32_t KeloPopOverButton::indexOfItemWithTitle(const QString& title) const {
    if (!itemList_) return -1;
    // The first match wins among equal titles; an unknown title gives -1.
    return int32_t(itemList_->indexOf(title));
}

itemEnable* KeloPopOverButton::itemAtIndex(int32_t index) const {
    if (!enableList_ || index < 0 || size_t(index) >= enableList_->size()) return nullptr;
    return (*enableList_)[size_t(index)].get();
}

itemEnable* KeloPopOverButton::itemWithTitle(const QString& title) const {
    return itemAtIndex(indexOfItemWithTitle(title));
}

void KeloPopOverButton::selectItemWithTitle(const QString& title) {
    if (!itemList_) return;
    setIndexOfSelectedItem(indexOfItemWithTitle(title));
}

void KeloPopOverButton::setIndexOfSelectedItem(int32_t index) {
    QVariant item;
    if (isList_) {
        // An index outside the list, including -1 for an unknown title, leaves the selection as it
        // was.
        if (index < 0 || index >= numberOfItems()) return;
        item = itemTitleAtIndex(index);
    } else {
        // A grid of titles answers from its own list, like its pop-over does.
        item = objectValueForPopOverItem(index);
    }
    if (!item.isValid() || item.isNull()) return;
    indexOfSelectedItem_ = index;
    // A pull-down button records the choice but keeps its own text and image.
    if (pullsDown_) return;
    if (item.typeId() == QMetaType::QImage) {
        image_ = item.value<QImage>();
        // Text and image exclude each other, so setting one clears the other.
        setText(QString());
    } else {
        setText(item.toString());
        image_ = QImage();
    }
    if (!itemList_ && dataSource_) setToolTip(plainToolTip(dataSource_->titleForPopOver(this, index)));
    update();
}

void KeloPopOverButton::setAutoenablesItems(bool autoenables) {
    if (!autoenables && isList_) {
        if (!enableList_) enableList_.emplace();
        const size_t count = size_t(numberOfItems());
        // Existing records keep their state and only the count is adjusted: with 5 titles and 3
        // records, two disabled ones are added.
        if (enableList_->size() > count) enableList_->resize(count);
        while (enableList_->size() < count)
            enableList_->push_back(std::make_unique<itemEnable>(false));
        return;
    }
    enableList_.reset();
}

void KeloPopOverButton::setTextColour(const QColor& colour) {
    textColour_ = colour;
    update();
}

void KeloPopOverButton::setBackgroundColour(const QColor& colour) {
    backgroundColour_ = colour;
    update();
}

void KeloPopOverButton::setHighlightColour(const QColor& colour) {
    highlightColour_ = colour;
}

void KeloPopOverButton::setPopOverImage(const QImage& image) {
    popOverImage_ = image;
    setBorderSize(image.isNull() ? QSizeF(0, 0) : QSizeF(image.width(), image.height()));
}

void KeloPopOverButton::setBorderSize(const QSizeF& size) {
    borderSize_ = size;
    // A border of 31 by 20 is split at (15, 10).
    borderSplitPoint_ = QPointF(std::trunc(size.width() / 2), std::trunc(size.height() / 2));
}

KeloPopOverButtonCell* KeloPopOverButton::borderCell() const {
    return borderCell_ ? borderCell_.get() : cell_.get();
}

void KeloPopOverButton::setCell(std::unique_ptr<KeloPopOverButtonCell> cell) {
    // Null is ignored because borderCell falls back on this cell.
    if (cell) cell_ = std::move(cell);
}

int32_t KeloPopOverButton::numberOfPopOverItems() {
    if (itemList_) return numberOfItems();
    return dataSource_ ? dataSource_->numberOfPopOverItems(this) : 0;
}

QVariant KeloPopOverButton::objectValueForPopOverItem(int32_t index) {
    if (itemList_) {
        const QString title = itemTitleAtIndex(index);
        return title.isNull() ? QVariant() : QVariant(title);
    }
    return dataSource_ ? dataSource_->objectValueForPopOverItem(this, index) : QVariant();
}

bool KeloPopOverButton::objectEnableForPopOverItem(int32_t index) const {
    if (!enableList_) return true;
    const itemEnable* record = itemAtIndex(index);
    // Once records exist, an index without one counts as disabled.
    return record && record->enabled();
}

QString KeloPopOverButton::titleForPopOverItem(int32_t index) {
    if (itemList_) return QStringLiteral("");
    return dataSource_ ? dataSource_->titleForPopOver(this, index) : QString();
}

QImage KeloPopOverButton::borderImageForPopOver() {
    return dataSource_ ? dataSource_->borderImageForPopOver(this) : QImage();
}

QPointF KeloPopOverButton::borderSplitPointForPopOver() {
    return dataSource_ ? dataSource_->borderSplitPointForPopOver(this) : QPointF();
}

KeloPopOverView* KeloPopOverButton::sharedPopOverView() {
    return sharedView();
}

void KeloPopOverButton::endTrackingWithItem(int32_t item) {
    if (KeloPopOverView* view = sharedView()) {
        view->stopTracking();
        view->window()->hide();
    }
    // The button is reset before any choice is made, so a slot on triggered finds it already
    // closed and may open or change it again.
    tracking_ = false;
    dragging_ = false;
    setDown(false);
    update();
    // A negative item closes without choosing, and so does a disabled one below.
    if (item < 0) return;
    if (enableList_ && !objectEnableForPopOverItem(item)) return;
    setIndexOfSelectedItem(item);
    // Emitted even when the item was already the selected one.
    emit triggered(this);
}

void KeloPopOverButton::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    KeloPopOverView* view = sharedView();
    if (!view || view->buttonID() != this) return;
    // Closed without a choice, then released, so the view no longer refers to a hidden button.
    if (view->window()->isVisible()) endTrackingWithItem(-1);
    view->setButtonID(nullptr);
}

void KeloPopOverButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(rect(), backgroundColour_);
    QVariant item;
    if (isList_) {
        const QString title = itemTitleAtIndex(indexOfSelectedItem_);
        // A missing title leaves the item invalid, which stands for no item.
        if (!title.isNull()) item = title;
    } else if (dataSource_) {
        item = dataSource_->objectValueForPopOverItem(this, indexOfSelectedItem_);
    }
    KeloPopOverView::popOver(this, item, QRectF(rect()), p, true, fontName_,
                             fontSize_ > 0 ? fontSize_ : 12);
    // Runs last, so the delegate can draw over the finished face.
    if (drawingDelegate_) drawingDelegate_->finishDrawing(this, p);
}

void KeloPopOverButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragging_ = false;
    tracking_ = true;
    startPt_ = event->globalPosition();
    KeloPopOverView*& view = sharedView();
    if (!view) view = KeloPopOverView::createWrappedPopOverView();
    if (!view) {
        OmLogNoFlood(kOmLogError, "KeloPopOverButton: no pop-over window");
        tracking_ = false;
        return;
    }
    QWidget* window = view->window();
    if (window->isVisible()) {
        KeloPopOverButton* owner = view->buttonID();
        (owner ? owner : this)->endTrackingWithItem(-1);
        tracking_ = false;
        return;
    }
    const QSizeF own = popOverCellSize_.isNull() ? QSizeF(size()) : popOverCellSize_;
    // A 100 by 20 button with spacing 10 by 4 gives cells of 110 by 24 and an inset of 2 by 2.
    view->setCellSize(own + popOverCellSpacing_);
    view->setCellInset(
        QSizeF(popOverCellSpacing_.width() * 0.2, popOverCellSpacing_.height() * 0.5));
    view->setButtonID(this);
    const QRect frame = view->frameWithButton(this);
    view->setCurrentItem(indexOfSelectedItem_);
    // Placed before it is shown, so it does not first appear where the last button left it.
    window->setGeometry(frame);
    window->show();
    window->raise();
    setDown(true);
    update();
}

void KeloPopOverButton::trackInPopOver(const QPointF& globalPosition) {
    KeloPopOverView* view = sharedView();
    if (!view) return;
    // The pressed button keeps receiving mouse events outside its own area, so the position is
    // passed in global form and mapped into the view here.
    view->trackMouseAtPoint(view->mapFromGlobal(globalPosition));
}

void KeloPopOverButton::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) return;
    if (!dragging_) {
        const QPointF d = event->globalPosition() - startPt_;
        // Each axis is tested alone: a move of (8, 9) is still a click, one of (11, 0) starts a
        // drag. Once started, it stays a drag even if the pointer comes back.
        if (std::fabs(d.x()) <= kDragThreshold && std::fabs(d.y()) <= kDragThreshold) return;
        dragging_ = true;
    }
    trackInPopOver(event->globalPosition());
}

void KeloPopOverButton::mouseReleaseEvent(QMouseEvent* event) {
    // Without a drag the release does nothing, which keeps the pop-over open after a click.
    if (!dragging_) return;
    // Tracked once more so that the selected item read below reflects the release point, not the
    // last move.
    trackInPopOver(event->globalPosition());
    KeloPopOverView* view = sharedView();
    endTrackingWithItem(view ? view->selectedItem() : -1);
}
