// The program with its settings folder on a disk of its own that has no room
// left: a failed save during the session is said once, in a notice that
// leaves the work alone; Quit asks with the reason before it would lose the
// operator's change, Return keeps the program with the old file untouched,
// and once there is room Quit writes the change without asking.

#include "app/KeloFileWriteNotices.h"
#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "hud/controls/KeloPopOverButton.h"
#include "hud/views/KeloPopOverView.h"
#include "hud/windows/KeloAlert.h"
#include "platform/AtomicFileWriter.h"
#include "platform/PropertyList.h"
#include "status/KeloServerListPanel.h"
#include "support/AlertProbe.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/OwnMountNamespace.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/SavedLayoutSettings.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// A file that cannot be opened gives a marker text instead of no bytes, so a settings file that
// went missing is never mistaken for an empty one in the comparison after Quit.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(SettingsDisk, AFullDiskIsSaidOnceAndQuitAsksBeforeLosingTheChange) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    const QString folder = dir.filePath("settings");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The mount comes before the settings file is written, since a file system mounted over a
    // folder hides what the folder held. Only this folder is small enough to run out; the rest of
    // the temporary folder keeps its room.
    ASSERT_TRUE(ownmount::mountTmpfs(folder, 64 * 1024));
    const QString path = folder + "/KeloRemote.plist";
    // Two values matter later: "layers" is 8 here and becomes 16 by the operator's choice, while
    // "hud_height" stays 72 and shows at the end that untouched values are written too.
    const QVariantMap layout{{"monitor", QVariantList{}},
                             {"breakouts", QVariantList{QVariant(QVariantList{})}},
                             {"layout_settings", QVariantMap{{"hud_height", "72"}, {"layers", "8"}}}};
    {
        // The block closes the file, and so flushes it, before its bytes are read back as the
        // reference and the disk is filled.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::write(
            QVariantMap{{"active_keloes", QVariantMap{{"Kelo Stage", "Stage"}}},
                        {"curr_layout", "0"},
                        {"layouts", QVariantList{layout}}},
            PropertyList::Format::Xml));
    }
    const QByteArray old = fileBytes(path);
    ASSERT_TRUE(ownmount::fillUntilFull(folder));

    KlE_Control_Status* link = useProgramLink(dir, loopbackLinkOptionsForTest(45000, 300));
    ProgramWindow program(path);
    ASSERT_TRUE(program.open(*link, QSize(1000, 700)));
    KeloRemote& remote = program.remote;
    const QString reason = AtomicFileWriter::reasonFor(ENOSPC);

    // Saves during the session (a breakout renamed on every poll) fail
    // alike: one notice, with the reason.
    for (int poll = 0; poll < 3; ++poll) remote.forceBreakoutSave();
    ASSERT_TRUE(processUntil([&] { return remote.fileWriteNotices().notice("settings"); }, 3000));
    // A second or third notice could come later than the first, so the events run on for 300 ms
    // before the count.
    runFor(300);
    int notices = 0;
    // The count goes over the top-level windows because notice("settings") hands back one notice
    // at most and would not show a duplicate.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<KeloAlert*>(w); box && box->isVisible()) {
            ++notices;
            EXPECT_EQ(box->text(), "Settings Not Saved");
            EXPECT_TRUE(box->informativeText().contains(path + ": " + reason)) << box->informativeText().toStdString();
            EXPECT_EQ(box->windowModality(), Qt::NonModal);
        }
    EXPECT_EQ(notices, 1);
    KeloAlert* notice = remote.fileWriteNotices().notice("settings");
    // The notice has to be gone before Quit is tried: after the question the test expects no
    // "settings" notice, and one left from here would look like a new one.
    QTest::keyClick(notice, Qt::Key_Return);
    ASSERT_TRUE(processUntil([&] { return !remote.fileWriteNotices().notice("settings"); }, 3000));

    // The operator's change: 16 monitor layers chosen in Edit Servers.
    remote.showServerList(true);
    QWidget* panel = remote.serverListPanel()->panel();
    ASSERT_TRUE(processUntil([&] { return panel->isVisible(); }, 3000));
    auto* layers = panel->findChild<KeloPopOverButton*>("toMonitorLayers");
    ASSERT_NE(layers, nullptr);
    QTest::mousePress(layers, Qt::LeftButton, {}, layers->rect().center());
    // The pointer is taken once, after the press that opens the choices. If it is null, the wait
    // below runs out and fails the test without touching it.
    KeloPopOverView* choices = KeloPopOverButton::sharedPopOverView();
    ASSERT_TRUE(processUntil([&] { return choices && choices->window()->isVisible(); }, 3000));
    QTest::mousePress(choices, Qt::LeftButton, {},
                      choices->cellFrameForItem(layers->indexOfItemWithTitle("16")).center().toPoint());
    ASSERT_TRUE(processUntil([&] { return layers->titleOfSelectedItem() == "16"; }, 3000));

    // Ctrl+Q typed in the main window, brought in front first.
    const auto quit = [&] { QTest::keyClick(program.window, Qt::Key_Q, Qt::ControlModifier); };
    // Activation is asked of the window system and set in Qt as well, so that the Ctrl+Q typed
    // next reaches the main window; the result tells whether it became active in time.
    const auto inFront = [&] {
        program.window->activateWindow();
        QApplication::setActiveWindow(program.window);
        return processUntil([&] { return program.window->isActiveWindow(); }, 3000);
    };
    ASSERT_TRUE(inFront());
    {
        // The probe stands ready before Quit is typed, because the question has to be answered
        // while the quit loop is still running. Return picks Cancel, so 7 is the result for a
        // program that stays; 0 further down is the result for one that quit.
        AlertProbe probe(std::vector<AlertAnswer>{{Qt::Key_Return, {}}});
        EXPECT_EQ(runQuitLoop(quit, 4000), 7) << "the program quit";
        ASSERT_EQ(probe.seen.size(), 1u);
        const SeenAlert& asked = probe.seen[0];
        EXPECT_EQ(asked.text, "Quit Without Saving Settings?");
        EXPECT_TRUE(asked.informative.contains("its settings to " + path + ": " + reason + "."))
            << asked.informative.toStdString();
        EXPECT_EQ(asked.buttons, (QStringList{"Cancel", "Quit Anyway"}));
        EXPECT_EQ(asked.returnKey, "Cancel");
    }
    EXPECT_TRUE(program.window->isVisible());
    EXPECT_EQ(remote.fileWriteNotices().notice("settings"), nullptr) << "the question said it all";
    EXPECT_EQ(fileBytes(path), old);

    // Removing the filler gives the folder room again. The change to 16 was never written, so the
    // program still holds it in memory and the next Quit has to save it.
    ASSERT_TRUE(QFile::remove(folder + "/filler"));
    ASSERT_TRUE(inFront());
    {
        // No answers are prepared here: the save now succeeds, so the list of alerts seen must
        // stay empty.
        AlertProbe probe({});
        EXPECT_EQ(runQuitLoop(quit, 4000), 0) << "the program is still running";
        EXPECT_TRUE(probe.seen.empty());
    }
    const QVariantMap saved = savedLayoutSettings(path);
    EXPECT_EQ(saved.value("layers"), QVariant(QString("16")));
    EXPECT_EQ(saved.value("hud_height"), QVariant(QString("72")));
}

}  // namespace

KELO_TEST_MAIN_GUI()
