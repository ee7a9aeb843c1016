/*
 * Builds the narrow status columns and keeps their description lists in step with the layout
 * dictionary. A rebuild picks custom or selected-server mode, fills a list per column, hands it to
 * the column's view as data source and leaves the column hidden. Showing is a separate step: a
 * request made while hidden only raises a flag, which the next performUpdate() turns into placed,
 * visible columns. The views read lists kept here through raw pointers, so a list must keep its
 * address while in use. Setting changes go into the owner's layout first and are then read back
 * into layout_.
 */
#include "status/BreakoutColumns.h"

#include "foundation/OmLog.h"
#include "hud/views/Scroller.h"
#include "status/BreakoutScrollView.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "status/ServersUIBreakoutOwner.h"
#include "status/StatusConstants.h"
#include "status/StatusTabBaseView.h"
#include "status/statusContainer.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Keys of a description. kMix and kDMX also serve as the suffixes in the ordering text, so they
// must agree with the pattern in selectedServerDescriptions().
const QString kMix = QStringLiteral("mix");
const QString kDMX = QStringLiteral("DMX_Master");
const QString kLayer = QStringLiteral("layer");
const QString kName = QStringLiteral("name");
const QString kSubName = QStringLiteral("subName");

// The layout dictionary's "layout_settings", as a copy.
QVariantMap layoutSettingsOf(const QVariantMap& layoutDict) {
    return layoutDict.value(kLayoutSettingsKey).toMap();
}

}  // namespace

BreakoutColumns::BreakoutColumns(QWidget* baseView, KeloStatusViewTarget* target)
    : baseView_(baseView), target_(target) {}

// The owner is set here, before any rebuild, because the two overrides below take no owner
// argument and rely on owner_. The controller is kept as the cells' target, so it has to outlive
// the columns.
std::unique_ptr<BreakoutColumns> BreakoutColumns::forStatusTab(ServersUI& controller) {
    auto columns = std::make_unique<BreakoutColumns>(controller.statusTabBaseView(), &controller);
    columns->ownedOwner_ = std::make_unique<ServersUIBreakoutOwner>(controller);
    columns->owner_ = columns->ownedOwner_.get();
    columns->layout_ = controller.layout();
    return columns;
}

// Works on a copy so that the owner gets a new layout only when the rebuild altered it, by
// dropping a description or by adding missing column lists.
void BreakoutColumns::reloadBreakouts(const QVariantMap& layoutDict) {
    QVariantMap cleaned = layoutDict;
    reloadBreakouts(cleaned, owner_);
    if (owner_ && cleaned != layoutDict) owner_->setLayoutDict(cleaned);
}

void BreakoutColumns::changeMonitorSetting(const QString& value, const QString& key) {
    if (!owner_) return;
    QVariantMap layoutDict = owner_->layoutDict();
    changeMonitorSetting(value, key, layoutDict);
}

BreakoutColumns::~BreakoutColumns() {
    // The views read the description lists this object owns.
    for (auto& column : store_) {
        if (column->statusView) column->statusView->setDataSource(nullptr);
    }
}

// A missing or non-numeric setting counts as 0 columns, and a stored 7 comes out as 5.
int BreakoutColumns::columnCount(const QVariantMap& layoutSettings) {
    return std::clamp(layoutSettings.value(kBreakoutColsKey).toInt(), 0, kMaxColumns);
}

// Grows store_ and custom_ together, so one index serves both. Elements sit behind unique_ptr
// because columns_ and the views keep raw pointers that must survive the vectors growing.
statusContainer& BreakoutColumns::storeElement(size_t index) {
    while (store_.size() <= index) {
        auto column = std::make_unique<statusContainer>();
        column->enclosingView = new BreakoutScrollView(baseView_);
        // A column narrowed to fit the window shows the rest of its cells by scrolling.
        column->enclosingView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        column->statusView = new KeloStatusView(QRectF(0, 0, 200, 10));
        column->enclosingView->setWidget(column->statusView);
        column->enclosingView->setAcceptDrops(true);
        column->enclosingView->hide();
        store_.push_back(std::move(column));
        custom_.push_back(std::make_unique<QList<QVariantMap>>());
    }
    return *store_[index];
}

void BreakoutColumns::reloadBreakouts(QVariantMap& layoutDict, BreakoutColumnsOwner* owner) {
    // The servers the layout still lists; a stored description naming any other server is dropped
    // below.
    QSet<QString> names;
    for (const QVariant& entry : layoutDict.value(kMonitorKey).toList()) {
        const QString name = entry.toMap().value(kName).toString();
        if (!name.isEmpty()) names.insert(name);
    }
    owner_ = owner;
    const QVariantMap settings = layoutSettingsOf(layoutDict);
    const int n = columnCount(settings);

    // Hides the whole store, not just the columns in use, since a smaller count leaves former
    // columns out of columns_, where showBreakouts() would not reach them.
    for (auto& column : store_)
        if (column->enclosingView) column->enclosingView->hide();
    showingBreakouts_ = false;
    columns_.clear();

    // A missing setting reads as 0 and so means the custom layout.
    customMode_ = settings.value(kShowSelectedServerOnlyKey).toInt() == 0;
    layout_.showSelectedServerOnly = !customMode_;
    if (customMode_) {
        QVariantList breakouts = layoutDict.value(kBreakoutsKey).toList();
        // Only the first n lists are cleaned and shown. Lists beyond them stay in the layout, so
        // going from 3 columns to 2 and back to 3 brings the third one's descriptions back.
        for (int i = 0; i < n; ++i) {
            while (breakouts.size() <= i) breakouts.append(QVariant(QVariantList()));
            QList<QVariantMap> descriptions;
            const QVariantList stored = breakouts[i].toList();
            // Walking backwards and prepending keeps the stored order.
            for (qsizetype k = stored.size() - 1; k >= 0; --k) {
                const QVariantMap description = stored[k].toMap();
                const QString name = description.value(kName).toString();
                if (!names.contains(name)) {
                    OmLogNoFlood(kOmLogDebug, "Status Tab sanity: removed decrepit kelo '%s'\n",
                                 qPrintable(name));
                    continue;
                }
                descriptions.prepend(description);
            }
            QVariantList cleaned;
            for (const QVariantMap& d : descriptions) cleaned.append(d);
            breakouts[i] = cleaned;
            // Has to come before custom_[i] is touched, because it creates that list on first use.
            statusContainer& column = storeElement(size_t(i));
            *custom_[size_t(i)] = descriptions;
            reloadBreakout(custom_[size_t(i)].get(), column);
        }
        layoutDict.insert(kBreakoutsKey, breakouts);
    } else {
        // With no owner or no selection the name is empty; the single column still exists then,
        // but with an empty list.
        const QString selected = owner_ ? owner_->nameOfSelectedKeloInMainWindow() : QString();
        selectedServerColumn_ =
            selectedServerDescriptions(settings.value(kShowSelectedServerOrderingKey).toString(),
                                       selected, &layout_.showSelectedServerOrdering);
        reloadBreakout(&selectedServerColumn_, storeElement(0));
    }

    for (statusContainer* column : columns_) {
        if (!column->enclosingView->parentWidget()) column->enclosingView->setParent(baseView_);
        column->statusView->reloadData();
    }
    // Comes last, when columns_ holds its final set.
    if (owner_) owner_->setWindowLimits();
}

// Puts a store element into use. Mode, data source and target are set before createCellArray(), so
// the cells are made from the new state, and column.cells is taken afterwards. The geometry is
// provisional: showBreakouts() sets the real frame.
void BreakoutColumns::reloadBreakout(QList<QVariantMap>* descriptions, statusContainer& column) {
    columns_.push_back(&column);
    column.serverList = descriptions;
    column.enclosingView->setGeometry(0, 0, 400, 200);
    column.enclosingView->hide();
    KeloStatusView* view = column.statusView;
    view->setShowSelectedServerOnly(layout_.showSelectedServerOnly);
    view->setNumColumns(1);
    view->setSelectedItem(-1);
    view->setPixMapSessionItem(-1);
    view->setDataSource(descriptions);
    view->setTarget(target_);
    view->setIsBreakout(true);
    view->createCellArray();
    column.cells = view->cellArray();
}

int BreakoutColumns::columnWidth() const {
    return columnWidth(int(layout_.breakoutHeight));
}

int BreakoutColumns::columnWidth(int height) const {
    return Scroller::scrollerWidthForControlSize(0) +
           KeloRemoteCell::widthForThumbHeight(height, layout_.aspect);
}

// Tries heights one pixel at a time from `wanted` down to 31 and returns the first that fits. If
// none does, a wanted 90 gives 30 without a check that 30 fits, while a wanted 25 skips the loop
// and stays 25.
int BreakoutColumns::thumbHeightFitting(int wanted, float aspect, int share) {
    constexpr int kFloor = 30;
    const int scroller = Scroller::scrollerWidthForControlSize(0);
    for (int height = wanted; height > kFloor; --height)
        if (scroller + KeloRemoteCell::widthForThumbHeight(height, aspect) <= share) return height;
    return std::min(wanted, kFloor);
}

void BreakoutColumns::fitCells(int height) {
    // 0 tells the view that no fitted height applies and the layout's own is in use.
    const int fitted = height == int(layout_.breakoutHeight) ? 0 : height;
    for (statusContainer* column : columns_) {
        KeloStatusView* view = column->statusView;
        // Skipping views already at this height keeps a plain relayout from making their cells
        // again.
        if (!view || view->fittedThumbHeight() == fitted) continue;
        view->setFittedThumbHeight(fitted);
        view->createCellArray();
        column->cells = view->cellArray();
        view->reloadData();
    }
}

std::vector<QRect> BreakoutColumns::columnFrames(const QRect& bounds, int count, int columnWidth,
                                                 bool shown) {
    std::vector<QRect> frames;
    // Also keeps the division below from meeting a zero count.
    if (count < 1) return frames;
    // The 28 is the 24 left free above the column plus 4 below it.
    const int height = bounds.height() - 28;
    const double avail = double(bounds.width() - 4) / count;
    const int right = bounds.x() + bounds.width() - 4;
    // Too wide for the bounds (the window cannot grow past its screen): each
    // column takes its share and scrolls its cells sideways, rather than
    // the last ones standing past the window's edge out of reach.
    const int colW = std::max(1, columnWidth <= avail ? std::max(columnWidth, int(avail)) : int(avail));
    // For bounds 1000 wide at x 0 and two columns, avail is 498 and right is 996. A columnWidth of
    // 300 widens to 498 and one of 600 narrows to 498; first is then max(2, 996 - 996) = 2, and
    // the frames start at x 2 and 500.
    const int first = std::max(2, right - colW * count);
    for (int i = 0; i < count; ++i) {
        const int x = shown ? first + colW * i : right;
        frames.emplace_back(x, bounds.y() + 24, shown ? colW : 0, height);
    }
    return frames;
}

void BreakoutColumns::showBreakouts(bool show, double sizeChange) {
    (void)sizeChange;
    // A show while hidden goes no further than this request. performUpdate() later calls with
    // false, which passes this test and toggles the columns to shown.
    if (!showingBreakouts_ && show) {
        breakoutsNeedsReveal_ = true;
        if (owner_) owner_->setBreakoutsNeedsReveal();
        return;
    }
    // True keeps shown columns shown and lays them out again; false flips the state, so it hides
    // shown columns and reveals hidden ones.
    showingBreakouts_ = show || !showingBreakouts_;
    // Reports the layout's height, before any reduction to fit the window.
    if (owner_) owner_->selectBreakoutHeight(int(layout_.breakoutHeight));
    const QRect bounds = baseView_->rect();
    const int count = int(columns_.size());
    int height = int(layout_.breakoutHeight);
    // Cells wider than their column's share would hide their right side, the
    // times an operator reads there: the pictures give way instead.
    if (showingBreakouts_ && count > 0) {
        // The share is the same width columnFrames() hands out: 498 for two columns in a view 1000
        // wide. The cells are remade before the frames are set, so both use one height.
        height = thumbHeightFitting(height, layout_.aspect, (bounds.width() - 4) / count);
        fitCells(height);
    }
    const std::vector<QRect> frames =
        columnFrames(bounds, count, columnWidth(height), showingBreakouts_);
    for (size_t i = 0; i < columns_.size(); ++i) {
        BreakoutScrollView* view = columns_[i]->enclosingView;
        view->setGeometry(frames[i]);
        view->setVisible(showingBreakouts_);
        view->update();
    }
}

void BreakoutColumns::layoutStatusTabBaseView() {
    // Any visible direct child is enough, not just a column. If the columns are hidden at that
    // moment, the call only asks for a reveal at the next tick.
    for (const QWidget* child : baseView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisibleTo(baseView_) && baseView_->isVisible()) {
            showBreakouts(true, 0.0);
            return;
        }
    }
}

void BreakoutColumns::updateBreakoutSettings() {
    if (owner_) owner_->setWindowLimits();
    for (statusContainer* column : columns_) {
        for (KeloRemoteCell* cell : column->statusView->cellArray()) {
            // The width is derived from the aspect, so a cell that has none yet takes the layout's
            // first.
            if (cell->thumbAspect() == 0) cell->setThumbAspect(layout_.aspect);
            cell->setCellWidth(
                KeloRemoteCell::widthForThumbHeight(cell->thumbHeight(), cell->thumbAspect()));
        }
        column->statusView->createCellArray();
        column->cells = column->statusView->cellArray();
        column->statusView->reloadData();
    }
    if (owner_) owner_->layoutSettingsChanged();
}

// Order matters here: the setting is stored with the owner before loadLayoutSettings(), which
// reads the owner's layout, and layout_ is refreshed before a rebuild uses its numbers.
void BreakoutColumns::changeMonitorSetting(const QString& value, const QString& key,
                                           QVariantMap& layoutDict) {
    QVariantMap settings = layoutSettingsOf(layoutDict);
    settings.insert(key, value);
    layoutDict.insert(kLayoutSettingsKey, settings);
    if (owner_) owner_->setLayoutDict(layoutDict);
    // This key asks for the columns to be laid out again with the numbers already in layout_.
    if (key == QLatin1String("update_ui")) {
        if (owner_) owner_->updateMonitorSettings(layout_);
        showBreakouts(true, 0.15);
        updateBreakoutSettings();
    }
    layout_ = owner_ ? owner_->loadLayoutSettings() : CurrentLayoutSettings{};
    if (owner_) owner_->layoutLoaded(layout_);
    if (key == QLatin1String(kHeightKey) && owner_) owner_->updateMonitorSettings(layout_);
    static const QStringList rebuilding{kShowSelectedServerOnlyKey, kBreakoutHeightKey,
                                        kHasMonitorBreakoutKey, kBreakoutColsKey, kHudHeightKey};
    // These settings change which columns exist or how large they are, so the columns are rebuilt
    // and the cleaned layout goes back to the owner.
    if (rebuilding.contains(key)) {
        reloadBreakouts(layoutDict, owner_);
        if (owner_) owner_->setLayoutDict(layoutDict);
        // The rebuild left the columns hidden, so the show below ends as a request and they appear
        // at the next performUpdate().
        showingBreakouts_ = false;
        showBreakouts(true, 0.15);
        updateBreakoutSettings();
    }
}

void BreakoutColumns::updateMixNames() {
    bool changed = false;
    for (statusContainer* column : columns_) {
        if (column->statusView->isEmpty()) break;
        QList<QVariantMap>* descriptions = column->serverList;
        if (!descriptions || descriptions->isEmpty()) continue;
        for (const KeloRemoteCell* cell : column->statusView->cellArray()) {
            if (cell->mixNumber() == 0) continue;
            // Descriptions are edited in place, so the view's data source pointer stays valid.
            for (QVariantMap& d : *descriptions) {
                if (d.value(kMix).toInt() == cell->mixNumber() &&
                    d.value(kSubName).toString() != cell->subName()) {
                    d.insert(kSubName, cell->subName());
                    changed = true;
                }
            }
        }
    }
    // Without a changed name nothing is stored, which spares writing the settings file on calls
    // that find all names current.
    if (!changed || !owner_) return;
    QVariantMap layoutDict = owner_->layoutDict();
    storeBreakouts(layoutDict);
    owner_->setLayoutDict(layoutDict);
    owner_->forceBreakoutSave();
}

void BreakoutColumns::storeBreakouts(QVariantMap& layoutDict) const {
    // In selected-server mode the custom lists are not on show, and the stored breakouts must
    // survive until the custom layout returns.
    if (!customMode_) return;
    QVariantList breakouts = layoutDict.value(kBreakoutsKey).toList();
    for (size_t i = 0; i < columns_.size(); ++i) {
        while (breakouts.size() <= qsizetype(i)) breakouts.append(QVariant(QVariantList()));
        QVariantList column;
        // Index i fits both vectors because a custom rebuild adds columns in store order from 0.
        for (const QVariantMap& d : *custom_[i]) column.append(d);
        breakouts[qsizetype(i)] = column;
    }
    layoutDict.insert(kBreakoutsKey, breakouts);
}

void BreakoutColumns::commitSelectedServerOnlyOrdering() {
    if (!owner_) return;
    QVariantMap layoutDict = owner_->layoutDict();
    storeBreakouts(layoutDict);
    // Without a selected server the single column is empty, and storing its text would replace the
    // saved ordering with an empty one.
    if (!customMode_ && !owner_->nameOfSelectedKeloInMainWindow().isEmpty()) {
        QVariantMap settings = layoutSettingsOf(layoutDict);
        settings.insert(kShowSelectedServerOrderingKey, orderingText(selectedServerColumn_));
        layoutDict.insert(kLayoutSettingsKey, settings);
    }
    owner_->setLayoutDict(layoutDict);
}

// Reads tokens up to the first invalid one and keeps what came before. "0,1,2,3mix" gives the
// server, layer 1, layer 2 and mix 3. "2,30,1" stops at 30, as layers run from 1 to 24, leaving
// layer 2 followed by the server.
QList<QVariantMap> BreakoutColumns::selectedServerDescriptions(const QString& orderingText,
                                                               const QString& name,
                                                               std::array<int32_t, 100>* ordering) {
    QList<QVariantMap> column;
    // Without a selected server there is nothing to show.
    if (name.isEmpty()) return column;
    // At most nine digits, so toInt() cannot overflow.
    static const QRegularExpression token(QStringLiteral("^\\s*(\\d{1,9})(mix|DMX_Master)?\\s*$"));
    bool serverPlaced = false;
    const QStringList tokens = orderingText.split(QLatin1Char(','));
    // The token limit equals the size of `ordering`, which keeps index k inside the array.
    for (qsizetype k = 0; !orderingText.isEmpty() && k < tokens.size() && k < kMaxOrderingTokens;
         ++k) {
        const QRegularExpressionMatch match = token.match(tokens[k]);
        // Anything but a number with an optional kind ends the reading.
        if (!match.hasMatch()) break;
        const int value = match.captured(1).toInt();
        const QString kind = match.captured(2);
        if (ordering) (*ordering)[size_t(k)] = value;
        // A plain 0 is the whole server and may occur once; a second one ends the reading.
        if (value == 0 && kind.isEmpty() && !serverPlaced) {
            column.append({{kName, name}});
            serverPlaced = true;
        } else if (value >= 1 && kind == kDMX) {
            column.append({{kName, name}, {kDMX, value}});
        } else if (value >= 1 && kind == kMix) {
            column.append({{kName, name}, {kMix, value}});
        } else if (kind.isEmpty() && value >= 1 && value <= 24) {
            column.append({{kName, name}, {kLayer, value}});
        } else {
            break;
        }
    }
    // The server is shown even if the text never placed it, at the end of the column.
    if (!serverPlaced) column.append({{kName, name}});
    return column;
}

// The reverse of selectedServerDescriptions(): server, layer 1 and mix 3 become "0,1,3mix". A
// missing number reads as 0, so a description without layer, DMX or mix is written as the server
// itself. Names are not stored, which lets the same order apply to whichever server is selected.
QString BreakoutColumns::orderingText(const QList<QVariantMap>& descriptions) {
    QStringList tokens;
    for (const QVariantMap& d : descriptions) {
        if (const int layer = d.value(kLayer).toInt())
            tokens << QString::number(layer);
        else if (const int dmx = d.value(kDMX).toInt())
            tokens << QString::number(dmx) + kDMX;
        else if (const int mix = d.value(kMix).toInt())
            tokens << QString::number(mix) + kMix;
        else
            tokens << QStringLiteral("0");
    }
    return tokens.join(QLatin1Char(','));
}

void BreakoutColumns::performUpdate() {
    for (statusContainer* column : columns_)
        if (column->statusView) column->statusView->performUpdate();
    if (breakoutsNeedsReveal_) {
        // Cleared before the call, so one request gives one reveal. The argument is false because
        // true would merely raise the request again while the columns are hidden.
        breakoutsNeedsReveal_ = false;
        showBreakouts(false, 0.0);
    }
}

QList<ViewMenuItem> BreakoutColumns::viewMenuItems(const CurrentLayoutSettings& layout) {
    return {{QStringLiteral("Selected server only"), 6, layout.showSelectedServerOnly, false},
            {QStringLiteral("Custom layout"), 5, !layout.showSelectedServerOnly, false},
            {QStringLiteral("Custom layout columns"), -1, false, true}};
}

QList<ViewMenuItem> BreakoutColumns::viewSubMenuItems(const CurrentLayoutSettings& layout) {
    QList<ViewMenuItem> items;
    // Tags run from 0 to 4 and so stay clear of the 5 and 6 of the main menu.
    for (int n = 1; n <= kMaxColumns; ++n)
        items.append({QString::number(n), n - 1, layout.breakoutNumColumns == n, false});
    return items;
}

std::pair<QString, QString> BreakoutColumns::viewMenuChoice(int tag, const QString& title) {
    // The title is tried first: a number such as "3" is a column count and is stored as it stands.
    // The worded titles convert to 0 and are told apart by tag.
    if (title.toInt() != 0) return {title, kBreakoutColsKey};
    if (tag == 6) return {QStringLiteral("1"), kShowSelectedServerOnlyKey};
    if (tag == 5) return {QStringLiteral("0"), kShowSelectedServerOnlyKey};
    return {};
}

// An unknown item or a missing owner changes nothing.
void BreakoutColumns::viewMenuAction(const QAction* item) {
    const auto [value, key] = viewMenuChoice(item->data().toInt(), item->text());
    if (key.isEmpty() || !owner_) return;
    QVariantMap layoutDict = owner_->layoutDict();
    changeMonitorSetting(value, key, layoutDict);
}

void BreakoutColumns::showViewActionMenu(QWidget* sender) {
    QMenu menu(QStringLiteral("View Menu"), sender);
    auto fill = [](QMenu& into, const QList<ViewMenuItem>& items) {
        for (const ViewMenuItem& entry : items) {
            // The submenu entry is not an action; it is added by hand after the plain items.
            if (entry.submenu) continue;
            QAction* action = into.addAction(entry.title);
            action->setData(entry.tag);
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
    };
    // Check marks come from layout_ each time the menu opens, so they need no upkeep between uses.
    fill(menu, viewMenuItems(layout_));
    QMenu* columns = menu.addMenu(QStringLiteral("Custom layout columns"));
    fill(*columns, viewSubMenuItems(layout_));
    const QPoint at = sender ? sender->mapToGlobal(QPoint(0, sender->height())) : QCursor::pos();
    // exec() returns null when the menu is dismissed, and the layout then stays as it is.
    if (const QAction* chosen = menu.exec(at)) viewMenuAction(chosen);
}

// The index counts columns in use, not stored ones: after going from 3 columns to 1, column 1
// gives null although its view is kept for reuse. The two accessors below follow the same rule.
KeloStatusView* BreakoutColumns::statusView(int column) const {
    return column >= 0 && column < int(columns_.size()) ? columns_[size_t(column)]->statusView
                                                        : nullptr;
}

BreakoutScrollView* BreakoutColumns::enclosingView(int column) const {
    return column >= 0 && column < int(columns_.size()) ? columns_[size_t(column)]->enclosingView
                                                        : nullptr;
}

// This is the live list the view reads. In custom mode, changes made through it reach the layout
// when storeBreakouts() next runs.
QList<QVariantMap>* BreakoutColumns::descriptions(int column) const {
    return column >= 0 && column < int(columns_.size()) ? columns_[size_t(column)]->serverList
                                                        : nullptr;
}
