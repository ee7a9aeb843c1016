/*
 * Turns comma-separated text into screen or control dictionaries and puts them in a document, and
 * writes such dictionaries back as text. An import cuts the text into lines, maps the header's
 * keys to column numbers and builds one dictionary per row; the first bad row fails the parse, and
 * the document is touched only once parsing and the size checks have passed. parseText can run the
 * parse ahead, and importText takes its result if both get the same action and selection. Export
 * writes the import keys as its header. Lines and fields are views into the text, which must
 * outlive them.
 */
#include "imageremap/ImageRemapCsv.h"

#include "foundation/NumberReader.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <optional>

namespace {

// Ends the answer of an import that went through; refusals come back without it.
const QString kSuccess = QStringLiteral("Success!");

// Lines at every line-break character, empty ones left out (so CRLF files
// read like LF ones). A byte-order mark before the header is no part of it.
QList<QStringView> nonEmptyLines(const QString& text) {
    // The lines returned point into `text`, so the caller must keep it alive. Empty lines are gone
    // by then, so the row numbers in the notes count the lines that are left.
    QStringView all(text);
    if (all.startsWith(QChar(0xFEFF))) all = all.mid(1);
    QList<QStringView> lines;
    qsizetype start = 0;
    // Running one past the end closes a last line that has no break; that test stands first so
    // all[i] is not read there. In "a\r\nb" the \r ends "a" and moves start onto the \n, which
    // then finds nothing to add.
    for (qsizetype i = 0; i <= all.size(); ++i) {
        if (i == all.size() || all[i] == u'\n' || all[i] == u'\r' || all[i] == QChar(0x2028) ||
            all[i] == QChar(0x2029) || all[i] == QChar(0x0B) || all[i] == QChar(0x0C) ||
            all[i] == QChar(0x85)) {
            if (i > start) lines.append(all.mid(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// Fields at every ",", empty ones dropped, into `out` (whose room is kept
// from row to row).
void fields(QStringView line, QList<QStringView>& out) {
    out.clear();
    qsizetype start = 0;
    // Positions count only the fields kept: "a,,b" gives a and b, at places 0 and 1. A comma
    // inside quotes splits as well.
    for (qsizetype i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == u',') {
            if (i > start) out.append(line.mid(start, i - start));
            start = i + 1;
        }
}

QList<QStringView> fields(QStringView line) {
    QList<QStringView> out;
    fields(line, out);
    return out;
}

// Ten thousand rows make a few hundred thousand nodes: the texts below are
// made with one allocation each, and the keys are shared.
const QString kActiveRectKey = QStringLiteral("activeRect");
const QString kTexRectKey = QStringLiteral("texRect");
const QString kTcentreKey = QStringLiteral("tcentre");
const QString kPcentreKey = QStringLiteral("pcentre");
const QString kOrthoKey = QStringLiteral("ortho");
const QString kTmodeKey = QStringLiteral("tmode");
const QString kVerticesKey = QStringLiteral("vertices");
const QString kOne = QStringLiteral("1");

// `v` as the forms write a number (see ImageRemapCsv::numberText), at `p`
// with room for kNumberRoom characters; returns the end.
constexpr int kNumberRoom = 352;
// Whole values go through a 64-bit integer, and the 9e18 bound keeps them inside its range; -0
// comes out as 0 that way. Others get the shortest fixed text that reads back as the same double,
// with no exponent. Very small ones are long: 5e-324 takes 326 characters, hence the room. No
// terminator is written, so callers use the returned end.
char* putNumber(char* p, double v) {
    if (v == std::trunc(v) && std::abs(v) < 9e18)
        return std::to_chars(p, p + kNumberRoom, qint64(v)).ptr;
    return std::to_chars(p, p + kNumberRoom, v, std::chars_format::fixed).ptr;
}

// "{{a, b}, {c, d}}" (four numbers) or "{a, b}" (two).
QString braced(const double* v, int count) {
    // Room for four numbers at their longest and 12 characters of braces, commas and blanks.
    char buf[4 * kNumberRoom + 16];
    char* p = buf;
    const auto put = [&p](const char* text) {
        while (*text) *p++ = *text++;
    };
    const auto number = [&p](double n) { p = putNumber(p, n); };
    put(count == 4 ? "{{" : "{");
    number(v[0]);
    put(", ");
    number(v[1]);
    if (count == 4) {
        put("}, {");
        number(v[2]);
        put(", ");
        number(v[3]);
        put("}");
    }
    put("}");
    return QString::fromLatin1(buf, p - buf);
}

QStringView trimmed(QStringView s, bool (*drop)(QChar)) {
    while (!s.isEmpty() && drop(s.front())) s = s.mid(1);
    while (!s.isEmpty() && drop(s.back())) s.chop(1);
    return s;
}

// For header keys. An underscore is punctuation too, but as only the ends are stripped the one
// inside "tex_w" stays.
bool isPunctuation(QChar c) {
    return c.isPunct();
}
// For values, where only quotes may go: a minus sign is punctuation, and dropping it would turn -5
// into 5.
bool isDoubleQuote(QChar c) {
    return c == u'"';
}

// The range of the editor's field each column of the screens form goes to;
// the mode is no field's and is held to the two the engine draws.
MultiScreenDocument::Range screenRange(int key) {
    // The numbers are places in the screen import keys, as in screenRow's enum, and both must
    // follow that list's order. The name is dealt with before this is asked.
    switch (key) {
        case 3:  // active_w, active_h
        case 4:
        case 7:  // tex_w, tex_h
        case 8:
            return MultiScreenDocument::Range::Extent;
        case 13:  // tmode
            return MultiScreenDocument::Range::JoinMode;
        default:  // places, centres, vertices
            return MultiScreenDocument::Range::Place;
    }
}

void badValue(QString& notes, const QString& key, const char* item, int row,
              const QString& reason) {
    // The reason goes in last, so that a percent marker inside it is not filled in by a later arg.
    notes += QStringLiteral("Bad %1 value for %2 at row %3! %4\n")
                 .arg(key, QLatin1String(item))
                 .arg(row)
                 .arg(reason);
}

// The integer part of a value the reader took, which is within an int.
int wholePart(const NumberReading& r) {
    return int(std::trunc(r.value));
}

// A number node's text as the platform describes it; a text as it is;
// nothing for other kinds.
QString describe(const PlistNode::Ptr& node, const QString& absent) {
    if (!node) return absent;
    if (!node->isScalar()) return QString();
    const QVariant& v = node->scalarValue();
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
        return ImageRemapCsv::numberText(v.toDouble());
    case QMetaType::Float: {
        // An offset typed in the editor is kept as a 32-bit real: written
        // as its own shortest text (0.1, not 0.100000001490116).
        const float f = v.toFloat();
        if (f == std::trunc(f) && std::abs(f) < 9e18f) return ImageRemapCsv::numberText(f);
        char buf[kNumberRoom];
        return QString::fromLatin1(
            buf, std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed).ptr - buf);
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
        return v.toString();
    default:
        return QString();
    }
}

// A stored rectangle, point or size as its numbers, written as the forms
// write numbers: "1e+05" is 100000, not 105. A text whose numbers cannot
// be read is written reduced to its digits, as it always was.
QString rectFields(const PlistNode::Ptr& node) {
    // The braces go and the numbers stay in their order: "{{0, 0}, {1920, 1080}}" becomes
    // 0,0,1920,1080. The count is not checked here.
    if (!node || !node->isScalar()) return QString();
    const QString text = node->toString();
    const std::optional<QList<double>> numbers = ImageRemapCsv::storedNumbers(text);
    if (!numbers) return ImageRemapCsv::filtered(text);
    QStringList out;
    for (const double n : *numbers) out << ImageRemapCsv::numberText(n);
    return out.join(u',');
}

// The fields must come in the order of the screen import keys, which exportText writes as the
// header. Keys a screen lacks still get their columns filled, so that later values stay under the
// right key.
QString screenLine(const PlistNode& screen, int number) {
    QStringList out;
    out << screen.stringValue("name", QStringLiteral("Screen %1").arg(number));
    const QString active = screen.contains("activeRect") ? rectFields(screen.value("activeRect"))
                                                         : QStringLiteral("0,0,0,0");
    out << active;
    out << (screen.contains("texRect") ? rectFields(screen.value("texRect")) : active);
    for (const char* key : {"tcentre", "pcentre"})
        out << (screen.contains(key) ? rectFields(screen.value(key)) : QStringLiteral("nil,nil"));
    out << describe(screen.value("tmode"), QStringLiteral("nil"));
    const PlistNode::Ptr vertices = screen.value("vertices");
    if (vertices && vertices->isArray()) {
        for (const PlistNode::Ptr& v : vertices->items()) {
            const std::optional<QList<double>> n =
                ImageRemapCsv::storedNumbers(v->isScalar() ? v->toString() : QString());
            // Reads through n, so it may be called only after n has been tested.
            auto i = [&](int k) { return ImageRemapCsv::numberText((*n)[k]); };
            // Each vertex takes four columns. Two or three numbers have their first pair written
            // twice; of five the middle one is left out, so {1,2,0,3,4} becomes 1,2,3,4, which
            // screenRow turns back into the same text. Anything else is written as zeros, so the
            // groups of four stay in step.
            if (n && (n->size() == 2 || n->size() == 3))
                out << i(0) << i(1) << i(0) << i(1);
            else if (n && n->size() == 5)
                out << i(0) << i(1) << i(3) << i(4);
            else
                out << QStringLiteral("0,0,0,0");
        }
    }
    return out.join(',');
}

QString controlLine(const PlistNode& control, int number) {
    QStringList out;
    out << control.stringValue("name", QStringLiteral("Control %1").arg(number));
    out << describe(control.value("universe"), QStringLiteral("0"));
    // A control without an address is at address 0, which the file counts as 1.
    out << QString::number(control.integerValue("address", 0) + 1);
    const auto named = [&](const char* key, const QStringList& names) {
        const qint64 index = control.integerValue(key, 0);
        // An index outside the list is written as "0". controlRow stores index 0 for a name it
        // does not find.
        return index >= 0 && index < names.size() ? names[index] : QStringLiteral("0");
    };
    out << named("parameter", MultiScreenEditor::imageRemapParameterOptions());
    out << named("format", MultiScreenEditor::imageRemapFormatOptions());
    for (const char* key : {"scale", "layerstride", "offset"})
        out << describe(control.value(key), QStringLiteral("0"));
    out << (control.contains("min_max") ? rectFields(control.value("min_max"))
                                        : QStringLiteral("0,0"));
    return out.join(',');
}

using Parsed = ImageRemapCsv::Parsed;

// Names are bounded as the document is.
bool nameFits(QStringView value, int row, QString& notes) {
    if (value.size() <= MultiScreenDocument::kMaxNameLength) return true;
    notes += QStringLiteral("Name too long (%1 characters, at most %2) for item at row %3!\n")
                 .arg(value.size())
                 .arg(MultiScreenDocument::kMaxNameLength)
                 .arg(row);
    return false;
}

// One data row of the screens form. `columns` holds, for each header
// position, the key's place in the screen import keys.
bool screenRow(const QList<QStringView>& values, const std::vector<int>& columns, int row,
               bool refuseExtra, PlistNode& screen, QString& notes,
               QList<QStringView>& vertexValues) {
    // Places in the screen import keys. 1 to 4 are the numbers of activeRect and 5 to 8 those of
    // texRect, and the value after Vertices is the count, 15.
    enum { Name = 0, TcX = 9, TcY, PcX, PcY, Tmode, Vertices, KeyCount };
    const QStringList& keys = MultiScreenEditor::imageRemapScreenImportKeys();
    double r[8] = {};
    double tc[2] = {}, pc[2] = {};
    bool tcNil = false, pcNil = false;
    bool hasTmode = false;
    qint64 tmode = -1;
    vertexValues.clear();
    uint32_t seen = 1u << Vertices;  // vertices may be missing
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Values past the header's end are further vertex numbers, so one vertices column serves a
        // screen with many of them. refuseExtra turns such a row down instead.
        if (i >= qsizetype(columns.size()) && refuseExtra) {
            notes += QStringLiteral("Too many values (%1) for item at row %2!\n").arg(i + 1).arg(row);
            return false;
        }
        const int key = i < qsizetype(columns.size()) ? columns[i] : int(Vertices);
        const QStringView value = trimmed(values[i], isDoubleQuote);
        // Set even for "nil", so a nil centre or mode counts as given.
        seen |= 1u << key;
        if (key == Name) {
            if (!nameFits(value, row, notes)) return false;
            screen.setValue(keys[key], PlistNode::scalar(value.toString()));
            continue;
        }
        // Centres and the mode may be "nil"; every other value is a number.
        if (value == u"nil") {
            // One nil coordinate is enough to leave the whole centre out.
            if (key == TcX || key == TcY) {
                tcNil = true;
                continue;
            }
            if (key == PcX || key == PcY) {
                pcNil = true;
                continue;
            }
            if (key == Tmode) continue;
        }
        const NumberReading number = MultiScreenDocument::readImported(screenRange(key), value);
        if (!number.ok) {
            badValue(notes, key == Vertices ? QStringLiteral("vertex") : keys[key], "screen", row,
                     number.reason);
            return false;
        }
        // Places and sizes keep their fractions, as the editor's fields and
        // the vertices do: a file written by the export reads back the same.
        if (key >= 1 && key <= 8) {
            // Keys 1 to 8 fill r[0] to r[7]: activeRect in the first four, texRect in the rest.
            r[key - 1] = number.value;
        } else if (key == TcX || key == TcY) {
            tc[key == TcY] = number.value;
        } else if (key == PcX || key == PcY) {
            pc[key == PcY] = number.value;
        } else if (key == Tmode) {
            screen.setValue(kTmodeKey, PlistNode::scalar(value.toString()));
            hasTmode = true;
            tmode = wholePart(number);
        } else {
            // Kept as written, without the blanks a vertex text cannot hold.
            vertexValues << value.trimmed();
        }
    }
    // Fifteen bits, 32767 when each key was met. It catches a short row, as nothing else counts
    // the values.
    if (seen != (1u << KeyCount) - 1) {
        notes += QStringLiteral("Required values missing for screen at row %1!\n").arg(row);
        return false;
    }
    screen.setValue(kActiveRectKey, PlistNode::scalar(braced(r, 4)));
    screen.setValue(kTexRectKey, PlistNode::scalar(braced(r + 4, 4)));
    // A nil centre leaves its key unset, which screenLine writes as "nil,nil" again.
    if (!tcNil) screen.setValue(kTcentreKey, PlistNode::scalar(braced(tc, 2)));
    if (!pcNil) screen.setValue(kPcentreKey, PlistNode::scalar(braced(pc, 2)));
    screen.setValue(kOrthoKey, PlistNode::scalar(kOne));
    // Twelve numbers are three vertices of four. With fewer, or a negative or nil mode, the screen
    // gets no vertices key.
    if (hasTmode && tmode >= 0 && vertexValues.size() >= 12) {
        const PlistNode::Ptr vertices = PlistNode::array();
        // A last group short of four is dropped: 14 numbers make three vertices and leave two
        // over.
        for (qsizetype k = 0; k + 3 < vertexValues.size(); k += 4) {
            // The third number is always 0, as in {1,2,0,3,4}; the four from the file go around
            // it.
            QString v;
            v.reserve(32);
            v += u'{';
            v += vertexValues[k];
            v += u',';
            v += vertexValues[k + 1];
            v += u",0,";
            v += vertexValues[k + 2];
            v += u',';
            v += vertexValues[k + 3];
            v += u'}';
            // The document keeps vertices as floats: a number too small
            // for one ("1e-50") makes no vertex it can read back.
            if (!MultiScreenDocument::vertexFromString(v)) {
                badValue(notes, QStringLiteral("vertex"), "screen", row,
                         QStringLiteral("'%1' is not a vertex.").arg(v));
                return false;
            }
            vertices->append(PlistNode::scalar(v));
        }
        screen.setValue(kVerticesKey, vertices);
    }
    return true;
}

// One data row of the controls form. `columns` holds, for each header
// position, the key's place in the control import keys.
bool controlRow(const QList<QStringView>& values, const std::vector<int>& columns, int row,
                PlistNode& control, QString& notes) {
    // Ten keys in the order of the control import keys. Each one is required, so seen must end as
    // 1023.
    enum { Name = 0, Universe, Address, Parameter, Format, Scale, LayerStride, Offset, Min, Max, KeyCount };
    static const QString kUniverseKey = QStringLiteral("universe");
    static const QString kMinMaxKey = QStringLiteral("min_max");
    const QStringList& keys = MultiScreenEditor::imageRemapControlImportKeys();
    double minMax[2] = {};
    uint32_t seen = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Controls have no values beyond their header: a longer row is damage.
        if (i >= qsizetype(columns.size())) {
            notes += QStringLiteral("Too many values (%1) for item at row %2!\n").arg(i + 1).arg(row);
            return false;
        }
        const int key = columns[i];
        const QStringView value = trimmed(values[i], isDoubleQuote);
        seen |= 1u << key;
        NumberReading number;
        if (key != Name && key != Parameter && key != Format) {
            const MultiScreenDocument::Range range =
                key == Universe            ? MultiScreenDocument::Range::UniverseIndex
                : key == Address           ? MultiScreenDocument::Range::Address
                : key == LayerStride       ? MultiScreenDocument::Range::Stride
                : key == Min || key == Max ? MultiScreenDocument::Range::Limit
                                           : MultiScreenDocument::Range::Value;
            number = MultiScreenDocument::readImported(range, value);
            if (!number.ok) {
                badValue(notes, keys[key], "control", row, number.reason);
                return false;
            }
        }
        switch (key) {
        case Universe:
            control.setValue(kUniverseKey, PlistNode::scalar(qint64(number.integer())));
            break;
        case Address:
            // Stored from 0, while the file counts from 1: 1 becomes 0, and controlLine adds the
            // one back.
            control.setValue(keys[Address], PlistNode::scalar(qint64(number.integer() - 1)));
            break;
        case Parameter:
        case Format: {
            const QStringList& names = key == Parameter ? MultiScreenEditor::imageRemapParameterOptions()
                                                        : MultiScreenEditor::imageRemapFormatOptions();
            // The name must match exactly. indexOf gives -1 for an unknown one, which max turns
            // into index 0 instead of failing the row.
            control.setValue(keys[key], PlistNode::scalar(qint64(std::max<qsizetype>(0, names.indexOf(value)))));
            break;
        }
        case Scale:
            control.setValue(keys[Scale], PlistNode::scalar(number.value));
            break;
        case LayerStride:
            control.setValue(keys[key], PlistNode::scalar(qint64(wholePart(number))));
            break;
        // The document keeps the offset and the range as reals: an
        // exported 0.5 comes back 0.5.
        case Offset:
            control.setValue(keys[key], PlistNode::scalar(number.value));
            break;
        case Min:
        case Max:
            // Both ends share one text, so they wait here until the loop has seen both, whatever
            // their column order.
            minMax[key == Max] = number.value;
            break;
        default:
            if (!nameFits(value, row, notes)) return false;
            control.setValue(keys[key], PlistNode::scalar(value.toString()));
            break;
        }
    }
    if (seen != (1u << KeyCount) - 1) {
        notes += QStringLiteral("Required values missing for screen at row %1!\n").arg(row);
        return false;
    }
    control.setValue(kMinMaxKey, PlistNode::scalar(braced(minMax, 2)));
    return true;
}

Parsed parse(const QString& text, bool screensMode, bool screenSelected) {
    Parsed p;
    const QStringList& required = screensMode ? MultiScreenEditor::imageRemapScreenImportKeys()
                                              : MultiScreenEditor::imageRemapControlImportKeys();
    const QList<QStringView> lines = nonEmptyLines(text);
    QStringList header;
    // Keys are struck off as the header names them, so a key given twice is reported as
    // unrecognized the second time.
    QStringList missing = required;
    bool badHeader = false;
    if (!lines.isEmpty()) {
        for (QStringView f : fields(lines[0])) {
            const QString key = trimmed(f, isPunctuation).toString();
            // Empty fields are gone already, so an empty key here comes from a field made only of
            // punctuation, such as a pair of quotes.
            if (key.isEmpty()) {
                p.notes += QStringLiteral("Ignoring everything in header after first empty key.\n");
                break;
            }
            if (missing.removeOne(key)) {
                header << key;
            } else {
                p.notes +=
                    QStringLiteral(
                        "Header contains unrecognized image remap key '%1'. Cannot import file.\n")
                        .arg(key);
                // The loop goes on, so that each bad key gets its note before the import is
                // refused.
                badHeader = true;
            }
        }
    }
    // Every key must be in the header, for screens the vertices column too, even though a row may
    // have no numbers for it.
    if (lines.isEmpty() || !missing.isEmpty() || badHeader) {
        p.notes += QStringLiteral("Cannot import file. Required image remap keys missing");
        p.failed = true;
        return p;
    }
    if (lines.size() - 1 > MultiScreenDocument::kMaxItems) {
        p.notes += QStringLiteral("Cannot import file: it has %1 rows, an import takes at most %2.")
                       .arg(lines.size() - 1)
                       .arg(MultiScreenDocument::kMaxItems);
        p.failed = true;
        return p;
    }
    std::vector<int> columns;
    // Columns may come in any order. Each header key was found in `required`, so no place is -1,
    // which the rows' bit shifts and lookups depend on.
    for (const QString& key : header) columns.push_back(int(required.indexOf(key)));
    QList<QStringView> values, vertexValues;
    qint64 vertices = 0;
    for (qsizetype row = 1; row < lines.size(); ++row) {
        const PlistNode::Ptr item = PlistNode::dictionary();
        fields(lines[row], values);
        const bool ok = screensMode ? screenRow(values, columns, int(row), screenSelected, *item,
                                                p.notes, vertexValues)
                                    : controlRow(values, columns, int(row), *item, p.notes);
        if (!ok) {
            // The items made so far stay in p, so callers must look at failed before using them.
            p.failed = true;
            return p;
        }
        // A total over the file, tested after each row, so building stops at the row that goes
        // over.
        if (const PlistNode::Ptr v = item->value(QStringLiteral("vertices")); v && v->isArray())
            vertices += v->count();
        if (vertices > MultiScreenDocument::kMaxImportVertices) {
            p.notes += QStringLiteral("Cannot import file: its screens have more than %1 vertices, the most an "
                                      "import takes (at row %2).")
                           .arg(MultiScreenDocument::kMaxImportVertices)
                           .arg(row);
            p.failed = true;
            return p;
        }
        p.items->append(item);
    }
    if (p.items->count() == 0) {
        // Every row that is there makes an item or fails the import.
        p.notes += QStringLiteral("Cannot import file: it has no rows below its header.");
        p.failed = true;
    }
    return p;
}

// A missing entry and one of another kind both give null, so callers handle them alike.
PlistNode::Ptr arrayOf(const PlistNode::Ptr& item, const char* key) {
    const PlistNode::Ptr a = item ? item->value(key) : nullptr;
    return a && a->isArray() ? a : nullptr;
}

}  // namespace

QString ImageRemapCsv::numberText(double value) {
    char buf[kNumberRoom];
    return QString::fromLatin1(buf, putNumber(buf, value) - buf);
}

// Keeps ASCII digits, point, comma and minus in their order. isDigit alone would also let in the
// digits of other scripts, hence the bound of 128.
QString ImageRemapCsv::filtered(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if ((c.isDigit() && c.unicode() < 128) || c == u'.' || c == u',' || c == u'-') out += c;
    return out;
}

// One piece that is no number makes the whole result nullopt; a text with no pieces gives an empty
// list instead, and rectFields tells the two apart.
std::optional<QList<double>> ImageRemapCsv::storedNumbers(const QString& text) {
    // What the forms write is a 32-bit integer at most: beyond that the
    // nearest one is written.
    static const NumberReader reader =
        MultiScreenDocument::reader(MultiScreenDocument::Range::Value).clamping();
    // Each number whole, its exponent too ("1e+05", as a vertex of 100000
    // is stored).
    static const QRegularExpression separators(QStringLiteral("[{}\\s,]+"));
    QList<double> out;
    // Braces, commas and blanks all separate, so "{{0, 0}, {1e+05, 5}}" gives the four pieces 0,
    // 0, 1e+05 and 5.
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        const NumberReading r = reader.read(piece);
        if (!r.ok) return std::nullopt;
        out << r.value;
    }
    return out;
}

// Only builds the node; insertConfiguration puts it in. Sizes not given come from the last
// configuration in the document, or are {1920, 1080} when there is none or its value is no string.
// A file "wall.v2.csv" gives the name "wall.v2".
PlistNode::Ptr ImageRemapCsv::newConfiguration(const PlistNode& document, const QString& fileName,
                                               const QString& texSize, const PlistNode::Ptr& screens) {
    const PlistNode::Ptr configs = document.value("configurations");
    const int before = configs && configs->isArray() ? configs->count() : 0;
    const PlistNode::Ptr last = before ? configs->at(before - 1) : nullptr;
    const QString fallback = QStringLiteral("{1920, 1080}");
    const auto lastSize = [&](const char* key) {
        const PlistNode::Ptr v = last ? last->value(key) : nullptr;
        return v && v->isString() ? v->toString() : fallback;
    };
    const QString base = QFileInfo(fileName).completeBaseName();
    const PlistNode::Ptr config = PlistNode::dictionary();
    config->setValue("name", base.isEmpty() ? QStringLiteral("Config") : base);
    config->setValue("texSize", texSize.isEmpty() ? lastSize("texSize") : texSize);
    config->setValue("displaySize", lastSize("displaySize"));
    // The count before the insert: the first configuration gets [0], which proposedName shows as 1
    // when the name is empty.
    config->setValue("UID", QStringLiteral("[%1]").arg(before));
    config->setValue("screens", screens);
    return config;
}

// Goes right after the selected index: with index 0 the new one lands at 1. An index outside the
// list appends. A missing or wrong-typed "configurations" is replaced by a new array first.
void ImageRemapCsv::insertConfiguration(PlistNode& document, const ImageRemapSelection& selection,
                                        const PlistNode::Ptr& configuration) {
    PlistNode::Ptr configs = document.value("configurations");
    if (!configs || !configs->isArray()) {
        configs = PlistNode::array();
        document.setValue("configurations", configs);
    }
    if (selection.index < 0 || selection.index >= configs->count())
        configs->append(configuration);
    else
        configs->insert(selection.index + 1, configuration);
}

// The mode has to come out the same as in importText, which uses a parse handed to it as it is.
// Controls are read for a selected screen, or for a selected configuration with an action past
// ScreensAddConfig; everything else reads screens.
ImageRemapCsv::Parsed ImageRemapCsv::parseText(const QString& text, int action, const ImageRemapSelection& selection) {
    const bool configSelected = selection.type == 1 && selection.item;
    const bool screenSelected = selection.type == 2 && selection.item;
    const bool screensMode = !screenSelected && (!configSelected || action <= ScreensAddConfig);
    return parse(text, screensMode, screenSelected);
}

QString ImageRemapCsv::importText(const QString& text, const QString& fileName, int action,
                                  PlistNode& document, const ImageRemapSelection& selection, const Parsed* parsed) {
    // Relies on the actions being numbered in sequence from ScreensAppend to
    // ControlsAllScreensReplace; the comparisons of action below do too.
    if (action < ScreensAppend || action > ControlsAllScreensReplace)
        return QStringLiteral("Wrong import action");
    const bool configSelected = selection.type == 1 && selection.item;
    const bool screenSelected = selection.type == 2 && selection.item;
    const bool screensMode = !screenSelected && (!configSelected || action <= ScreensAddConfig);
    // Controls go to a screen (3, 4) or to every screen of a configuration (5, 6).
    if (!screensMode && (screenSelected ? action > ControlsReplace : action < ControlsAllScreensAppend))
        return QStringLiteral("Wrong import action for the selection");
    Parsed p = parsed ? *parsed : parse(text, screensMode, screenSelected);
    if (p.failed) return p.notes;
    const PlistNode::Ptr& items = p.items;
    // Appending must leave every screen and configuration within bounds.
    const auto tooMany = [&](const PlistNode::Ptr& container, const char* key, int copies) -> std::optional<QString> {
        // Two limits: what one container would hold, and, for all screens, the new controls over
        // every screen, at most ten times as many. A null container counts the new items alone,
        // which is how replacing is tested.
        const PlistNode::Ptr held = arrayOf(container, key);
        const qint64 total = qint64(held ? held->count() : 0) + items->count();
        if (total <= MultiScreenDocument::kMaxItems && qint64(copies) * items->count() <= 10 * MultiScreenDocument::kMaxItems)
            return std::nullopt;
        return p.notes + QStringLiteral("Cannot import file: %1 %2 would be more than the %3 one item can hold.")
                             .arg(copies > 1 ? qint64(copies) * items->count() : total)
                             .arg(QString::fromLatin1(key))
                             .arg(copies > 1 ? 10 * MultiScreenDocument::kMaxItems : MultiScreenDocument::kMaxItems);
    };
    // Replacing a single list needs no such test, since parse has already held the rows to
    // kMaxItems.
    if (screensMode && configSelected && action == ScreensAppend)
        if (auto refusal = tooMany(selection.item, "screens", 1)) return *refusal;
    if (screenSelected && action == ControlsAppend)
        if (auto refusal = tooMany(selection.item, "controls", 1)) return *refusal;
    // Each screen is tested before the first one changes, so a refusal leaves the document as it
    // was.
    if (!screensMode && !screenSelected)
        if (const PlistNode::Ptr screens = arrayOf(selection.item, "screens"))
            for (const PlistNode::Ptr& screen : screens->items())
                if (auto refusal = tooMany(action == ControlsAllScreensAppend ? screen : nullptr, "controls",
                                           screens->count()))
                    return *refusal;
    if (screensMode) {
        // Without a selected configuration there is nothing to append to or replace, so each
        // screens action adds a new one.
        if (action == ScreensAddConfig || !configSelected) {
            insertConfiguration(document, selection,
                                newConfiguration(document, fileName, QString(), items));
        } else if (action == ScreensAppend) {
            if (const PlistNode::Ptr screens = arrayOf(selection.item, "screens"))
                for (const PlistNode::Ptr& s : items->items()) screens->append(s);
            else
                selection.item->setValue("screens", items);
        } else {
            selection.item->setValue("screens", items);
        }
        return p.notes + kSuccess;
    }
    if (screenSelected) {
        const PlistNode::Ptr controls = arrayOf(selection.item, "controls");
        if (action == ControlsAppend && controls)
            for (const PlistNode::Ptr& c : items->items()) controls->append(c);
        else
            selection.item->setValue("controls", items);
        return p.notes + kSuccess;
    }
    const PlistNode::Ptr screens = arrayOf(selection.item, "screens");
    if (!screens || screens->count() == 0)
        return p.notes + QStringLiteral("csv import Add Controls to All Screens, config has no screens!");
    for (const PlistNode::Ptr& screen : screens->items()) {
        if (!screen->isDictionary()) continue;
        const PlistNode::Ptr controls = arrayOf(screen, "controls");
        // Each screen gets its own deep copy, so that editing a control on one leaves the others'
        // alone.
        if (action == ControlsAllScreensAppend && controls)
            for (const PlistNode::Ptr& c : items->items()) controls->append(c->deepCopy());
        else
            screen->setValue("controls", items->deepCopy());
    }
    return p.notes + kSuccess;
}

QString ImageRemapCsv::exportText(const PlistNode& item, int type, const Progress& progress) {
    if (type != 0 && type != 1) return QString();
    QString out = (type == 0 ? MultiScreenEditor::imageRemapScreenImportKeys()
                             : MultiScreenEditor::imageRemapControlImportKeys())
                      .join(',') +
                  u'\n';
    const PlistNode::Ptr list = item.value(type == 0 ? "screens" : "controls");
    if (list && list->isArray()) {
        int number = 0;
        for (const PlistNode::Ptr& entry : list->items()) {
            // Reports the share done before this entry: with four entries 0, 0.25, 0.5 and 0.75.
            // When progress returns false the export stops and gives an empty text, not a partial
            // one.
            if (progress && !progress(double(number) / double(list->count()))) return QString();
            // Counted before the skip, so a default name like "Screen 3" tells the entry's place
            // in the list.
            ++number;
            if (!entry->isDictionary()) continue;
            out += (type == 0 ? screenLine(*entry, number) : controlLine(*entry, number)) + u'\n';
        }
    }
    return out;
}

// The UID is used only when the name is empty. "[0.2]" is reduced to 0 and 2; a configuration
// takes the first number and a screen the second, each plus one, so the screen is called 3.
QString ImageRemapCsv::proposedName(const PlistNode& item, int type, const QString& extension) {
    const QStringList uid = QString(item.stringValue("UID")).remove(QRegularExpression("[^0-9.]")).split('.');
    QString name = item.stringValue("name");
    if (type == 0) {
        if (name.isEmpty() && !uid.value(0).isEmpty()) name = QString::number(uid[0].toInt() + 1);
        return QStringLiteral("Config - %1 - Screens.%2").arg(name, extension);
    }
    if (name.isEmpty() && uid.size() > 1 && !uid[1].isEmpty())
        name = QString::number(uid[1].toInt() + 1);
    return QStringLiteral("Screen - %1 - Controls.%2").arg(name, extension);
}
