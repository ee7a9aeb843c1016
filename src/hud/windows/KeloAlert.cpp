#include "hud/windows/KeloAlert.h"

#include "hud/controls/HUDMenuItemText.h"
#include "hud/windows/FloatingPanelLevels.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/HUDWindowServices.h"
#include "hud/windows/WindowUtilities.h"

#include <QApplication>
#include <QChildEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVariant>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A title bar holds the window's icon and up to three buttons beside the
// title, with some padding between them.
constexpr int kTitleBarControlsWidth = 140;

// What a desktop's frame adds above and below a window (title bar and
// borders) when the parent window does not tell.
constexpr int kFrameAllowance = 40;
// The part of that below the window (its lower border); the rest is above.
constexpr int kFrameBelow = 8;

// Fits a message box to its screen at each show: widened for its title
// before the box sizes itself, and once it has, its text put in a scroll
// area where the box would not fit the screen's available area (a load's
// list of repairs can run to thousands of lines; the box then stood taller
// than the screen with its buttons off it).
class ScreenFit : public QObject {
public:
    explicit ScreenFit(QMessageBox* box) : QObject(box), box_(box) {
        setObjectName(QStringLiteral("keloAlertScreenFit"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_) return false;
        // Before the box first lays itself out, and whenever one of its
        // setters builds its layout anew (before it sizes itself for it).
        if (event->type() == QEvent::Polish ||
            (event->type() == QEvent::ChildAdded &&
             qobject_cast<QLayout*>(static_cast<QChildEvent*>(event)->child()))) {
            viewLongTexts();
            return false;
        }
        if (event->type() != QEvent::Show || event->spontaneous()) return false;
        widen();
        // The box sizes and places itself as it takes the event; the fit
        // needs that size. Installed first, this filter is the last before
        // the box, so delivering the event here changes nothing else.
        static_cast<QObject*>(box_)->event(event);
        fit();
        return true;
    }

private:
    QRect area() const {
        const QScreen* screen = box_->screen() ? box_->screen() : QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    }

    void widen() {
        // The button row spans the box: its minimum width becomes the box's,
        // which the box keeps when it sizes itself for the show.
        auto* buttons = box_->findChild<QDialogButtonBox*>();
        if (!buttons || !box_->layout()) return;
        // A message box never grows past this; a wider minimum would cut its contents.
        const int limit = widestBox();
        const QMargins margins = box_->layout()->contentsMargins();
        const int wanted = std::min(KeloAlert::titleBarWidth(box_->windowTitle()), limit);
        // A minimum set by hand replaces the row's own: never below what its
        // buttons need to show their titles whole.
        buttons->setMinimumWidth(
            std::max(buttons->sizeHint().width(), wanted - margins.left() - margins.right()));
    }

    // A text of more lines than the screen holds is shown in a read-only
    // view that lays out only the lines in sight, its label kept (hidden)
    // for whoever reads the box's texts: a word-wrapped label lays its
    // whole text out each time the box asks its size, a dozen times as the
    // box sizes itself, and a list of thousands of lines held the main
    // thread for seconds before the box showed.
    void viewLongTexts() {
        auto* grid = qobject_cast<QGridLayout*>(box_->layout());
        if (!grid) return;
        // Views of texts the box may since have changed.
        for (const auto& [label, view] : views_) {
            delete view.data();
            if (label && grid->indexOf(label) >= 0) label->show();
        }
        views_.clear();
        const QRect screen = area();
        const int room = screen.height() - frameAllowance();
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            auto* label = box_->findChild<QLabel*>(QLatin1String(name));
            if (!label || label->isHidden() || grid->indexOf(label) < 0) continue;
            const QFontMetrics metrics = label->fontMetrics();
            const QStringList lines = label->text().split(QLatin1Char('\n'));
            if (lines.size() * metrics.lineSpacing() <= room) continue;
            auto* view = new QPlainTextEdit(box_);
            view->setObjectName(QStringLiteral("keloAlertTextScroll"));
            view->setReadOnly(true);
            view->setFocusPolicy(Qt::NoFocus);
            view->setFrameShape(QFrame::NoFrame);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setFont(label->font());
            QPalette palette = view->palette();
            palette.setColor(QPalette::Base, Qt::transparent);
            palette.setColor(QPalette::Text, label->palette().color(QPalette::WindowText));
            view->setPalette(palette);
            view->setPlainText(label->text());
            // As wide as its widest line within the box's widest, as tall
            // as the screen leaves beside the rest of the box.
            int widest = 0;
            for (const QString& line : lines)
                widest = std::max(widest, metrics.horizontalAdvance(line));
            const QMargins margins = grid->contentsMargins();
            const auto* icon = box_->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"));
            const int column = widestBox() - margins.left() - margins.right() -
                               (icon ? icon->sizeHint().width() : 0) -
                               2 * std::max(0, grid->horizontalSpacing());
            const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
            const int padding = 2 * int(view->document()->documentMargin()) + 2;
            view->setFixedSize(std::min(widest + bar + padding, column), metrics.lineSpacing() * 3);
            delete grid->replaceWidget(label, view);
            label->hide();
            // Shown with the box (which, in its Polish, has not shown its children yet).
            view->show();
            const int rest = grid->totalSizeHint().height() - view->height();
            view->setFixedHeight(std::max(metrics.lineSpacing() * 3, room - rest));
            views_.push_back({label, view});
        }
    }

    // The widest a message box grows on this screen.
    int widestBox() const {
        const int available = area().width();
        return available <= 1024 ? available : std::min(available - 480, 1000);
    }

    // The window the box stands over: its parent's, the one a KeloAlert
    // placed itself over, or the one it was made transient for.
    const QWindow* over() const {
        if (const QWidget* parent = box_->parentWidget()) return parent->window()->windowHandle();
        if (const auto* alert = qobject_cast<const KeloAlert*>(box_); alert && alert->standsOver())
            return alert->standsOver()->windowHandle();
        return box_->windowHandle() ? box_->windowHandle()->transientParent() : nullptr;
    }

    int frameAllowance() const {
        const QWindow* parent = over();
        const int frame = parent ? parent->frameGeometry().height() - parent->height() : 0;
        return std::max(frame, kFrameAllowance);
    }

    void fit() {
        const QRect screen = area();
        const int allowance = frameAllowance();
        if (box_->height() <= screen.height() - allowance || !scrollText(screen.height() - allowance))
            return;
        // Placed again for its new size, as the box placed itself: over its
        // parent, inside the area with its title bar.
        QRect placed(QPoint(), box_->size());
        const QWindow* parent = over();
        placed.moveCenter(parent ? parent->geometry().center() : screen.center());
        const int highest = screen.top() + allowance - kFrameBelow;
        const int lowest = screen.bottom() + 1 - kFrameBelow - placed.height();
        placed.moveTop(std::max(highest, std::min(placed.top(), lowest)));
        placed.moveLeft(std::max(screen.left(), std::min(placed.left(), screen.right() + 1 - placed.width())));
        box_->setGeometry(placed);
    }

    // The tallest text label goes into a scroll area of the height left over;
    // false when there is no room for it to help.
    bool scrollText(int room) {
        auto* grid = qobject_cast<QGridLayout*>(box_->layout());
        if (!grid) return false;
        // The children laid out at the size the box just took.
        grid->setGeometry(box_->contentsRect());
        QLabel* tallest = nullptr;
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            auto* label = box_->findChild<QLabel*>(QLatin1String(name));
            if (label && grid->indexOf(label) >= 0 && (!tallest || label->height() > tallest->height()))
                tallest = label;
        }
        if (!tallest) return false;
        const int left = room - (box_->height() - tallest->height());
        // Not even a few lines' room beside the rest of the box: nothing to gain.
        if (left < tallest->fontMetrics().height() * 3) return false;
        auto* scroll = new QScrollArea(box_);
        scroll->setObjectName(QStringLiteral("keloAlertTextScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setFocusPolicy(Qt::NoFocus);
        const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
        const int width = tallest->width();
        const int height = box_->height() - tallest->height() + left;
        delete grid->replaceWidget(tallest, scroll);
        scroll->setWidget(tallest);
        scroll->setFixedSize(width + bar, left);
        // The box as it was, the label's rows taken by the area; the layout
        // is not asked, as it has not taken the area in yet.
        box_->setFixedSize(std::min(box_->width() + bar, area().width()), height);
        return true;
    }

    QMessageBox* box_;
    // The labels shown in a view instead, and their views.
    std::vector<std::pair<QPointer<QLabel>, QPointer<QPlainTextEdit>>> views_;
};

QMessageBox::Icon iconFor(KeloAlert::Style style) {
    switch (style) {
        case KeloAlert::kInformational:
            return QMessageBox::Information;
        case KeloAlert::kWarning:
            return QMessageBox::Warning;
        case KeloAlert::kCritical:
            break;
    }
    return QMessageBox::Critical;
}

// The window a dialog stands over: its parent's, or the one it is transient for.
QWidget* windowUnder(const QWidget* dialog) {
    if (const QWidget* parent = dialog->parentWidget()) return parent->window();
    const QWindow* handle = dialog->windowHandle();
    const QWindow* over = handle ? handle->transientParent() : nullptr;
    if (!over) return nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowHandle() == over) return top;
    return nullptr;
}

}  // namespace

KeloAlert::KeloAlert(Style style, const QString& message, const QString& informative,
                     const QStringList& buttons, QWidget* parent)
    // A title bar has one line: a line break there would show as a box.
    : QMessageBox(iconFor(style), QString(message).replace(QLatin1Char('\n'), QLatin1Char(' ')), message,
                  QMessageBox::NoButton, parent) {
    // Found now: as a modal alert shows, floating panels are shown anew
    // below it and the window the operator was in may no longer be active.
    if (!parent) operatorWindow_ = operatorWindow();
    if (!informative.isEmpty()) setInformativeText(informative);
    showTextsPlainly(this);
    int cancel = -1;
    for (const QString& title : buttons) {
        // One role for all: the button box keeps the order they were added in.
        buttons_.push_back(addButton(HUDMenuItemText::fromName(title), QMessageBox::ActionRole));
        if (cancel < 0 && title.startsWith(QLatin1String("Cancel")))
            cancel = int(buttons_.size()) - 1;
    }
    setDefaultIndex(buttons_.empty() ? -1 : 0);
    setEscapeIndex(cancel >= 0 ? cancel : buttons_.size() == 1 ? 0 : -1);
    fitToScreen(this);
}

QWidget* KeloAlert::operatorWindow() {
    QWidget* window = QApplication::activeWindow();
    while (qobject_cast<QDialog*>(window)) window = windowUnder(window);
    if (window && window->isVisible()) return window;
    QWidget* mainWindow = HUDWindowServices::shared().klWindow();
    return mainWindow && mainWindow->isVisible() ? mainWindow : nullptr;
}

KeloAlert* KeloAlert::showStandingNotice(const QString& message, const QString& informative,
                                         const QString& objectName) {
    auto* notice = new KeloAlert(kWarning, message, informative, {QStringLiteral("OK")});
    notice->standing_ = true;
    notice->setObjectName(objectName);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    notice->show();
    notice->raise();
    return notice;
}

bool KeloAlert::event(QEvent* event) {
    // Without a parent the alert stays its caller's to own, and is only
    // made transient for the operator's window: the window manager keeps it
    // above that window (a floating panel included), and the box places
    // itself over it. Before the show, so that both hold from the first map.
    if (event->type() != QEvent::Show || event->spontaneous() || parentWidget() || !windowHandle())
        return QMessageBox::event(event);
    QWidget* over =
        operatorWindow_ && operatorWindow_->isVisible() ? operatorWindow_.data() : operatorWindow();
    if (over == this) over = nullptr;
    standsOver_ = over;
    // A modal alert brings the panels down under it; one without modality
    // leaves them floating above every other window, so it is made
    // transient for one of them instead: it floats with them (and sinks
    // with them under a modal alert), while it stands over the operator's
    // window.
    QWidget* level =
        windowModality() == Qt::NonModal ? FloatingPanelLevels::panelToStandAmong(over) : nullptr;
    QWidget* keeper = level ? level : over;
    windowHandle()->setTransientParent(keeper ? keeper->windowHandle() : nullptr);
    const bool handled = QMessageBox::event(event);
    if (level && over && !keepPlace_) {
        adjustPosition(over);
        // As the box's own placing leaves it: no position of the caller's.
        setAttribute(Qt::WA_Moved, false);
    }
    if (standing_ && !keepPlace_) standClearOfOtherNotices();
    return handled;
}

void KeloAlert::standAmongPanel(QWidget* panel) {
    if (!panel || !panel->isVisible() || !panel->windowHandle()) return;
    for (const QPointer<QWidget>& top : guardedTopLevelWidgets()) {
        auto* alert = qobject_cast<KeloAlert*>(top.data());
        if (!alert || !alert->isVisible() || alert->parentWidget() ||
            alert->windowModality() != Qt::NonModal || !alert->windowHandle())
            continue;
        const QWindow* keeper = alert->windowHandle()->transientParent();
        if (keeper == panel->windowHandle() ||
            FloatingPanelLevels::panelToStandAmong(alert->standsOver_) != panel)
            continue;
        // The window manager reads whom a window stands for as it maps: the
        // alert is mapped again, where it stood.
        const QPoint at = alert->pos();
        const bool quiet = alert->testAttribute(Qt::WA_ShowWithoutActivating);
        // The attribute is read into the native window only as it is made:
        // the window's own property tells the window manager at this map.
        QWindow* handle = alert->windowHandle();
        const QVariant wasQuiet = handle->property("_q_showWithoutActivating");
        alert->hide();
        alert->move(at);
        alert->setAttribute(Qt::WA_ShowWithoutActivating, true);
        handle->setProperty("_q_showWithoutActivating", true);
        alert->keepPlace_ = true;
        alert->show();
        alert->keepPlace_ = false;
        alert->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
        handle->setProperty("_q_showWithoutActivating", wasQuiet);
    }
}

void KeloAlert::standClearOfOtherNotices() {
    // Where each stands, frame included. One not framed yet (this one, or
    // another shown just before) stands where its content is put, in the
    // frame the others have.
    const auto framed = [](const QWidget* window) {
        const QWindow* handle = window->windowHandle();
        if (handle && !handle->frameMargins().isNull()) return window->frameGeometry();
        return window->geometry().marginsAdded(frameMarginsLike(window));
    };
    QList<QRect> taken;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const auto* other = qobject_cast<const KeloAlert*>(top);
        if (other && other != this && other->standing_ && other->isVisible())
            taken << framed(other);
    }
    if (taken.isEmpty()) return;
    const QMargins frame = frameMarginsLike(this);
    const QRect mine = framed(this);
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : mine.united(taken.front());
    const auto clear = [&](const QRect& at) {
        if (!area.contains(at)) return false;
        for (const QRect& other : taken)
            if (other.intersects(at)) return false;
        return true;
    };
    if (clear(mine)) return;
    // Beside one of them, above, below, left or right, the nearest place
    // that covers none; failing that, a title bar lower and further right
    // than the last, so that at least every title shows.
    constexpr int kGap = 8;
    std::optional<QRect> best;
    const auto consider = [&](QPoint topLeft) {
        const QRect at(topLeft, mine.size());
        if (!clear(at)) return;
        if (!best || (at.topLeft() - mine.topLeft()).manhattanLength() <
                         (best->topLeft() - mine.topLeft()).manhattanLength())
            best = at;
    };
    for (const QRect& other : taken) {
        for (const int x : {mine.x(), other.x()}) {
            consider(QPoint(x, other.bottom() + 1 + kGap));
            consider(QPoint(x, other.top() - kGap - mine.height()));
        }
        for (const int y : {mine.y(), other.y()}) {
            consider(QPoint(other.right() + 1 + kGap, y));
            consider(QPoint(other.left() - kGap - mine.width(), y));
        }
    }
    if (!best) {
        const int step = std::max(frame.top(), fontMetrics().height() + kGap);
        QRect at = mine;
        at.moveTopLeft(taken.back().topLeft() + QPoint(step, step));
        at.moveLeft(std::max(area.left(), std::min(at.left(), area.right() + 1 - at.width())));
        at.moveTop(std::max(area.top(), std::min(at.top(), area.bottom() + 1 - at.height())));
        best = at;
    }
    setGeometry(best->marginsRemoved(frame));
}

void KeloAlert::fitToScreen(QMessageBox* box) {
    if (!box ||
        box->findChild<QObject*>(QStringLiteral("keloAlertScreenFit"), Qt::FindDirectChildrenOnly))
        return;
    box->installEventFilter(new ScreenFit(box));
}

void KeloAlert::showTextsPlainly(QMessageBox* box) {
    if (!box) return;
    box->setTextFormat(Qt::PlainText);
    // The message box gives its informative text no format of its own.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

QMessageBox::StandardButton KeloAlert::warnPlainly(QWidget* parent, const QString& title,
                                                   const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton) {
    QMessageBox box(QMessageBox::Warning, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    showTextsPlainly(&box);
    fitToScreen(&box);
    const int chosen = box.exec();
    // Closed without a button: the escape button's answer, as the static
    // functions give.
    return chosen == -1 ? QMessageBox::Cancel : QMessageBox::StandardButton(chosen);
}

int KeloAlert::titleBarWidth(const QString& title) {
    // Title bars draw in bold, often larger than the application's text.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.1);
    else if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() * 11 / 10);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarControlsWidth;
}

void KeloAlert::setDefaultIndex(int index) {
    defaultIndex_ = index >= 0 && index < buttonCount() ? index : -1;
    for (QPushButton* button : buttons_) {
        button->setDefault(false);
        // An auto-default button takes Return whenever it has the focus.
        button->setAutoDefault(false);
    }
    if (defaultIndex_ >= 0) setDefaultButton(buttons_[size_t(defaultIndex_)]);
}

void KeloAlert::setEscapeIndex(int index) {
    escapeIndex_ = index >= 0 && index < buttonCount() ? index : -1;
    setEscapeButton(escapeIndex_ >= 0 ? buttons_[size_t(escapeIndex_)] : nullptr);
}

int KeloAlert::runModal() {
    exec();
    return chosenIndex();
}

void KeloAlert::openWith(std::function<void(int)> done) {
    connect(this, &QMessageBox::finished, this, [this, done = std::move(done)] {
        if (done) done(chosenIndex());
    });
    open();
}

int KeloAlert::chosenIndex() const {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (clickedButton() == buttons_[i]) return int(i);
    }
    return -1;
}

QPushButton* KeloAlert::buttonAt(int index) const {
    return index >= 0 && index < buttonCount() ? buttons_[size_t(index)] : nullptr;
}
