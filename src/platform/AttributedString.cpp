/*
 * Keeps a text with its attribute runs, and measures, shortens and draws it through QTextLayout.
 * Changes to the runs end in normalise(), so that they stay in order, without gaps and merged.
 * Measuring and drawing share layOut(), which turns the runs into character formats and stacks the
 * lines from y = 0. Line-break mode and tab interval are read from the first character. For a
 * truncating mode draw() first cuts the text with truncated(), as truncatedToWidth() does, and
 * lays out the result.
 */
#include "platform/AttributedString.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Wide enough for any single line we draw, small enough for QTextLayout's
// fixed-point arithmetic.
constexpr qreal kUnlimitedWidth = 1.0e6;

// QTextLayout breaks lines only at U+2028; a "\r\n" pair keeps one break
// with a zero-width space so that the indices of the runs stay valid.
QString layoutText(const QString& text) {
    // Characters are replaced one for one, never removed: "a\r\nb" becomes a, U+200B, U+2028, b,
    // still four long.
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c == QLatin1Char('\r') && i + 1 < result.size() &&
            result.at(i + 1) == QLatin1Char('\n'))
            result[i] = QChar(0x200B);
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            result[i] = QChar::LineSeparator;
    }
    return result;
}

QFont fontFor(const TextAttributes& attributes) {
    const QFont font = attributes.font.value_or(AttributedString::defaultFont());
    return attributes.expansion ? AttributedString::expandedFont(font, *attributes.expansion)
                                : font;
}

QTextCharFormat formatFor(const TextAttributes& attributes) {
    QTextCharFormat format;
    format.setFont(fontFor(attributes));
    // Black is set outright, since without a foreground the layout would draw in the painter's pen
    // colour.
    format.setForeground(attributes.foreground.value_or(QColor(Qt::black)));
    if (attributes.background) format.setBackground(*attributes.background);
    return format;
}

QTextOption::WrapMode wrapModeFor(LineBreakMode mode) {
    switch (mode) {
        case LineBreakMode::WordWrap:
            return QTextOption::WrapAtWordBoundaryOrAnywhere;
        case LineBreakMode::CharWrap:
            return QTextOption::WrapAnywhere;
        // Clip and the truncating modes break only at hard line breaks; draw() takes NoWrap as its
        // sign to lay out without a width limit.
        default:
            return QTextOption::NoWrap;
    }
}

// Lays the text out in lines of `width` (or unlimited) one under the other
// and returns the bounds of the lines' natural widths.
QRectF layOut(QTextLayout& layout, const AttributedString& text, QTextOption::WrapMode wrap,
              qreal width) {
    layout.setText(layoutText(text.string()));
    layout.setFont(AttributedString::defaultFont());
    QList<QTextLayout::FormatRange> formats;
    for (const AttributedString::Run& run : text.runs())
        formats.append({run.start, run.length, formatFor(run.attributes)});
    layout.setFormats(formats);
    QTextOption option;
    option.setWrapMode(wrap);
    if (const std::optional<double> tabs = text.attributesAt(0).tabInterval; tabs && *tabs > 0)
        option.setTabStopDistance(*tabs);
    layout.setTextOption(option);

    qreal y = 0;
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 0));
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return QRectF(0, 0, widest, y);
}

AttributedString truncated(const AttributedString& text, qreal width, LineBreakMode mode) {
    if (text.size().width() <= width) return text;
    const Qt::TextElideMode elide = mode == LineBreakMode::TruncateHead   ? Qt::ElideLeft
                                    : mode == LineBreakMode::TruncateTail ? Qt::ElideRight
                                                                          : Qt::ElideMiddle;
    const QString& whole = text.string();
    const QString elided =
        QFontMetricsF(fontFor(text.attributesAt(0))).elidedText(whole, elide, width);
    // Find which head and tail of the text the metrics kept round the ellipsis,
    // so that the kept characters keep their own attributes.
    for (int at = 0; at < elided.size(); ++at) {
        // For "abcdef" elided to "ab…f" the ellipsis is at 2, so head is 2 and tail is 1; the
        // result is mid(0, 2), the ellipsis and mid(5, 1).
        if (elided.at(at) != QChar(0x2026)) continue;
        const int head = at;
        const int tail = static_cast<int>(elided.size()) - at - 1;
        if (head + tail >= text.length()) continue;
        // Passes over an ellipsis of the text's own: "a…bcdef" cut to "a…bc…" fails at 1, as the
        // text does not end in "bc…", and succeeds at 4.
        if (!whole.startsWith(elided.left(head)) || !whole.endsWith(elided.mid(at + 1))) continue;
        AttributedString result = text.mid(0, head);
        // The ellipsis takes the look of the first character cut away.
        result.append(AttributedString(QString(QChar(0x2026)), text.attributesAt(head)));
        result.append(text.mid(text.length() - tail, tail));
        return result;
    }
    return text;
}

}  // namespace

AttributedString::AttributedString(const QString& text, const TextAttributes& attributes)
    : text_(text) {
    // Empty text gets no run, so the attributes given with it are dropped.
    if (!text_.isEmpty()) runs_.append({0, length(), attributes});
}

TextAttributes AttributedString::attributesAt(int index) const {
    if (runs_.isEmpty()) return {};
    index = std::clamp(index, 0, length() - 1);
    for (const Run& run : runs_)
        if (index < run.start + run.length) return run.attributes;
    return runs_.last().attributes;
}

void AttributedString::modifyAttributes(TextRange range,
                                        const std::function<void(TextAttributes&)>& change) {
    const int start = std::clamp(range.location, 0, length());
    // The end is counted from the unclamped location, so a range hanging over the front loses its
    // outer part: location -3 with length 5 changes characters 0 and 1.
    const int end = std::clamp(range.location + std::max(range.length, 0), start, length());
    if (start == end) return;
    QList<Run> result;
    for (const Run& run : runs_) {
        const int runEnd = run.start + run.length;
        // Cuts the run into the pieces before, inside and after the range: a run 0..10 with the
        // range 3..6 gives 0, 3, 6, 10. Empty pieces are skipped below.
        const int cuts[4] = {run.start, std::clamp(start, run.start, runEnd),
                             std::clamp(end, run.start, runEnd), runEnd};
        for (int piece = 0; piece < 3; ++piece) {
            if (cuts[piece] == cuts[piece + 1]) continue;
            Run part{cuts[piece], cuts[piece + 1] - cuts[piece], run.attributes};
            if (piece == 1) change(part.attributes);
            result.append(part);
        }
    }
    runs_ = result;
    normalise();
}

void AttributedString::append(const AttributedString& other) {
    // Taken before the text grows; normalise() later joins the runs that meet at the seam if they
    // are equal.
    const int offset = length();
    text_ += other.text_;
    for (Run run : other.runs_) {
        run.start += offset;
        runs_.append(run);
    }
    normalise();
}

AttributedString AttributedString::mid(int start, int count) const {
    start = std::clamp(start, 0, length());
    const int end = std::clamp(start + std::max(count, 0), start, length());
    AttributedString result;
    result.text_ = text_.mid(start, end - start);
    for (const Run& run : runs_) {
        const int from = std::max(run.start, start);
        const int to = std::min(run.start + run.length, end);
        // Keeps the overlap, counted from the new start: a run 4..10 under mid(6, 3) becomes start
        // 0, length 3. Cutting makes no unequal neighbours equal, so normalise() is not needed.
        if (from < to) result.runs_.append({from - start, to - from, run.attributes});
    }
    return result;
}

QSizeF AttributedString::size() const {
    // A default QSizeF is -1 by -1, which Qt counts as invalid, not 0 by 0.
    if (isEmpty()) return {};
    QTextLayout layout;
    return layOut(layout, *this, QTextOption::NoWrap, kUnlimitedWidth).size();
}

QRectF AttributedString::boundingRectWithWidth(qreal width) const {
    if (isEmpty()) return {};
    QTextLayout layout;
    return layOut(layout, *this, QTextOption::WrapAtWordBoundaryOrAnywhere, width);
}

AttributedString AttributedString::truncatedToWidth(qreal width) const {
    const LineBreakMode mode = attributesAt(0).lineBreakMode.value_or(LineBreakMode::WordWrap);
    const bool truncating = mode == LineBreakMode::TruncateHead ||
                            mode == LineBreakMode::TruncateTail ||
                            mode == LineBreakMode::TruncateMiddle;
    return truncating && !isEmpty() ? truncated(*this, width, mode) : *this;
}

void AttributedString::draw(QPainter& painter, const QRectF& rect) const {
    if (isEmpty() || rect.width() <= 0 || rect.height() <= 0) return;
    const LineBreakMode mode = attributesAt(0).lineBreakMode.value_or(LineBreakMode::WordWrap);
    const QTextOption::WrapMode wrap = wrapModeFor(mode);
    const bool truncating = mode == LineBreakMode::TruncateHead ||
                            mode == LineBreakMode::TruncateTail ||
                            mode == LineBreakMode::TruncateMiddle;
    const AttributedString shown = truncating ? truncated(*this, rect.width(), mode) : *this;

    QTextLayout layout;
    layOut(layout, shown, wrap, wrap == QTextOption::NoWrap ? kUnlimitedWidth : rect.width());
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // Lines that do not fit are left out, but the first one is always drawn.
        if (i > 0 && line.y() + line.height() > rect.height()) break;
        // Line positions count from the layout's own origin, hence the offset. In a rectangle 30
        // high with lines of 14, two are drawn; the third would end at 42 and stops the loop.
        line.draw(&painter, rect.topLeft());
    }
    painter.restore();
}

QFont AttributedString::defaultFont() {
    QFont font = qGuiApp ? QGuiApplication::font() : QFont();
    font.setPixelSize(12);
    return font;
}

QFont AttributedString::expandedFont(const QFont& font, double expansion) {
    QFont result = font;
    // e^-0.2 is about 0.819, so -0.2 gives 82. The clamp to the 1 to 4000 that setStretch()
    // accepts comes before the cast, so that a huge expansion does not overflow the int.
    const double percent = std::round(100.0 * std::exp(expansion));
    result.setStretch(static_cast<int>(std::clamp(percent, 1.0, 4000.0)));
    return result;
}

void AttributedString::normalise() {
    QList<Run> merged;
    // Merging adds lengths only, which is right only while the runs are ordered and adjacent: 0..3
    // and 3..5 with equal attributes become 0..5.
    for (const Run& run : runs_) {
        if (run.length <= 0) continue;
        if (!merged.isEmpty() && merged.last().attributes == run.attributes)
            merged.last().length += run.length;
        else
            merged.append(run);
    }
    runs_ = merged;
}
