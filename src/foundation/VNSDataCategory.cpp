/*
 * Packs bytes into a zlib stream behind a length prefix, unpacks them again, and turns bytes into
 * hex text and back. The prefix lets decompress size its output once, so it is checked against the
 * caller's limit and the stream's size before the allocation, and against the bytes really
 * produced afterwards. compress reports failure by throwing, decompress by returning nullopt.
 */
#include "foundation/VNSDataCategory.h"

#include "foundation/OmLog.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace {

constexpr qsizetype kPrefixSize = 4;
// deflate's best case is about 1032:1; a little slack for the stream's
// header and check.
constexpr quint64 kMaxInflateRatio = 1032;
constexpr quint64 kInflateSlack = 64;
// Output inflated between two progress reports.
constexpr quint64 kInflateStep = 4u << 20;

}  // namespace

QByteArray compress(const QByteArray& data, int level) {
    // The prefix has only 32 bits, so longer data is refused before anything is allocated.
    if (static_cast<quint64>(data.size()) > 0xFFFFFFFFu)
        throw VNSDataCompressionError("Error: " + std::to_string(Z_BUF_ERROR));
    // Half as much again as the input, and at least 1024 bytes because tiny inputs grow when
    // compressed: 3000 bytes get 4500, an empty input gets 1024.
    const qsizetype room = std::max<qsizetype>(static_cast<qsizetype>(data.size() * 1.5), 1024);
    QByteArray out;
    try {
        out.resize(kPrefixSize + room);
    } catch (const std::bad_alloc&) {
        throw VNSDataCompressionError("Buffer Allocation Failed");
    }
    const quint32 length = static_cast<quint32>(data.size());
    // Lowest byte first: a length of 258 is stored as 02 01 00 00.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    // Goes in as the room available and comes back as the bytes used, which the final resize
    // relies on.
    uLongf written = static_cast<uLongf>(room);
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data() + kPrefixSize), &written,
                             reinterpret_cast<const Bytef*>(data.constData()),
                             static_cast<uLong>(data.size()), level);
    if (rc != Z_OK) throw VNSDataCompressionError("Error: " + std::to_string(rc));
    out.resize(kPrefixSize + static_cast<qsizetype>(written));
    return out;
}

std::optional<QByteArray> decompress(const QByteArray& data, quint32 maxSize,
                                     const std::function<bool(double)>& progress, bool* outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    if (data.size() <= kPrefixSize) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    // Read as unsigned bytes and widened before the shifts, so a byte of 0x80 or more cannot
    // spread its sign into the length.
    const quint32 length = quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 |
                           quint32(bytes[3]) << 24;
    // The prefix comes from outside: never allocate more than the stream
    // could inflate to.
    const quint64 streamSize = static_cast<quint64>(data.size() - kPrefixSize);
    // A stream of 100 bytes may claim at most 100 * 1032 + 64 = 103264 bytes. The product is
    // 64-bit and cannot wrap.
    if (length > maxSize || length > streamSize * kMaxInflateRatio + kInflateSlack) {
        OmLogNoFlood(kOmLogWarning,
                     "decompress: claimed length %u is impossible for %llu compressed bytes",
                     length, static_cast<unsigned long long>(streamSize));
        return std::nullopt;
    }
    QByteArray out;
    try {
        out.resize(length);
    } catch (const std::bad_alloc&) {
        OmLogNoFlood(kOmLogError, "decompress: cannot allocate %u bytes", length);
        if (outOfMemory) *outOfMemory = true;
        return std::nullopt;
    }
    z_stream zs{};
    if (const int rc = inflateInit(&zs); rc != Z_OK) {
        OmLogNoFlood(kOmLogError, "decompress: inflateInit failed (%d)", rc);
        if (outOfMemory) *outOfMemory = rc == Z_MEM_ERROR;
        return std::nullopt;
    }
    // inflate refuses a null output pointer, so a length of 0 points it here; avail_out is then 0
    // and nothing is written.
    Bytef spare = 0;
    zs.next_in = const_cast<Bytef*>(bytes + kPrefixSize);
    zs.avail_in = static_cast<uInt>(std::min<quint64>(streamSize, 0xFFFFFFFFu));
    zs.next_out = length ? reinterpret_cast<Bytef*>(out.data()) : &spare;
    const quint64 step = progress ? kInflateStep : quint64(length);
    // Damage, a short stream or one longer than the prefix all end without
    // Z_STREAM_END: inflate stops making progress (Z_BUF_ERROR) or fails.
    int rc = Z_OK;
    do {
        // Capped by what is left of length, so inflate cannot write past the end of out. With
        // progress, 10 MiB goes in windows of 4, 4 and 2; next_out moves on by itself.
        zs.avail_out = uInt(std::min<quint64>(length - zs.total_out, step));
        rc = inflate(&zs, Z_NO_FLUSH);
        // Asked only while the stream goes on, so the round that ends it makes no report. Stopping
        // here leaves outOfMemory false.
        if (progress && rc == Z_OK &&
            !progress(double(zs.total_out) / double(std::max(length, 1u)))) {
            inflateEnd(&zs);
            return std::nullopt;
        }
    } while (rc == Z_OK);
    const uLong produced = zs.total_out;
    inflateEnd(&zs);
    // A stream can end cleanly and still disagree with its prefix, for example 80 bytes where 100
    // were claimed, so both are checked.
    if (rc != Z_STREAM_END || produced != length) {
        OmLogNoFlood(kOmLogWarning, "decompress: inflate failed (%d), %lu of %u bytes", rc,
                     static_cast<unsigned long>(produced), length);
        if (outOfMemory) *outOfMemory = rc == Z_MEM_ERROR;
        return std::nullopt;
    }
    return out;
}

QString encodeHexChar(const QByteArray& data) {
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(data.size() * 2 + data.size() / 2);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto b = static_cast<uchar>(data[i]);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0F]);
        // Bytes 01 AB FF give "01AB FF". An even count of bytes leaves a blank at the end, which
        // decodeHexChar skips.
        if (i % 2 == 1) out += QLatin1Char(' ');
    }
    return out;
}

QByteArray decodeHexChar(const QString& text) {
    QByteArray out;
    // The first digit of a pair still waiting for its second, or -1 for none, since 0 is a valid
    // digit. It survives skipped characters, so "4 1" gives the byte 0x41.
    int high = -1;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        int v;
        if (u >= '0' && u <= '9')
            v = u - '0';
        else if (u >= 'a' && u <= 'f')
            v = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            v = u - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.append(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}
