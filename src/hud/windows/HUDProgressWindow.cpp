#include "hud/windows/HUDProgressWindow.h"

#include "foundation/OmLog.h"
#include "hud/controls/HUDProgressIndicator.h"
#include "platform/AtomicFileWriter.h"
#include "platform/MainThread.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <utility>

namespace {

constexpr int kRefreshMs = 100;

bool isInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::NativeGesture:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

}  // namespace

std::shared_ptr<BackgroundWork> HUDProgressWindow::run(QWidget* owner, const QString& title,
                                                       BackgroundWork::Work work,
                                                       BackgroundWork::Done done,
                                                       const QList<QAction*>& keptKeys,
                                                       BackgroundWork::Thread thread) {
    QPointer<HUDProgressWindow> window = new HUDProgressWindow(owner ? owner->window() : nullptr, title);
    window->addActions(keptKeys);
    auto running = BackgroundWork::start(std::move(work), [window, done = std::move(done)](
                                                               BackgroundWork::Outcome outcome, const QString& error) {
        if (window) {
            // What the window covered is drawn again before `done` applies
            // the result, which can hold the main thread for a second or
            // more: until then the screen kept the window's picture. Input
            // that arrives meanwhile still meets the window's filter.
            window->hide();
            QGuiApplication::sync();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            QGuiApplication::sync();
            delete window.data();
        }
        if (done) done(outcome, error);
    }, thread);
    window->work_ = running;
    return running;
}

std::shared_ptr<BackgroundWork> HUDProgressWindow::write(QWidget* owner, const QString& title, const QString& path,
                                                         QByteArray data, BackgroundWork::Done done,
                                                         std::function<void()> landedAfterCancel) {
    return makeAndWrite(
        owner, title, path, [data = std::move(data)](const std::function<bool(double)>&) mutable { return std::move(data); },
        std::move(done), std::move(landedAfterCancel));
}

std::shared_ptr<BackgroundWork> HUDProgressWindow::makeAndWrite(QWidget* owner, const QString& title,
                                                                const QString& path, Make make,
                                                                BackgroundWork::Done done,
                                                                std::function<void()> landedAfterCancel) {
    // What the two ends of a write know of each other: the writing thread
    // whether the file was replaced, the main thread whether the operator
    // was told the write was canceled. Whichever learns its part second
    // tells of a landing after the cancel, once.
    struct Ends {
        std::atomic<bool> replaced{false};
        bool canceledTold = false;  // main thread
        std::function<void()> landed;  // main thread
        void tellLanded() {
            if (canceledTold && replaced.load() && landed) std::exchange(landed, nullptr)();
        }
    };
    auto ends = std::make_shared<Ends>();
    ends->landed = std::move(landedAfterCancel);
    return run(
        owner, title,
        [path, make = std::move(make), ends](BackgroundWork& work) {
            // The making takes the first half of the bar when it has a share
            // to report; bytes handed over whole leave it all to the write.
            double made = 0.0;
            QByteArray data = make([&work, &made](double fraction) {
                made = 0.5;
                work.setProgress(fraction * made);
                return !work.canceled();
            });
            if (work.canceled()) return;
            QString reason;
            const bool written = AtomicFileWriter::writeFile(path, data, &reason, [&work, made](double fraction) {
                work.setProgress(made + fraction * (1.0 - made));
                return !work.canceled();
            });
            data = QByteArray();
            if (written) {
                ends->replaced.store(true);
                if (work.canceled()) {
                    OmLogNoFlood(kOmLogWarning, "the write of %s that was given up landed after all\n",
                                 qPrintable(path));
                    MainThread::runOnMain([ends] { ends->tellLanded(); });
                }
            } else if (!work.canceled()) {
                work.fail(reason);
            }
        },
        [done = std::move(done), ends](BackgroundWork::Outcome outcome, const QString& error) {
            if (done) done(outcome, error);
            if (outcome != BackgroundWork::Outcome::Canceled) return;
            ends->canceledTold = true;
            ends->tellLanded();
        },
        {}, BackgroundWork::Thread::Own);
}

HUDProgressWindow::HUDProgressWindow(QWidget* parent, const QString& title) : KeloColouredPanel(parent) {
    setObjectName("hudProgressWindow");
    setWindowTitle(title);
    setTitle(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 12);
    bar_ = new HUDProgressIndicator(this);
    bar_->setObjectName("hudProgressBar");
    // Stripes until the work tells its first share (see refresh()).
    bar_->setIndeterminate(true);
    bar_->startAnimation();
    bar_->setMinValue(0);
    bar_->setMaxValue(1);
    column->addWidget(bar_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("hudProgressCancel");
    cancel_->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    column->addLayout(buttons);
    setFixedSize(420, 110);
    connect(cancel_, &QPushButton::clicked, this, &HUDProgressWindow::reject);

    qApp->installEventFilter(this);
    showTimer_.setSingleShot(true);
    connect(&showTimer_, &QTimer::timeout, this, [this] {
        refresh();
        if (QWidget* over = parentWidget())
            move(over->geometry().center() - QPoint(width() / 2, height() / 2));
        show();
        raise();
        activateWindow();
        cancel_->setFocus();
    });
    showTimer_.start(kShowDelayMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &HUDProgressWindow::refresh);
    refreshTimer_.start(kRefreshMs);
}

HUDProgressWindow::~HUDProgressWindow() { qApp->removeEventFilter(this); }

void HUDProgressWindow::hideEvent(QHideEvent* event) {
    KeloColouredPanel::hideEvent(event);
    // The window came up on its own, not at the operator's asking: with it
    // gone the keyboard would go nowhere (the window system leaves it on
    // the desktop), and keys such as Ctrl+Shift+S did nothing until a click.
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    if (!over || !over->isVisible() || event->spontaneous()) return;
    if (isActiveWindow() || !QApplication::activeWindow()) over->activateWindow();
}

void HUDProgressWindow::refresh() {
    auto work = work_.lock();
    if (!work) return;
    // Work that has told no share yet (a write held by its share before its
    // first block, an archive still being listed) shows that it runs: an
    // empty bar would look as if nothing went on.
    const bool known = work->hasProgress();
    if (bar_->isIndeterminate() == known) {
        bar_->setIndeterminate(!known);
        if (known)
            bar_->stopAnimation();
        else
            bar_->startAnimation();
    }
    if (known) bar_->setDoubleValue(work->progress());
}

void HUDProgressWindow::reject() {
    // The window stays until the work has stopped, so nothing can be edited
    // before the work is gone; the result is dropped when it arrives.
    if (auto work = work_.lock()) work->cancel();
    cancel_->setEnabled(false);
    cancel_->setText("Canceling…");
}

bool HUDProgressWindow::eventFilter(QObject* watched, QEvent* event) {
    if (!isInput(event->type())) return false;
    // Input reaches a window's widgets after the window itself; holding it
    // back at the widgets is enough.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() == this) return false;
    // Esc cancels wherever it is typed, also before the window shows.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) reject();
    return true;
}
