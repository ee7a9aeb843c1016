/*
 * Checks how the settings object reads a property list, repairs or replaces what it cannot use,
 * and writes the result back. A test typically prepares something at the fixture's path, builds a
 * KeloRemoteSettings on it, calls loadSettings, with an older copy as fallback in some cases, and
 * then looks at the values in memory, at loadProblem and at what save leaves on disk. The load
 * comes first, since save writes what the load settled on. A rejected file moves to the same path
 * with ".bad" added, so loops over several cases clear that name between rounds. Tests of full and
 * read-only disks mount small file systems in a mount namespace of their own.
 */
#include "app/KeloRemoteSettings.h"

#include "platform/AtomicFileWriter.h"
#include "platform/PropertyList.h"
#include "support/OwnMountNamespace.h"
#include "support/ReleasedFifo.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <optional>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The "sub" folder does not exist when a test begins. Tests that need a file there make the folder
// through writeFile or mkpath, while the first-run test leaves it to save. Each test gets a fresh
// fixture and so a fresh temporary folder.
class KeloRemoteSettingsTest : public ::testing::Test {
protected:
    QString path() const { return dir_.path() + "/sub/KeloRemote.plist"; }
    // Opening with WriteOnly truncates, so a loop can call this again without traces of the case
    // before. A failed ASSERT returns from this helper only; the calling test records the failure
    // and runs on.
    void writeFile(const QByteArray& data) {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    void writePlist(const QVariantMap& root) {
        writeFile(PropertyList::write(root, PropertyList::Format::Xml));
    }
    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. Whatever the
    // test wrote, the saved file must be XML; a root that is no dictionary comes back as an empty
    // map.
    QVariantMap readBack() const {
        QFile f(path());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        PropertyList::Format format{};
        const QVariant v = PropertyList::read(f.readAll(), nullptr, &format);
        EXPECT_EQ(format, PropertyList::Format::Xml);
        return v.toMap();
    }
    QTemporaryDir dir_;
};

// No file and no fallback: the defaults alone are in use. In memory they are numbers, on disk they
// are text, so 116.f is saved as "116" and true as "1".
TEST_F(KeloRemoteSettingsTest, FirstRunWritesOneDefaultLayout) {
    KeloRemoteSettings s(path());
    s.loadSettings();
    const CurrentLayoutSettings n = s.loadLayoutSettings();
    EXPECT_EQ(n.thumbHeight, 72);
    EXPECT_EQ(n.breakoutHeight, 116.f);
    EXPECT_EQ(n.breakoutNumColumns, 1);
    EXPECT_EQ(n.numColumns, 1);
    EXPECT_TRUE(n.showSelectedServerOnly);
    EXPECT_FLOAT_EQ(n.aspect, 4.f / 3.f);
    ASSERT_TRUE(s.save());

    const QVariantMap root = readBack();
    EXPECT_EQ(root.value("active_keloes"), QVariant(QVariantMap{}));
    EXPECT_EQ(root.value("curr_layout"), QVariant(QString("0")));
    const QVariantList layouts = root.value("layouts").toList();
    ASSERT_EQ(layouts.size(), 1);
    const QVariantMap layout = layouts[0].toMap();
    EXPECT_EQ(layout.value("monitor"), QVariant(QVariantList{}));
    // The default is a list holding one empty list, not an empty list. The inner list is wrapped
    // in a QVariant explicitly so that the braces cannot be taken as a plain copy of it.
    EXPECT_EQ(layout.value("breakouts"), QVariant(QVariantList{QVariant(QVariantList{})}));
    const QVariantMap expected{{"breakout_cols", "1"},
                               {"height", "72"},
                               {"breakoutheight", "116"},
                               {"hud_height", "72"},
                               {"showSelectedServerOnly", "1"}};
    // The whole map is compared, so an additional key fails as well as a missing one. The column
    // count and the aspect have defaults in memory but are not written.
    EXPECT_EQ(layout.value("layout_settings").toMap(), expected);
}

// The stored index may be a number or text. With two layouts, 1 and "1" choose B, while 5, -1,
// "garbage" and a list all fall back to layout 0, which is A with 3 columns.
TEST_F(KeloRemoteSettingsTest, CurrentLayoutIndex) {
    const QVariantMap two{{"monitor", QVariantList{QVariantMap{{"name", "A"}}}},
                          {"layout_settings", QVariantMap{{"columns", "3"}}}};
    // A column count of 0 is read as 1, which is why the cases that choose B expect 1.
    const QVariantMap one{{"monitor", QVariantList{QVariantMap{{"name", "B"}}}},
                          {"layout_settings", QVariantMap{{"columns", 0}}}};
    struct Case {
        QVariant curr;
        QString firstServer;
        int columns;
    } cases[] = {{5, "A", 3}, {-1, "A", 3},        {"1", "B", 1},
                 {1, "B", 1}, {"garbage", "A", 3}, {QVariantList{}, "A", 3}};
    for (const Case& c : cases) {
        writePlist({{"curr_layout", c.curr}, {"layouts", QVariantList{two, one}}});
        KeloRemoteSettings s(path());
        s.loadSettings();
        SCOPED_TRACE(c.curr.toString().toStdString());
        EXPECT_EQ(s.keloList().value(0).toMap().value("name").toString(), c.firstServer);
        EXPECT_EQ(s.loadLayoutSettings().numColumns, c.columns);
    }
}

// The load adds a layout but leaves the index as stored: "3" stays although only layout 0 exists.
TEST_F(KeloRemoteSettingsTest, EmptyLayoutsGainsOneAndKeepsCurrLayout) {
    writePlist({{"curr_layout", "3"}, {"layouts", QVariantList{}}});
    KeloRemoteSettings s(path());
    s.loadSettings();
    EXPECT_EQ(s.settings().value("layouts").toList().size(), 1);
    EXPECT_EQ(s.settings().value("curr_layout"), QVariant(QString("3")));
}

// Each wrong value is replaced where it stands and its neighbours are kept. The display name 7
// becomes the server's own name "srv2", the 5 is dropped from the monitor list, and "x" gives way
// to the default breakouts. The text in place of the second layout turns into a layout instead of
// being removed, so the list keeps its length of 2 and the index of a layout still fits.
TEST_F(KeloRemoteSettingsTest, WrongTypesAreReplacedOneByOne) {
    writePlist(
        {{"active_keloes", QVariantMap{{"srv1", "Stage"}, {"srv2", 7}}},
         {"layouts",
          QVariantList{QVariantMap{{"monitor", QVariantList{QVariantMap{{"name", "srv1"}}, 5}},
                                   {"breakouts", "x"},
                                   {"layout_settings", QVariantList{}}},
                       "not a layout"}}});
    KeloRemoteSettings s(path());
    s.loadSettings();
    EXPECT_EQ(s.activeKeloes(), (QVariantMap{{"srv1", "Stage"}, {"srv2", "srv2"}}));
    EXPECT_EQ(s.keloList(), (QVariantList{QVariantMap{{"name", "srv1"}}}));
    const QVariantList layouts = s.settings().value("layouts").toList();
    ASSERT_EQ(layouts.size(), 2);
    EXPECT_EQ(layouts[0].toMap().value("breakouts"),
              QVariant(QVariantList{QVariant(QVariantList{})}));
    EXPECT_EQ(layouts[0].toMap().value("layout_settings").toMap().value("height"), "72");
    EXPECT_TRUE(layouts[1].toMap().contains("monitor"));
}

// A file that reads but holds a value of the wrong type is set aside as it
// was before the next save replaces that value, and said; its values of the
// right type stay in use, the older copy given as the fallback unused.
TEST_F(KeloRemoteSettingsTest, AFileWithAValueOfTheWrongTypeIsSetAsideAndTheRestKept) {
    const QVariantList layouts{
        QVariantMap{{"monitor", QVariantList{QVariantMap{{"name", "srv1"}}}}}};
    // "replaced" is the text expected in the brackets of the load problem. The second case has two
    // faults in one file, which are named in one message with a comma between them. In the first
    // two cases no usable display name is left, so srv1 is shown under its own name; the third
    // still has "Stage".
    const struct {
        const char* what;
        QVariantMap root;
        QString replaced;
        QString shownAs;
    } cases[] = {
        {"active_keloes as text",
         {{"active_keloes", "srv1"}, {"layouts", layouts}},
         "\"active_keloes\" is not a dictionary",
         "srv1"},
        {"a display name as a number and curr_layout as a list",
         {{"active_keloes", QVariantMap{{"srv1", 7}}},
          {"curr_layout", QVariantList{}},
          {"layouts", layouts}},
         "\"curr_layout\" is not text or a number, the display name of srv1 is not text",
         "srv1"},
        {"a layout's breakouts as text",
         {{"active_keloes", QVariantMap{{"srv1", "Stage"}}},
          {"layouts",
           QVariantList{QVariantMap{{"monitor", QVariantList{QVariantMap{{"name", "srv1"}}}},
                                    {"breakouts", "x"}}}}},
         "\"breakouts\" of layout 0 is not a list",
         "Stage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy left by the previous case would let this one pass without setting anything aside.
        QFile::remove(path() + ".bad");
        writePlist(c.root);
        QFile original(path());
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        KeloRemoteSettings s(path());
        // The fallback holds a server that the file does not. The comparison of the whole map
        // below fails if "old" is mixed in.
        s.loadSettings(QVariantMap{{"active_keloes", QVariantMap{{"old", "Old"}}}});
        EXPECT_EQ(
            s.loadProblem(),
            QStringLiteral("Settings file %1 holds values of the wrong type (%2); kept as %1.bad")
                .arg(path(), c.replaced));
        EXPECT_EQ(s.keloList(), (QVariantList{QVariantMap{{"name", "srv1"}}}));
        // Still an added server, under a display name of its own when it had one.
        EXPECT_EQ(s.activeKeloes(), (QVariantMap{{"srv1", c.shownAs}}));
        // Saving comes before the copy is compared: the save replaces the file at the path, and
        // the copy must still hold the original bytes afterwards.
        ASSERT_TRUE(s.save());
        QFile bad(path() + ".bad");
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
        EXPECT_EQ(bad.readAll(), bytes);
        EXPECT_EQ(readBack().value("layouts").toList().value(0).toMap().value("monitor"),
                  QVariant(QVariantList{QVariantMap{{"name", "srv1"}}}));
    }
    // What it saved reads whole: nothing more is set aside.
    QFile::remove(path() + ".bad");
    KeloRemoteSettings s(path());
    s.loadSettings();
    EXPECT_TRUE(s.loadProblem().isNull()) << s.loadProblem().toStdString();
    EXPECT_FALSE(QFileInfo::exists(path() + ".bad"));
}

TEST_F(KeloRemoteSettingsTest, UnusableFileIsKeptAsBadAndFallbackUsed) {
    const QByteArray good =
        PropertyList::write(QVariantMap{{"layouts", QVariantList{}}}, PropertyList::Format::Xml);
    // Four ways to be unusable as a whole: plain text, XML cut off half-way, a binary list that is
    // damaged after its header, and a sound list whose root is an array instead of a dictionary.
    // The length 12 is given because the bytes contain a zero, where a plain C string would end.
    const QByteArray cases[] = {
        "not a plist at all",
        good.left(good.size() / 2),
        QByteArray("bplist00\xff\xff\x00\x01", 12),
        PropertyList::write(QVariantList{1, 2}, PropertyList::Format::Xml),
    };
    for (const QByteArray& bytes : cases) {
        writeFile(bytes);
        QFile::remove(path() + ".bad");
        KeloRemoteSettings s(path());
        // Nothing in these files can be kept, so the fallback supplies the settings, and the save
        // that follows writes them to the path the bad file was moved from.
        s.loadSettings(QVariantMap{{"active_keloes", QVariantMap{{"old", "Old"}}}});
        EXPECT_EQ(s.activeKeloes().value("old"), "Old");
        QFile bad(path() + ".bad");
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
        EXPECT_EQ(bad.readAll(), bytes);
        ASSERT_TRUE(s.save());
        EXPECT_EQ(readBack().value("active_keloes").toMap().value("old"), "Old");
    }
}

TEST_F(KeloRemoteSettingsTest, HugeFileIsRefusedUnread) {
    writeFile({});
    // Growing the empty file by resize gives it its length without writing 100 MiB of data. The
    // copy set aside must have the same 104857600 bytes, while the settings start from the default
    // layout.
    ASSERT_TRUE(QFile::resize(path(), 100 * 1024 * 1024));
    KeloRemoteSettings s(path());
    s.loadSettings();
    EXPECT_EQ(s.settings().value("layouts").toList().size(), 1);
    EXPECT_EQ(QFileInfo(path() + ".bad").size(), 100 * 1024 * 1024);
}

// Root ignores a folder's permissions, not a full or read-only file
// system: the old file stays byte for byte and the system's reason is given,
// for a file that does not fit, a folder mounted read-only and a folder that
// cannot be made there.
TEST_F(KeloRemoteSettingsTest, FailedWriteLeavesOldFileAndReportsError) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    const QString folder = QFileInfo(path()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(ownmount::mountTmpfs(folder, 64 * 1024));
    QVariantMap keloes;
    for (int i = 0; keloes.size() < 20; ++i) keloes.insert(QString("Kelo %1").arg(i), QString("Stage %1").arg(i));
    writePlist({{"active_keloes", keloes}});
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();

    // The cases share one mount and build on each other, so their order counts. The disk is filled
    // while it can still be written, then made read-only, and the third case needs no step of its
    // own because the mount is still read-only.
    struct Case {
        const char* name;
        std::function<bool()> prepare;
        QString where;
        int error;
    } cases[] = {
        {"full", [&] { return ownmount::fillUntilFull(folder); }, path(), ENOSPC},
        {"read-only", [&] { return ownmount::remountReadOnly(folder); }, path(), EROFS},
        {"folder not made", [] { return true; }, folder + "/new/KeloRemote.plist", EROFS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.prepare());
        KeloRemoteSettings s(c.where);
        // In the first two cases the file supplies these servers. In the third there is no file at
        // the new path, so they come from the fallback.
        s.loadSettings(QVariantMap{{"active_keloes", keloes}});
        // Far more than the file held: it would be cut short where it ran out.
        s.setActiveKeloes({{"only", QString(8000, 'x')}});
        QString error;
        EXPECT_FALSE(s.save(&error));
        EXPECT_EQ(error, AtomicFileWriter::reasonFor(c.error));
        // Reads the fixture's path and not the case's own, so the third case also shows that the
        // existing file was left alone.
        EXPECT_EQ(readBack().value("active_keloes").toMap(), keloes);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), old);
        file.close();
        // Keeps only names that begin with a dot: a failed save must not leave a hidden working
        // file next to the settings.
        EXPECT_EQ(QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\.")),
                  QStringList());
    }
}

// An unreadable file is set aside by a rename, which a full disk still
// takes; on a read-only one it cannot be, the load says why, and a copy
// left there by an earlier load is not passed off as this file's.
TEST_F(KeloRemoteSettingsTest, AnUnreadableFileIsSetAsideOnAFullDiskAndSaidWhenItCannotBe) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    for (const auto& disk : ownmount::kBadDisks) {
        SCOPED_TRACE(disk.state);
        const QString folder = QFileInfo(path()).absolutePath();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(ownmount::mountTmpfs(folder, 64 * 1024));
        // An older copy is put in place first. It is 21 bytes long and the new damaged file 6000,
        // so the size tells which of the two stands under ".bad" after the load.
        writeFile("an older damaged file");
        ASSERT_TRUE(QFile::rename(path(), path() + ".bad"));
        writeFile(QByteArray(6000, '<'));
        ASSERT_TRUE(ownmount::makeBad(folder, disk));
        KeloRemoteSettings s(path());
        s.loadSettings();
        // On the full disk the rename replaces the older copy and empties the settings path. On
        // the read-only one the damaged file has to stay where it is, and the message must give
        // the reason instead of naming the copy.
        if (disk.error == ENOSPC) {
            EXPECT_TRUE(s.loadProblem().endsWith("; kept as " + path() + ".bad")) << s.loadProblem().toStdString();
            EXPECT_EQ(QFileInfo(path() + ".bad").size(), 6000);
            EXPECT_FALSE(QFileInfo::exists(path()));
        } else {
            EXPECT_TRUE(s.loadProblem().endsWith("could not keep it aside (" + AtomicFileWriter::reasonFor(EROFS) + ")"))
                << s.loadProblem().toStdString();
            EXPECT_EQ(QFileInfo(path()).size(), 6000);
        }
        // Each disk state begins with a mount of its own, so this one is taken away first; left in
        // place it would also keep the temporary folder from being removed. MNT_DETACH takes it
        // out of the tree even if something on it is still in use.
        ASSERT_EQ(::umount2(QFile::encodeName(folder).constData(), MNT_DETACH), 0);
    }
}

// What stands where the settings go and is no settings file: a FIFO (which
// nothing writes to), a folder, a gigabyte (sparse). Each is refused with
// its reason, unread and without waiting, moved aside whole as ".bad" (the
// same file: nothing is copied), and the next save writes the settings in
// its place.
TEST_F(KeloRemoteSettingsTest, WhatIsNoSettingsFileIsSetAsideUnreadAndSaid) {
    QDir().mkpath(QFileInfo(path()).absolutePath());
    // The FIFO has no "make" step because its object must outlive the load; the loop holds it in
    // an optional instead. The gigabyte is 1 << 30 bytes made by resize, so it takes up hardly any
    // disk space.
    const struct {
        const char* what;
        std::function<bool()> make;
        QString reason;
    } cases[] = {
        {"a folder", [&] { return QDir().mkdir(path()); }, "a folder, not a regular file"},
        {"a gigabyte",
         [&] {
             QFile file(path());
             return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
         },
         QStringLiteral("longer than %1 bytes").arg(KeloRemoteSettings::kMaxFileSize)},
        {"a FIFO", {}, "a FIFO, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case may have left a folder or a file under this name, and each of the two
        // calls removes only one of these kinds.
        QDir(path() + ".bad").removeRecursively();
        QFile::remove(path() + ".bad");
        std::optional<ReleasedFifo> fifo;
        if (c.make)
            ASSERT_TRUE(c.make());
        else
            ASSERT_TRUE(fifo.emplace(path()).made());
        // The inode number is noted before the load. A rename keeps it and a copy would get a new
        // one, which is how the check below tells them apart.
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);
        QElapsedTimer took;
        took.start();
        KeloRemoteSettings s(path());
        s.loadSettings(QVariantMap{{"active_keloes", QVariantMap{{"old", "Old"}}}});
        // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
        // time limit and the released flag both show a load that waited; for the other cases the
        // optional is empty and the flag check passes.
        EXPECT_LT(took.elapsed(), 2000);
        EXPECT_FALSE(fifo && fifo->released()) << "the load waited in the FIFO";
        EXPECT_EQ(s.loadProblem(),
                  QStringLiteral("Settings file %1 unreadable (%2); kept as %1.bad").arg(path(), c.reason));
        struct stat aside {};
        ASSERT_EQ(::stat(QFile::encodeName(path() + ".bad").constData(), &aside), 0);
        EXPECT_EQ(aside.st_ino, before.st_ino) << "moved aside, not copied";
        EXPECT_EQ(s.activeKeloes().value("old"), "Old");
        ASSERT_TRUE(s.save());
        EXPECT_EQ(readBack().value("active_keloes").toMap().value("old"), "Old");
        // The saved file has to go, since neither a folder nor a FIFO can be made under a name
        // that is taken.
        ASSERT_TRUE(QFile::remove(path()));
    }
    // On Linux ru_maxrss is the peak of the whole process in kilobytes, so one look after the loop
    // covers every case. The limit of 409600 kilobytes is well under the gigabyte, which could not
    // have been read into memory whole without passing it.
    rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "kilobytes at most";
}

}  // namespace

KELO_TEST_MAIN_CORE()
