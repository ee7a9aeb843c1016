/*
 * Plays the receiving end of the pixel-mapping remote commands and keeps what they would have
 * changed, for tests to look at. receive() checks a packet, logs it, and then either decodes its
 * payload into the blackout, test display or auto-place state, or acts on files. A live edit looks
 * up the mapping file by its number and reads the uuid from it, unpacking it where needed.
 * Malformed commands raise a counter and leave that state alone.
 */
#include "support/SimPixelMapping.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <QtEndian>

#include <zlib.h>

#include <cstring>

namespace {

// receive() takes the whole run from kTesting to kBlackoutOff as commands with a payload. That
// includes 235, which has no name here and is handled as auto-place without the last-pixel mark.
constexpr uint8_t kTesting = 234, kLastPixel = 236, kBlackoutOn = 237,
                  kBlackoutOff = 238, kLiveEdit = 239, kRescan = 242;

// One layer: a 4-byte little-endian length, then a zlib stream of exactly
// that many bytes.
std::optional<QByteArray> inflateLayer(const QByteArray& in) {
    if (in.size() < 5) return std::nullopt;
    const uint32_t length = qFromLittleEndian<quint32>(in.constData());
    // Checked before the buffer is allocated, so a damaged length cannot ask for gigabytes.
    if (length > (64u << 20)) return std::nullopt;
    QByteArray out(qsizetype(length), '\0');
    // Goes in as the room available and comes back as the bytes written. A stream longer than
    // announced makes uncompress fail; a shorter one is caught by the comparison.
    uLongf outLength = length;
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &outLength,
                   reinterpret_cast<const Bytef*>(in.constData() + 4), uLong(in.size() - 4)) != Z_OK ||
        outLength != length)
        return std::nullopt;
    return out;
}

}  // namespace

// False means the packet is not one of these commands; a recognised but malformed one still
// returns true and is counted as refused. `fileIndex` matters for a live edit alone.
bool SimPixelMapping::receive(const char* data, size_t size, int fileIndex) {
    // Remote commands: a 12-byte head (length, "KlEStat" and a NUL, version,
    // op = the command's low byte), then either two bytes holding the
    // command's upper bits (14 bytes in all) or the payload.
    if (size < 14 || std::memcmp(data + 2, "KlEStat", 8) != 0) return false;
    const uint8_t op = uint8_t(data[11]);
    const bool fixtureOp = op >= kTesting && op <= kBlackoutOff;
    if (!fixtureOp && op != kLiveEdit && op != kRescan) return false;
    const uint16_t length = qFromBigEndian<quint16>(data);
    Command c;
    c.command = op;
    c.received = QDateTime::currentDateTimeUtc();
    // A fixture command with a wrong length is counted and still logged, then dropped before it
    // changes state. A malformed live edit or rescan returns without being logged.
    if (fixtureOp) {
        c.payload = QByteArray(data + 12, qsizetype(size - 12));
        if (length != size) ++refused_;
    } else if (size != 14 || length != 14 || data[12] != 0 || data[13] != 0) {
        ++refused_;
        return true;
    }
    commands_.push_back(c);
    // The log is bounded; the oldest command gives way.
    if (commands_.size() > kMaxCommands) commands_.pop_front();
    if (length != size) return true;

    switch (op) {
        case kLiveEdit:
            reload(fileIndex);
            break;
        case kRescan: {
            // Counted even when no folder is set and no report can be written.
            ++rescans_;
            // A scan leaves its report in the Kelo folder; files made after
            // it are not known to the server until the next one.
            QFile report(QDir(folder_).absoluteFilePath(QStringLiteral("../Media_Report.txt")));
            if (!folder_.isEmpty() && report.open(QIODevice::WriteOnly | QIODevice::Truncate))
                report.write("Media report: rescanned\n");
            break;
        }
        case kBlackoutOn:
        case kBlackoutOff: {
            const std::optional<Blackout> b = readBlackout(c.payload);
            if (!b) {
                ++refused_;
                break;
            }
            // All contexts share one key of their own, so ending the blackout of a single context
            // does not lift one that was set for all.
            const uint32_t key = b->allContexts ? kAllContexts : b->context;
            if (op == kBlackoutOn)
                blackedOut_.insert(key);
            else
                blackedOut_.erase(key);
            break;
        }
        default: {
            std::optional<FixturePayload> p = readFixturePayload(c.payload);
            if (!p) {
                ++refused_;
                break;
            }
            // A test command drops the auto-place state whether its list is empty or not, while
            // auto-place leaves the test display as it is. A payload that cannot be read has left
            // the switch by now, with both unchanged.
            if (op == kTesting) {
                // An empty list ends the test display and clears auto-place.
                autoPlaceLit_.reset();
                if (p->fixtures.empty())
                    testDisplay_.reset();
                else
                    testDisplay_ = std::move(p);
            } else {
                autoPlaceLastPixel_ = op == kLastPixel;
                autoPlaceLit_ = std::move(p);
            }
            break;
        }
    }
    return true;
}

// Big-endian layout: context at 0, uuid at 4, count at 20, position at 22, highlight at 24,
// lowlight at 28, then 4 bytes per fixture from 32.
std::optional<SimPixelMapping::FixturePayload> SimPixelMapping::readFixturePayload(
    const QByteArray& payload) {
    if (payload.size() < 32) return std::nullopt;
    const auto* b = reinterpret_cast<const uchar*>(payload.constData());
    const uint16_t n = qFromBigEndian<quint16>(b + 20);
    // The size must match the count exactly, which keeps the loop below inside the payload: 3
    // fixtures need 32 + 12 = 44 bytes.
    if (n > kMaxFixtures || payload.size() != 32 + 4 * qsizetype(n)) return std::nullopt;
    FixturePayload p;
    p.context = qFromBigEndian<quint32>(b);
    p.uuid = payload.mid(4, 16);
    p.position = qFromBigEndian<quint16>(b + 22);
    std::memcpy(p.highlight, b + 24, 4);
    std::memcpy(p.lowlight, b + 28, 4);
    p.fixtures.reserve(n);
    for (int i = 0; i < n; ++i) p.fixtures.push_back(qFromBigEndian<quint32>(b + 32 + 4 * i));
    return p;
}

// Four bytes of context, a zero, a flag of 0 or 1 for all contexts, and two zeros; other values
// are refused.
std::optional<SimPixelMapping::Blackout> SimPixelMapping::readBlackout(const QByteArray& payload) {
    if (payload.size() != 8) return std::nullopt;
    const auto* b = reinterpret_cast<const uchar*>(payload.constData());
    if (b[4] != 0 || b[5] > 1 || b[6] != 0 || b[7] != 0) return std::nullopt;
    return Blackout{qFromBigEndian<quint32>(b), b[5] == 1};
}

// Compares the number before the first dot by value, so "7.a.pmap" and "007.b.pmap" are both index
// 7. Two such files are ambiguous and give an empty path, as does no match.
QString SimPixelMapping::fileForIndex(int index) const {
    if (folder_.isEmpty() || index < 0) return {};
    QString found;
    const QStringList names = QDir(folder_).entryList({"*.pmap"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const qsizetype dot = name.indexOf('.');
        bool ok = false;
        const int number = name.left(dot).toInt(&ok);
        if (!ok || number != index) continue;
        if (!found.isEmpty()) return {};
        found = folder_ + "/" + name;
    }
    return found;
}

QByteArray SimPixelMapping::uuidOfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray data = file.readAll();
    // A property list in XML or binary form is read as it stands; other data must be two
    // compressed layers, one inside the other.
    if (!data.startsWith("<?xml") && !data.startsWith("bplist")) {
        const std::optional<QByteArray> inner = inflateLayer(data);
        const std::optional<QByteArray> plain = inner ? inflateLayer(*inner) : std::nullopt;
        if (!plain) return {};
        data = *plain;
    }
    const QVariant dict = PropertyList::read(data);
    const QUuid uuid = QUuid::fromString(dict.toMap().value("uuid").toString());
    // A missing or unreadable uuid parses as null and is returned empty; otherwise the result is
    // 16 bytes.
    return uuid.isNull() ? QByteArray() : uuid.toRfc4122();
}

// Replaces the previous file even when none is found, so a failed look-up leaves path and uuid
// empty. A file without a readable uuid keeps its path with an empty uuid.
void SimPixelMapping::reload(int fileIndex) {
    ++reloads_;
    loadedFile_ = fileForIndex(fileIndex);
    loadedUuid_ = loadedFile_.isEmpty() ? QByteArray() : uuidOfFile(loadedFile_);
}
