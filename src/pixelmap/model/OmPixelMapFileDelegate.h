#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the document asks of its editor: its bytes, its saves, and outside
// changes to its folder. The default bodies read and write local files
// through PixelMapFileAccess and ignore the rest.
class OmPixelMapFileDelegate {
public:
    virtual ~OmPixelMapFileDelegate() = default;
    virtual std::optional<QByteArray> mainThreadRead(const QString& path, bool* fileNotFound,
                                                     bool* canceled, QString* error);
    // Writes the bytes; false, with `error` filled, when they were not written.
    virtual bool mainThreadSave(const QByteArray& data, const QString& path, bool waitUntilDone,
                                QString* error);
    virtual void clearWaitingForReadWrite() {}
    // Whether mainThreadSave hands the bytes to the program's file manager,
    // which writes them on its own writer and reports the written save
    // later: a background save then only makes the bytes off the main
    // thread.
    virtual bool writesThroughFileManager() { return false; }
    // Waits for the writes handed to the file manager; false when the
    // operator cancelled them or they failed.
    virtual bool finishFileManagerWrites() { return true; }
    // A save began: on the main thread, before anything is written.
    virtual void saveStarted() {}
    // A background save ended: the file's new modification date, or nothing
    // with the reason. On the main thread.
    virtual void backgroundSaveFinished(const QString& path, const std::optional<QDateTime>& date,
                                        const QString& error) {
        (void)path;
        (void)date;
        (void)error;
    }
    // A path in the document's folder changed on disk.
    virtual void checkFile(const QString& path) { (void)path; }
    // The built-in document an untitled document starts from.
    virtual QVariantMap untitledPixelMap() { return {}; }
};
