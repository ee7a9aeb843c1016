/*
 * Turns the property-list form of a multi-screen document into values and back, and decides
 * whether a loaded tree may be used. Numbers in texts go through one reader that ignores the C
 * locale; vertex texts are parsed strictly, while sizes, points and rectangles are read leniently
 * with zeros for whatever is absent. Packing writes XML and compresses it twice; unpacking
 * reverses that and checks no more than the root's type, so validate is a separate step for the
 * caller. validate walks configurations, screens, vertices and controls and stops at the first
 * fault, naming its place. The remaining functions number, find, copy and release parts of the
 * tree.
 */
#include "imageremap/MultiScreenDocument.h"

#include "foundation/KeloPrintfLog.h"
#include "foundation/NumberReader.h"
#include "foundation/VNSDataCategory.h"
#include "platform/ProcessHeap.h"
#include "platform/WorkPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace {

// strtod's reading of a number without its dependence on the C locale
// (which the GUI application sets from the environment): blanks and a plus
// sign may lead. Returns `p` when no number starts there.
template <typename T>
const char* readNumber(const char* p, const char* end, T* out) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // Taken before the plus sign is skipped, so that a plus with no number after it gives back its
    // own position and counts as no number.
    const char* start = p;
    if (p < end && *p == '+') ++p;
    const auto r = std::from_chars(p, end, *out);
    // from_chars leaves the output untouched when a value does not fit, so infinity is stored for
    // callers to find with isfinite: vertexFromString then refuses the text and scanNumbers puts
    // 0.
    if (r.ec == std::errc::result_out_of_range) {
        *out = std::numeric_limits<T>::infinity();
        return r.ptr;
    }
    return r.ec == std::errc() ? r.ptr : start;
}

// Gives back false in all cases, so that a check can report and leave in one statement; a null
// `error` drops the message.
bool fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

// Numbers of the platform's geometry texts, in order: every run that strtod
// takes, skipping braces, commas and blanks.
int scanNumbers(const QString& text, double* out, int max) {
    // Geometry texts are short; a copy on the stack spares the heap.
    char buffer[128];
    // Characters past the 128th are not read. The longest text stringFromRect writes stays below
    // that: four numbers of at most 22 characters and 12 of braces, commas and blanks make 100.
    const qsizetype n8 = std::min<qsizetype>(text.size(), qsizetype(sizeof buffer));
    for (qsizetype i = 0; i < n8; ++i) {
        const char16_t u = text[i].unicode();
        // One byte per character keeps the buffer as long as the counted text; a character outside
        // ASCII becomes a blank and so separates numbers.
        buffer[i] = u < 128 ? char(u) : ' ';
    }
    const char* p = buffer;
    const char* end = p + n8;
    int n = 0;
    while (p < end && n < max) {
        if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '+' || *p == '.') {
            double v = 0;
            const char* stop = readNumber(p, end, &v);
            // A lone sign or dot starts no number. It has to be stepped over here, or the loop
            // would stay on it for good.
            if (stop == p) {
                ++p;
                continue;
            }
            // An overflowing number still takes its slot, so the ones after it keep their places:
            // "{1e999, 5}" gives 0 and 5, not 5 alone.
            out[n++] = std::isfinite(v) ? v : 0;
            p = stop;
        } else {
            ++p;
        }
    }
    // Slots from n on are left as they were, which is why the callers fill their arrays with zeros
    // first.
    return n;
}

// to_chars without a precision gives the fewest digits that read back as the same float, so a
// vertex survives saving and loading unchanged: 0.1f becomes "0.1". It does not depend on the
// locale either.
QString shortest(float v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
QString number(double v) {
    // The platform writes whole numbers without a fraction.
    return QString::number(v, 'g', 15);
}

// False for a missing node and for an array or dictionary, so callers need no test of their own
// before asking.
bool isNumeric(const PlistNode::Ptr& node) {
    bool ok = false;
    if (node && node->isScalar()) node->toDouble(&ok);
    return ok;
}

// A missing key passes: the numbers of a document are optional, and just those present are held to
// min and max. `where` leads the message, as in: configuration 0 screen 2 control 1: "address".
bool checkNumber(const PlistNode& dict, const char* key, double min, double max, QString* error,
                 const QString& where) {
    const PlistNode::Ptr node = dict.value(key);
    if (!node) return true;
    if (!isNumeric(node))
        return fail(error, QStringLiteral("%1: \"%2\" is not a number").arg(where, key));
    // Text is read as written; a number stored as one is held to the same
    // rules, so that "inf", "nan" or a value past its field's range is refused.
    const NumberReader reader = NumberReader::real(min, max);
    const NumberReading reading = node->isString()
                                      ? reader.read(node->toString())
                                      : reader.take(node->toString(), node->toDouble());
    if (!reading.ok)
        return fail(error, QStringLiteral("%1: \"%2\": %3").arg(where, key, reading.reason));
    return true;
}

// Tests the type alone. A size or rectangle text with too few numbers passes, and the lenient
// readers below fill the rest with zeros.
bool checkText(const PlistNode& dict, const char* key, QString* error, const QString& where) {
    const PlistNode::Ptr node = dict.value(key);
    if (!node || node->isString()) return true;
    return fail(error, QStringLiteral("%1: \"%2\" is not text").arg(where, key));
}

// Used for names, which may be stored as text or as another single value; the length limit applies
// to text.
bool checkScalar(const PlistNode& dict, const char* key, QString* error, const QString& where) {
    const PlistNode::Ptr node = dict.value(key);
    if (!node) return true;
    if (!node->isScalar()) return fail(error, QStringLiteral("%1: \"%2\" is not a single value").arg(where, key));
    if (node->isString() && node->toString().size() > MultiScreenDocument::kMaxNameLength)
        return fail(error, QStringLiteral("%1: \"%2\" is longer than %3 characters")
                               .arg(where, key)
                               .arg(MultiScreenDocument::kMaxNameLength));
    return true;
}

// An optional array of dictionaries.
bool checkDictArray(const PlistNode& dict, const char* key, QString* error, const QString& where) {
    const PlistNode::Ptr node = dict.value(key);
    if (!node) return true;
    // Code after this check dereferences the items and asks them for keys, so it has to succeed
    // before any loop over the array.
    if (!node->isArray())
        return fail(error, QStringLiteral("%1: \"%2\" is not an array").arg(where, key));
    if (node->count() > MultiScreenDocument::kMaxItems)
        return fail(error, QStringLiteral("%1: \"%2\" holds %3 items, more than the %4 allowed")
                               .arg(where, key)
                               .arg(node->count())
                               .arg(MultiScreenDocument::kMaxItems));
    for (const PlistNode::Ptr& item : node->items())
        if (!item->isDictionary())
            return fail(error, QStringLiteral("%1: \"%2\" holds a non-dictionary").arg(where, key));
    return true;
}

constexpr double kMaxAddress = MultiScreenDocument::kMaxAddress;
constexpr double kMaxInt = MultiScreenDocument::kMaxInt;

// The chain stops at the first failing key, so `error` describes that one. The address is an
// offset from 0, while the universe may also be -1. Infinite bounds leave scale and offset without
// a range of their own.
bool checkControl(const PlistNode& c, QString* error, const QString& where) {
    return checkScalar(c, "name", error, where) &&
           checkNumber(c, "universe", -1, kMaxInt, error, where) &&
           checkNumber(c, "address", 0, kMaxAddress, error, where) &&
           checkNumber(c, "parameter", -kMaxInt, kMaxInt, error, where) &&
           checkNumber(c, "format", -kMaxInt, kMaxInt, error, where) &&
           checkNumber(c, "scale", -HUGE_VAL, HUGE_VAL, error, where) &&
           checkNumber(c, "scalemode", -kMaxInt, kMaxInt, error, where) &&
           checkNumber(c, "layerstride", -kMaxAddress, kMaxAddress, error, where) &&
           checkNumber(c, "offset", -HUGE_VAL, HUGE_VAL, error, where) &&
           checkText(c, "min_max", error, where);
}

// The shape of "controls" is checked in this first group because the loop at the end relies on it.
bool checkScreen(const PlistNode& s, QString* error, const QString& where) {
    if (!checkScalar(s, "name", error, where) || !checkText(s, "activeRect", error, where) ||
        !checkText(s, "texRect", error, where) || !checkText(s, "tcentre", error, where) ||
        !checkText(s, "pcentre", error, where) ||
        !checkNumber(s, "ortho", -kMaxInt, kMaxInt, error, where) ||
        !checkNumber(s, "z-position", -MultiScreenDocument::kMaxDepth,
                     MultiScreenDocument::kMaxDepth, error, where) ||
        !checkNumber(s, "tmode", -kMaxInt, kMaxInt, error, where) ||
        !checkNumber(s, "vertexindex", -kMaxInt, kMaxInt, error, where) ||
        !checkDictArray(s, "controls", error, where))
        return false;
    // These items are texts, not dictionaries, so they get their own loop. Each is parsed in full
    // and the result dropped; on a screen that passed, vertexAt can read any row of the list.
    if (const PlistNode::Ptr vertices = s.value("vertices")) {
        if (!vertices->isArray())
            return fail(error, QStringLiteral("%1: \"vertices\" is not an array").arg(where));
        for (int i = 0; i < vertices->count(); ++i) {
            const PlistNode::Ptr v = vertices->at(i);
            if (!v->isString() || !MultiScreenDocument::vertexFromString(v->toString()))
                return fail(error, QStringLiteral("%1: vertex %2 \"%3\" is not a vertex")
                                       .arg(where)
                                       .arg(i)
                                       .arg(v->toString().left(40)));
        }
    }
    // checkDictArray above has made sure that this is an array of dictionaries, so the items can
    // be dereferenced directly.
    if (const PlistNode::Ptr controls = s.value("controls"))
        for (int i = 0; i < controls->count(); ++i)
            if (!checkControl(*controls->at(i), error,
                              where + QStringLiteral(" control %1").arg(i)))
                return false;
    return true;
}

}  // namespace

// Ranges for values that are entered or imported, often narrower than what validate accepts from a
// document. A range without a return of its own in the switch gets the wide one at the end.
NumberReader MultiScreenDocument::reader(Range range) {
    switch (range) {
        case Range::Place:
            return NumberReader::real(kLeastPlace, kMostPlace);
        case Range::Extent:
            // A screen of no area shows nothing; one past the largest texture
            // no server draws.
            return NumberReader::real(1, kMaxTextureSize);
        // The same bounds that checkScreen puts on "z-position", so a depth accepted here also
        // passes there.
        case Range::Depth:
            return NumberReader::real(-kMaxDepth, kMaxDepth);
        case Range::Size:
            // Written as whole numbers; an output size of 0 stands for the
            // texture's.
            return NumberReader::integer(0, kMaxTextureSize);
        // Counted from 1 here but from 0 in the document: the accepted 1 to kMaxAddress + 1
        // correspond to the offsets 0 to kMaxAddress in checkControl.
        case Range::Address:
            // A 0 would be the offset -1, which no document takes: saved, it
            // would not load again.
            return NumberReader::integer(1, int64_t(kMaxAddress) + 1);
        // Negative strides are allowed, within the bounds checkControl has for "layerstride", but
        // here as whole numbers.
        case Range::Stride:
            return NumberReader::integer(-kMaxAddress, kMaxAddress);
        case Range::Universe:
            return NumberReader::integer(0, kMaxUniverse);
        // Differs from Universe by accepting -1, which checkControl also allows for a control's
        // "universe".
        case Range::UniverseIndex:
            return NumberReader::integer(-1, kMaxUniverse);
        case Range::Limit:
            // A control's value is at most a 16-bit word; past the largest
            // texture a typed limit is taken as that.
            return NumberReader::real(-kMaxTextureSize, kMaxTextureSize);
        case Range::JoinMode:
            // The engine and the export know these two; any other vertices
            // draw as a strip there and are left out here.
            return NumberReader::integer(0, 1);
        case Range::Value:
            break;
    }
    // Within the integers its text forms are written with.
    return NumberReader::real(-kMaxInt, kMaxInt);
}

// Reads as reader(range) does, except that an Extent may also be 0, below the least value of 1
// that the range itself takes.
NumberReading MultiScreenDocument::readImported(Range range, QStringView text) {
    const NumberReading reading = reader(range).read(text);
    if (reading.ok || range != Range::Extent) return reading;
    const NumberReading none = NumberReader::integer(0, 0).read(text);
    // "0" fails the first reading and is taken from the second. "-5" fails both, and the first is
    // returned so that the reason given is about the real range.
    return none.ok ? none : reading;
}

// The starting document has no configurations and a single universe, 0, stored as text while the
// gains are stored as numbers.
PlistNode::Ptr MultiScreenDocument::newDocument() {
    PlistNode::Ptr doc = PlistNode::dictionary();
    doc->setValue("scale3D", 1.0);
    doc->setValue("posnGain", 1.0);
    doc->setValue("texGain", 1.0);
    doc->setValue("configurations", PlistNode::array());
    PlistNode::Ptr universes = PlistNode::array();
    universes->append(PlistNode::scalar(QStringLiteral("0")));
    doc->setValue("universes", universes);
    return doc;
}

// The UIDs follow from positions: the third control of the second screen of the first
// configuration gets "[0.1.2]". Inserting, removing or moving an item therefore makes those after
// it stale until this runs again. Returns whether anything was written.
bool MultiScreenDocument::assignUIDs(PlistNode& document) {
    bool changed = false;
    auto set = [&changed](PlistNode& item, const QString& uid) {
        const PlistNode::Ptr old = item.value("UID");
        // An equal UID is left alone, so a second run on an unchanged tree writes nothing and
        // returns false. One stored as something other than text is replaced.
        if (old && old->isString() && old->toString() == uid) return;
        item.setValue("UID", uid);
        changed = true;
    };
    const PlistNode::Ptr configs = document.value("configurations");
    if (!configs) return false;
    for (int c = 0; c < configs->count(); ++c) {
        PlistNode& config = *configs->at(c);
        // A skipped item still uses up its index, so the numbers remain true array positions.
        if (!config.isDictionary()) continue;
        set(config, QStringLiteral("[%1]").arg(c));
        const PlistNode::Ptr screens = config.value("screens");
        if (!screens) continue;
        for (int s = 0; s < screens->count(); ++s) {
            PlistNode& screen = *screens->at(s);
            if (!screen.isDictionary()) continue;
            set(screen, QStringLiteral("[%1.%2]").arg(c).arg(s));
            const PlistNode::Ptr controls = screen.value("controls");
            if (!controls) continue;
            for (int k = 0; k < controls->count(); ++k) {
                PlistNode& control = *controls->at(k);
                if (control.isDictionary())
                    set(control, QStringLiteral("[%1.%2.%3]").arg(c).arg(s).arg(k));
            }
        }
    }
    return changed;
}

double MultiScreenDocument::gain(const PlistNode& document, const QString& key) {
    const double v = document.doubleValue(key, 0);
    return v == 0 ? 1.0 : v;
}

// Accepts "{x,y}", "{x,y,z}" and "{x,y,z,u,v}"; without u and v the texture position is x and y,
// so "{1,2}" gives z 0, u 1, v 2. Blanks may come before a number but not after it: "{1, 2}" is
// read, "{1 ,2}" is refused.
std::optional<MultiScreenVertex> MultiScreenDocument::vertexFromString(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    if (p == end || *p != '{') return std::nullopt;
    ++p;
    float v[5];
    int n = 0;
    for (;;) {
        // Tested before the next number is read, since v has room for five.
        if (n == 5) return std::nullopt;
        float f = 0;
        const char* stop = readNumber(p, end, &f);
        // from_chars also takes "inf" and "nan", and readNumber turns an overflow into infinity;
        // none of these is a usable coordinate. A trailing comma, as in "{1,2,}", ends here too,
        // for no number follows it.
        if (stop == p || !std::isfinite(f)) return std::nullopt;
        v[n++] = f;
        p = stop;
        if (p < end && *p == ',') {
            ++p;
            continue;
        }
        break;
    }
    // The closing brace ends the text: a sixth number or trailing text is
    // damage, not something to drop quietly.
    if (p == end || *p != '}' || p + 1 != end) return std::nullopt;
    // One or four numbers match none of the three forms and are refused.
    switch (n) {
        case 2:
            return MultiScreenVertex{v[0], v[1], 0, v[0], v[1]};
        case 3:
            return MultiScreenVertex{v[0], v[1], v[2], v[0], v[1]};
        case 5:
            return MultiScreenVertex{v[0], v[1], v[2], v[3], v[4]};
        default:
            return std::nullopt;
    }
}

// Picks the shortest form that vertexFromString expands to the same vertex. With x 1, y 2, u 1, v
// 2 it writes "{1,2}" for z 0 and "{1,2,3}" for z 3.
QString MultiScreenDocument::stringFromVertex(const MultiScreenVertex& vx) {
    QString out = QLatin1Char('{') + shortest(vx.x) + QLatin1Char(',') + shortest(vx.y);
    if (vx.u == vx.x && vx.v == vx.y) {
        if (vx.z != 0) out += QLatin1Char(',') + shortest(vx.z);
    } else {
        // Here z is written even when it is 0, because u and v are recognised by their place: x 1,
        // y 2, z 0, u 0, v 2 gives "{1,2,0,0,2}".
        out += QLatin1Char(',') + shortest(vx.z) + QLatin1Char(',') + shortest(vx.u) +
               QLatin1Char(',') + shortest(vx.v);
    }
    return out + QLatin1Char('}');
}

// A missing list, a row without a node, a node that is not text and an unreadable text all give
// nullopt; the caller cannot tell them apart.
std::optional<MultiScreenVertex> MultiScreenDocument::vertexAt(const PlistNode& screen, int row) {
    const PlistNode::Ptr vertices = screen.value("vertices");
    const PlistNode::Ptr v = vertices ? vertices->at(row) : nullptr;
    if (!v || !v->isString()) return std::nullopt;
    return vertexFromString(v->toString());
}

// Never fails: a missing or non-text node gives 0 by 0, and "{1920}" gives 1920 by 0. Callers have
// to cope with an empty size.
QSizeF MultiScreenDocument::sizeFromNode(const PlistNode::Ptr& node) {
    double v[2] = {0, 0};
    if (node && node->isString()) scanNumbers(node->toString(), v, 2);
    return {v[0], v[1]};
}

// A point has the same "{a, b}" text as a size, so the size reader serves for both.
QPointF MultiScreenDocument::pointFromNode(const PlistNode::Ptr& node) {
    const QSizeF s = sizeFromNode(node);
    return {s.width(), s.height()};
}

// Origin first, then size. Braces are skipped, not matched, so "{{0, 0}, {1920, 1080}}" and
// "0,0,1920,1080" give the same rectangle.
QRectF MultiScreenDocument::rectFromNode(const PlistNode::Ptr& node) {
    double v[4] = {0, 0, 0, 0};
    if (node && node->isString()) scanNumbers(node->toString(), v, 4);
    return {v[0], v[1], v[2], v[3]};
}

QString MultiScreenDocument::stringFromSize(const QSizeF& size) {
    return QStringLiteral("{%1, %2}").arg(number(size.width()), number(size.height()));
}

QString MultiScreenDocument::stringFromPoint(const QPointF& point) {
    return QStringLiteral("{%1, %2}").arg(number(point.x()), number(point.y()));
}

QString MultiScreenDocument::stringFromRect(const QRectF& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(r.x()), number(r.y()), number(r.width()), number(r.height()));
}

// Searches by identity, not by content: a container copied by snapshot is not found in the
// original document. Levels below the match are -1, so the second control of the first screen of
// the third configuration is {2, 0, 1} and that configuration itself {2, -1, -1}.
MultiScreenLocation MultiScreenDocument::locate(const PlistNode& document, const PlistNode* item) {
    const PlistNode::Ptr configs = document.value("configurations");
    if (!configs || !item) return {};
    for (int c = 0; c < configs->count(); ++c) {
        const PlistNode::Ptr config = configs->at(c);
        if (config.get() == item) return {c, -1, -1};
        const PlistNode::Ptr screens = config->value("screens");
        if (!screens) continue;
        for (int s = 0; s < screens->count(); ++s) {
            const PlistNode::Ptr screen = screens->at(s);
            if (screen.get() == item) return {c, s, -1};
            const PlistNode::Ptr controls = screen->value("controls");
            const int k = controls ? controls->indexOf(item) : -1;
            if (k >= 0) return {c, s, k};
        }
    }
    return {};
}

// The comma keeps pairs apart that would otherwise run together: 1 and 12 give "1,12", 11 and 2
// give "11,2".
QString MultiScreenDocument::itemKey(int configuration, int screen) {
    return QStringLiteral("%1,%2").arg(configuration).arg(screen);
}

std::optional<QByteArray> MultiScreenDocument::kitchenSink(const PlistNode& document,
                                                           QString* error, qsizetype* unpacked) {
    return kitchenSink(document.toVariant(), error, unpacked);
}

std::optional<QByteArray> MultiScreenDocument::kitchenSink(const QVariant& document, QString* error,
                                                           qsizetype* unpacked) {
    const QByteArray xml = PropertyList::write(document, PropertyList::Format::Xml, error);
    // Empty output is how a failed write shows; the message is the one PropertyList::write left in
    // `error`.
    if (xml.isEmpty()) return std::nullopt;
    // Receives the size of the XML before either compression, and is set even if compressing then
    // fails.
    if (unpacked) *unpacked = xml.size();
    try {
        return compress(compress(xml));
    } catch (const VNSDataCompressionError& e) {
        // compress reports failure by throwing; it is turned into nullopt and a message here, as
        // for the other failures.
        if (error) *error = QStringLiteral("%1: %2").arg(VNSDataCompressionError::name(), e.what());
        return std::nullopt;
    }
}

// Undoes the two compressions of kitchenSink. maxSize is passed to each step separately, because a
// small input can unpack to a very large one at either layer. The contents below the root are
// unchecked on return.
PlistNode::Ptr MultiScreenDocument::readKitchenSink(const QByteArray& data, QString* error,
                                                    quint32 maxSize) {
    const std::optional<QByteArray> once = decompress(data, maxSize);
    if (!once) {
        fail(error, QStringLiteral("kitchen sink: outer compression is damaged or too large"));
        return nullptr;
    }
    const std::optional<QByteArray> xml = decompress(*once, maxSize);
    if (!xml) {
        fail(error, QStringLiteral("kitchen sink: inner compression is damaged or too large"));
        return nullptr;
    }
    QString why;
    PlistNode::Ptr doc = PlistNode::read(*xml, &why);
    // `why` holds text from the reader when there is no tree; a tree with the wrong root gets its
    // own message below.
    if (!doc || !doc->isDictionary()) {
        fail(error, QStringLiteral("kitchen sink: %1")
                        .arg(doc ? QStringLiteral("root is not a dictionary") : why));
        return nullptr;
    }
    return doc;
}

// True means that the walk over the whole tree met no fault. On false, `error` names the first one
// and the rest has not been looked at.
bool MultiScreenDocument::validate(const PlistNode& document, QString* error) {
    if (!document.isDictionary())
        return fail(error, QStringLiteral("document is not a dictionary"));
    const QString top = QStringLiteral("document");
    if (!checkNumber(document, "scale3D", -HUGE_VAL, HUGE_VAL, error, top) ||
        !checkNumber(document, "texGain", -HUGE_VAL, HUGE_VAL, error, top) ||
        !checkNumber(document, "posnGain", -HUGE_VAL, HUGE_VAL, error, top) ||
        !checkDictArray(document, "configurations", error, top))
        return false;
    if (const PlistNode::Ptr universes = document.value("universes")) {
        if (!universes->isArray())
            return fail(error, QStringLiteral("document: \"universes\" is not an array"));
        for (const PlistNode::Ptr& u : universes->items()) {
            if (!isNumeric(u) || std::abs(u->toDouble()) > kMaxInt)
                return fail(error, QStringLiteral("document: universe \"%1\" is not a number")
                                       .arg(u->toString().left(20)));
        }
    }
    // May be missing, which is valid. If present, checkDictArray above has established that it
    // holds dictionaries, which the dereference below needs; the same goes for "screens" further
    // down.
    const PlistNode::Ptr configs = document.value("configurations");
    for (int c = 0; configs && c < configs->count(); ++c) {
        const PlistNode& config = *configs->at(c);
        const QString where = QStringLiteral("configuration %1").arg(c);
        if (!checkScalar(config, "name", error, where) ||
            !checkText(config, "texSize", error, where) ||
            !checkText(config, "displaySize", error, where) ||
            !checkDictArray(config, "screens", error, where))
            return false;
        const PlistNode::Ptr screens = config.value("screens");
        for (int s = 0; screens && s < screens->count(); ++s)
            if (!checkScreen(*screens->at(s), error, where + QStringLiteral(" screen %1").arg(s)))
                return false;
    }
    return true;
}

// A null text quietly gives null. Text that cannot be read also gives null, but is logged with its
// reason, cut to 2000 characters.
PlistNode::Ptr getPropertyListFromString(const QString& text) {
    if (text.isNull()) return nullptr;
    QString error;
    PlistNode::Ptr node = PlistNode::read(text.toUtf8(), &error, false);
    if (!node) {
        kelo::printf("\n### Error: can't create plist from:\n%s\n", qPrintable(text.left(2000)));
        kelo::printf("  error: %s\n\n", qPrintable(error));
    }
    return node;
}

QSizeF preventLargeTexSizeCrash(const QSizeF& size) {
    return limitSizeToValue(size, MultiScreenDocument::kMaxTextureSize);
}

// Caps each side by itself, so the proportions can change: 8000 by 3000 with a limit of 4000
// becomes 4000 by 3000.
QSizeF limitSizeToValue(const QSizeF& size, int limit) {
    return {std::min(size.width(), double(limit)), std::min(size.height(), double(limit))};
}

// True exactly when limitSizeToValue would reduce a side; a side equal to the limit is still
// within it.
bool checkForSizeBeyondLimit(const QSizeF& size, int limit) {
    return size.width() > limit || size.height() > limit;
}

// Takes over a reference to the tree. Nodes are freed on the worker only if no one else still
// holds them, so the caller should move its pointer in rather than copy it.
void MultiScreenDocument::dropInBackground(PlistNode::Ptr tree) {
    if (!tree) return;
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to post to, and the reference is
    // dropped as the function returns.
    if (!app) return;
    // The application's event loop starts the work on a later turn, after the current event has
    // been handled. Both lambdas are mutable because they move the captured pointer out or reset
    // it.
    QTimer::singleShot(0, app, [tree = std::move(tree)]() mutable {
        WorkPool::run([tree = std::move(tree)]() mutable {
            // Reset by hand, not left to the lambda's end, so that the nodes are gone before the
            // heap is asked to release memory.
            tree.reset();
            ProcessHeap::release();
        });
    });
}

// Containers are copied and scalars shared. Replacing a value in the document leaves the snapshot
// as it was, but changing a scalar node in place would show in both.
PlistNode::Ptr MultiScreenDocument::snapshot(const PlistNode::Ptr& tree) {
    if (!tree || tree->isScalar()) return tree;
    // The children are taken over in one copy of the container's list and
    // only the containers among them copied in turn: a screen's hundreds of
    // vertex values are not appended one by one.
    if (tree->isDictionary()) {
        const PlistNode::Ptr copy = tree->shallowCopy();
        // Walks the original's entries while writing to the copy, so replacing a child does not
        // disturb the loop.
        for (const auto& [key, child] : tree->entries())
            if (child && !child->isScalar()) copy->setValue(key, snapshot(child));
        return copy;
    }
    const std::vector<PlistNode::Ptr>& items = tree->items();
    // Covers lists of vertex texts, and empty lists too, for which all_of is true.
    if (std::all_of(items.begin(), items.end(),
                    [](const PlistNode::Ptr& child) { return child->isScalar(); }))
        return tree->shallowCopy();
    // Rebuilt in the same order, so an index found in the snapshot names the same item in the
    // original.
    const PlistNode::Ptr copy = PlistNode::array();
    for (const PlistNode::Ptr& child : items) copy->append(snapshot(child));
    return copy;
}

QString MultiScreenDocument::panelFolder(const QString& documentPath) {
    // Not looked at here: the document may lie on a share that stopped
    // answering. The panel looks at its start off the main thread, and
    // starts in Documents (else the home folder) when it is gone.
    if (!documentPath.isEmpty()) return QFileInfo(documentPath).absolutePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name a Documents folder that does not exist, hence the look at the disk
    // before using it.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}
