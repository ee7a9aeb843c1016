/*
 * Polls servers, files their answers and sends preferences and commands to them. Each run of the
 * scheduler first drops servers whose presence messages have stopped, then gathers status requests
 * and preference dictionary requests into one batch for the socket. Replies come back through
 * receive, which finds the server by address and updates its object and the change bits of the
 * table. A large dictionary can be parsed beforehand on another thread and passed in ready made. A
 * filed dictionary clears the flag that makes the scheduler ask for it, so polling then moves on
 * to status.
 */
#include "serverlink/channels/StatusChannel.h"

#include "foundation/KeloPrintfLog.h"
#include "foundation/OmLog.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KeloServerTable.h"
#include "serverlink/KlDatagramSocket.h"
#include "serverlink/KlECMessage.h"
#include "serverlink/KlEStatMessage.h"
#include "serverlink/KlSockets.h"
#include "serverlink/ServerLinkLog.h"
#include "serverlink/ServerLinkNotifications.h"
#include "serverlink/StatusReplyWalker.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <deque>

namespace {

// A stalled main thread shows as a gap between two runs longer than this
// (seconds); nobody is dropped for kGracePeriod seconds after it.
constexpr double kStallGap = 1.0;
// Added to the time of the late run: after runs at 10.0 and 13.0 the gap is 3 s, so nobody is
// dropped until after 14.2.
constexpr double kGracePeriod = 1.2;

// A NUL inside a key or value would end it early on the server's side.
bool fitsAsCText(const QByteArray& text, const char* what) {
    // QByteArray knows its length and can hold a NUL, so this has to be looked for. The logged
    // text is cut to 64 bytes and, printed with %s, stops at the NUL.
    if (!text.contains('\0')) return true;
    OmLogNoFlood(kOmLogWarning, "%s '%s' holds a NUL: not sent\n", what, text.left(64).constData());
    return false;
}

// Writes a nested value as one line of text for the log, calling itself for each map entry and
// list element. A map with a = 1 and b = the list 2, 3 gives {a = 1; b = (2, 3);}.
QString describe(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap) {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << QString("%1 = %2;").arg(it.key(), describe(it.value()));
        return "{" + parts.join(' ') + "}";
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList parts;
        for (const QVariant& v : value.toList()) parts << describe(v);
        return "(" + parts.join(", ") + ")";
    }
    return value.toString();
}

// Dictionaries read lately, by their text; the oldest goes first.
class PrefsDictCache {
public:
    // About two rounds of answers from a couple of thousand servers.
    static constexpr qsizetype kMaxBytes = 8 << 20;  // of text held

    // The pointer refers into the hash, so copy the value before the next insert. A hit does not
    // move the text back in the order: eviction goes by when a text was inserted, not by when it
    // was last used.
    const QVariant* find(const QByteArray& text) const {
        const auto it = read_.constFind(text);
        return it == read_.constEnd() ? nullptr : &*it;
    }
    void insert(const QByteArray& text, const QVariant& value) {
        // Makes room before storing. With 8,388,000 bytes held and a new text of 1,000, the sum is
        // above the limit of 8,388,608, so the oldest texts go until it fits. A text larger than
        // the limit empties the cache and is then stored alone.
        while (!order_.empty() && bytes_ + text.size() > kMaxBytes) {
            bytes_ -= order_.front().size();
            read_.remove(order_.front());
            order_.pop_front();
        }
        // A second entry in order_ for the same key would count its bytes twice and break the
        // match between order_ and read_.
        if (read_.contains(text)) return;
        read_.insert(text, value);
        order_.push_back(text);
        bytes_ += text.size();
    }

private:
    QHash<QByteArray, QVariant> read_;
    std::deque<QByteArray> order_;  // the keys of read_, oldest first
    // Sum of the sizes of the texts in order_. The parsed values take memory too but are not
    // counted.
    qsizetype bytes_ = 0;
};

}  // namespace

StatusChannel::StatusChannel(KlDatagramSocket& socket, KeloServerTable& servers,
                             uint16_t statusPort, uint16_t prefsPort)
    : socket_(socket),
      servers_(servers),
      net_(servers.networkInterface()),
      statusPort_(statusPort),
      prefsPort_(prefsPort) {}

bool StatusChannel::open() {
    return socket_.open();
}

void StatusChannel::close() {
    socket_.close();
}

bool StatusChannel::isOpen() const {
    return socket_.isOpen();
}

ssize_t StatusChannel::send(const QByteArray& datagram, uint32_t address, uint16_t port) {
    return socket_.send(datagram, address, port);
}

uint32_t StatusChannel::destination(const KeloObject* kelo) const {
    return net_.convertLocalAddress(kelo->address());
}

bool StatusChannel::check(bool ok, uint32_t source, const char* what, size_t size,
                          const QString& how) const {
    if (!ok) logRefusedDatagram("status", source, what, size, how);
    return ok;
}

// --- Scheduler -------------------------------------------------------------------

void StatusChannel::runStatus() {
    const double now = KeloObject::now();
    // Presence messages are handled on the main thread, so during a stall no server's time is
    // refreshed and all would look lost at once. The grace period lets waiting messages be handled
    // first. A lastRunStatus_ of 0 means the first run, which has no gap to measure.
    if (lastRunStatus_ != 0 && now - lastRunStatus_ > kStallGap) gracePeriod_ = now + kGracePeriod;
    const double cutoff = now - servers_.plocTimeout();
    static const QByteArray prefsDictRequest = KlEStatMessage::prefsDictRequest();
    // The tick's polls go out as one batch. Status requests are written to
    // requests_ first and pointed at once it has stopped growing.
    requests_.clear();
    // clear() keeps the capacity of the vectors, so their memory is used again on the next tick.
    polls_.clear();
    prefsWanted_.clear();
    for (const auto& [name, object] : servers_.keloes()) {
        KeloObject* kelo = object.get();
        // With a timeout of 10 s and now at 100, the cutoff is 90: a server last heard at 89.5 is
        // lost, one heard at 90 is kept.
        if (kelo->lastPLocValid() && kelo->lastPLoc() < cutoff && now > gracePeriod_) {
            if (servers_.plocReport()) {
                const uint32_t a = kelo->address();
                kelo::printf("### Lost contact with %u.%u.%u.%u: '%s'\n", a >> 24, (a >> 16) & 255,
                             (a >> 8) & 255, a & 255, qPrintable(name));
            }
            servers_.removeCurrent(name);
            // Keeps the loss from being handled again on each tick. The next presence message
            // makes the time valid again.
            kelo->setLastPLocValid(false);
            kelo->setIsRunning(false);
            // With no address the server is neither polled nor sent commands. It also makes the
            // next presence message count as an address change, whichever address it comes from.
            kelo->setAddress(0, 0);
            kelo->setProgressSecs(0);
            kelo->setProgressMax(0);
            kelo->setGeneralStatusArrived(0.0);
            // What is known of the preferences may be out of date when the server returns, so its
            // dictionary is asked for before status polling resumes.
            kelo->setNeedsPrefUpdate(true);
            kelo->setEthIfName(QString());
            continue;
        }
        if (kelo->address() == 0 || !kelo->active() || !kelo->isRunning()) continue;
        // A dictionary with fewer than two entries counts as missing, so such a server is asked
        // for it again even after one was filed.
        if (kelo->prefsDict().size() >= 2 && !kelo->needsPrefUpdate()) {
            const KlReqV4 request = kelo->request();
            if (request.type == KlReqV4::kNone) continue;
            const uint32_t to = kelo->isLocalIP() ? kLoopbackAddress : destination(kelo);
            initStatusRequest(&requests_.emplace_back(), kKlEOpStatusRequest, &request);
            // Null data marks a status poll whose pointer is filled in below. Taking the address
            // of the request now would leave it dangling if requests_ grew and moved its elements.
            polls_.push_back({nullptr, sizeof(kle_v3_statreq), to, statusPort_});
            kelo->updatePolledPrefsWithGracePeriod(gracePeriod_);
        } else {
            prefsWanted_.push_back(destination(kelo));
        }
    }
    // Each request is answered with a whole dictionary, several kilobytes:
    // a thousand servers asked in one tick answer faster than the socket
    // drains, and their replies overflow its buffer. Beyond kPrefsPerTick
    // the servers take turns, one batch a tick.
    const size_t wanted = prefsWanted_.size();
    const size_t asked = std::min(wanted, kPrefsPerTick);
    // When everyone fits in one tick there are no turns to keep, and the next overflow starts from
    // the front.
    if (wanted <= kPrefsPerTick) prefsTurn_ = 0;
    for (size_t i = 0; i < asked; ++i) {
        if (gServerLinkVerbose) kelo::puts("getting prefs");
        polls_.push_back({prefsDictRequest.constData(), size_t(prefsDictRequest.size()),
                          prefsWanted_[(prefsTurn_ + i) % wanted], prefsPort_});
    }
    // With 100 servers wanted the ticks start at 0, 32, 64 and 96; the last one takes 96 to 99 and
    // wraps to 0 to 27, so the next starts at 28. The turn is a position in a list rebuilt each
    // tick, not a particular server, and the modulo above keeps it in range when the list shrinks.
    if (wanted > kPrefsPerTick) prefsTurn_ = (prefsTurn_ + asked) % wanted;
    size_t next = 0;
    for (KlOutgoingDatagram& d : polls_) {
        // Status polls were added to polls_ and requests_ in the same order, so counting the null
        // entries pairs each with its request. Dictionary polls already have data and are passed
        // over.
        if (!d.data) d.data = reinterpret_cast<const char*>(&requests_[next++]);
    }
    socket_.sendBatch(polls_.data(), polls_.size());
    // Cleared only once it has run out, after the loop above has used it for the loss test.
    if (now > gracePeriod_) gracePeriod_ = 0;
    lastRunStatus_ = now;
}

// --- Receiving ---------------------------------------------------------------------

QVariant StatusChannel::decodePrefsDict(const char* data, size_t size) {
    if (KlEStatMessage::acceptDatagram(data, size) != KlDatagramKind::ServerMessage ||
        KlEStatMessage::op(data, size) != kKlEOpPrefsDict)
        return {};
    QByteArray text;
    // No reason is asked for here: the main thread reads a refused datagram again and does the
    // logging.
    if (!KlEStatMessage::readPrefsDict(data, size, &text, nullptr) || text.isEmpty()) return {};
    // A server whose dictionary is late is asked again every tick and
    // answers each time: thousands of them at once would otherwise be read
    // over and over, slower than they arrive.
    thread_local PrefsDictCache cache;
    // The cache is per thread, so it needs no lock. The key is the text alone, so servers that
    // send the same dictionary share one parsed result.
    if (const QVariant* known = cache.find(text)) return *known;
    QVariant prefs = PropertyList::read(text);
    // Text that is no dictionary is cached as an invalid value, so it is not parsed here again
    // either.
    if (prefs.typeId() != QMetaType::QVariantMap) prefs = QVariant();
    cache.insert(text, prefs);
    return prefs;
}

void StatusChannel::receive(const char* data, size_t size, bool local, uint32_t clientAddr,
                            const QVariant& decoded) {
    const int op = KlEStatMessage::op(data, size);
    KeloObject* kelo = servers_.keloObjectForAddress(clientAddr, local);
    switch (op) {
        case kKlEOpStatusReply:
            // The reply is filed into the object, and the changes this returns are passed on to
            // the table.
            if (kelo) servers_.addChanges(fileStatusReply(kelo, data, size, KeloObject::now()));
            break;
        case kKlEOpPrefsDict: {
            if (!kelo) break;
            // The dictionary was already parsed on the receive thread, so the main thread skips
            // the slow reading below.
            if (decoded.typeId() == QMetaType::QVariantMap) {
                filePrefsDict(kelo, decoded.toMap());
                break;
            }
            QByteArray text;
            QString why;
            // The second check runs only if the first passed, so a datagram gives at most one of
            // these two messages.
            if (!check(KlEStatMessage::readPrefsDict(data, size, &text, &why), clientAddr,
                       "preference dictionary", size, why) ||
                !check(!text.isEmpty(), clientAddr, "preference dictionary", size, "it is empty"))
                break;
            QString error;
            const QVariant prefs = PropertyList::read(text, &error);
            // The reason tells two cases apart: text that parsed into something other than a
            // dictionary, and text that did not parse, where the parser's own error is given.
            if (!check(prefs.typeId() == QMetaType::QVariantMap, clientAddr,
                       "preference dictionary", size,
                       prefs.isValid() ? QString("it is no dictionary") : error))
                break;
            filePrefsDict(kelo, prefs.toMap());
            break;
        }
        case kKlEOpOnePref:
            if (kelo) handleOnePref(kelo, data, size, clientAddr);
            break;
        // Known operations that need no action here; listing them keeps them out of the unknown
        // message log below.
        case kKlEOpStatusRequest:
        case kKlEOp12:
        case kKlEOp254:
            break;
        default:
            check(false, clientAddr, "server message", size,
                  QString::asprintf("unknown KlEStat %d bytes, op %d", int(size), op));
            break;
    }
}

void StatusChannel::filePrefsDict(KeloObject* kelo, const QVariantMap& prefs) {
    kelo->setPrefsDict(prefs);
    kelo->addChanges(8);
    // Stops runStatus from asking for the dictionary, provided it has at least two entries.
    kelo->setNeedsPrefUpdate(false);
    servers_.addChanges(KeloServerTable::kPrefsBits);
    // Comes after setPrefsDict so that the new dictionary is in place by then.
    kelo->rereadMixesIfWanted();
}

// Puts one value into the server's dictionary by copying the map, changing the entry and storing
// the map again. Change bits are set whenever the value differs, but the further notice at the end
// is given only for a differing value that is the first at the present update count.
void StatusChannel::handleOnePref(KeloObject* kelo, const char* data, size_t size,
                                  uint32_t source) {
    QByteArray key, value;
    QString why;
    if (!check(KlEStatMessage::readOnePref(data, size, &key, &value, &why), source,
               "preference value", size, why))
        return;
    const QString keyString = QString::fromUtf8(key);
    QVariantMap prefs = kelo->prefsDict();
    const auto entry = prefs.find(keyString);
    // A value for a key the dictionary lacks has nowhere to go: it changes
    // nothing, so it must not be reported as a change either.
    if (entry == prefs.end() || entry->typeId() != QMetaType::QVariantMap) return;
    QVariantMap item = entry->toMap();
    // Also true when the value did not parse, so a bad value is not reported as a change.
    const bool unchanged = setPrefValue(QString::fromUtf8(value), keyString, &item);
    if (!unchanged) {
        kelo->addChanges(8);
        servers_.addChanges(KeloServerTable::kPrefsBits);
    }
    const auto updates = item.constFind("_prefUpdates");
    // The entry carries the update count at which it was last received. If the object's count is 5
    // and the entry says 4, this is the first answer for 5 and the entry is stamped with 5 below.
    const bool current = updates != item.constEnd() && updates->toLongLong() == kelo->prefUpdates();
    if (!current) item.insert("_prefUpdates", qint64(kelo->prefUpdates()));
    prefs.insert(keyString, item);
    kelo->setPrefsDict(prefs);
    if (current || unchanged) return;
    const auto polled = kelo->polledPrefs().find(keyString);
    // Only preferences on the object's polled list lead to a further notice.
    if (polled == kelo->polledPrefs().end()) return;
    // Poll type 2 is announced by a notification that carries the preference name but no server;
    // other types only set change bits.
    if (polled->second.pollType == 2) {
        if (keyString == "mixes") kelo->rereadMixesIfWanted();
        NotificationCenter::defaultCenter().post(kKeloPrefChangedNotification, nullptr,
                                                 {{"prefName", keyString}});
    } else {
        kelo->addChanges(16);
        servers_.addChanges(KeloServerTable::kServerBits);
    }
}

bool StatusChannel::setPrefValue(const QString& value, const QString& key, QVariantMap* item) {
    if (!item) return false;
    QVariant result = value;
    const QString type = item->value("_type").toString();
    // These two types arrive as property list text and are stored parsed. For other types the
    // value is stored as the string it came as.
    if (type == "s_array" || type == "dict") {
        QString error;
        result = PropertyList::read(value.toUtf8(), &error);
        if (!result.isValid()) {
            // Keeping the old value beats storing nothing under "_value".
            OmLogNoFlood(kOmLogWarning, "preference '%s': value does not parse (%s)\n",
                         qPrintable(key), qPrintable(error));
            return true;
        }
    }
    const auto old = item->constFind("_value");
    // An entry without a valid old value counts as changed, whatever arrives.
    const bool equal = old != item->constEnd() && old->isValid() && *old == result;
    item->insert("_value", result);
    return equal;
}

// --- Sending -------------------------------------------------------------------------

void StatusChannel::getPrefValue(const QString& key, KeloObject* kelo) {
    if (!kelo || kelo->address() == 0 || key.isNull()) return;
    const QByteArray k = key.toUtf8();
    if (!fitsAsCText(k, "preference key")) return;
    const QByteArray datagram = KlEStatMessage::getPrefRequest(k);
    if (datagram.isEmpty()) return;
    send(datagram, destination(kelo), prefsPort_);
}

void StatusChannel::setPref(const QString& pref, const QString& value, KeloObject* kelo,
                            uint16_t flags) {
    if (!kelo || pref.isNull() || value.isNull()) return;
    QString key = pref;
    const QVariantMap& prefs = kelo->prefsDict();
    // The aliases can be searched only when a dictionary is there. A name that is itself a key
    // wins over an alias, and a name found in neither way is sent as given.
    if (kelo->hasPrefsDict() && !prefs.contains(key)) {
        for (auto it = prefs.begin(); it != prefs.end(); ++it) {
            const QVariant alias = it->toMap().value("_alias");
            if (alias.typeId() == QMetaType::QString && alias.toString() == pref) {
                // If the entry "k1" has the alias "Volume", then setting "Volume" sends the key
                // "k1".
                key = it.key();
                break;
            }
        }
    }
    // Tests the resolved key, so an alias of "mixes" counts too. It stands before the address test
    // and so also runs for a server that has no address at present.
    if (key == "mixes") kelo->rereadMixesIfWanted();
    if (kelo->address() == 0) return;
    const QByteArray k = key.toUtf8(), v = value.toUtf8();
    if (!fitsAsCText(k, "preference key") || !fitsAsCText(v, "preference value")) return;
    const QByteArray datagram = KlEStatMessage::setPrefRequest(k, v, flags);
    if (datagram.isEmpty()) return;
    // Noted only after the tests above have passed, so a change that is refused leaves no trace in
    // the object. The result of the send itself is not looked at.
    kelo->anticipatePrefUpdates();
    kelo->notePrefSent(key);
    send(datagram, destination(kelo), prefsPort_);
}

void StatusChannel::KeloRemoteNotification(const Notification& notification) {
    const QVariantMap& info = notification.userInfo;
    const int type = info.value("type").toInt();
    // A missing type reads as 0 and ends up here as well.
    if (type != 1 && type != 2) {
        kelo::printf("ERROR: unhandled KeloRemoteNotification %s\n", qPrintable(describe(info)));
        return;
    }
    KeloObject* kelo = servers_.keloObjectForName(info.value("fixtureName").toString());
    if (!kelo) return;
    const QString prefName = info.value("prefName").toString();
    if (type == 1) {
        getPrefValue(prefName, kelo);
        return;
    }
    // Must run before the dictionary is cleared below, since setPref uses it to resolve an alias.
    setPref(prefName, info.value("prefValue").toString(), kelo);
    if (prefName == "alias") {
        // The server's name changes: read it all afresh.
        kelo->setGeneralStatusArrived(0.0);
        kelo->clearPrefsDict();
        // Makes runStatus ask for the whole dictionary in place of status until a new one is
        // filed.
        kelo->setNeedsPrefUpdate(true);
    }
}

void StatusChannel::sendKeloRemoteCommand(int command, const QString& kelo) {
    const KeloObject* k = servers_.keloObjectForName(kelo);
    if (command == 0 || !k || k->address() == 0) return;
    // Without data the command goes to the server's own address.
    send(KlEStatMessage::remoteCommand(uint32_t(command)), k->address(), prefsPort_);
}

void StatusChannel::sendKeloRemoteCommand(int command, const QString& kelo,
                                          const QByteArray& data) {
    const KeloObject* k = servers_.keloObjectForName(kelo);
    if (command == 0 || !k || k->address() == 0) return;
    const QByteArray datagram = KlEStatMessage::remoteCommandWithData(uint32_t(command), data);
    if (datagram.isEmpty()) return;
    // Unlike the form without data, this one sends to the converted address.
    send(datagram, destination(k), prefsPort_);
}

// Takes the address as given and looks up no server, so it also reaches a computer that is not in
// the table.
void StatusChannel::forceSendKeloRemoteCommand(int command, uint32_t rawIPAddress) {
    if (command == 0 || rawIPAddress == 0) return;
    send(KlEStatMessage::remoteCommand(uint32_t(command)), rawIPAddress, prefsPort_);
}

void StatusChannel::sendKeloDaemonCommand(uint32_t command, const QString& kelo) {
    const KeloObject* k = servers_.keloObjectForName(kelo);
    if (command == 0 || !k || k->address() == 0) return;
    send(KlECMessage::command(command), destination(k), statusPort_);
}

void StatusChannel::sendKeloDaemonCommand(uint32_t command, const QVariant& data,
                                          const QString& kelo) {
    const KeloObject* k = servers_.keloObjectForName(kelo);
    // A server that is not running is not refused here; only its address matters.
    if (command == 0 || !k || k->address() == 0) return;
    QByteArray bytes;
    if (data.typeId() == QMetaType::QString)
        bytes = data.toString().toUtf8() + '\0';
    else if (data.typeId() == QMetaType::QByteArray)
        bytes = data.toByteArray();
    // Data of another type leaves `bytes` empty, and the command is still built. The string "abc"
    // gives four bytes, its NUL included.
    const QByteArray datagram = KlECMessage::commandWithData(command, bytes);
    if (datagram.isEmpty()) return;
    send(datagram, destination(k), statusPort_);
}

void StatusChannel::setKeloCollectionID(int collectionID, KeloObject* kelo) {
    if (!kelo || kelo->address() == 0) return;
    // The ID is narrowed to eight bits, so callers must keep it within 0 to 255.
    send(KlECMessage::collectionAssignment(uint8_t(collectionID)), destination(kelo), statusPort_);
}

void StatusChannel::requestLayerDetail(int layer, KeloObject* kelo) {
    // The layer must be below the count held in the object, so nothing is requested while that
    // count is 0. The other conditions match those under which runStatus polls a server.
    if (!kelo || layer < 0 || layer >= kelo->layerCount() || kelo->address() == 0 ||
        !kelo->active() || !kelo->isRunning())
        return;
    const uint32_t to = kelo->isLocalIP() ? kLoopbackAddress : destination(kelo);
    // The top bit marks the request as one for a single layer and the low bits hold its index:
    // layer 3 is sent as 0x8003.
    send(KlEStatMessage::statusRequest(uint16_t(0x8000 | layer)), to, statusPort_);
}

ssize_t StatusChannel::sendMsg(const char* bytes, size_t length, KeloObject* kelo) {
    if (!kelo || !bytes) return -1;
    return send(QByteArray(bytes, qsizetype(length)), destination(kelo), prefsPort_);
}
