/*
 * Packs a folder's files into one zip archive, holding one file's content in memory at a time. For
 * each file, in sorted order, a local header and the body go to the output at once, while a
 * matching directory record is gathered in `central`. `offset` counts the bytes written so far,
 * which lets each record point back at its local header. The directory and the end record follow
 * the last body, and the commit comes only after every write has succeeded.
 */
#include "foundation/ZipFolder.h"

#include "platform/AtomicFileWriter.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr qint64 kZipEntryMaxBytes = 256 << 20;

void put16(QByteArray& b, uint32_t v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}

// Low half first, so the bytes come out little-endian on any host: 0x04034b50 becomes 50 4b 03 04.
void put32(QByteArray& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace

bool ZipFolder::write(const QString& folder, const QString& zipPath, QString* reason,
                      const QStringList& leaveOut) {
    const auto refuse = [reason](const QString& why) {
        if (reason) *reason = why;
        return false;
    };
    QStringList names;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
    for (const QString& name : leaveOut) names.removeAll(name);
    // Gives the same entry order for the same set of names, whatever order the iterator found them
    // in.
    names.sort();
    // The end record holds the number of entries in 16 bits.
    if (names.size() > 0xFFFF) return refuse(QStringLiteral("more than 65535 files"));
    AtomicFileWriter out(zipPath);
    const auto failed = [&] { return refuse(out.errorString()); };
    QByteArray central;
    qint64 offset = 0;
    for (const QString& name : names) {
        QFile in(folder + '/' + name);
        if (in.size() > kZipEntryMaxBytes) return refuse(QStringLiteral("%1 is larger than 256 MB").arg(name));
        if (!in.open(QIODevice::ReadOnly)) return refuse(QStringLiteral("%1: %2").arg(name, in.errorString()));
        const QByteArray data = in.readAll();
        // readAll() returns what it got even when a read fails, so only the error state tells a
        // short read from a whole file.
        if (in.error() != QFileDevice::NoError) return refuse(QStringLiteral("%1: %2").arg(name, in.errorString()));
        const uint32_t crc =
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
        // A zlib stream is a raw deflate stream between a 2-byte header and a
        // 4-byte check value.
        uLongf packedSize = compressBound(uLong(data.size()));
        QByteArray packed(qsizetype(packedSize), Qt::Uninitialized);
        uint16_t method = 0;
        // The file is stored as it is unless deflate makes it smaller. If 1000 bytes pack to 406,
        // the 400 between header and check value are kept with method 8; an empty file packs to 8,
        // and as 2 is not less than 0 it stays stored.
        QByteArray body = data;
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                      reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()),
                      Z_BEST_COMPRESSION) == Z_OK &&
            packedSize > 6 && qsizetype(packedSize - 6) < data.size()) {
            method = 8;
            body = packed.mid(2, qsizetype(packedSize) - 6);
        }
        const QDateTime mtime = QFileInfo(in).lastModified();
        const QDate d = mtime.date();
        const QTime t = mtime.time();
        // DOS time counts in steps of two seconds: 13:45:30 gives 13 << 11 | 45 << 5 | 15 = 28079.
        // Years before 1980 cannot be expressed and are written as 1980.
        const uint32_t dosTime = uint32_t(t.hour() << 11 | t.minute() << 5 | t.second() / 2);
        const uint32_t dosDate =
            uint32_t(std::max(0, d.year() - 1980) << 9 | d.month() << 5 | d.day());
        const QByteArray nameBytes = name.toUtf8();
        // This entry's own start must fit the 32-bit offset field of its directory record.
        if (offset > 0xFFFFFFFFLL) return refuse(QStringLiteral("larger than 4 GB"));

        QByteArray local;
        put32(local, 0x04034b50);
        put16(local, 20);
        put16(local, 0x0800);  // names in UTF-8
        put16(local, method);
        put16(local, dosTime);
        put16(local, dosDate);
        put32(local, crc);
        put32(local, uint32_t(body.size()));
        put32(local, uint32_t(data.size()));
        put16(local, uint32_t(nameBytes.size()));
        put16(local, 0);
        local += nameBytes;

        put32(central, 0x02014b50);
        put16(central, 0x031E);  // made on Unix
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, method);
        put16(central, dosTime);
        put16(central, dosDate);
        put32(central, crc);
        put32(central, uint32_t(body.size()));
        put32(central, uint32_t(data.size()));
        put16(central, uint32_t(nameBytes.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The upper half holds the Unix mode, a regular file with 0644, whatever the source file's
        // permissions are.
        put32(central, uint32_t(0100644) << 16);
        put32(central, uint32_t(offset));
        central += nameBytes;

        if (!out.write(local) || !out.write(body)) return failed();
        // Moved on only now, since the directory record above needs the offset where this entry
        // began.
        offset += local.size() + body.size();
    }
    // The last body may have passed the limit after its own check, and the end record stores this
    // offset as the directory's start.
    if (offset > 0xFFFFFFFFLL) return refuse(QStringLiteral("larger than 4 GB"));
    QByteArray end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, uint32_t(names.size()));
    put16(end, uint32_t(names.size()));
    put32(end, uint32_t(central.size()));
    put32(end, uint32_t(offset));
    put16(end, 0);
    if (!out.write(central) || !out.write(end) || !out.commit()) return failed();
    return true;
}
