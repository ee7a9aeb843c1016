#include "pixelmap/model/PmBackgroundImport.h"

#include "graphics/BaselineTiff.h"
#include "graphics/BoundedImageReader.h"
#include "platform/BoundedRegularFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <unistd.h>

namespace {

// Share of the work spent reading and decoding the file; the rest stores.
constexpr double kImportReadShare = 0.6;

// The file as the image readers read it: each read tells how far into the
// file it got, and once the work is stopped reads fail, which ends the
// decoding wherever it is.
class PmImportFile : public QIODevice {
public:
    PmImportFile(const QString& path, const PmBackgroundImport::Progress& progress)
        : path_(path), progress_(progress) {}

    // Only a plain file: a FIFO chosen would hold this pool thread, and the
    // end of the program that waits for the pool, for good.
    bool openFile() {
        QString why;
        const int fd = openRegularFile(path_, &why);
        if (fd < 0) {
            setErrorString(why);
            return false;
        }
        if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            setErrorString(file_.errorString());
            return false;
        }
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool stopped() const { return stopped_; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return file_.size(); }
    bool seek(qint64 pos) override { return file_.seek(pos) && QIODevice::seek(pos); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (stopped_) return -1;
        const qint64 got = file_.read(data, maxSize);
        if (got < 0) setErrorString(file_.errorString());
        const qint64 whole = file_.size();
        if (progress_ && whole > 0 && !progress_(kImportReadShare * double(file_.pos()) / double(whole))) {
            stopped_ = true;
            setErrorString(QStringLiteral("stopped"));
            return -1;
        }
        return got;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QString path_;
    QFile file_;
    const PmBackgroundImport::Progress& progress_;
    bool stopped_ = false;
};

}  // namespace

PmBackgroundImport::Result PmBackgroundImport::read(const QString& path, const Progress& progress) {
    Result result;
    result.name = QFileInfo(path).fileName();
    PmImportFile file(path, progress);
    if (!file.openFile()) {
        result.refusal = QStringLiteral("the file cannot be opened (%1)").arg(file.errorString());
        return result;
    }
    QString why;
    const QImage image = BoundedImageReader::read(file, &result.size, &why);
    if (file.stopped() || (progress && !progress(kImportReadShare))) {
        result.stopped = true;
        return result;
    }
    if (image.isNull()) {
        result.refusal = why;
        return result;
    }
    result.stored = storedForm(image, [&progress](double done) {
        return !progress || progress(kImportReadShare + (1 - kImportReadShare) * done);
    });
    result.stopped = result.stored.isEmpty();
    return result;
}

QByteArray PmBackgroundImport::storedForm(const QImage& image, const Progress& progress) {
    if (QImageWriter::supportedImageFormats().contains("tiff")) {
        QByteArray tiff;
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        writer.setCompression(1);  // LZW
        if (writer.write(image)) return progress && !progress(1.0) ? QByteArray() : tiff;
    }
    return BaselineTiff::write(image, progress);
}
