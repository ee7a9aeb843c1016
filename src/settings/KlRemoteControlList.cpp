// Entries, display order, value checks and edits of the preference list.

#include "settings/KlRemoteControlList.h"

#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "hud/views/VNSViewCategory.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KlPatchCommon.h"
#include "settings/KlRemoteControlListDelegate.h"
#include "settings/KlSettingsNotifications.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <arpa/inet.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The row order lives inside the preference dictionary itself, as a list under this key beside the
// entries, which are maps. Code that walks the dictionary must therefore skip values that are not
// maps.
const QString kSortedKeys = QStringLiteral("_sorted_keys_");
const QString kValue = QStringLiteral("_value");
const QString kType = QStringLiteral("_type");
const QString kRange = QStringLiteral("_rng");
const QString kDmxUniverse = QStringLiteral("DMX_Univ");
const QString kDmxProtocol = QStringLiteral("DMX_Protocol");
const QString kOutputsAndMixes = QStringLiteral("Outputs & Mixes");
const QString kOscHeartbeatDest = QStringLiteral("osc_heartbeat_dest");

// Answers in place of a delegate that was not set, so the calls through delegate() in this class
// need no null check.
KlRemoteControlListDelegate& silentDelegate() {
    static KlRemoteControlListDelegate none;
    return none;
}

// The leading number of a text, as the server's own readers take it.
double leadingNumber(const QString& text) {
    // Only the start of the text has to be a number: " 4.7 dB" gives 4.7 and "12abc" gives 12.
    // Text that starts with anything else gives 0, so a caller cannot tell "abc" from "0" here;
    // plainNumber is for callers that must.
    static const QRegularExpression number(
        QStringLiteral("^\\s*([+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// Any finite number: the ranges are the preference's own, told in its words.
const NumberReader kAnyPrefNumber = NumberReader::real(-DBL_MAX, DBL_MAX);

// Keeps a failed reading apart from a real 0: callers test the optional before they use the
// number.
std::optional<double> numberOf(const NumberReading& reading) {
    return reading.ok ? std::optional<double>(reading.value) : std::nullopt;
}

std::optional<double> plainNumber(const QString& text) {
    return numberOf(kAnyPrefNumber.read(text));
}

// "_rng" is a point text "{minimum, maximum}".
std::optional<std::pair<float, float>> readRange(const QVariant& range) {
    // The braces may be missing, but there must be exactly two numbers: "{0, 255}" and "0,255"
    // both give 0 and 255, while "{0}" or "{0, x}" gives no range at all.
    QString text = prefValueText(range).trimmed();
    if (text.startsWith('{') && text.endsWith('}')) text = text.mid(1, text.size() - 2);
    const QStringList parts = text.split(',');
    if (parts.size() != 2) return std::nullopt;
    const std::optional<double> lo = plainNumber(parts[0]), hi = plainNumber(parts[1]);
    if (!lo || !hi) return std::nullopt;
    return std::make_pair(float(*lo), float(*hi));
}

// Brings a value that may be an object or its written form to an object. Lists and maps pass
// through unchanged, text and bytes are parsed, and everything else, blank text included, gives an
// invalid QVariant. Callers check the type of the result to learn whether they got the container
// they need.
QVariant asPropertyList(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap)
        return value;
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray) return {};
    const QByteArray text =
        value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
    if (text.trimmed().isEmpty()) return {};
    return PropertyList::read(text);
}

// An output configuration carries each screen's "screen_uid", which differs
// between machines; two configurations are compared without it.
QVariantMap withoutScreenUids(QVariantMap dict) {
    // Looks one level down only: each map directly inside the dictionary loses its own
    // "screen_uid". The argument is a copy, so the stored configuration keeps its ids.
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (it->typeId() != QMetaType::QVariantMap) continue;
        QVariantMap inner = it->toMap();
        if (inner.remove(QStringLiteral("screen_uid"))) *it = inner;
    }
    return dict;
}

// The sort fields of one entry, taken out once so that the many comparisons of a sort need not
// open the entry's map again. A groupRank of -1 means either no group or a group outside the fixed
// order; whether group is empty tells the two apart.
struct SortRecord {
    QString key;
    QString group;  // empty: none
    int groupRank = -1;
    int idx = 0;
    QString alias;
};

SortRecord sortRecord(const QString& key, const QVariantMap& entry) {
    SortRecord r;
    r.key = key;
    const QVariant group = entry.value(QStringLiteral("_group"));
    if (group.typeId() == QMetaType::QString) r.group = group.toString();
    if (!r.group.isEmpty()) r.groupRank = int(KlRemoteControlList::groupOrder().indexOf(r.group));
    // An entry without "_idx" gets 0 here, which compareRecords takes as having no place of its
    // own.
    r.idx = prefIntValue(entry.value(QStringLiteral("_idx")));
    r.alias = entry.value(QStringLiteral("_alias")).toString();
    return r;
}

// Reduces a string comparison, which may return any magnitude, to -1, 0 or 1, the values the other
// branches of compareRecords return.
int sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// Groups of the fixed order come first, in that order, then the others by
// name: comparing an unknown group by name with a known one by rank would
// not be a consistent order, which sorting cannot take.
int compareRecords(const SortRecord& a, const SortRecord& b) {
    // Entries with a group come before those without one, whatever their index or alias, so the
    // ungrouped rows end up together after the last group.
    const bool ga = !a.group.isEmpty(), gb = !b.group.isEmpty();
    if (ga != gb) return ga ? -1 : 1;
    if (ga && a.group != b.group) {
        if (a.groupRank >= 0 && b.groupRank >= 0) return a.groupRank < b.groupRank ? -1 : 1;
        if (a.groupRank >= 0) return -1;
        if (b.groupRank >= 0) return 1;
        return sign(QString::compare(a.group, b.group));
    }
    // Within one group the numbered entries come first in rising order, and those with index 0
    // follow: indexes 0, 3 and 1 are shown as 1, 3, 0. Two equal indexes, two zeros included, are
    // left to the alias.
    if (a.idx != b.idx) {
        if (a.idx != 0 && b.idx != 0) return a.idx < b.idx ? -1 : 1;
        return a.idx != 0 ? -1 : 1;
    }
    return sign(QString::compare(a.alias, b.alias));
}

// A bound or value of a real preference as the operator reads and types
// numbers: 1.500 in English, 1,500 in German.
QString realText(double value) {
    return NumberReader::typedText(value, 3);
}

QString numberWarning(const QString& type, const QString& text, float lo, float hi) {
    // An emptied field is told as every other number field tells it.
    if (text.trimmed().isEmpty()) return QStringLiteral("A number is needed.");
    // Bounds of a whole-number row are cut to integers for the message, so the operator does not
    // read decimals in a row that refuses them.
    const bool real = type == QLatin1String("float");
    return QStringLiteral("New value %1 is not a number.\nMinimum is %2, Maximum is %3")
        .arg(NumberReader::quoted(text), real ? realText(lo) : QString::number(int(lo)),
             real ? realText(hi) : QString::number(int(hi)));
}

// A number as the server reads it: C notation, whole numbers without a point.
QString serverNumberText(double n) {
    return NumberReader::typedText(n, QLocale::FloatingPointShortest, QLocale::c());
}

// The value is narrowed to float because the bounds are floats. A minimum of 0.1 is held as about
// 0.1000000015, so a typed 0.1 compared as a double would fall below its own minimum.
bool within(double n, float lo, float hi) {
    return float(n) >= lo && float(n) <= hi;
}

// The checks of the few text preferences whose parts have ranges.
QString checkTextParts(const QString& key, const QString& text, float lo, float hi) {
    // The range applies to each of the three parts, not to the text as a whole: with a range of 0
    // to 255, "255,128,0" passes, while "255,300,0" and "255,128" are refused.
    if (key == QLatin1String("pixmap_rgba_whiteVal") ||
        key == QLatin1String("pixmap_rgbw2_whiteVal") ||
        key == QLatin1String("pixmap_rgbl_whiteVal")) {
        const QStringList parts = text.split(',');
        if (parts.size() != 3)
            return QStringLiteral("Invalid value.\nRequires 3 comma-separated values (r,g,b)");
        for (const QString& part : parts) {
            const std::optional<double> n = plainNumber(part);
            if (!n || !within(*n, lo, hi))
                return QString::asprintf("New value(s) out of range.\nMinimum is %d, Maximum is %d",
                                         int(lo), int(hi));
        }
        return {};
    }
    if (key == kOscHeartbeatDest) {
        const QStringList parts = text.split(':');
        if (parts.size() != 2)
            return QStringLiteral(
                "Invalid value.\nRequires 2 values separated by a colon (IPAddress:Port)");
        // inet_pton accepts only a dotted IPv4 address, so a host name is refused. An IPv6 address
        // fails earlier, since its colons split the text into more than two parts. The port must
        // lie in 2001 to 65535, so 2000 is refused. This branch does not use lo and hi, which lets
        // a caller without a range pass zeros.
        in_addr address{};
        const QByteArray host = parts[0].trimmed().toLatin1();
        if (inet_pton(AF_INET, host.constData(), &address) != 1 ||
            !NumberReader::integer(2001, 65535).read(parts[1]).ok)
            return QStringLiteral(
                "Invalid value.\nRequires a valid, correctly formatted IP address and port "
                "number 2001 - 65535");
        return {};
    }
    if (key == QLatin1String("playback_ease_vals")) {
        const QStringList parts = text.split(',');
        if (parts.size() != 3)
            return QStringLiteral(
                "Invalid value.\nRequires 3 comma-separated values (exp,percent,minSpd)");
        // Each part must satisfy both the entry's own range and the limits at its position.
        // "1.0,30,5" fails on the second part, because 30 is above 25, even when the entry's range
        // would allow it.
        const double limits[3][2] = {{0.1, 2.0}, {1, 25}, {0.5, 100}};
        for (int i = 0; i < 3; ++i) {
            const std::optional<double> n = plainNumber(parts[i]);
            if (!n || !within(*n, lo, hi) || *n < limits[i][0] || *n > limits[i][1])
                return QStringLiteral(
                    "New value out of range.\nexp 0.1-2.0, percent 1-25, minSpd 0.5-100");
        }
    }
    return {};
}

}  // namespace

// --- Value readers ---------------------------------------------------------------

bool prefBoolValue(const QVariant& value) {
    // Text is judged by the first character after blanks, one sign and any leading zeros: a digit
    // 1 to 9 or one of Y, y, T, t means true. So "YES", "true" and " +01" are true, while "0",
    // "No" and an empty text are false. Values that are neither bool nor text are true when they
    // are not 0.
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (value.typeId() != QMetaType::QString) return value.toDouble() != 0;
    const QString text = value.toString();
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i >= text.size()) return false;
    const QChar c = text[i];
    return QStringLiteral("YyTt123456789").contains(c);
}

// Fractions are cut towards zero, so "4.9" gives 4 and "-4.9" gives -4. Text without a leading
// number gives 0.
int32_t prefIntValue(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? 1 : 0;
    const double n =
        value.typeId() == QMetaType::QString ? leadingNumber(value.toString()) : value.toDouble();
    // The limits are tested before the cast, because converting a double outside the range of
    // int32_t is undefined in C++. The text "3000000000" therefore gives 2147483647.
    if (n >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (n <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(n);
}

float prefFloatValue(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return float(leadingNumber(value.toString()));
    return value.toFloat();
}

// The text form used for sending, comparing and messages. Lists and maps are written as OpenStep
// property lists, and an invalid value gives an empty text. A bool becomes "true" or "false",
// which prefBoolValue reads back by its first letter.
QString prefValueText(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QVariantMap) {
        QString error;
        const QByteArray text = PropertyList::write(value, PropertyList::Format::OpenStep, &error);
        if (text.isEmpty())
            OmLogNoFlood(kOmLogError, "[Preferences] value has no text form: %s\n",
                         qPrintable(error));
        return QString::fromUtf8(text);
    }
    if (!value.isValid()) return {};
    return value.toString();
}

// --- Set-up --------------------------------------------------------------------

KlRemoteControlList::KlRemoteControlList(KlE_Control_Status* link)
    : link_(link ? link : KlE_Control_Status::defaultObject()) {
    // The public constructor makes a pair: this list and a second one that shares its link and
    // knows this one as its left neighbour. The private constructor used for the second list
    // creates no further list, which ends the chain.
    right_.reset(new KlRemoteControlList(link_, this));
    incrToken_ = NotificationCenter::defaultCenter().addObserver(
        kKeloPref_IncrNotification, nullptr,
        [this](const Notification& n) { pref_IncrNotification(n); });
}

// The link is stored as given, with no fallback to the default object, because the public
// constructor has already settled which link the pair uses.
KlRemoteControlList::KlRemoteControlList(KlE_Control_Status* link, KlRemoteControlList* left)
    : link_(link), left_(left) {
    incrToken_ = NotificationCenter::defaultCenter().addObserver(
        kKeloPref_IncrNotification, nullptr,
        [this](const Notification& n) { pref_IncrNotification(n); });
}

KlRemoteControlList::~KlRemoteControlList() = default;

void KlRemoteControlList::setDelegate(KlRemoteControlListDelegate* delegate) {
    delegate_ = delegate;
}

// Null is allowed in setDelegate; callers here still get an object they can call.
KlRemoteControlListDelegate* KlRemoteControlList::delegate() const {
    return delegate_ ? delegate_ : &silentDelegate();
}

const QStringList& KlRemoteControlList::groupOrder() {
    // The position in this list is the rank that sortRecord looks up, so moving a name moves its
    // whole group on screen. A group that is not listed gets rank -1 and is placed after the
    // listed ones, by name.
    static const QStringList order{
        "Identity", "Audio", "Network",       "Core",        "Playback",    "Output",    "3D",
        "Misc",     "Patch", "Pixel Mapping", "Video Input", "Development", "Deprecated"};
    return order;
}

// --- Order -----------------------------------------------------------------------

int KlRemoteControlList::sortKeys(const QString& a, const QString& b,
                                  const QVariantMap& dictionary) {
    // Uses the same comparison as buildSortedKeys, so both agree on the order. A key without an
    // entry compares as one with no group, index 0 and an empty alias.
    return compareRecords(sortRecord(a, dictionary.value(a).toMap()),
                          sortRecord(b, dictionary.value(b).toMap()));
}

// Builds the flat list of rows, with group headers and preference keys mixed: two entries a and b
// in "Core" and an ungrouped c give "Core", a, b, c. Headers and keys are both plain strings;
// selectPref tells a header by its lack of an entry in the dictionary.
QVariantList KlRemoteControlList::buildSortedKeys(const QVariantMap& dictionary) {
    std::vector<SortRecord> records;
    records.reserve(size_t(dictionary.size()));
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        // Leaves out an order list stored earlier, and anything else that is not an entry.
        if (it->typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap entry = it->toMap();
        // Such an entry gets no row, but it stays in the dictionary and can still be looked up by
        // key.
        if (entry.contains(QStringLiteral("_dprct"))) continue;
        records.push_back(sortRecord(it.key(), entry));
    }
    // Entries that compare equal keep the order of the map, which is by key, so the same
    // dictionary gives the same rows every time.
    std::stable_sort(records.begin(), records.end(), [](const SortRecord& a, const SortRecord& b) {
        return compareRecords(a, b) < 0;
    });
    QVariantList keys;
    keys.reserve(qsizetype(records.size()) + groupOrder().size());
    QSet<QString> met;
    for (const SortRecord& r : records) {
        // The records are sorted by group, so the first record of a group is the right place for
        // its header, and the set keeps the header from being added again.
        if (!r.group.isEmpty() && !met.contains(r.group)) {
            met.insert(r.group);
            keys << r.group;
        }
        keys << r.key;
    }
    return keys;
}

// A missing order is how setDictionary recognises contents that have just been replaced. Something
// other than a list under the key counts as missing too, and the order is then built anew.
bool KlRemoteControlList::hasSortedKeys(const QVariantMap& dictionary) {
    const auto it = dictionary.constFind(kSortedKeys);
    return it != dictionary.constEnd() && it->typeId() == QMetaType::QVariantList;
}

QVariantList KlRemoteControlList::sortedKeys() const {
    if (!dictionary_) return {};
    // The server link replaces the dictionary's contents, order and all,
    // whenever the whole of it arrives again (a slow answer can come twice);
    // until the next tick stores the order, rows built meanwhile take it
    // from here rather than vanishing.
    if (!hasSortedKeys(*dictionary_)) return buildSortedKeys(*dictionary_);
    return dictionary_->value(kSortedKeys).toList();
}

void KlRemoteControlList::setDictionary(QVariantMap* dictionary) {
    // Callbacks of the list may come back here; two levels are enough.
    static int sNesting = 0;
    // The counter is shared by all lists. The first call raises it to 1 and a call from inside it
    // to 2; a third returns here, before the count is raised, so the Uncount guard has nothing to
    // undo for it.
    if (sNesting > 1) return;
    ++sNesting;
    struct Uncount {
        ~Uncount() { --sNesting; }
    } uncount;

    // The server link replaces a dictionary's contents without its order: a
    // dictionary without one is new even at the same place.
    bool reselect = true;
    // Reloading the selection would overwrite the numbers held in the editor. It is skipped only
    // when the dictionary is the same one with its order intact, and the selected entry still has
    // the type and the value the editor works on.
    if (dictionary && dictionary == dictionary_ && hasSortedKeys(*dictionary) &&
        !selectedPrefName_.isEmpty()) {
        const QVariantMap entry = dictionary->value(selectedPrefName_).toMap();
        reselect = !(entry.value(kType).toString() == selectedPrefType_ && entry.contains(kValue) &&
                     entry.value(kValue) == selectedPrefValues_);
    }
    // Another server's dictionary, or none: what the editor holds unsent
    // goes to the server it was typed for first.
    if (dictionary != dictionary_ && dictionary_ && !selectedPrefName_.isEmpty())
        delegate()->selectionWillChange();
    // Changes over only after selectionWillChange, because a commit made by the delegate in that
    // call is checked against and stored in the dictionary this member points to. The contents are
    // not copied: later edits are written straight into the caller's dictionary, which must
    // outlive its use here.
    dictionary_ = dictionary;
    // The order must be in place before dictionaryChanged, so that rows built in answer to it find
    // it stored.
    if (dictionary_ && !hasSortedKeys(*dictionary_))
        dictionary_->insert(kSortedKeys, buildSortedKeys(*dictionary_));
    delegate()->hideInRowEditors();
    // As the key is the one already selected, selectPref skips the step for leaving a row and only
    // reloads it from the new dictionary. If that dictionary has no such entry, the selection is
    // left as it was.
    if (reselect && !selectedPrefName_.isEmpty()) selectPref(selectedPrefName_, false);
    delegate()->dictionaryChanged();
}

// --- Values ----------------------------------------------------------------------

bool KlRemoteControlList::isValueValid(const QVariant& value, const QVariantMap& entry) {
    // Only the two container types are examined: their value must be, or parse to, the right kind
    // of container, so a map offered for an "s_array" is not valid. For other types it is enough
    // that a value exists.
    const QString type = entry.value(kType).toString();
    if (type == QLatin1String("s_array"))
        return asPropertyList(value).typeId() == QMetaType::QVariantList;
    if (type == QLatin1String("dict"))
        return asPropertyList(value).typeId() == QMetaType::QVariantMap;
    return value.isValid();
}

// Compares in the terms of the entry's type rather than by stored form: for an "int" the text "5"
// equals the number 5, and for a "bool" the text "YES" equals true. resetToDefault relies on this
// to avoid sending a value that changes nothing.
bool KlRemoteControlList::isValueEqual(const QVariant& value, const QVariantMap& entry) {
    const QString type = entry.value(kType).toString();
    const QVariant stored = entry.value(kValue);
    if (type == QLatin1String("bool")) return prefBoolValue(value) == prefBoolValue(stored);
    if (type == QLatin1String("int")) return prefIntValue(value) == prefIntValue(stored);
    if (type == QLatin1String("float")) return prefFloatValue(value) == prefFloatValue(stored);
    // A missing stored value is not equal to an empty text, so an empty default can still be sent
    // to an entry that has no value yet.
    if (type == QLatin1String("str") || type == QLatin1String("list"))
        return stored.isValid() && prefValueText(value) == prefValueText(stored);
    if (type == QLatin1String("s_array")) {
        if (!value.isValid() && !stored.isValid()) return true;
        const QVariant array = asPropertyList(value);
        if (array.typeId() != QMetaType::QVariantList) return false;
        if (stored.isValid()) return array == asPropertyList(stored);
        // With nothing stored, an empty array counts as equal only when it is the entry's own
        // default; another empty value is treated as a change.
        return array.toList().isEmpty() && value == entry.value(QStringLiteral("_dflt"));
    }
    if (type == QLatin1String("dict")) {
        if (!value.isValid() && !stored.isValid()) return true;
        const QVariant dict = asPropertyList(value);
        if (dict.typeId() != QMetaType::QVariantMap) return false;
        const QVariant storedDict = asPropertyList(stored);
        if (entry.value(QStringLiteral("_alias")).toString() != kOutputsAndMixes)
            return dict == storedDict;
        if (storedDict.typeId() != QMetaType::QVariantMap) return false;
        // For the output configuration a difference in "screen_uid" alone is not a change; other
        // dictionaries were compared in full just above.
        const QVariantMap mine = withoutScreenUids(dict.toMap());
        return mine == withoutScreenUids(storedDict.toMap()) || mine == storedDict.toMap();
    }
    // A type not handled above is reported and then counts as equal, so resetToDefault sends
    // nothing for it.
    OmLogNoFlood(kOmLogError, "[Preferences] unknown type '%s' for preference '%s'\n",
                 qPrintable(type), qPrintable(prefValueText(entry)));
    return true;
}

// An "_editor" field decides alone: a name not known here gives no editor, even if the entry also
// has a list or is an array. Only entries without that field are judged by type.
KlRemoteControlList::EditorView KlRemoteControlList::editorViewForEntry(const QVariantMap& entry) {
    const auto editor = entry.constFind(QStringLiteral("_editor"));
    if (editor != entry.constEnd()) {
        const QString name = editor->toString();
        if (name == QLatin1String("effect")) return EditorView::Effect;
        if (name == QLatin1String("alignment_rects")) return EditorView::Alignment;
        if (name == QLatin1String("camera_settings")) return EditorView::CameraSettings;
        return EditorView::None;
    }
    const QString type = entry.value(kType).toString();
    // The "_list" field is enough for the pop-up, whatever the type. As this test comes before the
    // one for "s_array", an array that carries a list gets the pop-up and not the item editor.
    if (type == QLatin1String("list") || entry.contains(QStringLiteral("_list")))
        return EditorView::ListSelector;
    if (type == QLatin1String("s_array")) return EditorView::StringList;
    return EditorView::None;
}

// Universe and protocol limit each other, so the new value of one is checked together with the
// stored value of the other. A new universe is replaced by the checked number and kept, with any
// message shown. A new protocol is kept as it is, and a universe that no longer fits is noted for
// later.
void KlRemoteControlList::applyDmxUniverseRule(const QString& key, double n, QVariant* value,
                                               QString* warning, bool* keepGoing) {
    // Drops what an earlier check noted, so that afterwards these fields speak only of the pair
    // checked now.
    deferredWarningKey_.clear();
    deferredWarningVal_.clear();
    const QVariantMap universeEntry = dictionary_->value(kDmxUniverse).toMap();
    const QVariantMap protocolEntry = dictionary_->value(kDmxProtocol).toMap();
    const int storedUniverse = prefIntValue(universeEntry.value(kValue));
    // Clamped before the cast, because a typed number such as 1e300 does not fit an int and
    // converting it would be undefined.
    const int universe = key == kDmxUniverse ? int(std::clamp(n, -1.0, 1e9)) : storedUniverse;
    const int protocol =
        key == kDmxProtocol ? (int64_t(n) & 0xFF) : prefIntValue(protocolEntry.value(kValue));
    const int maxOffset =
        universeEntry.value(QStringLiteral("_patchBlueprintsMaxUniverseOffset")).toInt();
    QString message;
    const int checked =
        KlPatchCommon::rangeCheckUniverse(universe, protocol != 0, maxOffset, &message);
    // keepGoing tells applyPrefValue that the warning explains a correction and is not a refusal:
    // the checked number is still stored and sent.
    if (key == kDmxUniverse) {
        *value = QString::number(checked);
        *warning = message;
        *keepGoing = true;
    } else if (checked != storedUniverse) {
        // The protocol goes first; the universe follows on the next pass.
        deferredWarningKey_ = kDmxUniverse;
        // The universe is remembered as it is stored now, not as the checked number.
        // applyPrefValue finds the key set and selects the universe's row once the protocol has
        // been posted.
        deferredWarningVal_ = prefValueText(universeEntry.value(kValue));
    }
}

// For values already in the server's notation, such as a default or a choice from a pop-up. False
// means that nothing was stored or sent.
bool KlRemoteControlList::setNewPrefValue(const QVariant& newValue, const QString& key) {
    return applyPrefValue(newValue, key, false, std::nullopt);
}

// For text the operator typed: number is what the field read from it, and an empty optional means
// it could not be read. The text itself is kept for the wording of a refusal.
bool KlRemoteControlList::setTypedPrefValue(const QString& typed, std::optional<double> number,
                                            const QString& key) {
    return applyPrefValue(typed, key, true, number);
}

// The one path by which a value reaches the server from this class. It checks, warns, stores the
// value in the local dictionary, posts it and then tells the delegate, in that order. A refused
// value leaves before the store, so the dictionary keeps the old one.
bool KlRemoteControlList::applyPrefValue(const QVariant& newValue, const QString& key, bool typed,
                                         std::optional<double> typedNumber) {
    // An empty text is still a valid QVariant and passes this test, so a text preference can be
    // cleared; only an invalid QVariant stands for no value.
    if (!newValue.isValid() || key.isEmpty() || !dictionary_) return false;
    const auto found = dictionary_->constFind(key);
    if (found == dictionary_->constEnd() || found->typeId() != QMetaType::QVariantMap) return false;
    QVariantMap entry = found->toMap();
    const QString type = entry.value(kType).toString();
    QVariant value = newValue;
    QString warning;
    bool keepGoing = false;
    const bool numberRow = type == QLatin1String("float") || type == QLatin1String("int");
    // A typed text was read once, in the operator's notation, by its field;
    // a value from elsewhere (the other server, a default) is in the server's.
    const QString text = prefValueText(value);
    const std::optional<double> n = typed ? typedNumber : plainNumber(text);
    // The server reads C notation: "2,5" would be 2 there, "1.234" 1.
    if (typed && numberRow && n) value = serverNumberText(*n);

    if (entry.contains(kRange)) {
        const auto range = readRange(entry.value(kRange));
        if (!range) {
            // An unreadable range is logged and no range check takes place; the value goes on as
            // if the entry had given no range.
            OmLogNoFlood(kOmLogError, "[Preferences] range '%s' of '%s' is not a point\n",
                         qPrintable(prefValueText(entry.value(kRange))), qPrintable(key));
        } else {
            const auto [lo, hi] = *range;
            // The pair rule needs both stored values. If either is missing, the universe or
            // protocol is checked against its own range like any other whole number.
            const bool dmx = type == QLatin1String("int") &&
                             (key == kDmxUniverse || key == kDmxProtocol) &&
                             dictionary_->value(kDmxUniverse).toMap().contains(kValue) &&
                             dictionary_->value(kDmxProtocol).toMap().contains(kValue);
            // A number too long for a line (1e300 written out in full) is
            // named by the text it was read from, elided as every refusal
            // names a long text.
            const auto refused = [&](const QString& number) {
                // Quoting adds two characters. A result of any other length means that the number
                // was shortened, and the text it was read from is quoted instead.
                return NumberReader::quoted(number).size() == number.size() + 2
                           ? number
                           : NumberReader::quoted(text);
            };
            // Must stay the first test: the branches for "float" and "int" use the number without
            // asking again whether there is one.
            if (numberRow && !n) {
                warning = numberWarning(type, text, lo, hi);
            } else if (type == QLatin1String("float")) {
                if (!within(*n, lo, hi))
                    warning = QStringLiteral("New value %1 out of range.\nMinimum is %2, Maximum is %3")
                                  .arg(refused(realText(*n)), realText(lo), realText(hi));
            } else if (type == QLatin1String("int")) {
                if (*n != std::trunc(*n)) {
                    // "4.5" would be stored and read as 4 by the server.
                    warning = QStringLiteral("%1 is not a whole number.").arg(NumberReader::quoted(text));
                } else if (dmx) {
                    // Takes the place of the check against the entry's own range and may rewrite
                    // the value as well as set a warning.
                    applyDmxUniverseRule(key, *n, &value, &warning, &keepGoing);
                } else if (!within(*n, lo, hi)) {
                    // The cast to long long is made only below 9.2e18, just under the largest
                    // 64-bit integer of about 9.223e18. Beyond that it would be undefined, so the
                    // typed text is quoted.
                    warning = QStringLiteral("New value %1 out of range.\nMinimum is %2, Maximum is %3")
                                  .arg(std::fabs(*n) < 9.2e18
                                           ? refused(QString::number(static_cast<long long>(*n)))
                                           : NumberReader::quoted(text),
                                       QString::number(int(lo)), QString::number(int(hi)));
                }
            } else if (type == QLatin1String("str")) {
                warning = checkTextParts(key, text, lo, hi);
            }
        }
    } else if (type == QLatin1String("str") && key == kOscHeartbeatDest) {
        // An address and port have no range to give, and a server without
        // one would otherwise send its heartbeat to whatever was typed.
        warning = checkTextParts(key, prefValueText(value), 0, 0);
    }

    if (!warning.isEmpty()) {
        lastWarning_ = warning;
        delegate()->hideInRowEditors();
        delegate()->showWarning(key, warning);
        if (!keepGoing) {
            // Selecting the same row again reloads it from the dictionary. This also discards an
            // effect text that commitEditValues had put into the working copy but that was never
            // stored.
            if (key == selectedPrefName_) selectPref(key, false);
            delegate()->setNeedsDisplay();
            return false;
        }
    }

    // Arrays and dictionaries stay objects in the entry, as the link files them.
    if ((type == QLatin1String("s_array") || type == QLatin1String("dict")) &&
        value.typeId() == QMetaType::QString) {
        // Text that does not parse stays text, so the entry still records what was given.
        const QVariant parsed = asPropertyList(value);
        if (parsed.isValid()) value = parsed;
    }
    // The dictionary is updated before the post, so whoever reads it while handling the
    // notification finds the new value.
    entry.insert(kValue, value);
    dictionary_->insert(key, entry);
    if (key == selectedPrefName_) selectedPrefValues_ = value;
    // The field shows what was stored, also while it has the keys: a value
    // lowered to the last one allowed is not the value typed.
    delegate()->valueStored(key);
    postRemoteNotification(2, key, prefValueText(value));
    // Not called when a correction was made: the warning then still has something to tell, and the
    // value stored is not the one that was given.
    if (warning.isEmpty()) delegate()->valueTaken(key);
    delegate()->setNeedsDisplay();
    if (!deferredWarningKey_.isEmpty()) selectPref(deferredWarningKey_, false);
    return true;
}

// The list does not talk to the link directly here; it posts a notification with itself as the
// sender. Type 2 carries a new value as text, and type 1, used by refreshPref, carries only the
// name of the preference.
void KlRemoteControlList::postRemoteNotification(int type, const QString& key,
                                                 const QString& value) {
    QVariantMap info{{"type", type}, {"prefName", key}, {"fixtureName", fixtureName_}};
    if (type == 2) info.insert("prefValue", value);
    NotificationCenter::defaultCenter().post(kKeloRemoteNotification, this, info);
}

void KlRemoteControlList::refreshPref(const QString& key) {
    if (key.isEmpty() || !dictionary_) return;
    postRemoteNotification(1, key);
}

void KlRemoteControlList::setPrefVisible(const QString& key, bool visible) {
    markEntry(key, QStringLiteral("visible"), visible ? QStringLiteral("1") : QStringLiteral("0"));
}

// Changes one field of an entry in the local dictionary and sends nothing to the server. An
// invalid value removes the field. Keys without an entry are ignored, so no partial entry is ever
// created.
void KlRemoteControlList::markEntry(const QString& key, const QString& field,
                                    const QVariant& value) {
    if (!dictionary_) return;
    const auto it = dictionary_->constFind(key);
    if (it == dictionary_->constEnd() || it->typeId() != QMetaType::QVariantMap) return;
    QVariantMap entry = it->toMap();
    if (value.isValid())
        entry.insert(field, value);
    else
        entry.remove(field);
    // toMap returned a copy, so the change takes effect only once the entry is put back.
    dictionary_->insert(key, entry);
}

QVariant KlRemoteControlList::dflt() const {
    if (!dictionary_) return {};
    return dictionary_->value(selectedPrefName_).toMap().value(QStringLiteral("_dflt"));
}

void KlRemoteControlList::resetToDefault() {
    // Works on the key noted when the mouse went down, which need not be the selected row. Taking
    // it out at once means that a second call without a new press does nothing.
    const QString key = std::exchange(resetMouseDownKey_, QString());
    if (key.isEmpty() || !dictionary_) return;
    const QVariantMap entry = dictionary_->value(key).toMap();
    const auto def = entry.constFind(QStringLiteral("_dflt"));
    if (def == entry.constEnd()) return;
    if (!isValueValid(*def, entry)) {
        OmLogNoFlood(kOmLogError,
                     "[Preferences] invalid property list default value '%s' for '%s'\n",
                     qPrintable(prefValueText(*def)), qPrintable(key));
        return;
    }
    // A default equal to the present value is not sent, and the delegate hears of a replacement
    // only when the value was accepted.
    if (!isValueEqual(*def, entry) && setNewPrefValue(*def, key)) delegate()->valueReplaced(key);
}

// --- Selection and editors ------------------------------------------------------------

void KlRemoteControlList::selectPref(const QString& key, bool allowScroll) {
    // A group header, or a preference asked for from elsewhere that this
    // server lacks, has no entry: the selection stays where it was.
    const auto isEntry = [this](const QString& k) {
        // The default-made iterator is never looked at: the next line tests the dictionary before
        // it touches it.
        const auto it = dictionary_ ? dictionary_->constFind(k) : QVariantMap::const_iterator();
        return dictionary_ && it != dictionary_->constEnd() && it->typeId() == QMetaType::QVariantMap;
    };
    // Callbacks made while a row is being loaded may ask for a selection themselves; the flag
    // turns such calls away, so the members set below belong to one entry.
    if (selecting_ || !isEntry(key)) return;
    // What the row being left holds unsent goes first, to the server it was
    // typed for (sending may change the dictionary).
    if (key != selectedPrefName_ && !selectedPrefName_.isEmpty()) {
        delegate()->selectionWillChange();
        // Asked again because the delegate's sending may have replaced the dictionary, or dropped
        // the entry that was there a moment ago.
        if (selecting_ || !isEntry(key)) return;
        // A video input's editor shows what was edited locally; the server's
        // own settings are fetched again once the operator leaves it.
        if (selectedView_ == EditorView::CameraSettings) refreshPref(selectedPrefName_);
    }
    // Looked up only now, since an iterator taken before the delegate ran could point into
    // contents that have been replaced.
    const auto found = dictionary_->constFind(key);
    selecting_ = true;
    selectedPrefName_ = key;
    const QVariantMap entry = found->toMap();
    // The working copy for the editors. Item edits change it first and reach the entry through
    // storeSelectedValues.
    selectedPrefValues_ = entry.value(kValue);
    selectedPrefType_ = entry.value(kType).toString();
    // The view must be set before loadEditValues, which decides by it how the value is taken
    // apart.
    selectedView_ = editorViewForEntry(entry);
    loadEditValues();
    delegate()->prefSelected(key, allowScroll);
    selecting_ = false;
}

// Files the working copy in the local dictionary without posting anything, so item edits survive a
// reload of the row but reach the server only with a commit.
void KlRemoteControlList::storeSelectedValues() {
    if (!dictionary_) return;
    const auto it = dictionary_->constFind(selectedPrefName_);
    if (it == dictionary_->constEnd() || it->typeId() != QMetaType::QVariantMap) return;
    QVariantMap entry = it->toMap();
    // A dictionary that arrived meanwhile may hold another kind of entry.
    if (entry.value(kType).toString() != selectedPrefType_) return;
    entry.insert(kValue, selectedPrefValues_);
    dictionary_->insert(selectedPrefName_, entry);
}

// Tags map to slots by their distance from kFirstEditValueTag. A tag outside the slots is ignored
// here and reads as 0 in getEditValueForTag.
void KlRemoteControlList::setEditValue(int value, int tag) {
    const int i = tag - kFirstEditValueTag;
    if (i < 0 || i >= kEditValueCount) return;
    editorValues_[size_t(i)] = value;
}

int KlRemoteControlList::getEditValueForTag(int tag) const {
    const int i = tag - kFirstEditValueTag;
    if (i < 0 || i >= kEditValueCount) return 0;
    return editorValues_[size_t(i)];
}

void KlRemoteControlList::loadEditValues() {
    const QVariantList items = selectedPrefValues_.typeId() == QMetaType::QVariantList
                                   ? selectedPrefValues_.toList()
                                   : QVariantList();
    // The index is carried over from the row or list shown before and fitted to this one: with
    // three items, 5 becomes 2 and -1 becomes 0. An empty list is handled apart, because
    // std::clamp must not be given an upper bound below the lower one.
    if (items.isEmpty())
        selectedItemIndex_ = -1;
    else
        selectedItemIndex_ = std::clamp(selectedItemIndex_, 0, int(items.size()) - 1);

    if (selectedView_ == EditorView::Effect) {
        // Starts at zero, so a text with fewer numbers fills the rest with 0: "3,10,0" gives 3,
        // 10, 0, 0, 0. Reading stops at the first part that does not fit.
        int v[5] = {};
        const QByteArray text = prefValueText(selectedPrefValues_).toLatin1();
        std::sscanf(text.constData(), "%d,%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3], &v[4]);
        for (int i = 0; i < 5; ++i) setEditValue(v[i], kFirstEditValueTag + i);
    } else if (selectedView_ == EditorView::Alignment && selectedItemIndex_ >= 0) {
        const QVariantMap item = items[selectedItemIndex_].toMap();
        const QRectF rect = NSRectFromString(item.value(QStringLiteral("rect")).toString());
        // The fields hold whole numbers, so fractions in the stored rectangle are cut. The order
        // of x, y, width, height and line width must match the slots commitEditValues writes back.
        const int values[5] = {int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()),
                               prefIntValue(item.value(QStringLiteral("linewidth")))};
        for (int i = 0; i < 5; ++i) setEditValue(values[i], kFirstEditValueTag + i);
    }
    delegate()->editValuesLoaded();
}

// Gathers the editor's numbers into the working copy and stops the flashing of the button; the
// caller does the sending. A string list needs no step here, as its edits are already in the
// array. The result is true in every case.
bool KlRemoteControlList::commitEditValues() {
    flashCommitButton_ = 0;
    flashCommitGreen_ = false;
    delegate()->commitButtonFlash(false);
    if (selectedView_ == EditorView::Effect) {
        // Not written to the dictionary here: applyPrefValue stores it after its checks, and a
        // refusal can then fall back on the old value.
        selectedPrefValues_ =
            QString::asprintf("%d,%d,%d,%d,%d", editorValues_[0], editorValues_[1],
                              editorValues_[2], editorValues_[3], editorValues_[4]);
    } else if (selectedView_ == EditorView::Alignment &&
               selectedPrefValues_.typeId() == QMetaType::QVariantList) {
        // The rectangle and line width fields go back into the item they show.
        QVariantList items = selectedPrefValues_.toList();
        if (selectedItemIndex_ >= 0 && selectedItemIndex_ < items.size()) {
            QVariantMap item = items[selectedItemIndex_].toMap();
            item.insert(QStringLiteral("rect"),
                        NSStringFromRect(QRectF(editorValues_[0], editorValues_[1],
                                                editorValues_[2], editorValues_[3])));
            item.insert(QStringLiteral("linewidth"), QString::number(editorValues_[4]));
            items[selectedItemIndex_] = item;
            selectedPrefValues_ = items;
            storeSelectedValues();
        }
    }
    return true;
}

// Segment 1 appends an item and any other segment removes the selected one. Returns the index to
// select next, or -1 when nothing was changed or no item is left.
int KlRemoteControlList::addOrRemoveEditItem(int segment) {
    if (selectedPrefValues_.typeId() != QMetaType::QVariantList) return -1;
    QVariantList items = selectedPrefValues_.toList();
    int index = -1;
    if (segment == 1) {
        if (selectedView_ == EditorView::Alignment) {
            items << QVariantMap{{"col", "{1.00, 1.00, 1.00, 1.00}"},
                                 {"flipped", "1"},
                                 {"group", "0"},
                                 {"has_cross", "1"},
                                 {"linewidth", "1"},
                                 {"rect", "{{0, 0},{100, 100}}"},
                                 {"rhs", "0"}};
        } else {
            items << QString();
        }
        index = int(items.size()) - 1;
    } else {
        if (items.isEmpty() || selectedItemIndex_ < 0 || selectedItemIndex_ >= items.size())
            return -1;
        items.removeAt(selectedItemIndex_);
        // The item that moves up into the gap is selected. After the last of three is removed,
        // index 2 becomes 1; after the only one is removed, the result is -1.
        index = std::min(selectedItemIndex_, int(items.size()) - 1);
    }
    selectedPrefValues_ = items;
    storeSelectedValues();
    return index;
}

// Noting the time marks an edit that waits for a commit; commitEditValues sets it back to 0. The
// index is set before the load, which fits it to the list and fills the number fields from that
// item.
void KlRemoteControlList::afterEdit(int index) {
    flashCommitButton_ = KeloObject::now();
    selectedItemIndex_ = index;
    loadEditValues();
}

// Takes the actions of all editor controls, told apart by tag. Most item edits change only the
// working copy and the local dictionary; a case that sets newValue has it checked and sent at the
// end.
void KlRemoteControlList::actionProc(int tag, const QVariant& value) {
    const QVariantMap entry =
        dictionary_ ? dictionary_->value(selectedPrefName_).toMap() : QVariantMap();
    const bool readOnly = prefBoolValue(entry.value(QStringLiteral("_readonly")));
    // Item controls belong to the item editors; an entry that changed kind
    // under the editor takes none of their actions.
    const bool itemEditor =
        selectedView_ == EditorView::StringList || selectedView_ == EditorView::Alignment;
    // Guards each access by selectedItemIndex_ below: the value must be a list and the index must
    // lie inside it.
    const bool itemValid = itemEditor && selectedPrefValues_.typeId() == QMetaType::QVariantList &&
                           selectedItemIndex_ >= 0 &&
                           selectedItemIndex_ < selectedPrefValues_.toList().size();
    QVariant newValue;
    switch (tag) {
        case 0:
        case 1:
        case 998:
            newValue = value;
            break;
        // Choosing another item only reloads the fields, and the index from the control is fitted
        // to the list there.
        case 1000:
            selectedItemIndex_ = value.toInt();
            loadEditValues();
            break;
        case 1001:
            if (itemValid) {
                QVariantList items = selectedPrefValues_.toList();
                items[selectedItemIndex_] = value.toString();
                selectedPrefValues_ = items;
                storeSelectedValues();
                flashCommitButton_ = KeloObject::now();
            }
            break;
        case 1002:
            if (readOnly || !(itemEditor || selectedView_ == EditorView::Effect)) break;
            // Must come before the next line, as it writes the number fields into the value that
            // is then sent.
            commitEditValues();
            newValue = selectedPrefValues_;
            break;
        case 1003:
            if (readOnly || !itemEditor) break;
            afterEdit(addOrRemoveEditItem(value.toInt()));
            break;
        case 1004:
        case 1005:
        case 1006:
        case 1007:
        case 1008:
            // The item's other fields go into it at once, as its text does,
            // and to the server with the commit.
            if (tag == 1004 && value.typeId() != QMetaType::QColor) break;
            if (selectedView_ == EditorView::Alignment && itemValid) {
                QVariantList items = selectedPrefValues_.toList();
                QVariantMap item = items[selectedItemIndex_].toMap();
                switch (tag) {
                    case 1004:
                        item.insert(QStringLiteral("col"),
                                    alignmentColourText(value.value<QColor>()));
                        break;
                    case 1005:
                        item.insert(QStringLiteral("rhs"), QString::number(value.toInt()));
                        break;
                    case 1006:
                        item.insert(QStringLiteral("group"), QString::number(value.toInt()));
                        break;
                    case 1007:
                        // An emptied name removes the field, so the item has no name instead of an
                        // empty one.
                        if (value.toString().isEmpty())
                            item.remove(QStringLiteral("name"));
                        else
                            item.insert(QStringLiteral("name"), value.toString());
                        break;
                    default:
                        item.insert(QStringLiteral("has_cross"),
                                    value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
                        break;
                }
                // A control that reports the value the item already has does not start the flash,
                // so the button signals only real changes.
                if (item == items[selectedItemIndex_].toMap()) break;
                items[selectedItemIndex_] = item;
                selectedPrefValues_ = items;
                storeSelectedValues();
                flashCommitButton_ = KeloObject::now();
            }
            break;
        case 1009: {
            QString choice = value.toString();
            // Where choices carry an address, only the part before the first colon is the value:
            // "abc:12" sends "abc".
            if (entry.contains(QStringLiteral("_list_addr"))) choice = choice.section(':', 0, 0);
            newValue = choice;
            break;
        }
        case 1100: {
            if (!itemEditor) break;
            const QString title = value.toString();
            // "Choose..." is the title of the pop-up itself and not a choice, so it must not end
            // up as an item's text.
            const bool taken = !title.isEmpty() && title != QLatin1String("Choose...") && itemValid;
            if (taken) {
                QVariantList items = selectedPrefValues_.toList();
                items[selectedItemIndex_] = title;
                selectedPrefValues_ = items;
                storeSelectedValues();
            }
            afterEdit(taken ? selectedItemIndex_ : 0);
            break;
        }
        default:
            // These numbers are only held until the commit; setEditValue drops a tag that has no
            // slot.
            if (tag >= kFirstEditValueTag && tag <= kFirstEditValueTag + 7) {
                setEditValue(value.toInt(), tag);
                break;
            }
            OmLogNoFlood(kOmLogDebug, "[Verozo Kelo Settings] action %d\n", tag);
            break;
    }
    // An invalid newValue means the action was purely local. An empty text is valid and is sent.
    if (!selectedPrefName_.isEmpty() && newValue.isValid())
        setNewPrefValue(newValue, selectedPrefName_);
}

QColor alignmentItemColour(const QVariantMap& item) {
    // As "{%f,%f,%f,%f" scans it, in C notation whatever the locale: up to
    // the first part that does not begin with a number.
    static const QRegularExpression leading(
        QStringLiteral("^\\s*[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    // Starts as opaque white, and parts that are missing or unreadable keep that: "{0.5, 2, x,
    // 0.3}" gives 0.5, then 2 clamped to 1, then 1 and 1, since reading ends at the x. A text
    // without the opening brace stays white altogether.
    float c[4] = {1, 1, 1, 1};
    QString text = item.value(QStringLiteral("col")).toString();
    if (text.startsWith(QLatin1Char('{'))) {
        const QStringList parts = text.mid(1).split(QLatin1Char(','));
        for (int i = 0; i < 4 && i < parts.size(); ++i) {
            const QRegularExpressionMatch m = leading.match(parts[i]);
            if (!m.hasMatch()) break;
            const float v = m.captured(0).trimmed().toFloat();
            // A number too large for a float, such as 1e99, reads as infinity and becomes 1;
            // others are clamped because QColor takes parts from 0 to 1.
            c[i] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
        }
    }
    return QColor::fromRgbF(c[0], c[1], c[2], c[3]);
}

QString alignmentColourText(const QColor& colour) {
    // Three places keep each of a well's 256 levels through a reload.
    return QString::asprintf("{%.3f, %.3f, %.3f, %.3f}", colour.redF(), colour.greenF(),
                             colour.blueF(), colour.alphaF());
}
