#pragma once

#include "platform/AttributedString.h"

#include <QColor>
#include <QLabel>

class ToolTipWindowProtocol;

// Who asks the info bar to refresh: the 0.2 s tick, or the main window after
// its tool-tip text changed.
enum class InfoBarSender { Tick, Window };

// The status line at the foot of the main window. Warnings show yellow and
// errors red, both flashing orange for ten ticks; a plain message expires
// after 5 s, a coloured one after 10 s, an empty one at once. While no
// message shows, the line carries the window's tool-tip text (the cell or
// row under the pointer); a tool tip that goes is cleared 100 ms later, so
// moving between cells does not flicker the line.
// showStatusText may be called from any thread; the rest is main thread only.
class KeloStatusLine : public QLabel {
    // Its own meta-object: findChildren<KeloStatusLine*> must not take every
    // label of a window for a status line.
    Q_OBJECT
public:
    static constexpr int kFlashSteps = 10;
    static constexpr qint64 kPlainMs = 5000;
    static constexpr qint64 kColouredMs = 10000;
    static constexpr qint64 kToolTipClearMs = 100;

    explicit KeloStatusLine(QWidget* parent = nullptr);

    void showStatusText(const QString& text);
    // Shown in `color`; a text that begins with "Warning" or holds "Error" flashes.
    void showStatusText(const QString& text, const QColor& color);
    // Each part in its own colour, the first part's the message's; a part
    // that leads to an address shows as a link (underlined), which a click
    // opens through the desktop. Lives and flashes as a coloured text.
    void showStatusText(const AttributedString& text);
    // Clears the message when it is still `text`.
    void withdraw(const QString& text);
    // `nowMs` in ms since 1970. The tick flashes and expires the message;
    // then, and on every call from the window, the line follows `window`'s
    // tool-tip text (none when null) while no message shows.
    void updateInfoBar(qint64 nowMs, InfoBarSender sender = InfoBarSender::Tick,
                       const ToolTipWindowProtocol* window = nullptr);

    // The message's own colour.
    QColor textColour() const { return colour_; }
    // The colour the line shows now (message, flash or tool tip).
    QColor shownColour() const { return painted_; }
    qint64 showStatusTextUntil() const { return until_; }
    // 0 idle, 1 cleared, else when a tool tip that went is to be cleared.
    qint64 showTooltipUntil() const { return tooltipUntil_; }
    int flashStepsLeft() const { return flash_; }
    // How many texts were shown in red, as typed values that are refused
    // are: whoever ends a field's editing learns whether it was refused.
    int refusalsShown() const { return refusalsShown_; }

private:
    // `rich`, when not empty, is what the line shows of `text`.
    void show(const QString& text, const QColor& colour, qint64 lifeMs,
              const QString& rich = QString());
    void paint(const QColor& colour);
    void setPlainOrRich(const QString& text, bool rich);
    void followToolTip(qint64 nowMs, InfoBarSender sender, const ToolTipWindowProtocol* window);

    // The message as plain text, whatever form the line shows it in.
    QString message_;
    QColor colour_;
    QColor painted_;
    qint64 until_ = 0;
    qint64 tooltipUntil_ = 0;
    int flash_ = 0;
    int refusalsShown_ = 0;
    bool isWarning_ = false;
    bool firstUpdate_ = true;
};
