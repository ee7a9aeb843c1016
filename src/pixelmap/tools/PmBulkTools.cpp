/*
 * Puts the bulk editing commands into the tab's menu and runs them on the model that the host
 * editor supplies. Re-addressing and renaming share one shape: refuse without a selection, take an
 * undo mark, run a modal dialog, and record the undo step only when the dialog reports a change.
 * The tool windows are built on first request and then kept, so mode changes and timer ticks reach
 * just those that exist. Profile import and deletion change the model's profiles and then have the
 * editor reload its own list.
 */
#include "pixelmap/tools/PmBulkTools.h"
#include "hud/windows/KeloFilePanel.h"

#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/tools/PmToolsHost.h"
#include "pixelmap/tools/PmArtnetRenumberWindow.h"
#include "pixelmap/tools/PmDialogKit.h"
#include "pixelmap/tools/PmFixtureRename.h"
#include "pixelmap/tools/PmGeometryToolsWindow.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/tools/PmPlaceMultipleWindow.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

PmBulkTools::PmBulkTools(PmToolsHost& editor) : editor_(editor) {}

PmBulkTools::~PmBulkTools() = default;

bool PmBulkTools::eventFilter(QObject* watched, QEvent* event) {
    // Both members are QPointers, so once the menu or the editor widget is destroyed they read as
    // null and the event is passed over.
    if (menu_ && watchedEditor_ && watched == watchedEditor_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        menu_->menuAction()->setVisible(event->type() == QEvent::Show);
    // False leaves the event to the widget, which still has to show or hide itself.
    return false;
}

void PmBulkTools::populateMenu(QMenu* menu) {
    menu_ = menu;
    // The filter hears only of later changes, so the present visibility is applied once by hand.
    menu->menuAction()->setVisible(editor_.isVisible());
    watchedEditor_ = editor_.editorWidget();
    watchedEditor_->installEventFilter(this);
    auto add = [this, menu](const QString& title, const QString& name, std::function<void()> run) {
        QAction* item = menu->addAction(title);
        item->setObjectName(name);
        // With this object as the connection's context, Qt drops the connection when it is
        // destroyed, and the captured pointer is not used after that.
        QObject::connect(item, &QAction::triggered, this, [run = std::move(run)] { run(); });
        return item;
    };
    add("Import/Export...", "importExportItem", [this] { onImportShowWindow(); });
    menu->addSeparator();
    QAction* readdress = add("Re-address multiple fixtures", "readdressItem", [this] { onReaddressMultipleFixtures(); });
    // The patch list has no tracking view: the tracking patch is re-addressed
    // from here.
    QAction* tracking = add("Re-address tracking for multiple fixtures", "readdressTrackingItem",
                            [this] { runPmArtnetRenumberDialog(2); });
    add("Rename multiple fixtures", "renameItem", [this] { runPmFixtureRenameDialog(); });
    add("Geometry Tools", "geometryToolsItem", [this] { onShowGeometryWindow(); });
    add("Place Multiple Fixtures...", "placeMultipleItem", [this] { onPlaceMultipleFixturesWindow(); });
    menu->addSeparator();
    add("Import Profiles...", "importProfilesItem", [this] { onImportProfiles(); });
    add("Delete Profile...", "deleteProfileItem", [this] { onDeleteProfile(); });
    // The merge view re-addresses merges; the tracking view has no items.
    QObject::connect(menu, &QMenu::aboutToShow, this, [this, menu, readdress, tracking] {
        // The items act on the tab: only while it shows.
        for (QAction* item : menu->actions()) item->setEnabled(editor_.isVisible());
        // Read afresh at each opening. With 3 the item is titled for merges and
        // onReaddressMultipleFixtures passes option 1 from the same choice, so title and action
        // agree; with 4 both re-address items disappear.
        const int segment = editor_.patchListViewChoice();
        readdress->setVisible(segment != 4);
        tracking->setVisible(segment != 4);
        readdress->setText(segment == 3 ? "Re-address multiple merges" : "Re-address multiple fixtures");
    });
}

// The first selected fixture settles the answer. With none, the alert's result is ignored, so OK
// and Cancel both leave the command refused.
bool PmBulkTools::hasSelection() {
    for (PmFixture* f : editor_.model().fixList())
        if (f->mSelected()) return true;
    PmDialogKit::alert(editor_.editorWidget(), QMessageBox::Warning, "No fixtures selected",
                       "Fixtures must be selected before running command", {"OK", "Cancel"});
    return false;
}

void PmBulkTools::runPmArtnetRenumberDialog(int option) {
    PixelMapModel& model = editor_.model();
    // This protocol is turned away ahead of the selection test, so the operator gets a log line
    // and no alert, whatever is selected.
    if (model.contextProtocol() == kPmProtocolKinetPortOut) {
        PmLogPanel::shared().log(kOmLogWarning, "Warning: KiNET_PORTOUT fixtures are addressed by device and port");
        return;
    }
    // The order matters: a missing selection ends the command before an undo mark is taken, and a
    // refused mark ends it before the dialog can change a fixture.
    if (!hasSelection() || !model.markUndo()) return;
    if (PmArtnetRenumberWindow::modalDialog(model.fixList(), model.profileList(), option, editor_.editorWidget())) {
        // The dialog has already written to the fixtures by now. The sort flag is raised before
        // the update so that the update runs with it set, and the undo step comes last, when the
        // edit is complete.
        model.setNeedSort(true);
        model.updateAllPixelMapData();
        model.addUndo("Edit Fixture(s) Addressing");
    }
}

void PmBulkTools::onReaddressMultipleFixtures() {
    // Choice 3 gives option 1 and every other choice gives 0. Option 2 never comes from here; its
    // menu item passes it directly.
    runPmArtnetRenumberDialog(editor_.patchListViewChoice() == 3 ? 1 : 0);
}

// Takes the same steps in the same order as re-addressing, but without the protocol test.
void PmBulkTools::runPmFixtureRenameDialog() {
    PixelMapModel& model = editor_.model();
    if (!hasSelection() || !model.markUndo()) return;
    if (PmFixtureRename::modalDialog(model.fixList(), model.profileList(), editor_.editorWidget())) {
        model.setNeedSort(true);
        model.updateAllPixelMapData();
        model.addUndo("Edit Fixture(s) Name");
    }
}

// Later calls return the same window with whatever state it still holds. The member is a plain
// pointer, so the window must not be deleted while this object can still use it; the next two
// getters work alike.
PmImportWindow* PmBulkTools::importWindow() {
    if (!importWindow_) importWindow_ = new PmImportWindow(editor_, editor_.editorWidget());
    return importWindow_;
}

PmGeometryToolsWindow* PmBulkTools::geometryWindow() {
    if (!geometryWindow_) geometryWindow_ = new PmGeometryToolsWindow(editor_, editor_.editorWidget());
    return geometryWindow_;
}

PmPlaceMultipleWindow* PmBulkTools::placeMultipleWindow() {
    if (!placeMultipleWindow_) placeMultipleWindow_ = new PmPlaceMultipleWindow(editor_, editor_.editorWidget());
    return placeMultipleWindow_;
}

// Tests the pointer and not the getter, so asking does not create the window.
bool PmBulkTools::placeMultipleWindowVisible() const {
    return placeMultipleWindow_ && placeMultipleWindow_->isVisible();
}

void PmBulkTools::onImportShowWindow() { importWindow()->showWindow(); }
void PmBulkTools::onShowGeometryWindow() { geometryWindow()->showWindow(); }
void PmBulkTools::onPlaceMultipleFixturesWindow() { placeMultipleWindow()->showWindow(); }

// A window that does not exist yet is skipped, and nothing here replays the mode to it once it is
// made.
void PmBulkTools::showFixtureMode(int mode) {
    if (placeMultipleWindow_) placeMultipleWindow_->showFixtureMode(mode);
    if (geometryWindow_) geometryWindow_->showFixtureMode(mode);
}

void PmBulkTools::timerProc() {
    if (geometryWindow_ && geometryWindow_->isVisible()) geometryWindow_->updateSelectedCount();
    if (placeMultipleWindowVisible()) placeMultipleWindow_->updateProfileLabel();
}

void PmBulkTools::onImportProfiles(const QString& given) {
    PixelMapModel& model = editor_.model();
    editor_.setSelectedProfileTitle(QString());
    // Profiles come from pixel map files alone.
    const QString path =
        given.isEmpty()
            ? KeloFilePanel::choose(
                  editor_.editorWidget(),
                  {.title = QStringLiteral("Select Pixel Mapping file to import profiles from"),
                   .filters = {QStringLiteral("Pixel maps (*.pmap)")}})
            : given;
    // An empty path here means the file panel gave none, and it is tested first so that no undo
    // mark is taken for it.
    if (path.isEmpty() || !model.markUndo()) return;
    bool notFound = false, canceled = false;
    QString error;
    // A canceled read ends quietly and a missing file raises an alert. Any other failure leaves no
    // data and falls through to the log line below, which also serves a document that cannot be
    // parsed, since both steps get the same error string.
    const std::optional<QByteArray> data = PixelMapFileAccess::shared().read(path, &notFound, &canceled, &error);
    if (canceled) return;
    if (!data && notFound) {
        PmDialogKit::alert(editor_.editorWidget(), QMessageBox::Critical, "File Not Found", "File Not Found", {"OK", "Cancel"});
        return;
    }
    if (const std::optional<QVariantMap> dict = data ? dictionaryWithPmapData(*data, &error) : std::nullopt)
        model.loadFixtureProfiles(*dict, false, true);
    else
        PmLogPanel::shared().log(kOmLogError, QStringLiteral("ERROR: cannot import profiles from %1: %2").arg(path, error));
    editor_.reloadProfiles();
    editor_.setSelectedProfileTitle(QString());
    model.addUndo("Import Profiles");
}

void PmBulkTools::fillDeletePopup() {
    deletePopup_->clear();
    // The prompt holds row 0, so real profiles start at row 1. Two custom profiles and one stock
    // profile give three rows.
    deletePopup_->addItem("Choose Profile...");
    for (const QVariant& p : editor_.model().profileList()) {
        const QVariantMap profile = p.toMap();
        // Stock profiles are left out, which keeps them from being picked for deletion.
        if (!pmBoolValue(profile.value("stock_type"))) deletePopup_->addItem(pmStringValue(profile.value("profile_name")));
    }
    // Setting the row in code does not emit activated, which Qt sends only for a user's choice, so
    // a refill cannot start a deletion.
    deletePopup_->setCurrentIndex(0);
}

void PmBulkTools::onDeleteProfile() {
    // The dialog is built once, but its list is refilled before each showing because the profiles
    // may have changed in between.
    if (!deleteDialog_) {
        deleteDialog_ = new QDialog(editor_.editorWidget());
        deleteDialog_->setObjectName("deleteProfileDialog");
        deleteDialog_->setWindowTitle("Delete Profile");
        auto* row = new QHBoxLayout(deleteDialog_);
        deletePopup_ = new QComboBox(deleteDialog_);
        deletePopup_->setObjectName("chooseProfileToDelete");
        deleteCancel_ = new QPushButton("Done", deleteDialog_);
        deleteCancel_->setObjectName("chooseProfileToDeleteCancel");
        // Push buttons in a dialog are auto-default, so without this the Enter key could press
        // Done.
        deleteCancel_->setAutoDefault(false);
        row->addWidget(deletePopup_, 1);
        row->addWidget(deleteCancel_);
        // Both controls lead to one handler, which tells them apart by the pointer passed to it.
        QObject::connect(deletePopup_, &QComboBox::activated, this, [this] { onSelectProfileToDelete(deletePopup_); });
        QObject::connect(deleteCancel_, &QPushButton::clicked, this, [this] { onSelectProfileToDelete(deleteCancel_); });
    }
    fillDeletePopup();
    deleteDialog_->exec();
}

void PmBulkTools::onSelectProfileToDelete(QObject* sender) {
    if (sender == deleteCancel_) {
        deleteDialog_->accept();
        return;
    }
    PixelMapModel& model = editor_.model();
    const QString name = deletePopup_->currentText();
    // Row 0 is the prompt and -1 means no current row; neither names a profile.
    if (deletePopup_->currentIndex() <= 0) return;
    // Every context counts, not only the one shown.
    for (const auto& context : model.contextList())
        for (const auto& f : context->fixtures())
            if (f->mReference() == name) {
                // One fixture using the profile is enough to refuse, and nothing has been changed
                // by this point.
                PmDialogKit::alert(deleteDialog_, QMessageBox::Warning, "Cannot Delete Selected Profile",
                                   QStringLiteral("The '%1' profile cannot be deleted, it is being used in the current "
                                                  "patch").arg(name),
                                   {"OK"});
                return;
            }
    if (model.findFixtureProfile(name).isEmpty()) return;
    // Only 0, the position of OK in the button list, goes on to the deletion.
    if (PmDialogKit::alert(deleteDialog_, QMessageBox::Warning, "Are You Sure?",
                           QStringLiteral("Are you sure you want to delete the '%1' profile? This cannot be undone!")
                               .arg(name),
                           {"OK", "Cancel"}) != 0)
        return;
    // No undo step is taken, as the question warned. The profile leaves the model first, then the
    // shortened list goes into the file's dictionary, and only then is the save requested, so that
    // it finds the change.
    model.removeProfile(name);
    model.updateProfilesToDict(model.pixelMapFile().dict());
    model.saveIfLive();
    editor_.reloadProfiles();
    fillDeletePopup();
}
