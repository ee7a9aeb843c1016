/*
 * Reads an SVG document as a stream and passes its shapes to a VSVGDrawProtocol delegate in
 * document order. A parser is built from data or a local file, setUp() prepares the XML reader and
 * the table of element handlers, and beginParsingXML() runs the token loop between the delegate's
 * setup and cleanup. startElement() picks a handler by element name, and stackDepth and
 * ignoreDepth keep hidden subtrees out. Path data is first rewritten into comma-separated tokens,
 * then walked command by command. The number readers and the bounded file reader here also serve
 * the size parser and the image builder.
 */
#include "graphics/VSVGParser.h"

#include "foundation/OmLog.h"
#include "graphics/VSVGInfoParser.h"
#include "platform/CNotation.h"

#include <QFile>

#include <algorithm>

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

bool isAsciiSpace(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isAsciiDigit(char16_t c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLetter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

qsizetype skipBlanks(QStringView text, qsizetype i) {
    while (i < text.size() && (isAsciiSpace(text[i].unicode()) || text[i].isSpace())) ++i;
    return i;
}

qsizetype skipDigits(QStringView text, qsizetype i) {
    while (i < text.size() && isAsciiDigit(text[i].unicode())) ++i;
    return i;
}

// Path data with a comma between every two tokens: blanks become commas, runs
// of separators collapse to one, and commas go between a letter and a digit
// (either way round) and before a minus that follows a letter or a digit.
// Built right to left so that each step sees its right neighbour as already
// rewritten.
QString pathDataToText(const QString& pathData) {
    // Trimming first keeps blanks at either end from turning into commas, which would count as
    // empty tokens. For example "M10-5L3 4" comes out as "M,10,-5,L,3,4".
    const QString text = pathData.trimmed();
    if (text.size() < 2) return text;
    // Written backwards from the end of a buffer that fits the worst case of
    // a comma before every character.
    QString out(text.size() * 2, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* cursor = begin + out.size();
    *--cursor = text.back().unicode();
    for (qsizetype i = text.size() - 2; i >= 0; --i) {
        char16_t c = text[i].unicode();
        const char16_t n = *cursor;
        // Done before the tests below, so that blanks and commas are treated alike from here on.
        if (isAsciiSpace(c)) c = ',';
        const bool nSeparator = isAsciiSpace(n) || n == ',';
        if (c == ',' && nSeparator) {
            // Steps back over the separator already written, so that this one overwrites it: "1 ,
            // 2" ends as "1,2".
            ++cursor;
        } else if ((isAsciiLetter(c) && isAsciiDigit(n)) || (isAsciiDigit(c) && isAsciiLetter(n)) ||
                   ((isAsciiLetter(c) || isAsciiDigit(c)) && n == '-')) {
            *--cursor = ',';
        }
        *--cursor = c;
    }
    // The text sits at the end of the buffer, from cursor on; the unused front is dropped.
    return out.right(begin + out.size() - cursor);
}

// Comma-separated pieces of a text without materialising them all, so that
// enormous path data costs no more than its own size.
class Tokens {
public:
    explicit Tokens(QStringView text) : text_(text) {
        // Pieces are one more than the commas: "M,1,2" has 3. An empty text has none rather than
        // one empty piece.
        count_ = text.isEmpty() ? 0 : text.count(u',') + 1;
    }
    qsizetype count() const { return count_; }
    // Pieces are taken in order; index() is the next one's number.
    qsizetype index() const { return index_; }
    // Empty pieces are returned and counted too. Callers compare index() with count() to know when
    // to stop, since an empty result does not mean the end.
    QStringView next() {
        const qsizetype comma = text_.indexOf(u',', pos_);
        const qsizetype end = comma < 0 ? text_.size() : comma;
        const QStringView piece = text_.mid(pos_, end - pos_);
        pos_ = end + 1;
        ++index_;
        return piece;
    }

private:
    QStringView text_;
    qsizetype count_ = 0;
    qsizetype pos_ = 0;
    qsizetype index_ = 0;
};

// How many numbers one use of the command takes. The largest result, 6, is also the size of the
// args array in parsePathWithAttributes(). Letters not listed, Z among them, give 0, and the
// caller must deal with that before reading numbers.
int commandArgumentCount(char16_t command) {
    switch (command) {
        case 'M':
        case 'm':
        case 'L':
        case 'l':
            return 2;
        case 'H':
        case 'h':
        case 'V':
        case 'v':
            return 1;
        case 'C':
        case 'c':
            return 6;
        case 'S':
        case 's':
        case 'Q':
        case 'q':
            return 4;
        default:
            return 0;
    }
}

}  // namespace

// Reads the longest number at the start of the text and ignores what follows, so "1.5px" gives
// 1.5. Leading blanks and a sign are accepted; text without a number gives 0.
float svgFloatValue(QStringView text) {
    const qsizetype start = skipBlanks(text, 0);
    qsizetype i = start;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    const qsizetype intStart = i;
    i = skipDigits(text, i);
    // Digits before and after the point are counted together, so ".5" and "5." are both numbers
    // while a lone "." or "-" is not.
    qsizetype digits = i - intStart;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fracStart = i + 1;
        const qsizetype fracEnd = skipDigits(text, fracStart);
        digits += fracEnd - fracStart;
        i = fracEnd;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype e = i + 1;
        if (e < text.size() && (text[e] == u'+' || text[e] == u'-')) ++e;
        const qsizetype expEnd = skipDigits(text, e);
        // The exponent is taken only if it has a digit: "2e3" is 2000, but in "2em" the number
        // ends before the e and the result is 2.
        if (expEnd > e) i = expEnd;
    }
    // Numbers are ASCII; a stack buffer serves all but absurdly long ones.
    const QStringView number = text.mid(start, i - start);
    char small[64];
    std::string large;
    char* buffer = small;
    // At 64 characters or more the stack buffer has no room for the closing zero byte, so the
    // string takes over.
    if (number.size() >= qsizetype(sizeof(small))) {
        large.resize(number.size() + 1);
        buffer = large.data();
    }
    for (qsizetype k = 0; k < number.size(); ++k) buffer[k] = char(number[k].unicode());
    buffer[number.size()] = 0;
    const double value = CNotation::toDouble(buffer);
    // Clamped before narrowing, because converting a double outside float's range is undefined:
    // "1e39" becomes FLT_MAX.
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return float(value);
}

// Reads leading whole digits only, so "12.7" gives 12 and text without digits gives 0. Values
// beyond the range stick at INT_MAX or INT_MIN instead of wrapping.
int32_t svgIntValue(QStringView text) {
    qsizetype i = skipBlanks(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && isAsciiDigit(text[i].unicode()); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Capping at each digit keeps the 64-bit product from overflowing however long the text
        // is. The cap is one above INT_MAX so that a negative number can still reach INT_MIN:
        // "-99999999999" gives -2147483648, and without the sign 2147483647.
        if (value > int64_t(INT_MAX) + 1) value = int64_t(INT_MAX) + 1;
    }
    if (negative) return int32_t(std::max<int64_t>(-value, INT_MIN));
    return int32_t(std::min<int64_t>(value, INT_MAX));
}

// Loads a file of at most kVSVGMaxDocumentBytes. On success the bytes are in `data`, possibly none
// for an empty file.
bool readSVGDocument(const QString& path, QByteArray* data) {
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        OmLogNoFlood(kOmLogWarning, "SVG: cannot read \"%s\"", qPrintable(path));
        return false;
    }
    if (file.size() > kVSVGMaxDocumentBytes) {
        OmLogNoFlood(kOmLogWarning, "SVG: \"%s\" is %lld bytes, more than the %lld allowed",
                     qPrintable(path), qint64(file.size()), kVSVGMaxDocumentBytes);
        return false;
    }
    // Read with a bound too: a file may grow, or report no size at all.
    *data = file.read(kVSVGMaxDocumentBytes + 1);
    // The read asked for one byte more than allowed, so a result over the limit shows that the
    // file is too large rather than silently cutting it.
    if (data->size() > kVSVGMaxDocumentBytes) {
        OmLogNoFlood(kOmLogWarning, "SVG: \"%s\" is larger than the %lld bytes allowed",
                     qPrintable(path), kVSVGMaxDocumentBytes);
        data->clear();
        return false;
    }
    return true;
}

// True means that the XML was read to its end without an error. What was drawn before an error has
// already reached the delegate.
bool VSVGParser::parseWithData(const QByteArray& data, VSVGDrawProtocol* drawDelegate) {
    VSVGParser parser(data, drawDelegate);
    return parser.beginParsingXML();
}

bool VSVGParser::parseWithPath(const QString& path, VSVGDrawProtocol* drawDelegate) {
    return parseWithURL(QUrl::fromLocalFile(path), drawDelegate);
}

bool VSVGParser::parseWithURL(const QUrl& url, VSVGDrawProtocol* drawDelegate) {
    VSVGParser parser(url, drawDelegate);
    return parser.beginParsingXML();
}

// The result tells whether an svg element was found; on false the record keeps the values it came
// with.
bool VSVGParser::getSVGInfo(VSVGInfo* info, const QByteArray& data) {
    if (!info) return false;
    VSVGInfoParser parser(data, info);
    return parser.beginParsingXML();
}

bool VSVGParser::getSVGInfo(VSVGInfo* info, const QString& path) {
    QByteArray data;
    if (!info || !readSVGDocument(path, &data)) return false;
    return getSVGInfo(info, data);
}

// The delegate is borrowed and must live until parsing ends. It may be null, in which case the
// document is still read but nothing is drawn. Only setUp() marks the parser as loaded, so refused
// data does not get there.
VSVGParser::VSVGParser(const QByteArray& data, VSVGDrawProtocol* drawDelegate)
    : drawDelegate(drawDelegate) {
    if (data.size() > kVSVGMaxDocumentBytes) {
        OmLogNoFlood(kOmLogWarning,
                     "SVG: document of %lld bytes refused, more than the %lld allowed",
                     qint64(data.size()), kVSVGMaxDocumentBytes);
        return;
    }
    setUp(data);
}

VSVGParser::VSVGParser(const QUrl& url, VSVGDrawProtocol* drawDelegate)
    : drawDelegate(drawDelegate) {
    // Nothing is fetched from the network: documents are local files.
    if (!url.isLocalFile()) {
        OmLogNoFlood(kOmLogWarning, "SVG: only local files are read, not \"%s\"",
                     qPrintable(url.toDisplayString()));
        return;
    }
    QByteArray data;
    if (readSVGDocument(url.toLocalFile(), &data)) setUp(data);
}

void VSVGParser::setUp(const QByteArray& data) {
    myParser.addData(data);
    myParser.setEntityExpansionLimit(kVSVGEntityExpansionLimit);
    // Keyed by local element name. An element that is not in this table draws nothing itself, but
    // its children are still visited.
    elementDict = {
        {QStringLiteral("svg"), &VSVGParser::parseSVGWithAttributes},
        {QStringLiteral("rect"), &VSVGParser::parseRectWithAttributes},
        {QStringLiteral("circle"), &VSVGParser::parseCircleWithAttributes},
        {QStringLiteral("ellipse"), &VSVGParser::parseEllipseWithAttributes},
        {QStringLiteral("polygon"), &VSVGParser::parsePolygonWithAttributes},
        {QStringLiteral("line"), &VSVGParser::parseLineWithAttributes},
        {QStringLiteral("polyline"), &VSVGParser::parsePolylineWithAttributes},
        {QStringLiteral("path"), &VSVGParser::parsePathWithAttributes},
    };
    ignoreDepth = 0;
    loaded = true;
}

// Setup and cleanup are called as a pair even when no document was loaded or the XML is broken, so
// a delegate can acquire in one and release in the other.
bool VSVGParser::beginParsingXML() {
    if (drawDelegate) drawDelegate->svgSetup();
    bool ok = loaded;
    if (ok) {
        while (!myParser.atEnd()) {
            const QXmlStreamReader::TokenType token = myParser.readNext();
            if (token == QXmlStreamReader::StartElement) {
                startElement();
            } else if (token == QXmlStreamReader::EndElement) {
                endElement();
            }
        }
        if (myParser.hasError()) {
            OmLogNoFlood(kOmLogWarning, "SVG: parse stopped at line %lld, column %lld: %s",
                         myParser.lineNumber(), myParser.columnNumber(),
                         qPrintable(myParser.errorString()));
            ok = false;
        }
    }
    if (drawDelegate) drawDelegate->svgCleanup();
    return ok;
}

void VSVGParser::startElement() {
    // Counted before any early return, because endElement() takes one off for hidden and unknown
    // elements as well.
    ++stackDepth;
    if (stackDepth > kVSVGMaxDepth) {
        // Raising an error on the reader makes atEnd() true, which ends the loop in
        // beginParsingXML() and makes it return false.
        myParser.raiseError(QStringLiteral("elements nested deeper than %1").arg(kVSVGMaxDepth));
        return;
    }
    const QXmlStreamAttributes attributes = myParser.attributes();
    if (ignoreDepth == 0 && attributes.value(QLatin1String("display")) == QLatin1String("none")) {
        // Remembers the depth of the outermost hidden element. If that is 3, its children at depth
        // 4 are skipped, and only the end tag at depth 3 lifts the skipping.
        ignoreDepth = stackDepth;
    }
    if (ignoreDepth != 0) return;
    // name() leaves out a namespace prefix, so "svg:rect" is handled like "rect".
    const auto handler = elementDict.constFind(myParser.name().toString());
    if (handler == elementDict.constEnd()) return;
    VSVGAttributes dictionary;
    dictionary.reserve(attributes.size());
    for (const QXmlStreamAttribute& attribute : attributes) {
        // Attributes keep their prefix, unlike the element name above. The handler gets this
        // element's own attributes, without anything from its ancestors.
        dictionary.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    }
    (this->*handler.value())(dictionary);
}

void VSVGParser::endElement() {
    // Compared before the decrement, while stackDepth is still the depth of the element being
    // closed.
    if (ignoreDepth == stackDepth) ignoreDepth = 0;
    --stackDepth;
}

// Does nothing, since coordinates go out in the document's own units; a builder that needs the
// root's size calls getSVGInfo() beforehand.
void VSVGParser::parseSVGWithAttributes(const VSVGAttributes&) {}

namespace {
// A missing attribute reads as 0, the same as one without a number.
float attributeFloat(const VSVGAttributes& attributes, const QString& name) {
    const auto it = attributes.constFind(name);
    return it == attributes.constEnd() ? 0.0f : svgFloatValue(it.value());
}
}  // namespace

void VSVGParser::parseRectWithAttributes(const VSVGAttributes& attributes) {
    if (!drawDelegate) return;
    drawDelegate->svgDrawRect(QRectF(attributeFloat(attributes, QStringLiteral("x")),
                                     attributeFloat(attributes, QStringLiteral("y")),
                                     attributeFloat(attributes, QStringLiteral("width")),
                                     attributeFloat(attributes, QStringLiteral("height"))),
                              attributes);
}

// The centre goes in as the rectangle's origin without subtracting the radius: cx 10, cy 20, r 5
// becomes origin (10, 20) and size 10 x 10.
void VSVGParser::parseCircleWithAttributes(const VSVGAttributes& attributes) {
    if (!drawDelegate) return;
    const double r = attributeFloat(attributes, QStringLiteral("r"));
    drawDelegate->svgDrawEllipse(
        QRectF(attributeFloat(attributes, QStringLiteral("cx")),
               attributeFloat(attributes, QStringLiteral("cy")), 2 * r, 2 * r),
        attributes);
}

void VSVGParser::parseEllipseWithAttributes(const VSVGAttributes& attributes) {
    if (!drawDelegate) return;
    drawDelegate->svgDrawEllipse(QRectF(attributeFloat(attributes, QStringLiteral("cx")),
                                        attributeFloat(attributes, QStringLiteral("cy")),
                                        2.0 * attributeFloat(attributes, QStringLiteral("rx")),
                                        2.0 * attributeFloat(attributes, QStringLiteral("ry"))),
                                 attributes);
}

// Sent as an open path of two points; a coordinate that is not given is 0.
void VSVGParser::parseLineWithAttributes(const VSVGAttributes& attributes) {
    if (!drawDelegate) return;
    drawDelegate->svgBeginPathWithAttributes(attributes);
    drawDelegate->svgMoveTo(QPointF(attributeFloat(attributes, QStringLiteral("x1")),
                                    attributeFloat(attributes, QStringLiteral("y1"))));
    drawDelegate->svgLineTo(QPointF(attributeFloat(attributes, QStringLiteral("x2")),
                                    attributeFloat(attributes, QStringLiteral("y2"))));
    drawDelegate->svgEndPath(attributes);
}

void VSVGParser::parsePolygonWithAttributes(const VSVGAttributes& attributes) {
    parsePointsWithAttributes(attributes, true);
}

void VSVGParser::parsePolylineWithAttributes(const VSVGAttributes& attributes) {
    parsePointsWithAttributes(attributes, false);
}

// Shared by polygon and polyline, which differ only in the closing step. The points "0,0 10,0
// 10,10" become a move to (0, 0) and lines to (10, 0) and (10, 10), and a polygon then closes back
// to (0, 0).
void VSVGParser::parsePointsWithAttributes(const VSVGAttributes& attributes, bool close) {
    if (!drawDelegate) return;
    drawDelegate->svgBeginPathWithAttributes(attributes);
    const QString points = attributes.value(QStringLiteral("points")).trimmed();
    bool havePoint = false;
    bool haveX = false;
    float x = 0;
    qsizetype pos = 0;
    while (pos < points.size()) {
        qsizetype end = pos;
        while (end < points.size() && points[end] != u',' && points[end] != u' ') ++end;
        const QStringView piece = QStringView(points).mid(pos, end - pos);
        // Each separator ends a piece, so "0, 0" yields an empty piece between comma and blank;
        // the test below drops it so that it is not taken for a coordinate.
        pos = end + 1;
        if (piece.isEmpty() || piece.contains(u'\t') || piece.contains(u'\n') ||
            piece.contains(u'\r')) {
            continue;
        }
        // Numbers pair up in turn: the first is held in x until its y arrives. A last number
        // without a partner is dropped.
        if (!haveX) {
            x = svgFloatValue(piece);
            haveX = true;
            continue;
        }
        haveX = false;
        const QPointF point(x, svgFloatValue(piece));
        if (havePoint) {
            drawDelegate->svgLineTo(point);
        } else {
            drawDelegate->svgMoveTo(point);
            havePoint = true;
        }
    }
    // Without a point no subpath was started, so there is nothing to close; the path is still
    // ended to match its beginning.
    if (close && havePoint) drawDelegate->svgClosePath();
    drawDelegate->svgEndPath(attributes);
}

// Walks the tokens with a current point (x, y), which relative commands add to, and the start of
// the subpath (x0, y0), which a close returns to. Points reach the delegate as absolute
// coordinates.
void VSVGParser::parsePathWithAttributes(const VSVGAttributes& attributes) {
    if (!drawDelegate) return;
    const QString text = pathDataToText(attributes.value(QStringLiteral("d")));
    Tokens tokens(text);
    // Without a first point there is nothing to draw.
    if (tokens.count() < 3) return;
    // Begun only after the check above, so that returning early leaves no path open in the
    // delegate.
    drawDelegate->svgBeginPathWithAttributes(attributes);
    // The opening letter is passed over unread and the first pair is taken as absolute, which is
    // right for "m" as well, since no earlier point exists.
    tokens.next();
    double x = svgFloatValue(tokens.next());
    double y = svgFloatValue(tokens.next());
    double x0 = x;
    double y0 = y;
    // The second control point of the latest cubic curve, written by C and S and read by S.
    double lx = 0;
    double ly = 0;
    drawDelegate->svgMoveTo(QPointF(x, y));
    char16_t command = 0;
    float args[6];
    while (tokens.index() < tokens.count()) {
        const QStringView token = tokens.next();
        if (token.isEmpty()) continue;
        const char16_t first = token[0].unicode();
        if (first == '\t' || first == '\n' || first == '\r' || first == ' ') continue;
        if (isAsciiLetter(first)) {
            // The letter stays in force until the next one, so the numbers of "L 1 2 3 4" draw two
            // lines.
            command = first;
            if (command == 'Z' || command == 'z') {
                drawDelegate->svgClosePath();
                if (tokens.index() == tokens.count()) break;
                // A relative command after a close starts from here: in "M10 10 L20 10 Z l5 0" the
                // last line goes to (15, 10), not (25, 10).
                x = x0;
                y = y0;
            }
            continue;
        }
        if (command == 'Z' || command == 'z') {
            drawDelegate->svgClosePath();
            continue;
        }
        const int needed = commandArgumentCount(command);
        // Commands this reader does not draw skip their numbers one by one.
        if (needed == 0) continue;
        // index() - 1 is the number of the token just taken. In "M 0 0 C 1 2 3" the 1 is token 4
        // of 7, and 4 + 6 exceeds 7, so the cut-off curve is left out while the path so far is
        // kept.
        if (tokens.index() - 1 + needed > tokens.count()) break;
        args[0] = svgFloatValue(token);
        for (int i = 1; i < needed; ++i) args[i] = svgFloatValue(tokens.next());
        // Lower-case letters have higher codes than upper-case ones, so this one test covers all
        // the commands drawn here.
        const bool relative = command >= 'a';
        // Fixed before the switch moves x and y, so the points of one curve are offset from its
        // start and not from each other. From (10, 10), "c 1 2 3 4 5 6" gives (11, 12), (13, 14)
        // and (15, 16).
        const double dx = relative ? x : 0;
        const double dy = relative ? y : 0;
        switch (command) {
            case 'M':
            case 'm':
                x = args[0] + dx;
                y = args[1] + dy;
                // A close returns to the start of its own subpath.
                x0 = x;
                y0 = y;
                drawDelegate->svgMoveTo(QPointF(x, y));
                break;
            case 'L':
            case 'l':
                x = args[0] + dx;
                y = args[1] + dy;
                drawDelegate->svgLineTo(QPointF(x, y));
                break;
            case 'H':
            case 'h':
                // Only x changes: "h5" from (10, 20) draws to (15, 20).
                x = args[0] + dx;
                drawDelegate->svgLineTo(QPointF(x, y));
                break;
            case 'V':
            case 'v':
                y = args[0] + dy;
                drawDelegate->svgLineTo(QPointF(x, y));
                break;
            case 'C':
            case 'c': {
                const QPointF p1(args[0] + dx, args[1] + dy);
                const QPointF p2(args[2] + dx, args[3] + dy);
                const QPointF p3(args[4] + dx, args[5] + dy);
                // The delegate takes the end point first and then the control points, unlike the
                // order in the path data.
                drawDelegate->svgCubicCurveTo(p3, p1, p2);
                lx = p2.x();
                ly = p2.y();
                x = p3.x();
                y = p3.y();
                break;
            }
            case 'S':
            case 's': {
                // Following a C or S, the first control point mirrors the previous second one
                // through the current point: at (10, 10) with (8, 6) before, it is (12, 14).
                const QPointF p1(2 * x - lx, 2 * y - ly);
                const QPointF p2(args[0] + dx, args[1] + dy);
                const QPointF p3(args[2] + dx, args[3] + dy);
                drawDelegate->svgCubicCurveTo(p3, p1, p2);
                lx = p2.x();
                ly = p2.y();
                x = p3.x();
                y = p3.y();
                break;
            }
            case 'Q':
            case 'q': {
                const QPointF p1(args[0] + dx, args[1] + dy);
                const QPointF p2(args[2] + dx, args[3] + dy);
                // Here too the end point goes before the control point, although the data gives it
                // last.
                drawDelegate->svgQuadraticCurveTo(p2, p1);
                x = p2.x();
                y = p2.y();
                break;
            }
        }
    }
    // Reached from the breaks above as well, so a path that was begun is ended even if its data
    // stops short.
    drawDelegate->svgEndPath(attributes);
}
