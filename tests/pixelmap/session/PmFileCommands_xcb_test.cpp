// The Pixel Map tab's file commands on real files: New suggests the first
// free index of the open document's folder; a file that does not load leaves
// the open document and its path; Revert reads the saved file again; an
// untitled document is saved under the chosen name; a name that clashes in a
// server folder asks "Save Anyway?" and Cancel writes nothing; Discard at the
// quit question closes the document. A last document that cannot be
// found or read is not offered again; a document whose folder is renamed
// away is noticed as gone.

#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/RecordingLogPanel.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmSessionServices.h"
#include "platform/UserDefaults.h"
#include "support/AlertProbe.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <optional>

namespace {

KELO_TEMP_DEFAULTS();

// A server folder's clash, as the Content tab's file-name rules find it.
struct ClashingFolder : PmSessionServices {
    QStringList pmapConflicts(const QString& path, QString* problem, bool* canceled) override {
        if (canceled) *canceled = false;
        if (!path.endsWith("/005.Clash.pmap")) return {};
        *problem = "File '005.Clash.pmap' will conflict with existing file(s):\n005.Other.pmap";
        return {QFileInfo(path).absolutePath() + "/005.Other.pmap"};
    }
};

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        PmSessionServices::install(&services_);
        ui_ = pmtest::launchedEditor(900, 620);
        ASSERT_TRUE(ui_->finishedLaunching());
        PmFileCommands::filePanel() = [this](QWidget*, const PmFileCommands::Panel& panel) {
            panels_ << panel.title + ": " + panel.suggestedPath;
            return answer_;
        };
        for (const char* name : {"000.A.pmap", "001.B.pmap", "003.C.pmap"}) write(dir_.filePath(name), 2);
    }
    void TearDown() override {
        ui_.reset();
        PmSessionServices::install(nullptr);
        PmFileCommands::filePanel() = nullptr;
    }
    static void write(const QString& path, int fixtures) {
        QVariantList list;
        for (int i = 0; i < fixtures; ++i) list << pmtest::fixture("Bar3", 1, 1 + 10 * i);
        QVariantMap doc = pmtest::document({pmtest::context(qint64(1), list)});
        doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(doc, false));
    }
    size_t fixtureCount() { return ui_->model().mergedFixList().size(); }

    ClashingFolder services_;
    QTemporaryDir dir_;
    std::unique_ptr<PixelMapUI> ui_;
    QStringList panels_;
    QString answer_;
};

TEST_F(FileCommands, NewOpenRevertAndABadFile) {
    PmFileCommands& files = ui_->fileCommands();
    ASSERT_TRUE(files.openPixelMap(dir_.filePath("001.B.pmap")));
    EXPECT_EQ(fixtureCount(), 2u);
    EXPECT_EQ(UserDefaults::standard().string(kPixMapPatchFileKey), dir_.filePath("001.B.pmap"));

    // A file that is no document changes nothing of the open one.
    QFile bad(dir_.filePath("002.Bad.pmap"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><dict><key>contexts");
    bad.close();
    EXPECT_FALSE(files.openPixelMap(bad.fileName()));
    EXPECT_EQ(ui_->model().pixelMapFile().fileName(), dir_.filePath("001.B.pmap"));
    EXPECT_EQ(fixtureCount(), 2u);
    EXPECT_TRUE(ui_->shownAlerts().contains("Invalid Pixel Map"));
    EXPECT_FALSE(files.openPixelMap(dir_.filePath("404.Missing.pmap")));
    EXPECT_EQ(ui_->model().pixelMapFile().fileName(), dir_.filePath("001.B.pmap"));
    ASSERT_TRUE(bad.remove());

    // Revert reads the saved file again, dropping the edit.
    ui_->model().fixList(0).front()->setMSelected(true);
    ui_->nudge(1, 0);
    ASSERT_TRUE(ui_->model().pixelMapFile().needsSave());
    files.onRevertToSaved();
    EXPECT_FALSE(ui_->model().pixelMapFile().needsSave());

    // New: files 0, 1 and 3 in the folder give index 2.
    answer_ = dir_.filePath("002.Untitled.pmap");
    EXPECT_EQ(files.newPixelMapFileForDirectory(QString(), 0), answer_);
    ASSERT_FALSE(panels_.isEmpty());
    EXPECT_EQ(panels_.last(), "Create New Pixel Map File: " + answer_);
    EXPECT_TRUE(QFile::exists(answer_));
    EXPECT_EQ(ui_->model().pixelMapFile().fileName(), answer_);
    EXPECT_FALSE(ui_->model().pixelMapFile().needsSave());
    // The saved document reads back.
    ASSERT_TRUE(files.openPixelMap(answer_));
}

// A file that cannot be read is refused and the open document stays; a
// document whose folder is locked is not written, stays unsaved, and its
// file keeps what was saved before.
// The next launch opens the document of the last run; one whose read never
// finished asks first, and Cancel forgets it.
// A second open while one is being built would be applied over it, or under
// it, whichever build ends last: every way in refuses it and says so, until
// the first is applied, also from the event loop that applying it turns.
TEST_F(FileCommands, OneDocumentOpensAtATime) {
    RecordingLogPanel log;
    PmFileCommands& files = ui_->fileCommands();
    ASSERT_TRUE(files.openPixelMap(dir_.filePath("001.B.pmap")));
    write(dir_.filePath("004.D.pmap"), 3);
    std::optional<bool> first, second;
    files.openPixelMapInBackground(dir_.filePath("004.D.pmap"), {}, [&](bool opened) { first = opened; });
    ASSERT_TRUE(files.isOpening());
    files.openPixelMapInBackground(dir_.filePath("000.A.pmap"), {}, [&](bool opened) { second = opened; });
    EXPECT_EQ(second, std::optional<bool>(false));
    EXPECT_FALSE(files.openPixelMap(dir_.filePath("000.A.pmap")));
    files.onRevertToSaved();
    EXPECT_EQ(log.lines.filter("Another pixel map file is still opening. " + dir_.filePath("000.A.pmap")).size(), 2)
        << log.lines.join("\n").toStdString();
    EXPECT_EQ(log.lines.filter("Another pixel map file is still opening. " + dir_.filePath("001.B.pmap")).size(), 1);
    bool idleBeforeApplied = false;
    QTimer everyPass;
    QObject::connect(&everyPass, &QTimer::timeout,
                     [&] { idleBeforeApplied |= !first && !files.isOpening(); });
    everyPass.start(0);
    ASSERT_TRUE(processUntil([&] { return first.has_value(); }, 20000));
    EXPECT_FALSE(idleBeforeApplied);
    EXPECT_TRUE(*first);
    EXPECT_EQ(fixtureCount(), 3u);
    EXPECT_EQ(ui_->model().pixelMapFile().fileName(), dir_.filePath("004.D.pmap"));
}

TEST_F(FileCommands, TheNextLaunchOpensTheLastDocument) {
    const QString path = dir_.filePath("001.B.pmap");
    ASSERT_TRUE(ui_->fileCommands().openPixelMap(path));
    const auto launch = [] {
        auto ui = std::make_unique<PixelMapUI>();
        ui->resize(900, 620);
        ui->show();
        ui->appFinishedLaunching();
        processUntil([&] { return ui->finishedLaunching(); }, 5000);
        return ui;
    };
    ui_.reset();
    ui_ = launch();
    ASSERT_TRUE(ui_->finishedLaunching());
    // The document is read off the main thread once the launch finished.
    processUntil([&] { return ui_->model().pixelMapFile().fileName() == path; }, 10000);
    EXPECT_EQ(ui_->model().pixelMapFile().fileName(), path);
    EXPECT_EQ(fixtureCount(), 2u);
    // The read counts as safe once the reopened document has been drawn.
    processUntil(
        [] { return UserDefaults::standard().string(kFailsafePixMapPatchFileKey) == "success"; },
        5000);
    EXPECT_EQ(UserDefaults::standard().string(kFailsafePixMapPatchFileKey), "success");

    // A run that died while reading leaves the mark behind; a normal close
    // would clear it, so it is set once the program is gone.
    ui_.reset();
    UserDefaults::standard().setObject(kFailsafePixMapPatchFileKey, QStringLiteral("failsafe"));
    AlertProbe probe({{0, "Cancel"}});
    ui_ = launch();
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_EQ(probe.seen[0].text.toStdString(), "Pixel Map File Error");
    EXPECT_EQ(probe.seen[0].informative.toStdString(),
              ("There was a problem the last time this pixel map file was read.\n\nFile:\n" + path).toStdString());
    EXPECT_EQ(probe.seen[0].buttons, QStringList({"Try Again", "Cancel"}));
    EXPECT_TRUE(ui_->model().pixelMapFile().fileName().isEmpty());
    EXPECT_TRUE(UserDefaults::standard().string(kPixMapPatchFileKey).isEmpty());

    // A last document that is there but does not read is not offered again
    // at the next launch.
    ui_.reset();
    const QString broken = dir_.filePath("007.Broken.pmap");
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    UserDefaults::standard().setObject(kPixMapPatchFileKey, broken);
    UserDefaults::standard().setObject(kFailsafePixMapPatchFileKey, QStringLiteral("success"));
    AlertProbe brokenProbe({AlertAnswer{Qt::Key_Return, {}}});
    ui_ = launch();
    processUntil([] { return UserDefaults::standard().string(kPixMapPatchFileKey).isEmpty(); }, 10000);
    EXPECT_TRUE(UserDefaults::standard().string(kPixMapPatchFileKey).isEmpty());
    EXPECT_TRUE(ui_->model().pixelMapFile().fileName().isEmpty());
}

// Another program rewrites the open document: the tab asks, and reloads it;
// when the file is then removed the edits stay here, unsaved.
TEST_F(FileCommands, AFileChangedOrRemovedOnDiskIsNoticed) {
    const QString path = dir_.filePath("001.B.pmap");
    ASSERT_TRUE(ui_->fileCommands().openPixelMap(path));
    ASSERT_EQ(fixtureCount(), 2u);
    processUntil([] { return false; }, 1100);
    {
        AlertProbe probe({{0, "Reload from file"}});
        write(path, 4);
        ASSERT_TRUE(processUntil([&] { return !probe.seen.empty(); }, 5000));
        EXPECT_EQ(probe.seen[0].text.toStdString(), "File Changed on Disk");
        EXPECT_EQ(probe.seen[0].informative.toStdString(), ("Pixel Map file changed on disk.\n\nFile:\n" + path).toStdString());
        EXPECT_EQ(probe.seen[0].buttons, QStringList({"Reload from file", "Cancel"}));
        ASSERT_TRUE(processUntil([&] { return fixtureCount() == 4u; }, 2000));
    }
    {
        AlertProbe probe({{0, "OK"}});
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(processUntil([&] { return !probe.seen.empty(); }, 5000));
        EXPECT_EQ(probe.seen[0].text.toStdString(), "File Not Found");
        processUntil([] { return false; }, 100);
        EXPECT_TRUE(ui_->model().pixelMapFile().needsSave());
        EXPECT_EQ(fixtureCount(), 4u);
    }
    // The document's folder renamed away takes the file with it.
    const QString folder = dir_.filePath("Kelo/PixelMapping");
    ASSERT_TRUE(QDir().mkpath(folder));
    write(folder + "/002.Moved.pmap", 1);
    ASSERT_TRUE(ui_->fileCommands().openPixelMap(folder + "/002.Moved.pmap"));
    processUntil([] { return false; }, 1100);
    AlertProbe probe({{0, "OK"}});
    ASSERT_TRUE(QDir().rename(folder, dir_.filePath("Kelo/Elsewhere")));
    ASSERT_TRUE(processUntil([&] { return !probe.seen.empty(); }, 5000)) << "not noticed";
    EXPECT_EQ(probe.seen[0].text.toStdString(), "File Not Found");
}

TEST_F(FileCommands, UnreadableAndLockedFiles) {
    PmFileCommands& files = ui_->fileCommands();
    const QString locked = dir_.filePath("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    const QString path = locked + "/004.Locked.pmap";
    write(path, 3);
    ASSERT_TRUE(files.openPixelMap(path));
    // A folder in a file's place, and a file nobody may read (which root,
    // as the tests' namespace makes us, still reads).
    ASSERT_TRUE(QDir().mkdir(dir_.filePath("005.Folder.pmap")));
    write(dir_.filePath("006.Unreadable.pmap"), 1);
    QFile::setPermissions(dir_.filePath("006.Unreadable.pmap"), QFileDevice::Permissions());
    QStringList unreadable{dir_.filePath("005.Folder.pmap")};
    if (QFile probe(dir_.filePath("006.Unreadable.pmap")); !probe.open(QIODevice::ReadOnly))
        unreadable << probe.fileName();
    for (const QString& bad : unreadable) {
        EXPECT_FALSE(files.openPixelMap(bad)) << bad.toStdString();
        EXPECT_EQ(ui_->model().pixelMapFile().fileName(), path);
        EXPECT_EQ(fixtureCount(), 3u);
    }

    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray saved = before.readAll();
    before.close();
    ui_->model().fixList(0).front()->setMSelected(true);
    ui_->nudge(1, 0);
    ASSERT_TRUE(ui_->model().pixelMapFile().needsSave());
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool root = [&] {
        QFile probe(locked + "/probe");
        return probe.open(QIODevice::WriteOnly) && probe.remove();
    }();
    if (root) {
        // Root writes into any folder: a folder put in the file's place
        // stands for the file that cannot be replaced.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    }
    bool canceled = false;
    const bool written = files.doPixelMapSave("Save Modified Pixel Map File", &canceled);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(written);
    EXPECT_TRUE(canceled);
    EXPECT_TRUE(ui_->model().pixelMapFile().needsSave());
    EXPECT_EQ(QDir(locked).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"004.Locked.pmap"})
        << "nothing left beside it";
    if (root) return;
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), saved);
}

// File › Save and Save As write in the background: "saved file" is said
// once the file is written, not when the write begins (and a Save As never
// says it opened the copy); a write that fails says so, never that the file
// was saved, and leaves the document unsaved.
TEST_F(FileCommands, SavedIsSaidOnceTheBackgroundSaveHasWrittenTheFile) {
    PmFileCommands& files = ui_->fileCommands();
    struct Case {
        const char* name;
        bool saveAs;
        bool fails;
    };
    const Case cases[] = {{"007.Saved", false, false}, {"008.Fails", false, true},
                          {"009.SavedAs", true, false}, {"010.FailsAs", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.filePath(QString(c.name) + ".pmap");
        const QString target = c.saveAs ? dir_.filePath(QString(c.name) + ".Copy.pmap") : path;
        write(path, 3);
        ASSERT_TRUE(files.openPixelMap(path));
        ui_->model().fixList(0).front()->setMSelected(true);
        ui_->nudge(1, 0);
        if (c.fails) {
            // A folder in the file's place: not even root replaces it.
            QFile::remove(target);
            ASSERT_TRUE(QDir().mkpath(target + "/inside"));
        }
        RecordingLogPanel log;
        if (c.saveAs) {
            answer_ = target;
            EXPECT_TRUE(files.saveAsPath(path));
        } else {
            files.onSavePixelMap();
        }
        OmPixelMapFile& file = ui_->model().pixelMapFile();
        EXPECT_EQ(file.backgroundSavesRunning(), 1) << "written on the main thread";
        EXPECT_EQ(file.fileName(), target);
        EXPECT_TRUE(log.lines.filter("saved file").isEmpty()) << "said before the file is written";
        ASSERT_TRUE(processUntil([&] { return file.backgroundSavesRunning() == 0; }, 30000));
        EXPECT_EQ(log.lines.filter("saved file " + target).size(), c.fails ? 0 : 1)
            << log.lines.join("\n").toStdString();
        EXPECT_EQ(log.lines.filter("opened file").size(), 0) << log.lines.join("\n").toStdString();
        EXPECT_EQ(log.lines.filter("cannot write").size(), c.fails ? 1 : 0)
            << log.lines.join("\n").toStdString();
        EXPECT_EQ(file.needsSave(), c.fails);
        EXPECT_EQ(UserDefaults::standard().string(kPixMapPatchFileKey), c.fails ? path : target)
            << "the next launch opens a file that was never written";
        if (c.fails) {
            ASSERT_TRUE(QDir(target).removeRecursively());
        }
    }
}

TEST_F(FileCommands, SaveAsClashAndTheQuitQuestion) {
    PmFileCommands& files = ui_->fileCommands();
    ASSERT_TRUE(files.openPixelMap(dir_.filePath("000.A.pmap")));
    const QByteArray before = [&] {
        QFile f(dir_.filePath("000.A.pmap"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    answer_ = dir_.filePath("005.Clash.pmap");
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_FALSE(files.saveAsPath(dir_.filePath("000.A.pmap")));
        ASSERT_EQ(probe.seen.size(), 1u);
        EXPECT_EQ(probe.seen[0].buttons, QStringList({"Save Anyway", "Cancel", "Show in File Manager..."}));
    }
    EXPECT_FALSE(QFile::exists(answer_));
    EXPECT_EQ(ui_->model().pixelMapFile().fileName(), dir_.filePath("000.A.pmap"));

    // Save As to a free name: the copy becomes the document, the old file
    // stays as it was.
    answer_ = dir_.filePath("006.Copy.pmap");
    EXPECT_TRUE(files.saveAsPath(dir_.filePath("000.A.pmap")));
    EXPECT_EQ(ui_->model().pixelMapFile().fileName(), answer_);
    QFile old(dir_.filePath("000.A.pmap"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);

    // Unsaved edits at quit: Cancel keeps running, Discard closes.
    ui_->model().fixList(0).front()->setMSelected(true);
    ui_->nudge(1, 0);
    {
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_FALSE(ui_->applicationShouldTerminate());
    }
    EXPECT_TRUE(ui_->model().pixelMapFile().needsSave());
    {
        AlertProbe probe({{0, "Discard Edits & Quit"}});
        EXPECT_TRUE(ui_->applicationShouldTerminate());
    }
    EXPECT_FALSE(ui_->model().pixelMapFile().isOpen());
}

}  // namespace

KELO_TEST_MAIN_GUI()
