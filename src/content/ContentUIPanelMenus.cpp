/*
 * Builds the menus for the folder table, the file table and the volume button, carries out the
 * chosen commands and runs the panel's periodic refresh. A command item passes its tag and plain
 * title to one dispatcher, which reads the selection again at that moment. Watch and sync commands
 * go to the ContentUI model, and reveal commands go through the remote file manager. The companion
 * program is looked for, started and waited on through callbacks, so the window is not held up.
 * The tick runs the model's timer and then brings progress, header and refresh button into line
 * with it.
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
#include "content/KeloPilotWatch.h"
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
#include "hud/controls/HUDMenuItemText.h"
#include "hud/controls/HUDProgressIndicator.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/HUDTextField.h"
#include "hud/controls/VNSControlCategory.h"
#include "hud/theme/FPColorPalette.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/DTableView.h"
#include "hud/views/KlAccordionView.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "hud/windows/VSeparableController.h"
#include "platform/BackgroundWork.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloContentTransferAgent.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/ServerLinkNotifications.h"

#include <QAction>
#include <QApplication>
#include <QDir>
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

constexpr char kPilotBundle[] = "com.OMBREL.KeloPilot";
constexpr char kPilotDownload[] = "https://www.ombrel.com/kelo-pilot";
constexpr char kRevealInPilot[] = "Reveal in Kelo Pilot";
// The progress text's tab stops: its tabs were measured for these, not for
// the layout's wide default, past which the figures would leave the field.
constexpr double kProgressTabInterval = 28;

}  // namespace

// --- Menus and commands ---------------------------------------------------------------

QMenu* ContentUIPanel::menuForEvent(ContentTableView* table) {
    // The panel keeps ownership, so the returned pointer is good only until the next menu replaces
    // this one.
    lastMenu_ = menuForEvent(static_cast<QObject*>(table));
    return lastMenu_.get();
}

// Any sender other than the two tables, such as the volume button, skips the sync items and gets
// the folder forms of the reveal and pilot commands.
std::unique_ptr<QMenu> ContentUIPanel::menuForEvent(QObject* sender) {
    if (sender == toHistoryTable_) return nullptr;
    auto menu = std::make_unique<QMenu>("Table Menu");
    // Some items explain themselves when the pointer rests on them.
    menu->setToolTipsVisible(true);
    // The callback keeps the plain title, not the text drawn in the menu, because revealRows tells
    // its two items apart by that title.
    auto add = [&](const QString& title, int tag, bool enabled) {
        QAction* action = menu->addAction(HUDMenuItemText::fromName(title));
        action->setData(tag);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, tag, title] { menuAction(tag, title); });
        return action;
    };
    const bool masterSelected = ContentUI::masterSelected();
    const QString forceTip = "Force file(s) to sync, even if no difference detected";
    bool pilotOffered = false;
    if (sender == toFolderTable_) {
        int eligible = 0, managed = 0, managedNeedingSync = 0;
        bool lastIsMetadata = false;
        for (size_t index : ui().folderSelection()) {
            const ContentTableRow* r = contentTableRow(int(index), true);
            if (!r) continue;
            // Only affects the wording for a single folder, so it is enough that the last selected
            // row decides.
            lastIsMetadata = r->isMetaDataFile;
            // Such rows can be selected but do not count, so they influence neither the plural
            // wording nor whether the sync items are enabled.
            if (r->isMemberOnly || r->isSeparatorRow || !r->parsedName.contentID()) continue;
            ++eligible;
            if (r->masterFolder && isWatchedKey(r->masterFolder->SelfRefKey())) {
                ++managed;
                if (r->needsSync()) ++managedNeedingSync;
            }
        }
        const QString manage = eligible > 1     ? "Manage selected folders"
                               : lastIsMetadata ? "Manage this file"
                                                : "Manage this folder";
        // A mixed selection counts as not managed. With three eligible folders of which two are
        // managed, the item is unchecked and carries kManageOn, and menuAction then adds just the
        // third.
        const bool allManaged = managed == eligible;
        QAction* item = add(manage, allManaged ? kManageOff : kManageOn, true);
        item->setCheckable(true);
        item->setChecked(allManaged);
        // The plain command needs a managed folder with something to sync, the forced one just a
        // managed folder. Both need the master to be selected, since it is the source.
        add(eligible > 1 ? "Synchronize selected folders" : "Synchronize this folder", kSyncFolders,
            masterSelected && managedNeedingSync > 0);
        add(eligible > 1 ? "Force synchronize selected folders" : "Force synchronize this folder",
            kForceSyncFolders, masterSelected && managed > 0)
            ->setToolTip(forceTip);
    } else if (sender == toFileTable_) {
        // File rows belong to one folder, so with no folder or several selected none of the file
        // sync items appear.
        if (ContentTableRowPtr folder = ui().singleSelectedFolder()) {
            int eligible = 0, needing = 0;
            for (size_t index : ui().fileSelection()) {
                const ContentTableRow* r = contentTableRow(int(index), false);
                if (!r || r->isMemberOnly || r->isSeparatorRow || !r->parsedName.contentID())
                    continue;
                ++eligible;
                if (r->needsSync()) ++needing;
            }
            const bool managed =
                folder->masterFolder && isWatchedKey(folder->masterFolder->SelfRefKey());
            add(eligible > 1 ? "Synchronize selected files" : "Synchronize this file", kSyncFiles,
                masterSelected && needing > 0);
            add(eligible > 1 ? "Force synchronize selected files" : "Force synchronize this file",
                kForceSyncFiles, managed && masterSelected)
                ->setToolTip(forceTip);
            const QString member = selectedMemberName();
            // The reverse of the items above: offered only while a member is selected instead of
            // the master, because that member becomes the source.
            if (managed && !masterSelected && !member.isEmpty()) {
                menu->addSeparator();
                QMenu* backwards = menu->addMenu(HUDMenuItemText::fromName(
                    QString("Backwards sync FROM member '%1'").arg(screenName(member))));
                backwards->setTitle(backwards->title());
                backwards->setObjectName("Backwards Menu");
                backwards->setToolTipsVisible(true);
                // Rows that exist only on some other member cannot come from the selected one.
                // They are counted for a disabled note, which names the last such member found.
                int wrong = 0;
                QString wrongMember;
                for (size_t index : ui().fileSelection()) {
                    const ContentTableRow* r = contentTableRow(int(index), false);
                    if (r && r->isMemberOnly && r->isMemberOnlyKeloName != member) {
                        ++wrong;
                        wrongMember = r->isMemberOnlyKeloName;
                    }
                }
                if (wrong > 0)
                    backwards
                        ->addAction(HUDMenuItemText::fromName(
                            QString("Note: will not sync %1 file row(s)\nwhich belong "
                                    "to wrong member %2")
                                .arg(wrong)
                                .arg(screenName(wrongMember))))
                        ->setEnabled(false);
                for (const auto& [title, tag] :
                     {std::pair<QString, int>{"sync TO master (just this once)",
                                              kBackwardsToMaster},
                      {"sync TO master & others (just this once)", kBackwardsToAll}}) {
                    QAction* action = backwards->addAction(HUDMenuItemText::fromName(title));
                    action->setData(tag);
                    action->setToolTip("Just this once, use the selected member as source");
                    // Tag and title are copied into the callback, because the loop's list is gone
                    // by the time an item is chosen.
                    connect(action, &QAction::triggered, this,
                            [this, tag = tag, title = title] { menuAction(tag, title); });
                }
            }
        }
    }
    const bool fileTable = sender == toFileTable_;
    if (!keloRootPath().isEmpty()) {
        if (!menu->isEmpty()) menu->addSeparator();
        // This exact title is compared in revealRows. The item shares its tag with the next one,
        // so a change of wording here must be made there too.
        add("Reveal in Finder (local machine)", fileTable ? kRevealFiles : kRevealFolders, true);
        QString server;
        const ContentTableRow* concerned = fileTable ? selectedFile() : nullptr;
        ContentTableRowPtr folder = ui().singleSelectedFolder();
        // A single selected file decides which kelo is named, and otherwise the single selected
        // folder. If that row is member-only its own member is named, else the selected server.
        if (!concerned) concerned = folder.get();
        if (concerned && concerned->isMemberOnly)
            server = concerned->isMemberOnlyKeloName;
        else
            server = ContentUI::services().selectedServerName();
        add(QString("Reveal in Finder (on kelo '%1')").arg(screenName(server)),
            fileTable ? kRevealFiles : kRevealFolders, true);
        ContentTableRow* file = selectedFile();
        const ContentTableRow* pilotRow = file ? file : folder.get();
        // Remembered apart from whether the companion runs, so that the later answer can still add
        // the item.
        pilotOffered = pilotRow && pilotRow->masterFolder &&
                       KeloContentID::typeForFolderKey(pilotRow->masterFolder->SelfRefKey()) == 0;
        if (pilotOffered && runningPilotCount() > 0)
            add(kRevealInPilot, fileTable ? kPilotFiles : kPilotFolders, true);
    }
    // Also serves as the anchor before which a late pilot item is inserted, which places it right
    // after the reveal items.
    QAction* afterPilot = menu->isEmpty() ? nullptr : menu->addSeparator();
    // The title keeps its bare "(%)" unless the preferences hold a value. With a value of 70 it
    // reads "KeloDaemon Archive (70%)".
    QString archive = "KeloDaemon Archive (%)";
    if (KeloObject* k = kelo(ContentUI::services().selectedServerName())) {
        if (KlE_Control_Status* net = network()) net->getPrefValue("daemon_archive", k);
        const QVariantMap pref = k->prefsDict().value("daemon_archive").toMap();
        if (pref.contains("_value"))
            archive = QString("KeloDaemon Archive (%1%)").arg(pref.value("_value").toInt());
    }
    add(archive, kDaemonArchive, true);
    // Whether the companion runs is known as of the last look: this one's
    // answer comes while the menu is up, and adds the item when it now
    // runs.
    pilotWatch_->look([this, open = QPointer<QMenu>(menu.get()), afterPilot = QPointer<QAction>(afterPilot),
                       pilotOffered, tag = fileTable ? kPilotFiles : kPilotFolders](const KeloPilotWatch::Found& found) {
        // The menu may have been replaced before the answer comes, in which case the guarded
        // pointer is null.
        if (!open || !pilotOffered || found.running == 0) return;
        // The item may already have been added on the strength of the previous look. Comparing
        // tags keeps it from appearing twice.
        for (const QAction* action : open->actions())
            if (action->data() == tag) return;
        // The menu is the parent, so the action is deleted together with it.
        QAction* action = new QAction(HUDMenuItemText::fromName(kRevealInPilot), open);
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { menuAction(tag, kRevealInPilot); });
        open->insertAction(afterPilot, action);
    });
    return menu;
}

void ContentUIPanel::menuAction(int tag, const QString& title) {
    // Cleared first, so that a pilot command without an identifier does not post the one from an
    // earlier command.
    pilotContentID_.reset();
    // The loop and syncFolders both work from this list of rows instead of the live data source.
    // Selected indexes past its end are skipped.
    ContentRows folders;
    for (size_t index : ui().folderSelection())
        if (index < ui().folderDataSource().size())
            folders.push_back(ui().folderDataSource()[index]);
    for (const ContentTableRowPtr& folder : folders) {
        if (tag == kPilotFolders || tag == kPilotFiles) {
            ContentTableRow* file = selectedFile();
            // A single selected file's identifier takes precedence over the folder's. With several
            // folders and no such file, the last folder that has an identifier wins.
            const auto& id = file && file->parsedName.contentID() ? file->parsedName.contentID()
                                                                  : folder->parsedName.contentID();
            if (id) pilotContentID_ = id->intValue();
        }
        const bool managed =
            folder->masterFolder && isWatchedKey(folder->masterFolder->SelfRefKey());
        // Compares with the present state, so a folder already in the wanted one is not added or
        // removed a second time.
        if (tag == kManageOn && !managed) ui().addOrRemoveWatchedFolder(*folder, true);
        if (tag == kManageOff && managed) ui().addOrRemoveWatchedFolder(*folder, false);
    }
    switch (tag) {
        case kManageOn:
        case kManageOff:
            // The watch list was already changed in the loop above. What remains is to redraw the
            // marks that depend on it.
            updateAccordionMarks();
            toFolderTable_->viewport()->update();
            break;
        case kSyncFolders:
        case kForceSyncFolders:
            ui().syncFolders(folders, tag == kForceSyncFolders);
            break;
        case kSyncFiles:
        case kForceSyncFiles:
        case kBackwardsToMaster:
        case kBackwardsToAll: {
            // Asked for again instead of taking the list above, because row numbers of the file
            // table mean something only for one folder.
            ContentTableRowPtr folder = ui().singleSelectedFolder();
            const ContentUI::RowIndexes rows = ui().fileSelection();
            if (!folder) break;
            if (tag == kSyncFiles || tag == kForceSyncFiles)
                ui().syncFolder(folder, tag == kForceSyncFiles, &rows);
            else
                ui().syncBackwards(tag, folder, false, &rows);
            break;
        }
        case kRevealFolders:
        case kRevealFiles:
            revealRows(tag, title);
            break;
        case kPilotFolders:
        case kPilotFiles:
            if (pilotContentID_) {
                // Copied because the callback may run much later, after another command has reset
                // pilotContentID_.
                const uint32_t id = *pilotContentID_;
                launchPilotIfNeeded(
                    [id] { ContentDesktopServices::shared().postRemoteContentID(id); });
            }
            break;
        case kDaemonArchive:
            NotificationCenter::defaultCenter().post(
                kKeloRemoteNotification, this,
                QVariantMap{{"type", 7}, {"prefName", "daemon_archive"}});
            break;
        default:
            break;
    }
}

// Asks the file manager for a URL for each selected row, gathers the answers and reveals them in
// one call. A cancel at any point ends the whole command, and URLs already found are not shown.
void ContentUIPanel::revealRows(int tag, const QString& title) {
    const QString root = keloRootPath();
    if (root.isEmpty()) return;
    KlE_Control_Status* net = network();
    // Looks up the kelo registered under the loopback address, which stands for this machine.
    KeloObject* local = net ? net->keloObjectForAddress(0x7F000001) : nullptr;
    // Both reveal items arrive with the same tag, so the title decides between this machine and
    // the row's own kelo.
    const bool revealsLocally = local && title == "Reveal in Finder (local machine)";
    std::vector<size_t> indexes =
        tag == kRevealFolders ? ui().folderSelection() : ui().fileSelection();
    RemoteFileManager& manager = *fileManagerDelegate_->remoteFileManager();
    QList<QUrl> found;
    bool lastLocal = false;
    for (size_t index : indexes) {
        ContentTableRow* r = contentTableRow(int(index), tag == kRevealFolders);
        if (!r || r->path().isEmpty()) continue;
        KeloObject* target = r->isMemberOnly ? kelo(r->isMemberOnlyKeloName)
                                             : kelo(ContentUI::services().selectedServerName());
        // Also true when the row's kelo turns out to be this machine, so both menu items then take
        // the same route.
        const bool isLocal = revealsLocally || (target && target == local);
        if (isLocal) target = local;
        lastLocal = isLocal;
        QVariantMap options{{"doLocalMachine", isLocal}};
        if (target) {
            options.insert("targetServerName", target->name());
            options.insert("targetServerAddr", target->addressString());
            const QVariant boot = target->contentDatabase().value(".KeloBootVolumePath");
            if (boot.isValid()) options.insert(".KeloBootVolumePath", boot);
        }
        bool canceled = false;
        auto task = manager.klAsyncOp(kRfmOpFileUrl, r->path(), 2.0, options, &canceled);
        if (canceled) return;
        if (!task || task->asyncUrl.isEmpty()) {
            // If the file itself yields nothing, its folder is tried: "A/B/c.mov" falls back to
            // "A/B". A bare "c.mov" has the parent "." and gets no second try.
            const QString parent = QFileInfo(r->path()).path();
            if (!parent.isEmpty() && parent != ".")
                task = manager.klAsyncOp(kRfmOpFileUrl, parent, 2.0, options, &canceled);
            if (canceled) return;
        }
        if (task && !task->asyncUrl.isEmpty())
            found << task->asyncUrl;
        else if (isLocal)
            OmLogNoFlood(kOmLogInfo, "[Content] Could not find file on local machine: '%s'\n",
                         qPrintable(r->path()));
    }
    // On this machine the root folder is opened instead of nothing, as long as the last row
    // handled was a local one. For another kelo the command ends without opening a window.
    if (found.isEmpty() && lastLocal) found << QUrl::fromLocalFile(root);
    if (found.isEmpty()) return;
    ContentDesktopServices::shared().revealInFileManager(found);
    emit revealed(found);
}

QString ContentUIPanel::pilotPreferencesPath() const {
    // Only a null option falls back to the standard configuration folder.
    const QString folder =
        options_.pilotPreferencesFolder.isNull()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            : options_.pilotPreferencesFolder;
    return QDir(folder).filePath(QString(kPilotBundle) + ".plist");
}

int ContentUIPanel::runningPilotCount() const {
    // Answers from the last look without starting a new one, so it returns at once but can be out
    // of date. That is why menuForEvent looks again after building the menu.
    return pilotWatch_->lastFound().running;
}

// Looks first and acts straight away if the companion is running. Otherwise it asks the operator,
// starts the program, waits and looks a second time. A missing path, a refusal or a failed start
// ends in the status line message.
void ContentUIPanel::launchPilotIfNeeded(std::function<void()> then) {
    auto report = [] {
        AttributedString text("Kelo Pilot application not found.  Download latest ",
                              TextAttributes{.foreground = QColor(Qt::yellow)});
        text.append(AttributedString(
            kPilotDownload,
            TextAttributes{.foreground = kFPColorPaleBlue, .link = QString(kPilotDownload)}));
        KlStatusLine::shared().showStatusText(text);
    };
    // Once it was found running after the wait, or already was.
    auto revealOrReport = [then, report](const KeloPilotWatch::Found& found) {
        // The callback runs only when exactly one instance is found, and it may be empty. The
        // function holds copies and no panel pointer, so the checks on the panel are left to its
        // callers.
        if (found.running != 1)
            report();
        else if (then)
            then();
    };
    // The answers come back later, when the panel may be gone. The callbacks therefore test this
    // pointer before they touch the panel.
    QPointer<ContentUIPanel> alive = this;
    pilotWatch_->look([alive, revealOrReport, report](const KeloPilotWatch::Found& found) {
        if (!alive) return;
        if (found.running > 0) return revealOrReport(found);
        if (found.launchPath.isEmpty() || !ContentDesktopServices::shared().confirmLaunchPilot())
            return report();
        // The program path goes to the system as one argument, never through
        // a shell, and from a thread of its own: its start waits on the
        // share it lies on.
        const QString path = found.launchPath;
        BackgroundWork::start(
            [path](BackgroundWork& work) {
                // Success only means that the process was started, not that it is ready, hence the
                // wait and the second look below. Failure reaches the next callback as an outcome
                // other than Finished.
                if (!QProcess::startDetached(path, {})) work.fail(QStringLiteral("not started"));
            },
            [alive, revealOrReport, report](BackgroundWork::Outcome outcome, const QString&) {
                if (!alive) return;
                if (outcome != BackgroundWork::Outcome::Finished) return report();
                // Give it time to come up without holding the window still.
                QTimer::singleShot(alive->options_.pilotLaunchWaitMs, alive, [alive, revealOrReport] {
                    alive->pilotWatch_->look(revealOrReport);
                });
            },
            BackgroundWork::Thread::Own);
    });
}

void ContentUIPanel::refreshButtonClicked() {
    // Drops the queued requests along with the images, so thumbnails are asked for afresh.
    clearThumbnailCache();
    ui().requestRescan();
}

void ContentUIPanel::showVolumeActionMenu() {
    // popup() returns while the menu is still open, so the menu must outlive this call. lastMenu_
    // keeps it until the next one is built.
    lastMenu_ = menuForEvent(static_cast<QObject*>(toFldrVolumeActionMenu_));
    if (lastMenu_) lastMenu_->popup(QCursor::pos());
}

void ContentUIPanel::showProgress(bool force) {
    const ContentUI::ProgressDisplay& display = ui().progressDisplay();
    // Called on every tick, so the controls are left alone while nothing has changed. Passing
    // force applies the same state again.
    if (!force && shownProgress_ == display) return;
    shownProgress_ = display;
    // Each control is tested before use, so a panel that has only some of them still shows those.
    if (toProgressBar_) {
        toProgressBar_->setDoubleValue(display.visible ? display.value : 0);
        toProgressBar_->setVisible(display.visible);
        // The remaining time is the bar's own title, in the progress text's
        // look so that it reads on the bar.
        TextAttributes title;
        title.foreground = defaultTextColor();
        if (toProgressText_) title.font = toProgressText_->cell()->font();
        if (display.visible)
            toProgressBar_->setCustomTitle(
                display.title.isEmpty()
                    ? std::nullopt
                    : std::optional<AttributedString>(AttributedString(display.title, title)));
    }
    if (toProgressText_) {
        // The text is replaced only while visible. When progress ends the field is hidden with its
        // last text still in it.
        if (display.visible) {
            // Two lines whose tabs line the figures up within the field.
            TextAttributes text;
            text.tabInterval = kProgressTabInterval;
            toProgressText_->setAttributedStringValue(AttributedString(display.text, text));
        }
        toProgressText_->setVisible(display.visible);
    }
    if (toCancelTransferButton_) toCancelTransferButton_->setVisible(display.visible);
}

void ContentUIPanel::folderSelectionChanged(const std::vector<size_t>& rows) {
    // The order matters: the model switches folder first, then the table reloads that folder's
    // files, and only then can the file selection be shown on rows that exist.
    ui().changedSelectedFolder(rows);
    fileModel_->reload();
    showSelection(toFileTable_, ui().fileSelection());
}

void ContentUIPanel::tick() {
    // A question to the operator holds the refresh, as a modal alert holds
    // the tab's timer: a sync pass waiting for the answer must find its rows
    // as it left them.
    if (QApplication::activeModalWidget()) return;
    reportVisibleRows();
    // timerProc() does not do a full update every time. Comparing this value before and after
    // shows whether it did, and the log and history are brought up to date only then.
    const double lastFull = ui().lastFullUpdateTick();
    ui().timerProc();
    if (ui().lastFullUpdateTick() != lastFull) {
        klLogUI_->periodicUpdate();
        ui().setHistoryShown(klLogUI_->historyShown());
        // A flashing history row changes its frame's colour with each
        // redraw: it is redrawn on every cycle while it flashes.
        if (ui().isActive() && toHistoryTable_->flashRow() != kNSNotFound)
            toHistoryTable_->setFlashRow(toHistoryTable_->flashRow());
    }
    // From here on the steps run on every tick, full update or not, and read the state that
    // timerProc() has just left.
    followSelectedServerUpdates();
    updateHeaderTitle();
    showProgress(false);
    showRefreshState();
    showManageSwitch();
}

void ContentUIPanel::showRefreshState() {
    toFolderTable_->setDrawingContentStatus(ui().contentStatus());
    const int tag = ui().refreshButtonTag();
    // The status above is passed on every time, but the button is recoloured only when its tag
    // changes. Tag 1 gives green, and other tags pass an invalid colour, meaning no special one.
    if (refreshTag_ == tag) return;
    refreshTag_ = tag;
    setAttributedColor(toRefresh_, tag == 1 ? QColor(Qt::green) : QColor());
}
