/*
 * Reads and edits the group entries held inside a document map, keeping no state between calls.
 * The entries sit under one of two keys, and which one is present tells whether groups are on. A
 * table row is a place in the order `rowKeys` gives, so the look-ups and both setters go through
 * it, and a row number may mean another group after an entry is added, renumbered or removed. The
 * setters change a copy of the entries and insert it back last, so a refusal on the way leaves the
 * document as it was.
 */
#include "pixelmap/model/PmGroupSpec.h"

#include "foundation/NumberReader.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/model/PmValueCategory.h"

#include <algorithm>

namespace {

// `enabled` in the header spells this key out itself, so the two must stay the same.
const QString kGroups = QStringLiteral("groups");
const QString kBackup = QStringLiteral("groups_disabled_backup");
const QString kDefault = QStringLiteral("default");
const QString kAlwaysMerge = QStringLiteral("groups_always_merge_non_pixels");

// The numbers are kept as strings, the form `setValue` also writes.
QVariantMap newSpec() {
    return {{kDefault, QVariantMap{{"univ", "1"}, {"address", "1"}}}};
}

// Answers false so that a setter can refuse and return in one statement; either pointer may be
// null.
bool refuse(QString* alertTitle, QString* alertText, const QString& text) {
    if (alertTitle) *alertTitle = QStringLiteral("Invalid Entry");
    if (alertText) *alertText = text;
    return false;
}

}  // namespace

// A missing value counts as 0 and so gives 2000; 250000 gives 100000.
int32_t PmGroupSpec::clampedMaxGroups(const QVariant& value) {
    const qint64 v = value.isValid() ? qint64(pmIntValue(value)) : 0;
    return int32_t(std::clamp<qint64>(v, kMinGroups, kMaxGroups));
}

int32_t PmGroupSpec::maxGroups(const QVariantMap& document) {
    return clampedMaxGroups(document.value("max_group_number"));
}

bool PmGroupSpec::alwaysMergesNonPixels(const QVariantMap& document) {
    return !document.contains(kAlwaysMerge) || pmBoolValue(document.value(kAlwaysMerge));
}

// When both keys are present, the set-up in force wins over the one kept aside.
QVariantMap PmGroupSpec::spec(const QVariantMap& document) {
    if (document.contains(kGroups)) return document.value(kGroups).toMap();
    return document.value(kBackup).toMap();
}

void PmGroupSpec::edit(QVariantMap& document, bool enable, const QVariant& maxGroups, bool alwaysMerge) {
    const bool any = document.contains(kGroups) || document.contains(kBackup);
    // Taken before either key is touched, since the entries move from one key to the other. Only a
    // document with neither key gets the new default entry.
    const QVariantMap s = any ? spec(document) : newSpec();
    if (enable) {
        document.insert(kGroups, s);
        document.remove(kBackup);
    } else {
        document.remove(kGroups);
        document.insert(kBackup, s);
    }
    document.insert("max_group_number", qint64(clampedMaxGroups(maxGroups)));
    document.insert(kAlwaysMerge, alwaysMerge);
}

bool PmGroupSpec::holds(const QVariantMap& document, bool enable, const QVariant& maxGroups, bool alwaysMerge) {
    // Both maximums are compared after clamping, so a document that stores none holds for a
    // request of 50: each comes to 2000. The class name is needed because the parameter
    // `maxGroups` hides the method.
    return enabled(document) == enable && PmGroupSpec::maxGroups(document) == clampedMaxGroups(maxGroups) &&
           alwaysMergesNonPixels(document) == alwaysMerge;
}

QStringList PmGroupSpec::rowKeys(const QVariantMap& spec) {
    QStringList keys = spec.keys();
    // "default" is taken out before sorting and put in front afterwards, even when the set-up
    // lacks it, so row 0 is there in every list.
    keys.removeAll(kDefault);
    // Numbers by value, whatever the locale's collation offers.
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        bool aNumber = false, bNumber = false;
        const qlonglong x = a.toLongLong(&aNumber);
        const qlonglong y = b.toLongLong(&bNumber);
        if (aNumber && bNumber && x != y) return x < y;
        // Numbers come before other text: "10", "abc" and "2" sort as "2", "10", "abc". Two
        // spellings of one number fall through to the text comparison.
        if (aNumber != bNumber) return aNumber;
        return QString::localeAwareCompare(a, b) < 0;
    });
    keys.prepend(kDefault);
    return keys;
}

QVariantMap PmGroupSpec::groupSpecForRow(const QVariantMap& document, int32_t row, QString* key) {
    if (!document.contains(kGroups) && !document.contains(kBackup)) return {};
    const QVariantMap s = spec(document);
    const QStringList keys = rowKeys(s);
    // The empty last row ends here too: its cleared key is how `hoverText` knows there is nothing
    // to say.
    if (row < 0 || row >= keys.size()) {
        if (key) key->clear();
        return {};
    }
    if (key) *key = keys[row];
    return s.value(keys[row]).toMap();
}

int PmGroupSpec::rowCount(const QVariantMap& document) {
    if (!document.contains(kGroups) && !document.contains(kBackup)) return 0;
    // With "default", "1" and "2" stored this is 4: rows 0 to 2 hold them and row 3 is the empty
    // one.
    return int(spec(document).size()) + 1;
}

bool PmGroupSpec::setGroupNumber(QVariantMap& document, int32_t row, const QString& entry,
                                 QString* alertTitle, QString* alertText) {
    // Row 0 is "default", which can be neither renumbered nor removed here.
    if (!document.contains(kGroups) || row <= 0) return false;
    QVariantMap s = document.value(kGroups).toMap();
    const QStringList keys = rowKeys(s);
    if (row > keys.size()) return false;
    // One past the last key is the empty row, where a number makes a new entry.
    const bool emptyRow = row == keys.size();
    const QString text = entry.trimmed();
    if (text.compare(kDefault, Qt::CaseInsensitive) == 0) return false;
    // Clearing the number of a filled row deletes its entry; on the empty row it does nothing.
    if (text.isEmpty()) {
        if (emptyRow) return false;
        s.remove(keys[row]);
        document.insert(kGroups, s);
        return true;
    }
    const int32_t max = maxGroups(document);
    // A sum is the number it makes, as in every number field.
    const NumberReading reading = NumberReader::integer(1, max).arithmetic().readTyped(text);
    if (!reading.ok)
        return refuse(alertTitle, alertText,
                      QStringLiteral("group # must be from 1 to %1.").arg(max));
    const qint64 number = reading.integer();
    for (int i = 1; i < keys.size(); ++i) {
        // The row's own number is passed over, so typing it again is no duplicate. The loop starts
        // at 1 because "default" has no number.
        if (i != row && pmIntValue(keys[i]) == number) {
            if (alertTitle) *alertTitle = QStringLiteral("Duplicate Entry");
            if (alertText) *alertText = QStringLiteral("Another entry with this # already exists.");
            return false;
        }
    }
    // Taken before the old key is removed, so that the universe and address move along to the new
    // number. A new entry starts with neither.
    const QVariantMap value = emptyRow ? QVariantMap{} : s.value(keys[row]).toMap();
    if (!emptyRow) s.remove(keys[row]);
    s.insert(QString::number(number), value);
    document.insert(kGroups, s);
    return true;
}

bool PmGroupSpec::setValue(QVariantMap& document, int32_t row, const QString& column,
                           const QString& entry, QString* alertTitle, QString* alertText,
                           QString* alertLog) {
    if (!document.contains(kGroups) || (column != "univ" && column != "address")) return false;
    QVariantMap s = document.value(kGroups).toMap();
    const QStringList keys = rowKeys(s);
    // The empty last row is refused here: it needs a group number first. Row 0 is allowed, as
    // "default" has a universe and address too.
    if (row < 0 || row >= keys.size()) return false;
    const bool address = column == "address";
    const NumberReader exact =
        NumberReader::integer(0, address ? kMaxGroupAddress : PmPatchRanges::kMaxGroupUniverse)
            .arithmetic();
    NumberReading reading = exact.readTyped(entry);
    // An address past the last that leaves room for a group's channels is
    // brought back to it; a negative one has no meaning and is refused.
    if (!reading.ok && address) {
        const NumberReading clamped = exact.clamping().readTyped(entry);
        // Only a reading brought down to the top end counts: 600 becomes 507 and is stored, while
        // one brought up to 0 is not 507, so the first refusal and its reason stand.
        if (clamped.ok && clamped.value == kMaxGroupAddress) reading = clamped;
    }
    if (!reading.ok) {
        if (alertLog) *alertLog = exact.reasonForLog(entry);
        return refuse(alertTitle, alertText, reading.reason);
    }
    // Starts from the row's present values, so the other column is kept.
    QVariantMap value = s.value(keys[row]).toMap();
    value.insert(column, QString::number(reading.integer()));
    s.insert(keys[row], value);
    document.insert(kGroups, s);
    return true;
}

QString PmGroupSpec::hoverText(const QVariantMap& document, int32_t row) {
    if (!enabled(document))
        return QStringLiteral(
            "Status: Disabled.  Kelo will not listen for extra group universes.\n"
            "When enabled, groups let you master the levels of fixtures which belong to the group.");
    QString key;
    const QVariantMap entry = groupSpecForRow(document, row, &key);
    if (key.isEmpty()) return {};
    const int32_t max = maxGroups(document);
    const qint64 univ = pmIntValue(entry.value("univ"));
    const qint64 address = pmIntValue(entry.value("address"));
    if (key == kDefault) {
        if (address == 0) return QStringLiteral("By default, Kelo will not listen to any groups (default address is 0)");
        return QStringLiteral("By default, Kelo will listen for all groups\n(groups 1 through %1)\n"
                              "starting on universe %2, address %3")
            .arg(max).arg(univ).arg(address);
    }
    const qint64 g = pmIntValue(key);
    // The maximum is checked again because `edit` can lower it without touching the entries: group
    // 5000, entered under a maximum of 10000, is invalid once that is 2000.
    if (g < 0 || g > max) return QStringLiteral("Group num %1 invalid").arg(g);
    if (g == 0) return QStringLiteral("Group num 0 means disabled");
    if (address == 0)
        return QStringLiteral("Kelo will not listen to group %1\n(address of 0 means group disabled)").arg(g);
    // A group takes six channels, so the last is the address plus 5: 507 runs thru 512.
    return QStringLiteral("Kelo will listen for group %1 on universe %2, address %3 thru %4.\n"
                          "(Valid address range is 1-507)")
        .arg(g).arg(univ).arg(address).arg(address + 5);
}
