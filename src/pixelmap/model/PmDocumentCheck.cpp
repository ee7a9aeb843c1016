/*
 * Holds the numbers of a document to the ranges the model accepts, before anything is built from
 * them. The sources are checked first, then the fixtures of each context, and finish closes the
 * report. A value goes through readNumber; when that refuses it, repairedValue finds a
 * replacement, which is stored in place of the old one and reported through add. Sources and
 * contexts share one count of listed lines. For contexts, lists and maps are copied only once a
 * value in them has been repaired, so a sound document goes on sharing its data.
 */
#include "pixelmap/model/PmDocumentCheck.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmGroupSpec.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/model/PmPixelArray.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QHash>
#include <QVariantList>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace {

const QString kSourcesKey = QStringLiteral("sources");
const QString kContextsKey = QStringLiteral("contexts");
const QString kFixturesKey = QStringLiteral("fixtures");
const QString kFixNameKey = QStringLiteral("fix_name");
const QString kFixProtocolKey = QStringLiteral("fix_protocol");
const QString kFixUnivKey = QStringLiteral("fix_univ");
const QString kMaxGroupNumberKey = QStringLiteral("max_group_number");

// How a value is kept once repaired: the universe and the tracking scale
// are texts in every document written so far.
enum class Kept { Integer, Real, Text };

// What a fixture key may hold, and the form in which a repaired value goes back into the
// dictionary.
struct Rule {
    NumberReader reader;
    Kept kept;
};

// The low end is minus the maximum because numeric_limits<float>::min() is the smallest positive
// normal value, not the most negative one.
NumberReader float32() {
    return NumberReader::real(-std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::max());
}

NumberReader int32() {
    return NumberReader::integer(std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max());
}

// The fixture keys that hold numbers, with the ranges their table columns
// and the fixture import take. The group's range is the document's own.
const QHash<QString, Rule>& fixtureRules() {
    using R = PmPatchRanges;
    // Built once, on first use, and only read afterwards. The entry for fix_group marks the key as
    // checked and gives its stored form; checkFixture replaces its range with the document's own.
    static const QHash<QString, Rule> rules = {
        {kFixUnivKey, {NumberReader::integer(0, 65535), Kept::Text}},
        // A start address runs through the fixture's four universes; 0 is a
        // fixture not patched yet, which the patch check marks and counts.
        {QStringLiteral("fix_addr"), {NumberReader::integer(0, PmPixelArray::kMaxChannels), Kept::Integer}},
        // A fixture never lies left of or above its context: the model
        // holds a negative position as 0.
        {QStringLiteral("fix_xpos"), {NumberReader::real(0, kPmMaxPosition), Kept::Real}},
        {QStringLiteral("fix_ypos"), {NumberReader::real(0, kPmMaxPosition), Kept::Real}},
        {QStringLiteral("fix_rotation"), {NumberReader::real(-360, 360), Kept::Real}},
        {QStringLiteral("fix_group"),
         {NumberReader::integer(0, PmGroupSpec::kMaxGroups), Kept::Integer}},
        {QStringLiteral("fix_merge_univ"),
         {NumberReader::integer(0, R::kMaxMergeUniverse), Kept::Integer}},
        {QStringLiteral("fix_merge_addr"),
         {NumberReader::integer(0, R::kMaxAddress), Kept::Integer}},
        {QStringLiteral("fix_merge_type"),
         {NumberReader::integer(0, kPmMergeTypeCount - 1), Kept::Integer}},
        {QStringLiteral("fix_track_type"),
         {NumberReader::integer(0, R::kMaxTrackingType), Kept::Integer}},
        {QStringLiteral("fix_track_univ"),
         {NumberReader::integer(0, R::kMaxTrackingUniverse), Kept::Integer}},
        {QStringLiteral("fix_track_addr"),
         {NumberReader::real(0, R::kMaxAddress + 0.9), Kept::Real}},
        {QStringLiteral("fix_track_min"),
         {NumberReader::integer(0, R::kMaxTrackingLevel), Kept::Integer}},
        {QStringLiteral("fix_track_max"),
         {NumberReader::integer(0, R::kMaxTrackingLevel), Kept::Integer}},
        {QStringLiteral("fix_track_scale"),
         {R::trackingScaleReader(), Kept::Text}},
        {QStringLiteral("fix_level"), {NumberReader::real(0, 1), Kept::Real}},
        {QStringLiteral("fix_pixfill"), {NumberReader::real(0, 1), Kept::Real}},
        {QStringLiteral("fix_cie_factor"), {NumberReader::real(0, 1), Kept::Real}},
        {QStringLiteral("fix_cie_whitepoint"), {float32(), Kept::Real}},
        {QStringLiteral("fix_cie_linearFunc"), {float32(), Kept::Real}},
        {QStringLiteral("fix_refresh"), {int32(), Kept::Integer}},
        {QStringLiteral("fix_slew"), {int32(), Kept::Integer}},
    };
    return rules;
}

bool isTextValue(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

// What stands in for a value: the nearest the reader takes for a number,
// else 0 or the reader's low end when 0 is outside it.
double repairedValue(const QVariant& value, const NumberReader& reader) {
    // Reads with the same limits but as a clamping real number, so that neither a fraction nor a
    // value out of range is turned away here. A fix_univ of 70000 becomes 65535, and a fix_level
    // of 1.5 becomes 1.
    const NumberReader nearest = NumberReader::real(reader.low(), reader.high()).clamping();
    const NumberReading r = isTextValue(value)  ? nearest.read(value.toString())
                            : pmIsNumber(value) ? nearest.take(QString(), value.toDouble())
                                                : NumberReading{};
    // A value that is no number at all becomes 0 where the range allows it. A source size starts
    // at 1, so there a word becomes 1.
    double v = r.ok ? r.value : std::clamp(0.0, reader.low(), reader.high());
    // Whole-number fields are rounded after the clamping, so a fix_addr of 12.6 becomes 13 rather
    // than falling back to 0.
    if (reader.isInteger()) v = std::clamp(std::round(v), reader.low(), reader.high());
    return v;
}

// Gives a repaired number the type its key is stored in. Text leaves the switch to be formatted
// below.
QVariant kept(double value, Kept how) {
    switch (how) {
        case Kept::Integer:
            return QVariant(qint64(value));
        case Kept::Real:
            return QVariant(value);
        case Kept::Text:
            break;
    }
    // A whole value is written without a decimal point or exponent, 3.0 as "3"; any other gets the
    // shortest text that reads back as the same double, 2.5 as "2.5".
    return value == std::trunc(value) ? QString::number(qint64(value))
                                      : QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// Returns the value when it lies in the reader's range, else a reading that is not ok, with the
// reason the repair line prints. Nothing is clamped here; replacing the value is left to
// repairedValue.
NumberReading PmDocumentCheck::readNumber(const QVariant& value, const NumberReader& reader) {
    switch (value.typeId()) {
        case QMetaType::LongLong: {
            // Nearly every value of a document: held to the range in place.
            const double v = double(*static_cast<const qint64*>(value.constData()));
            // A 64-bit integer is whole by its type, so only the range is tested, and no text is
            // made for a value that passes.
            if (v >= reader.low() && v <= reader.high()) return NumberReading{true, v, {}};
            return reader.take(shown(value), v);
        }
        case QMetaType::QString:
            return reader.read(value.toString());
        default:
            break;
    }
    if (pmIsNumber(value)) {
        const double v = value.toDouble();
        // Other number types are also accepted in place, but must be finite and, for a
        // whole-number reader, have no fraction. NaN fails here and goes to the reader.
        if (std::isfinite(v) && v >= reader.low() && v <= reader.high() &&
            (!reader.isInteger() || v == std::trunc(v)))
            return NumberReading{true, v == 0 ? 0.0 : v, {}};
        // Only a value that failed the quick test gets here, so the cost of formatting it is paid
        // just for the reason.
        return reader.take(shown(value), v);
    }
    // A dictionary, list, date or missing value has no number to offer, so the reason names its
    // kind.
    NumberReading refused;
    refused.reason = QStringLiteral("%1 is not a number.").arg(shown(value));
    return refused;
}

QString PmDocumentCheck::shown(const QVariant& value) {
    if (isTextValue(value)) return value.toString();
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
        case QMetaType::Double:
        case QMetaType::Float: {
            // Whole numbers as a field shows them ("1000000", not "1e+06").
            const double v = value.toDouble();
            // The bound keeps the cast to 64 bits in range and within the whole numbers a double
            // holds exactly. From 1e15 upwards the general format is used.
            if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15)
                return QString::number(qint64(v));
            return QString::number(v, 'g', QLocale::FloatingPointShortest);
        }
        default:
            break;
    }
    // Booleans and floating-point values have returned by now, so the number types left print as
    // they are.
    if (pmIsNumber(value)) return value.toString();
    // What a property list can hold besides numbers and texts, as the
    // operator knows it.
    switch (value.typeId()) {
        case QMetaType::QVariantMap:
            return QStringLiteral("(a dictionary)");
        case QMetaType::QVariantList:
            return QStringLiteral("(a list)");
        case QMetaType::QDateTime:
            return QStringLiteral("(a date)");
        case QMetaType::QByteArray:
            return QStringLiteral("(data)");
        case QMetaType::UnknownType:
            return QStringLiteral("(nothing)");
        default:
            return QStringLiteral("(not a number)");
    }
}

// finish has to come last, because it reports how many lines the two checks before it left out.
void PmDocumentCheck::check(QVariantMap& dict, QStringList& repairs) {
    PmDocumentCheck checker(repairs);
    checker.checkSources(dict);
    checker.checkContexts(dict);
    checker.finish();
}

// The first 20 repairs are listed, sources and contexts together; later ones are only counted,
// though their values are repaired all the same.
void PmDocumentCheck::add(const QString& line) {
    if (listed_ < kMaxListedRepairs) {
        repairs_ << line;
        ++listed_;
    } else {
        ++unlisted_;
    }
}

void PmDocumentCheck::finish() {
    // For 27 repairs the list holds 20 lines and this one says 7 more. With nothing left out, no
    // line is added.
    if (unlisted_ > 0)
        repairs_ << QStringLiteral("... and %1 more value(s) repaired.").arg(unlisted_);
}

// Repairs source widths and heights in place, wherever the document keeps them: in the entries of
// its list or, without one, at the top level, which are the two forms the build reads.
void PmDocumentCheck::checkSources(QVariantMap& dict) {
    static const NumberReader size = NumberReader::integer(1, kMaxSourceSize);
    // A size that is missing or 0 is the one older documents leave unknown:
    // the build gives it the default size, as it always did.
    const auto checkSize = [&](QVariantMap& map, const QString& key, const QString& where) {
        // Answers whether the map was changed, which is how the caller knows to store its copy. A
        // missing size, a zero and a sound size all answer false.
        const auto it = map.constFind(key);
        if (it == map.constEnd() || (pmIsNumber(*it) && it->toDouble() == 0)) return false;
        const NumberReading r = readNumber(*it, size);
        if (r.ok) return false;
        const qint64 repaired = qint64(repairedValue(*it, size));
        add(QStringLiteral("%1: %2 %3 It became %4.").arg(where, key, r.reason).arg(repaired));
        map.insert(key, repaired);
        return true;
    };
    const QString width = QStringLiteral("source_width");
    const QString height = QStringLiteral("source_height");
    const auto list = dict.find(kSourcesKey);
    // The same test as in PmDocumentBuild::readSources, so the sizes checked are the ones that
    // will be used.
    if (list == dict.end() || list->typeId() != QMetaType::QVariantList) {
        checkSize(dict, width, QStringLiteral("Source"));
        checkSize(dict, height, QStringLiteral("Source"));
        return;
    }
    QVariantList sources = list->toList();
    bool changed = false;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        // An entry that is not a dictionary stays in the list; the build removes and reports it.
        if (sources[i].typeId() != QMetaType::QVariantMap) continue;
        QVariantMap source = sources[i].toMap();
        const QString where =
            QStringLiteral("Source %1").arg(pmIntValue(source.value(QStringLiteral("source_id"))));
        // Both sides are checked before either result is looked at, since a combined test would
        // skip the height whenever the width had been repaired.
        const bool w = checkSize(source, width, where);
        const bool h = checkSize(source, height, where);
        if (!w && !h) continue;
        sources[i] = source;
        changed = true;
    }
    // The iterator is still good here: until now only copies of the entries were changed, and
    // nothing was inserted in `dict`.
    if (changed) *list = sources;
}

void PmDocumentCheck::checkContexts(QVariantMap& dict) {
    const auto list = dict.constFind(kContextsKey);
    if (list == dict.constEnd() || list->typeId() != QMetaType::QVariantList) return;
    // The document's own group count sets the upper end for fix_group, once it has been brought
    // within the limits the model has.
    const int32_t maxGroup = std::clamp(pmIntValue(dict.value(kMaxGroupNumberKey)),
                                        PmGroupSpec::kMinGroups, PmGroupSpec::kMaxGroups);
    // Read without detaching: only a list with a value repaired is copied,
    // so that a sound document keeps sharing what the parse made.
    const QVariantList contexts = list->toList();
    QVariantList repairedContexts;
    for (qsizetype c = 0; c < contexts.size(); ++c) {
        if (contexts[c].typeId() != QMetaType::QVariantMap) continue;
        // Refers to the map inside the variant instead of copying it; the type test just above is
        // what makes this cast valid.
        const QVariantMap& context = *static_cast<const QVariantMap*>(contexts[c].constData());
        const auto fixtures = context.constFind(kFixturesKey);
        if (fixtures == context.constEnd() || fixtures->typeId() != QMetaType::QVariantList)
            continue;
        const QVariantList entries = fixtures->toList();
        QVariantList repairedEntries;
        for (qsizetype f = 0; f < entries.size(); ++f) {
            if (entries[f].typeId() != QMetaType::QVariantMap) continue;
            const QVariantMap& fixture = *static_cast<const QVariantMap*>(entries[f].constData());
            // The numbers passed on count from 1 and include entries that were skipped, so they
            // match the positions in the document's lists.
            std::optional<QVariantMap> repaired =
                checkFixture(fixture, int(c) + 1, f + 1, maxGroup);
            if (!repaired) continue;
            // An empty list stands for "nothing repaired yet". That is unambiguous, because a
            // repair needs an entry, so the copied list is never empty. The later repairs in this
            // context go into the same copy.
            if (repairedEntries.isEmpty()) repairedEntries = entries;
            repairedEntries[f] = std::move(*repaired);
        }
        if (repairedEntries.isEmpty()) continue;
        // The levels above a repaired fixture are rebuilt one by one, fixture list, context, then
        // context list, and the rest of the data stays shared.
        QVariantMap copy = context;
        copy.insert(kFixturesKey, repairedEntries);
        if (repairedContexts.isEmpty()) repairedContexts = contexts;
        repairedContexts[c] = copy;
    }
    if (!repairedContexts.isEmpty()) dict.insert(kContextsKey, repairedContexts);
}

std::optional<QVariantMap> PmDocumentCheck::checkFixture(const QVariantMap& fixture, int context,
                                                         qsizetype number, int32_t maxGroup) {
    const QHash<QString, Rule>& rules = fixtureRules();
    static const QString group = QStringLiteral("fix_group");
    // A KiNET power supply's fixture writes its universe as "device.port".
    const QString protocol = pmStringValue(fixture.value(kFixProtocolKey));
    const bool portOut = protocol.compare(kPmKinetPortOut, Qt::CaseInsensitive) == 0;
    std::optional<QVariantMap> repairedFixture;
    // Walks the fixture's own keys and looks each up in the rules, so unknown keys pass untouched
    // and missing ones are not added. Repairs go into a copy, which keeps this iterator good.
    for (auto it = fixture.constBegin(); it != fixture.constEnd(); ++it) {
        const auto rule = rules.constFind(it.key());
        if (rule == rules.constEnd()) continue;
        // An empty text is what documents write for a value not set.
        if (isTextValue(*it) && it->toString().isEmpty()) continue;
        if (portOut && it.key() == kFixUnivKey) continue;
        // The document's own limit replaces the general one for the group: with a limit of 10, a
        // fix_group of 12 becomes 10.
        const NumberReader reader =
            it.key() == group ? NumberReader::integer(0, maxGroup) : rule->reader;
        const NumberReading r = readNumber(*it, reader);
        if (r.ok) continue;
        const QVariant repaired = kept(repairedValue(*it, reader), rule->kept);
        const QString name = pmStringValue(fixture.value(kFixNameKey));
        add(QStringLiteral("Context %1, fixture %2%3: %4 %5 It became %6.")
                .arg(context)
                .arg(number)
                .arg(name.isEmpty() ? QString() : QStringLiteral(" '%1'").arg(name), it.key(),
                     r.reason, shown(repaired)));
        // The copy is made at the first bad value, and later ones in the same fixture go into it
        // too.
        if (!repairedFixture) repairedFixture = fixture;
        repairedFixture->insert(it.key(), repaired);
    }
    return repairedFixture;
}
