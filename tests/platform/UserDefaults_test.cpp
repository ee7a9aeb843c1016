/*
 * Drives UserDefaults through real files in temporary folders and checks the outcome from two
 * sides: through the object's own getters, and by parsing the file afresh with PropertyList.
 * Values go in by setObject, stay in memory, and reach the disk by synchronize or by the event
 * loop; a second object on the same path then shows what a later start would read. The later tests
 * put something unusable at the path, let two objects write in turn, or take away the room to
 * write. They look at loadProblem after construction, at lastError after a failed write, and at
 * the recorded write problems.
 */
#include "platform/UserDefaults.h"
#include "platform/AtomicFileWriter.h"
#include "platform/FileWriteProblemUI.h"
#include "platform/PropertyList.h"

#include "support/OwnMountNamespace.h"
#include "support/RecordedWriteProblems.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// Parses the file without going through UserDefaults, so a fault in its loading cannot hide one in
// its saving. A file that cannot be opened gives an empty map, the same as a file without values,
// so a comparison with an empty map does not prove that the file exists.
QVariantMap fileContents(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return PropertyList::read(f.readAll()).toMap();
}

TEST(UserDefaults, ValuesKeepTheirTypesThroughTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.plist");
    // The byte array needs its explicit length of 2, since its first byte is a NUL that would end
    // a plain literal. The integer is given as qint64 because the type check below expects exactly
    // the type that is read back.
    const QVariantMap values{
        {"ThrottlePercentage", qint64(75)},
        {"Contrast", 0.5},
        {"isAlwaysOnTop Main Window", true},
        {"isAlwaysOnTop In/Out", true},
        {"name", QString::fromUtf8("Bühne \u2713")},
        {"when", QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30), Qt::UTC)},
        {"blob", QByteArray("\x00\x01", 2)},
        {"windowframe", QVariantList{1, 2.5, "x"}},
        {"nested", QVariantMap{{"a", QVariantMap{{"b", false}}}}},
    };
    {
        // The inner scope destroys this object before the file is read again, so the second one
        // can take its values from the disk alone.
        UserDefaults defaults(path);
        for (auto it = values.begin(); it != values.end(); ++it)
            defaults.setObject(it.key(), it.value());
        defaults.synchronize();
    }
    EXPECT_EQ(fileContents(path), values);
    UserDefaults again(path);
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QVariant v = again.object(it.key());
        EXPECT_EQ(v, it.value()) << qPrintable(it.key());
        // QVariant equality converts between number types, so an int 75 would pass for a qint64
        // 75. Comparing the type ids closes that gap for the top-level values; those inside the
        // list and the nested map are checked by equality alone.
        const int want = it.value().typeId();
        EXPECT_EQ(v.typeId(), want) << qPrintable(it.key());
    }
    EXPECT_EQ(again.integer("ThrottlePercentage"), 75);
    EXPECT_TRUE(again.boolValue("isAlwaysOnTop Main Window"));
    EXPECT_EQ(again.doubleValue("Contrast"), 0.5);
}

TEST(UserDefaults, RegisteredDefaultsAnswerButAreNotWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.plist");
    {
        UserDefaults defaults(path);
        defaults.registerDefaults({{"TextBrightness", 0.8}, {"Contrast", 1.0}});
        EXPECT_TRUE(defaults.contains("TextBrightness"));
        EXPECT_EQ(defaults.doubleValue("TextBrightness"), 0.8);
        // Contrast now exists twice: 1.0 registered and 0.25 set. The set value must win whatever
        // the order of the two calls on the key.
        defaults.setObject("Contrast", 0.25);
        EXPECT_EQ(defaults.doubleValue("Contrast"), 0.25);
        defaults.synchronize();
    }
    // TextBrightness was readable as 0.8 a moment ago but must be missing here. If registered
    // values were saved, they would look like the user's own choice at the next start.
    EXPECT_EQ(fileContents(path), (QVariantMap{{"Contrast", 0.25}}));
    UserDefaults again(path);
    // Registration belongs to one object in memory, so a new object on the same file knows nothing
    // of it until it registers for itself.
    EXPECT_FALSE(again.contains("TextBrightness"));
    again.registerDefaults({{"Contrast", 1.0}});
    // A removed own value falls back to the registered one.
    again.setObject("Contrast", QVariant());
    EXPECT_EQ(again.doubleValue("Contrast"), 1.0);
    again.synchronize();
    // Falling back to 1.0 must not write 1.0: with the one own value removed, nothing is left to
    // store.
    EXPECT_EQ(fileContents(path), QVariantMap());
}

TEST(UserDefaults, NullRemovesAndStandardFollowsItsFile) {
    QTemporaryDir dir;
    // The path is set before standard() is asked for, and the last check of the test confirms that
    // the shared object took it.
    UserDefaults::setStandardFile(dir.filePath("standard.plist"));
    UserDefaults& d = UserDefaults::standard();
    d.setObject("k", "v");
    // An empty key must leave the value stored under "k" alone.
    d.setObject("", "ignored");
    EXPECT_EQ(d.string("k"), "v");
    // Setting an invalid QVariant and calling remove are two ways to the same end: the key is
    // gone, contains is false and object returns an invalid value.
    d.setObject("k", QVariant());
    EXPECT_FALSE(d.contains("k"));
    d.setObject("k2", 3);
    d.remove("k2");
    EXPECT_FALSE(d.object("k2").isValid());
    EXPECT_EQ(d.filePath(), dir.filePath("standard.plist"));
}

TEST(UserDefaults, ADamagedFileIsNotTakenForValuesButKeptAsBad) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.plist");
    // The text breaks off after the key "a" and the digit 1, so a reader that kept what it had
    // parsed so far would report a value for "a". The contains check below catches that.
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"cut off", damaged}, {"an array", "(1, 2)"}, {"garbage", QByteArray(40, '\x01')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the copy kept in the case before, so that the bytes compared at the end of the
        // loop can come from this case alone.
        QFile::remove(path + ".bad");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        // Loading and setting aside both happen in the constructor; loadProblem has its text
        // before any other call.
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains("a"));
        // Start and end of the message are fixed, while the parser's own reason in the brackets is
        // left open, as it differs from case to case.
        EXPECT_TRUE(defaults.loadProblem().startsWith("User defaults file " + path + " unreadable ("))
            << defaults.loadProblem().toStdString();
        EXPECT_TRUE(defaults.loadProblem().endsWith("kept as " + path + ".bad"));
        // The copy survives the save that replaces the file.
        defaults.setObject("b", 2);
        defaults.synchronize();
        QFile bad(path + ".bad");
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
        EXPECT_EQ(bad.readAll(), c.bytes);
    }
    // A sound, an empty and a missing file are no problem.
    EXPECT_TRUE(UserDefaults(path).loadProblem().isNull());
    // Until here the path held the {b = 2} saved in the last round, which was the sound file. Cut
    // to zero bytes it counts as having no values, not as damaged.
    QFile(path).resize(0);
    EXPECT_TRUE(UserDefaults(path).loadProblem().isNull());
    EXPECT_TRUE(UserDefaults(dir.filePath("missing.plist")).loadProblem().isNull());
}

// Where the defaults file goes: a FIFO, a folder, a gigabyte (sparse).
// Each is refused with its reason, unread, and set aside whole as ".bad"
// by a rename (the same file, no copy); the next write puts a file of
// defaults in its place. Nothing waits and nothing large is read.
TEST(UserDefaults, WhatIsNoDefaultsFileIsSetAsideUnreadAndSaid) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.plist");
    const struct {
        const char* what;
        std::function<bool()> make;
        QString reason;
    } cases[] = {
        {"a FIFO", [&] { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         "a FIFO, not a regular file"},
        {"a folder", [&] { return QDir().mkdir(path); }, "a folder, not a regular file"},
        {"a gigabyte",
         [&] {
             // Resizing a new file to 1 << 30 bytes, 1,073,741,824, sets its length without
             // writing data, so the case is quick and takes hardly any disk space.
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.resize(qint64(1) << 30);
         },
         QStringLiteral("longer than %1 bytes").arg(UserDefaults::kMaxFileSize)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The ".bad" left by the case before may be a folder or a plain entry, and each call
        // removes one kind. Both run, and the one that does not fit has no effect.
        QDir(path + ".bad").removeRecursively();
        QFile::remove(path + ".bad");
        QFile::remove(path);
        ASSERT_TRUE(c.make());
        struct stat before {};
        // Notes the inode before UserDefaults touches the path. stat does not open the file, so it
        // does not wait on the FIFO either.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        QElapsedTimer took;
        took.start();
        UserDefaults defaults(path);
        // A blocking open of a FIFO for reading waits until somebody opens it for writing, and
        // here nobody does.
        EXPECT_LT(took.elapsed(), 2000);
        EXPECT_EQ(defaults.loadProblem(), QStringLiteral("User defaults file %1 unreadable (%2); kept as %1.bad")
                                              .arg(path, c.reason));
        struct stat aside {};
        ASSERT_EQ(::stat(QFile::encodeName(path + ".bad").constData(), &aside), 0);
        // A rename within one folder keeps the inode number, while a copy would be a new file with
        // another one.
        EXPECT_EQ(aside.st_ino, before.st_ino) << "moved aside, not copied";
        defaults.setObject("b", 2);
        ASSERT_TRUE(defaults.synchronize()) << defaults.lastError().toStdString();
        EXPECT_EQ(fileContents(path), (QVariantMap{{"b", qint64(2)}}));
    }
    // Not one of them was read into memory, nor copied.
    rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
    // ru_maxrss is the peak of the whole process, so memory that was freed again still counts. 400
    // * 1024 kilobytes are 400 MiB, well below the 1 GiB that reading the sparse file would take.
    EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "kilobytes at most";
}

// A change is in the file by the next pass of the event loop, without
// waiting for a synchronize that a killed program never makes; and a write
// takes in what another copy wrote meanwhile instead of dropping it.
TEST(UserDefaults, ChangesReachTheFileSoonAndKeepAnotherWritersKeys) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.plist");
    UserDefaults first(path);
    first.setObject("Contrast", 0.5);
    // No synchronize here: one pass of the event loop has to deliver the write that setObject left
    // pending.
    QCoreApplication::processEvents();
    EXPECT_EQ(fileContents(path), (QVariantMap{{"Contrast", 0.5}}));

    // Loads Contrast from the file and adds a key of its own. The first object read the path
    // before that key existed, so its memory does not hold it.
    UserDefaults second(path);
    second.setObject("last_launch_path", "/opt/kelo");
    ASSERT_TRUE(second.synchronize());
    first.setObject("TextBrightness", 0.8);
    // A removal has to be carried into the merge as a change too. The file still holds Contrast,
    // and merging just the set values would bring it back. Expected: {Contrast, last_launch_path}
    // plus TextBrightness less Contrast.
    first.remove("Contrast");
    ASSERT_TRUE(first.synchronize());
    EXPECT_EQ(fileContents(path), (QVariantMap{{"last_launch_path", "/opt/kelo"}, {"TextBrightness", 0.8}}));
    // The merge works in both directions: after the write the first object also answers for the
    // other's key.
    EXPECT_EQ(first.string("last_launch_path"), "/opt/kelo");
}

// On a full or read-only disk the file stays as it was, the change is kept
// and every failure is told for the log, the first one for the operator;
// with room again the next write lands and a later failure is a new run.
TEST(UserDefaults, AFileThatCannotBeWrittenStaysAndIsTold) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        QTemporaryDir dir;
        // 64 KiB keep the file system small, so that filling it takes little.
        ASSERT_TRUE(ownmount::mountTmpfs(dir.path(), 64 * 1024));
        const QString path = dir.filePath("prefs.plist");
        {
            UserDefaults old(path);
            old.setObject("Contrast", 0.5);
            ASSERT_TRUE(old.synchronize());
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray old = file.readAll();
        file.close();
        ASSERT_TRUE(full ? ownmount::fillUntilFull(dir.path()) : ownmount::remountReadOnly(dir.path()));

        RecordedWriteProblems told;
        UserDefaults defaults(path);
        defaults.setObject("Contrast", 0.25);
        defaults.setObject("name", QString(4000, 'n'));
        // The second call has no new change, yet it must fail too: the values of the first attempt
        // are still pending. The two attempts give the two reports checked below.
        EXPECT_FALSE(defaults.synchronize());
        EXPECT_FALSE(defaults.synchronize());
        const QString reason = AtomicFileWriter::reasonFor(full ? ENOSPC : EROFS);
        EXPECT_EQ(defaults.lastError(), reason);
        ASSERT_EQ(told.seen.size(), 2u);
        EXPECT_EQ(told.seen[0].what, "preferences");
        EXPECT_EQ(told.seen[0].path, path);
        EXPECT_EQ(told.seen[0].reason, reason);
        EXPECT_TRUE(told.seen[0].tell);
        EXPECT_FALSE(told.seen[1].tell);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared byte for byte, so a write that truncated the old file before failing would
        // show.
        EXPECT_EQ(file.readAll(), old);
        file.close();
        // Memory keeps the new 0.25 although the disk still has the old 0.5.
        EXPECT_EQ(defaults.doubleValue("Contrast"), 0.25);
        // The read-only mount stays as it is, so recovery is tried in the full case alone.
        if (!full) continue;

        ASSERT_TRUE(QFile::remove(dir.filePath("filler")));
        // Nothing was set since the failures; this call writes what they left pending.
        ASSERT_TRUE(defaults.synchronize()) << defaults.lastError().toStdString();
        EXPECT_EQ(fileContents(path).value("Contrast"), 0.25);
        ASSERT_TRUE(ownmount::fillUntilFull(dir.path()));
        defaults.setObject("name", QString(8000, 'm'));
        EXPECT_FALSE(defaults.synchronize());
        ASSERT_EQ(told.seen.size(), 3u);
        // The success in between ended the first run of failures, so the third report is again one
        // for the operator.
        EXPECT_TRUE(told.seen[2].tell);
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
