/*
 * Raises the program's alerts one after another through the code that normally shows them, and
 * checks the text, the order of the buttons and which button Return and Escape press. A table
 * pairs each alert with a callable that shows it and the expected results; the loop runs each row
 * once per key. An AlertProbe with its answers queued is created before the callable runs, because
 * a modal alert holds its caller until it is answered. The fixture builds link, tick and
 * controller on fake sockets and a temporary folder, and a recording task UI counts the relaunches
 * that the resets ask for.
 */
#include "app/KeloDesktopServices.h"
#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteCommands.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloRemoteTick.h"
#include "content/ContentNewerFileDialog.h"
#include "content/SimpleRemoteDelegate.h"
#include "foundation/OmLog.h"
#include "foundation/VTaskManager.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KlLogUI.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObjectTCP.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/LinkTestSupport.h"
#include "status/ServerCollections.h"
#include "support/AlertProbe.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Stands in for the file viewer and the relaunch, so that a wrong answer
// shows in the counts instead of restarting the test.
struct RecordingTaskUI : VTaskManagerUI {
    void revealInFileViewer(const QString& path) override { revealed << path; }
    void relaunchNow() override { ++relaunches; }
    QStringList revealed;
    int relaunches = 0;
};

// The program's controller over fake sockets, with its settings file.
class Alerts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Set before the controller is built, so that the defaults which the reset row clears are
        // those in the temporary folder.
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        linktest::useTestInterfaces();
        // The settings file has to be in place before KeloRemoteSettings is given its path further
        // down.
        writeSettings();
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
        remote = std::make_unique<KeloRemote>(
            std::make_unique<KeloRemoteSettings>(dir.filePath("KeloRemote.plist")));
        tick = std::make_unique<KeloRemoteTick>(*link, log);
        remote->awakeFromNib(*link, *tick, "5.2 r1234", "/opt/kelo/Kelo Verozo");
        // Installed as a plain pointer to a member, so TearDown has to take it out again before
        // the fixture goes.
        VTaskManagerUI::install(&taskUI);
    }
    void TearDown() override {
        VTaskManagerUI::install(nullptr);
        // Taken down in reverse order of construction: the controller was handed the tick and the
        // link by reference, and the tick was handed the link.
        remote.reset();
        tick.reset();
        link.reset();
        // Gives TCP queries still running up to five seconds (500 rounds of 10 ms) to end before
        // the next test starts. It only sleeps and runs no events, and it goes on without a
        // failure if the time runs out.
        for (int i = 0; i < 500 && keloTcpQueriesRunning() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    void writeSettings() {
        QFile file(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::write(QVariantMap{{"curr_layout", "0"}}, PropertyList::Format::Xml));
    }

    QTemporaryDir dir;
    // Declared before the link, and so destroyed after it, since the link takes its sockets from
    // this object's factory.
    linktest::FakeSockets sockets;
    OmLog log;
    RecordingTaskUI taskUI;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloRemoteTick> tick;
    std::unique_ptr<KeloRemote> remote;
};

// Every alert of the program, reached the way the program reaches it: the
// buttons as they stand left to right, and the buttons that Return and
// Escape press ("" when Escape presses none and the alert stays open).
TEST_F(Alerts, ButtonsStandInTheirOrderWithTheirReturnAndEscapeButtons) {
    ContentNewerFileQuestion newer;
    newer.message = "Overwrite Newer File?";
    newer.applyToThisFile = "to this file";
    newer.applyToAll = "to all newer files (2 remaining)";
    newer.applyToAllInFolder = "to all newer files in folder 'clips'";
    ServerCollections collections(link.get());
    SimpleRemoteDelegate shares(remote->mainWindow(), link.get());

    const struct {
        const char* message;
        std::function<void()> show;
        QStringList buttons;
        const char* returnKey;
        const char* escapeKey;
        // Answers to alerts that come before the one in question.
        QStringList before = {};
    } alerts[] = {
        {"Reset Preferences",
         [&] { remote->commands()->resetAllToDefaults(); },
         {"Cancel", "Reset Preferences", "Show in File Manager"},
         "Cancel",
         "Cancel"},
        {"Error clearing new preferences",
         [&] {
             // A folder in the settings file's place cannot be deleted.
             QFile::remove(remote->settingsFilePath());
             // The file has to go first, as mkpath cannot make a folder where a file stands. The
             // child folder keeps the settings path from being empty. On the second pass the
             // folder is already there, which mkpath accepts.
             QDir().mkpath(remote->settingsFilePath() + "/kept");
             remote->commands()->resetAllToDefaults();
         },
         {"OK", "Cancel"},
         "OK",
         "Cancel",
         {"Reset Preferences"}},
        {"Log", [&] { remote->actionProc(35); }, {"OK"}, "OK", "OK"},
        {"Selected bandwidth is higher than allowed limit of 1000 Mb/s!",
         [&] { remote->commands()->bitRateCommit(true, 1200, false); },
         {"Use Maximum"},
         "Use Maximum",
         "Use Maximum"},
        {"Selected bandwidth is too low!",
         [&] { remote->commands()->bitRateCommit(true, 0.04f, false); },
         {"OK"},
         "OK",
         "OK"},
        {"Open New Instance?",
         [&] {
             remote->runAlert({true, "Open New Instance?", "Only one instance of Verozo may be run",
                               {"Cancel", "Continue"}});
         },
         {"Cancel", "Continue"},
         "Cancel",
         "Cancel"},
        {"Restarting",
         [&] { remote->runAlert({true, "Restarting", "Continue?", {"Continue", "Quit"}}); },
         {"Continue", "Quit"},
         "Continue",
         ""},
        {"Launch?",
         [] { KeloDesktopServices().confirmLaunchPilot(); },
         {"Launch", "Cancel"},
         "Launch",
         "Cancel"},
        {"Set Collection Failed",
         [&] { collections.checkCollectionChange({{"name", "Kelo A"}, {"collectionID", 2}}); },
         {"OK", "Cancel"},
         "OK",
         "Cancel"},
        {"Warning",
         [&] { shares.showAlert("Warning", "The share did not answer", "Cancel"); },
         {"Cancel"},
         "Cancel",
         "Cancel"},
        {"Overwrite Newer File?",
         [&] { ContentNewerFileDialog(newer, remote->mainWindow()).ask(); },
         {"Sync", "Skip", "Cancel (Do not start this job)"},
         "Sync",
         "Cancel (Do not start this job)"},
    };
    for (const auto& alert : alerts) {
        SCOPED_TRACE(alert.message);
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
            // One answer per expected alert. The error row gives {0, "Reset Preferences"} followed
            // by {Key_Return, {}}: the first alert is answered by a button's title, the second by
            // the key under test.
            std::vector<AlertAnswer> answers;
            for (const QString& click : alert.before) answers.push_back({0, click});
            answers.push_back({key, {}});
            AlertProbe probe(answers);
            alert.show();
            // Waits for as many alerts as there are answers, so that the last one seen is the
            // row's own alert and not one that led up to it.
            ASSERT_TRUE(processUntil([&] { return probe.seen.size() >= answers.size(); }, 3000));
            const SeenAlert& seen = probe.seen.back();
            EXPECT_EQ(seen.text, alert.message);
            EXPECT_EQ(seen.buttons, alert.buttons);
            if (key == Qt::Key_Return) {
                EXPECT_EQ(seen.returnKey, alert.returnKey);
                // One picture per alert, taken in the Return pass only; '?' and '!' are dropped
                // from the message to make the file name.
                seen.picture.save(artefactPath(
                    QStringLiteral("Alert %1.png").arg(QString(alert.message).remove('?').remove('!'))));
            } else {
                EXPECT_EQ(seen.escapeKey, alert.escapeKey);
            }
        }
    }
    // The first row answers Cancel with both keys. The error row chooses the reset in both of its
    // passes, and the relaunch follows whether the error is then answered with OK or Cancel, which
    // makes two.
    EXPECT_EQ(taskUI.relaunches, 2) << "only the two answers that chose the reset";
    EXPECT_TRUE(taskUI.revealed.isEmpty());
}

}  // namespace

// Started as the program is with "-x", whose log command then explains itself.
KELO_TEST_MAIN_WITH_APP_ARGUMENT(QApplication, "-x")
