// Restoring all-settings archives into a content root on a temporary tree:
// what is copied where, what is left out (other items, symbolic links),
// limits, and failures that leave the root untouched.

#include "outputs/panel/KlSettingsArchives.h"
#include "outputs/MixPanelHost.h"
#include "outputs/OutputsTestSupport.h"
#include "platform/AtomicFileWriter.h"
#include "platform/PropertyList.h"
#include "support/OwnMountNamespace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Drives settings-archive restores against real files and checks both the reported result and what
// the disk holds afterwards. The first fixture builds an archive folder and an already populated
// root in a fresh temporary tree for each test; a test then spoils one side if it needs to, calls
// the restore, and compares flags, error, summary and file contents. The mixes test instead
// restores single property lists into a panel host and looks at the mix table, which is shared
// state, so its one successful restore has to come last.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An unopenable file yields a marker instead of an empty array, so a single comparison tells a
// missing file from an empty one.
QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class AllSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        archives = tree.path() + "/archive/AllSettings";
        root = tree.path() + "/root";
        const QString a = archives + "/" + name;
        write(a + "/KeloPrefs.plist", "new prefs");
        write(a + "/Media/001/Clip.plist", "new clip");
        // Lies beside a file that is restored, so leaving it out must depend on the file itself
        // and not on its folder.
        write(a + "/Media/001/clip.mov", "not restored");
        write(a + "/Models/Model.plist", "new model");
        write(a + "/PixelMapping/Stage.pmap", "new map");
        write(a + "/Media_Report.txt", "report");
        // The root starts with one file to be overwritten, one folder to be replaced whole and one
        // file the archive lacks, which must survive.
        write(root + "/KeloPrefs.plist", "old prefs");
        write(root + "/PixelMapping/Old.pmap", "old map");
        write(root + "/Media/001/Other.plist", "kept");
        // Outside both the archive and the root; it can reach the root only through a followed
        // link.
        write(tree.path() + "/secret.plist", "outside");
    }
    QTemporaryDir tree;
    QString archives, root;
    const QString name = "AllSettings_4.2_2026_01_02_03_04_05";
};

TEST_F(AllSettings, RestoresPreferencesModelsAndPixelMapsOnly) {
    ASSERT_TRUE(QFile::link(tree.path() + "/secret.plist", archives + "/" + name + "/Linked.plist"));
    const auto r = KlSettingsArchives::restoreAllSettingsFrom(archives, name, root);
    EXPECT_TRUE(r.error.isNull()) << qPrintable(r.error);
    EXPECT_TRUE(r.restored);
    EXPECT_EQ(read(root + "/KeloPrefs.plist"), "new prefs");
    EXPECT_EQ(read(root + "/Media/001/Clip.plist"), "new clip");
    // Media is merged file by file, so a file absent from the archive stays, whereas PixelMapping
    // loses its old contents.
    EXPECT_EQ(read(root + "/Media/001/Other.plist"), "kept");
    EXPECT_FALSE(QFile::exists(root + "/Media/001/clip.mov"));
    EXPECT_EQ(read(root + "/Models/Model.plist"), "new model");
    EXPECT_EQ(read(root + "/PixelMapping/Stage.pmap"), "new map");
    EXPECT_FALSE(QFile::exists(root + "/PixelMapping/Old.pmap"));  // the folder is replaced
    EXPECT_FALSE(QFile::exists(root + "/Media_Report.txt"));
    EXPECT_FALSE(QFileInfo::exists(root + "/Linked.plist"));  // links are not followed
    EXPECT_TRUE(r.summary.startsWith("Restored Files from Source Archive Folder:\n" + archives + "/" + name +
                                     "\n\nDestination Files:\n"));
    EXPECT_TRUE(r.summary.contains("\n" + root + "/KeloPrefs.plist"));
    // No working file with "restore" in its name may remain at the top of the root, hidden ones
    // included.
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden).filter("restore").size(), 0);
}

TEST_F(AllSettings, UnknownOrEscapingNamesAndLinkedArchivesRestoreNothing) {
    // The link leads to the valid archive, so only its being a link can explain the refusal.
    ASSERT_TRUE(QFile::link(archives + "/" + name, archives + "/Linked"));
    // From archive/AllSettings, "../../root" climbs to the tree and lands on the existing root,
    // and the empty name would mean the archives folder itself. Both exist on disk, so a mere
    // existence check would let them through.
    for (const QString& bad : {QString("AllSettings_none"), QString("../../root"), QString(".."), QString(),
                               QString("Linked")}) {
        const auto r = KlSettingsArchives::restoreAllSettingsFrom(archives, bad, root);
        EXPECT_FALSE(r.restored) << qPrintable(bad);
        EXPECT_TRUE(r.summary.startsWith("Failed to Restore\n")) << qPrintable(bad);
    }
    EXPECT_EQ(read(root + "/KeloPrefs.plist"), "old prefs");
}

TEST_F(AllSettings, ArchivesBeyondTheLimitsAreRefused) {
    QFile big(archives + "/" + name + "/Huge.plist");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // This file alone exceeds the limit by one byte, whatever the other files add.
    ASSERT_TRUE(big.resize(KlSettingsArchives::kMaxAllSettingsBytes + 1));  // sparse
    big.close();
    const auto r = KlSettingsArchives::restoreAllSettingsFrom(archives, name, root);
    EXPECT_FALSE(r.restored);
    EXPECT_TRUE(r.error.contains("larger than")) << qPrintable(r.error);
    EXPECT_EQ(read(root + "/KeloPrefs.plist"), "old prefs");
}

// A root on a full or read-only file system: nothing is restored, the
// failure says the system's reason, and the root holds what it held.
TEST_F(AllSettings, AFullOrReadOnlyRootKeepsItsFilesAndSaysWhy) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    const QString small = tree.path() + "/small";
    ASSERT_TRUE(QDir().mkpath(small));
    ASSERT_TRUE(ownmount::mountTmpfs(small, 64 * 1024));
    // Written while the mount still accepts files. The loop then spoils this same mount once per
    // state, so the old contents must survive every round.
    write(small + "/KeloPrefs.plist", "old prefs");
    write(small + "/PixelMapping/Old.pmap", "old map");
    for (const auto& state : ownmount::kBadDisks) {
        SCOPED_TRACE(state.state);
        ASSERT_TRUE(ownmount::makeBad(small, state));
        const auto r = KlSettingsArchives::restoreAllSettingsFrom(archives, name, small);
        EXPECT_FALSE(r.restored);
        EXPECT_TRUE(r.error.endsWith(": " + AtomicFileWriter::reasonFor(state.error))) << qPrintable(r.error);
        EXPECT_TRUE(r.summary.startsWith("Failed to Restore\n")) << qPrintable(r.summary);
        EXPECT_EQ(read(small + "/KeloPrefs.plist"), "old prefs");
        EXPECT_EQ(read(small + "/PixelMapping/Old.pmap"), "old map");
        // The exact listing, hidden names included, would expose any leftover temporary file. The
        // test itself never writes "filler"; it comes with the spoiled disk.
        EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                  QStringList({"KeloPrefs.plist", "PixelMapping", "filler"}));
    }
}

// An item that cannot be written (a file stands where its folder goes)
// stops the restore part-way: what was replaced before it stays and is
// named, the items after it are left, and the failure says which item and
// the system's reason, as the log does.
TEST_F(AllSettings, AnItemThatCannotBeWrittenStopsItAndSaysWhichAndWhy) {
    // The folder already holds Other.plist and must go before a plain file can take its name.
    ASSERT_TRUE(QDir(root + "/Media/001").removeRecursively());
    write(root + "/Media/001", "in the way");
    const auto r = KlSettingsArchives::restoreAllSettingsFrom(archives, name, root);
    // True together with an error: the flag says something was replaced, not that everything was.
    EXPECT_TRUE(r.restored);
    EXPECT_FALSE(r.canceled);
    EXPECT_EQ(r.error.toStdString(),
              ("Cannot create the folder of \"" + root +
               "/Media/001/Clip.plist\": " + AtomicFileWriter::reasonFor(EEXIST))
                  .toStdString());
    // The failure comes first, then only the destinations really written, here the preferences
    // alone.
    EXPECT_EQ(
        r.summary.toStdString(),
        ("Failed to Restore\n" + r.error + "\n\nRestored Files from Source Archive Folder:\n" +
         archives + "/" + name + "\n\nDestination Files:\n" + root + "/KeloPrefs.plist")
            .toStdString());
    EXPECT_EQ(read(root + "/KeloPrefs.plist"), "new prefs");
    EXPECT_EQ(read(root + "/Media/001"), "in the way");
    EXPECT_EQ(read(root + "/Models/Model.plist"), "<missing>");
    // The old map's survival shows that replacing the folder had not begun when the restore
    // stopped.
    EXPECT_EQ(read(root + "/PixelMapping/Old.pmap"), "old map");
}

class OutputsArchive : public MixTableTest {};

TEST_F(OutputsArchive, OnlyAPlainFileHoldingUsableMixesIsRestored) {
    QTemporaryDir folder;
    const QByteArray good = PropertyList::write(QVariantMap{{"mixes", sampleMixes()}}, PropertyList::Format::Xml);
    write(folder.path() + "/Good.plist", good);
    write(folder.path() + "/NoMixes.plist", PropertyList::write(QVariantMap{{"other", 1}}, PropertyList::Format::Xml));
    // Has the expected "mixes" key, but its content is unusable, so finding the key is not enough.
    write(folder.path() + "/BadMixes.plist",
          PropertyList::write(QVariantMap{{"mixes", QVariantMap{{"abc", 1}}}}, PropertyList::Format::Xml));
    write(folder.path() + "/Junk.plist", "<?xml garbage");
    ASSERT_TRUE(QFile::link(folder.path() + "/Good.plist", folder.path() + "/Link.plist"));
    QFile big(folder.path() + "/Big.plist");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Starts with the bytes of the good file, then grows to one byte past the limit.
    big.write(good);
    ASSERT_TRUE(big.resize(KlSettingsArchives::kMaxMixesArchiveBytes + 1));
    big.close();
    // The good file stands first so that mid(1) yields just the bad ones. They are all listed, so
    // being unlisted cannot be why they fail.
    const QStringList list{"Good.plist", "NoMixes.plist", "BadMixes.plist", "Junk.plist", "Link.plist", "Big.plist"};
    MixPanelHost panel;
    for (const QString& bad : list.mid(1)) {
        EXPECT_FALSE(KlSettingsArchives::restoreOutputsFrom(folder.path(), list, bad, panel)) << qPrintable(bad);
        EXPECT_TRUE(MixRectangle::mixRectangles().empty()) << qPrintable(bad);
    }
    EXPECT_FALSE(KlSettingsArchives::restoreOutputsFrom(folder.path(), list, "Missing.plist", panel));
    // Failed restores must not leave an undo step behind.
    EXPECT_TRUE(panel.undoNames.isEmpty());
    // Runs after the failures because it fills the table they need to find empty.
    EXPECT_TRUE(KlSettingsArchives::restoreOutputsFrom(folder.path(), list, "Good.plist", panel));
    EXPECT_EQ(MixRectangle::rebuildDict(), sampleMixes());
    // A named step: the Edit menu says what Undo would take back.
    EXPECT_EQ(panel.undoNames, QStringList{"Restore From Archive"});
}

TEST(ArchiveMenus, HiddenFinderFilesGetNoItem) {
    // ".DSx" is dropped too, so the match is wider than the exact name ".DS_Store"; the remaining
    // names keep their order.
    EXPECT_EQ(KlSettingsArchives::menuEntries({".DS_Store", "A.plist", ".DSx", "B"}), (QStringList{"A.plist", "B"}));
    EXPECT_TRUE(KlSettingsArchives::menuEntries({".DS_Store"}).isEmpty());
}

}  // namespace

KELO_TEST_MAIN()
