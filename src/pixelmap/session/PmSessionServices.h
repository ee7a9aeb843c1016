#pragma once

#include "pixelmap/model/PmLogPanel.h"
#include "platform/InstalledInterface.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

class KeloObject;
class KlE_Control_Status;

// What the Pixel Map tab's sessions and file commands ask of the program
// around it: the server link, the main window's server selection and status
// line, the Content tab's pixel-mapping listings and its remote file manager
// (a server's "/Kelo/PixelMapping" folder, name clashes in it). The
// composition root installs the program's; the defaults make an editor
// without servers. Main thread only.
class PmSessionServices : public InstalledInterface<PmSessionServices> {
public:
    virtual ~PmSessionServices() = default;
    virtual KlE_Control_Status* link() { return nullptr; }
    virtual QString selectedServerName() { return {}; }
    virtual void selectServer(const QString& name) { (void)name; }
    // The name the operator knows the server by.
    virtual QString displayName(const QString& kelo) { return kelo; }
    // The status columns mark the session's server.
    virtual void sessionServerChanged() {}
    virtual void showStatusText(const QString& text, const QColor& colour) {
        (void)text;
        (void)colour;
    }
    // A typed value the tab refused: why, on the status line and in the
    // editor's log panel.
    // `logReason`, when given, is what the log writes (numbers in C
    // notation); the status line shows `reason`.
    void showRefusal(const QString& reason, const QString& logReason = QString()) {
        PmLogPanel::shared().log(kOmLogWarning,
                                 QStringLiteral("Warning: ") + (logReason.isEmpty() ? reason : logReason));
        showStatusText(reason, QColor(Qt::yellow));
    }
    // Asks for the servers' pixel-mapping folder listings; each arrives
    // later through PixelMapUI's freshDatabaseFolder.
    virtual void requestPixelMapFiles(const QStringList& kelos) { (void)kelos; }
    virtual void setPixelMapWantsSession(bool wants) { (void)wants; }
    // The local path of the server's pixel-mapping folder, its volume
    // mounted when needed; empty when it cannot be reached.
    virtual QString pixelMappingFolder(KeloObject* kelo, bool* canceled) {
        (void)kelo;
        if (canceled) *canceled = false;
        return {};
    }
    // The local paths of the server's mounted volumes; nothing for a server
    // on this machine.
    virtual std::optional<QStringList> mountedVolumes(KeloObject* kelo, bool* canceled) {
        (void)kelo;
        if (canceled) *canceled = false;
        return std::nullopt;
    }
    // The folder of the network volume that holds `path` (the volume's own
    // folder, present only while it is mounted); empty when the path lies on
    // no such volume.
    virtual QString volumeFolder(const QString& path) {
        (void)path;
        return {};
    }
    // A write queued, an operation waited for, or delayed work.
    virtual bool isFileManagerBusy() { return false; }
    // What of the file manager's work is the server's own (see
    // PmLiveSessionDelegate::fileManagerWorkWith): what a session's begin
    // waits for.
    enum class FolderWork { None, Waited, Queued };
    virtual FolderWork fileManagerWorkWith(const QString& kelo, QString* what) {
        (void)kelo;
        (void)what;
        return FolderWork::None;
    }
    // Waits, as a save waits, for the writes queued into the server's
    // pixel-mapping folder; false when the operator gave them up or one
    // failed.
    virtual bool finishFileManagerWritesInto(const QString& kelo) {
        (void)kelo;
        return true;
    }
    // Whether an operation started now would cut short a look waited for
    // (one begun inside a write's wait does not).
    virtual bool fileManagerWouldCutALookShort() { return false; }
    // An operation waited for, or delayed work: what refuses the file
    // commands (a queued write only makes them wait their turn).
    virtual bool isFileManagerBlocking() { return false; }
    // The file manager's overlay for its slow operation, with its buttons.
    virtual void showFileManagerAlert() {}
    // A write given up at the overlay whose writer has not ended: it may
    // still land on its file.
    virtual bool fileManagerHasGivenUpWrites() { return false; }
    // The program's file manager for the document's writes; the defaults
    // leave them to the model (PixelMapModelDelegate says how each is used).
    virtual std::optional<bool> saveThroughFileManager(const QByteArray& data, const QString& path,
                                                       bool waitUntilDone, QString* error) {
        (void)data;
        (void)path;
        (void)waitUntilDone;
        (void)error;
        return std::nullopt;
    }
    virtual bool writesThroughFileManager() { return false; }
    virtual bool finishFileManagerWrites() { return true; }
    virtual void clearFileManagerWait() {}
    // A write queued or running.
    virtual bool isFileManagerWriting() { return false; }
    virtual bool hasContentDatabase(KeloObject* kelo) {
        (void)kelo;
        return true;
    }
    // The clash a new pixel-mapping file at `path` would make with the other
    // files of its server folder: the clashing paths, and the operator's
    // text in `problem`; none with `canceled` set when the operator gave up
    // the folder's listing.
    virtual QStringList pmapConflicts(const QString& path, QString* problem, bool* canceled = nullptr) {
        (void)path;
        (void)problem;
        if (canceled) *canceled = false;
        return {};
    }
    virtual void revealInFileViewer(const QStringList& paths) { (void)paths; }
    // The server whose pixel-mapping folder holds `path`; empty when none.
    virtual QString keloForPath(const QString& path) {
        (void)path;
        return {};
    }
};
