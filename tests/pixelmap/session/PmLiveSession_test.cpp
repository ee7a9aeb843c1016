// Live sessions against a simulated server over the real server link on
// loopback: beginning on the file the server's "pixmap_file_index" names,
// the live-edit notice after each confirmed save, switching the server's
// file with its bounded wait, rescans, and the refusals of bad folders and
// servers.

#include "pixelmap/session/PmLiveSession.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PixelMapModelDelegate.h"
#include "pixelmap/PixelMapSimServer.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

TEST(SessionRules, FileIndicesMatchesAndFreeIndex) {
    const QStringList folder{"005.A.pmap", "5.B.pmap", "Abc.pmap", "000.X.pmap", "007.notes.txt",
                             "12Show.pmap"};
    struct Case {
        int index;
        QStringList matches;
    };
    for (const Case& c : {Case{5, {"005.A.pmap", "5.B.pmap"}}, Case{0, {"000.X.pmap"}},
                          Case{7, {}}, Case{12, {"12Show.pmap"}}, Case{3, {}}})
        EXPECT_EQ(PmLiveSession::matchingFiles(folder, c.index), c.matches) << c.index;
    EXPECT_FALSE(PmLiveSession::fileIndex("Abc.pmap"));
    EXPECT_EQ(PmLiveSession::freeIndex({"000.A.pmap", "001.B.pmap", "003.C.pmap", "Abc.pmap"}), 2);
    EXPECT_EQ(PmLiveSession::freeIndex({}), 0);
    // Pop-up titles carry no index of their own: they must not be searched.
    EXPECT_EQ(PmLiveSession::freeIndex({"'Kelo' using 000.A.pmap"}), 0);
    EXPECT_EQ(PmLiveSession::indexTextFromTitle("'Kelo A' using 004.Show.pmap"), "004.Show.pmap");
    EXPECT_EQ(PmLiveSession::indexTextFromTitle("004.Show.pmap"), "");
}

TEST(SessionRules, ServersUpTo308r5309AreTooOld) {
    struct Case {
        uint32_t version;
        bool warns;
    };
    for (const Case& c : {Case{0x030814BD, true}, {0x030814BE, false}, {0, false}, {0x03000001, true},
                          {0x04000000, false}, {0x03900000, false}, {0x020F1000, true}})
        EXPECT_EQ(!PmLiveSession::versionWarning(c.version, "K").isEmpty(), c.warns) << std::hex << c.version;
    EXPECT_EQ(PmLiveSession::versionWarning(0x030814BD, "Kelo A"),
              "Warning: Kelo 'Kelo A' version 3.0.8 r5309 is too old.");
}

struct Host : PmLiveSessionDelegate, PixelMapModelDelegate {
    QString selectedServerName() override { return selected; }
    int alert(const QString& title, const QString& text, const QStringList& buttons) override {
        alerts << title + ": " + text;
        (void)buttons;
        return answers.isEmpty() ? 1001 : answers.takeFirst();
    }
    void requestPixelMapFiles(const QStringList& kelos) override { requested << kelos; }
    QString pixelMappingFolder(KeloObject* kelo, bool* canceled) override {
        (void)kelo;
        *canceled = false;
        return folder;
    }
    std::optional<QStringList> mountedVolumes(KeloObject* kelo, bool* canceled) override {
        (void)kelo;
        *canceled = volumesCanceled;
        return volumes;
    }
    bool openPixelMap(const QString& path) override { return model->openPixelMap(path).isEmpty(); }
    void closeDocument() override { model->pixelMapFile().close(); }
    void saveSucceeded() override { session->liveSaveSucceeded(model->pixelMapFile().fileName()); }
    void showBeginSessionSheet() override { sheetShown = true; }
    bool isBeginSessionSheetShown() override { return sheetShown; }
    void closeBeginSessionSheet() override { sheetShown = false; }
    bool preCloseFile(const QString& question) override {
        closeQuestions << question;
        if (discardOnClose) model->pixelMapFile().close();
        return closeAnswer;
    }
    int shownContextTab() override { return tab; }
    void selectFirstContext(int tabAtBegin) override {
        if (tabAtBegin == tab) ++firstContextShown;
    }

    QString selected;
    QString folder;
    std::optional<QStringList> volumes;  // nothing: a server on this machine
    bool volumesCanceled = false;
    QStringList alerts;
    QList<int> answers;
    QStringList requested;
    bool sheetShown = false;
    QStringList closeQuestions;
    bool closeAnswer = true;
    bool discardOnClose = false;
    int tab = 0;
    int firstContextShown = 0;
    PixelMapModel* model = nullptr;
    PmLiveSession* session = nullptr;
};

class LiveSession : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        folder = dir.filePath("Kelo/PixelMapping");
        ASSERT_TRUE(QDir().mkpath(folder));
        server.start(
            62000, 0x7F0A0001, "Kelo Live",
            [&](KeloServerSim& sim) { sim.withPixelMapping(0, [&](SimPixelMapping& p) { p.setFolder(folder); }); },
            [](KeloObject& k) { return k.hasPrefsDict(); });
        if (HasFatalFailure()) return;
        link = server.link.get();
        sim = server.sim.get();
        kelo = server.kelo;
        writeDoc("001.Show.pmap");
        writeDoc("002.Other.pmap");
        host.selected = "Kelo Live";
        host.folder = folder;
        host.model = &model;
    }
    void writeDoc(const QString& name) {
        QVariantMap doc = document({context(qint64(1), {fixture("Bar3", qint64(0), 1)})});
        doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(doc, false));
    }
    std::deque<SimPixelMapping::Command> commands() {
        std::deque<SimPixelMapping::Command> out;
        sim->withPixelMapping(0, [&](SimPixelMapping& p) { out = p.commands(); });
        return out;
    }
    size_t countOf(uint32_t command) {
        size_t n = 0;
        for (const auto& c : commands()) n += c.command == command;
        return n;
    }
    QByteArray serverUuid() {
        QByteArray uuid;
        sim->withPixelMapping(0, [&](SimPixelMapping& p) { uuid = p.loadedUuid(); });
        return uuid;
    }
    QByteArray documentUuid() {
        return QUuid::fromString(model.pixelMapFile().uuid()).toRfc4122();
    }

    QTemporaryDir dir;
    QString folder;
    SimServer server;
    KlE_Control_Status* link = nullptr;
    KeloServerSim* sim = nullptr;
    KeloObject* kelo = nullptr;
    Host host;
    PixelMapModel model{&host};
};

TEST_F(LiveSession, BeginsOnTheIndexedFileAndEveryLiveSaveReloadsTheServer) {
    PmLiveSession live(model, link, &host);
    host.session = &live;
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return !live.sessionKelo().isEmpty(); }, 3000)) << host.alerts.join('\n').toStdString();
    EXPECT_EQ(model.pixelMapFile().fileName(), folder + "/001.Show.pmap");
    EXPECT_EQ(model.pmFileMode(), PmLiveSession::LiveEditing);
    EXPECT_EQ(model.sessionPath(), folder + "/001.Show.pmap");
    // Entering the mode is announced; the server loads the file.
    ASSERT_TRUE(processUntil([&] { return countOf(239) == 1; }, 2000));
    EXPECT_EQ(serverUuid(), documentUuid());

    // An edit saves at once; the confirmed write is announced again and the
    // server reads the new uuid.
    const QByteArray before = documentUuid();
    ASSERT_TRUE(model.markUndo());
    model.fixList(0).front()->setMAddress(100);
    model.updateAllPixelMapData();
    model.addUndo("Edit Fixture(s)");
    EXPECT_FALSE(model.pixelMapFile().needsSave());
    ASSERT_TRUE(processUntil([&] { return countOf(239) == 2; }, 2000));
    EXPECT_NE(documentUuid(), before);
    EXPECT_EQ(serverUuid(), documentUuid());

    // The volume goes away: the save fails, stays unsaved, and nothing is
    // announced.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(model.markUndo());
    model.fixList(0).front()->setMAddress(200);
    model.addUndo("Edit Fixture(s)");
    EXPECT_TRUE(model.pixelMapFile().needsSave());
    processUntil([] { return false; }, 300);
    EXPECT_EQ(countOf(239), 2u);

    live.rescan();
    ASSERT_TRUE(processUntil([&] { return countOf(242) == 1; }, 2000));
    live.endSession();
    EXPECT_EQ(model.pmFileMode(), PmLiveSession::Offline);
    EXPECT_TRUE(model.sessionPath().isEmpty());
}

TEST_F(LiveSession, SwitchingTheServersFileWaitsForItsConfirmation) {
    PmLiveSession live(model, link, &host);
    host.session = &live;
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return !live.sessionKelo().isEmpty(); }, 3000));
    ASSERT_TRUE(live.switchToFile("002.Other.pmap"));
    ASSERT_TRUE(processUntil(
        [&] { return model.pixelMapFile().fileName() == folder + "/002.Other.pmap" && !live.sessionKelo().isEmpty(); },
        4000))
        << host.alerts.join('\n').toStdString();
    EXPECT_EQ(sim->preference(0, "pixmap_file_index").value("_value").toInt(), 2);
    ASSERT_TRUE(processUntil([&] { return serverUuid() == documentUuid(); }, 2000));

    // A server that goes silent never confirms: after 20 tries the session
    // ends with the reason.
    sim->setAnswering(0, false);
    ASSERT_TRUE(live.switchToFile("001"));
    ASSERT_TRUE(processUntil([&] { return live.sessionKelo().isEmpty(); }, 8000));
    ASSERT_FALSE(host.alerts.isEmpty());
    EXPECT_TRUE(host.alerts.last().startsWith("Could Not Switch: No reply from 'Kelo Live' while switching to file:\n001"))
        << host.alerts.last().toStdString();
    EXPECT_EQ(model.pmFileMode(), PmLiveSession::Offline);
}

TEST_F(LiveSession, FoldersThatCannotBegin) {
    PmLiveSession live(model, link, &host);
    host.session = &live;
    // Several files with the server's index, and unnumbered ones.
    ASSERT_TRUE(sim->setPreference(0, "pixmap_file_index", "5"));
    writeDoc("005.A.pmap");
    writeDoc("5.B.pmap");
    writeDoc("Abc.pmap");
    ASSERT_TRUE(processUntil(
        [&] { return kelo->prefsDict().value("pixmap_file_index").toMap().value("_value").toInt() == 5; }, 4000));
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return !live.beginMessage().isEmpty(); }, 3000));
    EXPECT_EQ(live.beginMessage(),
              "'Kelo Live' has multiple PixelMapping .pmap files with numeric index of 5.\nYou must "
              "renumber or delete one of them.");
    EXPECT_TRUE(live.sessionKelo().isEmpty());

    // No file with the index.
    ASSERT_TRUE(sim->setPreference(0, "pixmap_file_index", "9"));
    ASSERT_TRUE(processUntil(
        [&] { return kelo->prefsDict().value("pixmap_file_index").toMap().value("_value").toInt() == 9; }, 4000));
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return live.beginMessage().contains("no PixelMapping"); }, 3000));
    EXPECT_EQ(live.beginMessage(), "'Kelo Live' has no PixelMapping .pmap file with index '009.'.\n");

    // A volume that cannot be mounted: the reason, and no session.
    host.folder.clear();
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return !host.alerts.isEmpty(); }, 3000));
    EXPECT_TRUE(host.alerts.last().startsWith("Wrong volume mounted?: A volume is mounted, but there is no\n/Kelo/PixelMapping"));
    EXPECT_TRUE(live.sessionKelo().isEmpty());

    // A remote server's volumes: a "Kelo" on one that cannot be listed is a
    // link to a volume not mounted here; none, or the listing canceled, no
    // warning at all.
    const QString volumes = dir.filePath("volumes");
    ASSERT_TRUE(QDir().mkpath(volumes + "/Boot") && QDir().mkpath(volumes + "/Media/Kelo"));
    ASSERT_TRUE(QFile::link(volumes + "/Elsewhere/Kelo", volumes + "/Boot/Kelo"));
    struct Case {
        const char* what;
        QStringList mounted;
        bool canceled;
        const char* warning;  // the alert's start; empty: none
    };
    const Case cases[] = {
        {"linked Kelo folder", {volumes + "/Media", volumes + "/Boot"}, false,
         "Wrong volume mounted?: A drive is mounted, but it appears that the Kelo folder on that drive is a link"},
        {"a Kelo folder that lists", {volumes + "/Media"}, false, "Wrong volume mounted?: A volume is mounted, but there is no"},
        {"no volume", {}, false, ""},
        {"listing canceled", {volumes + "/Boot"}, true, ""},
    };
    for (const Case& c : cases) {
        host.alerts.clear();
        host.volumes = c.mounted;
        host.volumesCanceled = c.canceled;
        live.beginSessionOrMount(PmLiveSession::Begin);
        if (*c.warning) {
            ASSERT_TRUE(processUntil([&] { return !host.alerts.isEmpty(); }, 3000)) << c.what;
            EXPECT_TRUE(host.alerts.last().startsWith(c.warning)) << c.what << ": " << host.alerts.last().toStdString();
        } else {
            processUntil([] { return false; }, 300);
            EXPECT_TRUE(host.alerts.isEmpty()) << c.what << ": " << host.alerts.join(" | ").toStdString();
        }
        EXPECT_TRUE(live.sessionKelo().isEmpty()) << c.what;
    }
    host.volumes.reset();

    // No server selected.
    host.selected.clear();
    live.beginSessionOrMount(PmLiveSession::Begin);
    EXPECT_TRUE(live.sessionKelo().isEmpty());
}

TEST_F(LiveSession, ListingsGiveTitlesAndTheFreeIndexForNew) {
    PmLiveSession live(model, link, &host);
    host.session = &live;
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return !live.sessionKelo().isEmpty(); }, 3000));
    EXPECT_TRUE(host.requested.contains("Kelo Live"));
    const QVariantMap listing{
        {"data", QVariantMap{{".hidden", QVariantMap{{"Name", "x"}}},
                             {"000", QVariantMap{{"Name", "000.Base.pmap"}}},
                             {"001", QVariantMap{{"Name", "001.Show.pmap"}}},
                             {"003", QVariantMap{{"Name", "003.Late.pmap"}}}}}};
    live.freshDatabaseFolder(listing, "Kelo Other");
    EXPECT_TRUE(live.pmFileList().isEmpty()) << "another server's listing is not ours";
    live.freshDatabaseFolder(listing, "Kelo Live");
    EXPECT_EQ(live.pmFileList(), (QStringList{"'Kelo Live' using 000.Base.pmap", "'Kelo Live' using 001.Show.pmap",
                                              "'Kelo Live' using 003.Late.pmap"}));
    EXPECT_EQ(live.currentFileTitle(), "'Kelo Live' using 001.Show.pmap");
    EXPECT_EQ(live.sessionFreeIndex(), 2);
}

// The server is set to another of its files under a running session: the
// session follows it, since edits saved into a file the server does not
// play never reach its output. Unsaved edits are asked about first (a
// cancel ends the session; saved or discarded, the session follows). A
// second after the begin, context 1 is shown.
TEST_F(LiveSession, TheServerSwitchingFilesUnderTheSessionIsFollowed) {
    PmLiveSession live(model, link, &host);
    host.session = &live;
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return !live.sessionKelo().isEmpty(); }, 3000));
    EXPECT_EQ(host.firstContextShown, 0);
    ASSERT_TRUE(processUntil([&] { return host.firstContextShown == 1; }, 2000)) << "context 1 never selected";
    const QVariantMap listing{{"data", QVariantMap{{"001", QVariantMap{{"Name", "001.Show.pmap"}}},
                                                   {"002", QVariantMap{{"Name", "002.Other.pmap"}}}}}};
    live.freshDatabaseFolder(listing, "Kelo Live");
    const QString show = "'Kelo Live' using 001.Show.pmap";
    EXPECT_EQ(live.selectedFileTitle(), show);
    const auto serverAt = [&](const char* index) {
        EXPECT_TRUE(sim->setPreference(0, "pixmap_file_index", index));
        return processUntil([&] { return PmLiveSession::prefIndex(kelo) == QByteArray(index).toInt(); }, 4000);
    };

    ASSERT_TRUE(serverAt("2"));
    model.pixelMapFile().setNeedsSave(true);
    host.closeAnswer = false;
    live.freshDatabaseFolder(listing, "Kelo Live");
    EXPECT_EQ(host.closeQuestions, QStringList{"Save Pixel Map before switching session?"});
    EXPECT_TRUE(live.sessionKelo().isEmpty()) << "a cancel ends the session";
    EXPECT_EQ(model.pmFileMode(), PmLiveSession::Offline);
    EXPECT_EQ(model.pixelMapFile().fileName(), folder + "/001.Show.pmap");
    EXPECT_TRUE(model.pixelMapFile().needsSave());
    // The selection of context 1 due after the begin is not run later.
    processUntil([] { return false; }, 1200);
    EXPECT_EQ(host.firstContextShown, 1);

    // Begun again, then the edits discarded at the question: the tab follows
    // the server's file.
    ASSERT_TRUE(serverAt("1"));
    model.pixelMapFile().setNeedsSave(false);
    host.closeAnswer = true;
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return !live.sessionKelo().isEmpty(); }, 3000));
    live.freshDatabaseFolder(listing, "Kelo Live");
    ASSERT_TRUE(serverAt("2"));
    model.pixelMapFile().setNeedsSave(true);
    host.discardOnClose = true;
    live.freshDatabaseFolder(listing, "Kelo Live");
    EXPECT_EQ(host.closeQuestions.size(), 2);
    ASSERT_TRUE(processUntil(
        [&] { return model.pixelMapFile().fileName() == folder + "/002.Other.pmap" && !live.sessionKelo().isEmpty(); },
        4000))
        << host.alerts.join('\n').toStdString();

    // Nothing unsaved: nothing asked. The tick sees the server's new index
    // and asks for the listing; with it the session follows the server.
    ASSERT_TRUE(serverAt("1"));
    host.requested.clear();
    live.checkServerIndex();
    EXPECT_TRUE(host.requested.contains("Kelo Live"));
    live.freshDatabaseFolder(listing, "Kelo Live");
    EXPECT_EQ(host.closeQuestions.size(), 2);
    ASSERT_TRUE(processUntil(
        [&] { return model.pixelMapFile().fileName() == folder + "/001.Show.pmap" && !live.sessionKelo().isEmpty(); },
        4000))
        << host.alerts.join('\n').toStdString();
    EXPECT_EQ(model.sessionPath(), folder + "/001.Show.pmap");
}

// From the moment the server's index no longer names the session's file,
// no edit is taken and a write that lands in the file is not announced (the
// server would reload the file it uses now); with the server back on the
// file, both are as before.
TEST_F(LiveSession, NoEditIsTakenWhileTheServerUsesAnotherFile) {
    PmLiveSession live(model, link, &host);
    host.session = &live;
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return !live.sessionKelo().isEmpty() && countOf(239) == 1; }, 3000));
    const QString show = folder + "/001.Show.pmap";
    struct Step {
        const char* index;
        bool refused;
        size_t notices;  // after a write of the session's file landed
    };
    for (const Step& step : {Step{"2", true, 1}, Step{"1", false, 2}}) {
        ASSERT_TRUE(sim->setPreference(0, "pixmap_file_index", step.index));
        ASSERT_TRUE(processUntil([&] { return PmLiveSession::prefIndex(kelo) == QByteArray(step.index).toInt(); },
                                 4000));
        live.checkServerIndex();
        EXPECT_EQ(!live.serverLeftFile().isEmpty(), step.refused) << step.index;
        EXPECT_EQ(model.markUndo(), !step.refused) << step.index;
        // A notice wrongly sent shows in the count of the next step too.
        live.liveSaveSucceeded(show);
        EXPECT_TRUE(processUntil([&] { return countOf(239) == step.notices; }, 2000)) << step.index;
    }
}

// A session begins only on the file the server's index names now: a file
// chosen at another index is no session's.
TEST_F(LiveSession, ABeginOnAFileTheServerDoesNotPlayIsRefused) {
    PmLiveSession live(model, link, &host);
    host.session = &live;
    ASSERT_TRUE(model.openPixelMap(folder + "/001.Show.pmap").isEmpty());
    ASSERT_TRUE(sim->setPreference(0, "pixmap_file_index", "2"));
    ASSERT_TRUE(processUntil([&] { return PmLiveSession::prefIndex(kelo) == 2; }, 4000));
    EXPECT_FALSE(live.finallyBeginSession(folder + "/001.Show.pmap", "Kelo Live"));
    EXPECT_TRUE(live.sessionKelo().isEmpty());
    EXPECT_EQ(model.pmFileMode(), PmLiveSession::Offline);
    EXPECT_EQ(countOf(239), 0u);
    ASSERT_TRUE(model.openPixelMap(folder + "/002.Other.pmap").isEmpty());
    EXPECT_TRUE(live.finallyBeginSession(folder + "/002.Other.pmap", "Kelo Live"));
    EXPECT_EQ(live.sessionKelo(), "Kelo Live");
}

TEST_F(LiveSession, TestOnlyRefusesEditsAndAsksBeforeSwitching) {
    PmLiveSession live(model, link, &host);
    host.session = &live;
    live.setDesiredFileMode(PmLiveSession::TestOnly);
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return !live.sessionKelo().isEmpty(); }, 3000));
    EXPECT_EQ(model.pmFileMode(), PmLiveSession::TestOnly);
    EXPECT_FALSE(live.isEditingAllowed());
    EXPECT_FALSE(model.markUndo());
    // "Cancel" at the question keeps the server's file.
    host.answers = {1001};
    EXPECT_FALSE(live.switchToFile("2"));
    EXPECT_TRUE(host.alerts.last().startsWith("Change Kelo Setting?"));
    EXPECT_EQ(sim->preference(0, "pixmap_file_index").value("_value").toInt(), 1);
}

// The begin-session sheet: what stands between the open document and a
// session, and what it takes away.
TEST_F(LiveSession, TheSheetSaysWhatStandsInTheWay) {
    using Tint = PmLiveSession::Tint;
    PmLiveSession live(model, link, &host);
    host.session = &live;
    // An offline document elsewhere with unsaved edits.
    const QString offline = dir.filePath("offline/My.pmap");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("offline")));
    ASSERT_TRUE(QFile::copy(folder + "/002.Other.pmap", offline));
    ASSERT_EQ(model.openPixelMap(offline), "");
    ASSERT_TRUE(model.markUndo());
    model.fixList(0).front()->setMAddress(300);
    model.addUndo("Edit Fixture(s)");
    ASSERT_TRUE(model.pixelMapFile().needsSave());
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return host.sheetShown; }, 3000)) << host.alerts.join('\n').toStdString();
    const PmLiveSession::BeginSheet& s = live.beginSheet();
    EXPECT_TRUE(live.sessionKelo().isEmpty()) << "the edits are not the server's file";
    EXPECT_EQ(model.pixelMapFile().fileName(), offline);
    EXPECT_EQ(s.keloTitle, "Kelo Live");
    EXPECT_EQ(s.indexText, "001");
    EXPECT_EQ(s.folder, folder);
    EXPECT_EQ(s.urls, QStringList{folder + "/001.Show.pmap"});
    EXPECT_FALSE(s.ready);
    EXPECT_FALSE(s.beginEnabled);
    EXPECT_FALSE(s.fileMenuEnabled);
    EXPECT_EQ(s.currentName, "My.pmap");
    EXPECT_EQ(s.currentFolder, dir.filePath("offline"));
    EXPECT_EQ(s.currentIndexText, "Unknown");
    EXPECT_EQ(s.currentMessage, "to begin, save or discard changes:");
    EXPECT_EQ(s.currentMessageTint, Tint::Green);
    EXPECT_TRUE(s.copyShown);
    EXPECT_EQ(s.copyTitle, "Save to Kelo ->");
    EXPECT_EQ(s.discardTitle, "Discard Changes");
    EXPECT_TRUE(s.discardEnabled && s.saveEnabled && s.revealEnabled);

    // Discarded: ready, and the file can be copied to the server as it is.
    ASSERT_EQ(model.openPixelMap(offline), "");
    live.setCurrentFileDiscarded(true);
    live.requestBeginSessionRefresh();
    EXPECT_TRUE(host.sheetShown);
    EXPECT_TRUE(s.ready);
    EXPECT_TRUE(s.beginEnabled);
    EXPECT_EQ(s.copyTitle, "Copy to Kelo ->");
    EXPECT_EQ(s.discardTitle, "Ignore File");
    EXPECT_FALSE(s.discardEnabled);
    EXPECT_TRUE(s.currentMessage.isEmpty());
    EXPECT_TRUE(live.sessionKelo().isEmpty()) << "a refresh never begins by itself";
    EXPECT_EQ(s.kelo, "Kelo Live");
    EXPECT_EQ(s.folder, folder);
    EXPECT_EQ(live.sessionKeloOrCandidate(), "Kelo Live");

    // A file of the server's folder without a numeric index, edited: it can
    // never be the server's file.
    live.closeSessionSheet();
    writeDoc("Show.pmap");
    ASSERT_EQ(model.openPixelMap(folder + "/Show.pmap"), "");
    ASSERT_TRUE(model.markUndo());
    model.fixList(0).front()->setMAddress(301);
    model.addUndo("Edit Fixture(s)");
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return host.sheetShown; }, 3000));
    EXPECT_EQ(s.currentNameTint, Tint::Orange);
    EXPECT_EQ(s.currentMessage,
              "Note!  File name MUST have a numeric index.\nExample '001.MyShow.pmap'\nTo begin, Save As... or "
              "Discard Changes:\n");
    EXPECT_EQ(s.currentMessageTint, Tint::Yellow);
    EXPECT_FALSE(s.copyShown);
    EXPECT_EQ(s.currentKelo, "Kelo Live");
    EXPECT_EQ(s.currentIndexText, "None") << "the name carries no index";
    EXPECT_EQ(s.currentIndexTint, Tint::Orange);
    EXPECT_FALSE(s.beginEnabled);

    // A file of the folder with another index shows its own, marked as not
    // the server's, not the server's as if it matched.
    live.closeSessionSheet();
    writeDoc("000.Untitled.pmap");
    ASSERT_EQ(model.openPixelMap(folder + "/000.Untitled.pmap"), "");
    ASSERT_TRUE(model.markUndo());
    model.fixList(0).front()->setMAddress(302);
    model.addUndo("Edit Fixture(s)");
    live.beginSessionOrMount(PmLiveSession::Begin);
    ASSERT_TRUE(processUntil([&] { return host.sheetShown; }, 3000));
    EXPECT_EQ(s.indexText, "001");
    EXPECT_EQ(s.currentIndexText, "000");
    EXPECT_EQ(s.currentIndexTint, Tint::Yellow);
    EXPECT_EQ(s.currentNameTint, Tint::Yellow);

    // The sheet's Cancel: no session, no sheet.
    live.endSession();
    live.closeSessionSheet();
    EXPECT_FALSE(host.sheetShown);
    EXPECT_TRUE(live.sessionKeloOrCandidate().isEmpty());
}

TEST(SessionRules, AFileMadeAfterTheMediaReportNeedsARescan) {
    QTemporaryDir dir;
    const QString kelo = dir.filePath("Volume/Kelo");
    ASSERT_TRUE(QDir().mkpath(kelo + "/PixelMapping"));
    QFile report(kelo + "/Media_Report.txt");
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("report");
    report.close();
    ASSERT_TRUE(report.open(QIODevice::ReadWrite));
    ASSERT_TRUE(report.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    report.close();
    const QString file = kelo + "/PixelMapping/001.New.pmap";
    EXPECT_FALSE(PmLiveSession::needsRescan(file)) << "no such file";
    QFile pmap(file);
    ASSERT_TRUE(pmap.open(QIODevice::WriteOnly));
    pmap.close();
    EXPECT_TRUE(PmLiveSession::needsRescan(file));
    // The next scan's report is newer.
    ASSERT_TRUE(report.open(QIODevice::ReadWrite));
    ASSERT_TRUE(report.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    report.close();
    EXPECT_FALSE(PmLiveSession::needsRescan(file));
    EXPECT_FALSE(PmLiveSession::needsRescan(dir.filePath("elsewhere.pmap")));
}

}  // namespace

KELO_TEST_MAIN_CORE()
