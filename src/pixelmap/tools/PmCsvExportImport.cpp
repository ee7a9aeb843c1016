/*
 * Reads fixtures and destinations from files into the pixel map document, and writes both out as
 * CSV text. A CSV import hands one job through three steps: prepare copies what the parse needs
 * from the model, parse turns the text into rows without touching the model, and apply checks the
 * document again and changes it between markUndo and addUndo. Fixtures from CSV and from property
 * lists meet in finishImport, which adds them and writes the summary. Refusals, row errors and the
 * summary gather in a single status text, which the caller gets back.
 */
#include "pixelmap/tools/PmCsvExportImport.h"

#include "foundation/NumberReader.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmDocumentCheck.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmMergeIndex.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/model/PmPlistImport.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/tools/PmDestinationCheck.h"

#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Bounds the messages, not the count: of 1500 bad fixture rows the first 1000 are described, and
// the summary still says 1500 were discarded.
constexpr int kMaxReportedErrors = 1000;
// How many rows an export makes between two progress reports.
constexpr int kExportRowsPerProgress = 4096;

// The protocol is no column of its own: an import gives its fixtures the protocol of the selected
// context, so the key is taken out of the list that both the header and the header check use.
const QStringList& standardKeys() {
    static const QStringList keys = [] {
        QStringList list = PmFixture::fixtureKeys();
        list.removeAll(QStringLiteral("fix_protocol"));
        return list;
    }();
    return keys;
}

// The order must match the header line that exportText joins from the standard and the override
// names, since a cell belongs to its column by position alone.
const QStringList& exportKeys() {
    static const QStringList keys = standardKeys() + PmFixture::profileOverrideKeys();
    return keys;
}

// These values hold three numbers with commas between them in the document. In a CSV field
// underscores stand in for the commas: exportCell puts them in and validateTuningImportValue takes
// them out.
bool isTuningValueKey(const QString& key) {
    return key == QLatin1String("fix_rgbw2_whiteTuneVal") || key == QLatin1String("fix_amber_whitePointVal") ||
           key == QLatin1String("fix_lime_whitePointVal");
}

// Besides LF and CR this takes vertical tab, form feed, next line, and the Unicode line and
// paragraph separators.
bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Non-empty lines; every newline character ends one, so CR LF leaves an
// empty line that is dropped here.
std::vector<QStringView> nonEmptyLines(QStringView text) {
    // The views point into the caller's text, which must outlive them. As empty lines are dropped,
    // row numbers in messages count the lines that have text, not the lines an editor shows.
    std::vector<QStringView> lines;
    qsizetype start = 0;
    // Runs one step past the last character, so that a last line without a newline is ended too;
    // the size test comes first to keep the index in range. For "a", CR, LF, "b" the stops are at
    // 1, 2 and 4, and the one at 2 finds nothing between the newlines.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isNewline(text[i])) continue;
        if (i > start) lines.push_back(text.mid(start, i - start));
        start = i + 1;
    }
    return lines;
}

// Why the lines are refused before anything is imported; null when they
// are within the bounds. A huge row count or one giant field would otherwise
// freeze the fixture table's redraws.
QString importBoundsProblem(const std::vector<QStringView>& lines) {
    // The one more is the header line, which is no fixture.
    if (lines.size() > size_t(kPmMaxDocumentFixtures) + 1) {
        return QStringLiteral(
                   "Status:\nThe file has %1 rows, more than the %2 an import takes. "
                   "Nothing was imported.\n")
            .arg(lines.size() - 1)
            .arg(kPmMaxDocumentFixtures);
    }
    // Index 0 is the header, so row 1 is the first line after it, the same numbering that the row
    // errors use.
    for (size_t r = 0; r < lines.size(); ++r) {
        // A line within the limit cannot hold a field beyond it, so the splitting is spared for
        // ordinary lines.
        if (lines[r].size() <= kPmMaxTextLength) continue;
        for (QStringView field : lines[r].tokenize(u',')) {
            if (field.size() <= kPmMaxTextLength) continue;
            return QStringLiteral("Status:\nAt row %1, a value of %2 characters is longer than the %3 "
                                  "a pixel map allows. Nothing was imported.\n")
                .arg(r).arg(field.size()).arg(kPmMaxTextLength);
        }
    }
    return {};
}

// Strips quotes and other punctuation from both ends, so that a quoted "fix_addr" is still known.
// Spaces are not punctuation and stay, which makes the name an unrecognized one. A field of
// nothing but punctuation comes out empty and so ends the usable columns in readHeader.
QString headerName(QStringView field) {
    qsizetype b = 0, e = field.size();
    while (b < e && field[b].isPunct()) ++b;
    while (e > b && field[e - 1].isPunct()) --e;
    return field.mid(b, e - b).toString();
}

// Quotes are taken off after the line was split at its commas, so they do not protect a comma
// inside a value. Quotes within the value stay.
QStringView unquoted(QStringView field) {
    qsizetype b = 0, e = field.size();
    while (b < e && field[b] == u'"') ++b;
    while (e > b && field[e - 1] == u'"') --e;
    return field.mid(b, e - b);
}

// Any number a float holds: for values whose meaning sets no narrower range.
const NumberReader& finiteReader() {
    static const NumberReader reader =
        NumberReader::real(-std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    return reader;
}

// Passes over spaces, one sign and leading zeros, then judges by a single character. So "007",
// "-1", "yes" and "True" are true, while "0", "no" and an empty text are false, and so is "0.5",
// where the point follows the zero.
bool boolReading(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == u' ') ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    while (i < text.size() && text[i] == u'0') ++i;
    if (i >= text.size()) return false;
    const char16_t c = text[i].unicode();
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// "A".."[" name universes 0..26, two capitals 26 * first + second (from 1);
// any other text is read as the number it must be.
std::optional<QString> universeFromLetters(QStringView value) {
    const auto capital = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    // "A" gives 0, "Z" 25 and "[" 26, so that the two-letter names go on without a gap: "AA" is 26
    // * 1 + 1 = 27, "AZ" 52 and "BA" 53.
    if (value.size() == 1 && value[0] >= u'A' && value[0] <= u'[') return QString::number(value[0].unicode() - 65);
    if (value.size() == 2 && capital(value[0]) && capital(value[1]))
        return QString::number(26 * (value[0].unicode() - 64) + (value[1].unicode() - 64));
    return std::nullopt;
}

// A null string means there is nothing that could be written. exportCell relies on telling that
// from an empty string when it decides whether to report the value.
QString exportField(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return {};
    switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float: {
        // Values the model keeps as float print as the float they are
        // ("0.3", not 0.30000001192092896).
        const double v = value.toDouble();
        char buf[64];
        // When the double survives the way to float and back it came from a float, and the
        // shortest text of that float is enough to get it back. Any other double is printed with
        // the digits it needs itself. Neither form depends on the locale, so the decimal sign
        // cannot turn into a comma.
        const auto end = double(float(v)) == v ? std::to_chars(buf, buf + sizeof buf, float(v)).ptr
                                               : std::to_chars(buf, buf + sizeof buf, v).ptr;
        return QString::fromLatin1(buf, end - buf);
    }
    default: break;
    }
    if (pmIsNumber(value)) return QString::number(value.toLongLong());
    return QString();
}

// One exported field; what cannot be written as it is goes to `status`.
QString exportCell(const QVariant& value, const QString& key, int row, const char* unknown, QString& status) {
    QString field = exportField(value);
    // A missing key gives an invalid value and simply leaves the field empty. The report is for a
    // value that is there but of a type that has no text here, such as a list or a map.
    if (field.isNull() && value.isValid() && !pmIsNumber(value) && value.typeId() != QMetaType::QString)
        status += QStringLiteral("At row %1, %2 '%3'").arg(row).arg(QLatin1String(unknown), key);
    // Must come before the comma check: "0,63,255" leaves as "0_63_255" and stays within one
    // column. Other fields with a comma are written unchanged and reported.
    if (isTuningValueKey(key))
        field.replace(u',', u'_');
    else if (field.contains(u','))
        // Without quoting the comma would split the value into the next column.
        status += QStringLiteral("At row %1, the comma in '%2' splits the field! '%3'\n").arg(row).arg(field, key);
    return field;
}

// The first line's names into `header`; `usable` counts those before the
// first empty one. False, with the reasons in `status`, when a required key
// is missing or a name is not `known`.
bool readHeader(QStringView line, QStringList missing, const std::function<bool(const QString&)>& known,
                const char* kind, QString& status, QStringList& header, qsizetype& usable) {
    // `missing` is the function's own copy and names are struck off it as they turn up, so what
    // remains at the end is what the file lacks. An unrecognized name does not end the loop, so
    // one try tells the operator about all of them up to the first empty name.
    bool unrecognized = false, stopped = false;
    for (QStringView field : line.tokenize(u',')) {
        const QString name = headerName(field);
        header.append(name);
        // Names after the first empty one are still appended, because the header's length decides
        // when a row has too many fields. With "a,b,,x" the header has 4 columns and 2 are usable,
        // and a row of 4 fields is accepted.
        if (stopped) continue;
        if (name.isEmpty()) {
            status += QStringLiteral("Note: on first line, ignoring everything after first empty key\n");
            stopped = true;
            continue;
        }
        ++usable;
        // A required name that appears a second time is no longer in `missing` and has to pass
        // `known` instead.
        if (missing.removeOne(name) || known(name)) continue;
        status += QStringLiteral("First line contains unrecognized %1 key '%2'\nCannot import file.\n")
                      .arg(QLatin1String(kind), name);
        unrecognized = true;
    }
    if (missing.isEmpty() && !unrecognized) return true;
    status += QStringLiteral("\nCannot import file.\nRequired %1 keys missing:\n").arg(QLatin1String(kind));
    for (const QString& key : missing) status += key + u'\n';
    return false;
}

// For each header column, the bit of the required key it names (0 when it
// names none), so that a row's required keys are counted without a list.
std::vector<quint32> requiredBits(const QStringList& header) {
    // The list of required keys must stay shorter than 32: the bits live in a quint32, and
    // RowReader::read shifts by the length of the list to build the full mask.
    const QStringList& required = PmFixture::requiredFixtureKeys();
    std::vector<quint32> bits(size_t(header.size()), 0);
    // The third required key, at index 2, gets the bit 4 in whichever column the file puts it. Two
    // columns of the same name share a bit.
    for (qsizetype c = 0; c < header.size(); ++c)
        if (const qsizetype k = required.indexOf(header[c]); k >= 0) bits[size_t(c)] = quint32(1) << k;
    return bits;
}

// How a column's values are read, told from its key once per file rather
// than by comparing the key for every cell.
enum class Column {
    Universe,
    MergeUniverse,
    Address,
    Position,
    Group,
    Rotation,
    Fraction,
    Finite,
    Flag,
    Tuning,
    Text,
    MergeAddress,
    MergeType,
    Integer
};

// What a new fixture key needs is a line here if its values are anything but 32-bit integers,
// since an unlisted key falls through to Integer and its text would be refused. Keys ending in
// "Enable" are taken as flags by their ending alone.
Column columnOf(const QString& key) {
    if (key == QLatin1String("fix_univ")) return Column::Universe;
    if (key == QLatin1String("fix_merge_univ")) return Column::MergeUniverse;
    if (key == QLatin1String("fix_addr")) return Column::Address;
    if (key == QLatin1String("fix_xpos") || key == QLatin1String("fix_ypos"))
        return Column::Position;
    if (key == QLatin1String("fix_group")) return Column::Group;
    if (key == QLatin1String("fix_rotation")) return Column::Rotation;
    if (key == QLatin1String("fix_level") || key == QLatin1String("fix_pixfill") ||
        key == QLatin1String("fix_cie_factor"))
        return Column::Fraction;
    if (key == QLatin1String("fix_cie_whitepoint") || key == QLatin1String("fix_cie_linearFunc"))
        return Column::Finite;
    if (key == QLatin1String("fix_mask") || key.endsWith(QLatin1String("Enable")))
        return Column::Flag;
    if (isTuningValueKey(key)) return Column::Tuning;
    if (key == QLatin1String("fix_reference") || key == QLatin1String("fix_name"))
        return Column::Text;
    if (key == QLatin1String("fix_merge_addr")) return Column::MergeAddress;
    if (key == QLatin1String("fix_merge_type")) return Column::MergeType;
    return Column::Integer;
}

// Runs parallel to the header, including the columns past the usable ones; RowReader::read uses
// one index for the header, these kinds and the required bits.
std::vector<Column> columnsOf(const QStringList& header) {
    std::vector<Column> columns;
    columns.reserve(size_t(header.size()));
    for (const QString& key : header) columns.push_back(columnOf(key));
    return columns;
}

// Splits one CSV line and turns its fields into the dictionary a fixture is made from. It holds
// references, so the header, both tables and the status string have to outlive it.
struct RowReader {
    const QStringList& header;
    const std::vector<quint32>& required;  // requiredBits(header)
    const std::vector<Column>& columns;    // columnsOf(header)
    qsizetype usable;  // columns before the first empty header name
    int32_t maxGroups;
    int protocol;  // the selected context's: it sets what a universe may be
    QString& status;

    struct Row {
        QVariantMap dict;
        QPointF position;  // what the position keys in `dict` read as
        // A position below zero does not refuse the row; it is counted, and applyFixtureImport
        // asks what to do about it.
        bool negative = false;
        // Set when each required key had a field in this row. An empty field counts as there;
        // whether it may be empty is for store to say.
        bool complete = false;
        bool tooMany = false;
        // Set along with `tooMany` and used for its message alone.
        int fields = 0;
        // The first value that cannot be what its column sets: the row is
        // refused rather than stored with a made-up number.
        QString badKey;
        QString badReason;
    };

    void negativeLine(QStringView value, const QString& key) const {
        status += QStringLiteral("error: negative value %1 for %2\n").arg(value, key);
    }

    // Returns false in every case, so that store can note the reason and leave in one statement.
    static bool refuse(Row& row, const QString& key, const QString& reason) {
        row.badKey = key;
        row.badReason = reason;
        return false;
    }

    // Reads one value into the row; false (with the reason in the row) when
    // it is not what its column sets.
    bool store(Row& row, Column column, const QString& key, QStringView value, double& minX,
               double& minY) const {
        // These readers are the same for every file and are made once; the group reader below
        // depends on maxGroups and is made for each value.
        static const NumberReader int32Reader = NumberReader::integer(std::numeric_limits<int32_t>::min(),
                                                                     std::numeric_limits<int32_t>::max());
        static const NumberReader positionReader = NumberReader::real(-kPmMaxPosition, kPmMaxPosition);
        // The common way of the numeric columns: an empty field becomes `empty`, anything else
        // must pass the reader. An invalid `empty` means the column has no default, and the empty
        // text goes to the reader like any other. `whole` decides whether an integer or a double
        // is stored.
        const auto number = [&](const NumberReader& reader, const QVariant& empty, bool whole) {
            if (value.isEmpty() && empty.isValid()) {
                row.dict.insert(key, empty);
                return true;
            }
            const NumberReading r = reader.read(value);
            if (!r.ok) return refuse(row, key, r.reason);
            row.dict.insert(key, whole ? QVariant(qint64(r.integer())) : QVariant(r.value));
            return true;
        };
        switch (column) {
            case Column::Universe: {
                // `letters` is a named variable because the reader gets a view into its string,
                // which has to live until the call returns.
                const std::optional<QString> letters = universeFromLetters(value);
                const PmPatchRanges::Universe u =
                    PmPatchRanges::readUniverse(letters ? QStringView(*letters) : value, protocol);
                if (!u.ok) return refuse(row, key, u.reason);
                // Stored in the text form made from universe, port and protocol rather than as
                // typed, so that "B" and "1" end up as the same universe.
                row.dict.insert(key, PmPatchRanges::universeText(u.universe, u.port, protocol));
                break;
            }
            case Column::MergeUniverse: {
                // Nothing is stored here, not even a zero, so an empty field differs from a merge
                // universe of 0.
                if (value.isEmpty()) return true;
                const std::optional<QString> letters = universeFromLetters(value);
                const NumberReading r =
                    kMergeUniverseReader.read(letters ? QStringView(*letters) : value);
                if (!r.ok) return refuse(row, key, r.reason);
                row.dict.insert(key, QString::number(r.integer()));
                break;
            }
            case Column::Address:
                // Passed no default, unlike the columns below: a fixture without an address is not
                // given one.
                return number(PmPatchRanges::addressReader(), QVariant(), true);
            case Column::Position: {
                const NumberReading r = positionReader.read(value);
                if (!r.ok) return refuse(row, key, r.reason);
                const bool isX = key == QLatin1String("fix_xpos");
                // minX and minY belong to the caller and run through the whole file, which lets
                // applyFixtureImport propose one shift for all fixtures rather than one for each.
                double& smallest = isX ? minX : minY;
                smallest = std::trunc(std::min(smallest, r.value));
                if (r.value < 0) {
                    negativeLine(value, key);
                    row.negative = true;
                }
                row.dict.insert(key, r.value);
                // Kept beside the dictionary because the fixture made from it is given this
                // position as its original one, and the translation after the import starts from
                // there.
                if (isX)
                    row.position.setX(r.value);
                else
                    row.position.setY(r.value);
                break;
            }
            case Column::Group:
                return number(NumberReader::integer(0, maxGroups), qint64(0), true);
            case Column::Rotation:
                return number(NumberReader::real(-360, 360), 0.0, false);
            case Column::Fraction:
                return number(NumberReader::real(0, 1), 0.0, false);
            case Column::Finite:
                return number(finiteReader(), 0.0, false);
            case Column::Flag:
                // Cannot fail: any text reads as true or false.
                row.dict.insert(key, boolReading(value));
                break;
            case Column::Tuning: {
                QString reason;
                const QString tuning =
                    PmCsvExportImport::validateTuningImportValue(value.toString(), key, &reason);
                // The reason decides, not the returned text: a value with the wrong number of
                // parts comes back as the default without a reason and keeps the row, while a part
                // that is no number refuses it.
                if (!reason.isEmpty()) return refuse(row, key, reason);
                row.dict.insert(key, tuning);
                break;
            }
            case Column::Text:
                // Only a text that starts with a minus can read as a negative
                // number; names are not read (and refused) for nothing.
                if (value.trimmed().startsWith(u'-')) {
                    // This only leaves a note. A fixture named "-5" keeps its name and its row.
                    const NumberReading r = finiteReader().read(value);
                    if (r.ok && r.value < 0) negativeLine(value, key);
                }
                // An empty text is left out of the dictionary instead of being stored as an empty
                // name.
                if (!value.isEmpty()) row.dict.insert(key, value.toString());
                break;
            case Column::MergeAddress:
                return number(NumberReader::integer(0, PmPatchRanges::kMaxAddress), qint64(0),
                              true);
            case Column::MergeType:
                return number(NumberReader::integer(0, kPmMergeTypeCount - 1), qint64(0), true);
            case Column::Integer:
                return number(int32Reader, qint64(0), true);
        }
        return true;
    }

    // Reads a line from left to right and stops reading values, but not counting fields, at the
    // first bad one. What went wrong is left in the returned row; collectRows turns it into a
    // message later.
    Row read(QStringView line, double& minX, double& minY) const {
        Row row;
        quint32 seen = 0;
        const QStringList& overrides = PmFixture::profileOverrideKeys();
        qsizetype i = 0;
        for (QStringView field : line.tokenize(u',')) {
            if (i >= header.size()) {
                row.tooMany = true;
                // The line is not read to its end, so this is the position of the first field too
                // many and not the number of fields the row has.
                row.fields = int(header.size() + 1);
                return row;
            }
            const qsizetype column = i++;
            // After a bad value the loop still goes on, since a row that also has too many fields
            // is reported for that instead: a surplus comma is often what pushed a value into the
            // wrong column.
            if (column >= usable || !row.badKey.isNull()) continue;
            const QString& key = header[column];
            const QStringView value = unquoted(field);
            // An empty override means that the row overrides nothing. Passed on to store, it would
            // become a zero or a false and override the profile with that.
            if (value.isEmpty() && overrides.contains(key)) continue;
            // Marked before the value is read, so a row whose required value is bad is reported
            // for that value and not as incomplete.
            seen |= required[size_t(column)];
            store(row, columns[size_t(column)], key, value, minX, minY);
        }
        // With 3 required keys the full mask is (1 << 3) - 1 = 7, reached when the bits 1, 2 and 4
        // were all seen, in any order of the columns.
        row.complete = seen == (quint32(1) << PmFixture::requiredFixtureKeys().size()) - 1;
        return row;
    }

    static inline const NumberReader kMergeUniverseReader =
        NumberReader::integer(0, PmPatchRanges::kMaxMergeUniverse);
};

}  // namespace

PmCsvExportImport::PmCsvExportImport(PixelMapModel& model) : model_(model) {}

QString PmCsvExportImport::requiredImportHeader() { return PmFixture::requiredFixtureKeys().join(u','); }
QString PmCsvExportImport::standardImportHeader() { return standardKeys().join(u','); }
QString PmCsvExportImport::overrideImportHeader() { return PmFixture::profileOverrideKeys().join(u','); }
QString PmCsvExportImport::destinationsHeader() { return PmFixture::destinationImportKeys().join(u','); }

// Turns the file's "0_63_255" into the document's "0,63,255". The default depends on the key, and
// `refusal` may be null when the caller does not need to tell a default from a value that was
// read.
QString PmCsvExportImport::validateTuningImportValue(const QString& value, const QString& key, QString* refusal) {
    QString fallback = QStringLiteral("0,0,0");
    if (key == QLatin1String("fix_amber_whitePointVal")) fallback = QStringLiteral("0,63,255");
    else if (key == QLatin1String("fix_lime_whitePointVal")) fallback = QStringLiteral("63,0,255");
    if (value.isNull()) {
        PmLogPanel::shared().log(kOmLogError, QStringLiteral("no tuning value for %1").arg(key));
        return fallback;
    }
    const QStringList parts = value.split(u'_');
    // A wrong number of parts goes to the log and yields the default; `refusal` stays untouched,
    // so an import keeps the row.
    if (parts.size() != 3) {
        PmLogPanel::shared().log(kOmLogError,
                                 QStringLiteral("tuning value for %1 has %2 parts, not 3").arg(key).arg(parts.size()));
        return fallback;
    }
    static const NumberReader component = NumberReader::real(0, 255).clamping();
    int v[3];
    for (int i = 0; i < 3; ++i) {
        const NumberReading r = component.read(parts[i]);
        if (!r.ok) {
            // The one place that sets `refusal`. RowReader::store depends on this to refuse the
            // row.
            if (refusal) *refusal = r.reason;
            return fallback;
        }
        // Fractions are cut off, not rounded: "10_20_12.9" becomes "10,20,12".
        v[i] = int(r.value);
    }
    return QStringLiteral("%1,%2,%3").arg(v[0]).arg(v[1]).arg(v[2]);
}

// Writes the dictionaries out first and then works on those alone. An export on another thread can
// do the first half itself and call the overload below with the list.
QByteArray PmCsvExportImport::exportText(const PmContext& context, QString& status) {
    QVariantList fixtures;
    fixtures.reserve(qsizetype(context.fixtures().size()));
    for (const auto& fixture : context.fixtures()) {
        QVariantMap dict;
        fixture->dictFromFixture(dict);
        fixtures.append(dict);
    }
    return exportText(fixtures, status);
}

QByteArray PmCsvExportImport::exportText(const QVariantList& fixtures, QString& status, const Progress& progress) {
    QString text = standardImportHeader() + u',' + overrideImportHeader() + u'\n';
    int row = 0;
    for (const QVariant& fixture : fixtures) {
        // Asked before the first row and then at every 4096th, with the share of rows finished. A
        // false answer gives up the export, and the caller gets an empty array rather than half a
        // file. The division is fine as the loop does not run for an empty list.
        if (progress && row % kExportRowsPerProgress == 0 && !progress(double(row) / double(fixtures.size())))
            return {};
        // Counted before the cells are made, so messages number the rows from 1 and agree with
        // those of an import of the same file.
        ++row;
        const QVariantMap dict = fixture.toMap();
        QStringList fields;
        // Goes through the keys and not through the dictionary: a key the fixture lacks still
        // gives an empty field, and the later columns stay in place.
        for (const QString& key : exportKeys()) {
            fields.append(exportCell(dict.value(key), key, row, "cannot export profile overrides!", status));
        }
        text += fields.join(u',') + u'\n';
    }
    return text.toUtf8();
}

// Adds the need for a selected context to what readDestinationFile does, which also checks that
// editing is allowed. Without a result, `refusal` holds the whole status.
std::optional<QByteArray> PmCsvExportImport::readFixtureFile(const QString& path, QString& refusal) const {
    if (!model_.selectedContext()) {
        refusal = QStringLiteral("Status:\nNo context selected.\n");
        return std::nullopt;
    }
    return readDestinationFile(path, refusal);
}

// Compares the part after the last dot, with case: "show.v2.pmap" is a property list, "SHOW.PMAP"
// is read as CSV.
bool PmCsvExportImport::isPlistPath(const QString& path) {
    const QString extension = QFileInfo(path).suffix();
    return extension == QLatin1String("plist") || extension == QLatin1String("pmap");
}

QString PmCsvExportImport::importFile(const QString& path, int32_t maxGroups, const NegativeChoice& choice,
                                     const FlipQuestion& flip) {
    QString refusal;
    const auto data = readFixtureFile(path, refusal);
    if (!data) return refusal;
    if (isPlistPath(path)) return importPlistData(*data, flip);
    return importData(*data, maxGroups, choice);
}

QString PmCsvExportImport::importPlistData(const QByteArray& data, const FlipQuestion& flip) {
    if (!model_.selectedContext()) return QStringLiteral("Status:\nNo context selected.\n");
    QString error;
    QStringList repairs;
    const std::optional<QVariantMap> dict = readPlistFile(data, &error, &repairs);
    return importPlistDictionary(dict, error, flip, nullptr, repairs);
}

// `repairs` must not be null: it is written to whenever the data could be read. `error` receives
// the reason when it could not.
std::optional<QVariantMap> PmCsvExportImport::readPlistFile(const QByteArray& data, QString* error,
                                                            QStringList* repairs) {
    std::optional<QVariantMap> dict = dictionaryWithPmapData(data, error);
    if (dict) PmDocumentCheck::check(*dict, *repairs);
    return dict;
}

QString PmCsvExportImport::importPlistDictionary(const std::optional<QVariantMap>& dict, const QString& error,
                                                 const FlipQuestion& flip, PmPlistImport::Prebuilt* prebuilt,
                                                 const QStringList& repairs) {
    if (!model_.selectedContext()) return QStringLiteral("Status:\nNo context selected.\n");
    // The snapshot has to come before importPlist, which works on the model directly and may merge
    // into fixtures already there.
    if (!model_.markUndo()) return QStringLiteral("Status:\nCannot import file in 'Test Only' mode!");
    QString status = QStringLiteral("Status:\nCould not read file.\n");
    int errors = 0, merged = 0;
    std::vector<std::unique_ptr<PmFixture>> added;
    if (dict) {
        PmPlistImport::FlipQuestion ask;
        // Left empty without a `flip`, so importPlist can see that there is nobody to ask. The
        // answer 0 flips profiles and fixtures, 1 the fixtures alone, and any other number
        // nothing.
        if (flip) ask = [&flip](const QString& note) {
            const int choice = flip(note);
            return choice == 0 ? PmPlistImport::Flip::ProfilesAndFixtures
                               : choice == 1 ? PmPlistImport::Flip::FixturesOnly : PmPlistImport::Flip::None;
        };
        auto fixtures = PmPlistImport::importPlist(model_, *dict, importFixtureOptions_, errors, merged, status,
                                                   nullptr, ask, prebuilt);
        if (fixtures) added = std::move(*fixtures);
        if (!repairs.isEmpty())
            status += QStringLiteral("\nThe following repairs were made:\n") + repairs.join(u'\n') + u'\n';
    } else {
        status += error + u'\n';
    }
    // What was made ahead is used only if the import really took those fixtures. The sorted list
    // holds plain pointers to them, which stay good while the owning pointers move from vector to
    // vector.
    if (prebuilt && prebuilt->adding && prebuilt->adding->taken) {
        PmPlistImport::Prebuilt::Adding& adding = *prebuilt->adding;
        Prepared prepared{std::move(adding.written), std::move(adding.sorted), adding.sortedBy,
                          adding.protocol, std::move(adding.room)};
        return finishImport(std::move(added), merged, errors, status, &prepared);
    }
    return finishImport(std::move(added), merged, errors, status);
}

std::optional<QString> PmCsvExportImport::decodedText(const QByteArray& data, QString& status) {
    // Starts out as the failure text and is replaced at the end, so that each early return already
    // carries an answer. An empty file is answered this way too, without a further reason.
    status = QStringLiteral("Status:\nCould not read file.\n");
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(data);
    if (decoder.hasError()) {
        status += QStringLiteral("The file is not valid UTF-8 text.\n");
        return std::nullopt;
    }
    // A byte-order mark would otherwise be read as part of the first key.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    if (text.isEmpty()) return std::nullopt;
    status = QStringLiteral("Status:\n");
    return text;
}

// Main thread: copies all that the parse needs from the model, so that the parse can run on a
// thread of its own while the document stays in use. The context is remembered by its id, which
// applyFixtureImport compares before it changes anything.
std::shared_ptr<PmCsvExportImport::FixtureImport> PmCsvExportImport::prepareFixtureImport(QByteArray data,
                                                                                          int32_t maxGroups) const {
    auto job = std::make_shared<FixtureImport>();
    job->data = std::move(data);
    job->maxGroups = maxGroups;
    job->option = importFixtureOptions_;
    job->profiles = model_.profileList();
    job->sortColumn = model_.sortByColumn();
    if (const PmContext* context = model_.selectedContext()) {
        job->ctxProtocol = context->ctx_protocol();
        job->contextId = context->unique_id();
        job->contextSize = qsizetype(context->fixtures().size());
        job->listSizes = model_.listSizes(*context, job->ctxProtocol);
        // The merge keys of the fixtures present now. They serve to guess which rows will merge;
        // the real merging looks at the context again in applyFixtureImport.
        if (job->merging())
            job->knownKeys = PmMergeIndex::keysOf(context->fixtures(), job->mergeBy(), job->mergeByPort());
    }
    return job;
}

// False means `progress` asked to stop, and the half-read job is of no further use. A refused file
// is a finished parse and returns true, with `refused` set and the answer in `status`.
bool PmCsvExportImport::parseFixtureImport(FixtureImport& job, const Progress& progress) {
    QString& status = job.status;
    // Holds until the header has passed, so that the returns before that point need not set it.
    job.refused = true;
    const std::optional<QString> decoded = decodedText(job.data, status);
    if (!decoded) return true;
    // The lines are views into this string, so it has to stay as it is until the last row is read.
    const QString& text = *decoded;

    const std::vector<QStringView> lines = nonEmptyLines(text);
    if (QString problem = importBoundsProblem(lines); !problem.isNull()) {
        status = problem;
        return true;
    }
    QStringList header;
    qsizetype usable = 0;
    const auto known = [](const QString& name) {
        return standardKeys().contains(name) || PmFixture::profileOverrideKeys().contains(name);
    };
    if (!lines.empty() && !readHeader(lines.front(), PmFixture::requiredFixtureKeys(), known, "fixture", status,
                                      header, usable))
        return true;
    job.refused = false;
    // Room for one row more than needed, as the header is counted too. A large file is thus read
    // without moving the rows already made.
    job.rows.reserve(lines.size());
    const std::vector<quint32> required = requiredBits(header);
    const std::vector<Column> columns = columnsOf(header);
    // A row's key is looked for among the known ones a few rows after it was
    // read, once the place to look was brought in: in a large document each
    // look-up would otherwise wait for memory on its own.
    // A fixture to be added is left as the adding leaves it, its dictionary
    // written here: on the main thread a million of them blocked the window
    // for seconds. One whose row merges is not: it goes unused.
    const auto readyToAdd = [&job](FixtureImport::Row& row) {
        // A row with an unknown profile gets no dictionary, since collectRows will discard it.
        if (row.badProfile || row.fixture->mReference().isNull()) return;
        // Protocol and selection must be set before the dictionary is written, or it would not
        // hold them. finishImport sets the same two on its slower way, and the two places have to
        // stay alike.
        row.fixture->setMProtocol(job.ctxProtocol == kPmProtocolArtNet
                                      ? QString()
                                      : stringForProtocol(job.ctxProtocol));
        row.fixture->setMSelected(true);
        row.written = row.fixture->mutableCopyDeep();
        // Plain pointers, owned by the rows and later by `added`. A merging import leaves the list
        // empty, because which of its fixtures will be added is not settled yet.
        if (job.option == AddAll) job.sorted.push_back(row.fixture.get());
    };
    // How many rows have been looked up. dropKnown goes on from here, so no row is looked up
    // twice.
    size_t checked = 0;
    const auto dropKnown = [&job, &checked, &readyToAdd](size_t upTo) {
        for (; checked < upTo; ++checked) {
            FixtureImport::Row& row = job.rows[checked];
            // Rows that were refused while being read have no fixture and no key.
            if (!row.fixture) continue;
            // A known key means that the row will most likely merge, so its fixture would go
            // unused. collectRows makes it again if the merge does not come about.
            if (job.knownKeys.contains(row.key))
                row.fixture.reset();
            else
                readyToAdd(row);
        }
    };
    for (size_t r = 1; r < lines.size(); ++r) {
        // Index 0 is the header, so reading starts at 1. A stop can take effect once in 1024 rows.
        if (progress && r % 1024 == 0 && !progress(double(r) / double(lines.size()))) return false;
        // Stays a fixed distance behind the reading. Were that distance 8, then with 100 rows read
        // those before 92 would be looked up. The last few are left for the call after the loop.
        if (job.merging() && job.rows.size() > kPmPrefetchAhead) dropKnown(job.rows.size() - kPmPrefetchAhead);
        FixtureImport::Row& row = job.rows.emplace_back();
        // Made for each row because its notes go into the row itself. collectRows joins them later
        // with the errors, so that the messages stand in the order of the file.
        RowReader reader{header,        required,        columns,  usable,
                         job.maxGroups, job.ctxProtocol, row.notes};
        RowReader::Row parsed = reader.read(lines[r], job.minX, job.minY);
        if (parsed.negative) ++job.negatives;
        row.tooMany = parsed.tooMany;
        row.fields = parsed.fields;
        row.complete = parsed.complete;
        row.badKey = std::move(parsed.badKey);
        row.badReason = std::move(parsed.badReason);
        // The rows skipped here have no fixture. collectRows must refuse for the same reasons, as
        // without merges it passes the fixture on without looking whether there is one.
        if (row.tooMany || !row.badKey.isNull() || !row.complete) continue;
        // Art-Net is expressed by leaving the protocol out, here as well as where the protocol is
        // set on the fixture.
        if (job.ctxProtocol != kPmProtocolArtNet)
            parsed.dict.insert(QStringLiteral("fix_protocol"), stringForProtocol(job.ctxProtocol));
        row.fixture = std::make_unique<PmFixture>(parsed.dict, job.profiles, job.contextId);
        row.fixture->setMOrigPosition(parsed.position);
        // Only noted here. The message waits for collectRows, which keeps the order and the count
        // of the errors.
        row.badProfile = PmFixture::findProfile(row.fixture->mReference(), job.profiles) < 0;
        // Without merges each fixture will be added and can be finished at once; otherwise
        // dropKnown decides first.
        if (!job.merging()) readyToAdd(row);
        // Freed here rather than on the main thread when the rows go.
        if (job.option != AddAll) row.dict = std::move(parsed.dict);
        if (job.merging()) {
            row.key = PmMergeIndex::keyOf(*row.fixture, job.mergeBy(), job.mergeByPort());
            row.position = parsed.position;
            job.knownKeys.prefetch(row.key);
        }
    }
    // Looks up the rows the loop had not reached yet, which for a short file is all of them.
    if (job.merging()) dropKnown(job.rows.size());
    job.knownKeys = PmKeyTable();
    const PmFixtureOrder order = pmOrderForSortColumn(job.sortColumn);
    // Stable, so that fixtures which compare equal keep the order of the file. The column is the
    // one set when the import was prepared, and it goes along to addFixtures.
    std::stable_sort(job.sorted.begin(), job.sorted.end(),
                     [order](const PmFixture* a, const PmFixture* b) { return order(a, b) < 0; });
    // Nothing of the model is needed to go through the rows of an import
    // that adds them all.
    if (!job.merging()) {
        collectRows(job, nullptr, {});
        // Has to follow collectRows, which fills `added`: the room is worked out for the number of
        // fixtures really added, without the discarded rows.
        job.room = PmListRoom(job.listSizes, job.added.size());
    }
    // The file's bytes are not needed once the rows are read.
    job.data = QByteArray();
    return true;
}

// Sorts the rows into added, merged and discarded, and writes the messages. `index` and `profiles`
// are used for merging only, so the parse may pass null and an empty list. It empties the rows and
// can run once per job, which `collected` records.
void PmCsvExportImport::collectRows(FixtureImport& job, PmMergeIndex* index,
                                    const QVariantList& profiles) {
    job.collected = true;
    job.added.reserve(job.rows.size());
    // With room in front for the context's own entries: the context's list
    // becomes this one (PmContext::mutableCopyDeep) instead of a copy into
    // fresh memory on the main thread, which faults a page per hundred
    // entries.
    const qsizetype room = job.merging() ? 0 : job.contextSize;
    // For a context of 500 fixtures and 20 rows the list is made for 520, its first 500 entries
    // are blank, and the new ones are appended from 500 on.
    job.written.reserve(room + qsizetype(job.rows.size()));
    job.written.resize(room);
    auto rowError = [&](const QString& message) {
        // The count goes on past the limit, since the summary needs the true number and
        // finishImport tells from it that messages were left out.
        if (job.errors < kMaxReportedErrors) job.status += message;
        ++job.errors;
    };
    for (size_t r = 0; r < job.rows.size(); ++r) {
        const int row = int(r) + 1;
        FixtureImport::Row& parsed = job.rows[r];
        // Freed while it is still in the cache rather than all at the end.
        const auto done = qScopeGuard([&parsed] { parsed = {}; });
        // Reads the keys of rows still to come. Those are untouched, because a row is cleared only
        // when its own turn ends.
        if (job.merging())
            index->prefetchAhead(r, job.rows.size(), [&job](size_t i) { return job.rows[i].key; });
        // Notes are added even for a row that is then discarded, and they do not count as errors.
        job.status += parsed.notes;
        if (parsed.tooMany) {
            rowError(QStringLiteral("Too many items (%1) for fixture at row %2!\n").arg(parsed.fields).arg(row));
            continue;
        }
        if (!parsed.badKey.isNull()) {
            rowError(QStringLiteral("Bad %1 value for fixture at row %2! %3\n")
                         .arg(parsed.badKey).arg(row).arg(parsed.badReason));
            continue;
        }
        if (!parsed.complete) {
            rowError(QStringLiteral("Required values missing for fixture at row %1!\n").arg(row));
            continue;
        }
        if (parsed.badProfile) {
            rowError(QStringLiteral("Bad Profile Reference (fix_reference) for fixture at row %1!\n").arg(row));
            continue;
        }
        if (job.merging()) {
            // True when a fixture already in the context took the values of the row, which is then
            // neither added nor discarded.
            if (index->merge(parsed.key, parsed.dict, profiles)) {
                ++job.merged;
                continue;
            }
            // The context changed while the rows were read: built again
            // from its row, as the parse built it.
            if (!parsed.fixture) {
                parsed.fixture = std::make_unique<PmFixture>(parsed.dict, job.profiles, job.contextId);
                parsed.fixture->setMOrigPosition(parsed.position);
            }
        }
        // A fixture rebuilt just above has no dictionary. The list then is shorter than `added`,
        // and finishImport notices that and adds the fixtures one by one.
        if (parsed.written.isValid()) job.written.append(std::move(parsed.written));
        job.added.push_back(std::move(parsed.fixture));
    }
    // Let go here: for an import without merges this is still the worker.
    job.rows = decltype(job.rows)();
    // Drops the blank entries. QList does this by moving its start forward, so their space remains
    // in front, free for the context's own entries.
    job.written.remove(0, room);
}

// Main thread. The document may have changed since the import was prepared, so context and mode
// are checked again. Takes the contents out of the job, which can therefore be applied once.
QString PmCsvExportImport::applyFixtureImport(FixtureImport& job, const NegativeChoice& choice) {
    PmContext* context = model_.selectedContext();
    if (!context || context->unique_id() != job.contextId)
        return QStringLiteral("Status:\nNo context selected.\n");
    if (!model_.isEditingAllowed())
        return QStringLiteral("Status:\nCannot import file in 'Test Only' mode!");
    if (job.refused) return job.status;
    // The snapshot is taken once the header passed, so a refused file leaves
    // no pending snapshot behind.
    if (!model_.markUndo())
        return QStringLiteral("Status:\nCannot import file in 'Test Only' mode!");

    // Without merges the rows were gone through by the parse.
    if (!job.collected) {
        // Built from the context as it is now, not from the keys taken at the start, so that
        // fixtures added or removed during the parse are treated rightly. The profiles are fetched
        // afresh as well.
        PmMergeIndex index(context->fixtures(), job.mergeBy(), job.mergeByPort());
        collectRows(job, &index, model_.profileList());
    }
    QString status = std::move(job.status);
    std::vector<std::unique_ptr<PmFixture>> added = std::move(job.added);
    // The pointers in `sorted` refer to the fixtures that now belong to `added`, so the two have
    // to travel together.
    Prepared prepared{std::move(job.written), std::move(job.sorted), job.sortColumn,
                      job.ctxProtocol, std::move(job.room)};
    const int merged = job.merged, errors = job.errors;
    const int negatives = job.negatives;
    const double minX = job.minX, minY = job.minY;

    if (negatives != 0 && choice) {
        // Held within int range: a file may give any number.
        const auto shift = [](double smallest) {
            // A smallest x of -12 gives a shift of 12. A smallest of 5 would give -5 and is held
            // at 0, so a direction without negative positions does not move.
            return int(std::clamp(-smallest, 0.0, double(std::numeric_limits<int>::max())));
        };
        const int tx = shift(minX);
        const int ty = shift(minY);
        const QString message =
            QStringLiteral("Cannot have negative x or y positions.\n%1 fixtures with negative x or y positions will "
                           "be forced to 0.\n(Can undo with Ctrl+Z)\n\nClicking 'Translate' will add %2 to all x "
                           "positions and %3 to all y positions.")
                .arg(negatives).arg(tx).arg(ty);
        if (choice(message, tx, ty)) {
            // Moves all added fixtures, not just the negative ones, so that the layout keeps its
            // shape: with a shift of 12 and 0, (-12, 4) goes to (0, 4) and (3, 4) to (15, 4). It
            // starts from the original position, as the one in use may already have been forced to
            // 0.
            for (const auto& f : added) f->setMPosition(f->mOrigPosition() + QPointF(tx, ty));
            // Moved: neither their dictionaries nor their order hold.
            prepared = {};
        }
    }

    return finishImport(std::move(added), merged, errors, status, &prepared);
}

// The whole import in one call, for callers that can wait. Without a `progress` the parse cannot
// be stopped, so its result needs no look. The checks up front spare reading a file that could not
// be applied anyway.
QString PmCsvExportImport::importData(const QByteArray& data, int32_t maxGroups, const NegativeChoice& choice) {
    if (!model_.selectedContext()) return QStringLiteral("Status:\nNo context selected.\n");
    if (!model_.isEditingAllowed()) return QStringLiteral("Status:\nCannot import file in 'Test Only' mode!");
    const auto job = prepareFixtureImport(data, maxGroups);
    parseFixtureImport(*job, {});
    return applyFixtureImport(*job, choice);
}

// The common end of the CSV and the property list import. A context must be selected and markUndo
// must have succeeded; addUndo completes that step here.
QString PmCsvExportImport::finishImport(std::vector<std::unique_ptr<PmFixture>> added, int merged,
                                        int errors, QString status, Prepared* prepared) {
    PmContext* context = model_.selectedContext();
    const int option = importFixtureOptions_;
    // Taken now, because `added` is empty once the fixtures have gone to the model.
    const int newCount = int(added.size());
    const int protocol = model_.contextProtocol();
    // The work done ahead holds only if the context still has the protocol it was done for and
    // there is one dictionary and one sorted entry for each fixture. After a translation, or a
    // merging import that adds fixtures, the sizes differ and the slower way is taken.
    if (prepared && prepared->protocol == protocol && prepared->written.size() == newCount &&
        prepared->sorted.size() == added.size()) {
        model_.addFixtures(*context, std::move(added), std::move(prepared->written),
                           std::move(prepared->sorted), prepared->sortedBy, &prepared->room);
    } else {
        // Each fixture is completed and handed over on its own, in file order, and the sorting is
        // left to the model.
        for (auto& f : added) {
            f->setMProtocol(protocol == kPmProtocolArtNet ? QString()
                                                          : stringForProtocol(protocol));
            f->setMSelected(true);
            model_.addFixture(*context, std::move(f));
        }
        model_.setNeedSort(true);
    }
    model_.setSourcesChanged();
    model_.updateAllPixelMapData();
    model_.addUndo(QStringLiteral("Import Fixture(s)"));

    status += QStringLiteral("\nSummary:\nadded %1 fixtures\nmerged %2 fixtures\ndiscarded %3 fixtures with errors\n\n")
                  .arg(newCount).arg(merged).arg(errors);
    if (errors >= kMaxReportedErrors) status += QStringLiteral("\n\nToo many errors!  Some errors not reported!\n\n");
    if (option != AddAll && !context->fixtures().empty())
        status += QStringLiteral("\nReminder: Make sure there are no overlapping fixtures or\nuniverse/address "
                                 "conflicts before merging.\n\n");
    status += QStringLiteral("You can undo/redo an import (Ctrl+Z or Ctrl+Shift+Z).\n\n");
    return status;
}

QByteArray PmCsvExportImport::exportDestinationsText(QString& status) const {
    DestinationLists lists;
    // Indexed by protocol number. exportDestinationsText takes the protocol name for the first
    // column from this index, not from the entries.
    for (int protocol = 0; protocol < kPmProtocolCount; ++protocol) lists[size_t(protocol)] = model_.destList(protocol);
    return exportDestinationsText(lists, status);
}

QByteArray PmCsvExportImport::exportDestinationsText(const DestinationLists& lists, QString& status,
                                                     const Progress& progress) {
    const QStringList& keys = PmFixture::destinationExportKeys();
    // Counted beforehand because the progress is told over the lists of all protocols together.
    qsizetype total = 0;
    for (const QList<QVariantMap>& list : lists) total += list.size();
    QString text = destinationsHeader() + u'\n';
    int row = 0;
    for (int protocol = 0; protocol < kPmProtocolCount; ++protocol) {
        for (const QVariantMap& entry : lists[size_t(protocol)]) {
            if (progress && row % kExportRowsPerProgress == 0 && !progress(double(row) / double(total))) return {};
            ++row;
            // The header is made of the import keys and the cells of the export keys. The protocol
            // fills the first column, and the export keys must follow in the order in which the
            // import keys name the remaining ones.
            QStringList fields{stringForProtocol(protocol)};
            for (const QString& key : keys) {
                fields.append(exportCell(entry.value(key), key, row, "cannot export unknown object!", status));
            }
            text += fields.join(u',') + u'\n';
        }
    }
    return text.toUtf8();
}

// Also serves fixture files, through readFixtureFile. Why the read failed is not passed on; the
// status says the same for each cause.
std::optional<QByteArray> PmCsvExportImport::readDestinationFile(const QString& path, QString& refusal) const {
    if (!model_.isEditingAllowed()) {
        refusal = QStringLiteral("Status:\nCannot import file in 'Test Only' mode!");
        return std::nullopt;
    }
    bool notFound = false, canceled = false;
    QString error;
    auto data = PixelMapFileAccess::shared().read(path, &notFound, &canceled, &error);
    if (!data) refusal = QStringLiteral("Status:\nCould not read file.\n");
    return data;
}

QString PmCsvExportImport::importDestinations(const QString& path) {
    QString refusal;
    const auto data = readDestinationFile(path, refusal);
    if (!data) return refusal;
    return importDestinationsData(*data);
}

// The rows of a destinations file as read, before any is checked against
// the document's lists: that check needs the lists and so waits for apply.
struct PmCsvExportImport::DestinationImport {
    QByteArray data;
    // Taken from the options when the import starts, so that a change made during the parse has no
    // effect on it.
    bool replace = false;

    struct Row {
        QString protocol;  // null when the row has no protocol field
        // Unset when the row ends before the column, and set to an empty text when the field is
        // there but empty. The first is refused as missing, the second goes to PmDestinationCheck.
        std::optional<QString> universe, address;
        bool tooMany = false;
    };
    QString status;
    bool refused = false;  // `status` is the whole answer
    // Kept for the message about too many items, since the header itself does not outlive the
    // parse.
    qsizetype headerSize = 0;
    std::vector<Row> rows;
};

std::shared_ptr<PmCsvExportImport::DestinationImport> PmCsvExportImport::prepareDestinationImport(
    QByteArray data) const {
    auto job = std::make_shared<DestinationImport>();
    job->data = std::move(data);
    job->replace = importDestOptions_ == ReplaceDestinations;
    return job;
}

// As with fixtures, false means stopped, and a refused file returns true. A row's contents are
// judged later, in applyDestinationImport.
bool PmCsvExportImport::parseDestinationImport(DestinationImport& job, const Progress& progress) {
    QString& status = job.status;
    job.refused = true;
    const std::optional<QString> decoded = decodedText(job.data, status);
    if (!decoded) return true;
    const std::vector<QStringView> lines = nonEmptyLines(*decoded);
    if (QString problem = importBoundsProblem(lines); !problem.isNull()) {
        status = problem;
        return true;
    }
    const QStringList& keys = PmFixture::destinationImportKeys();  // protocol, universe, ip_addr
    QStringList header;
    qsizetype usable = 0;
    const auto known = [&keys](const QString& name) { return keys.contains(name); };
    if (!lines.empty() && !readHeader(lines.front(), keys, known, "destination", status, header, usable))
        return true;
    job.refused = false;
    job.headerSize = header.size();
    job.rows.reserve(lines.size());
    for (size_t r = 1; r < lines.size(); ++r) {
        if (progress && r % 1024 == 0 && !progress(double(r) / double(lines.size()))) return false;
        DestinationImport::Row& row = job.rows.emplace_back();
        qsizetype i = 0;
        for (QStringView field : lines[r].tokenize(u',')) {
            if (i >= header.size()) {
                // What was read before this field stays in the row, as such a row is still used.
                row.tooMany = true;
                break;
            }
            const qsizetype column = i++;
            if (column >= usable) continue;
            const QString& key = header[column];
            QString value = unquoted(field).toString();
            // readHeader let through nothing but the three keys, so a usable column that is
            // neither protocol nor universe is the address. If a name appears twice, the later
            // column wins.
            if (key == keys[0]) row.protocol = std::move(value);
            else if (key == keys[1]) row.universe = std::move(value);
            else row.address = std::move(value);
        }
    }
    job.data = QByteArray();
    return true;
}

QString PmCsvExportImport::importDestinationsData(const QByteArray& data) {
    if (!model_.isEditingAllowed()) return QStringLiteral("Status:\nCannot import file in 'Test Only' mode!");
    const auto job = prepareDestinationImport(data);
    parseDestinationImport(*job, {});
    return applyDestinationImport(*job);
}

QString PmCsvExportImport::applyDestinationImport(DestinationImport& job) {
    if (!model_.isEditingAllowed()) return QStringLiteral("Status:\nCannot import file in 'Test Only' mode!");
    if (job.refused) return job.status;
    if (!model_.markUndo()) return QStringLiteral("Status:\nCannot import file in 'Test Only' mode!");

    QString status = std::move(job.status);
    const bool replace = job.replace;
    QStringList repairs{QStringLiteral("No error.")};
    // For a replacing import the rows gather here, a map from universe to address for each
    // protocol, and the model's lists stay untouched until the loop is over.
    QVariantMap tables[kPmProtocolCount];
    QVariantMap defaults;
    // The universe keys of each protocol's list, kept up to date as rows are
    // appended, so that a later row sees an earlier one of the same file
    // without walking the whole list for every row.
    std::array<QSet<QString>, kPmProtocolCount> knownUniverses;
    std::array<qsizetype, kPmProtocolCount> indexed{};
    const auto isKnown = [&](int protocol, const QString& universe) {
        const QList<QVariantMap>& list = model_.destList(protocol);
        QSet<QString>& known = knownUniverses[size_t(protocol)];
        // `next` refers into `indexed` and so keeps its place between calls. If 3 entries were
        // indexed and a row appended a fourth, the next call reads that one alone. This needs a
        // list that grows at its end while the rows are gone through.
        for (qsizetype& next = indexed[size_t(protocol)]; next < list.size(); ++next)
            known.insert(list[next].value(QStringLiteral("univKey")).toString());
        return known.contains(universe);
    };
    int added = 0, errors = 0;
    for (size_t r = 0; r < job.rows.size(); ++r) {
        const int row = int(r) + 1;
        const DestinationImport::Row& parsed = job.rows[r];
        // A row with more fields than the header names (a trailing comma, as
        // many programs write) is said and still used with the fields the
        // header names; what lies past them is dropped.
        if (parsed.tooMany && errors < kMaxReportedErrors)
            status += QStringLiteral("Too many items (%1) for destination at row %2!\n")
                          .arg(job.headerSize + 1)
                          .arg(row);
        // A row too short to name its universe or address cannot form an
        // entry; it is dropped and counted rather than stored half made.
        if (!parsed.universe || !parsed.address) {
            if (errors < kMaxReportedErrors)
                status += QStringLiteral("Required values missing for destination at row %1!\n").arg(row);
            ++errors;
            continue;
        }
        const QString& protocolText = parsed.protocol;
        const PmDestinationCheck::Row checked =
            PmDestinationCheck::read(row, protocolText, *parsed.universe, *parsed.address);
        if (!checked.problem.isEmpty()) {
            if (errors < kMaxReportedErrors) status += checked.problem;
            ++errors;
            continue;
        }
        // The universe in the form the check gave it, which is what gets compared and stored. The
        // message below quotes the text of the file, so that the operator can find it there.
        const QString& universe = checked.universe;
        if (!replace) {
            if (isKnown(protocolForString(protocolText), universe)) {
                if (errors < kMaxReportedErrors)
                    status +=
                        QStringLiteral("Duplicate %1 universe (%2) for destination at row %3.\n")
                            .arg(protocolText, *parsed.universe)
                            .arg(row);
                ++errors;
                continue;
            }
            // Goes into the model at once, which is how isKnown sees it when a later row of the
            // file names the same universe.
            model_.readDestination(universe, protocolText, *parsed.address, repairs);
            ++added;
            continue;
        }
        ++added;
        for (int p = 0; p < kPmProtocolCount; ++p) {
            if (protocolText != stringForProtocol(p)) continue;
            // A universe named twice for one protocol keeps the address of the later row. No
            // duplicate is reported here, unlike when adding.
            tables[p].insert(universe, *parsed.address);
            // A default address of these two protocols is also entered under its protocol name in
            // a map of its own, which readDestinations gets as "default".
            if (universe == QLatin1String("default") && (p == kPmProtocolArtNet || p == kPmProtocolSACN))
                defaults.insert(protocolText, *parsed.address);
        }
    }
    job.rows.clear();
    if (replace) {
        QVariantMap destinations{{QStringLiteral("default"), defaults}};
        // Every protocol gets a table, an empty one if the file had no usable row for it, so that
        // the file describes the destinations of all protocols.
        for (int p = 0; p < kPmProtocolCount; ++p) destinations.insert(stringForProtocol(p), tables[p]);
        model_.readDestinations(destinations, repairs);
    }
    model_.setNeedSort(true);
    model_.updateAllPixelMapData();
    model_.addUndo(QStringLiteral("Import Destination(s)"));
    model_.sortDestinationLists();

    status += QStringLiteral("\nSummary:\nadded %1 destinations\ndiscarded %2 destinations with errors\n\n")
                  .arg(added).arg(errors);
    if (errors > kMaxReportedErrors - 1) status += QStringLiteral("\n\nToo many errors!  Some errors not reported!\n\n");
    status += QStringLiteral("You can undo/redo an import (Ctrl+Z or Ctrl+Shift+Z).\n\n");
    return status;
}
