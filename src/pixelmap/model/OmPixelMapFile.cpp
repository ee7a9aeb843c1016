#include "pixelmap/model/OmPixelMapFile.h"

#include "foundation/OmLog.h"
#include "foundation/VNSDataCategory.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/model/PmFolderWatch.h"
#include "pixelmap/model/PmLogPanel.h"
#include "platform/BackgroundWork.h"
#include "platform/PropertyList.h"
#include "platform/PropertyListXml.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUuid>
#include <QtEndian>

#include <zlib.h>

#include <deque>
#include <mutex>

namespace {

// One writer for every document, so that saves land in the order made.
// Deliberately leaked: each document waits for its own saves before it goes.
QThreadPool& writerThread() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

bool isPlainPmap(const QByteArray& data) {
    return data.startsWith(QByteArrayView(kPmapXmlSignature, kPmapMinimumSize)) ||
           data.startsWith("bplist");
}

void fail(QString* error, const QString& text) {
    if (error) *error = text;
}

QString tooLarge(qint64 bytes) {
    return QStringLiteral("The pixel map holds %1 MB, more than the %2 MB a pixel map may hold.")
        .arg(QString::number(double(bytes) / (1 << 20), 'f', 1))
        .arg(kMaxPmapInflatedSize >> 20);
}

QString overCompressed(qint64 bytes, qint64 inflated) {
    return QStringLiteral("The pixel map's %1 bytes would inflate to %2 MB, more than %3 times their size; "
                          "no pixel map compresses that far.")
        .arg(bytes)
        .arg(QString::number(double(inflated) / (1 << 20), 'f', 1))
        .arg(kMaxPmapCompressionRatio);
}

// The inflated length a compressed layer claims in its first 4 bytes.
quint32 claimedLength(const QByteArray& layer) {
    return layer.size() >= 4 ? qFromLittleEndian<quint32>(layer.constData()) : 0;
}

// Whether the bytes can be a compressed layer: a zlib stream's header (deflate,
// a window of at most 32 KB, the header check) after the length. Checked
// before the length is believed, so that a file of any other kind is called
// what it is rather than too large.
bool looksCompressed(const QByteArray& layer) {
    if (layer.size() < 6) return false;
    const auto method = quint8(layer[4]);
    const auto flags = quint8(layer[5]);
    return (method & 0x0F) == Z_DEFLATED && (method >> 4) <= 7 && ((method << 8) | flags) % 31 == 0;
}

// What the read of a compressed document spends on each inflation; the
// parse takes the rest.
constexpr double kOuterInflateShare = 0.05;
constexpr double kInnerInflateShare = 0.15;

// `progress` mapped onto [from, to].
PmapReadProgress part(const PmapReadProgress& progress, double from, double to) {
    if (!progress) return {};
    return
        [&progress, from, to](double fraction) { return progress(from + (to - from) * fraction); };
}

QString notAPixelMap() {
    return QStringLiteral("Not a pixel map file: neither a property list nor compressed twice.");
}

}  // namespace

std::optional<QByteArray> readPmapData(const QByteArray& data, bool* compressed, QString* error,
                                       const PmapReadProgress& progress) {
    if (compressed) *compressed = false;
    if (data.size() < kPmapMinimumSize) {
        fail(error, QStringLiteral("File is too short to be a pixel map (%1 bytes).").arg(data.size()));
        return std::nullopt;
    }
    if (isPlainPmap(data)) {
        if (data.size() > qsizetype(kMaxPmapInflatedSize)) {
            fail(error, tooLarge(data.size()));
            return std::nullopt;
        }
        return data;
    }
    if (!looksCompressed(data)) {
        fail(error, notAPixelMap());
        return std::nullopt;
    }
    if (claimedLength(data) > kMaxPmapInflatedSize) {
        fail(error, tooLarge(claimedLength(data)));
        return std::nullopt;
    }
    bool outOfMemory = false;
    const std::optional<QByteArray> inner =
        decompress(data, kMaxPmapInflatedSize, part(progress, 0, kOuterInflateShare), &outOfMemory);
    if (inner && !looksCompressed(*inner)) {
        fail(error, notAPixelMap());
        return std::nullopt;
    }
    if (inner && claimedLength(*inner) > kMaxPmapInflatedSize) {
        fail(error, tooLarge(claimedLength(*inner)));
        return std::nullopt;
    }
    // Before the plain form is allocated: such a file is made to take memory.
    if (inner && qint64(claimedLength(*inner)) > kMaxPmapCompressionRatio * data.size()) {
        fail(error, overCompressed(data.size(), claimedLength(*inner)));
        return std::nullopt;
    }
    const std::optional<QByteArray> plain =
        inner ? decompress(*inner, kMaxPmapInflatedSize,
                           part(progress, kOuterInflateShare, kInnerInflateShare), &outOfMemory)
              : std::nullopt;
    if (outOfMemory) {
        fail(error, BackgroundWork::notEnoughMemory());
        return std::nullopt;
    }
    if (!plain || !isPlainPmap(*plain)) {
        fail(error, notAPixelMap());
        return std::nullopt;
    }
    if (compressed) *compressed = true;
    return plain;
}

bool pmapDataLooksReadable(const QByteArray& head) {
    return head.size() >= kPmapMinimumSize && (isPlainPmap(head) || looksCompressed(head));
}

std::optional<QVariantMap> dictionaryWithPmapData(const QByteArray& data, QString* error,
                                                  const PmapReadProgress& progress) {
    bool compressed = false;
    const std::optional<QByteArray> plain = readPmapData(data, &compressed, error, progress);
    if (!plain) return std::nullopt;
    QString plistError;
    const QVariant value = PropertyList::read(
        *plain, &plistError, nullptr, part(progress, compressed ? kInnerInflateShare : 0, 1));
    if (!value.isValid()) {
        fail(error, QStringLiteral("The property list cannot be read: %1").arg(plistError));
        return std::nullopt;
    }
    if (value.typeId() != QMetaType::QVariantMap) {
        fail(error, QStringLiteral("The property list is not a dictionary."));
        return std::nullopt;
    }
    return value.toMap();
}

std::optional<QByteArray> pmapDataWithDictionary(const QVariantMap& dict, bool compressTwice,
                                                 QString* error, QByteArray* reuse) {
    QString plistError;
    QByteArray data = PropertyListXml::write(dict, &plistError, reuse);
    if (data.isEmpty()) {
        fail(error, QStringLiteral("ERROR: save failed.  Failed to serialize data!"));
        OmLogNoFlood(kOmLogError, "[PixelMap] cannot serialise the pixel map: %s", qPrintable(plistError));
        return std::nullopt;
    }
    // A document the open would refuse is not written: the operator keeps
    // the last file that can be opened again and learns why.
    if (data.size() > qsizetype(kMaxPmapInflatedSize)) {
        fail(error, QStringLiteral("ERROR: save failed.  %1").arg(tooLarge(data.size())));
        return std::nullopt;
    }
    if (!compressTwice) return data;
    try {
        return compress(compress(data, Z_BEST_COMPRESSION), Z_BEST_COMPRESSION);
    } catch (const VNSDataCompressionError& failure) {
        fail(error, QStringLiteral("ERROR: save failed.  %1: %2")
                        .arg(QString::fromLatin1(VNSDataCompressionError::name()),
                             QString::fromStdString(failure.what())));
        return std::nullopt;
    }
}

struct OmPixelMapFile::FinishedSaves {
    struct Outcome {
        QString path;
        std::optional<QDateTime> date;
        QString failure;
        uint64_t changes = 0;
        std::function<void()> written;
        // Made for the file manager, which writes them.
        std::optional<QByteArray> bytes;
    };
    std::mutex mutex;
    std::deque<Outcome> outcomes;
};

// A plain document of 100,000 fixtures is some 45 MB of XML, above the size
// the heap maps afresh for each request: without this, every save paid for
// the kernel handing out and zeroing those pages again.
struct OmPixelMapFile::SaveBuffer {
    std::mutex mutex;
    QByteArray bytes;
};

OmPixelMapFile::OmPixelMapFile(OmPixelMapFileDelegate* delegate, QObject* parent)
    : QObject(parent),
      delegate_(delegate),
      finished_(std::make_shared<FinishedSaves>()),
      saveBuffer_(std::make_shared<SaveBuffer>()) {}

OmPixelMapFile::~OmPixelMapFile() {
    // The delegate is going too: the writes are waited for, not reported;
    // bytes made for its file manager are written here, or the last edits
    // would be lost.
    if (backgroundSaves_ == 0) return;
    writerThread().waitForDone();
    const std::lock_guard<std::mutex> lock(finished_->mutex);
    for (const FinishedSaves::Outcome& done : finished_->outcomes) {
        QString failure;
        if (done.bytes && !PixelMapFileAccess::shared().write(*done.bytes, done.path, &failure))
            OmLogNoFlood(kOmLogError, "[PixelMap] %s", qPrintable(failure));
    }
}

void OmPixelMapFile::finishBackgroundSaves() {
    if (backgroundSaves_ > 0) {
        writerThread().waitForDone();
        deliverFinishedSaves();
    }
    delegate_->finishFileManagerWrites();
}

void OmPixelMapFile::deliverFinishedSaves() {
    std::deque<FinishedSaves::Outcome> outcomes;
    {
        const std::lock_guard<std::mutex> lock(finished_->mutex);
        outcomes.swap(finished_->outcomes);
    }
    for (const FinishedSaves::Outcome& done : outcomes) {
        --backgroundSaves_;
        if (done.bytes) {
            handOver(*done.bytes, done.path, done.changes, done.written);
            continue;
        }
        if (!done.date) PmLogPanel::shared().log(kOmLogError, done.failure);
        else if (done.written) done.written();
        if (done.date && done.path == mFName_) handedChanges_ = done.changes;
        saveEnded(done.path, done.date.has_value());
        delegate_->backgroundSaveFinished(done.path, done.date, done.failure);
    }
}

void OmPixelMapFile::handOver(const QByteArray& bytes, const QString& path, uint64_t changes,
                              const std::function<void()>& written) {
    // A save someone waits on (Save, Save As) is waited for here, as the
    // file manager waits: its overlay comes when the write takes long. A
    // live save is queued; the manager reports it once written.
    const bool waited = bool(written);
    QString failure;
    handedChanges_ = changes;
    if (!delegate_->mainThreadSave(bytes, path, waited, &failure)) {
        if (!failure.isEmpty()) PmLogPanel::shared().log(kOmLogError, failure);
        saveEnded(path, false);
        delegate_->backgroundSaveFinished(path, std::nullopt, failure);
        return;
    }
    saveEnded(path, true);
    if (waited) written();
}

void OmPixelMapFile::saveEnded(const QString& path, bool written) {
    if (!pendingSaveAs_ || pendingSaveAs_->to != path) return;
    PendingSaveAs was = std::move(*pendingSaveAs_);
    pendingSaveAs_.reset();
    if (written || mFName_ != path) return;
    // The copy was never written: the next save aims at the file the
    // document came from, not at a name that holds nothing.
    stopEventStream();
    mFName_ = was.from;
    lastKnownModDate_ = was.fromDate;
    if (changes_ == was.changes) {
        if (mFileDict_) mFileDict_->insert(QStringLiteral("uuid"), was.fromUuid);
        mNeedsSave_ = was.fromNeedsSave;
    }
    if (!mFName_.isEmpty()) makeStream(mFName_);
    startEventStream();
    if (was.failed) was.failed();
}

void OmPixelMapFile::revertToUntitled(QVariantMap dict, bool needsSave) {
    close();
    mUntitledDict_ = std::move(dict);
    mNeedsSave_ = needsSave;
}

QString OmPixelMapFile::uuid() const {
    return mFileDict_ ? mFileDict_->value(QStringLiteral("uuid")).toString() : QString();
}

QVariantMap& OmPixelMapFile::dict() { return mFileDict_ ? *mFileDict_ : untitledDict(); }

QVariantMap& OmPixelMapFile::untitledDict() {
    if (!mUntitledDict_) mUntitledDict_ = delegate_->untitledPixelMap();
    return *mUntitledDict_;
}

void OmPixelMapFile::createNewFile(const QString& path) {
    close();
    mFileDict_ = QVariantMap();
    mFName_ = path;
    setNeedsSave(true);
    startEventStream();
}

std::optional<QVariantMap> OmPixelMapFile::open(const QString& path, bool* fileNotFound,
                                                bool* canceled, QString* error) {
    finishBackgroundSaves();
    bool notFound = false;
    bool gaveUp = false;
    QString readError;
    const std::optional<QByteArray> data = delegate_->mainThreadRead(path, &notFound, &gaveUp, &readError);
    if (fileNotFound) *fileNotFound = notFound;
    if (canceled) *canceled = gaveUp;
    if (gaveUp) return std::nullopt;
    if (notFound || !data) {
        if (notFound) OmLogNoFlood(kOmLogWarning, "[PixelMap] file not found %s", qPrintable(path));
        fail(error, readError.isEmpty() ? QStringLiteral("file not found %1").arg(path) : readError);
        return std::nullopt;
    }
    std::optional<QVariantMap> dict = dictionaryWithPmapData(*data, error);
    if (!dict) return std::nullopt;
    adopt(path, *dict);
    return dict;
}

void OmPixelMapFile::adopt(const QString& path, QVariantMap dict, const std::optional<QDateTime>& modificationDate) {
    close();
    mFileDict_ = std::move(dict);
    mFName_ = path;
    // The date the read found: asking again would wait on the file's share.
    lastKnownModDate_ = modificationDate ? *modificationDate : PixelMapFileAccess::shared().lastKnownModDate(path);
    setNeedsSave(true);
    setNeedsSave(false);
    startEventStream();
    OmLogNoFlood(kOmLogInfo, "[PixelMap] opening file %s", qPrintable(path));
}

bool OmPixelMapFile::saveAs(const QString& path, bool waitUntilDone, QString* error) {
    finishBackgroundSaves();
    delegate_->saveStarted();
    stopEventStream();
    QVariantMap& document = dict();
    document.insert(QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const bool compressTwice = UserDefaults::standard().boolValue(kPixelMapCompress);
    QString failure;
    std::optional<QByteArray> data;
    {
        const std::lock_guard<std::mutex> lock(saveBuffer_->mutex);
        data = pmapDataWithDictionary(document, compressTwice, &failure, &saveBuffer_->bytes);
    }
    if (!data) {
        PmLogPanel::shared().log(kOmLogError, failure);
        fail(error, failure);
        return false;
    }
    handedChanges_ = changes_;
    if (!delegate_->mainThreadSave(*data, path, waitUntilDone, &failure)) {
        PmLogPanel::shared().log(kOmLogError, failure);
        fail(error, failure);
        return false;
    }
    return true;
}

void OmPixelMapFile::saveInBackground(std::function<void()> written) {
    if (!PixelMapFileAccess::shared().writesOffMainThread()) {
        const bool saved = save();
        saveEnded(mFName_, saved);
        if (saved && written) written();
        return;
    }
    delegate_->saveStarted();
    stopEventStream();
    QVariantMap& document = dict();
    document.insert(QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // The copy shares its nodes with the document; an edit made meanwhile
    // detaches the document's own.
    const QVariantMap snapshot = document;
    const bool compressTwice = UserDefaults::standard().boolValue(kPixelMapCompress);
    const QString path = mFName_;
    const QPointer<OmPixelMapFile> self(this);
    const std::shared_ptr<FinishedSaves> finished = finished_;
    const std::shared_ptr<SaveBuffer> buffer = saveBuffer_;
    const uint64_t changes = changes_;
    const bool handOver = delegate_->writesThroughFileManager();
    ++backgroundSaves_;
    writerThread().start([snapshot, compressTwice, path, self, finished, buffer, changes, handOver,
                          written = std::move(written)] {
        QString failure;
        std::optional<QDateTime> date;
        std::optional<QByteArray> bytes;
        {
            const std::lock_guard<std::mutex> lock(buffer->mutex);
            if (std::optional<QByteArray> data =
                    pmapDataWithDictionary(snapshot, compressTwice, &failure, &buffer->bytes)) {
                if (handOver)
                    bytes = std::move(data);
                else
                    date = PixelMapFileAccess::shared().write(*data, path, &failure);
            }
        }
        {
            const std::lock_guard<std::mutex> lock(finished->mutex);
            finished->outcomes.push_back({path, date, failure, changes, written, std::move(bytes)});
        }
        // Already reported when the main thread waited for it meanwhile.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->deliverFinishedSaves();
            },
            Qt::QueuedConnection);
    });
}

void OmPixelMapFile::saveAsInBackground(const QString& path, std::function<void()> written,
                                        std::function<void()> failed) {
    if (path != mFName_) {
        // The saves still in flight are the old file's, reported as such.
        finishBackgroundSaves();
        PendingSaveAs was{path, mFName_, lastKnownModDate_, uuid(), mNeedsSave_, 0, std::move(failed)};
        stopEventStream();
        mFName_ = path;
        lastKnownModDate_ = QDateTime();
        setNeedsSave(true);
        was.changes = changes_;
        pendingSaveAs_ = std::move(was);
    } else {
        setNeedsSave(true);
    }
    saveInBackground(std::move(written));
}

void OmPixelMapFile::close() {
    // The server and the watch learn of a save in flight while it is still
    // this document's.
    finishBackgroundSaves();
    {
        const std::lock_guard<std::mutex> lock(saveBuffer_->mutex);
        saveBuffer_->bytes = QByteArray();
    }
    mFileDict_.reset();
    mFName_.clear();
    mUntitledDict_.reset();
    mNeedsSave_ = false;
    stopEventStream();
    delegate_->clearWaitingForReadWrite();
}

void OmPixelMapFile::setNeedsSave(bool needsSave) {
    if (needsSave) ++changes_;
    if (!mFName_.isEmpty() && mFName_ != mStreamPath_) makeStream(mFName_);
    if (mNeedsSave_ && !needsSave) startEventStream();
    mNeedsSave_ = needsSave;
}

void OmPixelMapFile::saveWritten() {
    // An edit made while the save was written is not in the file: the
    // document stays unsaved, or a quit would drop the edit unasked.
    if (handedChanges_ == changes_) setNeedsSave(false);
}

void OmPixelMapFile::givenUpWriteLanded(const QDateTime& modificationDate) {
    lastKnownModDate_ = modificationDate;
    // Not counted as an edit: the save made after it, once written, still
    // holds every edit (unless this one lands after that again).
    mNeedsSave_ = true;
}

void OmPixelMapFile::makeStream(const QString& path) {
    stopEventStream();
    stream_ = std::make_unique<PmFolderWatch>();
    connect(stream_.get(), &PmFolderWatch::changed, this, &OmPixelMapFile::onPathChanged);
    mStreamPath_ = path;
}

void OmPixelMapFile::startEventStream() {
    if (!stream_ || streamActive_) return;
    stream_->watch(mStreamPath_);
    streamActive_ = true;
}

void OmPixelMapFile::stopEventStream() {
    if (!stream_ || !streamActive_) return;
    stream_->stop();
    streamActive_ = false;
}

void OmPixelMapFile::onPathChanged(const QString& path) {
    if (streamActive_) delegate_->checkFile(path);
}
