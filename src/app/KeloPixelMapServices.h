#pragma once

#include "content/PixelMapContentClient.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/model/PmBackgroundImageSource.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmSessionServices.h"

#include <QMap>
#include <QPointer>

#include <memory>

class PixelMapFileManagerDelegate;
class PixelMapUI;
class RemoteFileManager;

// The Pixel Map tab's ways into the program: the server link and selection,
// the status line, the Content tab's pixel-mapping listings (and their way
// back to the editor), the remote file manager for a server's
// "/Kelo/PixelMapping" folder, the tab's log messages, and the background
// images of the open document; the tab's files are read, dated and listed
// through the same file manager as they are written. Main thread only.
class KeloPixelMapServices : public PmSessionServices,
                             public PixelMapContentClient,
                             public PmLogPanel,
                             public PmBackgroundImageSource,
                             public PixelMapFileAccess {
public:
    KeloPixelMapServices();
    ~KeloPixelMapServices() override;

    void setLink(KlE_Control_Status* link) { link_ = link; }
    // The editor the listings go to.
    static void setEditor(PixelMapUI* editor);

    // PmSessionServices
    KlE_Control_Status* link() override { return link_; }
    QString selectedServerName() override;
    void selectServer(const QString& name) override;
    QString displayName(const QString& kelo) override;
    void sessionServerChanged() override;
    void showStatusText(const QString& text, const QColor& colour) override;
    void requestPixelMapFiles(const QStringList& kelos) override;
    void setPixelMapWantsSession(bool wants) override;
    QString pixelMappingFolder(KeloObject* kelo, bool* canceled) override;
    std::optional<QStringList> mountedVolumes(KeloObject* kelo, bool* canceled) override;
    QString volumeFolder(const QString& path) override;
    bool isFileManagerBusy() override;
    FolderWork fileManagerWorkWith(const QString& kelo, QString* what) override;
    bool finishFileManagerWritesInto(const QString& kelo) override;
    bool fileManagerWouldCutALookShort() override;
    bool isFileManagerBlocking() override;
    void showFileManagerAlert() override;
    bool fileManagerHasGivenUpWrites() override;
    // The document's writes go through the tab's file manager.
    std::optional<bool> saveThroughFileManager(const QByteArray& data, const QString& path,
                                               bool waitUntilDone, QString* error) override;
    bool writesThroughFileManager() override { return true; }
    bool finishFileManagerWrites() override;
    void clearFileManagerWait() override;
    bool isFileManagerWriting() override;
    bool hasContentDatabase(KeloObject* kelo) override;
    QStringList pmapConflicts(const QString& path, QString* problem, bool* canceled = nullptr) override;
    void revealInFileViewer(const QStringList& paths) override;
    QString keloForPath(const QString& path) override;

    // PixelMapContentClient
    void freshDatabaseFolder(const QVariantMap& payload, const QString& keloName) override;

    // PmLogPanel: the log, and warnings and errors in the status line.
    void log(OmLogLevel level, const QString& text) override;

    // PixelMapFileAccess: a file manager waiting on a look (which a read
    // would cut short) refuses a read with its overlay; a read looks the
    // file up first (5 s), then reads it (8 s), each with the overlay and
    // its Cancel past its time.
    std::optional<QByteArray> read(const QString& path, bool* fileNotFound, bool* canceled,
                                   QString* error) override;
    QDateTime fileDate(const QString& path, bool* canceled = nullptr) override;
    bool exists(const QString& path, bool* isDir = nullptr, bool* canceled = nullptr) override;
    std::optional<FileInfo> info(const QString& path, bool* canceled = nullptr) override;
    std::optional<QStringList> entries(const QString& path, bool* canceled = nullptr) override;
    QDateTime lastKnownModDate(const QString& path) override;

    // PmBackgroundImageSource: the image stored under the name in the
    // editor's document ("bgImages"); empty without an editor or image.
    QByteArray bgImageData(const QString& name) override;

private:
    KlE_Control_Status* link_ = nullptr;
    // Lists a server's pixel-mapping folder through the remote file manager
    // and hands the listing to the editor as the Content tab would.
    void listFolder(const QString& kelo);
    RemoteFileManager* fileManager();

    std::unique_ptr<PixelMapFileManagerDelegate> files_;
    // The pixel-mapping folder found for each server.
    QMap<QString, QString> folders_;
};
