#pragma once

#include "hud/windows/KeloColouredPanel.h"
#include "platform/BackgroundWork.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class HUDProgressIndicator;
class QAction;
class QPushButton;

// The progress window of long work (a large import or document load): the
// work's name, a bar and Cancel (Esc cancels too). The bar shows the share
// the work tells, and moving stripes until it tells one. It appears only
// once the work has run for half a second, so short work shows nothing.
// From start to end, input to every other window is held back, so the
// operator cannot edit the document the work will replace or add to;
// timers, the tick and the server link keep running. Main thread only.
class HUDProgressWindow : public KeloColouredPanel {
    Q_OBJECT
public:
    // Runs `work` on a pool thread with this window over `owner`'s window;
    // `done` gets the outcome on the main thread once the window is gone and
    // what it covered is drawn again. The owner window's shortcuts stop
    // once this window shows and is the active one; those of `keptKeys`
    // work in it, for the commands the owner takes while the work runs.
    // Work on a thread of its own (`thread`, see BackgroundWork) is not
    // waited for after Cancel: the window goes and `done` hears Canceled.
    static std::shared_ptr<BackgroundWork> run(QWidget* owner, const QString& title,
                                               BackgroundWork::Work work, BackgroundWork::Done done,
                                               const QList<QAction*>& keptKeys = {},
                                               BackgroundWork::Thread thread = BackgroundWork::Thread::Pool);

    // Writes `data` to `path`, a file the operator chose, through the atomic
    // writer on a thread of its own, with this window over `owner` while it
    // runs long: a share that stops answering holds that thread, never the
    // window. `done` hears Finished once the file holds every byte, Failed
    // with the system's reason (the file left as it was), or Canceled when
    // the operator gave the write up: given up before its file is replaced,
    // it never replaces it.
    //
    // A Cancel that comes once the file is being replaced is too late to
    // stop it: `done` hears Canceled at once all the same (the replace may
    // hang with its share), and `landedAfterCancel`, when given, hears on
    // the main thread that the file was replaced after all.
    static std::shared_ptr<BackgroundWork> write(QWidget* owner, const QString& title, const QString& path,
                                                 QByteArray data, BackgroundWork::Done done,
                                                 std::function<void()> landedAfterCancel = {});
    // The same for bytes made on the writing thread first (a large export's
    // text): `make` hears `progress` to report the share made and to ask,
    // answered false once the operator gave up, whether to go on; what it
    // returns then is not written.
    using Make = std::function<QByteArray(const std::function<bool(double fraction)>& progress)>;
    static std::shared_ptr<BackgroundWork> makeAndWrite(QWidget* owner, const QString& title, const QString& path,
                                                        Make make, BackgroundWork::Done done,
                                                        std::function<void()> landedAfterCancel = {});

    // How long work runs before the window shows.
    static constexpr int kShowDelayMs = 500;

    ~HUDProgressWindow() override;

    HUDProgressIndicator* bar() const { return bar_; }

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The keyboard it took when it came up goes back to the window it
    // stands over.
    void hideEvent(QHideEvent* event) override;

private:
    HUDProgressWindow(QWidget* parent, const QString& title);
    void refresh();

    std::weak_ptr<BackgroundWork> work_;
    HUDProgressIndicator* bar_;
    QPushButton* cancel_;
    QTimer showTimer_;
    QTimer refreshTimer_;
};
