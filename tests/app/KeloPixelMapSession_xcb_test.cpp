// The Pixel Map tab's live session in the program against a simulated server
// on loopback, wired as main() wires it: the gear menu begins a "Live
// Editing" session on the file the server's "pixmap_file_index" names, found
// through the remote file manager in the server's "/Kelo/PixelMapping"
// folder and listed in the session pop-up; an edit is saved at once and
// announced (239); testing sends the selected fixtures once a second (234)
// and two empty commands after it stops; the quit question guards unsaved
// edits, also when the window is closed by its frame. What the server received is checked byte by byte; screenshots are
// kept.

#include "app/PixelMapProgram.h"
#include "content/ContentDesktopServices.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/session/NSWorkspacePlist.h"
#include "pixelmap/session/PmDesktopEditors.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmFileReveal.h"
#include "pixelmap/session/PmSessionController.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "support/AlertProbe.h"
#include "support/KeloServerSimCommands.h"
#include "support/KeloServerSimHost.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ExecutableScript.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/SimPixelMapping.h"
#include "support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

namespace {

using namespace pmprogram;

TEST(PixelMapSessionInTheProgram, LiveEditingTestingAndTheQuitQuestion) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    // The server's file 1, and another beside it.
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {"001.Show.pmap", "002.Other.pmap"});
    if (HasFatalFailure()) return;
    Server& server = *p.server;
    const QString folder = p.folder;
    KeloRemote& remote = p.program->remote;
    PixelMapUI* pm = p.pm;
    ProgramWindow& program = *p.program;
    PmSessionController& controller = pm->sessionController();
    EXPECT_EQ(controller.configButton()->text(), "Offline");
    EXPECT_TRUE(controller.pmFileOffline()->isVisible());

    // The gear menu offers the session for the selected server.
    std::unique_ptr<QMenu> menu(controller.buildConfigMenu());
    QAction* begin = itemTagged(menu.get(), PmSessionController::kTagBegin);
    ASSERT_NE(begin, nullptr);
    const QString shown = remote.screenNameForKeloWithName(kServer);
    EXPECT_EQ(begin->text().toStdString(), ("Begin Live Editing session for '" + shown + "'...").toStdString());
    ASSERT_NE(itemTagged(menu.get(), PmSessionController::kTagMount), nullptr);
    controller.configMenuAction(begin->data().toInt());
    PixelMapModel& model = pm->model();
    ASSERT_TRUE(processUntil([&] { return !controller.session().sessionKelo().isEmpty(); }, 15000))
        << controller.session().beginMessage().toStdString();
    EXPECT_EQ(model.pixelMapFile().fileName(), folder + "/001.Show.pmap");
    EXPECT_EQ(controller.configButton()->text(), "Live Editing");
    // The server list marks the session's server.
    KeloStatusView* servers = remote.serversUI()->monitorViews()[0]->statusView;
    ASSERT_NE(servers, nullptr);
    ASSERT_GE(servers->pixMapSessionItem(), 0);
    EXPECT_EQ(servers->cellAtIndex(servers->pixMapSessionItem())->keloObject()->name(), kServer);
    // Entering the mode is announced; the server loads the document.
    ASSERT_TRUE(processUntil([&] { return server.payloads(239).size() == 1; }, 3000));
    const auto uuidOf = [&] { return QUuid::fromString(model.pixelMapFile().uuid()).toRfc4122(); };
    EXPECT_EQ(server.loadedUuid(), uuidOf());
    // The session pop-up lists the folder through the remote file manager.
    ASSERT_TRUE(processUntil([&] { return controller.pmFileContent()->count() == 2; }, 5000));
    EXPECT_TRUE(controller.pmFileContent()->isVisible());
    EXPECT_FALSE(controller.pmFileOffline()->isVisible());
    // (The server's alias may have arrived meanwhile.)
    EXPECT_EQ(controller.pmFileContent()->currentText().toStdString(),
              ("'" + remote.screenNameForKeloWithName(kServer) + "' using 001.Show.pmap").toStdString());

    // An edit is saved at once and announced; the server reads the new file.
    int protocol = 0;
    while (protocol < 3 && model.fixList(protocol).empty()) ++protocol;
    ASSERT_FALSE(model.fixList(protocol).empty());
    pm->updateViewingProtocol(protocol, false);
    PmFixture* first = model.fixList().front();
    first->setMSelected(true);
    pm->refreshTableSelection();
    pm->nudge(1, 0);
    ASSERT_TRUE(processUntil([&] { return server.payloads(239).size() == 2; }, 3000));
    EXPECT_EQ(server.loadedUuid(), uuidOf());
    EXPECT_FALSE(model.pixelMapFile().needsSave());

    // Save (Ctrl+S) writes on the writer thread; the server is told to
    // reload only once the new file is in place: it reads the new uuid.
    program.window->activateWindow();
    QApplication::setActiveWindow(program.window);
    ASSERT_TRUE(processUntil([&] { return program.window->isActiveWindow(); }, 3000));
    const auto saveKey = [&] {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : program.window;
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
    };
    const QString uuidBefore = model.pixelMapFile().uuid();
    saveKey();
    ASSERT_TRUE(processUntil([&] { return server.payloads(239).size() == 3; }, 3000));
    EXPECT_NE(model.pixelMapFile().uuid(), uuidBefore);
    EXPECT_EQ(server.loadedUuid(), uuidOf());

    // Testing: the selected fixture, once a second, with the document's
    // uuid and the highlight over the lowlight colour.
    clickTestingTab(pm, PmTestingTabView::kTestingItem);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(controller.testButton()->isVisible());
    controller.testButton()->click();
    ASSERT_TRUE(processUntil([&] { return !server.payloads(234).empty(); }, 3000));
    const auto sent = SimPixelMapping::readFixturePayload(server.payloads(234).front());
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->uuid, uuidOf());
    ASSERT_EQ(sent->fixtures.size(), 1u);
    PmContext* context = model.contextForUniqueId(int32_t(sent->context));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->fixtures()[sent->fixtures[0]].get(), first);
    EXPECT_EQ(sent->highlight[0], 255);
    EXPECT_EQ(sent->lowlight[3], 255);
    program.window->grab().save(artefactPath("pixelmap_session_testing.png"));
    ASSERT_TRUE(processUntil([&] { return server.payloads(234).size() >= 2; }, 3000)) << "once a second";
    // Between two sends (they come once a second): nothing is on its way.
    processUntil([] { return false; }, 100);
    const size_t before = server.payloads(234).size();
    controller.testButton()->click();
    processUntil([] { return false; }, 700);
    const std::vector<QByteArray> after = server.payloads(234);
    std::string counts;
    for (const QByteArray& p : after) counts += std::to_string(p.size()) + " ";
    ASSERT_EQ(after.size(), before + 2) << "two empty commands end the test: " << counts;
    for (size_t i = before; i < after.size(); ++i)
        EXPECT_TRUE(SimPixelMapping::readFixturePayload(after[i])->fixtures.empty());

    // The simulator's "commands 1" lists what reached it: time, command, payload.
    const KeloServerSimCommands::Result listed = KeloServerSimCommands(server.host).run("commands 1");
    ASSERT_TRUE(listed.error.isEmpty()) << listed.error.constData();
    const QList<QByteArray> lines = listed.output.trimmed().split('\n');
    ASSERT_EQ(size_t(lines.size()), server.commands().size() + 1);
    EXPECT_EQ(lines.last(), QByteArray::number(qulonglong(server.commands().size())) + " command(s)");
    const QList<QByteArray> lastTest = lines[lines.size() - 2].split(' ');
    ASSERT_EQ(lastTest.size(), 3);
    EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(lastTest[0]), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(lastTest[1], "234");
    EXPECT_EQ(lastTest[2], after.back().toHex());

    // Ending the session through the gear menu.
    menu.reset(controller.buildConfigMenu());
    QAction* end = itemTagged(menu.get(), PmSessionController::kTagEnd);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->text().toStdString(),
              ("End Live Editing session for '" + remote.screenNameForKeloWithName(kServer) + "'").toStdString());
    controller.configMenuAction(end->data().toInt());
    EXPECT_EQ(controller.configButton()->text(), "Offline");
    EXPECT_TRUE(controller.session().sessionKelo().isEmpty());
    EXPECT_EQ(servers->pixMapSessionItem(), -1) << "the session's mark stays";
    program.window->grab().save(artefactPath("pixelmap_session_ended.png"));

    // Offline, a save still being written when the operator quits is waited
    // for: nothing is left unsaved, so nothing is asked, and the file holds
    // the edit.
    pm->nudge(1, 0);
    ASSERT_TRUE(model.pixelMapFile().needsSave());
    saveKey();
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_TRUE(remote.pixelMapAllowsQuit());
        EXPECT_TRUE(probe.seen.empty());
    }
    EXPECT_FALSE(model.pixelMapFile().needsSave());
    {
        QFile f(model.pixelMapFile().fileName());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const std::optional<QVariantMap> onDisk = dictionaryWithPmapData(f.readAll());
        ASSERT_TRUE(onDisk.has_value());
        EXPECT_EQ(onDisk->value("uuid").toString(), model.pixelMapFile().uuid());
    }
    // An edit made while a save is written is not in that file: it stays
    // unsaved, and quitting asks.
    saveKey();
    pm->nudge(1, 0);
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_FALSE(remote.pixelMapAllowsQuit());
        EXPECT_EQ(probe.seen.size(), 1u);
    }
    EXPECT_TRUE(model.pixelMapFile().needsSave());

    // Offline, an edit stays unsaved: quitting asks first.
    pm->nudge(1, 0);
    ASSERT_TRUE(model.pixelMapFile().needsSave());
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_FALSE(remote.pixelMapAllowsQuit());
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0].buttons, QStringList({"Save & Quit", "Discard Edits & Quit", "Cancel"}));
    }
    EXPECT_TRUE(model.pixelMapFile().needsSave());
    {
        AlertProbe probe({{0, "Save & Quit"}});
        EXPECT_TRUE(remote.pixelMapAllowsQuit());
    }
    EXPECT_FALSE(model.pixelMapFile().needsSave());

    // Closing the window by its frame asks the same question; Cancel keeps
    // the window and the edits.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    pm->nudge(1, 0);
    ASSERT_TRUE(model.pixelMapFile().needsSave());
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_FALSE(program.window->close());
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0].informative, "Save Pixel Map File before quitting?");
        EXPECT_EQ(probe.seen[0].buttons, QStringList({"Save & Quit", "Discard Edits & Quit", "Cancel"}));
    }
    EXPECT_TRUE(program.window->isVisible());
    EXPECT_TRUE(model.pixelMapFile().needsSave());
    const QByteArray saved = [&] {
        QFile f(model.pixelMapFile().fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString path = model.pixelMapFile().fileName();
    {
        AlertProbe probe({{0, "Discard Edits & Quit"}});
        EXPECT_TRUE(program.window->close());
        EXPECT_EQ(probe.seen.size(), 1u);
    }
    EXPECT_FALSE(program.window->isVisible());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), saved) << "discarded edits are not written";
}

// The session's server is set to another of its files while the operator
// looks at another server: the session follows its own server to the new
// file and shows it selected in the main window again; the other server's
// file is neither opened nor written, and that server is told nothing.
TEST(PixelMapSessionInTheProgram, TheSessionFollowsItsOwnServerWhileAnotherIsSelected) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {"001.Show.pmap", "002.Other.pmap"},
            [](KeloServerSimHost::Options& options) { options.count = 2; });
    if (HasFatalFailure()) return;
    const QString other = "Kelo PM 2";
    QString backstage;
    p.host->sim().withPixelMapping(1, [&](SimPixelMapping& s) { backstage = s.folder() + "/001.Backstage.pmap"; });
    writeDocument(backstage);
    if (HasFatalFailure()) return;
    const QByteArray backstageBytes = [&] {
        QFile f(backstage);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const auto otherCommands = [&] {
        size_t n = 0;
        p.host->sim().withPixelMapping(1, [&](SimPixelMapping& s) { n = s.commands().size(); });
        return n;
    };
    KeloRemote& remote = p.program->remote;
    EXPECT_EQ(ServersUI::instance(), remote.serversUI()) << "the main window's own";
    remote.addServer(other);
    ASSERT_TRUE(processUntil([&] { return remote.serversUI()->monitorViews()[0]->statusView->cellArray().size() == 2; },
                             5000));
    p.beginSession();
    if (HasFatalFailure()) return;
    pressServerCell(remote, other);
    ASSERT_TRUE(processUntil([&] { return remote.nameOfSelectedKeloInMainWindow() == other; }, 3000));

    PmLiveSession& session = p.pm->sessionController().session();
    ASSERT_TRUE(p.host->sim().setPreference(0, "pixmap_file_index", "2"));
    ASSERT_TRUE(processUntil(
        [&] {
            return p.pm->model().pixelMapFile().fileName() == p.folder + "/002.Other.pmap" && !session.sessionKelo().isEmpty();
        },
        10000))
        << p.pm->model().pixelMapFile().fileName().toStdString();
    EXPECT_EQ(session.sessionKelo().toStdString(), kServer.toStdString());
    EXPECT_EQ(p.pm->model().sessionPath(), p.folder + "/002.Other.pmap");
    EXPECT_EQ(remote.nameOfSelectedKeloInMainWindow().toStdString(), kServer.toStdString());
    KeloStatusView* servers = remote.serversUI()->monitorViews()[0]->statusView;
    ASSERT_GE(servers->selectedItem(), 0);
    EXPECT_EQ(servers->cellAtIndex(servers->selectedItem())->keloObject()->name().toStdString(), kServer.toStdString());
    EXPECT_TRUE(p.serverHasTheLastSave());
    runFor(500);
    EXPECT_EQ(otherCommands(), 0u);
    QFile f(backstage);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), backstageBytes);
    p.program->window->grab().save(artefactPath("pixelmap_session_followed_its_server.png"));
}

// The gear menu's "Show in File Manager..." shows the last document; one
// that is gone is shown by the nearest folder above it that still exists,
// and a path with nothing left on it shows nothing.
TEST(PixelMapSessionInTheProgram, TheGearMenuShowsTheNearestFolderThatExists) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    struct Recorder : ContentDesktopServices {
        void revealInFileManager(const QList<QUrl>& urls) override { shown << urls; }
        QList<QUrl> shown;
    } fileManager;
    struct Restore {
        ContentDesktopServices* was;
        ~Restore() { ContentDesktopServices::install(was); }
    } restore{ContentDesktopServices::installed()};
    ContentDesktopServices::install(&fileManager);
    QToolButton* gear = p.pm->sessionController().configButton();

    struct Case {
        QString last;   // "pix_map_patch_file"
        QString shown;  // empty: nothing
    };
    const Case cases[] = {
        {p.folder + "/001.Show.pmap", p.folder + "/001.Show.pmap"},
        {p.folder + "/Gone/Deeper/002.Lost.pmap", p.folder},
        {"Relative/003.Nowhere.pmap", ""},
    };
    for (const Case& c : cases) {
        fileManager.shown.clear();
        UserDefaults::standard().setObject(kPixMapPatchFileKey, c.last);
        QStringList offered;
        QTimer clicks;
        int step = 0;
        QObject::connect(&clicks, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            if (offered.isEmpty())
                for (QAction* a : menu->actions()) offered << a->text();
            if (++step < 3) return;
            for (QAction* a : menu->actions())
                if (a->text() == "Show in File Manager..." && a->isEnabled())
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        });
        clicks.start(200);
        QTest::mouseClick(gear, Qt::LeftButton);
        clicks.stop();
        ASSERT_TRUE(offered.contains("Show in File Manager...")) << offered.join(" | ").toStdString();
        // The path is looked at off the main thread; shown when the look ends.
        ASSERT_TRUE(processUntil([] { return !PmFileReveal::isLooking(); }, 5000));
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(fileManager.shown.isEmpty()) << c.last.toStdString();
        } else {
            ASSERT_EQ(fileManager.shown.size(), 1) << c.last.toStdString();
            EXPECT_EQ(fileManager.shown[0].toLocalFile(), c.shown) << c.last.toStdString();
        }
    }
}

// The gear's "Edit .pmap file using external editor" hands the open document
// to the desktop's property-list editor, never back to this program, and is
// offered only when there is one. A compressed document is rewritten plain
// first: that write is the program's own, so no "File Changed on Disk"
// follows.
TEST(PixelMapSessionInTheProgram, TheGearOpensThePropertyListEditorOnThePlainDocument) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    const QString show = p.folder + "/001.Show.pmap";
    {
        QFile file(show);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(pmtest::document({pmtest::context(qint64(1), {})}), true));
    }
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(show));
    QStringList opened;
    const auto savedEditor = PixelMapUI::externalEditor();
    const auto savedQuery = defaultApplicationQuery();
    const auto restore = qScopeGuard([&] {
        PixelMapUI::externalEditor() = savedEditor;
        defaultApplicationQuery() = savedQuery;
    });
    PixelMapUI::externalEditor() = [&](const QString& path, const QString& editor) {
        opened << path + " with " + editor;
        return true;
    };
    QString plist;
    defaultApplicationQuery() = [&](const QString& mime, const QString&) {
        return mime == "application/x-plist" ? plist : QStringLiteral("text.desktop");
    };
    // The desktop is asked off the main thread and its answer kept: asked
    // anew here, the menu knows it when it opens.
    PmDesktopEditors& desktop = PmDesktopEditors::shared();
    const auto askAnew = [&] {
        desktop.forget();
        desktop.refresh();
        ASSERT_TRUE(processUntil([&] { return desktop.known().has_value(); }, 10000));
    };
    const auto noQuestionLeft = qScopeGuard([&] { processUntil([&] { return !desktop.asking(); }, 10000); });
    askAnew();
    const QString item = "Edit .pmap file using external editor";
    QToolButton* gear = p.pm->sessionController().configButton();
    auto clickInGear = [&] {
        bool enabled = false;
        QTimer clicks;
        int step = 0;
        QObject::connect(&clicks, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || ++step < 3) return;
            for (QAction* a : menu->actions())
                if (a->text() == item) {
                    enabled = a->isEnabled();
                    if (enabled) return QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                }
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        clicks.start(200);
        QTest::mouseClick(gear, Qt::LeftButton);
        return enabled;
    };

    // No property-list editor on this desktop: not offered.
    EXPECT_FALSE(clickInGear());
    EXPECT_TRUE(opened.isEmpty());

    plist = "plist.desktop";
    askAnew();
    AlertProbe alerts({AlertAnswer{Qt::Key_Escape, {}}});
    ASSERT_TRUE(clickInGear());
    ASSERT_TRUE(processUntil([&] { return !opened.isEmpty(); }, 3000));
    EXPECT_EQ(opened, QStringList{show + " with plist.desktop"});
    QFile file(show);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("<?xml"));
    EXPECT_EQ(p.pm->model().pixelMapFile().lastKnownModDate(), QFileInfo(show).lastModified().toUTC());
    // Past the 5 s after which a change on disk is looked at.
    runFor(7000);
    for (const SeenAlert& alert : alerts.seen) ADD_FAILURE() << (alert.text + ": " + alert.informative).toStdString();
    EXPECT_EQ(p.pm->model().pixelMapFile().fileName(), show);
}

// A desktop slow to say which editor it takes (its database being rebuilt)
// holds nothing: the gear menu opens at once every time, the program's
// window answering meanwhile; the external-editor item follows the answer
// when it comes, while the menu is up, and the answer is kept for the next
// opening however slow the desktop is then.
TEST(PixelMapSessionInTheProgram, TheGearMenuOpensAtOnceWhileTheDesktopIsSlowToAnswer) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(p.folder + "/001.Show.pmap"));
    // The desktop's own tool, standing on the path: it answers only once
    // the test opens its gate.
    QTemporaryDir tools;
    const QString gate = tools.filePath("gate");
    ASSERT_TRUE(writeExecutableScript(
        tools.filePath("xdg-mime"),
        "while [ ! -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.05; done\n"
        "case \"$3\" in application/x-plist) echo slow-plist.desktop ;; *) echo slow-text.desktop ;; esac\n"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(tools.path()) + ":" + path);
    PmDesktopEditors& desktop = PmDesktopEditors::shared();
    const auto restore = qScopeGuard([&] {
        QFile(gate).open(QIODevice::WriteOnly);
        processUntil([&] { return !desktop.asking(); }, 20000);
        qputenv("PATH", path);
    });
    const auto openGate = [&] { ASSERT_TRUE(QFile(gate).open(QIODevice::WriteOnly)); };
    const auto closeGate = [&] { ASSERT_TRUE(QFile::remove(gate)); };
    desktop.forget();

    const QString item = "Edit .pmap file using external editor";
    QToolButton* gear = p.pm->sessionController().configButton();
    kelo::test::MainThreadBlockProbe answering(10);
    // The gear clicked; `inMenu` runs once its menu is up, from the menu's
    // own event loop, and the menu is then closed with Esc.
    QPointer<QAction> external;
    bool enabledAtOnce = false;
    std::function<void()> inMenu;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!shown || !inMenu) return;
        const std::function<void()> run = std::exchange(inMenu, {});
        for (QAction* a : shown->actions())
            if (a->text() == item) external = a;
        enabledAtOnce = external && external->isEnabled();
        run();
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    look.start(20);
    const auto withMenuOpen = [&](std::function<void()> run) {
        external = nullptr;
        inMenu = std::move(run);
        QTest::mouseClick(gear, Qt::LeftButton);
        EXPECT_TRUE(processUntil([&] { return !inMenu && !QApplication::activePopupWidget(); }, 20000))
            << "the menu did not open, or did not close";
    };

    // The first opening: the desktop has not answered and does not yet.
    withMenuOpen([&] {
        ASSERT_TRUE(external) << "no external-editor item";
        EXPECT_FALSE(enabledAtOnce);
        EXPECT_TRUE(desktop.asking());
        const qint64 held = answering.takeLongest();
        EXPECT_LT(held, 1000) << "the window did not answer for " << held << " ms";
        // It answers while the menu is up: the item follows.
        openGate();
        EXPECT_TRUE(processUntil([&] { return external && external->isEnabled(); }, 20000));
    });
    ASSERT_TRUE(processUntil([&] { return !desktop.asking(); }, 20000));
    ASSERT_TRUE(desktop.known());
    EXPECT_EQ(desktop.known()->plist, "slow-plist.desktop");
    EXPECT_EQ(desktop.known()->text, "slow-text.desktop");

    // Slow again: the kept answer shows at once.
    closeGate();
    answering.start();
    withMenuOpen([&] {
        ASSERT_TRUE(external) << "no external-editor item";
        EXPECT_TRUE(enabledAtOnce);
        EXPECT_TRUE(desktop.asking());
        const qint64 held = answering.takeLongest();
        EXPECT_LT(held, 1000) << "the window did not answer for " << held << " ms";
    });
    openGate();
}

// While a session begins the status says "Loading" with the running bar
// beside it; once it runs, "Live" without the bar.
TEST(PixelMapSessionInTheProgram, ABeginRunsTheBarUnderLoading) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(58300 + 3 * __LINE__), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    auto* text = p.pm->findChild<QLabel*>("toProgressText");
    auto* bar = p.pm->findChild<QProgressBar*>("toProgress");
    ASSERT_TRUE(text && bar);
    int loadingSeen = 0, barSeen = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (text->text() != "Loading") return;
        ++loadingSeen;
        barSeen += bar->isVisible() && bar->maximum() == 0;
    });
    look.start(20);
    p.beginSession();
    if (HasFatalFailure()) return;
    look.stop();
    EXPECT_GT(loadingSeen, 0);
    EXPECT_EQ(barSeen, loadingSeen);
    EXPECT_TRUE(processUntil([&] { return text->text() == "Live" && !bar->isVisible(); }, 3000))
        << text->text().toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
