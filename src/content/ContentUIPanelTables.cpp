/*
 * Connects the folder, file and history tables to the data held by ui() and the current
 * collection. Going out, numberOfRows, objectValue, prepareCell and drawRow turn rows into text,
 * colours and painting, with contentTableRow as the common bounds-checked lookup. Coming back,
 * clicks and selection changes are written to ui(), which then decides which files are listed.
 * Notifications from the model lead either to a full reloadTables, which also restores the
 * selection, or to a repaint of single rows. The hover functions at the end explain a row's sync
 * state, using the same issue bits that colour the folder table.
 */
#include "content/ContentUIPanel.h"

#include "content/ContentAccordionItem.h"
#include "content/ContentCollectionCell.h"
#include "content/ContentDefaults.h"
#include "content/ContentDesktopServices.h"
#include "content/ContentFileDetail.h"
#include "content/ContentFileStatusCell.h"
#include "content/ContentSyncCell.h"
#include "content/ContentTableView.h"
#include "content/ContentUI.h"
#include "content/KeloContentAnalyser.h"
#include "content/KeloContentID.h"
#include "content/RemoteFileManager.h"
#include "content/SimpleRemoteDelegate.h"
#include "content/keloRootPath.h"
#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "graphics/ImageGeometry.h"
#include "graphics/ImageUtilCategory.h"
#include "graphics/StretchImage.h"
#include "hud/cells/KeloTextFieldCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDProgressIndicator.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/HUDTextField.h"
#include "hud/controls/VNSControlCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/KlAccordionView.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "hud/windows/VSeparableController.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloContentTransferAgent.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/ServerLinkNotifications.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QSplitter>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Issue bits with their texts; true: shown in yellow.
struct IssueText {
    int bit;
    const char* text;
    bool yellow;
};
// The hover text walks this table from top to bottom, so the order here is the order of the lines
// shown. Bits 0x0280, for example, give "permissions not writable" before "file not found".
const IssueText kIssueTexts[] = {
    {0x2000, "disk extra_volumes not found", true},
    {0x1000, "?", false},
    {0x0800, "disk space is low", true},
    {0x0400, "?", false},
    {0x0200, "permissions not writable", true},
    {0x0100, "file has conflict", true},
    {0x0080, "file not found", false},
    {0x0040, "file has conflict on master", true},
    {0x0020, "file name differs", false},
    {0x0010, "folder name differs", false},
    {0x0008, "file length differs", false},
    {0x0004, "file is older", false},
    {0x0002, "file is newer", false},
    {0x0001, "file not found", false},
};

}  // namespace

// An entry starts with its bits as a decimal number, ended by the first space. "576 ..." gives
// 576, which is 0x0240: not writable, plus a conflict on the master. Text that doesn't start with
// a number gives 0, so no issue matches.
int ContentUIPanel::issueBitsOf(const QVariant& entry) {
    return entry.toString().section(' ', 0, 0).toInt();
}

QColor ContentUIPanel::withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

void ContentUIPanel::showSelection(ContentTableView* table, const std::vector<size_t>& rows) {
    // Signals are held back because this only shows a selection that ui() already has. Without the
    // blocker, clearing and reselecting would be reported as changes made by the user, and the
    // empty state in between could overwrite the stored selection.
    QSignalBlocker block(table->selectionModel());
    table->selectionModel()->clearSelection();
    for (size_t r : rows)
        table->selectionModel()->select(table->model()->index(int(r), 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// --- Tables ---------------------------------------------------------------------------

int ContentUIPanel::numberOfRows(int table) const {
    switch (table) {
        case ContentTableView::kFolderTable:
            return int(ui().folderDataSource().size());
        case ContentTableView::kFileTable: {
            const auto files = ui().currentFilesDataSource();
            return files ? int(files->size()) : 0;
        }
        case ContentTableView::kHistoryTable: {
            // The table has two sources: the collection's transfer list, or the log messages when
            // no collection is there.
            if (ContentCollection* c = collection()) return int(c->fileTransferList.size());
            return klLogUI_ ? int(klLogUI_->logMessages().size()) : 0;
        }
        default:
            return 0;
    }
}

// Gives null for a negative row or one past the end, so callers can pass what a view reports and
// test the result. The pointer is borrowed from the data source, which owns the row; don't keep it
// across a rebuild of the lists.
ContentTableRow* ContentUIPanel::contentTableRow(int row, bool isFolder) const {
    if (row < 0) return nullptr;
    if (isFolder) {
        const ContentRows& rows = ui().folderDataSource();
        return size_t(row) < rows.size() ? rows[size_t(row)].get() : nullptr;
    }
    const auto files = ui().currentFilesDataSource();
    return files && size_t(row) < files->size() ? (*files)[size_t(row)].get() : nullptr;
}

ContentCellText ContentUIPanel::objectValue(int table, int column, int row) {
    if (table == ContentTableView::kFolderTable) return objectValueForFolderColumn(column, row);
    if (table == ContentTableView::kFileTable) return objectValueForFileColumn(column, row);
    if (table != ContentTableView::kHistoryTable || row < 0) return {};
    const QVariantMap entry = historyEntry(row).toMap();
    return ContentCellText{
        column == 0 ? entry.value("ended").toString() : entry.value("name").toString(), {}, false};
}

// Gives the text of one folder cell, then works out its colour in a fixed order: issue, aggregate,
// dimming, indent. An invalid colour in the result is meaningful: prepareCell then sets no
// foreground.
ContentCellText ContentUIPanel::objectValueForFolderColumn(int column, int row) {
    ContentTableRow* r = contentTableRow(row, true);
    if (!r) return {};
    const auto& id = r->parsedName.contentID();
    ContentCellText value;
    bool lesser = false, error = false, warning = false, aggregate = false;
    switch (column) {
        case 0:
            // Asking for column 0 has a side effect: the folder's file list is brought up to date
            // as its row comes into use.
            ui().updateFilesDataSourceIfNeeded(*r);
            return ContentCellText{QString::number(row), {}, false};
        case 1:
            value.text = id && id->ident() > 0 ? QString::asprintf("[%d]", id->ident())
                                               : r->parsedName.identStr();
            break;
        case 2: {
            // The type comes from the row's own content ID if it has one, else from the folder
            // type now selected. Three types show no number in this column.
            const int type = id ? id->type() : ui().selectedFolderType();
            if (type != 2 && type != 3 && type != 4) value.text = r->parsedName.number();
            value.indent = r->masterFolderPathsIdx != 0;
            // A row whose ID has folder 0 although its file name doesn't start with '0' is marked
            // as lesser, which dims it below even when the master is selected.
            lesser = id && id->folder() == 0 &&
                     !QFileInfo(r->parsedName.fullPath()).fileName().startsWith('0');
            break;
        }
        case 3:
            value.text = r->parsedName.bodyWithExtension();
            if (value.text.isEmpty() && r->isAggregate) {
                value.text = "<multiple folders>";
                aggregate = true;
            }
            break;
        case 4: {
            value.text = QString::number(ui().fileCountForFldrRow(*r));
            // The masks combine bits of kIssueTexts. 0x0140 holds the two conflict bits; 0x2A00
            // holds extra volumes not found, low disk space and not writable. An error hides a
            // warning: bits 0x0240 match both masks and show as red, not yellow.
            const int bits = r->masterFolder ? r->masterFolder->IssueBits() : 0;
            error = bits & 0x0140;
            warning = !error && (bits & 0x2A00);
            break;
        }
        default:
            return {};
    }
    // Without a valid master, every row is dim. With the master selected, rows found only on a
    // member are dim. With a member selected, a row is bright only if that member has the folder,
    // either alone or according to the master folder's member list.
    bool dim = true;
    if (!ContentUI::masterValid()) {
        dim = true;
    } else if (ContentUI::masterSelected()) {
        dim = !r->isMemberOnlyKeloName.isEmpty() || lesser;
    } else {
        const QString member = selectedMemberName();
        const bool ofMember =
            r->isMemberOnlyKeloName.isEmpty()
                ? r->masterFolder && r->masterFolder->MembersWithFldr().contains(QVariant(member))
                : r->isMemberOnlyKeloName == member;
        dim = ofMember ? lesser : true;
    }
    // The order matters. An issue colour wins over the aggregate grey, and dimming fades a colour
    // already set to 0.4 alpha, so a dim error stays recognisably red. Only a row still without a
    // colour gets the very dim text colour, or the default one if it is indented and not dim.
    QColor colour = error ? QColor(Qt::red) : warning ? QColor(Qt::yellow) : QColor();
    if (aggregate && !colour.isValid()) colour = dimTextColor();
    if (dim) colour = colour.isValid() ? withAlpha(colour, 0.4) : veryDimTextColor();
    if (value.indent && !colour.isValid()) colour = defaultTextColor();
    value.color = colour;
    return value;
}

ContentCellText ContentUIPanel::objectValueForFileColumn(int column, int row) {
    ContentTableRow* r = contentTableRow(row, false);
    if (!r) return {};
    // Has to come first: the columns below and the dimming both read fileDetail, and an empty one
    // makes the row dim when a member is selected.
    fetchFileDetail(*r);
    const QVariantMap& detail = r->fileDetail;
    ContentCellText value;
    bool conflicted = false, versioned = false;
    switch (column) {
        case 0:
            // The image is decoded the first time the row is asked for and then kept in the row.
            // Data that can't be decoded leaves the thumbnail null, so it is tried again next
            // time.
            if (!r->thumbData.isEmpty() && r->thumbnail.isNull())
                r->thumbnail = QImage::fromData(r->thumbData);
            return ContentCellText{QString::number(row), {}, false};
        case 1:
            return ContentCellText{QString::number(row), {}, false};
        case 2:
            value.text = r->parsedName.number();
            conflicted = r->parsedName.isConflicted();
            versioned = r->parsedName.isVersioned();
            break;
        case 3:
            value.text = r->parsedName.bodyWithoutExtension();
            break;
        case 4:
            value.text = r->parsedName.pathExtension();
            break;
        case 5:
            value.text = ContentFileDetail::resolution(detail);
            break;
        case 6:
            value.text = detail.value("Codec").toString();
            break;
        case 7: {
            const QVariant modified = detail.value("Modified");
            // Only a real date is converted to local time and formatted; any other value is shown
            // as the text it came as.
            value.text = modified.typeId() == QMetaType::QDateTime
                             ? modified.toDateTime().toLocalTime().toString("yyyy-MM-dd HH:mm:ss")
                             : modified.toString();
            break;
        }
        case 8:
            // A missing length leaves the cell blank instead of showing it as a size of zero.
            if (detail.contains("Length"))
                value.text = ContentFileDetail::tableSizeText(detail.value("Length").toDouble());
            break;
        default:
            return {};
    }
    bool dim = true;
    if (!ContentUI::masterValid()) {
        dim = true;
    } else if (ContentUI::masterSelected()) {
        // With a member selected, a file is bright if details were found for it, or if it is an
        // unindexed file that exists on just that member.
        dim = r->isMemberOnly;
    } else if (!detail.isEmpty()) {
        dim = false;
    } else {
        dim =
            !(r->isConfusing && r->isMemberOnly && r->isMemberOnlyKeloName == selectedMemberName());
    }
    QColor colour;
    if (!dim) {
        // The second test overwrites the first, so a file that is both conflicted and versioned
        // shows in cyan. The dim branch below keeps the same order.
        if (conflicted) colour = Qt::red;
        if (versioned) colour = Qt::cyan;
    } else {
        colour = veryDimTextColor();
        if (conflicted) colour = withAlpha(Qt::red, 0.4);
        if (versioned) colour = withAlpha(Qt::cyan, 0.4);
    }
    value.color = colour;
    return value;
}

// Readies a shared cell object for one row before it is drawn. Sync and status cells only get the
// row number, history cells the whole entry, and the rest an attributed text made by objectValue.
void ContentUIPanel::prepareCell(ContentTableView& table, TextFieldCell& cell, int column,
                                 int row) {
    if (auto* sync = dynamic_cast<ContentSyncCell*>(&cell)) {
        if (sync->isFolder()) ui().updateFilesDataSourceIfNeeded(*contentTableRow(row, true));
        sync->setRow(row);
        return;
    }
    if (auto* status = dynamic_cast<ContentFileStatusCell*>(&cell)) {
        // Called for its side effects, not its text: it fetches the file detail and decodes the
        // thumbnail, so both are in the row before the status cell uses it.
        objectValueForFileColumn(0, row);
        status->setRow(row);
        return;
    }
    if (table.table() == ContentTableView::kHistoryTable) {
        if (auto* status = dynamic_cast<KeloTextFieldCell*>(&cell)) {
            status->setObjectValue(historyEntry(row));
            return;
        }
    }
    const ContentCellText value = objectValue(table.table(), column, row);
    TextAttributes attributes;
    attributes.font = table.font();
    if (value.color.isValid()) attributes.foreground = value.color;
    const QString text = value.indent ? QStringLiteral("  ") + value.text : value.text;
    // A name longer than its column ends in "…"; resting the pointer on it
    // shows it whole.
    if (column == 3) attributes.lineBreakMode = LineBreakMode::TruncateTail;
    cell.setAttributedStringValue(AttributedString(text, attributes));
}

// Paints what lies behind or in place of the cells, one cell at a time. The result is true only
// for a separator row, whose content is drawn here in full; false means the cell's own content is
// still to be drawn.
bool ContentUIPanel::drawRow(QPainter& painter, int table, int row, const QRectF& rowRect,
                             const QRectF& cellRect, bool firstColumn) {
    if (table == ContentTableView::kHistoryTable) return false;
    ContentTableRow* r = contentTableRow(row, table == ContentTableView::kFolderTable);
    if (!r) return false;
    static const QColor queued = colorWithContrastWhite(32.0 / 255.0, 0.7);
    static const QColor complete = colorWithContrastWhite(17.0 / 255.0, 0.7);
    if (r->syncQueued) {
        if (!r->syncComplete) {
            painter.fillRect(cellRect, queued);
            if (r->syncProgress > 0) {
                // Progress is measured over the whole row and then cut to this cell, so the pieces
                // painted cell by cell join into one bar. In a row 400 wide starting at 0,
                // progress 0.5 reaches 200; a cell from 150 to 250 is filled up to 200.
                const QRectF done(rowRect.x(), rowRect.y(),
                                  rowRect.width() * std::min(1.0f, r->syncProgress),
                                  rowRect.height());
                painter.fillRect(done.intersected(cellRect), complete);
            }
        } else {
            painter.fillRect(cellRect, complete);
        }
    }
    if (!r->isSeparatorRow) return false;
    // The separator's text and line span the whole row, so they are drawn once, with the first
    // cell. Half a pixel up from the bottom edge puts the one pixel line on a pixel centre.
    if (firstColumn) {
        const QRectF inset = rowRect.adjusted(2, 0, -2, 0);
        painter.setPen(Qt::white);
        painter.drawText(inset, Qt::AlignLeft | Qt::AlignVCenter, r->separatorRowString);
        painter.setPen(QPen(defaultTextColor(), 1));
        painter.drawLine(QPointF(inset.left(), inset.bottom() - 0.5),
                         QPointF(inset.right(), inset.bottom() - 0.5));
    }
    return true;
}

QString ContentUIPanel::contentStatusText(int code, const QString& letter, bool reanalysing) {
    switch (code) {
        case 1:
            return "No Kelo Server selected";
        case 2:
            return "Kelo Server database unavailable:\nServer appears to be running\nan "
                   "incompatible KeloDaemon\nsoftware version";
        case 3:
            return "Kelo Server offline";
        case 4:
            return "Kelo Server database unavailable";
        case 5:
            return QString(
                       "No master for collection '%1'.\nTo manage content,\nright click on a "
                       "server,\nand choose Syncing -> Master.")
                .arg(letter);
        case 6:
            return "Master offline";
        case 7:
            return reanalysing ? "Master database will be re-analysed\nwhen sync is complete"
                               : "Master database unavailable.\nHit Refresh to retry";
        // An unknown code gives no text, and drawContentStatus then paints nothing.
        default:
            return QString();
    }
}

void ContentUIPanel::drawContentStatus(QPainter& painter, int code, const QRectF& visibleRect) {
    ContentCollection* c = collection();
    // Counts as re-analysing for 3 seconds after the collection's last transfer activity. It
    // changes only the text of code 7.
    const bool reanalysing = c && now() - c->lastTransferAgentTimeForCollection < 3.0;
    const QString text = contentStatusText(code, collectionLetter(), reanalysing);
    if (text.isEmpty()) return;
    const QFontMetricsF metrics(painter.font());
    // The oversized rectangle serves only to measure the text, which breaks at its own newlines.
    // The measured size is then centred in the visible part of the table, with a margin of 20
    // around it for the dark box.
    const QSizeF size = metrics.boundingRect(QRectF(0, 0, 1e4, 1e4), Qt::AlignCenter, text).size();
    const QRectF at = getCenteredRectNoScaling(visibleRect, size.width(), size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 204));
    painter.drawRoundedRect(at.adjusted(-20, -20, 20, 20), 8, 8);
    painter.setPen(Qt::white);
    painter.drawText(at, Qt::AlignCenter, text);
    painter.restore();
}

// The models are reloaded before the selection is put back, because the stored indexes refer to
// the new rows and can only be selected once the models have them.
void ContentUIPanel::reloadTables() {
    folderModel_->reload();
    fileModel_->reload();
    historyModel_->reload();
    showSelection(toFolderTable_, ui().folderSelection());
    showSelection(toFileTable_, ui().fileSelection());
    updateAccordionMarks();
}

void ContentUIPanel::observeModel() {
    ui().observeNotifications();
    auto& centre = NotificationCenter::defaultCenter();
    ContentUI* model = &ui();
    // The handlers capture this, so the registrations collected in observers_ must be given up
    // before the panel goes away.
    observers_.push_back(centre.addObserver(
        kContentRowsNeedRedrawNotification, model,
        [this](const Notification& n) { rowsNeedRedraw(n.userInfo); }));
    observers_.push_back(centre.addObserver(
        kContentHistoryChangedNotification, model,
        [this](const Notification& n) { historyChanged(n.userInfo); }));
}

void ContentUIPanel::rowsNeedRedraw(const QVariantMap& info) {
    const QVariantList rows = info.value("rows").toList();
    // No rows: the data sources were rebuilt.
    if (rows.isEmpty()) {
        reloadTables();
        return;
    }
    // "table" is 1 for the file table; any other value, or none, means the folder table.
    std::vector<size_t> indexes;
    indexes.reserve(size_t(rows.size()));
    for (const QVariant& row : rows) indexes.push_back(size_t(row.toULongLong()));
    (info.value("table").toInt() == 1 ? toFileTable_ : toFolderTable_)->updateRows(indexes);
}

// Changes to collections that aren't shown are ignored. A row the model doesn't have yet forces a
// reload, a negative row also clears the selection, and a known row is only repainted.
void ContentUIPanel::historyChanged(const QVariantMap& info) {
    if (info.value("collectionID").toInt() != ui().collectionID()) return;
    const int row = info.value("row").toInt();
    if (row < 0 || row >= historyModel_->rowCount()) {
        historyModel_->reload();
        if (row < 0) toHistoryTable_->clearSelection();
    } else {
        static_cast<ContentTableView*>(toHistoryTable_)->updateRows({size_t(row)});
    }
    // Counted after the reload, so a new last row can be reached: with 12 rows, scrollToLast goes
    // to 11. scrollToLast wins over scrollTo, which wins over scroll. An empty table gives -1 and
    // doesn't scroll.
    const int count = historyModel_->rowCount();
    int shown = -1;
    if (info.value("scrollToLast").toBool())
        shown = count - 1;
    else if (info.contains("scrollTo"))
        shown = info.value("scrollTo").toInt();
    else if (info.value("scroll").toBool())
        shown = row;
    if (shown >= 0 && shown < count) toHistoryTable_->scrollTo(historyModel_->index(shown, 0));
}

void ContentUIPanel::reportVisibleRows() {
    for (const bool files : {false, true}) {
        const auto [first, count] = (files ? toFileTable_ : toFolderTable_)->visibleRows();
        // Negative values are raised to 0 before the cast; as size_t they would turn into huge row
        // numbers.
        ui().setVisibleRows(files, size_t(std::max(0, first)), size_t(std::max(0, count)));
    }
}

// Sums up each folder type in two marks: whether any of its folders is watched, and whether a
// watched one needs syncing. Unwatched folders don't count for the second. An item is repainted
// only if a mark changed, and a type without rows loses both.
void ContentUIPanel::updateAccordionMarks() {
    ContentCollection* c = collection();
    for (size_t i = 0; i < accordionItems_.size(); ++i) {
        const auto& item = accordionItems_[i];
        bool watched = false, needs = false;
        const auto rows = c ? c->folderDataSourceForType(int(item->tag())) : nullptr;
        if (rows)
            for (const ContentTableRowPtr& r : *rows) {
                if (!r->isWatched) continue;
                watched = true;
                needs = needs || r->needsSync();
            }
        if (watched != item->anyWatched() || needs != item->anyNeedsSync()) {
            item->setAnyWatched(watched);
            item->setAnyNeedsSync(needs);
            toFolderAccordion_->setItemDirty(int(i));
        }
    }
}

// What a click does depends on whether the folder is watched. In a watched folder it starts a
// sync, for the whole folder or, from the file table, for the clicked file alone. On an unwatched
// folder it only starts watching, so syncing takes another click; on a file in one it does
// nothing.
void ContentUIPanel::folderSyncClicked(ContentTableView* table, int row) {
    const bool folders = table->isFolderTable();
    ContentTableRow* r = contentTableRow(row, folders);
    if (!r || r->isSeparatorRow || r->isConfusing || r->isBuiltIn || !r->canTakeSyncAction(false))
        return;
    const QString key = r->masterFolder ? r->masterFolder->SelfRefKey() : QString();
    if (isWatchedKey(key)) {
        if (folders) {
            ui().syncFolder(ui().folderDataSource()[size_t(row)], false, nullptr);
        } else if (ContentTableRowPtr folder = ui().singleSelectedFolder()) {
            const ContentUI::RowIndexes rows{size_t(row)};
            ui().syncFolder(folder, false, &rows);
        }
        return;
    }
    if (folders) {
        ui().addOrRemoveWatchedFolder(*r, true);
        table->viewport()->update();
        updateAccordionMarks();
    }
}

void ContentUIPanel::folderAccordionClicked() {
    const int tag = toFolderAccordion_->tagOfClickedItem();
    // Clicking the open item again, or hitting no item, must not rebuild the tables.
    if (tag < 0 || tag == ui().selectedFolderType()) return;
    ui().setSelectedFolderType(tag);
    ui().updateSelectedServer();
    ui().setFullRedrawNeeded(true);
    reloadTables();
}

// Filters a selection before it takes effect by dropping separator rows; rows of the history table
// pass unchanged. As a side effect, folders picked with the left mouse button are queued for
// fetching, and continueScanAllServers works them off.
std::optional<QList<int>> ContentUIPanel::selectionIndexesForProposedSelection(
    QAbstractItemView* table, const QList<int>& proposed) {
    QList<int> kept;
    const bool folders = table == toFolderTable_;
    const bool files = table == toFileTable_;
    for (int row : proposed) {
        const ContentTableRow* r = folders || files ? contentTableRow(row, folders) : nullptr;
        if (r && r->isSeparatorRow) continue;
        kept << row;
    }
    ContentCollection* c = collection();
    // Queues only for a real click, and only when things are quiet: no transfer activity in the
    // last 2 seconds, no tasks waiting and no analysis running. The queue is tested once, before
    // the loop, so several folders picked together are all added.
    if (folders && c && (QApplication::mouseButtons() & Qt::LeftButton) &&
        now() - c->lastTransferAgentTimeForCollection > 2.0 && ui().scanAllServersTasks().empty() &&
        !analyser()->analysing()) {
        for (int row : kept) {
            const ContentTableRow* r = contentTableRow(row, true);
            if (!r || !r->parsedName.contentID() || !r->masterFolder) continue;
            ui().scanAllServersTasks().push_back(ContentTransfer::transferWithTasks(
                {}, r->masterFolder->SelfRefKey(), r->parsedName.contentID(), 0,
                ui().collectionID()));
        }
    }
    return kept;
}

void ContentUIPanel::tableViewSelectionDidChange(QAbstractItemView* table) {
    std::vector<size_t> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.push_back(size_t(index.row()));
    // selectedRows() promises no order. Sorting makes front() the topmost row, which the history
    // branch relies on.
    std::sort(rows.begin(), rows.end());
    if (table == toFolderTable_) {
        folderSelectionChanged(rows);
        return;
    }
    if (table == toFileTable_) {
        ui().setFileSelection(rows);
        updateFileDetailView();
        return;
    }
    ContentCollection* c = collection();
    if (rows.empty() || !c || rows.front() >= size_t(c->fileTransferList.size())) return;
    showHistoryEntry(c->fileTransferList[qsizetype(rows.front())].toMap());
}

// Brings the file named by a history entry into view. It switches to the right folder type if
// needed, tries the files already listed, and then searches the folders that belong to the entry's
// transfer. If the file isn't found, the folder type stays switched.
void ContentUIPanel::showHistoryEntry(const QVariantMap& entry) {
    const std::optional<KeloContentID> id = contentIDFromVariant(entry.value("file"));
    if (!id) return;
    // A file's audio lives in its media folder.
    const int type = id->type() == KeloContentID::kMediaAudio ? int(KeloContentID::kMedia) : id->type();
    if (type != ui().selectedFolderType() && !KeloContentID::folderTypeKey(type).isNull()) {
        toFolderAccordion_->selectItemWithTag(type);
        ui().setSelectedFolderType(type);
        ui().updateSelectedServer();
        ui().setFullRedrawNeeded(true);
        // The data sources must be rebuilt for the new type before reloadTables reads them and
        // before the search below.
        ui().updateTables();
        reloadTables();
    }
    if (selectFileWithContentID(*id)) return;
    ContentCollection* c = collection();
    if (!c) return;
    const ContentRows folders = c->folderRowsForTransferKey(entry.value("transfer").toInt());
    const ContentRows& shown = ui().folderDataSource();
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        // Only folders in the list now shown can be selected, so the others are skipped. The
        // position found here also becomes the row number.
        const auto at = std::find(shown.begin(), shown.end(), *folder);
        if (at == shown.end()) continue;
        // A folder's file list may not have been filled yet; without this the search could miss a
        // file that is there.
        ui().updateFilesDataSourceIfNeeded(**folder);
        const auto& files = (*folder)->filesDataSource;
        const bool holds =
            files && std::any_of(files->begin(), files->end(), [&](const ContentTableRowPtr& f) {
                return f->parsedName.contentID() == id;
            });
        if (!holds) continue;
        const int row = int(at - shown.begin());
        toFolderTable_->clearSelection();
        // Uses selectRow and not showSelection, which blocks signals: the file list has to follow
        // the new folder before selectFileWithContentID looks through it.
        toFolderTable_->selectRow(row);
        toFolderTable_->scrollTo(folderModel_->index(row, 0));
        selectFileWithContentID(*id);
        return;
    }
}

// Selects the first file with this ID in the current list and returns true. If there is none, it
// returns false and leaves the selection as it was, so showHistoryEntry can go on searching. Files
// without an ID don't match.
bool ContentUIPanel::selectFileWithContentID(const KeloContentID& id) {
    const auto files = ui().currentFilesDataSource();
    if (!files) return false;
    for (size_t i = 0; i < files->size(); ++i) {
        const auto& other = (*files)[i]->parsedName.contentID();
        if (other != id) continue;
        toFileTable_->clearSelection();
        toFileTable_->selectRow(int(i));
        toFileTable_->scrollTo(fileModel_->index(int(i), 0));
        updateFileDetailView();
        return true;
    }
    return false;
}

// Compares a counter with the last value seen, so repeated calls cost little. When it has moved
// on, the hover text describes an earlier state and is removed until the pointer produces a new
// one.
void ContentUIPanel::followSelectedServerUpdates() {
    if (ui().selectedServerUpdates() == selectedServerUpdatesSeen_) return;
    selectedServerUpdatesSeen_ = ui().selectedServerUpdates();
    hoverText_.clear();
    if (auto* window = dynamic_cast<ToolTipWindowProtocol*>(page()->window()))
        window->setToolTipInfo(QString(), Qt::green);
}

// --- Hover ----------------------------------------------------------------------------

QString ContentUIPanel::mouseHoverTooltipForSyncCell(const ContentTableRow& row, QColor* color,
                                                     Qt::CursorShape* cursor, bool isSyncColumn,
                                                     bool isStatusColumn, bool isFileDetail) const {
    // The checks run from the strongest reason to the weakest, and the first one that returns
    // decides the text. color and cursor may already have been changed by then and stay changed.
    // The file detail view counts as a sync column, but gets only the issues and not the general
    // sync sentence.
    const bool syncOrDetail = isSyncColumn || isFileDetail;
    const QString letter = collectionLetter();
    const auto& name = row.parsedName;
    QString text;
    if (row.isBuiltIn) {
        *cursor = Qt::ForbiddenCursor;
        text = "Built-in.  Cannot be modified or synced.";
    }
    if (row.isSeparatorRow) {
        *cursor = Qt::ForbiddenCursor;
        return "N/A";
    }
    if (name.isConflicted()) {
        *color = Qt::red;
        text = QString(
                   "ERROR: File conflicts with a file of the same index %1.\nFile is not in "
                   "content database.  %2")
                   .arg(name.number(), row.isMemberOnly
                                           ? "If synced, member will remove non-matching files."
                                           : "Master will not sync conflicted files.");
    }
    if (row.isMemberOnly) return row.isFolder ? "Folder is not on Master" : "File is not on Master";
    if (row.isConfusing) return "File is not indexed.\nFile is not in content database.";
    if (syncOrDetail) {
        if (!row.isWatched) {
            if (row.isFolder) {
                *cursor = Qt::ArrowCursor;
                return row.isMetaDataFile ? "Manage this file." : "Manage this folder.";
            }
            return row.isMetaDataFile ? "<---- File is not managed." : "Folder is not managed.";
        }
        ContentAnalysis* a = analysis();
        if (a && a->members.size() < 2) {
            *color = Qt::yellow;
            text = "Collection has master, but no members available to sync";
        }
    }
    // A text set further up, such as for a built-in or conflicted row, takes precedence over the
    // sync state worked out below.
    if (!text.isEmpty()) return text;
    if (!syncOrDetail && !isStatusColumn) return QString();

    const QString needMaster =
        QString("To sync, first select the Kelo server which is master of collection %1")
            .arg(letter);
    if (!row.isFolder) {
        const bool metadata =
            row.masterFolder &&
            KeloContentID::typeForFolderKey(row.masterFolder->SelfRefKey()) == kMetadataType;
        // Files need a number to be indexed, except those in the metadata folder, which are let
        // through without one.
        if (name.number().isEmpty() && !metadata) return "invalid file index";
        QString base;
        // The question put to canTakeSyncAction follows the state: false for a file that needs
        // syncing, true for one that doesn't. If syncing is needed but can't be started, the text
        // tells the user to select the master.
        if (row.needsSync()) {
            if (row.canTakeSyncAction(false)) {
                if (!isFileDetail) base = "Sync this file";
                *cursor = Qt::ArrowCursor;
            } else {
                if (!isFileDetail) base = needMaster;
                *color = Qt::yellow;
            }
        } else {
            if (!isFileDetail)
                base = row.syncQueued && !row.syncComplete ? "File is synchronizing"
                       : row.syncComplete ? "File synchronization completed.  Waiting for analysis"
                                          : "File is synchronized";
            if (row.canTakeSyncAction(true)) *cursor = Qt::PointingHandCursor;
        }
        QString issues;
        const QVariantMap entry =
            row.masterFolder ? row.masterFolder->value(name.fileKey()).toMap() : QVariantMap();
        const QVariantList errors = entry.value(".ErrArray").toList();
        // Errors are stored per server but shown per issue, so each bit collects the servers that
        // have it. Bits 8 for server A and 24 for server B give "folder name differs on member
        // 'B'" and then "file length differs on members 'A', 'B'".
        for (const IssueText& issue : kIssueTexts) {
            QStringList servers;
            for (const QVariant& e : errors)
                if (issueBitsOf(e) & issue.bit)
                    servers << QString("'%1'").arg(
                        screenName(ContentFileDetail::errStrKeloName(e.toString())));
            if (servers.isEmpty()) continue;
            if (!issues.isEmpty()) issues += "\n";
            // This issue lies with the master itself, so no members are named.
            if (issue.bit == 0x0040) {
                issues += issue.text;
            } else {
                issues += QString(servers.size() == 1 ? "%1 on member %2" : "%1 on members %2")
                              .arg(issue.text, servers.join(", "));
                if (issue.bit == 0x0100)
                    issues += ".\nIf synced, member will remove non-matching files.";
            }
            if (issue.yellow) *color = Qt::yellow;
        }
        // With issues, the general sentence comes first and they follow line by line. In the
        // detail view that sentence is empty, so the issues stand alone.
        if (!issues.isEmpty()) return base.isEmpty() ? issues : base + ".\n" + issues;
        if (!base.isEmpty()) return base;
        return isFileDetail ? QString() : QString("File is synchronized");
    }
    if (!row.needsSync()) {
        if (row.canTakeSyncAction(true)) *cursor = Qt::PointingHandCursor;
        if (row.syncQueued && row.syncComplete)
            return "Folder synchronization completed.  Waiting for analysis.";
        return row.syncQueued ? "Folder is synchronizing" : "Folder is synchronized";
    }
    if (!row.canTakeSyncAction(false)) {
        *color = Qt::yellow;
        return needMaster;
    }
    *cursor = Qt::ArrowCursor;
    return "Sync this folder";
}

void ContentUIPanel::showMouseHoverInfo(DTableView* table, const QPointF& point) {
    auto* content = dynamic_cast<ContentTableView*>(table);
    if (!content || content->table() == ContentTableView::kHistoryTable) return;
    QColor colour = toolTipColor();
    Qt::CursorShape cursor = Qt::ArrowCursor;
    auto* window = dynamic_cast<ToolTipWindowProtocol*>(table->window());
    // The point is in the table; rowAt() and columnAt() take the viewport's.
    const int row = table->rowAt(int(point.y()) + table->rowViewportPosition(0));
    const int column = table->columnAt(int(point.x()) + table->columnViewportPosition(0));
    ContentTableRow* r = contentTableRow(row, content->isFolderTable());
    // Off the rows or columns, any earlier text is cleared, so it doesn't linger after the pointer
    // has left its row.
    if (!r || column < 0) {
        table->viewport()->setCursor(cursor);
        hoverText_.clear();
        if (window) window->setToolTipInfo(QString(), QColor());
        return;
    }
    TextFieldCell* cell = table->dataCell(column);
    const bool syncColumn = dynamic_cast<ContentSyncCell*>(cell) != nullptr;
    const bool statusColumn = dynamic_cast<ContentFileStatusCell*>(cell) != nullptr;
    // A sync cell starts out as forbidden; mouseHoverTooltipForSyncCell changes the cursor only
    // where an action is possible.
    if (syncColumn) cursor = Qt::ForbiddenCursor;
    ContentAnalysis* a = analysis();
    QString text;
    // Checked from the general to the particular: without a selected server or a valid master, a
    // row's own state says nothing useful, so the larger problem is named instead.
    if (ContentUI::services().selectedServerName().isEmpty() || !a || a->members.empty()) {
        text = "No Kelo selected";
    } else if (!ContentUI::masterValid()) {
        text = a->masterName.isEmpty()
                   ? QString("No master Kelo for content collection %1").arg(collectionLetter())
                   : QString("Master Kelo unavailable for content collection %1")
                         .arg(collectionLetter());
        colour = Qt::yellow;
    } else {
        text = mouseHoverTooltipForSyncCell(*r, &colour, &cursor, syncColumn, statusColumn, false);
    }
    table->viewport()->setCursor(cursor);
    // While an analysis runs, the row states may be about to change, so any text is replaced. An
    // empty one stays empty, so cells without a hint don't gain one.
    if (!text.isEmpty() && analyser()->analysing()) text = "Analyzing...";
    hoverText_ = text;
    hoverColor_ = colour;
    if (window) window->setToolTipInfo(text, text.isEmpty() ? QColor() : colour);
}

// Reacts only to the folder table. The window is touched only if it still shows a text;
// toolTipInfo also returns a colour, which isn't needed here.
void ContentUIPanel::resetMouseHoverInfo(DTableView* table) {
    if (table != toFolderTable_) return;
    hoverText_.clear();
    auto* window = dynamic_cast<ToolTipWindowProtocol*>(table->window());
    QColor ignored;
    if (window && !window->toolTipInfo(&ignored).isEmpty())
        window->setToolTipInfo(QString(), QColor());
}
