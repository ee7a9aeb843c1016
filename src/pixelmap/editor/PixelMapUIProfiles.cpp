// PixelMapUI's profiles and menus: the profile pop-up and the profile
// editor's results, the merge-type menu, the editor's main-menu item and the
// context menu of the map and the patch list.
#include "pixelmap/editor/PixelMapUI.h"


#include "hud/controls/HUDMenuItemStyle.h"
#include "hud/windows/KeloAlert.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/model/PixelMapProfiles.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/canvas/PmContextBackgrounds.h"
#include "pixelmap/camera/PmContextCapture.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/session/PmLiveSession.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/session/PmSessionServices.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "pixelmap/model/PmGroupSpec.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/profiles/PmProfileUI.h"
#include "pixelmap/editor/PmTablesPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QMenuBar>
#include <QTableView>

namespace {

const char* kEditFixturesTitle = "Edit Fixture(s)...   <shortcut: double-click>";

// Opens the editor's context menu on a right click of the patch list.
class ContextMenuFilter : public QObject {
public:
    // The filter is a child of the widget it watches, so it goes when that widget goes. The editor
    // is held by reference only and must outlive it.
    ContextMenuFilter(PixelMapUI& editor, QWidget* watched) : QObject(watched), editor_(editor) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // False passes an event on untouched; true, further down, stops the context menu event
        // once the menu is up.
        if (event->type() != QEvent::ContextMenu) return false;
        auto* e = static_cast<QContextMenuEvent*>(event);
        // No fixture is handed over, so a right click in the list leaves the selection alone and
        // the commands act on the rows already selected.
        QMenu* menu = editor_.menuForEvent(nullptr, e->modifiers() & Qt::ShiftModifier, static_cast<QWidget*>(watched));
        if (!menu) return false;
        // popup() returns at once, so the menu must live on the heap and delete itself when
        // closed; a new one is built for each right click.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(e->globalPos());
        return true;
    }

private:
    PixelMapUI& editor_;
};

}  // namespace

// Built at first use and kept as a child of this widget, so later calls reach the same editor.
PmProfileUI& PixelMapUI::profileEditor() {
    if (!profileEditor_) profileEditor_ = new PmProfileUI(*this, this);
    return *profileEditor_;
}

void PixelMapUI::reloadProfileControl() {
    fixtureBox_->reloadProfiles();
}

// Indexes 1 to 4 are commands and leave lastSelectedProfile_ as it was. That is what lets "edit"
// know its profile and lets resetProfilePopupIfNeeded() put the pop-up back. Only index 0, which
// clears the name, and the profile items change it here.
void PixelMapUI::profilesWillPopup(int index) {
    if (index == 0) lastSelectedProfile_.clear();
    else if (index >= PmFixtureBox::kFirstProfileItem) lastSelectedProfile_ = fixtureBox_->selectedProfileTitle();
    switch (index) {
    case 1: onAddNewFixProfile(); break;
    case 2: onEditFixProfile(); break;
    case 3: runFixtureDialog(kImportProfiles); break;
    case 4: runFixtureDialog(kDeleteProfiles); break;
    default: break;
    }
    fixtureBox_->updateFixtureBox();
}

// Does nothing when the pop-up has no current item (-1), or stands at kFirstProfileItem - 1 or
// beyond.
void PixelMapUI::resetProfilePopupIfNeeded() {
    QComboBox* pop = fixtureBox_->profilePopUp();
    const int index = pop->currentIndex();
    if (index >= 0 && index < PmFixtureBox::kFirstProfileItem - 1) {
        // Back to the profile chosen before the command, else no profile.
        fixtureBox_->setSelectedProfileTitle(lastSelectedProfile_);
    }
}

void PixelMapUI::onAddNewFixProfile() {
    if (!model_->isEditingAllowed()) return;
    profileEditor().onAddNewFixProfile();
}

void PixelMapUI::onEditFixProfile() {
    if (!model_->isEditingAllowed()) return;
    // The remembered name is passed, not the pop-up's current text: while the command runs, the
    // pop-up may stand on the command item itself.
    profileEditor().onEditFixProfile(model_->profileList(), lastSelectedProfile_);
}

void PixelMapUI::onEditFixture() {
    bool any = false;
    for (PmFixture* f : model_->fixList()) any = any || f->mSelected();
    // The context menu greys this command without a selection, but the main menu's item is enabled
    // whenever the tab is visible, so the check is needed here too. Either button of the alert
    // ends the command.
    if (!any) {
        KeloAlert box(KeloAlert::kCritical, "No fixtures selected", "Fixtures must be selected before running command",
                      {"OK", "Cancel"}, this);
        box.runModal();
        return;
    }
    profileEditor().onEditFixtures(model_->fixList(), model_->profileList());
}

void PixelMapUI::addProfile(const QVariantMap& profile) {
    if (!PixelMapProfiles::addProfile(*model_, profile)) return;
    // The list is reloaded before the title is selected, as the new profile is not among the items
    // until then. The name is then read back from the box, so what is remembered is what the box
    // really shows.
    reloadProfileControl();
    fixtureBox_->setSelectedProfileTitle(profile.value("profile_name").toString());
    lastSelectedProfile_ = fixtureBox_->selectedProfileTitle();
}

void PixelMapUI::updateProfile(const QVariantMap& profile, const QString& origProfileName) {
    const auto result = PixelMapProfiles::updateProfile(*model_, profile, origProfileName);
    if (!result.done) return;
    reloadProfileControl();
    fixtureBox_->setSelectedProfileTitle(profile.value("profile_name").toString());
    lastSelectedProfile_ = fixtureBox_->selectedProfileTitle();
    // Asked for ahead of the alert below, which an empty text or an earlier tick of its box skips.
    view_->setNeedsFullRedraw();
    if (result.alertText.isEmpty() || fixturesUpdatedSuppressed_) return;
    KeloAlert box(KeloAlert::kInformational, "Fixtures Updated", result.alertText, {"OK"}, this);
    auto* suppress = new QCheckBox("Do not show this message again");
    box.setCheckBox(suppress);
    box.runModal();
    // Read while the alert is still in scope, since the check box was handed to it. The choice is
    // kept in this object only and is not written to the defaults here.
    fixturesUpdatedSuppressed_ = suppress->isChecked();
}

void PixelMapUI::saveFixtures(const std::vector<PmFixture*>& edited, const std::vector<PmFixture*>& orig) {
    // A result of 0 means there is nothing to show: neither the protocol view nor the map is
    // refreshed.
    if (PixelMapProfiles::saveFixtures(*model_, edited, orig) == 0) return;
    updateViewingProtocol(model_->contextProtocol(), false);
    view_->setNeedsFullRedraw();
}

int32_t PixelMapUI::maxGroups() const { return PmGroupSpec::maxGroups(model_->pixelMapFile().dict()); }

// Option 1 opens the merge dialog and any other value the ordinary one; a context on KinetPortOut
// gets neither.
void PixelMapUI::runPmArtnetRenumberDialog(int option) {
    if (model_->contextProtocol() == kPmProtocolKinetPortOut) return;
    runFixtureDialog(option == 1 ? kMergeReaddressDialog : kReaddressDialog);
}

// The dialogs are reached through a handler set from outside. Without one the command only leaves
// a warning with its number in the log.
void PixelMapUI::runFixtureDialog(int which) {
    if (fixtureDialogHandler) {
        fixtureDialogHandler(which);
        return;
    }
    PmLogPanel::shared().log(kOmLogWarning, QStringLiteral("Warning: this command is not available here (%1)").arg(which));
}

QString PixelMapUI::autoPlaceFailureMessage(bool* reachable) {
    QString message;
    PmContext* context = model_->selectedContext();
    PmContextCapture* capture = context ? view_->backgrounds().capture(context->unique_id()) : nullptr;
    KlE_Control_Status* link = PmSessionServices::shared().link();
    const QString selected = PmSessionServices::shared().selectedServerName();
    // Stays null without a link or a selected server; the tests below rely on that and check it
    // before use.
    KeloObject* kelo = link && !selected.isEmpty() ? link->keloObjectForName(selected) : nullptr;
    // The order matters: the context is tested for null before it is asked about its image, and
    // the first condition that fails gives the text.
    if (!context)
        message = QStringLiteral("Fixture Auto-Place requires a valid Pixel Map context");
    else if (!context->usesAvfImage() || !capture || !capture->canUseVideoCaptureForAutoPlace())
        message = QStringLiteral("Fixture Auto-Place requires the current context to use an active video capture input");
    else if (session_->session().sessionKelo().isEmpty() || !kelo || !kelo->isRunning())
        message = QStringLiteral(
            "Fixture Auto-Place requires an active live edit session connected to an online Kelo instance");
    // Taken before the version test, so the two results can differ: with all else met and a
    // running server at 5.5, reachable is true while the 5.6 text is returned. With no server,
    // reachable is false and the 5.6 text replaces whatever was found above.
    if (reachable) *reachable = message.isEmpty();
    // The server's pixel lighting came with 5.6: that answer outranks the others.
    if (!kelo || !kelo->isVersionAtLeast(5, 6)) message = QStringLiteral("Fixture Auto-Place requires Kelo v5.6 or later");
    return message;
}

// A right click on an unselected fixture selects it first. With three selected, clicking a fourth
// leaves only the fourth, or all four with Shift; clicking one of the three keeps the three. The
// caller shows the returned menu and sees to its deletion.
QMenu* PixelMapUI::menuForEvent(PmFixture* hit, bool shift, QWidget* parent) {
    PmContext* context = model_->selectedContext();
    if (hit && context && !hit->mSelected()) {
        if (!shift)
            for (const auto& f : context->fixtures()) f->setMSelected(false);
        hit->setMSelected(true);
        refreshTableSelection();
        scrollPatchListTo(hit);
        view_->selectionChanged();
    }
    // Counted after the selection change above, so a fixture just picked by this click already
    // enables the commands.
    int n = 0;
    for (PmFixture* f : model_->fixList()) n += f->mSelected() ? 1 : 0;
    auto* menu = new QMenu("PixelMap Menu", parent);
    menu->setObjectName("PixelMapMenu");
    auto add = [&](const QString& title, bool enabled, std::function<void()> act) {
        QAction* item = menu->addAction(title);
        item->setEnabled(enabled);
        QObject::connect(item, &QAction::triggered, this, std::move(act));
        return item;
    };
    add(kEditFixturesTitle, n > 0, [this] { onEditFixture(); });
    // The merge view re-addresses merges; the tracking view has no item.
    const int segment = patchListViewChoice();
    if (segment != 4)
        add(segment == 3 ? "Re-address multiple merges" : "Re-address multiple fixtures", n > 0,
            [this, segment] { runPmArtnetRenumberDialog(segment == 3 ? 1 : 0); });
    add("Rename multiple fixtures", n > 0, [this] { runFixtureDialog(kRenameDialog); });
    add("Geometry Tools", n > 0, [this] { runFixtureDialog(kGeometryWindow); });
    bool autoPlaceReachable = false;
    // Only the flag is used here; the text is dropped.
    autoPlaceFailureMessage(&autoPlaceReachable);
    add("Fixture Auto-Place", n > 0 && autoPlaceReachable, [this] { runFixtureDialog(kAutoPlaceDialog); });
    // "Delete Context" second, with one item per context in its colour.
    auto* del = new QMenu("Delete Context", menu);
    del->setObjectName("Delete Context Menu");
    HUDMenuItemStyle::install(del);
    const auto& contexts = model_->contextList();
    for (size_t i = 0; i < contexts.size(); ++i) {
        // Each item looks like its context's tab: white over its colour.
        QAction* item = del->addAction(QStringLiteral("Delete Context %1").arg(i + 1));
        HUDMenuItemStyle::setItemColour(item, Qt::white);
        HUDMenuItemStyle::setItemBackground(item, colorForContext(contexts[i]->unique_id()));
        item->setData(int(i + 1));
        // Contexts are numbered from 1 for the operator and for deleteContext(). The number is
        // copied because the loop variable is gone when the item is chosen.
        const int number = int(i + 1);
        QObject::connect(item, &QAction::triggered, this, [this, number] { deleteContext(number); });
    }
    // Inserted before the item now at position 1, which puts it right after "Edit Fixture(s)"
    // whether or not the re-address item was added.
    menu->insertMenu(menu->actions().value(1), del);
    return menu;
}

QMenu* PixelMapUI::menuForMapEvent(QPointF docPoint, bool shift, QWidget* parent) {
    PmContext* in = nullptr;
    PmFixture* hit = view_->fixtureAtPoint(docPoint, &in);
    // Only the selected context's fixtures are picked, as a left click picks.
    if (in != model_->selectedContext()) hit = nullptr;
    return menuForEvent(hit, shift, parent);
}

QMenu* PixelMapUI::mainMenu() {
    // The fixed items are made once; the context items follow the separator and are renewed by
    // rebuildMainMenu(), also just before the menu opens.
    if (!mainMenu_) {
        mainMenu_ = new QMenu("Pixel Map", this);
        mainMenu_->setObjectName("pixelMapMainMenu");
        QObject::connect(mainMenu_->addAction("New Profile..."), &QAction::triggered, this, [this] { onAddNewFixProfile(); });
        QObject::connect(mainMenu_->addAction("Edit Profile..."), &QAction::triggered, this, [this] { onEditFixProfile(); });
        QAction* edit = mainMenu_->addAction("Edit Fixture(s)...");
        edit->setShortcut(QKeySequence("Ctrl+E"));
        QObject::connect(edit, &QAction::triggered, this, [this] { onEditFixture(); });
        mainMenu_->addSeparator();
        QObject::connect(mainMenu_, &QMenu::aboutToShow, this, [this] { rebuildMainMenu(); });
    }
    return mainMenu_;
}

void PixelMapUI::rebuildMainMenu() {
    QMenu* menu = mainMenu();
    // A copy of the list, so items can be removed from the menu while it is walked. Context items
    // are known by their text alone, which must keep the prefix used where they are added below.
    const auto actions = menu->actions();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        if ((*it)->text().startsWith("Select Context ")) {
            menu->removeAction(*it);
            // Later: the rebuild can come from within the item's own action
            // (a context chosen by its key refreshes the document).
            (*it)->deleteLater();
        }
    const bool visible = QWidget::isVisible();
    if (visible) {
        // Each item's key is a single digit, so with 12 contexts only 1 to 9 get an item.
        const int n = std::min<int>(9, int(model_->contextList().size()));
        for (int i = 1; i <= n; ++i) {
            QAction* item = menu->addAction(QStringLiteral("Select Context %1").arg(i));
            item->setShortcut(QKeySequence(QString::number(i)));
            QObject::connect(item, &QAction::triggered, this, [this, i] { selectContextNum(i, true); });
        }
    }
    // Disabling also silences the shortcuts, so the bare digits and Ctrl+E do nothing here while
    // the tab is hidden.
    for (QAction* item : menu->actions()) item->setEnabled(visible);
    if (visible) {
        insertMainMenu();
    } else if (QMenuBar* bar = window() != this ? window()->findChild<QMenuBar*>() : nullptr) {
        bar->removeAction(menu->menuAction());
    }
}

void PixelMapUI::insertMainMenu() {
    QMenuBar* bar = window() != this ? window()->findChild<QMenuBar*>() : nullptr;
    // Runs at each rebuild while visible, so a menu already in the bar is left where it is.
    if (!bar || bar->actions().contains(mainMenu()->menuAction())) return;
    QAction* before = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == "Commands") before = a;
    // Goes in front of "Commands"; with no such menu, before stays null and Qt appends it at the
    // end.
    bar->insertMenu(before, mainMenu());
}

void PixelMapUI::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    rebuildMainMenu();
}

void PixelMapUI::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The widget no longer counts as visible here, so this rebuild drops the context items and
    // takes the menu out of the bar.
    rebuildMainMenu();
}

void PixelMapUI::installContextMenus() {
    // The viewport is watched because a table's mouse and context menu events arrive there, not at
    // the view. It also owns the filter, so no pointer is kept.
    new ContextMenuFilter(*this, tables_->patchListView()->viewport());
}
