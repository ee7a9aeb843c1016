/*
 * Converts property lists between XML text and QVariant trees. Reading is a recursive descent over
 * the caller's bytes: one cursor moves forward, nextTag() finds each element, value() picks the
 * parser for it, and dict() and array() call value() again for what they hold. Writing walks the
 * tree the other way and appends to one output buffer. In both directions a failing step records
 * its reason and returns false, which each caller passes straight up, so run() hands back either a
 * complete result or an empty one. Both directions stop at PropertyList::kMaxDepth, which bounds
 * the recursion.
 */
#include "platform/PropertyListXml.h"

#include "platform/PropertyList.h"
#include "platform/PropertyListValue.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// These are the four characters XML counts as white space, tested without regard to the locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The result points into the same memory as the argument, so it lives no longer than that. Text
// made of blanks alone comes back empty, which the number parsers refuse.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Expects a valid code point: reference() turns away surrogates and anything above 0x10FFFF
// beforehand, and nothing is checked here. For example, U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void appendUtf8(QByteArray* out, char32_t u) {
    if (u < 0x80) {
        out->append(static_cast<char>(u));
    } else if (u < 0x800) {
        out->append(static_cast<char>(0xC0 | (u >> 6)));
        out->append(static_cast<char>(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out->append(static_cast<char>(0xE0 | (u >> 12)));
        out->append(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out->append(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
        out->append(static_cast<char>(0xF0 | (u >> 18)));
        out->append(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
        out->append(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
        out->append(static_cast<char>(0x80 | (u & 0x3F)));
    }
}

// The reader reports its progress each time it has read this many bytes more.
constexpr qsizetype kReportBytes = 256 * 1024;

// Parses one document, once. It borrows the bytes and the progress callback rather than copying
// them, so both must outlive it; the values it returns hold their own copies.
class Reader {
public:
    // Without a callback the first report is due one byte past the end, an offset the cursor
    // cannot reach. report() is then not called, and the empty function is not invoked.
    Reader(const QByteArray& data, const PropertyList::Progress& progress)
        : begin_(data.constData()),
          p_(begin_),
          end_(begin_ + data.size()),
          progress_(progress),
          nextReport_(progress ? kReportBytes : data.size() + 1) {}

    // A partly built tree is dropped on failure: the caller gets an invalid QVariant and the
    // reason.
    QVariant run(QString* error) {
        QVariant value;
        if (!document(&value)) {
            if (error) *error = error_;
            return {};
        }
        return value;
    }

private:
    enum class TagKind { Start, End, Empty };
    // The name points into the document, not into decoded_, so it stays good while text() reuses
    // that buffer.
    struct Tag {
        std::string_view name;
        TagKind kind = TagKind::Start;
    };

    // Keeps the first reason, as that is the one nearest the cause. The line is counted from the
    // newlines before the cursor, so where p_ stands at the call decides which line is named.
    // Returning false lets callers write "return fail(...)".
    bool fail(const char* message) {
        if (error_.isEmpty()) {
            const qsizetype line = 1 + std::count(begin_, std::min(p_, end_), '\n');
            error_ = QStringLiteral("XML property list %1 at line %2")
                         .arg(QLatin1String(message))
                         .arg(line);
        }
        return false;
    }

    // The length is compared first, so memcmp does not read past the end of the document.
    bool startsWith(const char* literal) const {
        const size_t n = std::strlen(literal);
        return static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, literal, n) == 0;
    }

    // Moves past the next `literal`; false when there is none.
    bool skipPast(const char* literal) {
        const std::string_view rest(p_, static_cast<size_t>(end_ - p_));
        const size_t at = rest.find(literal);
        if (at == std::string_view::npos) return false;
        p_ += at + std::strlen(literal);
        return true;
    }

    // A DOCTYPE may hold quoted strings and a bracketed internal subset.
    bool skipDoctype() {
        char quote = 0;
        int brackets = 0;
        // A '>' ends the DOCTYPE only outside quotes and brackets; the declarations in an internal
        // subset have '>' of their own.
        for (; p_ < end_; ++p_) {
            const char c = *p_;
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                ++p_;
                return true;
            }
        }
        return false;
    }

    // Skips blanks, comments, processing instructions and the DOCTYPE; false
    // when one of them is unterminated.
    bool skipMisc() {
        while (p_ < end_) {
            if (isSpace(*p_)) {
                ++p_;
            } else if (startsWith("<!--")) {
                // The search starts after the opening four characters, so the dashes of "<!--"
                // cannot serve as part of the closing "-->".
                p_ += 4;
                if (!skipPast("-->")) return fail("has an unterminated comment");
            } else if (startsWith("<?")) {
                if (!skipPast("?>")) return fail("has unterminated markup");
            } else if (startsWith("<!DOCTYPE")) {
                if (!skipDoctype()) return fail("has unterminated markup");
            } else {
                break;
            }
        }
        return true;
    }

    // Every value starts at a tag: the progress is reported and the stop
    // polled here.
    bool report() {
        // The next report is counted from where the cursor is now, not from the previous mark. A
        // long text that carries it over several marks therefore gives one report, not a burst of
        // them.
        const qsizetype at = p_ - begin_;
        nextReport_ = at + kReportBytes;
        if (progress_(double(at) / double(end_ - begin_))) return true;
        // Set directly rather than through fail(), so that a stop is reported as exactly kStopped,
        // with no line number added.
        error_ = PropertyList::kStopped;
        return false;
    }

    // The next element tag. Text between elements is not part of any value.
    bool nextTag(Tag* tag) {
        // This comes before the tag is read, so a stop takes effect between elements. One long
        // text value is read through without a poll.
        if (p_ - begin_ >= nextReport_ && !report()) return false;
        if (!skipMisc()) return false;
        if (p_ >= end_) return fail("ends before its value is complete");
        if (*p_ != '<') return fail("has text outside a value");
        ++p_;
        tag->kind = TagKind::Start;
        if (p_ < end_ && *p_ == '/') {
            tag->kind = TagKind::End;
            ++p_;
        }
        // The name ends at a blank, '/' or '>', so "<true/>" gives "true" and leaves the '/' for
        // the loop below to see.
        const char* name = p_;
        while (p_ < end_ && !isSpace(*p_) && *p_ != '/' && *p_ != '>') ++p_;
        tag->name = std::string_view(name, static_cast<size_t>(p_ - name));
        // Attributes are skipped; quoted values may hold '>' and '/'.
        char quote = 0;
        for (; p_ < end_; ++p_) {
            const char c = *p_;
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                // The '/' counts only directly before the '>' and outside quotes. In <a b="x/">
                // the character before '>' is the quote, so the element is a start tag.
                if (p_[-1] == '/' && tag->kind == TagKind::Start) tag->kind = TagKind::Empty;
                ++p_;
                return !tag->name.empty() || fail("has an element without a name");
            }
        }
        return fail("has unterminated markup");
    }

    // Accepts a value inside <plist> or standing alone, exactly one of it, with nothing but
    // blanks, comments, processing instructions or a DOCTYPE around it.
    bool document(QVariant* out) {
        // A UTF-8 byte order mark is stepped over here, because nextTag() would take it for text
        // outside a value.
        if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
        if (std::memchr(p_, '\0', static_cast<size_t>(end_ - p_)))
            return fail("contains a NUL byte");
        Tag tag;
        if (!nextTag(&tag)) return false;
        const bool wrapped = tag.name == "plist";
        if (wrapped) {
            if (tag.kind != TagKind::Start) return fail("holds no value");
            if (!nextTag(&tag)) return false;
        }
        if (!value(tag, 0, out)) return false;
        if (wrapped) {
            if (!nextTag(&tag)) return false;
            if (tag.kind != TagKind::End || tag.name != "plist")
                return fail("has more than one value in <plist>");
        }
        if (!skipMisc()) return false;
        return p_ == end_ || fail("has markup after its value");
    }

    // Expects the tag to have been read already, with the cursor just past it, and on success
    // leaves the cursor past the whole element. The outermost value has depth 0, and scalars count
    // towards the limit as containers do.
    bool value(const Tag& tag, int depth, QVariant* out) {
        if (depth > PropertyList::kMaxDepth) return fail("nested too deeply");
        if (tag.kind == TagKind::End) return fail("has a closing tag out of place");
        const std::string_view name = tag.name;
        const bool empty = tag.kind == TagKind::Empty;
        if (name == "dict") return empty ? (*out = QVariantMap(), true) : dict(depth, out);
        if (name == "array") return empty ? (*out = QVariantList(), true) : array(depth, out);
        if (name == "true" || name == "false") {
            *out = QVariant(name == "true");
            return empty || closes(name);
        }
        if (name == "key") return fail("has a <key> outside a dictionary");
        if (name != "string" && name != "integer" && name != "real" && name != "date" &&
            name != "data")
            return fail("holds an unsupported value");
        std::string_view body;
        // An empty element has no text to read and leaves the body empty. So <string/> is an empty
        // string and <data/> is no bytes, while <integer/>, <real/> and <date/> are refused by
        // their parsers.
        if (!empty && !text(name, &body)) return false;
        // Strings are taken as they stand, leading and trailing blanks included; the other text
        // values ignore blanks around them.
        if (name == "string") {
            *out = QVariant(QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
            return true;
        }
        if (name == "integer") return integer(body, out);
        if (name == "real") return real(body, out);
        if (name == "date") return date(body, out);
        return data(body, out);
    }

    // Only blanks and comments may stand between <true> and </true>.
    bool closes(std::string_view name) {
        Tag tag;
        if (!nextTag(&tag)) return false;
        return (tag.kind == TagKind::End && tag.name == name) || fail("has mismatched tags");
    }

    // Reads key and value in turns until </dict>. A key that appears twice keeps its later value,
    // since inserting into the map replaces the earlier one.
    bool dict(int depth, QVariant* out) {
        QVariantMap map;
        Tag tag;
        while (true) {
            if (!nextTag(&tag)) return false;
            if (tag.kind == TagKind::End) {
                if (tag.name != "dict") return fail("has mismatched tags");
                *out = QVariant(std::move(map));
                return true;
            }
            if (tag.name != "key") return fail("has a dictionary value without a key");
            std::string_view body;
            // <key/> is accepted as the empty key: it has no text to read, and calling text()
            // would swallow what follows.
            if (tag.kind == TagKind::Start && !text(tag.name, &body)) return false;
            // The key has to become a QString before the value is read: body may point into
            // decoded_, which the next text() call clears.
            const QString key = internedKey(body);
            QVariant item;
            if (!nextTag(&tag)) return false;
            // Caught here rather than in value() so that the message speaks of the missing value
            // instead of a stray tag.
            if (tag.name == "key" || tag.kind == TagKind::End)
                return fail("has a dictionary key without a value");
            if (!value(tag, depth + 1, &item)) return false;
            // Files written from a sorted map come in key order: the end is
            // then the right place to insert.
            map.insert(map.cend(), key, item);
        }
    }

    bool array(int depth, QVariant* out) {
        QVariantList list;
        Tag tag;
        while (true) {
            if (!nextTag(&tag)) return false;
            if (tag.kind == TagKind::End) {
                if (tag.name != "array") return fail("has mismatched tags");
                *out = QVariant(std::move(list));
                return true;
            }
            QVariant item;
            if (!value(tag, depth + 1, &item)) return false;
            list.append(std::move(item));
        }
    }

    // Every record of a list repeats the same keys: they share one string.
    QString internedKey(std::string_view body) {
        // The probe wraps the bytes without copying them, so looking up a key already seen
        // allocates no new string.
        const QByteArray probe =
            QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size()));
        const auto found = keys_.constFind(probe);
        if (found != keys_.cend()) return found.value();
        const QString key = QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size()));
        // The stored key must be a real copy. The probe points at the document or at decoded_, and
        // the latter is overwritten by later text.
        keys_.insert(QByteArray(body.data(), static_cast<qsizetype>(body.size())), key);
        return key;
    }

    // The text up to </name>, with references and CDATA resolved. It points
    // into the document when it holds neither, else into decoded_.
    bool text(std::string_view name, std::string_view* out) {
        // The result must be used before the next call, which may clear decoded_ and leave the
        // view pointing at other text.
        const char* start = p_;
        const char* lt = static_cast<const char*>(std::memchr(p_, '<', end_ - p_));
        // The quick path: no '&' before the first '<', and that '<' opens the right closing tag.
        // When it does not apply, p_ has not moved, so the loop below starts again from the
        // beginning of the text.
        if (lt && !std::memchr(p_, '&', lt - p_) && closingTagAt(lt, name)) {
            *out = std::string_view(start, static_cast<size_t>(lt - start));
            return true;
        }
        decoded_.clear();
        while (p_ < end_) {
            const char c = *p_;
            if (c == '&') {
                if (!reference()) return false;
            } else if (c != '<') {
                // Plain text is copied in whole runs up to the next '<' or '&' rather than byte by
                // byte.
                const char* stop = p_;
                while (stop < end_ && *stop != '<' && *stop != '&') ++stop;
                decoded_.append(p_, stop - p_);
                p_ = stop;
            } else if (startsWith("<![CDATA[")) {
                const char* body = p_ + 9;
                p_ = body;
                if (!skipPast("]]>")) return fail("has an unterminated CDATA section");
                // skipPast() leaves p_ after the three characters of "]]>", hence the 3. For
                // "<![CDATA[a<b]]>" the body starts at offset 9 and p_ ends at 15, giving 15 - 3 -
                // 9 = 3 bytes, "a<b", taken with no reference resolved.
                decoded_.append(body, p_ - 3 - body);
            } else if (startsWith("<!--")) {
                p_ += 4;
                if (!skipPast("-->")) return fail("has an unterminated comment");
            } else if (closingTagAt(p_, name)) {
                *out = std::string_view(decoded_.constData(), static_cast<size_t>(decoded_.size()));
                return true;
            } else {
                return fail("has markup inside a text value");
            }
        }
        return fail("ends before its value is complete");
    }

    // True, and past it, when `at` starts "</name>".
    bool closingTagAt(const char* at, std::string_view name) {
        // p_ moves only on success, which text() relies on when it tries this and then falls back.
        // The length test makes room for "</", the name and ">" before any of them is read.
        const char* q = at;
        if (end_ - q < 3 + static_cast<qsizetype>(name.size()) || q[1] != '/' ||
            std::memcmp(q + 2, name.data(), name.size()) != 0)
            return false;
        q += 2 + name.size();
        while (q < end_ && isSpace(*q)) ++q;
        // Demanding '>' here keeps a longer name from matching: for "string", the tag "</strings>"
        // passes the comparison above but stops at the 's'.
        if (q >= end_ || *q != '>') return false;
        p_ = q + 1;
        return true;
    }

    // Called with p_ on the '&'. The ';' is looked for within 32 bytes, so a stray '&' in a long
    // text fails at once instead of scanning to some distant semicolon.
    bool reference() {
        const char* semi =
            static_cast<const char*>(std::memchr(p_, ';', std::min<qsizetype>(end_ - p_, 32)));
        if (!semi) return fail("has a bad entity reference");
        const std::string_view ref(p_ + 1, static_cast<size_t>(semi - p_ - 1));
        p_ = semi + 1;
        if (ref == "lt") return decoded_.append('<'), true;
        if (ref == "gt") return decoded_.append('>'), true;
        if (ref == "amp") return decoded_.append('&'), true;
        if (ref == "quot") return decoded_.append('"'), true;
        if (ref == "apos") return decoded_.append('\''), true;
        if (ref.size() < 2 || ref[0] != '#') return fail("has a bad entity reference");
        // "&#8364;" and "&#x20AC;" name the same character: the first drops one leading character
        // and is read in base 10, the second drops two and is read in base 16.
        const bool hex = ref[1] == 'x' || ref[1] == 'X';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        quint32 code = 0;
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        // NUL, surrogates and values beyond Unicode name no character.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return fail("has a bad character reference");
        appendUtf8(&decoded_, code);
        return true;
    }

    // Signed 64-bit; unsigned values from 2^63 keep their bits, as the
    // binary form does.
    bool integer(std::string_view body, QVariant* out) {
        std::string_view s = trimmed(body);
        const bool negative = !s.empty() && s.front() == '-';
        // The sign is taken off by hand because the number is parsed as unsigned. A second sign,
        // as in "--5", is then refused by from_chars.
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
        int base = 10;
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            s.remove_prefix(2);
            base = 16;
        }
        quint64 magnitude = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            return fail("has a bad integer");
        // The magnitude may be exactly 2^63 for a negative number, so -9223372036854775808 can be
        // read. Without a minus sign the full unsigned range passes: 18446744073709551615 becomes
        // -1.
        if (negative && magnitude > quint64(1) << 63) return fail("has a bad integer");
        *out = QVariant(static_cast<qint64>(negative ? 0 - magnitude : magnitude));
        return true;
    }

    bool real(std::string_view body, QVariant* out) {
        std::string_view s = trimmed(body);
        // from_chars takes no leading '+', yet the writer puts one in "+infinity". Infinities and
        // "nan" are otherwise understood by from_chars itself.
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        double d = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
        // Out of range is refused rather than pinned to a wrong value.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            return fail("has a bad real");
        *out = QVariant(d);
        return true;
    }

    // "yyyy-mm-ddThh:mm:ssZ", within the 32-bit seconds the writer can hold.
    bool date(std::string_view body, QVariant* out) {
        const std::string_view s = trimmed(body);
        static constexpr char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
        // The shape is settled first, 'd' standing for a digit and other characters for
        // themselves, so number() below can take digits for granted and needs no checks.
        bool shaped = s.size() == sizeof kShape - 1;
        for (size_t i = 0; shaped && i < s.size(); ++i)
            shaped = kShape[i] == 'd' ? (s[i] >= '0' && s[i] <= '9') : s[i] == kShape[i];
        if (!shaped) return fail("has a bad date");
        auto number = [&](size_t at, size_t n) {
            int v = 0;
            for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
            return v;
        };
        const QDate day(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2));
        // The shape lets through impossible dates such as 2023-02-30; this is where they are
        // refused.
        if (!day.isValid() || !time.isValid()) return fail("has a bad date");
        const QDateTime when(day, time, Qt::UTC);
        const qint64 seconds = PropertyListValue::referenceMSecs(when) / 1000;
        if (seconds <= std::numeric_limits<qint32>::min() ||
            seconds >= std::numeric_limits<qint32>::max())
            return fail("date out of range (1932-2069)");
        *out = QVariant(when);
        return true;
    }

    bool data(std::string_view body, QVariant* out) {
        QByteArray compact;
        compact.reserve(static_cast<qsizetype>(body.size()));
        // Blanks go first because decoding aborts on a character outside the base64 alphabet, and
        // the writer itself breaks the text into indented lines.
        for (char c : body)
            if (!isSpace(c)) compact.append(c);
        auto decoded =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return fail("has bad base64 data");
        *out = QVariant(std::move(*decoded));
        return true;
    }

    // The constructor sets p_ and end_ from begin_, and members are initialized in the order
    // declared, so begin_ must stay first. During parsing p_ moves between the other two, which do
    // not change.
    const char* begin_;
    const char* p_;
    const char* end_;
    const PropertyList::Progress& progress_;
    qsizetype nextReport_;  // offset of the next report
    QByteArray decoded_;
    QHash<QByteArray, QString> keys_;
    QString error_;
};

// XML 1.0 cannot carry NUL or most control characters; a file holding them
// would be one no reader accepts.
bool xmlSafe(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') return false;
        if (u == 0xFFFE || u == 0xFFFF) return false;
    }
    return true;
}

// Writes the layout libplist writes, byte for byte, so that files and peers
// see no change from when it wrote them.
class Writer {
public:
    QByteArray run(const QVariant& value, QString* error, QByteArray buffer = {}) {
        // A buffer handed in keeps its capacity: a large document's pages
        // are then not mapped and faulted in again for every save.
        out_ = std::move(buffer);
        // resize(0) empties the buffer without giving up its memory, provided nobody else shares
        // it; a shared buffer is detached instead, and the other holder's bytes stay untouched.
        out_.resize(0);
        out_.append(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
            "\"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n");
        // Output already appended when a value fails is thrown away, so the methods below need not
        // undo what they wrote.
        if (!write(value, 0)) {
            if (error) *error = error_;
            return {};
        }
        out_.append("</plist>\n");
        return out_;
    }

private:
    bool fail(const QString& message) {
        if (error_.isEmpty()) error_ = message;
        return false;
    }

    void indent(int depth) { out_.append(depth, '\t'); }

    void line(int depth, const char* text) {
        indent(depth);
        out_.append(text);
        out_.append('\n');
    }

    // The body goes out unescaped, so it must not hold markup characters; numbers and dates pass
    // through here, strings and keys through text().
    void element(int depth, const char* name, QByteArrayView body) {
        indent(depth);
        out_.append('<').append(name).append('>');
        out_.append(body);
        out_.append("</").append(name).append(">\n");
    }

    // The characters are checked before anything is appended. Quotes need no escaping, as the text
    // stands between tags and not in an attribute.
    bool text(int depth, const char* name, const QString& s) {
        if (!xmlSafe(s))
            return fail(QStringLiteral("%1 holds characters XML cannot carry")
                            .arg(std::strcmp(name, "key") == 0 ? "dictionary key" : "string"));
        indent(depth);
        out_.append('<').append(name).append('>');
        const QByteArray utf8 = s.toUtf8();
        qsizetype from = 0;
        // Going byte by byte is sound in UTF-8, where the bytes of a multi-byte character are all
        // 0x80 or above and cannot look like '&', '<' or '>'. Runs between them are copied whole:
        // "a<b" appends "a", "&lt;" and then the rest, "b".
        for (qsizetype i = 0; i < utf8.size(); ++i) {
            const char c = utf8[i];
            const char* entity = c == '&'   ? "&amp;"
                                 : c == '<' ? "&lt;"
                                 : c == '>' ? "&gt;"
                                            : nullptr;
            if (!entity) continue;
            out_.append(utf8.constData() + from, i - from).append(entity);
            from = i + 1;
        }
        out_.append(utf8.constData() + from, utf8.size() - from);
        out_.append("</").append(name).append(">\n");
        return true;
    }

    void data(int depth, const QByteArray& bytes) {
        line(depth, "<data>");
        const QByteArray base64 = bytes.toBase64();
        // Lines fill 76 columns at a tab width of 8; past eight tabs the
        // indent stops growing.
        const int tabs = std::min(depth, 8);
        // At depth 2 the two tabs take 16 columns and leave 60 for base64; from depth 8 on, 12 are
        // left. Capping the tabs keeps the width above zero, without which the loop would not
        // advance.
        const qsizetype width = 76 - 8 * tabs;
        for (qsizetype at = 0; at < base64.size(); at += width) {
            indent(tabs);
            out_.append(base64.constData() + at, std::min(width, base64.size() - at));
            out_.append('\n');
        }
        line(depth, "</data>");
    }

    // Zero is matched before the general case and written as "0.0", negative zero included. The
    // last byte of the buffer is withheld from realText() for the terminating NUL.
    void real(int depth, double d) {
        char buf[32];
        const char* text = buf;
        if (d == 0) {
            text = "0.0";
        } else if (std::isinf(d)) {
            text = d > 0 ? "+infinity" : "-infinity";
        } else if (std::isnan(d)) {
            text = "nan";
        } else {
            *realText(buf, buf + sizeof buf - 1, d) = '\0';
        }
        element(depth, "real", text);
    }

    // The fewest digits that read back as the same double, so that 2.2 is
    // written as typed rather than as 2.2000000000000002; laid out as "%.17g"
    // lays a number out (plain from 1e-4 up to 1e17, else with an exponent),
    // as other writers of these files do.
    static char* realText(char* first, char* last, double d) {
        char* end = std::to_chars(first, last, d, std::chars_format::scientific).ptr;
        const std::string_view shortest(first, size_t(end - first));
        const size_t e = shortest.find('e');
        int exponent = 0;
        // from_chars reads a minus sign but not a plus, so a '+' in the exponent is stepped over:
        // "e+03" is read from the "03", "e-04" from the "-04".
        std::from_chars(shortest.data() + e + (shortest[e + 1] == '+' ? 2 : 1),
                        shortest.data() + shortest.size(), exponent);
        // The buffer still holds the scientific form at this point, so it can be returned as it
        // is: 1e17 gives "1e+17".
        if (exponent < -4 || exponent >= 17) return end;
        int digits = 0;
        for (size_t i = 0; i < e; ++i) digits += shortest[i] >= '0' && shortest[i] <= '9';
        // The number of decimals is the digits after the first, less the exponent. 2.2 has 2
        // digits and exponent 0, so 1 decimal; 0.00012 is "1.2e-04" and needs 2 - 1 + 4 = 5; 1500
        // is "1.5e+03" and comes to -2, raised to 0. This call overwrites the buffer that
        // `shortest` looks at, so the digits are counted before it.
        char* plain = std::to_chars(first, last, d, std::chars_format::fixed,
                                    std::max(0, digits - 1 - exponent)).ptr;
        double back = 0;
        std::from_chars(first, plain, back);
        if (back == d) return plain;
        // Rounding to that many places missed the value (a neighbour of a
        // power of two): every digit it needs.
        return std::to_chars(first, last, d, std::chars_format::general, 17).ptr;
    }

    bool write(const QVariant& value, int depth) {
        if (depth > PropertyList::kMaxDepth)
            return fail(QStringLiteral("property list nested too deeply"));
        using Kind = PropertyListValue::Kind;
        // Dictionaries and arrays come back here one level deeper for their items. An empty one is
        // written as a single tag, the form the reader turns back into an empty container.
        switch (PropertyListValue::kindOf(value)) {
            case Kind::Dictionary: {
                const QVariantMap map = value.toMap();
                if (map.isEmpty()) {
                    line(depth, "<dict/>");
                    return true;
                }
                line(depth, "<dict>");
                // QVariantMap iterates in key order, so keys come out sorted whatever order they
                // were set in.
                for (auto it = map.begin(); it != map.end(); ++it)
                    if (!text(depth + 1, "key", it.key()) || !write(it.value(), depth + 1))
                        return false;
                line(depth, "</dict>");
                return true;
            }
            case Kind::Array: {
                const QVariantList list = value.toList();
                if (list.isEmpty()) {
                    line(depth, "<array/>");
                    return true;
                }
                line(depth, "<array>");
                for (const QVariant& item : list)
                    if (!write(item, depth + 1)) return false;
                line(depth, "</array>");
                return true;
            }
            case Kind::String:
                return text(depth, "string", value.toString());
            case Kind::Integer: {
                qint64 v = 0;
                // integerValue() puts its own reason into error_ when it refuses, so fail() is not
                // needed.
                if (!PropertyListValue::integerValue(value, &v, &error_)) return false;
                char buf[24];
                const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
                element(depth, "integer", QByteArrayView(buf, end - buf));
                return true;
            }
            case Kind::Real:
                real(depth, value.toDouble());
                return true;
            case Kind::Bool:
                line(depth, value.toBool() ? "<true/>" : "<false/>");
                return true;
            case Kind::Date: {
                // Whole seconds, kept to the 32-bit range older readers hold.
                const qint64 ms = PropertyListValue::referenceMSecs(value.toDateTime());
                // Rounds down on both sides of the epoch, where plain division would round
                // negative times up. -1500 ms gives -(2499 / 1000) = -2, and -1000 ms gives -(1999
                // / 1000) = -1.
                const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
                // Both ends of the 32-bit range are themselves refused, just as the reader refuses
                // them, so a date written here can be read back.
                if (sec <= std::numeric_limits<int32_t>::min() ||
                    sec >= std::numeric_limits<int32_t>::max())
                    return fail(QStringLiteral("date out of the XML range (1932-2069)"));
                // The calendar fields are taken from the rounded seconds, so the text agrees with
                // the value that was checked against the range.
                const QDateTime whole = PropertyListValue::dateFromReferenceMSecs(sec * 1000);
                const QDate day = whole.date();
                const QTime time = whole.time();
                char buf[24];
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(),
                              day.month(), day.day(), time.hour(), time.minute(), time.second());
                element(depth, "date", buf);
                return true;
            }
            case Kind::Data:
                data(depth, value.toByteArray());
                return true;
            case Kind::Unsupported:
                break;
        }
        return fail(
            QStringLiteral("%1 has no property-list form").arg(PropertyListValue::typeName(value)));
    }

    QByteArray out_;
    QString error_;
};

}  // namespace

QVariant PropertyListXml::read(const QByteArray& data, QString* error,
                               const PropertyList::Progress& progress) {
    return Reader(data, progress).run(error);
}

QByteArray PropertyListXml::write(const QVariant& value, QString* error) {
    return Writer().run(value, error);
}

QByteArray PropertyListXml::write(const QVariant& value, QString* error, QByteArray* reuse) {
    if (!reuse) return write(value, error);
    // The memory moves into the writer and comes back shared between the result and *reuse. If
    // writing fails the result is empty, and *reuse is left empty too, so the next call starts
    // with fresh memory.
    QByteArray out = Writer().run(value, error, std::move(*reuse));
    *reuse = out;
    return out;
}
