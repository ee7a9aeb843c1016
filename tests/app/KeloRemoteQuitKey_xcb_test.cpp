// Ctrl+Q typed in the windows beside the main one, the projection editor and
// Edit Servers, with the program's tick and link running against a
// simulated server on loopback: it quits as from the main window, first
// taking what the field being typed in shows, and a value the field refuses
// keeps the program running with the reason on screen.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "content/ContentBitRate.h"
#include "content/ContentUIPanel.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KeloJoystickControl.h"
#include "settings/KeloRemoteContentEditor.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "status/KeloServerListPanel.h"
#include "support/AlertProbe.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Fixture for one program window linked to one simulated server, which is already selected when a
// test body starts. Each test first types a value that must be refused, then a good one in the
// same field, so the second half also shows that a refused quit leaves the program usable.
class QuitKey : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        ASSERT_TRUE(dir.isValid());
        const KlE_Control_Status::Options options = loopbackLinkOptionsForTest(52000, 300);
        link = useProgramLink(dir, options);
        // Stored before ProgramWindow is built, so whatever reads the default during construction
        // or opening already finds it.
        UserDefaults::standard().setObject(QStringLiteral("content_editor_fully_enabled"), 1);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config config;
        config.name = "Kelo Quit";
        config.standardContentItems = true;
        config.address = loopbackAddressForTest(0x7F160002);
        sim->addServer(config);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1000, 700)));
        addSeenServer(*program, *link, "Kelo Quit", 10000, [](const KeloObject& k) {
            return k.isRunning() && k.generalStatusArrived() != 0;
        });
        // A fatal assertion inside a helper returns only from that helper, so SetUp has to look
        // for the failure itself before it clicks a server that may not be listed.
        if (HasFatalFailure()) return;
        clickServer(program->remote, "Kelo Quit");
    }

    // The window brought in front, the field clicked and its text typed
    // over; the tick and the link run for a second after the keys.
    static void typeInto(QWidget* window, QLineEdit* field, const char* text) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(processUntil([&] { return window->isActiveWindow(); }, 3000));
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
        // Selecting everything first makes the typed keys replace the old text; without it they
        // would be inserted into what the field already holds.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        runFor(1100);
    }

    // The key is sent from inside the quit loop. The result is 0 when the program quit and 7 when
    // it was still running after ms milliseconds.
    static int quitWithTheKey(QLineEdit* field, int ms) {
        return runQuitLoop([field] { QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier); }, ms);
    }

    // Members are destroyed in reverse order: the program window goes first, then the simulator,
    // and the temporary directory last. The link is a plain pointer that the fixture does not
    // delete.
    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<ProgramWindow> program;
};

TEST_F(QuitKey, QuitsFromEditServersTakingTheRateTyped) {
    KeloRemote& remote = program->remote;
    remote.showServerList(true);
    QWidget* panel = remote.serverListPanel()->panel();
    ASSERT_TRUE(processUntil([&] { return panel->isVisible(); }, 3000));
    QLineEdit* field = remote.bandwidthField();
    ASSERT_NE(field, nullptr);
    // Read before anything is typed, as the value that the refused "abc" must leave in place.
    const float inUse = remote.contentPanel()->bitRate().maxRate;

    typeInto(panel, field, "abc");
    {
        // Set up before the key is sent, because the alert comes up while the quit loop is
        // running; Return is the one answer it has ready.
        AlertProbe probe(std::vector<AlertAnswer>{{Qt::Key_Return, {}}});
        EXPECT_EQ(quitWithTheKey(field, 4000), 7) << "the program quit";
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0].text, "Selected bandwidth is not a number!");
    }
    EXPECT_EQ(remote.contentPanel()->bitRate().maxRate, inUse);
    EXPECT_TRUE(panel->isVisible());

    typeInto(panel, field, "250");
    EXPECT_EQ(quitWithTheKey(field, 4000), 0) << "the program is still running";
    // 250 has an exact float value, so a plain equality check is enough.
    EXPECT_EQ(remote.contentPanel()->bitRate().maxRate, 250.0f);
}

TEST_F(QuitKey, QuitsFromTheProjectionEditorTakingTheValueTyped) {
    QMenu* window = nullptr;
    for (QAction* a : program->remote.menuBar()->actions())
        if (a->menu() && a->text() == "Window") window = a->menu();
    ASSERT_NE(window, nullptr);
    // The menu is never opened on screen, so the signal is emitted by hand to run whatever is
    // connected to it before the actions are searched.
    emit window->aboutToShow();
    for (QAction* a : window->actions())
        if (a->text() == "Show Projection Editor") a->trigger();
    KeloRemoteContentEditorWindow* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<KeloRemoteContentEditorWindow*>(w)) editor = e;
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(processUntil([&] { return editor->isVisible(); }, 3000));
    waitForExposure(*editor);
    KeloRemoteContentEditor& model = editor->editor();
    model.setSelectedIdent(3, "100.001");
    editor->selectTabWithIdentifier(3);
    // The item has to be valid and current before the test moves on to tab 101 and types into its
    // eye field.
    ASSERT_TRUE(processUntil(
        [&] { return model.itemValid() && model.currentObjectIdentifier() == "100.001"; }, 5000));
    editor->selectTabWithIdentifier(101);
    QApplication::processEvents();
    QLineEdit* eyeX = editor->joystick(17)->hText();
    ASSERT_TRUE(eyeX->isVisible());
    // Counts the messages with op 24 whose text starts with "projection" that the server has
    // received; each match adds 1.
    const auto sets = [&] {
        size_t n = 0;
        for (const auto& m : sim->contentEditorMessages(0))
            n += m.op == 24 && m.text.startsWith("projection");
        return n;
    };
    // Reads the eye from the server's own copy of the item, not from the editor. A missing key
    // gives an empty string, so polling simply goes on.
    const auto eye = [&] {
        const QVariantMap item =
            PropertyList::readOpenStep(sim->contentItem(0, "projection", "100.001")).toMap();
        return item.value("camera").toMap().value("camera").toString();
    };
    // A baseline, since opening the editor and selecting the item may already have sent such
    // messages.
    const size_t setsBefore = sets();

    typeInto(editor, eyeX, "abc");
    EXPECT_EQ(quitWithTheKey(eyeX, 2500), 7) << "the program quit";
    EXPECT_EQ(editor->refusal(), "Eye X: 'abc' is not a number.");
    EXPECT_TRUE(editor->isVisible());
    editor->grab().save(artefactPath("quit_key_projection_editor.png"));
    // Leaves time for a late message to reach the server; otherwise the unchanged count could be
    // read too early.
    runFor(300);
    EXPECT_EQ(sets(), setsBefore);

    typeInto(editor, eyeX, "8");
    EXPECT_EQ(quitWithTheKey(eyeX, 4000), 0) << "the program is still running";
    // Polled after the loop has ended, since the server may take in the edit slightly later than
    // the program quits.
    EXPECT_TRUE(processUntil([&] { return eye().startsWith("8"); }, 3000)) << eye().toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
