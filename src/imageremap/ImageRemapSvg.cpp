#include "imageremap/ImageRemapSvg.h"

#include "foundation/KeloPrintfLog.h"
#include "foundation/NumberReader.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/Triangulate.h"

#include <QFileInfo>
#include <QPointF>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

// The text with its comments blanked, so that shapes inside them are not read.
QString withoutComments(const QString& text) {
    QString out = text;
    qsizetype from = 0;
    while ((from = out.indexOf(QStringLiteral("<!--"), from)) >= 0) {
        qsizetype end = out.indexOf(QStringLiteral("-->"), from + 4);
        end = end < 0 ? out.size() : end + 3;
        for (qsizetype i = from; i < end; ++i)
            if (out[i] != u'\n') out[i] = u' ';
        from = end;
    }
    return out;
}

// Where the element starting at `from` ends: its first ">" outside quotes,
// or the end of the text.
qsizetype elementEnd(const QString& text, qsizetype from) {
    QChar quote;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return text.size();
}

// The value of attribute `name` in an element's text; none when absent.
// `unterminated` is set when its quote never closes.
std::optional<QString> attribute(const QString& element, const QString& name,
                                 bool* unterminated = nullptr) {
    qsizetype at = 0;
    while ((at = element.indexOf(name, at)) >= 0) {
        const qsizetype start = at;
        at += name.size();
        // A whole name only: "x" is not the end of "rx", nor "width" of
        // "stroke-width".
        if (start == 0 || !element[start - 1].isSpace()) continue;
        qsizetype i = at;
        while (i < element.size() && element[i].isSpace()) ++i;
        if (i >= element.size() || element[i] != u'=') continue;
        ++i;
        while (i < element.size() && element[i].isSpace()) ++i;
        if (i >= element.size() || (element[i] != u'"' && element[i] != u'\'')) continue;
        const QChar quote = element[i];
        const qsizetype close = element.indexOf(quote, i + 1);
        if (close < 0) {
            if (unterminated) *unterminated = true;
            return std::nullopt;
        }
        return element.mid(i + 1, close - i - 1);
    }
    return std::nullopt;
}

// A length: a number, optionally followed by one of SVG's units ("12px",
// "3mm"), read for the field it goes to in pixels. A letter that is no unit
// ("1O", a typo for 10) makes it no number; a unit relative to a font or to
// the drawing's size, which the file does not give here, is refused.
NumberReading length(const QString& text, MultiScreenDocument::Range range) {
    const NumberReading whole = MultiScreenDocument::readImported(range, text);
    if (whole.ok) return whole;
    static const QRegularExpression withUnit(
        QStringLiteral("^(.*[0-9]\\.?)\\s*(px|pt|pc|mm|cm|in|em|ex|%)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = withUnit.match(text);
    if (!m.hasMatch()) return whole;
    const QString unit = m.captured(2).toLower();
    // SVG's absolute units, at its 96 pixels to the inch.
    static const std::pair<QLatin1String, double> kPixels[] = {
        {QLatin1String("px"), 1.0},         {QLatin1String("pt"), 96.0 / 72.0},
        {QLatin1String("pc"), 16.0},        {QLatin1String("mm"), 96.0 / 25.4},
        {QLatin1String("cm"), 96.0 / 2.54}, {QLatin1String("in"), 96.0},
    };
    for (const auto& [name, pixels] : kPixels) {
        if (unit != name) continue;
        if (pixels == 1.0) return MultiScreenDocument::readImported(range, m.capturedView(1));
        static const NumberReader kAny = NumberReader::real(-std::numeric_limits<double>::max(),
                                                            std::numeric_limits<double>::max());
        const NumberReading number = kAny.read(m.capturedView(1));
        if (!number.ok) return number;
        // A width of 0 stands for no rectangle, whatever its unit.
        if (number.value == 0) return MultiScreenDocument::readImported(range, m.capturedView(1));
        return MultiScreenDocument::reader(range).take(text, number.value * pixels);
    }
    return {false, 0,
            QStringLiteral("%1 is relative to a size the file does not give; a length in px, pt, "
                           "pc, mm, cm or in is needed.")
                .arg(NumberReader::quoted(text))};
}

// The numbers of a list separated by blanks and commas, each read for
// `range`; with `reason` why not when a piece is not one.
std::optional<std::vector<double>> numbers(const QString& text, MultiScreenDocument::Range range,
                                           QString* reason) {
    std::vector<double> out;
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        const NumberReading r = MultiScreenDocument::readImported(range, piece);
        if (!r.ok) {
            *reason = r.reason;
            return std::nullopt;
        }
        out.push_back(r.value);
    }
    return out;
}

// Whole coordinates are written as they always were; fractions are kept,
// so that an export read back is the same drawing.
QString pointText(const QPointF& p) {
    return QStringLiteral("{%1, %2}")
        .arg(ImageRemapCsv::numberText(p.x()), ImageRemapCsv::numberText(p.y()));
}

PlistNode::Ptr screen(const QString& name, const QString& tmode,
                      const std::vector<QPointF>& points) {
    const PlistNode::Ptr s = PlistNode::dictionary();
    s->setValue("name", name);
    s->setValue("ortho", QStringLiteral("1"));
    s->setValue("tmode", tmode);
    const PlistNode::Ptr vertices = PlistNode::array();
    for (const QPointF& p : points) vertices->append(PlistNode::scalar(pointText(p)));
    s->setValue("vertices", vertices);
    return s;
}

// The corners where the outline turns the other way than a clockwise
// outline on screen (y down) does.
std::vector<int> reflexCorners(const std::vector<QPointF>& pts) {
    std::vector<int> out;
    const int n = int(pts.size());
    for (int c = 0; c < n; ++c) {
        const QPointF& p = pts[(c + n - 1) % n];
        const QPointF& q = pts[c];
        const QPointF& s = pts[(c + 1) % n];
        const double turn = double(q.x() - p.x()) * double(s.y() - q.y()) -
                            double(q.y() - p.y()) * double(s.x() - q.x());
        if (float(turn) > 0) out.push_back(c);
    }
    return out;
}

class Scanner {
public:
    ImageRemapSvg::Scan result;

    void run(const QString& source) {
        const QString text = withoutComments(source);
        if (!readViewBox(text)) return;
        static const QRegularExpression start(QStringLiteral("<(rect|polygon|polyline)(?=[\\s/>])"));
        QRegularExpressionMatchIterator it = start.globalMatch(text);
        // Lines are counted on from the previous shape: counting from the
        // start each time takes minutes on a large file.
        int line = 1;
        qsizetype counted = 0;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (result.screens->count() >= MultiScreenDocument::kMaxItems) {
                result.tooMany = true;
                return;
            }
            const qsizetype end = elementEnd(text, m.capturedEnd());
            const QString element = text.mid(m.capturedEnd(), end - m.capturedEnd());
            line += int(QStringView(text).mid(counted, m.capturedStart() - counted).count(u'\n'));
            counted = m.capturedStart();
            if (m.captured(1) == u"rect") {
                result.sawRect = true;
                if (!rect(element, line)) return;
            } else {
                result.sawPolygon = true;
                const int before = result.screens->count();
                if (!polygon(m.captured(1), element, line)) return;
                for (int k = before; k < result.screens->count(); ++k)
                    vertices_ += result.screens->at(k)->value(QStringLiteral("vertices"))->count();
                if (vertices_ > MultiScreenDocument::kMaxImportVertices) {
                    result.tooManyVertices = true;
                    return;
                }
            }
        }
    }

private:
    int made_ = 0;
    qint64 vertices_ = 0;

    void note(int line, const QString& what) {
        result.notes += QStringLiteral("line %1: %2\n").arg(line).arg(what);
    }

    // A number its field cannot take refuses the file, as the CSV import
    // refuses a row's; false, so that the scan stops there.
    bool refuse(const char* element, const QString& attribute, int line, const QString& reason) {
        result.refusal = QStringLiteral("Bad %1 value for %2 at line %3! %4\n")
                             .arg(attribute, QLatin1String(element))
                             .arg(line)
                             .arg(reason);
        return false;
    }

    bool readViewBox(const QString& text) {
        static const QRegularExpression svg(QStringLiteral("<svg(?=[\\s>])"));
        const QRegularExpressionMatch m = svg.match(text);
        if (!m.hasMatch()) return true;
        const QString element = text.mid(m.capturedEnd(), elementEnd(text, m.capturedEnd()) - m.capturedEnd());
        const std::optional<QString> box = attribute(element, QStringLiteral("viewBox"));
        if (!box) {
            // Only a viewBox sizes the texture; a width and height alone do not.
            if (attribute(element, QStringLiteral("width")) || attribute(element, QStringLiteral("height")))
                note(1 + int(QStringView(text).left(m.capturedStart()).count(u'\n')),
                     QStringLiteral("svg has no viewBox; its width and height do not size the texture"));
            return true;
        }
        QString reason;
        // A size past the largest texture is taken as the largest, as the
        // configuration's fields take it.
        const auto n = numbers(*box, MultiScreenDocument::Range::Value, &reason);
        const int line = 1 + int(QStringView(text).left(m.capturedStart()).count(u'\n'));
        if (!n) return refuse("svg", QStringLiteral("viewBox"), line, reason);
        // Without a size from the file the configuration keeps another's,
        // which the operator has to be told.
        const QString kept = QStringLiteral("; the texture size is not taken from the file");
        if (n->size() != 4) {
            note(line, QStringLiteral("svg viewBox \"%1\" is not four numbers%2").arg(*box, kept));
            return true;
        }
        const QSizeF found(std::trunc((*n)[2]), std::trunc((*n)[3]));
        if (found.width() <= 0 || found.height() <= 0) {
            note(line, QStringLiteral("svg viewBox \"%1\" has no area%2").arg(*box, kept));
            return true;
        }
        const QSizeF size = preventLargeTexSizeCrash(found);
        if (size != found)
            note(line, QStringLiteral("svg viewBox %1 x %2 is larger than %3 x %3; the texture is %4 x %5")
                           .arg(found.width(), 0, 'f', 0)
                           .arg(found.height(), 0, 'f', 0)
                           .arg(MultiScreenDocument::kMaxTextureSize)
                           .arg(int(size.width()))
                           .arg(int(size.height())));
        result.texSize = QStringLiteral("{%1, %2}").arg(int(size.width())).arg(int(size.height()));
        return true;
    }

    // False when the file is refused.
    bool rect(const QString& element, int line) {
        double v[4] = {};
        const char* names[4] = {"x", "y", "width", "height"};
        for (int k = 0; k < 4; ++k) {
            const QString name = QString::fromLatin1(names[k]);
            const std::optional<QString> text = attribute(element, name);
            if (!text) continue;
            // The screen's active left, top, width and height.
            const NumberReading n = length(*text, k < 2 ? MultiScreenDocument::Range::Place
                                                        : MultiScreenDocument::Range::Extent);
            if (!n.ok) return refuse("rect", name, line, n.reason);
            v[k] = n.value;
        }
        const PlistNode::Ptr s = PlistNode::dictionary();
        s->setValue("name", QStringLiteral("Rectangle %1").arg(++made_));
        s->setValue("ortho", QStringLiteral("1"));
        const QString r =
            QStringLiteral("{{%1, %2}, {%3, %4}}")
                .arg(ImageRemapCsv::numberText(v[0]), ImageRemapCsv::numberText(v[1]),
                     ImageRemapCsv::numberText(v[2]), ImageRemapCsv::numberText(v[3]));
        s->setValue("activeRect", r);
        s->setValue("texRect", r);
        result.screens->append(s);
        return true;
    }

    // False when the rest of the file cannot be read (the points never end)
    // or is refused.
    bool polygon(const QString& kind, const QString& element, int line) {
        bool unterminated = false;
        const std::optional<QString> text = attribute(element, QStringLiteral("points"), &unterminated);
        if (unterminated) {
            note(line, QStringLiteral("%1: points never end; nothing after it is read").arg(kind));
            return false;
        }
        if (!text) return true;
        QString reason;
        // Each corner is a vertex of the screen, as its table takes them.
        const auto n = numbers(*text, MultiScreenDocument::Range::Place, &reason);
        if (!n)
            return refuse(kind == u"polygon" ? "polygon" : "polyline", QStringLiteral("points"),
                          line, reason);
        if (n->size() % 2) {
            note(line, QStringLiteral("%1: points are not pairs of numbers").arg(kind));
            return true;
        }
        std::vector<QPointF> pts;
        for (size_t k = 0; k < n->size(); k += 2) {
            const QPointF p((*n)[k], (*n)[k + 1]);
            // A corner given twice in a row (or the first again at the end)
            // is one corner.
            if (pts.empty() || pts.back() != p) pts.push_back(p);
        }
        if (pts.size() > 1 && pts.front() == pts.back()) pts.pop_back();
        if (pts.size() < 3) {
            note(line, QStringLiteral("%1: fewer than 3 points").arg(kind));
            return true;
        }
        // A fan is stored from its one reflex corner, and read back from
        // there: the outline is cut into ears from that corner too, since an
        // outline that runs back over its own edges cuts from some corners
        // and not from others.
        const std::vector<int> reflex = pts.size() == 3 ? std::vector<int>() : reflexCorners(pts);
        if (pts.size() > 3)
            result.cornerLog +=
                QString::asprintf("Common vertex index = %i, reflex vertices = %i\n",
                                  reflex.empty() ? -1 : reflex.front(), int(reflex.size()));
        if (reflex.size() == 1) std::rotate(pts.begin(), pts.begin() + reflex[0], pts.end());
        Vector2dVector contour, triangles;
        for (const QPointF& p : pts) contour.push_back({float(p.x()), float(p.y())});
        if (!Triangulate::Process(contour, triangles)) {
            note(line, QStringLiteral("%1: outline crosses itself or has no area").arg(kind));
            return true;
        }
        if (pts.size() == 3) {
            result.screens->append(screen(QStringLiteral("Triangle %1").arg(++made_), "0", pts));
            return true;
        }
        if (reflex.size() <= 1) {
            result.screens->append(screen(QStringLiteral("Polygon %1").arg(++made_), "1", pts));
            return true;
        }
        // The cut works on floats; each corner of a triangle is one of the
        // outline's own, taken back with its full value.
        const auto corner = [&](const Vector2d& c) {
            for (const QPointF& p : pts)
                if (float(p.x()) == c.x && float(p.y()) == c.y) return p;
            return QPointF(c.x, c.y);
        };
        for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
            std::vector<QPointF> tri;
            for (size_t k = t; k < t + 3; ++k) tri.push_back(corner(triangles[k]));
            result.screens->append(screen(QStringLiteral("Triangle %1").arg(++made_), "0", tri));
        }
        return true;
    }
};

// The first two numbers of a stored vertex text, as the file writes them
// and as read; none when it holds fewer or a piece that is no number.
struct StoredPoint {
    QString xText, yText;
    QPointF point;
};
std::optional<StoredPoint> firstTwo(const PlistNode::Ptr& vertex) {
    if (!vertex || !vertex->isScalar()) return std::nullopt;
    const std::optional<QList<double>> numbers = ImageRemapCsv::storedNumbers(vertex->toString());
    if (!numbers || numbers->size() < 2) return std::nullopt;
    const double x = (*numbers)[0], y = (*numbers)[1];
    return StoredPoint{ImageRemapCsv::numberText(x), ImageRemapCsv::numberText(y), QPointF(x, y)};
}

QString pointPair(const QPointF& p) {
    return ImageRemapCsv::numberText(p.x()) + u',' + ImageRemapCsv::numberText(p.y());
}

QString stripText(const PlistNode& vertices) {
    // Corners keep their fractions, in the overlap test as in the text.
    std::vector<QPointF> pts;
    for (const PlistNode::Ptr& v : vertices.items()) {
        const auto xy = firstTwo(v);
        pts.emplace_back(xy ? xy->point : QPointF(0, 0));
    }
    const size_t count = pts.size() - 2;
    bool overlap = false;
    for (size_t i = 0; i < count && !overlap; ++i)
        for (size_t j = i + 1; j < count && !overlap; ++j) {
            std::array<QPointF, 3> a{pts[i], pts[i + 1], pts[i + 2]}, b{pts[j], pts[j + 1], pts[j + 2]};
            overlap = TrianglesOverlap(a, b);
        }
    QString out;
    if (overlap) {
        out += "<g>\n";
        for (size_t i = 0; i < count; ++i) {
            out += "\t<polygon class=\"st0\" points=\"";
            for (size_t k = i; k < i + 3; ++k) out += pointPair(pts[k]) + (k < i + 2 ? " " : "");
            out += "\"/>\n";
        }
        return out + "</g>\n";
    }
    out += "<polygon class=\"st0\" points=\"";
    const int n = vertices.count();
    std::vector<int> order;
    for (int i = 0; i < n; i += 2) order.push_back(i);
    for (int i = (n - 1) % 2 ? n - 1 : n - 2; i >= 1; i -= 2) order.push_back(i);
    for (int i : order)
        if (const auto xy = firstTwo(vertices.at(i)))
            out += QStringLiteral("%1,%2 ").arg(xy->xText, xy->yText);
    return out + "\"/>\n";
}

QString screenText(const PlistNode& s) {
    const PlistNode::Ptr vertices = s.value("vertices");
    if (!vertices || !vertices->isArray()) {
        const PlistNode::Ptr active = s.value("activeRect");
        const std::optional<QList<double>> n =
            active && active->isScalar() ? ImageRemapCsv::storedNumbers(active->toString())
                                         : std::nullopt;
        if (!n || n->size() != 4) return QString();
        return QStringLiteral(
                   "<g>\n\t<rect x=\"%1\" y=\"%2\" class=\"st0\" width=\"%3\" "
                   "height=\"%4\"/>\n</g>\n")
            .arg(ImageRemapCsv::numberText((*n)[0]), ImageRemapCsv::numberText((*n)[1]),
                 ImageRemapCsv::numberText((*n)[2]), ImageRemapCsv::numberText((*n)[3]));
    }
    const qint64 tmode = s.integerValue("tmode", 0);
    if (tmode == 1 || vertices->count() == 3) {
        QString out = "<g>\n\t<polygon class=\"st0\" points=\"";
        for (const PlistNode::Ptr& v : vertices->items())
            if (const auto xy = firstTwo(v))
                out += QStringLiteral("%1,%2 ").arg(xy->xText, xy->yText);
        return out + "\"/>\n</g>\n";
    }
    if (tmode == 0 && vertices->count() > 3) return stripText(*vertices);
    return QString();
}

}  // namespace

ImageRemapSvg::Scan ImageRemapSvg::scan(const QString& text) {
    Scanner scanner;
    scanner.run(text);
    return std::move(scanner.result);
}

QString ImageRemapSvg::importText(const QString& text, const QString& fileName, int action,
                                  PlistNode& document, const ImageRemapSelection& selection,
                                  QString* alert, const Scan* scanned) {
    if (selection.type == 2) {
        if (alert) *alert = QStringLiteral("Cannot import .svg data if a control is selected!");
        return QStringLiteral("Fail, wrong type selected for import");
    }
    QString status = QStringLiteral("Attempting svg Import\n");
    if (text.isEmpty()) return status;
    if (text.trimmed().isEmpty()) return status + QStringLiteral(" Empty File or Formatting Issue");
    const Scan found = scanned ? *scanned : scan(text);
    if (!found.refusal.isEmpty()) {
        if (alert) *alert = found.refusal.trimmed();
        return found.refusal;
    }
    for (const QString& line : found.cornerLog.split('\n', Qt::SkipEmptyParts))
        kelo::printf("%s\n", qPrintable(line));
    if (found.tooMany || found.tooManyVertices) {
        const QString refusal =
            found.tooMany ? QStringLiteral("Cannot import .svg data, the file has more than %1 shapes!")
                                .arg(MultiScreenDocument::kMaxItems)
                          : QStringLiteral("Cannot import .svg data, its shapes have more than %1 corners!")
                                .arg(MultiScreenDocument::kMaxImportVertices);
        if (alert) *alert = refusal;
        return status + refusal;
    }
    if (found.screens->count() == 0) {
        if (alert) {
            *alert = QStringLiteral("Cannot import .svg data");
            if (!found.sawRect) *alert += QStringLiteral(", no rects found");
            if (!found.sawPolygon) *alert += QStringLiteral(", no polygons or polylines found");
            *alert += QStringLiteral("!");
            if (!found.notes.isEmpty()) *alert += u'\n' + found.notes;
        }
        return found.notes + QStringLiteral("csv parsing failed to create array");
    }
    const bool configSelected = selection.type == 1 && selection.item;
    if (action == ImageRemapCsv::ScreensAddConfig || !configSelected) {
        // A drawing without a size of its own is taken as a full HD one,
        // not as whatever size the last configuration happens to have.
        const QString texSize =
            found.texSize.isEmpty() ? QStringLiteral("{1920, 1080}") : found.texSize;
        ImageRemapCsv::insertConfiguration(
            document, selection,
            ImageRemapCsv::newConfiguration(document, fileName, texSize, found.screens));
    } else if (action == ImageRemapCsv::ScreensAppend) {
        const PlistNode::Ptr screens = selection.item->value("screens");
        if (screens && screens->isArray())
            for (const PlistNode::Ptr& s : found.screens->items()) screens->append(s);
        else
            selection.item->setValue("screens", found.screens);
    } else if (action == ImageRemapCsv::ScreensReplace) {
        selection.item->setValue("screens", found.screens);
    }
    // Shapes left out are said even when others came in: the operator
    // would otherwise take the import for the whole drawing.
    if (alert && !found.notes.isEmpty())
        *alert = QStringLiteral("%1 screens imported. Left out:\n%2")
                     .arg(found.screens->count())
                     .arg(found.notes);
    return found.notes + QStringLiteral("Success!");
}

QString ImageRemapSvg::exportText(const PlistNode& configuration, const ImageRemapCsv::Progress& progress) {
    const QSizeF tex = MultiScreenDocument::sizeFromNode(configuration.value("texSize"));
    QString out = QStringLiteral(
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<!-- Generator: Kelo Verozo v5 SVG Export -->\n"
                      "<svg version=\"1.1\" id=\"Layer_1\" xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" x=\"0px\" y=\"0px\"\n"
                      "\tviewBox=\"0 0 %1 %2\">\n"
                      "<style type=\"text/css\">\n\t.st0{fill:#AF00AF;}\n</style>\n")
                      .arg(int(tex.width()))
                      .arg(int(tex.height()));
    const PlistNode::Ptr screens = configuration.value("screens");
    if (screens && screens->isArray()) {
        int made = 0;
        for (const PlistNode::Ptr& s : screens->items()) {
            if (progress && !progress(double(made++) / double(screens->count()))) return QString();
            if (s->isDictionary()) out += screenText(*s);
        }
    }
    return out + QStringLiteral("</svg>");
}

PlistNode::Ptr ImageRemapSvg::liveConfiguration(const QString& text, const QString& fileName,
                                                QString* notes, QString* refusal) {
    const Scan found = scan(text);
    if (notes) *notes = found.notes;
    if (refusal) *refusal = found.refusal.trimmed();
    if (!found.refusal.isEmpty() || found.tooMany || found.tooManyVertices ||
        found.screens->count() == 0)
        return nullptr;
    const PlistNode::Ptr config = PlistNode::dictionary();
    config->setValue("name", QFileInfo(fileName).completeBaseName());
    if (!found.texSize.isEmpty()) config->setValue("texSize", found.texSize);
    config->setValue("screens", found.screens);
    return config;
}
