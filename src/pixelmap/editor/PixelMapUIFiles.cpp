// The Pixel Map tab's controller, its files: opening a file handed to the
// program (or to an external editor), the last document at launch, the
// document changed or gone on disk, and where the file manager's overlays
// show.

#include "pixelmap/editor/PixelMapUI.h"

#include "hud/windows/KeloAlert.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/NSWorkspacePlist.h"
#include "pixelmap/session/PmDesktopEditors.h"
#include "pixelmap/session/PmBeginSessionSheet.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmLiveSession.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/session/PmSessionServices.h"
#include "pixelmap/tools/PmGeometryToolsWindow.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "platform/UserDefaults.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QToolButton>

#include <chrono>

std::function<bool(const QString&, const QString&)>& PixelMapUI::externalEditor() {
    static std::function<bool(const QString&, const QString&)> editor = openFileWithEditor;
    return editor;
}

bool PixelMapUI::openInExternalEditor(const QString& path, bool forceText) {
    PmDesktopEditors& desktop = PmDesktopEditors::shared();
    if (!desktop.known()) {
        // The desktop was never asked: it is now, off this thread, and the
        // file opens once it has answered (read then, as it is then).
        QPointer<PixelMapUI> self = this;
        desktop.whenKnown([self, path, forceText](const PmDesktopEditors::Editors&) {
            if (self) self->openInExternalEditor(path, forceText);
        });
        return true;
    }
    // As last known: the gear menu asks again at each opening.
    const PmDesktopEditors::Editors editors = *desktop.known();
    bool notFound = false, canceled = false;
    QString error;
    const std::optional<QByteArray> data = PixelMapFileAccess::shared().read(path, &notFound, &canceled, &error);
    if (canceled) return false;
    bool compressed = false;
    const std::optional<QByteArray> plain = data ? readPmapData(*data, &compressed, &error) : std::nullopt;
    if (!plain) {
        PmLogPanel::shared().log(kOmLogError, QStringLiteral("Cannot open %1: %2").arg(path, error));
        return false;
    }
    // The desktop's own choice for a ".pmap" is this program: the editors
    // are the ones it takes for property lists and for plain text.
    QString editor = forceText ? QString() : editors.plist;
    if (editor.isEmpty()) editor = editors.text;
    if (editor.isEmpty()) {
        PmLogPanel::shared().log(kOmLogWarning,
                                 QStringLiteral("Warning: No editor for property lists or text is set up on this "
                                                "desktop: %1 was not opened.")
                                     .arg(path));
        return false;
    }
    // An editor reads property lists, not the compressed form: the file is
    // rewritten plain first, aside and renamed over it, so that a failed
    // write leaves the document whole. That write is ours, not another
    // program's change: the document takes its date.
    if (compressed) {
        OmPixelMapFile& document = model_->pixelMapFile();
        const bool isDocument = !document.fileName().isEmpty() &&
                                QFileInfo(document.fileName()).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
        if (isDocument) document.setLastKnownModDate({});
        if (!PixelMapFileAccess::shared().write(*plain, path, &error)) {
            if (isDocument) updateLastKnownModDateForFile(document.fileName());
            PmLogPanel::shared().log(kOmLogError, QStringLiteral("Cannot rewrite %1: %2").arg(path, error));
            invalidPixelMapFileReported(error);
            return false;
        }
        if (isDocument) updateLastKnownModDateForFile(document.fileName());
    }
    return externalEditor()(path, editor);
}

void PixelMapUI::updateLastKnownModDateForFile(const QString& path) {
    OmPixelMapFile& document = model_->pixelMapFile();
    if (path.isEmpty() || path != document.fileName()) return;
    bool canceled = false;
    const QDateTime date = PixelMapFileAccess::shared().fileDate(path, &canceled);
    if (!canceled) document.setLastKnownModDate(date);
}

bool PixelMapUI::applicationOpenFile(const QString& path, bool forcePlist, bool forceText) {
    if (!path.endsWith(".pmap", Qt::CaseInsensitive)) return false;
    if (QApplication::activeModalWidget()) return false;
    bool opened = false;
    if (forcePlist || forceText || UserDefaults::standard().boolValue("kPixelMapFinderPlistEdit")) {
        opened = openInExternalEditor(path, forceText);
        if (forcePlist || forceText) return opened;
    }
    // The gear menu's "open .pmap with Kelo Verozo", on unless turned off.
    const QVariant remoteEdit = UserDefaults::standard().object(QStringLiteral("kPixelMapFinderRemoteEdit"));
    if (remoteEdit.isValid() && !remoteEdit.toBool()) {
        PmLogPanel::shared().log(kOmLogWarning,
                                 QStringLiteral("%1 was not opened here: \"When using the file manager, open .pmap "
                                                "with Kelo Verozo\" is off in the gear menu.")
                                     .arg(path));
        return opened;
    }
    if (!finishedLaunching_) {
        // The default map loads first; the file replaces it afterwards.
        pendingOpen_ = path;
        return true;
    }
    // One document opens at a time; the operator learns why this one did not.
    if (fileCommands_->refusedWhileOpening(path)) return false;
    // From here until its build runs this counts as opening: a document
    // handed over meanwhile (while the read or a question below waits)
    // waits its turn.
    const PmFileCommands::OpeningMark opening = fileCommands_->markOpening();
    // Read through the file manager, as every open is: the file was chosen
    // by another program and may be a FIFO, a device or on a share that
    // hangs. What is no regular file is refused with its reason, a slow read
    // shows the overlay with Cancel, and the window answers meanwhile.
    std::optional<QByteArray> data = fileCommands_->readForOpening(path);
    if (!data) return false;
    // A file that is no pixel map at all is refused before anything is
    // asked or ended: the session and the open document stay as they are.
    // Its first bytes tell; the document is built off the main thread, and
    // one that then fails to load leaves both as well.
    if (!pmapDataLooksReadable(data->left(kPmapMinimumSize))) {
        QString error;
        readPmapData(*data, nullptr, &error);
        fileCommands_->reportOpenFailure(path, error);
        return false;
    }
    if (pixelMapTab_ && pixelMapTab_->tabView()) pixelMapTab_->tabView()->selectTabViewItem(pixelMapTab_);
    if (!session_->askToEndSessionBeforeOpening(path) || !fileCommands_->preCloseFileKeepingItOpen()) return false;
    // The session ends only once the new document is there to replace it.
    QPointer<PixelMapUI> self = this;
    fileCommands_->buildPixelMapInBackground(path, std::move(*data), [self] {
        if (self) self->session_->session().endSession();
        return true;
    });
    return true;
}

void PixelMapUI::openLastDocument() {
    UserDefaults& defaults = UserDefaults::standard();
    QString path = defaults.string(kPixMapPatchFileKey);
    if (path.isEmpty()) return;
    // A read that never finished (the program ended inside it) is not
    // simply tried again.
    const QString failsafe = defaults.string(kFailsafePixMapPatchFileKey);
    if (!failsafe.isEmpty() && failsafe != QLatin1String("success")) {
        defaults.remove(kFailsafePixMapPatchFileKey);
        KeloAlert box(KeloAlert::kCritical, "Pixel Map File Error",
                      QStringLiteral("There was a problem the last time this pixel map file was read.\n\nFile:\n%1").arg(path),
                      {"Try Again", "Cancel"}, this);
        if (box.runModal() != 0) defaults.remove(kPixMapPatchFileKey);
        defaults.synchronize();
        path = defaults.string(kPixMapPatchFileKey);
        if (path.isEmpty()) return;
    }
    defaults.setObject(kFailsafePixMapPatchFileKey, QStringLiteral("failsafe"));
    defaults.synchronize();
    bool canceled = false;
    if (!previousFileReachable(path, &canceled)) {
        if (!canceled) model_->invalidPixelMapFile(path, QString());
        readSafely();
        return;
    }
    // A document can read well and still never come to be drawn: the read
    // counts as safe once the first frame with it has been drawn.
    QPointer<PixelMapUI> self = this;
    fileCommands_->openPixelMapInBackground(path, {}, [self](PmFileCommands::OpenOutcome outcome) {
        if (!self) return;
        // A document that cannot be read is not offered again at the next
        // launch, as one that cannot be found is not.
        if (outcome == PmFileCommands::OpenOutcome::Failed) {
            UserDefaults::standard().remove(kPixMapPatchFileKey);
            UserDefaults::standard().remove(kSessionKeloKey);
        }
        if (outcome != PmFileCommands::OpenOutcome::Opened) return readSafely();
        self->safeguardFrames_ = self->view_->rebuildCount();
        self->view_->setNeedsFullRedraw();
        self->view_->requestFrame();
    });
}

void PixelMapUI::readSafely() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(kFailsafePixMapPatchFileKey, QStringLiteral("success"));
    defaults.synchronize();
}

void PixelMapUI::confirmSafeDrawing() {
    // The frame's lists are counted as it begins them: a later tick only
    // comes once that drawing has returned.
    if (safeguardFrames_ < 0 || view_->rebuildCount() <= safeguardFrames_) return;
    safeguardFrames_ = -1;
    readSafely();
}

bool PixelMapUI::previousFileReachable(const QString& path, bool* canceled) {
    // Asked of the file manager: the file may lie on a share that hangs.
    PixelMapFileAccess& files = PixelMapFileAccess::shared();
    *canceled = false;
    if (files.exists(path, nullptr, canceled)) return true;
    if (*canceled) return false;
    PmSessionServices& services = PmSessionServices::shared();
    const QString volume = services.volumeFolder(path);
    bool isDir = false;
    if (!volume.isEmpty() && !(files.exists(volume, &isDir, canceled) && isDir)) {
        if (*canceled) return false;
        const QString kelo = UserDefaults::standard().string(kSessionKeloKey);
        if (kelo.isEmpty()) {
            session_->runAlert(QStringLiteral("Mounted Volume Not Found"),
                               QStringLiteral("Could not open previous file.\n\nDisk volume:\n%1\n\nFile:\n%2\n\n").arg(volume, path),
                               {QStringLiteral("OK")});
            return false;
        }
        const QString text = QStringLiteral("Opening Pixel Map file.\n\nDisk volume:\n%1\n\nFile:\n%2\n\nWould you like to mount "
                                            "'%3' volume?")
                                 .arg(volume, path, services.displayName(kelo));
        if (session_->runAlert(QStringLiteral("Mount Volume?"), text, {QStringLiteral("Yes"), QStringLiteral("No")}, false) ==
            1000) {
            // The mount goes through the server's session (its folder, found
            // or mounted); the file opens once that has run.
            if (services.selectedServerName() != kelo) services.selectServer(kelo);
            session_->session().deferOpen(path, kelo);
            session_->session().beginSessionOrMount(PmLiveSession::Mount);
            return false;
        }
        if (!(files.exists(volume, &isDir, canceled) && isDir)) return false;
    }
    if (files.exists(path, nullptr, canceled)) return true;
    if (*canceled) return false;
    session_->runAlert(QStringLiteral("File Not Found"), QStringLiteral("Could not open previous file.\n\nPath:\n%1").arg(path),
                       {QStringLiteral("OK"), QStringLiteral("Cancel")});
    return false;
}

void PixelMapUI::checkFileChangedOnDisk() {
    const bool folderChanged = model_->fileMayHaveChangedOnDisk();
    const PixelMapModel::DiskState state = model_->checkFileChangedOnDisk();
    const QString text =
        QStringLiteral("Pixel Map file changed on disk.\n\nFile:\n%1").arg(model_->pixelMapFile().fileName());
    if (state == PixelMapModel::DiskState::Gone) {
        // The model kept the edits as unsaved; the server has no file to follow.
        if (!session_->session().sessionKelo().isEmpty()) endSession();
        KeloAlert box(KeloAlert::kCritical, "File Not Found", text, {"OK"}, this);
        box.runModal();
    } else if (state == PixelMapModel::DiskState::Changed) {
        KeloAlert box(KeloAlert::kCritical, "File Changed on Disk", text, {"Reload from file", "Cancel"}, this);
        if (box.runModal() == 0)
            fileCommands_->onRevertToSaved();
        else
            model_->pixelMapFile().setNeedsSave(true);
    }
    if (!folderChanged) return;
    // The begin-session sheet lists the document's folder: a file made,
    // renamed or removed there changes what it offers. Looked at again once
    // the change was checked, and at most every 0.5 s until then. Main
    // thread only.
    static std::chrono::steady_clock::time_point sLastSheetRefresh;
    const auto now = std::chrono::steady_clock::now();
    if (model_->fileMayHaveChangedOnDisk() && now - sLastSheetRefresh < std::chrono::milliseconds(500)) return;
    sLastSheetRefresh = now;
    session_->session().requestBeginSessionRefresh();
}

QWidget* PixelMapUI::remoteFileManagerWindow() {
    // A tool window the operator works in takes the file manager's word;
    // else the begin-session sheet while it is up, else the main window.
    QWidget* active = QApplication::activeWindow();
    if (active && active->parentWidget() == this &&
        (dynamic_cast<PmImportWindow*>(active) || dynamic_cast<PmGeometryToolsWindow*>(active)))
        return active;
    if (PmBeginSessionSheet* sheet = session_->beginSessionSheet(); sheet && sheet->isVisible()) return sheet;
    return window();
}

QWidget* PixelMapUI::fileManagerAlertView() {
    QWidget* shown = remoteFileManagerWindow();
    if (shown == window()) return session_->configButton();
    if (auto* sheet = dynamic_cast<PmBeginSessionSheet*>(shown)) return sheet->contentView();
    return shown;
}

void PixelMapUI::editingRefused() {
    showSelectedContext();
    session_->setupSourceConfigPane();
}
