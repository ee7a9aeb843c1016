/*
 * Shows a list of server descriptions as a grid of cells and lets the user select, drag, drop and
 * reorder them. createCellArray() has the target turn the descriptions in dataSource_ into cells,
 * reloadData() places them and sizes the widget, and paintEvent() draws them; performUpdate()
 * polls the cells and runs the first two again when needed. cells_ holds plain pointers in display
 * order while ownedCells_ holds the ownership in no particular order, so a cell must leave cells_
 * whenever it leaves ownedCells_. Edits apply one index to both dataSource_ and cells_, then lay
 * out again and commit the new order to the target.
 */
#include "status/KeloStatusView.h"

#include "hud/theme/KeloUIAttributes.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "platform/NotificationCenter.h"
#include "serverlink/KeloObject.h"
#include "serverlink/ServerLinkNotifications.h"
#include "status/BreakoutScrollView.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloStatusViewTarget.h"
#include "status/StatusConstants.h"
#include "hud/views/VNSViewCategory.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDrag>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace {

QString mimeType() {
    return QString::fromLatin1(kKeloObjectNamePboardType);
}

// An empty map holds a place in the list but does not count as content.
bool isNonEmpty(const QVariantMap& description) {
    return !description.isEmpty();
}

// Both cells show the same part of the same server at the same size.
bool showsTheSame(const KeloRemoteCell& a, const KeloRemoteCell& b) {
    // A cell without a server matches nothing, so two cells that both lack one are not taken for
    // the same.
    return typeid(a) == typeid(b) && a.keloObject() && a.keloObject() == b.keloObject() &&
           a.layerNumber() == b.layerNumber() && a.mixNumber() == b.mixNumber() &&
           a.DMX_MasterNumber() == b.DMX_MasterNumber() && a.subName() == b.subName() &&
           a.labelText() == b.labelText() && a.thumbHeight() == b.thumbHeight() &&
           a.thumbAspect() == b.thumbAspect() && a.cellWidth() == b.cellWidth();
}

}  // namespace

KeloStatusView::KeloStatusView(const QRectF& frame, QWidget* parent)
    : QWidget(parent),
      minimumWidth_(float(frame.width())),
      attributes_(KeloUIAttributes::attributes()) {
    setGeometry(frame.toRect());
    // Qt no longer clears the background, so paintEvent() has to fill every part of the region it
    // is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // Delivers moves with no button held, which updateInfoBar() depends on.
    setMouseTracking(true);
    setAcceptDrops(true);
}

KeloStatusView::~KeloStatusView() {
    // The plain pointers go before the cells they point to, so cells_ never refers to destroyed
    // cells.
    cells_.clear();
    ownedCells_.clear();
}

// Rebuilds cells_ and ownedCells_ from dataSource_ without placing anything; reloadData() has to
// follow for the new cells to get their frames. With keepShownCells, an old cell that shows the
// same thing as a new one is used again.
void KeloStatusView::createCellArray(bool keepShownCells) {
    const bool anything =
        dataSource_ && std::any_of(dataSource_->begin(), dataSource_->end(), isNonEmpty);
    if (anything) {
        dataSourceAlreadyEmpty_ = false;
    } else {
        // The first call with an empty list clears the old cells; further ones have nothing left
        // to do until the list has content again.
        if (dataSourceAlreadyEmpty_) return;
        dataSourceAlreadyEmpty_ = true;
    }
    // Keeps the old cells alive until this function returns, so they can be compared with the new
    // ones and taken over.
    std::vector<std::unique_ptr<KeloRemoteCell>> previous = std::move(ownedCells_);
    cells_.clear();
    ownedCells_.clear();
    clearLayerOwners(this);
    for (auto& layer : thumbLayers()) layer->setHidden(true);
    if (!dataSource_ || !target_) return;
    for (const QVariantMap& description : *dataSource_) {
        // The new cell is made even if an old one will replace it, because the comparison needs
        // what the target makes of the description.
        std::unique_ptr<KeloRemoteCell> cell =
            target_->createCellForDescription(description, isBreakout_, this);
        if (!cell) continue;
        // A fresh cell knows nothing of its server until the next poll and
        // would show empty values for a frame: a cell already showing the
        // same thing stays, all its parts drawn again to take back its pictures.
        const auto same = std::find_if(previous.begin(), previous.end(), [&](const auto& old) {
            // A cell taken over leaves a null pointer behind in previous. The test for null lets a
            // second, equal description pass over that slot and find another old cell or keep its
            // new one.
            return keepShownCells && old && showsTheSame(*old, *cell);
        });
        if (same != previous.end()) {
            cell = std::move(*same);
            cell->displayInView(this);
        }
        // The plain pointer must be taken before the move, which leaves cell null.
        cells_.push_back(cell.get());
        ownedCells_.push_back(std::move(cell));
    }
}

// Lays the cells out row by row, resizes the view to fit them, puts the scroll position back and
// chooses the help text of a surrounding BreakoutScrollView. It must run after each change to
// cells_, since hit tests and drawing go by the frames set here.
void KeloStatusView::reloadData() {
    // The old rectangles belong to the previous layout.
    toolTips_.clear();
    // A view with a singleCell_ shows just that one. The cell is not put into ownedCells_, so this
    // view does not delete it.
    if (singleCell_ && (cells_.size() != 1 || cells_[0] != singleCell_)) {
        cells_.assign(1, singleCell_);
        ownedCells_.clear();
    }
    int columnWidth = int(minimumWidth_);
    // The widest cell sets the width of every column: with a minimum of 200 and cells of 180 and
    // 240, each column gets 240.
    for (KeloRemoteCell* cell : cells_)
        columnWidth = std::max(columnWidth, int(cell->size().width()));
    const int columns = std::max(1, numColumns_);
    double rowTop = 0;
    double sum = 0;
    double lastHeight = 0;
    for (size_t i = 0; i < cells_.size(); ++i) {
        KeloRemoteCell* cell = cells_[i];
        const QSizeF size = cell->size();
        // columnWidth is a whole number, so a cell 240.5 wide would otherwise lose its fraction to
        // a column of 240.
        const double w = std::max<double>(columnWidth, size.width());
        const int column = int(i % size_t(columns));
        cell->setView(this);
        cell->setFrame(QRectF(column * double(columnWidth), rowTop, w, size.height()));
        cell->updateToolTips();
        lastHeight = size.height();
        // A row ends at its last column or at the last cell. With five cells in two columns,
        // rowTop advances after cells 1, 3 and 4, each time by the height of that cell, cut to
        // whole pixels so that rows start on a pixel edge.
        if (column == columns - 1 || i + 1 == cells_.size()) {
            rowTop += std::trunc(size.height());
            sum = rowTop;
        }
    }
    // Rounds up, so a partly filled row counts: five cells in two columns give (5 + 1) / 2 = 3
    // rows, and no cells give 0.
    const int rows = int((cells_.size() + size_t(columns) - 1) / size_t(columns));
    const int height = columns == 1 ? int(sum) : int(lastHeight * rows);
    const int width = columns * columnWidth;
    cellWidth_ = float(columnWidth);
    minHeight_ = float(height);

    // A QScrollArea holds its widget inside a viewport, so the scroll area is the parent's parent.
    auto* scroll =
        parentWidget() ? qobject_cast<QScrollArea*>(parentWidget()->parentWidget()) : nullptr;
    if (scroll && scroll->verticalScrollBar()->value() > 0)
        savedScrollPosition_ = float(scroll->verticalScrollBar()->value());
    const QSize before = size();
    move(0, 0);
    resize(width, height);
    // Posted just for a real change of size; a reload that ends with the same measurements tells
    // observers nothing.
    if (reportsSizeChanges_ && size() != before) {
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(kKeloRemoteNotification), this,
            {{QStringLiteral("type"), 5},
             {QStringLiteral("view"), QVariant::fromValue(static_cast<QObject*>(this))}});
    }
    // Has to follow the resize, because the bar limits the value to the range it has at that
    // moment.
    if (scroll) scroll->verticalScrollBar()->setValue(int(savedScrollPosition_));

    auto* breakout = scroll ? qobject_cast<BreakoutScrollView*>(scroll) : nullptr;
    if (breakout) {
        if (!cells_.empty()) {
            breakout->setHelpText(showSelectedServerOnly_ && height == 0
                                      ? QStringLiteral("select a server")
                                      : QString());
        } else if (isBreakout_) {
            // While the target counts no servers, there is nothing to drag here, so the help text
            // is left as it stands.
            if (target_ && target_->serversCount() == 0) {
                if (height > 0) update();
                return;
            }
            breakout->setHelpText(showSelectedServerOnly_
                                      ? QStringLiteral("select a server")
                                      : QStringLiteral("drag/drop servers here.\nThen drag/drop "
                                                       "server layers.\nThen right-click for "
                                                       "outputs/mixes"));
        } else {
            const QString begin = QStringLiteral("click Edit Servers\nto begin");
            const QString note = target_ ? target_->emptyListNote() : QString();
            breakout->setHelpText(note.isEmpty() ? begin : note + QStringLiteral("\n\n") + begin);
        }
    }
    if (height > 0) update();
}

// Polls each cell once and returns true if the view was laid out again. A rebuild waits until the
// loop is over, because createCellArray() changes cells_ while the loop would still be walking it.
bool KeloStatusView::performUpdate() {
    bool rebuild = false;
    bool changed = false;
    for (KeloRemoteCell* cell : cells_) {
        if (cell->update()) changed = true;
        // A cell that has lost its server calls for new cells from the descriptions. A singleCell_
        // does not come from them, so it is left alone.
        if (!singleCell_ && !cell->keloObject()) rebuild = true;
    }
    if (rebuild || needsLayout_) {
        // Cleared before the rebuild, so a request made during it is still there at the next poll.
        needsLayout_ = false;
        createCellArray();
        reloadData();
        return true;
    }
    if (changed) {
        reloadData();
        return true;
    }
    return false;
}

KeloRemoteCell* KeloStatusView::cellAtIndex(int index) const {
    if (index < 0 || index >= int(cells_.size())) return nullptr;
    return cells_[size_t(index)];
}

// Finds the cell under a point in view coordinates; on a miss the result is null and both outputs
// are -1. Right and bottom edges do not belong to a cell: with columns 200 wide, x = 200 falls in
// the second one. Either output pointer may be null.
KeloRemoteCell* KeloStatusView::cellAtPoint(const QPointF& point, int* index, int* part) const {
    for (size_t i = 0; i < cells_.size(); ++i) {
        const QRectF f = cells_[i]->frame();
        if (point.x() >= f.left() && point.x() < f.right() && point.y() >= f.top() &&
            point.y() < f.bottom()) {
            if (index) *index = int(i);
            if (part) *part = cells_[i]->clickedPart(point);
            return cells_[i];
        }
    }
    if (index) *index = -1;
    if (part) *part = -1;
    return nullptr;
}

void KeloStatusView::changeSelection(int index, int part) {
    // Clearing with -1 gets past this test even when nothing is selected, so the target hears of
    // every clear.
    if (index >= 0 && index == selectedItem_ && part == selectedPart_) return;
    // Both values are set before the target is called, so it finds the new item and part together.
    selectedPart_ = part;
    setSelectedItem(index);
    if (target_) target_->statusViewSelectionChanged(this);
}

// Repaints but does not tell the target; changeSelection() does that.
void KeloStatusView::setSelectedItem(int item) {
    if (item == selectedItem_) return;
    selectedItem_ = item;
    update();
}

void KeloStatusView::setPixMapSessionItem(int item) {
    if (item == pixMapSessionItem_) return;
    pixMapSessionItem_ = item;
    // Both the cell that loses the mark and the one that gains it look different, so all are drawn
    // afresh.
    for (KeloRemoteCell* cell : cells_) cell->setAllDirty();
    update();
}

// Drops every cell of one server along with its descriptions. The remaining cells keep their old
// frames until the next reloadData().
void KeloStatusView::removeKeloObject(const KeloObject* kelo) {
    // Goes backwards so that an erase does not shift the indices still to be visited.
    for (int i = int(cells_.size()) - 1; i >= 0; --i) {
        if (cells_[size_t(i)]->keloObject() != kelo) continue;
        if (dataSource_ && i < dataSource_->size()) dataSource_->removeAt(i);
        cells_.erase(cells_.begin() + i);
    }
    // Frees exactly those cells that the loop took out of cells_.
    std::erase_if(ownedCells_, [this](const std::unique_ptr<KeloRemoteCell>& owned) {
        return std::find(cells_.begin(), cells_.end(), owned.get()) == cells_.end();
    });
    // The selected index may now stand for a different cell.
    changeSelection(-1, 0);
}

void KeloStatusView::removeItemAtIndex(int index) {
    if (index < 0 || index >= int(cells_.size())) return;
    if (dataSource_ && index < dataSource_->size()) dataSource_->removeAt(index);
    KeloRemoteCell* cell = cells_[size_t(index)];
    cells_.erase(cells_.begin() + index);
    // Ownership is found by address, since ownedCells_ need not be in the order of cells_.
    std::erase_if(ownedCells_, [cell](const auto& owned) { return owned.get() == cell; });
    reloadData();
    commitBreakoutChange();
}

// Puts a description at dropIndex, moving it if an equal one is already listed, so this adds no
// duplicates. It changes the lists only; finishPlacement() does the layout, selection and commit.
void KeloStatusView::placeDescription(const QVariantMap& description, int dropIndex) {
    if (!dataSource_) return;
    const int existing = int(dataSource_->indexOf(description));
    if (existing >= 0) {
        // A drop past the end means the last place. In A, B, C, dropping A at 3 gives 2 and the
        // order B, C, A; dropping C there changes nothing.
        const int to = std::min(dropIndex, int(dataSource_->size()) - 1);
        if (to == existing) return;
        dataSource_->move(existing, to);
        if (existing < int(cells_.size()) && to < int(cells_.size())) {
            KeloRemoteCell* cell = cells_[size_t(existing)];
            // The same move is made in cells_. After the erase, inserting at `to` gives the cell
            // the index its description has.
            cells_.erase(cells_.begin() + existing);
            cells_.insert(cells_.begin() + to, cell);
        }
        return;
    }
    const int at = std::clamp(dropIndex, 0, int(dataSource_->size()));
    dataSource_->insert(at, description);
    std::unique_ptr<KeloRemoteCell> cell =
        target_ ? target_->createCellForDescription(description, isBreakout_, this) : nullptr;
    if (cell) {
        cells_.insert(cells_.begin() + std::min(at, int(cells_.size())), cell.get());
        ownedCells_.push_back(std::move(cell));
    }
}

// Completes a placement. The selection is cleared because indices may have shifted, and the commit
// comes last so that the target sees the finished state.
void KeloStatusView::finishPlacement() {
    reloadData();
    changeSelection(-1, 0);
    commitBreakoutChange();
}

void KeloStatusView::commitBreakoutChange() {
    // A breakout column's list is a copy of the layout's: the layout hears of
    // every change at once, or the next rebuild from it would undo the change.
    if ((showSelectedServerOnly_ || isBreakout_) && target_)
        target_->commitSelectedServerOnlyOrdering();
}

// Appends a server, or one layer, mix or DMX master of it, to the list. An equal entry that is
// already there moves to the end instead.
void KeloStatusView::addItem(uint32_t kind, int number, const KeloObject* kelo,
                             const QString& subName) {
    if (!kelo) return;
    QVariantMap description{{QStringLiteral("name"), kelo->name()}};
    // Layers need the exact value, while the other two kinds look at the low 16 bits only: 0x12000
    // still counts as a mix. Any other kind leaves just the name, which stands for the whole
    // server.
    if (kind == 0x8000)
        description.insert(QStringLiteral("layer"), number);
    else if ((kind & 0xFFFF) == 0x2000)
        description.insert(QStringLiteral("mix"), number);
    else if ((kind & 0xFFFF) == 0x4000)
        description.insert(QStringLiteral("DMX_Master"), number);
    if (!subName.isEmpty()) description.insert(QStringLiteral("subName"), subName);
    placeDescription(description, dataSource_ ? int(dataSource_->size()) : 0);
    finishPlacement();
}

bool KeloStatusView::isEmpty() const {
    return !dataSource_ || std::none_of(dataSource_->begin(), dataSource_->end(), isNonEmpty);
}

void KeloStatusView::setNeedsDisplayInRect(const QRectF& rect) {
    // toAlignedRect() rounds outwards, so partly covered pixels at the edges are redrawn too.
    // update() queues the paint, whereas repaint() below does it at once.
    update(rect.toAlignedRect());
}

void KeloStatusView::displayRectIgnoringOpacity(const QRectF& rect) {
    repaint(rect.toAlignedRect());
}

bool KeloStatusView::hasWindow() const {
    return isVisible();
}

QRectF KeloStatusView::visibleRect() const {
    // Parts scrolled out of sight are not in visibleRegion(), so this is less than the full widget
    // for a long list.
    return QRectF(visibleRegion().boundingRect());
}

void KeloStatusView::addToolTipForRect(const QRectF& rect, const QRectF& frame,
                                       KeloRemoteCell* cell) {
    // `rect` is measured from the cell's bottom edge upwards, the view from the top downwards. For
    // a frame at y 100 with height 40, a rect at y 5 with height 10 starts at 100 + 40 - 5 - 10 =
    // 125.
    const float y = float(frame.y() + frame.height() - rect.y() - rect.height());
    toolTips_.push_back(
        {QRectF(rect.x() + frame.x(), double(y), rect.width(), rect.height()), cell});
}

QString KeloStatusView::toolTipAt(const QPointF& point) const {
    // A tip can outlast its cell, for instance after removeKeloObject(), so the pointer is looked
    // up in cells_ before it is used.
    for (const ToolTipRect& tip : toolTips_)
        if (tip.rect.contains(point) &&
            std::find(cells_.begin(), cells_.end(), tip.cell) != cells_.end())
            return tip.cell->toolTipForPoint(point);
    return QString();
}

// Packs the cell's index, the part and its type key into a map for the drag.
// performDragOperation() reads the index and part back and looks up the rest in the source view,
// so the index must still be valid at the drop.
QByteArray KeloStatusView::dragData(int index, const KeloRemoteCell* cell, int part) {
    QVariantMap data{{QStringLiteral("idx"), index}, {QStringLiteral("part"), part}};
    if (cell) {
        QString key;
        int number = 0;
        cell->getTypeKey(&key, &number);
        data.insert(key, number);
    }
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << data;
    return bytes;
}

void KeloStatusView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A tick marks many small parts: fill and draw only what the region holds.
    const QRegion& region = event->region();
    for (const QRect& r : region) painter.fillRect(r, attributes_->bgColour());
    for (size_t i = 0; i < cells_.size(); ++i) {
        KeloRemoteCell* cell = cells_[i];
        // Set before the region test, so cells that are not drawn this time also hold the current
        // state.
        cell->setSelected(int(i) == selectedItem_);
        cell->setPixMapSession(int(i) == pixMapSessionItem_);
        if (!region.intersects(cell->frame().toAlignedRect())) continue;
        cell->drawWithFrame(painter, cell->frame(), this);
    }
    // Comes after the cells, so the thumb layers lie on top of them.
    paintThumbLayers(painter, QRectF(event->rect()));
}

bool KeloStatusView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), plainToolTip(text), this);
        return true;
    }
    return QWidget::event(event);
}

void KeloStatusView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    clickPt_ = event->position();
    // A press beside all cells sets both to -1, which clears the selection below and keeps a drag
    // from starting.
    KeloRemoteCell* cell = cellAtPoint(clickPt_, &clickedItem_, &clickedPart_);
    dragging_ = false;
    trackingMouse_ = cell != nullptr;
    changeSelection(clickedItem_, clickedPart_);
}

void KeloStatusView::mouseReleaseEvent(QMouseEvent* event) {
    (void)event;
    trackingMouse_ = false;
}

void KeloStatusView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    // A drag starts once the pointer is more than 10 pixels from the press on either axis: 10 is
    // not enough, 11 is. dragging_ stays set until the next press, so one press starts at most one
    // drag.
    if (trackingMouse_ && (event->buttons() & Qt::LeftButton) && !dragging_ &&
        (std::abs(point.x() - clickPt_.x()) > 10 || std::abs(point.y() - clickPt_.y()) > 10)) {
        dragging_ = true;
        startDrag(point);
        return;
    }
    updateInfoBar(point);
}

void KeloStatusView::leaveEvent(QEvent* event) {
    (void)event;
    if (auto* window = dynamic_cast<ToolTipWindowProtocol*>(this->window()))
        if (!window->toolTipInfo(nullptr).isNull()) window->setToolTipInfo(QString(), QColor());
}

// Shows a cell's tip in the window's info bar only if it mentions "subnet", in the red state
// colour; any other tip, or no cell, empties the bar. Windows without ToolTipWindowProtocol are
// ignored.
void KeloStatusView::updateInfoBar(const QPointF& point) {
    auto* window = dynamic_cast<ToolTipWindowProtocol*>(this->window());
    if (!window) return;
    int index = -1;
    KeloRemoteCell* cell = cellAtPoint(point, &index, nullptr);
    const QString text = cell ? cell->toolTipForPoint(point) : QString();
    if (text.contains(QLatin1String("subnet")))
        window->setToolTipInfo(text, attributes_->redStateColour());
    else
        window->setToolTipInfo(QString(), QColor());
}

void KeloStatusView::startDrag(const QPointF& point) {
    KeloRemoteCell* cell = cellAtIndex(clickedItem_);
    if (!cell) return;
    const QRectF part = cell->cellRectForPart(clickedPart_);
    const QRectF f = cell->frame();
    // Flips the part's rectangle from bottom-up cell coordinates to the view's, as
    // addToolTipForRect() does, so the hot spot matches the place that was pressed.
    QRectF place(f.x() + part.x(), f.y() + f.height() - part.y() - part.height(), part.width(),
                 part.height());
    // A part without a width stands for the whole cell.
    if (!(part.width() > 0)) place = f;
    auto* mime = new QMimeData;
    mime->setData(mimeType(), dragData(clickedItem_, cell, clickedPart_));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QImage image = cell->imageForDragging(0.7f, part);
    if (!image.isNull()) {
        drag->setPixmap(QPixmap::fromImage(image));
        drag->setHotSpot((clickPt_ - place.topLeft()).toPoint());
    }
    (void)point;
    // Returns when the drag is over. A drop on this view may have changed cells_ by then, so
    // `cell` is not used afterwards.
    drag->exec(Qt::CopyAction);
    // The drag may take the button's release, so mouseReleaseEvent() cannot be relied on to reset
    // this.
    trackingMouse_ = false;
}

void KeloStatusView::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
        case Qt::Key_Up:
            step = -numColumns_;
            break;
        case Qt::Key_Down:
            step = numColumns_;
            break;
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Right:
            step = 1;
            break;
        default:
            return QWidget::keyPressEvent(event);
    }
    if (step == 0) return QWidget::keyPressEvent(event);
    if (selectedItem_ < 0 || cells_.empty()) return;
    // Stops at the ends instead of wrapping: with five cells in two columns, Down from 4 aims at 6
    // and stays at 4.
    const int index = std::clamp(selectedItem_ + step, 0, int(cells_.size()) - 1);
    changeSelection(index, -1);
}

void KeloStatusView::contextMenuEvent(QContextMenuEvent* event) {
    // Records the item and part under the pointer before the target is asked for a menu; both are
    // -1 beside the cells.
    cellAtPoint(event->pos(), &menuItem_, &menuPart_);
    QMenu* menu = target_ ? target_->menuForEvent(event, this) : nullptr;
    if (!menu) return;
    if (QAction* chosen = menu->exec(event->globalPos())) target_->actionForMenuItem(chosen, this);
}

void KeloStatusView::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(mimeType())) return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void KeloStatusView::dropEvent(QDropEvent* event) {
    // Null when the drag did not start in a KeloStatusView; the drop is then refused for want of a
    // server name.
    auto* source = qobject_cast<KeloStatusView*>(event->source());
    if (!performDragOperation(event->mimeData()->data(mimeType()), event->position(), source))
        return event->ignore();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

// Turns dragged bytes into a description and places it at the cell under the point. Returns false,
// with the list untouched, if the bytes cannot be read, the source yields no server, or a monitor
// pane receives another view's cell.
bool KeloStatusView::performDragOperation(const QByteArray& bytes, const QPointF& point,
                                          KeloStatusView* source) {
    QVariantMap data;
    QDataStream stream(bytes);
    stream >> data;
    if (stream.status() != QDataStream::Ok) return false;
    int dropIndex = -1;
    cellAtPoint(point, &dropIndex, nullptr);
    // A drop beside all cells appends to the list.
    if (dropIndex < 0) dropIndex = dataSource_ ? int(dataSource_->size()) : 0;

    QString key;
    int number = 0;
    const int part = data.value(QStringLiteral("part")).toInt();
    // A part other than 0 is taken as a layer number: part 3 of a server becomes its layer 3.
    if (part != 0) {
        key = QStringLiteral("layer");
        number = part;
    }
    QString name;
    QString subName;
    if (source) {
        const KeloRemoteCell* cell = source->cellAtIndex(data.value(QStringLiteral("idx")).toInt());
        if (cell && cell->keloObject()) {
            name = cell->keloObject()->name();
            subName = cell->subName();
            // Part 0 is the cell as a whole. From a breakout column, that may itself be a layer or
            // mix, so its own key and number are carried over.
            if (part == 0 && source->isBreakout()) cell->getTypeKey(&key, &number);
        }
    }
    // A monitor pane only reorders its own cells.
    if (!isBreakout_ && source != this) return false;
    if (name.isEmpty()) return false;
    QVariantMap description{{QStringLiteral("name"), name}};
    // Numbers below 1 add no key, which leaves the whole server.
    if (number >= 1 && !key.isEmpty()) description.insert(key, number);
    if (!subName.isEmpty()) description.insert(QStringLiteral("subName"), subName);
    placeDescription(description, dropIndex);
    finishPlacement();
    return true;
}
