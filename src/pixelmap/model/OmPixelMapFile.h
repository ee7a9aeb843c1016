#pragma once

#include "pixelmap/model/OmPixelMapFileDelegate.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class PmFolderWatch;

// Byte layout of a ".pmap" file: a property list (XML or binary), plain or
// wrapped in two zlib layers, each a 4-byte little-endian inflated length and
// one zlib stream.

// What a long read reports: the share done, 0..1; answering false stops the
// read, which then returns nothing.
using PmapReadProgress = std::function<bool(double fraction)>;

// The plain property-list bytes, or nothing with `error` filled. `compressed`
// is set when two layers were inflated. Bytes that are neither a plain form
// nor begin as a compressed layer (a zlib stream after the length) are no
// pixel map, whatever length they seem to claim. Each layer's length is
// trusted only up to kMaxPmapInflatedSize, and the inflated size must equal
// it; a plain document, or a layer claiming more than that, is refused with
// the limit named in `error`.
std::optional<QByteArray> readPmapData(const QByteArray& data, bool* compressed = nullptr,
                                       QString* error = nullptr,
                                       const PmapReadProgress& progress = {});
// Whether the first kPmapMinimumSize bytes of a file begin one of the two
// plain forms or a compressed layer: what can be told of a file without
// reading all of it.
bool pmapDataLooksReadable(const QByteArray& head);
// readPmapData, then the property list, which must be a dictionary.
std::optional<QVariantMap> dictionaryWithPmapData(const QByteArray& data, QString* error = nullptr,
                                                  const PmapReadProgress& progress = {});
// The dictionary as an XML property list, compressed twice at level 9 when
// asked; nothing with `error` filled when it cannot be serialised or
// compressed, or is larger than kMaxPmapInflatedSize.
// `reuse` as PropertyListXml::write takes it.
std::optional<QByteArray> pmapDataWithDictionary(const QVariantMap& dict, bool compress,
                                                 QString* error = nullptr,
                                                 QByteArray* reuse = nullptr);

// The first bytes of the two plain forms, and the shortest possible document.
inline constexpr char kPmapXmlSignature[] = "<?xml version=\"1.0\" encoding=";
inline constexpr qsizetype kPmapMinimumSize = 29;
// Room for several hundred thousand fixtures: a document built from the
// largest imports the program takes must open again.
inline constexpr quint32 kMaxPmapInflatedSize = 256u << 20;
// How far the two layers together may have compressed a document. The most a
// saved document reaches, one context copied over and over, is about 40,000
// to 1 at any size; text made only to inflate (a run of one character)
// passes 100,000 to 1 from about 25 MB on and 400,000 to 1 near the bound.
inline constexpr qint64 kMaxPmapCompressionRatio = 100000;
// Every fixture a save writes takes at least this many bytes of the document
// (its address, position, rotation and profile), so no document holds more
// fixtures than kPmMaxDocumentFixtures. An import takes as many rows, so that
// the export of any document imports back.
inline constexpr qint64 kPmMinSavedFixtureBytes = 200;
inline constexpr qint64 kPmMaxDocumentFixtures = kMaxPmapInflatedSize / kPmMinSavedFixtureBytes;

// The open ".pmap" document: its dictionary, path and save state, and a watch
// on its folder for changes made by others. Our own saves stop the watch
// until the editor confirms the write (notifySaveSuccessful restarts it), so
// they are never reported. The watch looks at the files on a thread of its
// own (PmFolderWatch). Main thread only.
class OmPixelMapFile : public QObject {
    Q_OBJECT

public:
    explicit OmPixelMapFile(OmPixelMapFileDelegate* delegate, QObject* parent = nullptr);
    ~OmPixelMapFile() override;

    QString fileName() const { return mFName_; }
    bool isOpen() const { return mFileDict_.has_value(); }
    QString uuid() const;
    // The open dictionary, else the untitled one (made on first use from the
    // delegate's untitled map).
    QVariantMap& dict();
    QVariantMap& untitledDict();

    void createNewFile(const QString& path);
    // Reads and parses the file; only when both succeed does it replace the
    // open document. Nothing, with the flags or `error` set, otherwise.
    std::optional<QVariantMap> open(const QString& path, bool* fileNotFound, bool* canceled,
                                    QString* error = nullptr);
    // Makes `dict`, already read from `path` and checked, the open document,
    // as open() does once it has parsed the file. Call finishBackgroundSaves()
    // before reading, so that the bytes are those of the last save.
    // `modificationDate` is the file's as the read found it; without one,
    // the file access's last known date for the path.
    void adopt(const QString& path, QVariantMap dict, const std::optional<QDateTime>& modificationDate = {});
    // Writes the dictionary with a new "uuid", compressed when the user
    // default "kPixelMapCompress" is on. False, with `error` filled, when it
    // could not be serialised, compressed or written.
    bool saveAs(const QString& path, bool waitUntilDone, QString* error = nullptr);
    bool save(QString* error = nullptr) { return saveAs(mFName_, false, error); }
    bool saveAndWait(QString* error = nullptr) { return saveAs(mFName_, true, error); }
    // As save(), with the serialising, compressing and the write on the
    // documents' one writer thread, so that the main thread only copies the
    // dictionary; saves run in order, one at a time, and the delegate's
    // backgroundSaveFinished follows each on the main thread (a failure is
    // logged as a save's is). Writes that must stay on the main thread save
    // at once. `written`, when given, is called on the main thread once the
    // file is written, before the delegate hears of it; never when the save
    // fails.
    void saveInBackground(std::function<void()> written = {});
    // Save As the same way: the copy at `path` becomes the document at once
    // (unsaved until it is written), the file it was read from stays as it
    // was last saved. A copy that is not written leaves the document what it
    // was (its name, path and date, and its saved state when nothing was
    // edited meanwhile); `failed` then runs on the main thread.
    void saveAsInBackground(const QString& path, std::function<void()> written = {},
                            std::function<void()> failed = {});
    // An untitled document whose first write failed stays untitled with
    // `dict` (its contents) and the unsaved state it had.
    void revertToUntitled(QVariantMap dict, bool needsSave);
    int backgroundSavesRunning() const { return backgroundSaves_; }
    // Waits for the background saves still being written and reports each
    // to the delegate now. Every save made on the main thread, an open (a
    // revert reads the file last saved) and the destructor wait first, so
    // that an older write never lands after a newer one and a quit never
    // drops a save in flight.
    void finishBackgroundSaves();
    void close();

    bool needsSave() const { return mNeedsSave_; }
    void setNeedsSave(bool needsSave);
    // The last save handed to be written is in the file: the document is
    // saved, unless it was edited after that save's bytes were made.
    void saveWritten();
    // Bytes of a save given up while it was written reached the file after
    // all, dated `modificationDate`: older than the document, so unsaved,
    // and our own write rather than someone else's change.
    void givenUpWriteLanded(const QDateTime& modificationDate);
    void startEventStream();
    void stopEventStream();
    bool isEventStreamActive() const { return streamActive_; }
    QString mStreamPath() const { return mStreamPath_; }
    void setMStreamPath(const QString& path) { mStreamPath_ = path; }
    QDateTime lastKnownModDate() const { return lastKnownModDate_; }
    void setLastKnownModDate(const QDateTime& date) { lastKnownModDate_ = date; }
    // Seconds since the reference date; 0 before the first save.
    double lastSaveTime() const { return lastSaveTime_; }
    void setLastSaveTime(double seconds) { lastSaveTime_ = seconds; }

private:
    struct FinishedSaves;
    struct SaveBuffer;
    void deliverFinishedSaves();
    // Hands bytes a background save made to the file manager.
    void handOver(const QByteArray& bytes, const QString& path, uint64_t changes,
                  const std::function<void()>& written);
    void makeStream(const QString& path);
    // A save of `path` ended; a Save As to it that was not written is
    // taken back.
    void saveEnded(const QString& path, bool written);
    void onPathChanged(const QString& path);

    OmPixelMapFileDelegate* delegate_;
    std::optional<QVariantMap> mFileDict_;
    QString mFName_;
    bool mNeedsSave_ = false;
    std::unique_ptr<PmFolderWatch> stream_;
    QString mStreamPath_;
    bool streamActive_ = false;
    QDateTime lastKnownModDate_;
    double lastSaveTime_ = 0;
    std::optional<QVariantMap> mUntitledDict_;
    int backgroundSaves_ = 0;
    // Counts the edits (setNeedsSave(true)), so that a save knows whether
    // the document changed while it was written.
    uint64_t changes_ = 0;
    // The edits held by the save handed to be written last.
    uint64_t handedChanges_ = 0;
    // Shared with the writer thread, which adds each save's outcome.
    std::shared_ptr<FinishedSaves> finished_;
    // The last save's XML memory, used again by the next save of the same
    // document; shared with the writer thread.
    std::shared_ptr<SaveBuffer> saveBuffer_;
    // The Save As in flight and what the document was before it.
    struct PendingSaveAs {
        QString to;
        QString from;
        QDateTime fromDate;
        QString fromUuid;
        bool fromNeedsSave = false;
        uint64_t changes = 0;
        std::function<void()> failed;
    };
    std::optional<PendingSaveAs> pendingSaveAs_;
};
