/*
 * Exercises the remote's menu and button commands, from bit rate, reset and contrast to the
 * commands sent to a server. A RecordingOwner plays the controller: it hands the commands their
 * inputs from its fields and notes what they store or request. One fixture runs the link over fake
 * sockets, the other runs a real link against a simulated server on loopback and looks at the
 * datagrams that arrive. Whatever answers a modal alert is created before the command that raises
 * it, because only a timer already running can act inside the alert's own event loop. The opener,
 * the mounter and the interface folder are static settings, so the fixtures clear those they use
 * after each test.
 */
#include "app/KeloRemoteCommands.h"

#include "content/ShareMountOperation.h"
#include "foundation/KlStatusLine.h"
#include "foundation/VTaskManager.h"
#include "hud/theme/VNSColorCategory.h"
#include "platform/UserDefaults.h"
#include "serverlink/FakeDatagramSocket.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/OmNetInterface.h"
#include "support/AlertProbe.h"
#include "support/ExecutableScript.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/RecordingStatusLine.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSlider>
#include <QStandardPaths>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

KELO_TEMP_DEFAULTS();

// Answers the modal alerts that open, in turn, with the buttons titled
// `answers`; records each.
class AlertAnswerer {
public:
    // Polls every 10 ms for as long as the object lives. Create it before the command under test:
    // the alert blocks that call, and this timer goes on firing in the alert's nested event loop.
    explicit AlertAnswerer(QStringList answers) : answers_(std::move(answers)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    std::vector<SeenAlert> seen;

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box that was answered can still be the active one at a later tick; comparing with
        // last_ keeps it from being recorded and clicked twice.
        if (!box || box == last_) return;
        last_ = box;
        SeenAlert alert;
        alert.text = box->text();
        alert.informative = box->informativeText();
        for (QPushButton* b : AlertProbe::buttonsInOrder(box))
            alert.buttons << AlertProbe::shownText(b);
        seen.push_back(alert);
        // The n-th alert takes the n-th answer. Past the end of the list value() gives an empty
        // string, which matches no titled button, so an unexpected alert falls through to reject()
        // below.
        const QString answer = answers_.value(int(seen.size()) - 1);
        for (QPushButton* b : AlertProbe::buttonsInOrder(box)) {
            // Returns along with the click, so that a box answered by its button is not rejected
            // as well.
            if (AlertProbe::shownText(b) == answer) return b->click();
        }
        // Closes an alert that has no matching answer; otherwise its event loop would hold the
        // test, and the expectations on `seen` would not be reached.
        box->reject();
    }
    QStringList answers_;
    QTimer timer_;
    // Cleared when the alert goes: the next one may take its place in memory.
    QPointer<QMessageBox> last_;
};

// Queries return what the test put into the fields; calls that would change something are counted
// or kept in the order they came. Tests set the inputs before a command and read the rest
// afterwards.
struct RecordingOwner : KeloRemoteCommandsOwner {
    QString selectedKelo() override { return selected; }
    QStringList activeKeloes() override { return active; }
    void saveKeloes() override { ++saves; }
    void changeMonitorSetting(const QString& value, const QString& key) override {
        // Kept as "key=value", the reverse of the parameter order, for example "breakout_cols=3".
        settings << key + "=" + value;
    }
    NumberReading bitRateFieldValue() override { return {true, field, {}}; }
    void setBitRateFieldValue(float value) override { field = value; }
    void setBitRate(float rate, bool automatic) override {
        rates << rate;
        lastAutomatic = automatic;
    }
    // Only tag 19 follows `automatic`; other controls read as off. That is how a bit-rate test
    // decides what setBitRate is told in its second argument.
    bool controlState(int tag) override { return tag == 19 && automatic; }
    QString settingsFilePath() override { return settingsFile; }
    void quitApplication() override { ++quits; }

    QString selected;
    QStringList active;
    int saves = 0;
    QStringList settings;
    float field = 0;
    bool automatic = false;
    bool lastAutomatic = false;
    QList<float> rates;
    QString settingsFile;
    int quits = 0;
};

// The program's file viewer and relaunch.
struct CommandsRecordingTaskUI : VTaskManagerUI {
    void revealInFileViewer(const QString& path) override { revealed << path; }
    void relaunchNow() override { ++relaunches; }
    QStringList revealed;
    int relaunches = 0;
};

// A program standing in for xdg-open or gio: it writes its arguments and
// its standard input to files in `dir`.
QString recorder(const QTemporaryDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // Arguments go to "<path>.args", one to a line, and standard input to "<path>.stdin" until its
    // end. The shell creates each file empty before filling it, so callers wait for contents and
    // not for the file. The arguments are written first: once ".stdin" has text, ".args" is
    // complete.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.args'\ncat > '%1.stdin'\n")
                     .arg(path)
                     .toUtf8());
    // Closed before anyone runs it: the text has to reach the disk, and Linux refuses to execute a
    // file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A file that is missing and one that is still empty both read as "", so a wait on isEmpty()
// covers a program that has not started and one that has not written yet.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(ShareAddress, OnlyDottedQuads) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"10.0.0.5", true},
                 {"192.168.200.17", true},
                 {"127.0.0.1", false},
                 {"0.0.0.0", false},
                 {"300.1.1.1", false},
                 {"10.0.0", false},
                 {"10.0.0.5; rm -rf ~", false},
                 {"kelo.local", false},
                 {" 10.0.0.5", false},
                 {"", false}};
    for (const auto& c : cases)
        EXPECT_EQ(!KeloRemoteCommands::shareAddress(c.text).isEmpty(), c.ok) << c.text;
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
        commands = std::make_unique<KeloRemoteCommands>(link.get(), &owner);
    }
    void TearDown() override {
        // Both are static and would otherwise carry over from one test into the next.
        KeloRemoteCommands::setInterfaceRoot({});
        KeloRemoteCommands::setOpenerProgram({});
    }

    linktest::FakeSockets sockets;
    std::unique_ptr<KlE_Control_Status> link;
    RecordingOwner owner;
    std::unique_ptr<KeloRemoteCommands> commands;
};

TEST_F(Commands, BitRateAboveTheLimitUsesTheMaximum) {
    EXPECT_FALSE(commands->bitRateCommit(false, 1200, false)) << "a click waits for Return";
    owner.field = 1200;
    owner.automatic = true;
    // Tag 19 leaves the 1200 in the field uncommitted: no rate is set and nothing is saved. Tag 17
    // further down commits the same field.
    commands->actionProc(19);
    EXPECT_TRUE(owner.rates.isEmpty());
    EXPECT_EQ(owner.saves, 0);

    AlertAnswerer answerer({"Use Maximum"});
    commands->actionProc(17);
    ASSERT_EQ(answerer.seen.size(), 1u) << "no server reachable: only the limit applies";
    EXPECT_EQ(answerer.seen[0].text,
              "Selected bandwidth is higher than allowed limit of 1000 Mb/s!");
    EXPECT_EQ(answerer.seen[0].informative, "Click 'Use Maximum' to use 1000 Mb/s");
    EXPECT_EQ(answerer.seen[0].buttons, QStringList{"Use Maximum"});
    // The 1200 is over the limit of 1000, so the answer writes 1000 back into the field and sets
    // the same rate once. The second argument of setBitRate comes from control 19, which is on
    // here.
    EXPECT_EQ(owner.field, 1000.0f);
    EXPECT_EQ(owner.rates, QList<float>{1000.0f});
    EXPECT_TRUE(owner.lastAutomatic);
    EXPECT_EQ(owner.saves, 1);
}

TEST_F(Commands, BitRateAboveTheLinkSpeed) {
    QTemporaryDir sys;
    // Writes "<root>/<interface>/speed", the layout Linux uses under /sys/class/net. Calling it
    // again for the same interface replaces the old speed.
    auto speedFile = [&](const QString& ifName, const QByteArray& text) {
        QDir(sys.path()).mkpath(ifName);
        QFile f(sys.filePath(ifName + "/speed"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    speedFile("eth0", "1000\n");
    speedFile("eth1", "-1\n");
    speedFile("eth2", "fast\n");
    KeloRemoteCommands::setInterfaceRoot(sys.path());
    const struct {
        const char* name;
        int want;
    } speeds[] = {{"eth0", 1000}, {"eth1", 0}, {"eth2", 0}, {"eth9", 0}, {"../eth0", 0}, {"", 0}};
    // Only a positive number counts as a speed. The -1 that Linux reports for an unknown speed,
    // text that is no number, an interface without a file and an empty name all come out as 0.
    for (const auto& s : speeds)
        EXPECT_EQ(KeloRemoteCommands::linkSpeedOfInterface(s.name), s.want) << s.name;

    // A server heard on eth0, a port of this computer.
    OmNetInterface::setInterfaceLister([] {
        return std::vector<OmInterfaceAddress>{{"eth0", 0x0A000001, 0xFFFFFF00, 2, 0, {}}};
    });
    // Declared before the link that is given its address, so that it is still there when the link
    // is destroyed.
    KeloNetworkInterface ports;
    ports.scanForInterfaces();
    KlE_Control_Status::Options options;
    options.timer = false;
    options.socketFactory = sockets.factory();
    options.networkInterface = &ports;
    KlE_Control_Status wired(options);
    KeloObject* kelo = wired.addKeloForName("Kelo Wired");
    kelo->setEthIfName("eth0");
    // The link does not know the first name. The lookup has to pass over it and still find the
    // server on eth0, whose file says 1000.
    owner.active = {"Kelo Absent", "Kelo Wired"};
    KeloRemoteCommands withLink(&wired, &owner);
    EXPECT_EQ(withLink.linkSpeedTowardsServers(), 1000);

    {
        AlertAnswerer answerer({"Use Maximum"});
        // Two checks apply in turn: 1200 is over the limit and becomes 1000, and 1000 is not above
        // the link's 1000, so the second alert stays away.
        EXPECT_EQ(withLink.bitRateCommit(true, 1200, false), 1000.0f);
        EXPECT_EQ(answerer.seen.size(), 1u) << "set to the limit, the 1000 Mb/s link says nothing";
    }
    // The same commands object gave 1000 a moment ago. That 400 now meets a speed of 100 shows
    // that the file is read again for each commit.
    speedFile("eth0", "100\n");
    {
        AlertAnswerer answerer({"Fix"});
        // 400 is under the limit of 1000 but above the link's 100, so only the interface alert
        // appears. "Fix" brings the rate down to 100, while "Ignore" in the next block keeps 400.
        EXPECT_EQ(withLink.bitRateCommit(true, 400, false), 100.0f);
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text,
                  "Selected bandwidth is higher than computer's interface speed!");
        EXPECT_EQ(answerer.seen[0].buttons, (QStringList{"Fix", "Ignore"}));
    }
    {
        AlertAnswerer answerer({"Ignore"});
        EXPECT_EQ(withLink.bitRateCommit(true, 400, false), 400.0f);
    }
    // The lister is static; left in place, it would go on reporting this made-up eth0 to later
    // tests.
    OmNetInterface::setInterfaceLister({});
}

TEST_F(Commands, DispatcherTagsAndLogAlert) {
    // The value to store is the text of the menu item that was chosen, and the tag selects the
    // key: tag 16 with the item "3" stores breakout_cols=3.
    QAction breakouts("3");
    commands->actionProc(16, &breakouts);
    QAction height("96");
    commands->actionProc(15, &height);
    QAction layers("8");
    commands->actionProc(7, &layers);
    QAction format("16:9");
    commands->actionProc(8, &format);
    EXPECT_EQ(owner.settings, (QStringList{"breakout_cols=3", "hud_height=96", "layers=8"}))
        << "the monitor format (8) stores nothing";
    commands->actionProc(9);
    commands->actionProc(40);
    // One save for each call so far: tags 16, 15, 7 and 8, then 9 and 40.
    EXPECT_EQ(owner.saves, 6) << "unhandled tags are logged and still save";

    // The suite's main starts the program with "-x".
    AlertAnswerer answerer({"OK"});
    commands->actionProc(35);
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].text, "Log");
    EXPECT_EQ(answerer.seen[0].informative,
              "Logging to stdout because of '-x' command-line argument");

    QAction item("anything");
    for (const auto& [tag, title] :
         std::vector<std::pair<int, QString>>{{1, "Show Server Preferences"},
                                              {4, "Show Projection Editor"},
                                              {5, "Show Preferences"},
                                              {13, "Enable Monitor HUD"}}) {
        // The same item serves every tag, so each round also shows that the title left by the
        // round before is replaced.
        item.setData(tag);
        commands->validateMenuItem(&item, false);
        EXPECT_EQ(item.text(), title);
    }
    item.setData(33);
    EXPECT_FALSE(commands->validateMenuItem(&item, false));
}

TEST_F(Commands, ResetOffersCancelResetAndReveal) {
    QTemporaryDir dir;
    owner.settingsFile = dir.filePath("KeloRemote.plist");
    CommandsRecordingTaskUI taskUI;
    VTaskManagerUI::install(&taskUI);
    // A marker for the defaults: it has to survive Cancel and be gone after the reset.
    UserDefaults::standard().setObject("Contrast", 0.5);
    {
        AlertAnswerer answerer({"Cancel"});
        commands->resetAllToDefaults();
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen[0].text, "Reset Preferences");
        EXPECT_EQ(answerer.seen[0].informative,
                  "This will reset all application preferences to defaults.");
        EXPECT_EQ(answerer.seen[0].buttons,
                  (QStringList{"Cancel", "Reset Preferences", "Show in File Manager"}));
    }
    EXPECT_TRUE(UserDefaults::standard().contains("Contrast"));
    EXPECT_TRUE(taskUI.revealed.isEmpty());
    {
        AlertAnswerer answerer({"Show in File Manager"});
        commands->resetAllToDefaults();
        // Both paths are revealed, the defaults first, although the settings file has not been
        // created yet at this point.
        EXPECT_EQ(taskUI.revealed,
                  (QStringList{UserDefaults::standard().filePath(), owner.settingsFile}));
        EXPECT_EQ(taskUI.relaunches, 0);
    }
    {
        // Created only now, so that the next block can show that the reset deletes it.
        QFile settings(owner.settingsFile);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("<plist/>");
    }
    {
        AlertAnswerer answerer({"Reset Preferences"});
        commands->resetAllToDefaults();
        EXPECT_EQ(answerer.seen.size(), 1u);
        EXPECT_FALSE(QFile::exists(owner.settingsFile));
        EXPECT_FALSE(UserDefaults::standard().contains("Contrast"));
        // The counter is not reset between the blocks, so the later ones expect 2 and 3.
        EXPECT_EQ(taskUI.relaunches, 1);
    }
    {
        // A second reset before the relaunched copy saved anything: there
        // is nothing to delete and nothing went wrong.
        AlertAnswerer answerer({"Reset Preferences", "OK"});
        commands->resetAllToDefaults();
        // The spare "OK" is there for an error alert that must not come: it would be answered
        // without blocking the test, and the count of 1 would then fail.
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(taskUI.relaunches, 2);
    }
    {
        // A settings path that cannot be deleted: the error is shown and the
        // relaunch follows.
        ASSERT_TRUE(QDir().mkpath(owner.settingsFile + "/kept"));
        // The settings path is now a folder with another folder inside, so deleting it as a file
        // fails. The reset therefore raises its question and then the error, which takes the "OK".
        AlertAnswerer answerer({"Reset Preferences", "OK"});
        commands->resetAllToDefaults();
        ASSERT_EQ(answerer.seen.size(), 2u);
        EXPECT_EQ(answerer.seen[1].text, "Error clearing new preferences");
        EXPECT_EQ(taskUI.relaunches, 3);
    }
    // taskUI is a local variable, so the installed pointer has to be cleared before the test
    // returns.
    VTaskManagerUI::install(nullptr);
}

TEST_F(Commands, ContrastIsStoredAndReadBack) {
    commands->contrastChanged(0.5, 0.2);
    EXPECT_TRUE(commands->relaunchRequired());
    // The stored value is not the slider's position. The contrast points in these tests, 0.5
    // giving 0.75 and 0.4 giving 0.8, fit 1 - v/2, and so does the brightness of 0.2, which gives
    // 0.9.
    EXPECT_DOUBLE_EQ(gUIContrast, 0.75);
    EXPECT_NEAR(gUITextBrightness, 0.9, 1e-6);
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleValue("Contrast"), 0.75);
    // Reads the stored values back as slider positions, 0.75 becoming 0.5 again. Both parts are
    // optional, so they are checked before being dereferenced.
    const auto [contrast, brightness] = KeloRemoteCommands::readUiContrastPreferences();
    ASSERT_TRUE(contrast && brightness);
    EXPECT_DOUBLE_EQ(*contrast, 0.5);
    EXPECT_NEAR(*brightness, 0.2, 1e-6);
}

// A changed contrast shows a sample right of the sliders, in the space
// between the brightness slider and the edge, over both sliders' height.
TEST_F(Commands, ContrastSampleBesideTheSliders) {
    QWidget box;
    box.resize(400, 60);
    QSlider contrast(Qt::Horizontal, &box), brightness(Qt::Horizontal, &box);
    contrast.setGeometry(100, 4, 160, 20);
    brightness.setGeometry(100, 32, 160, 20);
    for (QSlider* slider : {&contrast, &brightness})
        slider->setRange(0, KeloRemoteCommands::kContrastSliderSteps);
    // Sets the state that the sliders are then moved to, 50 and 20 steps for 0.5 and 0.2, so that
    // the first call with the sliders finds no difference and makes no sample.
    commands->contrastChanged(0.5, 0.2);
    contrast.setValue(50);
    brightness.setValue(20);
    commands->contrastChanged(&contrast, &brightness);
    EXPECT_EQ(commands->contrastSample(), nullptr) << "nothing changed";

    contrast.setValue(40);
    commands->contrastChanged(&contrast, &brightness);
    QLabel* sample = commands->contrastSample();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->parentWidget(), &box);
    // The sliders end at x = 260 and the box at 400. The sample starts 20 beyond the sliders and
    // ends 5 short of the edge, 280 + 115 = 395. It runs from the contrast slider's top at 4 to
    // the brightness slider's bottom at 52, a height of 48.
    EXPECT_EQ(sample->geometry(), QRect(280, 4, 115, 48));
    EXPECT_EQ(sample->text(), "Sample Contrast...\n(relaunch required)");
    EXPECT_EQ(sample->palette().color(QPalette::Window), colorWithContrastWhite(50.0 / 255.0, 1.0));
    EXPECT_NEAR(gUIContrast, 0.8, 1e-6);
    // Moving the brightness alone takes the same path; the label from before has to be used again,
    // not joined by a second one.
    brightness.setValue(10);
    commands->contrastChanged(&contrast, &brightness);
    EXPECT_EQ(commands->contrastSample(), sample) << "made once";
}

TEST_F(Commands, HelpMenuListsEachManualOnce) {
    QTemporaryDir software, utilities;
    // Only the first of these belongs in the menu: "Other.pdf" lacks the program's name and the
    // notes are not a PDF.
    for (const char* name : {"Kelo Verozo Manual.pdf", "Other.pdf", "Kelo Verozo Notes.txt"}) {
        QFile f(software.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile(utilities.filePath("Kelo Verozo Quick Start.pdf")).open(QIODevice::WriteOnly);
    // The last folder does not exist and has to add nothing to the menu.
    KeloRemoteCommands::setManualFolders({software.path(), utilities.path(), "/nonexistent/Kelo"});
    QMenu help("Help");
    help.addAction("Search");
    QAction* main = help.addAction("Kelo Verozo Help");
    help.addAction("Acknowledgements");
    commands->menuWillOpen(&help);
    // The second opening must not add the manuals again, so the list below holds each of them
    // once.
    commands->menuWillOpen(&help);
    QStringList titles;
    for (const QAction* a : help.actions()) titles << a->text();
    // The manuals stand straight after the help entry, titled with their full paths, and those of
    // the later folder come before those of the earlier one.
    EXPECT_EQ(titles,
              (QStringList{"Search", "Kelo Verozo Help",
                           utilities.filePath("Kelo Verozo Quick Start.pdf"),
                           software.filePath("Kelo Verozo Manual.pdf"), "Acknowledgements"}));
    EXPECT_FALSE(main->isEnabled());
    CommandsRecordingTaskUI taskUI;
    VTaskManagerUI::install(&taskUI);
    // Index 3 is the manual from the first folder; choosing it shows the file in the file viewer.
    help.actions()[3]->trigger();
    EXPECT_EQ(taskUI.revealed, QStringList{software.filePath("Kelo Verozo Manual.pdf")});
    VTaskManagerUI::install(nullptr);
    QMenu other("File");
    commands->menuWillOpen(&other);
    EXPECT_TRUE(other.actions().isEmpty());
}

// Stand-ins for the related applications: this user's processes by name.
TEST_F(Commands, QuitAllStopsOnlyTheRelatedApplications) {
    QTemporaryDir dir;
    const QString sleepBinary = QStandardPaths::findExecutable("sleep");
    ASSERT_FALSE(sleepBinary.isEmpty());
    // A process started through a link carries the link's name on Linux, so copies of `sleep` can
    // pass for the related programs and for one that is unrelated.
    for (const char* name : {"kelo-egret", "kelo-daemon", "kelo-other"})
        ASSERT_TRUE(QFile::link(sleepBinary, dir.filePath(name)));
    QProcess egret, daemon, other;
    egret.start(dir.filePath("kelo-egret"), {"30"});
    // The daemon ignores the request to quit: ignored signals stay ignored across exec.
    daemon.start("/bin/sh", {"-c", "trap '' TERM; exec \"$0\" 30", dir.filePath("kelo-daemon")});
    other.start(dir.filePath("kelo-other"), {"30"});
    ASSERT_TRUE(egret.waitForStarted() && daemon.waitForStarted() && other.waitForStarted());
    // waitForStarted() only tells that the shell runs. The name kelo-daemon appears once the shell
    // has executed the link, and by then the trap is in place too; quitting earlier could miss the
    // process or find it without the trap.
    ASSERT_TRUE(processUntil(
        [] { return !KeloRemoteCommands::processesNamed("kelo-daemon").empty(); }, 3000));
    EXPECT_EQ(KeloRemoteCommands::processesNamed("kelo-egret"),
              std::vector<int64_t>{egret.processId()});

    commands->quitAllRelatedApps();
    // The program's own quit is requested within the call, without waiting for the daemon, which
    // is still running two checks further down.
    EXPECT_EQ(owner.quits, 1);
    EXPECT_TRUE(egret.waitForFinished(1000));
    EXPECT_EQ(daemon.state(), QProcess::Running) << "given time to quit";
    // The wait runs the event loop, in which the rest of the quit takes place after the call has
    // returned; two seconds are allowed on top of the grace period.
    ASSERT_TRUE(processUntil([&] { return daemon.state() == QProcess::NotRunning; },
                             KeloRemoteCommands::kQuitGraceMs + 2000));
    // QProcess reports CrashExit for a process ended by a signal. As the daemon ignores TERM, it
    // was a stronger one that ended it.
    EXPECT_EQ(daemon.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(other.state(), QProcess::Running) << "unrelated processes are left alone";
    other.kill();
    other.waitForFinished();
}

// The real link against a simulated server over loopback.
class ServerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(42000 + 3 * line));
        statusPort = options.statusPort;
        prefsPort = options.prefsPort;
        link = std::make_unique<KlE_Control_Status>(options);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config config;
        config.name = "Kelo Cmd";
        config.address = 0x7F040001 + (uint32_t(line) << 8);
        address = QString("%1.%2.%3.%4")
                      .arg(config.address >> 24)
                      .arg(config.address >> 16 & 0xFF)
                      .arg(config.address >> 8 & 0xFF)
                      .arg(config.address & 0xFF);
        sim->addServer(config);
        ASSERT_TRUE(sim->start());
        // The link has to hear of the server by itself first; only then is the object fetched, and
        // its running state awaited. The tests may therefore count on a known, running server from
        // their first line.
        ASSERT_TRUE(processUntil([&] { return link->keloObjectForName("Kelo Cmd"); }, 3000));
        kelo = link->addKeloForName("Kelo Cmd");
        ASSERT_TRUE(processUntil([&] { return kelo->isRunning(); }, 3000));
        owner.selected = "Kelo Cmd";
        owner.active = {"Kelo Cmd"};
        commands = std::make_unique<KeloRemoteCommands>(link.get(), &owner);
    }
    void TearDown() override {
        KeloRemoteCommands::setOpenerProgram({});
        ShareMountOperation::setMounterProgram({});
        // The commands hold plain pointers to the link and the owner, so they go before the link
        // does.
        commands.reset();
        sim.reset();
        link.reset();
    }

    // Datagrams other than the link's own polling, as hex, per port.
    std::vector<KeloServerSim::Received> sentCommands() {
        std::vector<KeloServerSim::Received> found;
        // Taking the datagrams also empties the simulator's list. Each call returns only what came
        // since the last one, and tests call this with the result unused to discard earlier
        // traffic.
        for (auto& r : sim->takeReceived(0)) {
            // A preferences datagram has the name at offset 2 and its command number in byte 11;
            // numbers 10 and 16 are the link's polling. The size is checked before that byte is
            // read, so shorter datagrams count as commands.
            const bool polling = r.bytes.mid(2, 7) == "KlEStat" && r.bytes.size() > 11 &&
                                 (uint8_t(r.bytes[11]) == 10 || uint8_t(r.bytes[11]) == 16);
            if (!polling) found.push_back(r);
        }
        return found;
    }

    uint16_t statusPort = 0, prefsPort = 0;
    QString address;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloServerSim> sim;
    KeloObject* kelo = nullptr;
    RecordingOwner owner;
    std::unique_ptr<KeloRemoteCommands> commands;
};

TEST_F(ServerCommands, ReachTheServerByteForByte) {
    // Drops what the start of the link left behind, so that only the commands below are counted.
    sentCommands();
    for (int tag : {7, -1, -2, -5, -6, 0, -7}) commands->sendCommand(tag);
    // The four bytes after the name are the datagram's whole length, lowest byte first: 4 + 4 + 4
    // = 12. The preferences datagram starts with its length highest byte first instead, 2 + 8 + 4
    // = 14, and its name needs the explicit size of 8 to keep the closing zero byte.
    const QByteArray klec = QByteArray("KlEC") + QByteArray::fromHex("0c000000");
    const struct {
        uint16_t port;
        QByteArray bytes;
    } expected[] = {
        {prefsPort, QByteArray::fromHex("000e") + QByteArray("KlEStat\0", 8) +
                        QByteArray::fromHex("00070000")},
        {statusPort, klec + "SHOW"},
        {statusPort, klec + "EXEC"},
        {statusPort, klec + "PRBE"},
        {statusPort, klec + "PRBX"},
        {statusPort, klec + QByteArray::fromHex("fffffffa")},
    };
    std::vector<KeloServerSim::Received> got;
    ASSERT_TRUE(processUntil(
        [&] {
            // Collected over several rounds, because each call hands its datagrams out only once.
            for (auto& r : sentCommands()) got.push_back(r);
            return got.size() >= std::size(expected);
        },
        2000));
    // Runs for the full 200 ms, so that a datagram too many still arrives and spoils the exact
    // count.
    processUntil([] { return false; }, 200);
    for (auto& r : sentCommands()) got.push_back(r);
    ASSERT_EQ(got.size(), std::size(expected));
    // Compared port by port, since nothing fixes the order between two sockets; within one port
    // the order of sending is expected. Hex keeps a failure readable.
    for (uint16_t port : {prefsPort, statusPort}) {
        std::vector<QByteArray> want, have;
        for (const auto& e : expected)
            if (e.port == port) want.push_back(e.bytes.toHex());
        for (const auto& r : got)
            if (r.port == port) have.push_back(r.bytes.toHex());
        EXPECT_EQ(have, want) << "port " << port;
    }
}

TEST_F(ServerCommands, MenuFollowsTheServersState) {
    QAction remote("Restart"), exec("Start"), probeAll("Probe All");
    remote.setData(3);
    exec.setData(-2);
    probeAll.setData(-6);
    EXPECT_TRUE(commands->validateMenuItem(&remote, true));
    EXPECT_FALSE(commands->validateMenuItem(&exec, true)) << "already running";
    // With the server stopped the answers swap: the restart item is refused and the start item
    // allowed.
    sim->setRunning(0, false);
    ASSERT_TRUE(processUntil([&] { return !kelo->isRunning(); }, 4000));
    EXPECT_FALSE(commands->validateMenuItem(&remote, true));
    EXPECT_TRUE(commands->validateMenuItem(&exec, true));
    owner.selected.clear();
    EXPECT_FALSE(commands->validateMenuItem(&exec, true));
    // Without a selected server the start item is refused, while tag -6 stays available.
    EXPECT_TRUE(commands->validateMenuItem(&probeAll, true));

    QMenu menu;
    menu.addAction("Show")->setData(-1);
    commands->setupCommandsMenu(&menu, true);
    // Selected only after the menu was set up, so the item has to ask the owner when it is
    // triggered.
    owner.selected = "Kelo Cmd";
    sentCommands();
    menu.actions()[0]->trigger();
    ASSERT_TRUE(processUntil([&] {
        for (auto& r : sentCommands())
            if (r.bytes.endsWith("SHOW")) return true;
        return false;
    }));
}

TEST_F(ServerCommands, ShareAndScreenSharingGetTheAddressAndNoPassword) {
    QTemporaryDir dir;
    const QString opener = recorder(dir, "opener");
    const QString mounter = recorder(dir, "gio");
    KeloRemoteCommands::setOpenerProgram(opener);
    ShareMountOperation::setMounterProgram(mounter);

    commands->sendCommand(-4);
    ASSERT_TRUE(processUntil([&] { return !readFile(opener + ".args").isEmpty(); }, 3000));
    EXPECT_EQ(readFile(opener + ".args"), "vnc://" + address + "\n");
    // Removed so that the next wait on this file cannot be satisfied by the call just checked.
    QFile::remove(opener + ".args");

    // Return takes the last button, as a script's alert does.
    auto answerer = std::make_unique<AlertProbe>(std::vector<AlertAnswer>{{Qt::Key_Return, {}}});
    commands->sendCommand(-3);
    ASSERT_TRUE(processUntil([&] { return !answerer->seen.empty(); }, 3000));
    EXPECT_EQ(answerer->seen[0].returnKey, "Continue");
    EXPECT_EQ(answerer->seen[0].text, "Check DATE & TIME on both computers!");
    // The ampersand reads as itself.
    EXPECT_EQ(answerer->seen[0].buttons,
              (QStringList{"Try AFP", "Open Date & Time", "Continue"}));
    EXPECT_TRUE(answerer->seen[0].informative.endsWith(
        "You can try AFP instead, open Date & Time to make changes, or continue:"));
    // Waits on standard input rather than on the arguments, as the script writes it last.
    ASSERT_TRUE(processUntil([&] { return !readFile(mounter + ".stdin").isEmpty(); }, 3000));
    EXPECT_EQ(readFile(mounter + ".args"), "mount\nsmb://" + address + "/\n");
    EXPECT_EQ(readFile(mounter + ".stdin"), "ombrel\n\nkvrd\n")
        << "the login goes to standard input only";
    // The folder is opened only after the mounter has ended successfully.
    ASSERT_TRUE(processUntil([&] { return !readFile(opener + ".args").isEmpty(); }, 3000));
    EXPECT_EQ(readFile(opener + ".args"), "smb://" + address + "/\n");

    // Try AFP mounts the server's AFP shares the same way; GVfs asks AFP
    // for no domain.
    answerer.reset();
    for (const QString& file : {mounter + ".args", mounter + ".stdin", opener + ".args"})
        QFile::remove(file);
    auto afp = std::make_unique<AlertProbe>(std::vector<AlertAnswer>{{0, "Try AFP"}});
    commands->sendCommand(-3);
    ASSERT_TRUE(processUntil([&] { return !readFile(mounter + ".stdin").isEmpty(); }, 3000));
    ASSERT_EQ(afp->seen.size(), 1u);
    EXPECT_EQ(afp->seen[0].chosen, "Try AFP");
    EXPECT_EQ(readFile(mounter + ".args"), "mount\nafp://" + address + "/\n");
    EXPECT_EQ(readFile(mounter + ".stdin"), "ombrel\nkvrd\n");
    ASSERT_TRUE(processUntil([&] { return !readFile(opener + ".args").isEmpty(); }, 3000));
    EXPECT_EQ(readFile(opener + ".args"), "afp://" + address + "/\n");
    afp.reset();

    // A desktop without a program for the link: the operator reads so in the
    // status line, as when the opener itself is missing.
    RecordingStatusLine statusLine;
    const QString refusing = dir.filePath("refusing");
    ASSERT_TRUE(writeExecutableScript(refusing, "exit 4\n"));
    const QString failed = "Error: this desktop has no program for screen sharing (vnc://" + address + ")";
    // One opener starts and reports failure, the other cannot be started at all; both have to lead
    // to the same single message.
    for (const QString& program : {refusing, dir.filePath("no-such-opener")}) {
        statusLine.texts.clear();
        KeloRemoteCommands::setOpenerProgram(program);
        commands->sendCommand(-4);
        EXPECT_TRUE(processUntil([&] { return !statusLine.texts.isEmpty(); }, 3000)) << program.toStdString();
        EXPECT_EQ(statusLine.texts, QStringList{failed});
    }
    KeloRemoteCommands::setOpenerProgram(opener);

    // A share the mounter cannot mount, or a mounter that is missing: the
    // status line gives the reason, as the log does.
    const QString failing = dir.filePath("failing-gio");
    // The script reads its input to the end before it fails, so the login is taken in full and the
    // text on standard error is what reaches the status line.
    ASSERT_TRUE(writeExecutableScript(failing, "cat >/dev/null\necho 'gio: smb://x/: Failed to mount "
                                               "Windows share: Connection refused' >&2\nexit 2\n"));
    const struct {
        QString mounter;
        const char* button;
        QString said;
    } mounts[] = {
        {failing, "Continue", "Error: mounting the share of " + address +
                      " failed (-1): gio: smb://x/: Failed to mount Windows share: Connection refused"},
        {failing, "Try AFP", "Error: mounting the share of " + address +
                      " failed (-1): gio: smb://x/: Failed to mount Windows share: Connection refused"},
        {dir.filePath("no-such-gio"), "Continue", "Error: cannot mount the share of " + address + ": "},
        {dir.filePath("no-such-gio"), "Try AFP", "Error: cannot mount the share of " + address + ": "},
    };
    for (const auto& m : mounts) {
        SCOPED_TRACE(m.button);
        statusLine.texts.clear();
        ShareMountOperation::setMounterProgram(m.mounter);
        AlertProbe continuing(std::vector<AlertAnswer>{{0, m.button}});
        commands->sendCommand(-3);
        ASSERT_TRUE(processUntil([&] { return !statusLine.texts.isEmpty(); }, 5000)) << m.mounter.toStdString();
        const QString& said = statusLine.texts.last();
        EXPECT_TRUE(said.startsWith(m.said)) << said.toStdString();
        // For a missing mounter the table gives only the start of the message, ending in ": ",
        // because the reason after it comes from the system. The check is then that something
        // follows.
        if (m.said.endsWith(": ")) {
            EXPECT_GT(said.size(), m.said.size()) << "a reason follows";
        }
    }
    ShareMountOperation::setMounterProgram(mounter);

    // Nothing for a server the link does not know.
    QFile::remove(opener + ".args");
    owner.selected = "Kelo Nobody";
    statusLine.texts.clear();
    commands->sendCommand(-4, "Screen Sharing");
    // Runs events for 300 ms, so that an opener started by mistake would have time to leave its
    // file.
    processUntil([] { return false; }, 300);
    EXPECT_FALSE(QFile::exists(opener + ".args"));
    EXPECT_EQ(statusLine.texts, QStringList{"Error: \"Screen Sharing\" not sent: no server selected"});
}


// The mounter may take its time (a server slow to answer, a login asked
// for): nothing waits for it, the window answers meanwhile, and its end is
// told when it comes. A mount asked for again while one runs replaces it:
// the first mounter is ended and its end never told.
TEST_F(ServerCommands, AMounterThatTakesItsTimeLeavesTheWindowAnswering) {
    QTemporaryDir dir;
    const QString opener = recorder(dir, "opener");
    const QString gate = dir.filePath("gate");
    // A named pipe serves as a gate: a mounter that opens it for reading hangs there until the
    // test opens it for writing, which makes a slow mount of any length without a fixed sleep.
    ASSERT_EQ(::mkfifo(QFile::encodeName(gate).constData(), 0600), 0);
    const QString mounter = dir.filePath("gio");
    // Notes the address it was asked to mount, reads the login to its end and then stops at the
    // gate. Calls are appended, so the list keeps both attempts in order.
    ASSERT_TRUE(writeExecutableScript(
        mounter, QStringLiteral("printf '%s\\n' \"$2\" >> '%1.calls'\ncat >/dev/null\nread line < '%2'\nexit 0\n")
                     .arg(mounter, gate).toUtf8()));
    KeloRemoteCommands::setOpenerProgram(opener);
    ShareMountOperation::setMounterProgram(mounter);
    int answers = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++answers; });
    tick.start(10);
    const auto calls = [&] { return readFile(mounter + ".calls").split('\n', Qt::SkipEmptyParts); };

    for (const char* button : {"Continue", "Try AFP"}) {
        AlertProbe answer(std::vector<AlertAnswer>{{0, button}});
        commands->sendCommand(-3);
        const qsizetype before = QString(button) == "Continue" ? 0 : 1;
        // The second round starts while the first mounter still waits at the gate, so its request
        // is the one that replaces a running mount.
        ASSERT_TRUE(processUntil([&] { return calls().size() == before + 1; }, 5000));
        // Counted afresh once the mounter is known to run. Twenty ticks of 10 ms can then only
        // come from an event loop that is not held up by it.
        answers = 0;
        EXPECT_TRUE(processUntil([&] { return answers >= 20; }, 10000)) << "the window did not answer";
        EXPECT_FALSE(QFile::exists(opener + ".args"));
    }
    EXPECT_EQ(calls(), (QStringList{"smb://" + address + "/", "afp://" + address + "/"}));
    // Let the mounter that runs end; the one replaced is gone already.
    ASSERT_TRUE(processUntil(
        [&] {
            // Opening a pipe for writing without blocking fails while nobody has it open for
            // reading. The attempt is therefore repeated until the mounter has reached the gate,
            // and the window's events go on meanwhile.
            const int fd = ::open(QFile::encodeName(gate).constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) return false;
            const bool written = ::write(fd, "go\n", 3) == 3;
            ::close(fd);
            return written;
        },
        5000));
    ASSERT_TRUE(processUntil([&] { return !readFile(opener + ".args").isEmpty(); }, 5000));
    // Leaves time for the replaced mount to report by mistake. Its opener would overwrite the
    // arguments with the smb address, which the comparison below would show.
    processUntil([] { return false; }, 300);
    EXPECT_EQ(readFile(opener + ".args"), "afp://" + address + "/\n");
}

}  // namespace

// Started as the program is with "-x", whose log command then explains itself.
KELO_TEST_MAIN_WITH_APP_ARGUMENT(QApplication, "-x")
