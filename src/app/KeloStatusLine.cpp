/*
 * Shows one message at a time on a label, and the window's tool tip while no message holds it.
 * Each way of giving a message first moves to the main thread, then sets the flash count and ends
 * in show(), which sets the text, its colour and the time it ends. From there updateInfoBar() must
 * be called regularly: only its tick flashes a message, ends it and frees the line. While until_
 * is not 0, tool tips are held back.
 */
#include "app/KeloStatusLine.h"

#include "hud/theme/VNSColorCategory.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

namespace {
const QColor kWarningColour(Qt::yellow);
const QColor kErrorColour(Qt::red);
const QColor kFlashColour(255, 165, 0);

// The line stays one line high: a message of several lines shows them side
// by side rather than growing the line and moving the panes above it.
QString oneLine(const QString& text) {
    if (!text.contains(u'\n')) return text;
    // Empty lines drop out and indents go: "Saved", an empty line and "  2 files" become "Saved  2
    // files".
    QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines) line = line.trimmed();
    return lines.join(QStringLiteral("  "));
}

// The text as the label's rich text: each part in its colour, the parts
// with an address as underlined links; blanks kept as they are.
QString richText(const AttributedString& text) {
    QString html = QStringLiteral("<span style=\"white-space:pre\">");
    for (const AttributedString::Run& run : text.runs()) {
        QString part = text.string().mid(run.start, run.length);
        part.replace(u'\n', QStringLiteral("  "));
        part = part.toHtmlEscaped();
        const TextAttributes& a = run.attributes;
        const QString colour = a.foreground ? QStringLiteral("color:%1;").arg(a.foreground->name())
                                            : QString();
        // One arg() call fills in all the texts, so a "%2" inside an address or a part is not
        // taken for a place marker.
        if (a.link && !a.link->isEmpty())
            html += QStringLiteral("<a href=\"%1\"><span style=\"%2text-decoration:underline\">%3"
                                   "</span></a>")
                        .arg(a.link->toHtmlEscaped(), colour, part);
        else if (!colour.isEmpty())
            html += QStringLiteral("<span style=\"%1\">%2</span>").arg(colour, part);
        else
            html += part;
    }
    return html + QStringLiteral("</span>");
}
}  // namespace

KeloStatusLine::KeloStatusLine(QWidget* parent) : QLabel(parent) {
    // Messages quote server names and typed text.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAutoFillBackground(false);
    // Nor does a long message widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A link in a message opens in the desktop's program for it.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // QLabel emits linkActivated only while it does not open links itself, hence the false above.
    connect(this, &QLabel::linkActivated, this,
            [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); });
}

void KeloStatusLine::showStatusText(const QString& text) {
    if (!MainThread::isMainThread()) {
        // Guarded, so that the call does nothing if the line is gone by the time it runs.
        QPointer<KeloStatusLine> self(this);
        MainThread::runOnMain([self, text] {
            if (self) self->showStatusText(text);
        });
        return;
    }
    isWarning_ = false;
    // show() leaves the count alone: without this, a plain message would go on flashing for the
    // one before.
    flash_ = 0;
    QColor colour = defaultTextColor();
    // Tested before "Error": a text with both words shows yellow and does not count as refused.
    if (text.contains("Warning", Qt::CaseInsensitive)) {
        colour = kWarningColour;
        isWarning_ = true;
        flash_ = kFlashSteps;
    } else if (text.contains("Error", Qt::CaseInsensitive)) {
        colour = kErrorColour;
        flash_ = kFlashSteps;
    }
    show(text, colour, kPlainMs);
}

void KeloStatusLine::showStatusText(const QString& text, const QColor& color) {
    if (!MainThread::isMainThread()) {
        QPointer<KeloStatusLine> self(this);
        MainThread::runOnMain([self, text, color] {
            if (self) self->showStatusText(text, color);
        });
        return;
    }
    isWarning_ = text.startsWith("Warning");
    // The caller's colour stays whatever the words; they decide only the flashing.
    flash_ = isWarning_ || text.contains("Error", Qt::CaseInsensitive) ? kFlashSteps : 0;
    show(text, color, kColouredMs);
}

void KeloStatusLine::showStatusText(const AttributedString& text) {
    if (!MainThread::isMainThread()) {
        QPointer<KeloStatusLine> self(this);
        MainThread::runOnMain([self, text] {
            if (self) self->showStatusText(text);
        });
        return;
    }
    // The plain form is what show() keeps as the message, so withdraw() can match it.
    const QString plain = text.string();
    isWarning_ = plain.startsWith("Warning");
    flash_ = isWarning_ || plain.contains("Error", Qt::CaseInsensitive) ? kFlashSteps : 0;
    show(plain, text.attributesAt(0).foreground.value_or(defaultTextColor()), kColouredMs,
         plain.isEmpty() ? QString() : richText(text));
}

void KeloStatusLine::withdraw(const QString& text) {
    // Compared in the form show() stored, so a text of several lines matches too. A newer message
    // stays.
    if (until_ == 0 || message_ != oneLine(text)) return;
    flash_ = 0;
    show(QString(), colour_, 0);
}

void KeloStatusLine::show(const QString& text, const QColor& colour, qint64 lifeMs,
                          const QString& rich) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Given at 1000, a plain message ends at the first tick after 6000. An empty one gets 999
    // rather than 0, so that the next tick still sees it end and lets the tool tip in.
    until_ = text.isEmpty() ? now - 1 : now + lifeMs;
    if (!text.isEmpty() && colour == kErrorColour) ++refusalsShown_;
    colour_ = colour;
    message_ = oneLine(text);
    setPlainOrRich(rich.isEmpty() ? message_ : rich, !rich.isEmpty());
    paint(colour);
}

void KeloStatusLine::setPlainOrRich(const QString& text, bool rich) {
    // Set with each text, or a tool tip after a rich message would be read as markup.
    setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    setText(text);
}

void KeloStatusLine::paint(const QColor& colour) {
    // Restyling re-polishes the label: only when the colour changes.
    if (colour == painted_) return;
    painted_ = colour;
    setStyleSheet(QString("color: %1; background: transparent;").arg(colour.name()));
}

void KeloStatusLine::updateInfoBar(qint64 nowMs, InfoBarSender sender,
                                   const ToolTipWindowProtocol* window) {
    if (sender == InfoBarSender::Tick) {
        // Only the tick counts flash steps: the window calls on every pointer
        // move and would cut the flashing short.
        if (flash_ > 0) --flash_;
        bool refresh = firstUpdate_;
        firstUpdate_ = false;
        if (until_ != 0 && nowMs > until_) {
            until_ = 0;
            flash_ = 0;
            refresh = true;
        }
        // From 10, the ticks leave 9, 8, 7 and so on: orange at 8, 6, 4 and 2, the message's own
        // colour between and after.
        if (flash_ > 0)
            paint(flash_ % 2 == 0 ? kFlashColour : colour_);
        else if (until_ != 0)
            paint(colour_);
        // Past here a tick is needed only at the first update, when a message ended, or while a
        // tool tip waits to be cleared.
        if (!refresh && tooltipUntil_ < 2) return;
    }
    followToolTip(nowMs, sender, window);
}

void KeloStatusLine::followToolTip(qint64 nowMs, InfoBarSender sender,
                                   const ToolTipWindowProtocol* window) {
    if (until_ != 0) return;  // a message has the line
    QColor colour;
    const QString tip = window ? window->toolTipInfo(&colour) : QString();
    if (!tip.isEmpty()) {
        tooltipUntil_ = 0;
        // A tick goes on even when the words match: the label may still hold an ended message in
        // that message's colour.
        if (sender == InfoBarSender::Window && textFormat() == Qt::PlainText &&
            text() == oneLine(tip))
            return;
        setPlainOrRich(oneLine(tip), false);
        paint(colour.isValid() ? colour : toolTipColor());
        return;
    }
    // Already cleared. A tick that comes here with 1 follows an ended message, whose text must
    // still go.
    if (sender == InfoBarSender::Window && tooltipUntil_ == 1) return;
    // A tool tip that goes at 5000 is due at 5100; a new one before then sets this back to 0 and
    // nothing is cleared.
    if (tooltipUntil_ < 2) {
        tooltipUntil_ = nowMs + kToolTipClearMs;
        return;
    }
    if (nowMs < tooltipUntil_) return;
    tooltipUntil_ = 1;
    setPlainOrRich(QString(), false);
}
