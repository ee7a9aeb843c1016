/*
 * Checks how a SimpleRemoteDelegate shows its file manager's waits and warnings to the user. The
 * first test starts a read that cannot finish in time and lets a timer press the overlay's button
 * while the call is still waiting. The second provokes the same warning twice, before and after
 * the owner hands over its own log panel, and looks at which panel received it. Both point
 * UserDefaults at a temporary file before the delegate is made.
 */
#include "content/SimpleRemoteDelegate.h"
#include "content/RemoteFileManager.h"
#include "hud/controls/HUDButton.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KlLogUI.h"
#include "platform/UserDefaults.h"
#include "support/HeldRead.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>


namespace {

// Uses KELO_ARTEFACT_DIR if it is set and not empty, otherwise "artefacts" under the current
// folder. The folder is created here, since saving an image would not create it.
QString artefactPath(const QString& name) {
    const QByteArray configured = qgetenv("KELO_ARTEFACT_DIR");
    const QString dir = configured.isEmpty() ? QDir::current().filePath("artefacts")
                                             : QString::fromLocal8Bit(configured);
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// A read that outlasts its time-out puts the overlay over the view; its
// Cancel button ends the wait.
TEST(SimpleRemoteDelegate, OverlayOverTheViewCancelsTheWait) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    UserDefaults::setStandardFile(tmp.filePath("defaults.plist"));
    const QString slow = tmp.filePath("slow");
    {
        QFile file(slow);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    HeldRead held(slow);

    QWidget window;
    window.resize(640, 400);
    auto* view = new QWidget(&window);
    view->setGeometry(200, 150, 240, 100);
    window.show();
    SimpleRemoteDelegate delegate(view);

    QString shown;
    bool screenshot = false;
    // klAsyncOp() below does not return until the wait is over, so the click has to come from a
    // timer that fires during the call.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        OverlayView* overlay = delegate.overlay();
        if (!overlay || !overlay->isVisible()) return;
        // Stopped at the first sight of the overlay, so that the titles are collected once and
        // "shown" can be compared exactly.
        poll.stop();
        screenshot = overlay->grab().toImage().save(artefactPath("rfm-read-overlay.png"));
        for (HUDButton* b : overlay->findChildren<HUDButton*>()) {
            shown += b->title() + ";";
            // Tag 0 marks the button to press. A button with no tag property would read as 0 as
            // well.
            if (b->property("tag").toLongLong() == 0) b->click();
        }
    });
    poll.start();

    bool canceled = false;
    EXPECT_FALSE(delegate.remoteFileManager()->klAsyncOp(kRfmOpRead, slow, 0.2, {}, &canceled));
    EXPECT_TRUE(canceled);
    EXPECT_EQ(shown, "Cancel;");
    EXPECT_TRUE(screenshot);
    QApplication::processEvents();
    // The overlay widget may be deleted by now or merely hidden; the check after this one accepts
    // both.
    EXPECT_FALSE(delegate.overlay());
    EXPECT_TRUE(window.findChildren<OverlayView*>().isEmpty() ||
                !window.findChildren<OverlayView*>().first()->isVisible());

}

// The manager's warnings go to the log panel: the delegate's own
// window-less one, or its owner's once given, which the warning opens.
TEST(SimpleRemoteDelegate, WarningsGoToTheLogPanel) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    UserDefaults::setStandardFile(tmp.filePath("defaults.plist"));
    QWidget window;
    auto* view = new QWidget(&window);
    SimpleRemoteDelegate delegate(view);
    auto readMissing = [&] {
        // Starts as true so that the check below proves the call itself cleared it: a missing file
        // is a failure, not a cancel.
        bool canceled = true;
        EXPECT_FALSE(delegate.remoteFileManager()->klAsyncOp(kRfmOpRead, "/Volumes/none/file", 5,
                                                             {}, &canceled));
        EXPECT_FALSE(canceled);
    };
    readMissing();
    ASSERT_NE(delegate.klLogUI(), nullptr);
    ASSERT_FALSE(delegate.klLogUI()->logMessages().isEmpty());
    EXPECT_TRUE(delegate.klLogUI()->logMessages().first().log.startsWith("Warning: "));
    EXPECT_FALSE(delegate.klLogUI()->historyShown()) << "no pane to open";

    QSplitter split;
    split.addWidget(new QWidget);
    QPushButton button;
    // Declared after the splitter and the button it is given, so it is destroyed before them.
    KlLogUI owners(&split, &button);
    owners.setDelegate(nullptr, nullptr, "rfmShow", "rfmHeight");
    delegate.setKlLogUI(&owners);
    readMissing();
    ASSERT_FALSE(owners.logMessages().isEmpty());
    EXPECT_TRUE(owners.logMessages().first().log.startsWith("Warning: "));
    EXPECT_TRUE(owners.logMessages().first().flash);
    EXPECT_TRUE(owners.historyShown());
    // Closes any message box still open, so that none stays behind when the test ends.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top)) box->close();
}

}  // namespace

KELO_TEST_MAIN_GUI()
