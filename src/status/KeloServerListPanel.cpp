/*
 * Shows the servers known to the link in a small panel, as a sorted table of address, name and
 * port, and hands the name of a double-clicked one to a callback. The model keeps only a list of
 * names taken at reload and looks each server up again whenever a cell is drawn. The list
 * therefore changes only through reloadData, while the cells' texts follow the server objects. The
 * panel window owns the table, which in turn owns the model.
 */
#include "status/KeloServerListPanel.h"

#include "hud/views/DTableView.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/WindowUtilities.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloServerListCell.h"
#include "status/StatusTabServices.h"

#include <QHeaderView>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows the panel shows without scrolling.
constexpr int kVisibleRows = 6;

}  // namespace

// The link is not owned and may be null, which gives an empty table. No names are read until
// reload.
KeloServerListModel::KeloServerListModel(KlE_Control_Status* link, QObject* parent)
    : QAbstractTableModel(parent), link_(link) {}

void KeloServerListModel::reload() {
    beginResetModel();
    names_ = link_ ? link_->current() : QStringList();
    // The link lists servers in the order they were heard, which differs
    // from run to run; the table reads in the order of its first column.
    const auto address = [this](const QString& name) {
        // A name the link no longer resolves counts as address 0 and sorts to the top. `link_`
        // needs no check: without a link there are no names to compare.
        const KeloObject* kelo = link_->keloObjectForName(name);
        return kelo ? kelo->address() : 0;
    };
    std::stable_sort(names_.begin(), names_.end(), [&](const QString& a, const QString& b) {
        const uint32_t x = address(a), y = address(b);
        // Equal addresses, such as several unresolved names, fall back to the order of their names
        // in the user's language.
        return x != y ? x < y : a.localeAwareCompare(b) < 0;
    });
    endResetModel();
}

// Expects a server and a link that are not null, which data checks before calling. The server's
// interface is matched by BSD name against the computer's ports, and the first match gives the
// readable name.
QString KeloServerListModel::portForKelo(const KeloObject* kelo) const {
    const QString ifName = kelo->ethIfName();
    if (ifName.isEmpty()) return {};
    if (const KeloNetworkInterface* ports = link_->networkInterface()) {
        for (int i = 0; i < ports->portCount(); ++i) {
            const auto port = ports->portDescriptionForInterfaceNumber(i);
            if (port && QString::fromLatin1(port->bsdName) == ifName) return ports->getPortName(i);
        }
    }
    // Heard on an interface that is no network port of this computer (the
    // loopback of a server running here): its own name says where.
    return ifName;
}

int KeloServerListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: Qt asks for the children of a cell too, and those must be none.
    return parent.isValid() ? 0 : int(names_.size());
}

int KeloServerListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant KeloServerListModel::data(const QModelIndex& index, int role) const {
    // A text cut to its column reads whole in its tooltip.
    if (role == Qt::ToolTipRole) return data(index, Qt::DisplayRole);
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= names_.size()) return {};
    // Looked up by name each time, so no server pointer is held between calls; a name that finds
    // nothing leaves its row blank.
    const KeloObject* kelo = link_ ? link_->keloObjectForName(names_[index.row()]) : nullptr;
    if (!kelo) return {};
    switch (index.column()) {
        case 0:
            return kelo->addressString();
        case 1:
            // Both values go in with one arg call, so a "%2" inside a server's name is not taken
            // for a placeholder.
            return QStringLiteral("%1 (%2)").arg(
                StatusTabServices::instance()->screenNameForKeloObject(kelo), kelo->keloVariant());
        case 2: {
            const QString port = portForKelo(kelo);
            return port.isEmpty() ? QVariant() : QVariant(port);
        }
        default:
            return {};
    }
}

QVariant KeloServerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    static const char* const titles[] = {"Address", "Server", "Port"};
    return section >= 0 && section < 3 ? QVariant(QString::fromLatin1(titles[section]))
                                       : QVariant();
}

KeloServerListPanel::KeloServerListPanel(KlE_Control_Status* link,
                                         std::function<void(const QString&)> addServer)
    : panel_(std::make_unique<HUDThemeKeloWindow>()), addServer_(std::move(addServer)) {
    panel_->setIsPanel(true);
    panel_->setWindowTitle(QStringLiteral("Edit Servers"));
    panel_->resize(520, 300);
    // Closed with the key that closes every other window, as with Esc.
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), panel_.get()),
                     &QShortcut::activated, panel_.get(), &QWidget::hide);
    auto* layout = new QVBoxLayout(panel_.get());
    table_ = new DTableView(panel_.get());
    // The model starts empty and is filled by the reload at the end, once the view is set up.
    model_ = new KeloServerListModel(link, table_);
    table_->setModel(model_);
    for (int column = 0; column < 3; ++column)
        table_->setDataCell(column, std::make_unique<KeloServerListCell>());
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One line per server, the name column taking the spare width, and
    // room for kVisibleRows of them above the panel's controls.
    table_->setWordWrap(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's default row is two lines high for this one-line text.
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Interactive);
    header->resizeSection(0, 110);
    header->resizeSection(2, 130);
    // Uses the row height set above, so it must come after it: a font 16 high gives rows of 22,
    // and six of them take 132 besides header and frame.
    table_->setMinimumHeight(header->sizeHint().height() +
                             kVisibleRows * table_->verticalHeader()->defaultSectionSize() +
                             2 * table_->frameWidth());
    layout->addWidget(table_, 1);
    QObject::connect(table_, &QAbstractItemView::doubleClicked,
                     [this](const QModelIndex& index) { addItemFromTable(index.row()); });
    model_->reload();
}

KeloServerListPanel::~KeloServerListPanel() = default;

void KeloServerListPanel::showServerList(bool show) {
    if (show) {
        // Placed only when it was hidden, so a panel already open stays where the operator moved
        // it and just comes to the front.
        if (!panel_->isVisible()) placeWindowOnScreen(panel_.get());
        panel_->show();
        panel_->raise();
        panel_->activateWindow();
    } else {
        panel_->hide();
    }
    table_->clearFocus();
}

bool KeloServerListPanel::isVisible() const {
    return panel_->isVisible();
}

void KeloServerListPanel::reloadData() {
    // The reset makes the view drop its selection, so no server is selected afterwards.
    model_->reload();
}

QString KeloServerListPanel::nameOfSelectedKeloInPreferencesWindow() const {
    // A selection left in a hidden panel does not count.
    if (!panel_->isVisible()) return {};
    const QModelIndexList rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty() || rows.first().row() >= model_->names().size()) return {};
    return model_->names()[rows.first().row()];
}

void KeloServerListPanel::addItemFromTable(int row) {
    // Calling an empty std::function would throw, so a panel made without a callback ignores the
    // double click.
    if (row < 0 || row >= model_->names().size() || !addServer_) return;
    addServer_(model_->names()[row]);
}
