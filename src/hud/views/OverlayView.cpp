/*
 * Shows a message in a frameless bubble window that points at a view, a tab or a label, with a row
 * of buttons along its bottom edge. build() measures the message, wraps it or puts it in a scroll
 * pane, sizes the bubble around it and places it before showing it. Every placement by pointer
 * goes through pointAt(), which remembers the tip so that addButtonWithTitle() can place the
 * bubble again when its row needs more width. Messages the user has silenced are kept by their
 * text in a table shared by all bubbles, which build() consults first. Painting also starts the
 * timer that flashes the border.
 */
#include "hud/views/OverlayView.h"

#include "foundation/VNSStringUtilCategory.h"
#include "graphics/ImageGeometry.h"
#include "hud/cells/HUDButtonCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/windows/NSWindow_Additions.h"

#include <QFontMetricsF>
#include <QHash>
#include <QKeySequence>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Held in memory only and shared by all overlays. The message text itself is the key, so two
// messages that differ in one character are silenced separately; lookups test only for the key and
// ignore the value.
QHash<QString, QString>& suppressionDict() {
    static QHash<QString, QString> dict;
    return dict;
}

const QString kDontShowThisAgain = QStringLiteral("Don't show this again");

// The colour of the first character stands for the whole text; white when it carries none.
QColor firstForeground(const AttributedString& text) {
    const TextAttributes attributes = text.attributesAt(0);
    return attributes.foreground.value_or(QColor(Qt::white));
}

}  // namespace

OverlayTextField::OverlayTextField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setAutoFillBackground(false);
}

// A label has one font and one colour, so the attributes of the first character are applied to all
// of the text. value_ keeps the message with its own line breaks, which wrapWithin() starts from
// when it rewrites the shown text.
void OverlayTextField::setAttributedStringValue(const AttributedString& value) {
    value_ = value;
    const TextAttributes attributes = value.attributesAt(0);
    if (attributes.font) setFont(*attributes.font);
    QPalette palette = this->palette();
    const QColor colour = firstForeground(value);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Link, colour);
    setPalette(palette);
    // A message that leads somewhere is clickable over its whole length.
    if (attributes.link && !attributes.link->isEmpty()) {
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::TextBrowserInteraction);
        setOpenExternalLinks(true);
        // The text is escaped before its newlines become <br>, otherwise the tags would be escaped
        // too. Passing the three strings in one arg() call fills the markers in a single pass, so
        // a %20 inside the link is not taken for a marker.
        setText(QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                    .arg(attributes.link->toHtmlEscaped(), colour.name(),
                         value.string().toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                QLatin1String("<br>"))));
        return;
    }
    // Undoes the link settings in case the field showed a link before.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setOpenExternalLinks(false);
    setText(value.string());
}

// Leaves the field as it is when it already fits. Otherwise the plain text is broken into lines
// here, with line breaks put into the label's text, and the label takes the size of the result.
void OverlayTextField::wrapWithin(int width) {
    if (width <= 0 || sizeHint().width() <= width) return;
    if (textFormat() != Qt::PlainText) {
        // A link is one run of text: the label wraps it between words.
        setWordWrap(true);
        resize(width, heightForWidth(width));
        return;
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QFontMetricsF metrics(font());
    QStringList lines;
    for (const QString& paragraph : value_.string().split(QLatin1Char('\n'))) {
        // Paragraphs that fit are copied whole, which also keeps empty lines: their advance is 0.
        if (metrics.horizontalAdvance(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, font());
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line's start and length are read, since it decides
            // how much text the line takes.
            line.setLineWidth(width);
            QString part = paragraph.mid(line.textStart(), line.textLength());
            // The space a line breaks at is not drawn at its end.
            while (part.size() > 1 && part.back().isSpace()) part.chop(1);
            lines << part;
        }
        layout.endLayout();
    }
    setText(lines.join(QLatin1Char('\n')));
    resize(sizeHint());
}

QColor OverlayView::sDarkMenuFillColor() {
    static const QColor color(0, 0, 0, 204);
    return color;
}

QColor OverlayView::sDarkMenuStrokeColor() {
    static const QColor color(255, 255, 255, 204);
    return color;
}

QColor OverlayView::sDarkMenuStrokeColor2() {
    static const QColor color(255, 255, 255, 128);
    return color;
}

QColor OverlayView::sDarkButtonColor() {
    static const QColor color = colorWithContrastWhite(48.0 / 255.0, 1.0);
    return color;
}

bool OverlayView::isSuppressed(const QString& text) {
    return suppressionDict().contains(text);
}

// Only the size of the frame is used; the position comes from the placing methods. The window
// deletes itself when closed, so a pointer to it must not be used after that.
OverlayView::OverlayView(const QRect& frame, QWidget* parentWindow)
    : QWidget(parentWindow, Qt::Tool | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(frame.size());
}

OverlayView::~OverlayView() {
    if (timer_) timer_->stop();
}

// A null text gives no overlay, while an empty but non-null one goes on to build().
OverlayView* OverlayView::addOverlayViewWithTitle(const QString& text, QWidget* view) {
    if (text.isNull()) return nullptr;
    return build(text, attrStringWithColor(text, defaultTextColor()), view);
}

OverlayView* OverlayView::addOverlayViewWithTitle(const AttributedString& text, QWidget* view) {
    if (text.string().isNull()) return nullptr;
    return build(text.string(), text, view);
}

// Answers null, before anything is created, when there is no view, when the view is itself the
// window, or when the message has been silenced; callers must check the result.
OverlayView* OverlayView::build(const QString& plain, const AttributedString& display,
                                QWidget* view) {
    if (!view) return nullptr;
    QWidget* parentWindow = view->window();
    if (!parentWindow || parentWindow == view) return nullptr;
    if (suppressionDict().contains(plain)) return nullptr;

    auto* field = new OverlayTextField;
    field->setAttributedStringValue(display);
    // As large as the text asks: a widget without a parent sized by
    // adjustSize() is held to two thirds of the screen, and a longer line
    // was cut off at that width.
    field->resize(field->sizeHint());
    // A line wider than the screen (a long path) would be cut off by its
    // edge: it wraps within the width the bubble can have there (its own 24
    // points around the message, and as much again off the edges). Any other
    // line stays whole: wrapped, it made the message taller, and past 200
    // points a message scrolls and loses its "Don't show this again".
    if (const QScreen* screen = parentWindow->screen())
        field->wrapWithin(screen->availableGeometry().width() - 48);
    // A long text made of short lines gets at least 500 points, so the bubble does not become a
    // narrow column.
    if (display.length() >= 81 && field->width() < 500) field->resize(500, field->height());

    QWidget* content = field;
    if (field->height() > 200) {
        // Tall messages scroll inside a fixed-height pane.
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setWidgetResizable(false);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        scroll->resize(field->width() + 50, 200);
        scroll->setWidget(field);
        content = scroll;
    }

    // 12 points on either side of the content, 16 above it and 56 below for the button row: a
    // message of 300 by 40 gives a bubble of 324 by 112.
    const QSize size(content->width() + 24, content->height() + 72);
    auto* overlay = new OverlayView(QRect(QPoint(0, 0), size), parentWindow);
    // Hands the content over to the overlay, which deletes it with itself. Changing the parent
    // hides a widget, so show() has to follow.
    content->setParent(overlay);
    // Message 56 points above the bottom edge, 16 below the top.
    content->move(12, 16);
    content->show();

    // Placed before it is shown, so that it does not appear elsewhere first.
    overlay->placeRelativeToView(view);
    overlay->show();
    overlay->raise();
    overlay->activateWindow();
    return overlay;
}

void OverlayView::placeRelativeToView(QWidget* view) {
    QWidget* parentWindow = view->window();
    const QPoint origin = view->mapToGlobal(QPoint(0, 0));
    const QRect parentFrame(parentWindow->mapToGlobal(QPoint(0, 0)), parentWindow->size());
    const int x = origin.x() + static_cast<int>(view->width() * 0.5);
    int top;
    // A view that nearly fills its window leaves no room below, so the tip goes 25 points under
    // its top edge instead.
    if (view->height() > parentFrame.height() - 50 && view->width() > parentFrame.width() - 10) {
        top = origin.y() + 25;
    } else {
        // Below what is visible of the view (all of it while hidden).
        const QRect visible = view->visibleRegion().boundingRect();
        // QRect::bottom() is the last row inside, hence the + 1: with the top 60 rows of a view
        // visible, bottom() is 59 and the tip lands 60 points under the view's top.
        top = origin.y() +
              (view->isVisible() && !visible.isEmpty() ? visible.bottom() + 1 : view->height());
    }
    pointAt(QPoint(x, top));
}

// The bubble normally extends to the right of the tip, with the pointer at its top left corner. If
// it would cross the right screen edge and fits on the left, it flips: on a screen from 0 to 1919,
// a tip at 1800 and a width of 300 would reach 2100, so the bubble starts at 1500 with the pointer
// on the right. If neither side has room it is pushed inside the screen, the left edge winning
// when it is too wide.
void OverlayView::pointAt(QPoint tip) {
    tip_ = tip;
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(tip, size());
    pointerOnRight_ = tip.x() + width() > area.right() + 1 && tip.x() - width() >= area.left();
    const int x = pointerOnRight_
                      ? tip.x() - width()
                      : std::max(area.left(), std::min(tip.x(), area.right() + 1 - width()));
    // Too low for the screen: it moves up, over the view if need be, so that
    // its buttons can be reached.
    const int y = std::max(area.top(), std::min(tip.y(), area.bottom() + 1 - height()));
    move(x, y);
    update();
}

void OverlayView::showAtTabViewItem(QTabWidget* tabView, int index) {
    if (!tabView || index < 0 || index >= tabView->count()) return;
    QWidget* tabWindow = tabView->window();
    const QPoint origin = tabView->mapToGlobal(QPoint(0, 0));
    const QSize parentSize = tabWindow->size();
    int top;
    if (tabView->height() > parentSize.height() - 50 &&
        tabView->width() > parentSize.width() - 10) {
        top = origin.y() + 25;
    } else {
        top = origin.y() + tabView->height();
    }
    // tabRect() is in the tab bar's coordinates; adding the bar's position brings it into those of
    // the tab view, which the origin belongs to.
    const QRect label = tabView->tabBar()->tabRect(index).translated(tabView->tabBar()->pos());
    const int x = origin.x() + static_cast<int>(label.x() + label.width() * 0.5);
    top += label.height() + 10;
    pointAt(QPoint(x, top));
}

void OverlayView::showAtLabel(QWidget* bar, const QRectF& label) {
    // An empty label rectangle leaves the bubble where it is.
    if (!bar || label.isEmpty()) return;
    pointAt(bar->mapToGlobal(QPoint(int(label.center().x()), int(label.bottom()) + 1)));
}

HUDButton* OverlayView::addButtonWithTitle(const QString& title, qint64 tag, Action action) {
    // Collected before the new button is made: as a child of this overlay it would otherwise be
    // found here and then added a second time below.
    QList<HUDButton*> buttons;
    for (QObject* child : children()) {
        if (auto* button = qobject_cast<HUDButton*>(child)) buttons.append(button);
    }

    auto* button = new HUDButton(this);
    HUDButtonCell* cell = button->cell();
    cell->setBGButtonType(kHUDTintDark);
    button->setTitle(title);
    if (title == QStringLiteral("Cancel") || title == QStringLiteral("Later")) {
        button->setShortcut(QKeySequence(Qt::Key_Escape));
    }
    cell->setBezelStyle(kTexturedRoundedBezelStyle);
    cell->setBordered(true);
    button->setButtonType(kMomentaryPushInButton);
    cell->setImage(QImage());
    cell->setImagePosition(kNoImage);
    cell->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    cell->setBackgroundColor(sDarkButtonColor());
    button->setProperty("tag", tag);
    if (action) {
        connect(button, &QAbstractButton::clicked, this, [button, action] { action(button); });
    }
    const QSize fit = button->sizeHint();
    // Short titles still get a button of at least 40 by 40 points.
    button->resize(std::max(fit.width(), 40), std::max(fit.height(), 40));
    button->show();

    if (title == kDontShowThisAgain) {
        buttons.prepend(button);
    } else {
        buttons.append(button);
    }

    QList<QSize> sizes;
    for (HUDButton* b : buttons) sizes.append(b->size());
    int overlayWidth = width();
    const QList<QRect> row = buttonRow(sizes, &overlayWidth, height());
    if (overlayWidth != width()) {
        resize(overlayWidth, height());
        // Whether the bubble flips or is pushed in from the screen edge depends on its width, so a
        // wider one is placed again at the same tip. A centred bubble has no tip to follow.
        if (tip_ && !centerInWindow_) pointAt(*tip_);
    }
    for (int i = 0; i < buttons.size(); ++i) buttons[i]->setGeometry(row[i]);
    update();
    return button;
}

// All buttons get the width of the widest, with 20 points between them and 12 at the ends. Widths
// of 80 and 120 need 2 * 120 + 24 + 20 = 284. An overlay of 200 is widened to 284 through the
// pointer; one of 324 keeps its width and spreads the spare 40 as 40 / 3 = 13 before each button,
// which puts them at x 25 and 178. Heights stay as given.
QList<QRect> OverlayView::buttonRow(const QList<QSize>& sizes, int* overlayWidth,
                                    int overlayHeight) {
    int w = 0;
    for (const QSize& size : sizes) w = std::max(w, size.width());
    const int n = static_cast<int>(sizes.size());
    const int needed = w * n + 24 + 20 * (n - 1);
    int spacing = 0;
    if (needed > *overlayWidth) {
        *overlayWidth = needed;
    } else if (*overlayWidth > needed) {
        spacing = (*overlayWidth - needed) / (n + 1);
    }
    // A row 8 points above the bottom edge.
    QList<QRect> row;
    int x = 12;
    for (const QSize& size : sizes) {
        x += spacing;
        row.append(QRect(x, overlayHeight - 8 - size.height(), w, size.height()));
        x += w + 20;
    }
    return row;
}

HUDButton* OverlayView::addOkButton() {
    HUDButton* button =
        addButtonWithTitle(QStringLiteral("OK"), 0, [this](HUDButton*) { dismiss(); });
    button->setShortcut(QKeySequence(Qt::Key_Escape));
    // The note takes the keys when it shows: Return answers it as well.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Goes through click(), so the keys run the same clicked() connection as the mouse.
        connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
    }
    return button;
}

// Searches direct children only, so a message that sits inside a scroll pane is not found and the
// answer is a null string.
QString OverlayView::messageText() const {
    const OverlayTextField* last = nullptr;
    for (QObject* child : children()) {
        if (auto* field = dynamic_cast<OverlayTextField*>(child)) last = field;
    }
    return last ? last->attributedStringValue().string() : QString();
}

void OverlayView::setShowsSuppressionButton(bool shows) {
    // Passing false does nothing; a button already added stays.
    if (!shows) return;
    const QString text = messageText();
    if (text.isNull()) return;
    // Checked again here because setTitle() may have put in another text since build() looked.
    if (suppressionDict().contains(text)) {
        dismiss();
        return;
    }
    addButtonWithTitle(kDontShowThisAgain, 0, [this](HUDButton*) { dontShowThisAgain(); });
}

void OverlayView::dontShowThisAgain() {
    const QString text = messageText();
    if (text.isNull()) return;
    suppressionDict().insert(text, QStringLiteral("1"));
    dismiss();
}

// The parent window is what gets passed on, not this overlay; without a parent nothing happens.
void OverlayView::dismiss() {
    if (QWidget* parent = parentWidget()) cancelOverlayView(parent);
}

void OverlayView::setTitle(const QString& title) {
    for (QObject* child : children()) {
        if (auto* field = dynamic_cast<OverlayTextField*>(child)) {
            field->setAttributedStringValue(whiteString(title));
        }
    }
    update();
}

// Also switches the outline to a plain rounded rectangle without a pointer. Call it after the
// buttons are added: a row that widens the bubble later does not centre it again.
void OverlayView::centerInWindow() {
    centerInWindow_ = true;
    QWidget* parent = parentWidget();
    if (!parent) return;
    const QRectF parentFrame(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    const QRectF centred = getCenteredRectNoScaling(parentFrame, width(), height());
    move(static_cast<int>(centred.x()), static_cast<int>(centred.y()));
    update();
}

// Runs once per timer tick and counts down. The comparison sees the value before the decrement: a
// count of 4 goes to 3, 2 and 1, and the fourth tick finds 1, sets 0 and ends the timer, about 800
// ms after it started.
void OverlayView::flash() {
    if (flashCount_-- < 2) {
        flashCount_ = 0;
        if (timer_) {
            timer_->stop();
            // This runs inside the timer's own timeout signal, so the timer may only be deleted
            // once control is back in the event loop.
            timer_->deleteLater();
        }
        timer_ = nullptr;
    }
    update();
}

// Called from painting, so a non-zero flashCount_ takes effect with the next repaint. The check on
// timer_ keeps the repaints during a flash from starting a second one.
void OverlayView::startFlashTimerIfNeeded() {
    if (flashCount_ == 0 || timer_) return;
    timer_ = new QTimer(this);
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &OverlayView::flash);
    timer_->start();
}

QColor OverlayView::borderColor() const {
    if (flashCount_ == 0) return sDarkMenuStrokeColor();
    // Odd counts use the fainter stroke, so a count of 4 shows full, faint, full, faint and ends
    // on full at 0.
    return flashCount_ > 0 && (flashCount_ % 2) == 1 ? sDarkMenuStrokeColor2()
                                                     : sDarkMenuStrokeColor();
}

void OverlayView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // The bubble's top edge is 16 points down, leaving room for the pointer.
    const QRectF r(bounds.x() + 3, bounds.y() + 16, bounds.width() - 6, bounds.height() - 22);
    constexpr qreal kRadius = 6;

    QPainterPath outline;
    if (centerInWindow_) {
        outline.addRoundedRect(r, kRadius, kRadius);
    } else {
        const QRectF corner(0, 0, 2 * kRadius, 2 * kRadius);
        outline.moveTo(r.right() - kRadius, r.top());
        outline.lineTo(r.left() + kRadius, r.top());
        // In place of a rounded top left corner the outline runs up to a spike 4 points under the
        // widget's top edge. This is the tip that pointAt() lines up with its target.
        outline.lineTo(r.left(), bounds.top() + 4);
        outline.lineTo(r.left(), r.bottom() - kRadius);
        outline.arcTo(corner.translated(r.left(), r.bottom() - 2 * kRadius), 180, 90);
        outline.lineTo(r.right() - kRadius, r.bottom());
        outline.arcTo(corner.translated(r.right() - 2 * kRadius, r.bottom() - 2 * kRadius), 270,
                      90);
        outline.lineTo(r.right(), r.top() + kRadius);
        outline.arcTo(corner.translated(r.right() - 2 * kRadius, r.top()), 0, 90);
        outline.closeSubpath();
        // Mirrors the outline within the widget, x becoming width - x: in a bubble 324 wide the
        // spike moves from x 3 to 321.
        if (pointerOnRight_) outline = QTransform(-1, 0, 0, 1, bounds.width(), 0).map(outline);
    }

    painter.strokePath(outline, QPen(sDarkMenuFillColor(), 6));
    startFlashTimerIfNeeded();
    // Narrower than the dark stroke beneath it, so a dark rim of 1 point stays visible outside the
    // border.
    painter.strokePath(outline, QPen(borderColor(), 4));
    painter.setClipPath(outline);
    // Filled last, so the translucent body also darkens the inner half of the border and leaves
    // the outer half bright.
    painter.fillPath(outline, sDarkMenuFillColor());
}
