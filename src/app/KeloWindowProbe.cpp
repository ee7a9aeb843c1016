#include "app/KeloWindowProbe.h"

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloStatusLine.h"
#include "content/ContentTableRow.h"
#include "content/ContentTableView.h"
#include "content/ContentUI.h"
#include "content/ContentUIPanel.h"
#include "foundation/OmLog.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/KeloPopOverButton.h"
#include "hud/views/KeloPopOverView.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "imageremap/openGLview.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/session/PmFileCommands.h"
#include "platform/AtomicFileWriter.h"
#include "serverlink/KeloObject.h"
#include "settings/KeloRemoteContentEditor.h"
#include "settings/KlRemoteControlList.h"
#include "status/BreakoutScrollView.h"
#include "status/KeloMonitorCell.h"
#include "status/KeloMonitorHUD.h"
#include "status/KeloServerListPanel.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "status/ServersUIColumns.h"
#include "status/statusContainer.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace {

void click(QWidget* target, QPointF at, QPointF global, bool release = true) {
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    if (!release) return;
    QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(target, &up);
}

// A click on the server's cell in the Status tab, as the operator picks it.
// False while the server has no cell.
bool clickServerCell(const ServersUI& servers, const QString& name) {
    for (const auto& pane : servers.monitorViews()) {
        KeloStatusView* view = pane->statusView;
        if (!view) continue;
        for (const KeloRemoteCell* cell : view->cellArray()) {
            if (!cell->keloObject() || cell->keloObject()->name() != name) continue;
            const QPointF at = cell->frame().center();
            click(view, at, view->mapToGlobal(at));
            return true;
        }
    }
    return false;
}

QString globalRect(const QWidget* w, QRect r) {
    const QPoint at = w->mapToGlobal(r.topLeft());
    return QString::asprintf("%d,%d,%d,%d", at.x(), at.y(), r.width(), r.height());
}

// The Pixel Map tab's column of editing panes, in screen coordinates: its
// view with the sideways scroll bar (position and range), where its panes
// are scrolled down to, each control shown in it by name or title, and the
// patch list's last column.
QString pixelMapColumnListing(const PixelMapUI& pixelMap) {
    const auto* scroller = pixelMap.findChild<QScrollArea*>("pixelMapSideScroller");
    if (!scroller || !scroller->widget()) return QString();
    const QScrollBar* bar = scroller->horizontalScrollBar();
    QString text = "pmcolumn: " + globalRect(scroller->viewport(), scroller->viewport()->rect()) +
                   QString::asprintf("|%d/%d|", bar->value(), bar->maximum()) +
                   (bar->isVisible() ? globalRect(bar, bar->rect()) : QStringLiteral("hidden")) +
                   "\n";
    if (const auto* pane = pixelMap.findChild<QScrollArea*>("pixelMapSidePane")) {
        const QScrollBar* down = pane->verticalScrollBar();
        text += QString::asprintf("pmpane: %d/%d\n", down->value(), down->maximum());
    }
    for (const QWidget* w : scroller->widget()->findChildren<QWidget*>()) {
        // A field's or table's own parts are not controls of their own.
        const QWidget* parent = w->parentWidget();
        if (!w->isVisible() || qobject_cast<const QAbstractScrollArea*>(parent) ||
            qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent))
            continue;
        QString name = w->objectName();
        if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (name.isEmpty()) name = button->text().simplified().remove('|');
        } else if (!qobject_cast<const QLineEdit*>(w) && !qobject_cast<const QComboBox*>(w) &&
                   !qobject_cast<const QAbstractSpinBox*>(w) &&
                   !qobject_cast<const QTableView*>(w)) {
            continue;
        }
        if (name.isEmpty()) continue;
        text += "pmcontrol: " + name + "|" + globalRect(w, w->rect()) + "\n";
    }
    if (const auto* patchList = pixelMap.findChild<QTableView*>("patchList")) {
        const QHeaderView* header = patchList->horizontalHeader();
        for (int i = header->count() - 1; i >= 0; --i) {
            const int last = header->logicalIndex(i);
            if (header->isSectionHidden(last)) continue;
            const QRect r(header->sectionViewportPosition(last), 0, header->sectionSize(last),
                          header->height());
            text +=
                "pmlastcolumn: " + patchList->model()->headerData(last, Qt::Horizontal).toString() +
                "|" + globalRect(header->viewport(), r) + "\n";
            break;
        }
    }
    return text;
}

}  // namespace

KeloWindowProbe::KeloWindowProbe(KeloRemote& remote)
    : remote_(remote),
      listingPath_(qEnvironmentVariable("KELO_LOG_WINDOW")),
      picturePath_(qEnvironmentVariable("KELO_WINDOW_SHOT")),
      clickServer_(qEnvironmentVariable("KELO_CLICK_SERVER")),
      popOverPicturePath_(qEnvironmentVariable("KELO_POPOVER_SHOT")),
      selectTab_(qEnvironmentVariable("KELO_SELECT_TAB")) {
    const QString pick = qEnvironmentVariable("KELO_PICK_POPOVER");
    popOverName_ = pick.section('=', 0, 0);
    popOverTitle_ = pick.section('=', 1);
    const QString edit = qEnvironmentVariable("KELO_EDIT_PREF");
    editKey_ = edit.section('=', 0, 0);
    editValue_ = edit.section('=', 1);
    showEditor_ = !qEnvironmentVariable("KELO_SHOW_EDITOR").isEmpty();
    syncWanted_ = !qEnvironmentVariable("KELO_SYNC_FOLDER").isEmpty();
    QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
}

void KeloWindowProbe::start() {
    if (listingPath_.isEmpty()) return;
    step();
    timer_.start(1000);
}

void KeloWindowProbe::step() {
    if (!clickServer_.isEmpty() && clickServerCell(*remote_.serversUI(), clickServer_))
        clickServer_.clear();
    if (!popOverName_.isEmpty() && !popOverPicked_) popOverPicked_ = pickPopOverItem();
    if (!selectTab_.isEmpty()) {
        const int id = int(remote_.mainWindow()->tabLabels().indexOf(selectTab_)) + 1;
        if (id > 0) remote_.mainWindow()->tabView()->selectTabViewItemWithIdentifier(id);
        selectTab_.clear();
    }
    if (!editKey_.isEmpty() && !edited_) edited_ = editPreference();
    if (showEditor_ && !remote_.selectedServerName().isEmpty() &&
        !remote_.contentEditor()->visible())
        remote_.windowMenuAction(33);
    // The sync shows the Content tab: an edit is done once the Preferences
    // list has also laid out its rows, which it does only while shown.
    const KlRemoteControlList* list = remote_.controls();
    const bool prefsListed = list && list->dictionary() &&
                             !list->dictionary()->value("_sorted_keys_").toList().isEmpty();
    const bool earlierDone = (editKey_.isEmpty() || (edited_ && prefsListed)) &&
                             (!showEditor_ || remote_.contentEditor()->visible());
    if (syncWanted_ && !synced_ && earlierDone) synced_ = syncFolder();
    writeListing();
}

// The operator's sync, one step per call: the Content tab is shown; once it
// lists a folder that needs a sync, "Manage" is chosen on the Status tab's
// switch, the folder is selected and its context menu's "Manage this folder"
// and "Synchronize this folder" are chosen. True once the sync was asked.
bool KeloWindowProbe::syncFolder() {
    ContentUIPanel* panel = remote_.contentPanel();
    KeloMainWindow& window = *remote_.mainWindow();
    const int content = int(window.tabLabels().indexOf("Content")) + 1;
    if (!panel || content <= 0) return false;
    window.tabView()->selectTabViewItemWithIdentifier(content);
    ContentTableView* folders = panel->folderTable();
    int row = -1;
    for (int i = 0; i < panel->numberOfRows(ContentTableView::kFolderTable) && row < 0; ++i) {
        const ContentTableRow* r = panel->contentTableRow(i, true);
        if (r && !r->isSeparatorRow && r->masterFolder && r->needsSync()) row = i;
    }
    if (row < 0) return false;
    HUDSegmentedControl* manage = remote_.serversUI()->getMonitorOrManageControl();
    if (manage->selectedSegment() != 1) {
        const QRectF bounds(manage->rect());
        const QPointF at(bounds.x() + bounds.width() * 0.75, bounds.center().y());
        click(manage, at, manage->mapToGlobal(at));
        return false;
    }
    folders->selectRow(row);
    const auto choose = [&](const QString& title) {
        std::unique_ptr<QMenu> menu = panel->menuForEvent(static_cast<QObject*>(folders));
        for (QAction* action : menu ? menu->actions() : QList<QAction*>{})
            if (action->text() == title && action->isEnabled() && !action->isChecked()) {
                action->trigger();
                return true;
            }
        return false;
    };
    choose("Manage this folder");
    if (!choose("Synchronize this folder")) return false;
    syncedFolder_ = panel->contentTableRow(row, true)->parsedName.bodyWithExtension();
    return true;
}

// The operator's edit in the Preferences tab: the tab is shown, and once
// the selected server's list holds the preference its new value is set as
// the list's editors set it. True once set.
bool KeloWindowProbe::editPreference() {
    KlRemoteControlList* list = remote_.controls();
    if (remote_.selectedServerName().isEmpty() || !list) return false;
    remote_.windowMenuAction(32);
    const QVariantMap* prefs = list->dictionary();
    if (!prefs || !prefs->contains(editKey_)) return false;
    return list->setNewPrefValue(editValue_, editKey_);
}

// One step of the operator's way per call: the panel is opened, a press on
// the button opens the pop-over, then the screen is saved while it shows
// and a click on the item chooses it. True once the item was clicked.
bool KeloWindowProbe::pickPopOverItem() {
    HUDThemeKeloWindow* panel = remote_.serverListPanel()->panel();
    auto* button = panel->findChild<KeloPopOverButton*>(popOverName_);
    KeloPopOverView* popOver = KeloPopOverButton::sharedPopOverView();
    if (!panel->isVisible()) {
        remote_.showServerList(true);
        return false;
    }
    if (!button) return false;
    if (!popOver || !popOver->window()->isVisible()) {
        const QPointF at = QRectF(button->rect()).center();
        click(button, at, button->mapToGlobal(at));
        return false;
    }
    if (!popOverPicturePath_.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(popOverPicturePath_);
    const QRect frame = popOver->window()->geometry();
    popOverSeen_ = QString::asprintf("pick: %s|for %s|%d,%d,%d,%d\n", qPrintable(popOverName_),
                                     qPrintable(popOver->buttonID()->objectName()), frame.x(),
                                     frame.y(), frame.width(), frame.height());
    const QPointF at =
        popOver->cellFrameForItem(button->indexOfItemWithTitle(popOverTitle_)).center();
    click(popOver, at, popOver->mapToGlobal(at), false);
    return true;
}

// The window's title, its tabs and menus, the tab selected, the modal window
// up, the notices standing, the Pixel Map tab's document and, while the tab shows, its column of
// editing panes, per Status tab cell the name shown
// and the word beside the lamp, the breakout columns with their frames and
// cells (servers and the names shown), the server and name the monitor HUD
// shows, and the panel's layout controls with their choices. Written whole,
// then renamed, so a reader never sees half a listing. The pictures of the
// window and the HUD, when wanted, go first: they then show at least what the
// listing tells.
void KeloWindowProbe::writeListing() {
    const QString& path = listingPath_;
    const QString& picturePath = picturePath_;
    KeloRemote& remote = remote_;
    KeloMainWindow& window = *remote.mainWindow();
    const ServersUI& servers = *remote.serversUI();
    KeloMonitorHUD& hud = *remote.monitorHUD();
    const bool hudShown = hud.window()->isVisible();
    if (!picturePath.isEmpty()) {
        window.grab().save(picturePath);
        if (hudShown) {
            const QFileInfo picture(picturePath);
            hud.window()->grab().save(picture.path() + '/' + picture.completeBaseName() + "-hud." +
                                      picture.suffix());
        }
    }
    QStringList menus;
    // The menus the bar shows: a tab's own menu only while that tab does.
    for (const QAction* menu : remote.menuBar()->actions())
        if (menu->isVisible()) menus << menu->text();
    QString text = "window: " + window.windowTitle() + "\ntabs: " + window.tabLabels().join('|') +
                   "\nmenus: " + menus.join('|') + "\nstatusline: " + window.statusLine()->text() +
                   "\n";
    if (const auto selected = window.tabView()->selectedTabViewItem())
        text += "selected: " + selected->label() + "\n";
    if (const QWidget* modal = QApplication::activeModalWidget())
        text += "modal: " + modal->windowTitle() + "\n";
    // The notices standing beside the work, as the operator reads them, and
    // their frames on the screen.
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        const auto* box = qobject_cast<const QMessageBox*>(w);
        if (!box || !box->isVisible() || box->isModal()) continue;
        const QRect frame = box->frameGeometry();
        text += "notice: " + box->text() + "|" +
                QString(box->informativeText()).replace('\n', ' ') +
                QString::asprintf("|%d,%d,%d,%d\n", frame.x(), frame.y(), frame.width(),
                                  frame.height());
    }
    if (handOverWaiting_)
        for (const QString& document : handOverWaiting_()) text += "handedover: " + document + "\n";
    // Keys go to the active window: a test types only once it is there.
    if (const QWidget* active = QApplication::activeWindow())
        text += "active: " + active->windowTitle() + "\n";
    if (auto* pixelMap = dynamic_cast<PixelMapUI*>(window.findChild<QWidget*>("pixelMapPage"))) {
        text += "pixelmap: " + pixelMap->model().pixelMapFile().fileName() + "\n";
        // While a document is read, the document commands wait.
        if (pixelMap->fileCommands().isOpening()) text += "pmopening: yes\n";
        if (pixelMap->isVisible()) text += pixelMapColumnListing(*pixelMap);
        // What the operator's edits left: the selected context's source and
        // sample sizes, and the undo steps they made.
        PixelMapModel& model = pixelMap->model();
        if (const PmContext* context = model.selectedContext()) {
            const QRectF source = context->source_rect();
            const QSizeF sample = context->context_size();
            QStringList steps;
            const QUndoStack& undo = model.undoManager();
            for (int i = 0; i < undo.index(); ++i) steps << undo.text(i);
            text += QString::asprintf("pmcontext: %gx%g|%gx%g|", source.width(), source.height(),
                                      sample.width(), sample.height()) +
                    steps.join(',') + "\n";
        }
        if (const QWidget* map = pixelMap->pixelMapView(); map && map->isVisible())
            text += "pmmap: " + globalRect(map, map->rect()) + "\n";
    }
    for (const auto& pane : servers.monitorViews()) {
        // What the server list says while it shows no server.
        if (pane->enclosingView && !pane->enclosingView->helpText().isEmpty())
            text +=
                "serverlisthelp: " + QString(pane->enclosingView->helpText()).replace('\n', ' ') +
                "\n";
        for (KeloRemoteCell* cell : pane->cells) {
            const auto* monitor = dynamic_cast<const KeloMonitorCell*>(cell);
            if (monitor)
                text += "cell: " + monitor->labelText() + "|" + monitor->lamp().word + "\n";
        }
    }
    for (const statusContainer* column : servers.columns()->breakoutColumns()) {
        if (!column->enclosingView || !column->statusView) continue;
        const QRect frame = column->enclosingView->geometry();
        QStringList names, labels;
        for (const KeloRemoteCell* cell : column->statusView->cellArray()) {
            names << (cell->keloObject() ? cell->keloObject()->name() : QString());
            labels << cell->labelText();
        }
        text += QString::asprintf("column: %d,%d,%d,%d|", frame.x(), frame.y(), frame.width(),
                                  frame.height()) +
                (column->enclosingView->isVisibleTo(&window) ? "shown|" : "hidden|") +
                names.join(',') + "|" + labels.join(',') + "\n";
    }
    for (const KeloPopOverButton* popOver :
         {remote.hudHeightPopOver(), remote.monitorLayersPopOver(),
          remote.monitorFormatPopOver()}) {
        if (!popOver) continue;
        text += "popover: " + popOver->objectName() + "|" + popOver->titleOfSelectedItem() + "|" +
                (popOver->isVisibleTo(popOver->window()) ? "shown" : "hidden") + "\n";
    }
    if (const HUDPopUpButton* columns = remote.breakoutColumnsPopUp())
        text += "popup: " + columns->objectName() + "|" + columns->currentText() + "\n";
    const KeloRemoteCell* shown = hud.monitorHudView()->singleCell();
    const QSize hudSize = hud.window()->size();
    text += "hud: " + (shown && shown->keloObject() ? shown->keloObject()->name() : QString()) +
            (hudShown ? "|shown|" : "|hidden|") +
            QString::asprintf("%dx%d|", hudSize.width(), hudSize.height()) +
            (shown ? shown->labelText() : QString()) + "\n";
    text += popOverSeen_;
    // The Preferences list's rows as it shows them: group headers in
    // brackets, preferences by their display names.
    if (const KlRemoteControlList* list = remote.controls(); list && list->dictionary()) {
        const QVariantMap& prefs = *list->dictionary();
        QStringList rows;
        for (const QVariant& key : prefs.value("_sorted_keys_").toList()) {
            const QVariantMap entry = prefs.value(key.toString()).toMap();
            rows << (entry.isEmpty() ? "[" + key.toString() + "]"
                                     : entry.value("_alias", key).toString());
        }
        text += "prefs: " + list->fixtureName() + "|" + rows.join(',') + "\n";
        if (!editKey_.isEmpty() && prefs.contains(editKey_)) {
            const QVariant value = prefs.value(editKey_).toMap().value("_value");
            QString shown = value.toString();
            if (value.typeId() == QMetaType::QVariantList)
                shown = QString::asprintf("%d items: ", int(value.toList().size())) +
                        value.toStringList().join(',');
            text += "pref: " + editKey_ + "|" + shown + "\n";
        }
    }
    const KeloRemoteContentEditor* editor = remote.contentEditor();
    QWidget* editorWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("KeloRemoteContentEditorWindow") && w->isVisible()) editorWindow = w;
    if (editor && editor->visible()) {
        text += "editor: " + editor->keloName() + "|" +
                KeloRemoteContentEditor::kindNames()[size_t(editor->currentDomain())] + "|" +
                editor->listItems().join(',') + "\n";
        if (editorWindow && !picturePath.isEmpty()) {
            const QFileInfo picture(picturePath);
            editorWindow->grab().save(picture.path() + '/' + picture.completeBaseName() +
                                      "-editor." + picture.suffix());
        }
    }
    // The Content tab: the switch, the folder synchronised and the newest
    // lines of the transfer history as the table shows it (when it ended,
    // what was sent).
    if (syncWanted_) {
        const HUDSegmentedControl* manage = remote.serversUI()->getMonitorOrManageControl();
        text += QString("manage: %1\n").arg(manage->selectedSegment() == 1 ? "Manage" : "Monitor");
        if (!syncedFolder_.isEmpty()) text += "synced: " + syncedFolder_ + "\n";
        if (const ContentUIPanel* panel = remote.contentPanel()) {
            const QAbstractItemModel* history = panel->historyTable()->model();
            const int rows = history ? history->rowCount() : 0;
            for (int row = std::max(0, rows - 5); row < rows; ++row)
                text += "history: " + history->index(row, 0).data().toString() + "|" +
                        history->index(row, 1).data().toString() + "\n";
            // The tab's log panel, newest lines: why a sync did not start.
            const QVariantList log = remote.logMessages();
            for (qsizetype i = std::max<qsizetype>(0, log.size() - 5); i < log.size(); ++i)
                text += "contentlog: " + log[i].toMap().value("log").toString().simplified() + "\n";
            if (!picturePath.isEmpty() && panel->page()->isVisible()) {
                const QFileInfo picture(picturePath);
                window.grab().save(picture.path() + '/' + picture.completeBaseName() + "-content." +
                                   picture.suffix());
            }
        }
    }
    if (const MultiScreenEditorPanel* remap = remote.imageRemapPage())
        text += "imageremap: " + remap->stateText() + "|" + remap->descriptionText() + "|" +
                QString::number(remap->preview()->lastVertexCount()) + "\n";
    QString reason;
    if (!AtomicFileWriter::writeFile(path, text.toUtf8(), &reason))
        OmLogNoFlood(kOmLogWarning, "window probe %s not written: %s\n", qPrintable(path), qPrintable(reason));
}
