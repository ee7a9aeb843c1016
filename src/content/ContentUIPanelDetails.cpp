/*
 * Fills the detail views for a selected file, for the file shown in a warning and for a folder,
 * and runs the queue that brings in thumbnails. A file's database entry is kept in its row until
 * the row's redraw increment changes, and looking it up also asks for the thumbnail. That comes
 * from the cache, or becomes a request queued in the same cache map, which a periodic pass sends
 * out a few at a time. The file view reads the entry and image data back from the row, so the row
 * is fetched before it is drawn. Issue bits decide which fields are marked and what the sync line
 * says.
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
#include "hud/views/VNSViewCategory.h"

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

#include <algorithm>

namespace {

// Key of the request queue inside the thumbnail cache, at the same level as the server names that
// hold the cached images. One map carries both, so clearing the cache also drops the queue.
constexpr char kThumbRequests[] = ".ThumbRequests";
// Covers requests still waiting for an answer as well as those sent in the current pass.
constexpr int kMaxThumbsInFlight = 5;
// Age, in the units of now(), past which a sent request is given up, which frees its place in the
// count.
constexpr double kThumbTimeout = 7.0;
constexpr int kWarnNameWidthLimit = 900;  // pixels

// Used for the path parts, size and date whose issue bit is set for the selected member, and for
// the note naming that member.
QColor markingColour() {
    static const QColor colour = QColor::fromRgbF(0.6804f, 0.53298f, 0.35532f, 1.0f);
    return colour;
}

}  // namespace

// --- Details and thumbnails -----------------------------------------------------------

ContentTableRow* ContentUIPanel::selectedFile() const {
    // Gives a row only when exactly one file is selected. With none or several the result is null,
    // and the detail view is then left cleared.
    const auto& rows = ui().fileSelection();
    if (rows.size() != 1) return nullptr;
    return contentTableRow(int(rows.front()), false);
}

QVariantMap ContentUIPanel::fetchFileDetail(ContentTableRow& row) {
    // The stored entry holds only while both increments agree. An empty entry does not count as an
    // answer, so a row without one is looked up again on the next call.
    if (!row.fileDetail.isEmpty() && row.uiRedrawIncrement == row.redrawIncrement)
        return row.fileDetail;
    // Emptied before the checks, so that an early return leaves no entry from an earlier state
    // behind. updateFileDetailView reads row.fileDetail and not the returned map.
    row.fileDetail = QVariantMap();
    ContentCollection* c = collection();
    const auto& id = row.parsedName.contentID();
    // A member-only row is looked up on the member named in the row, which need not be the
    // selected one.
    const QString server = row.isMemberOnly ? row.isMemberOnlyKeloName : selectedMemberName();
    if (row.isSeparatorRow || !id || !c || server.isEmpty()) return {};
    std::optional<QVariantMap> entry = c->databaseEntryForContentID(*id, server);
    // The values of a conflicted copy lie inside the main entry, in its "Conflicts" map under the
    // conflict key. A key missing there yields an empty map, which the next test treats as no
    // entry.
    if (entry && row.parsedName.isConflicted() && !row.parsedName.conflictKey().isEmpty())
        entry = entry->value("Conflicts").toMap().value(row.parsedName.conflictKey()).toMap();
    if (!entry || entry->isEmpty()) return {};
    row.fileDetail = *entry;
    // Must come after the assignment above, since fetchThumbnail reads "NeedsThumb" and "Modified"
    // from row.fileDetail.
    fetchThumbnail(row);
    return row.fileDetail;
}

// Sends nothing itself: it either copies cached image data into the row or queues a request for
// periodicFetchThumbnails to send.
void ContentUIPanel::fetchThumbnail(ContentTableRow& row) {
    if (!row.thumbnail.isNull() && row.uiRedrawIncrement == row.redrawIncrement) return;
    const auto& id = row.parsedName.contentID();
    const QString folderKey = row.masterFolder ? row.masterFolder->SelfRefKey() : QString();
    // The cache is keyed by server, folder and content ID, without a conflict key, so a conflicted
    // copy would land in the slot of the main file.
    if (!row.fileDetail.contains("NeedsThumb") || folderKey.isEmpty() || !id || row.isConfusing ||
        row.parsedName.isConflicted())
        return;
    ContentAnalysis* a = analysis();
    QString server;
    // A row with no listed errors uses the master's picture whichever member is selected, so one
    // cached image and one request serve them. Only a row with errors, or a missing analysis,
    // turns to the selected member, whose file may differ.
    if (row.isMemberOnly)
        server = row.isMemberOnlyKeloName;
    else if ((row.isMasterSelected ||
              row.parsedName.dict().value(".ErrArray").toList().isEmpty()) &&
             a)
        server = a->masterName;
    else
        server = selectedMemberName();
    const QString contentKey = QString::number(id->intValue());
    QVariantMap& cache = ui().thumbnailCache();
    const QVariantMap cached =
        cache.value(server).toMap().value(folderKey).toMap().value(contentKey).toMap();
    // The modification value ties a cached image to one state of the file. When it no longer
    // matches, the image is passed over and a new request is queued below.
    if (!cached.isEmpty() && cached.value("Modified") == row.fileDetail.value("Modified")) {
        // Setting the thumbnail to null makes updateFileDetailView decode the bytes just copied.
        // Data the row already has is left as it is.
        if (row.thumbData.isEmpty()) {
            row.thumbData = cached.value("data").toByteArray();
            row.thumbnail = QImage();
        }
        return;
    }
    KeloObject* k = kelo(server);
    // Tested again just before sending, because the kelo can go away while a request waits in the
    // queue.
    if (!k || k->address() == 0 || k->contentDatabase().isEmpty()) return;
    QVariantList requests = cache.value(kThumbRequests).toList();
    // The model matches answers by the identifier's integer value.
    const QVariantMap request{{"contentID", qulonglong(id->intValue())},
                              {"contentKey", contentKey},
                              {"folderKey", folderKey},
                              {"keloName", server}};
    // The queue has one place for a content ID on a server. The replacement carries no "date", so
    // a request that was already sent counts as new and goes out again.
    bool replaced = false;
    for (QVariant& queued : requests) {
        const QVariantMap q = queued.toMap();
        if (q.value("contentKey") == contentKey && q.value("keloName") == server) {
            queued = request;
            replaced = true;
            break;
        }
    }
    if (!replaced) requests.append(request);
    // toList() returned a copy, so the changes take effect only once the list is put back.
    cache.insert(kThumbRequests, requests);
    row.thumbData.clear();
    row.thumbnail = QImage();
}

// Walks the queue from the front, moving the index only past requests that stay. With three sent
// and four new requests in that order, the three are counted, two more go out to reach five, and
// the last two wait for a later pass.
void ContentUIPanel::periodicFetchThumbnails() {
    if (ui().needsRescan()) return;
    // The first row with a folder key stands for the whole list. If there is none, the string
    // stays empty and the queue empties too, since fetchThumbnail queues nothing without a folder
    // key.
    QString shownFolder;
    if (const auto files = ui().currentFilesDataSource())
        for (const ContentTableRowPtr& r : *files)
            if (r->masterFolder && !r->masterFolder->SelfRefKey().isEmpty()) {
                shownFolder = r->masterFolder->SelfRefKey();
                break;
            }
    QVariantMap& cache = ui().thumbnailCache();
    QVariantList requests = cache.value(kThumbRequests).toList();
    const double t = now();
    int counted = 0;
    for (qsizetype i = 0; i < requests.size() && counted < kMaxThumbsInFlight;) {
        QVariantMap request = requests[i].toMap();
        // Sent or not, a request for another folder is dropped, so the limited places go to the
        // files on view.
        if (request.value("folderKey").toString() != shownFolder) {
            requests.removeAt(i);
            continue;
        }
        // A "date" marks a request as sent. It keeps its place in the count until it leaves the
        // queue or grows too old.
        if (request.contains("date")) {
            if (t - request.value("date").toDouble() > kThumbTimeout) {
                OmLogNoFlood(kOmLogDebug,
                             "hmmm... KlE_Control_Status updateWithTCP thread must be hung?\n");
                requests.removeAt(i);
                continue;
            }
            ++counted;
            ++i;
            continue;
        }
        KeloObject* k = kelo(request.value("keloName").toString());
        // The queue stores only the integer, so the identifier is rebuilt from its four bytes to
        // get the contentRef for the fetch.
        const auto value = uint32_t(request.value("contentID").toULongLong());
        const auto id = KeloContentID::contentWithData(&value, sizeof value);
        if (!k || k->address() == 0 || k->contentDatabase().isEmpty() || !id) {
            requests.removeAt(i);
            continue;
        }
        k->fetchThumbnailData(id->contentRef());
        // Marks the request as sent and starts its timeout. The time is read once per pass, so
        // requests sent together age together.
        request.insert("date", t);
        requests[i] = request;
        ++counted;
        ++i;
    }
    cache.insert(kThumbRequests, requests);
}

void ContentUIPanel::clearThumbnailCache() {
    ui().thumbnailCache().clear();
}

void ContentUIPanel::updateFileDetailView() {
    if (!contentFileDetail_) return;
    updateFileDetailView(*contentFileDetail_, selectedFile(), selectedMemberName());
}

// Serves both the panel's own view and the warning's. The member's name decides whose differences
// are marked.
void ContentUIPanel::updateFileDetailView(ContentFileDetail& panel, ContentTableRow* row,
                                          const QString& member) {
    panel.clear();
    if (!row || member.isEmpty()) return;
    // Return value unused: the call is made for what it stores in the row, which the code below
    // reads.
    fetchFileDetail(*row);
    QColor colour;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    const QString issues = mouseHoverTooltipForSyncCell(*row, &colour, &cursor, false, false, true);
    if (!issues.isEmpty()) {
        panel.toFileIssues()->setPlainText(issues);
        panel.toFileIssues()->show();
        panel.toFileIssuesLabel()->show();
    }
    const QVariantList errors = row->parsedName.dict().value(".ErrArray").toList();
    int allBits = 0, memberBits = 0;
    for (const QVariant& e : errors) allBits |= issueBitsOf(e);
    const bool showsMaster = row->isMasterSelected;
    if (showsMaster) {
        memberBits = allBits;
    } else {
        // An error belongs to the member when its text contains the member's name. The mask keeps
        // 0x2, 0x4, 0x8, 0x10, 0x20 and 0x100, so error bits 0x48 add only 0x8 here, while 0x40 is
        // tested in allBits further down.
        for (const QVariant& e : errors)
            if (e.toString().contains(member)) memberBits |= issueBitsOf(e) & 0x13E;
    }
    const QVariantMap& detail = row->fileDetail;
    ContentAnalysis* a = analysis();
    const QString pathServer =
        row->isMemberOnly ? row->isMemberOnlyKeloName : (a ? a->masterName : QString());
    KeloObject* pathKelo = kelo(pathServer);
    QString path = pathKelo ? pathKelo->fullPathToFile(row->path()) : row->path();
    AttributedString name(path);
    if (memberBits != 0 && !showsMaster) {
        // Where the member has its own entry, its own path is shown, because directory or name may
        // differ from the master's.
        if (KeloObject* m = kelo(member); m && !detail.isEmpty()) {
            const QString there = m->fullPathToFile(detail.value("Path").toString());
            if (!there.isEmpty()) path = there;
        }
        const QFont font = panel.toFileName()->font();
        const QColor marking = markingColour();
        // The slash stays with the directory: "A/B/c.mov" splits into "A/B/" and "c.mov". Without
        // a slash the index is -1, the directory is empty and mid(0) takes the whole text.
        const qsizetype slash = path.lastIndexOf('/');
        const QString directory = slash >= 0 ? path.left(slash + 1) : QString();
        const QString last = path.mid(slash + 1);
        name = AttributedString(
            directory,
            TextAttributes{.foreground = (memberBits & 0x10) ? marking : defaultTextColor(),
                           .font = font});
        name.append(AttributedString(
            last, TextAttributes{.foreground = (memberBits & 0x20) ? marking : defaultTextColor(),
                                 .font = font}));
        // fillWarnFileDetail cuts the name at the start of this note, so the wording here and the
        // text searched for there must change together.
        name.append(AttributedString(QString("  (on member '%1')").arg(screenName(member)),
                                     TextAttributes{.foreground = withAlpha(marking, 0.8),
                                                    .font = ContentFileDetail::italicFont(font)}));
    }
    // The end of the text tells which file, and on which member: a text too
    // long for the field gives up its start, and the tool tip has it whole.
    name.modifyAttributes({0, name.length()},
                          [](TextAttributes& a) { a.lineBreakMode = LineBreakMode::TruncateHead; });
    panel.toFileName()->setAttributedStringValue(name);
    panel.toFileName()->setToolTip(plainToolTip(name.string()));
    // The path needs no database entry and is already shown. The fields below do need one.
    if (detail.isEmpty()) return;
    panel.toFileIndex()->setStringValue(row->parsedName.number());
    panel.toFileCodec()->setStringValue(detail.value("Codec").toString());
    panel.toFileSize()->setStringValue(
        ContentFileDetail::sizeText(detail.value("Length").toDouble()));
    if ((memberBits & 0x8) && !showsMaster) setAttributedColor(panel.toFileSize(), markingColour());
    panel.toFileResolution()->setStringValue(ContentFileDetail::resolution(detail));
    panel.toFileDuration()->setStringValue(ContentFileDetail::duration(detail));
    panel.toFileFps()->setStringValue(detail.value("FPS").toString());

    const QString folderKey = row->masterFolder ? row->masterFolder->SelfRefKey() : QString();
    QString sync;
    QColor syncColour;
    // The first match wins, so the order carries meaning: an unmanaged folder hides the conflicts
    // in it, and the narrower member-only conflict must precede plain member-only. For an ordinary
    // row in a managed folder, bits 0x108 read "conflict on member", 0x8 reads "needs sync" and 0
    // reads "synchronized".
    if (!isWatchedKey(folderKey)) {
        sync = "not managed";
    } else if (allBits & 0x40) {
        sync = "N/A (conflict)";
        syncColour = Qt::red;
    } else if (row->isMemberOnly && row->parsedName.isConflicted() && a &&
               a->masterFolder(folderKey) &&
               a->masterFolder(folderKey)->contains(row->parsedName.fileKey())) {
        sync = "will remove conflict";
        syncColour = Qt::yellow;
    } else if (row->isMemberOnly) {
        sync = "N/A";
    } else if (row->parsedName.isConflicted()) {
        sync = "N/A (conflict)";
        syncColour = Qt::red;
    } else if (allBits & 0x100) {
        sync = "conflict on member";
        syncColour = Qt::yellow;
    } else {
        sync = allBits ? "needs sync" : "synchronized";
    }
    panel.toFileSync()->setStringValue(sync);
    if (syncColour.isValid()) setAttributedColor(panel.toFileSync(), syncColour);
    if (row->parsedName.name().contains(".audio.", Qt::CaseInsensitive))
        panel.toFileSound()->setStringValue(".audio.");

    panel.toFileMod()->setStringValue(ContentFileDetail::modifiedText(detail.value("Modified")));
    // With both bits set, green wins over the marking colour.
    if ((memberBits & 0x2) && !showsMaster)
        setAttributedColor(panel.toFileMod(), Qt::green);
    else if ((memberBits & 0x4) && !showsMaster)
        setAttributedColor(panel.toFileMod(), markingColour());
    panel.toFileChannels()->hide();
    panel.toFileChannelsLabel()->hide();
    // Decoded on first display and then kept in the row. Bytes that cannot be decoded leave the
    // image null, and no picture is set.
    if (!row->thumbData.isEmpty() && row->thumbnail.isNull())
        row->thumbnail = QImage::fromData(row->thumbData);
    if (!row->thumbnail.isNull())
        panel.toFileThumb()->setPixmap(QPixmap::fromImage(row->thumbnail.scaled(
            panel.toFileThumb()->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

ContentWarnFileSide ContentUIPanel::fillWarnFileDetail(ContentTableRow& row,
                                                       const QString& member) {
    ContentWarnFileSide side;
    if (!warnContentFileDetail_) return side;
    ContentFileDetail& panel = *warnContentFileDetail_;
    updateFileDetailView(panel, &row, member);
    // The question is read in one look: its panel widens to the file's whole
    // path with the member's name, as far as a screen allows.
    HUDTextField* name = panel.toFileName();
    // Measured with the member note still in the text, so that the note fits too.
    const int wanted = name->fontMetrics().horizontalAdvance(name->stringValue()) + 16;
    name->setMinimumWidth(std::min(wanted, kWarnNameWidthLimit));
    side.name = name->stringValue();
    // The caller gets the bare path: "/x/a.mov  (on member 'B')" becomes "/x/a.mov". An empty name
    // becomes "?".
    const qsizetype note = side.name.indexOf("  (on member");
    if (note >= 0) side.name.truncate(note);
    if (side.name.isEmpty()) side.name = "?";
    side.modified = panel.toFileMod()->stringValue();
    return side;
}

void ContentUIPanel::updateFolderDetailView() {
    static const QColor grey = QColor::fromRgbF(164 / 255.0f, 164 / 255.0f, 164 / 255.0f);
    // Every field is reset first, because the code below fills only those it has a value for.
    for (auto& [key, field] : folderFields_) {
        field->setAttributedStringValue(std::nullopt);
        field->setStringValue(QString(""));
        setAttributedColor(field, grey);
        field->allowCopyToClipboardOnly();
    }
    folderField("path")->setToolTip(QString());
    const auto& selection = ui().folderSelection();
    // With several folders selected, only the first in the selection is described.
    ContentTableRow* r =
        selection.empty() ? nullptr : contentTableRow(int(selection.front()), true);
    if (r && r->parsedName.contentID()) {
        const auto id = *r->parsedName.contentID();
        folderField("index")->setStringValue(r->parsedName.number());
        if (id.ident() != 0)
            folderField("identity")->setStringValue(QString::asprintf("[%d]", id.ident()));
        if (r->parsedName.bodyWithExtension().isEmpty()) {
            folderField("name")->setStringValue("<multiple folders>");
            folderField("path")->setStringValue("<multiple paths>");
        } else {
            folderField("name")->setStringValue(r->parsedName.bodyWithExtension());
            ContentAnalysis* a = analysis();
            KeloObject* k =
                kelo(r->isMemberOnly ? r->isMemberOnlyKeloName : (a ? a->masterName : QString()));
            const QString path = k ? k->fullPathToFile(r->path()) : r->path();
            HUDTextField* field = folderField("path");
            // Taken once, on the first call, so that the reduction starts from the original size.
            // Read from the field each time, it would shrink again at every long path: 12 points
            // to 10, then to 8.3.
            static const QFont normal = field->font();
            QFont font = normal;
            if (path.size() > 40) font.setPointSizeF(normal.pointSizeF() * 5.0 / 6.0);
            field->setFont(font);
            // Still too long, it keeps its start and its end round a "…";
            // the tool tip has it whole.
            TextAttributes cut;
            cut.lineBreakMode = LineBreakMode::TruncateMiddle;
            field->setAttributedStringValue(AttributedString(path, cut));
            field->setToolTip(plainToolTip(path));
        }
        folderField("count")->setStringValue(QString::number(ui().fileCountForFldrRow(*r)));
        const QVariant changed = r->masterFolder ? r->masterFolder->Changed() : QVariant();
        if (changed.typeId() == QMetaType::QDateTime)
            folderField("modified")->setStringValue(ContentUI::shortDate(changed.toDateTime()));
        // False without a master folder, which keeps the IssueBits() call below from a null
        // pointer.
        const bool watched = r->masterFolder && isWatchedKey(r->masterFolder->SelfRefKey());
        folderField("sync")->setStringValue(
            !watched ? "not managed"
                     : (r->masterFolder->IssueBits() != 0 ? "needs sync" : "synchronized"));
    }
    ContentAnalysis* shown = analysis();
    // With no selected member the map is empty, the total reads 0, and bar and text are hidden.
    // That also keeps the division below from a zero total.
    const QVariantMap db =
        shown && shown->selectedMember ? shown->selectedMember->dbase : QVariantMap();
    const double total = db.value(".VolumeTotalSize").toULongLong();
    const double free = db.value(".VolumeFreeSpace").toULongLong();
    const bool show = total > 0;
    toFldrVolumeBar_->setVisible(show);
    folderField("free")->setVisible(show);
    if (show) {
        // The bar shows the used share and the text the free space in units of 1e9 bytes: 250e9
        // free of 1000e9 gives 0.75 and "250.0G free".
        toFldrVolumeBar_->setDoubleValue((total - free) / total);
        folderField("free")->setStringValue(QString::asprintf("%0.1fG free", free / 1e9));
    }
}
