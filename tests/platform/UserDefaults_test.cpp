#include "platform/UserDefaults.h"
#include "platform/PropertyList.h"

#include "support/TestMain.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QVariantMap fileContents(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return PropertyList::read(f.readAll()).toMap();
}

TEST(UserDefaults, ValuesKeepTheirTypesThroughTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.plist");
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
        defaults.setObject("Contrast", 0.25);
        EXPECT_EQ(defaults.doubleValue("Contrast"), 0.25);
        defaults.synchronize();
    }
    EXPECT_EQ(fileContents(path), (QVariantMap{{"Contrast", 0.25}}));
    UserDefaults again(path);
    EXPECT_FALSE(again.contains("TextBrightness"));
    again.registerDefaults({{"Contrast", 1.0}});
    // A removed own value falls back to the registered one.
    again.setObject("Contrast", QVariant());
    EXPECT_EQ(again.doubleValue("Contrast"), 1.0);
    again.synchronize();
    EXPECT_EQ(fileContents(path), QVariantMap());
}

TEST(UserDefaults, NullRemovesAndStandardFollowsItsFile) {
    QTemporaryDir dir;
    UserDefaults::setStandardFile(dir.filePath("standard.plist"));
    UserDefaults& d = UserDefaults::standard();
    d.setObject("k", "v");
    d.setObject("", "ignored");
    EXPECT_EQ(d.string("k"), "v");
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
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"cut off", damaged}, {"an array", "(1, 2)"}, {"garbage", QByteArray(40, '\x01')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path + ".bad");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains("a"));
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
    QFile(path).resize(0);
    EXPECT_TRUE(UserDefaults(path).loadProblem().isNull());
    EXPECT_TRUE(UserDefaults(dir.filePath("missing.plist")).loadProblem().isNull());
}

}  // namespace

KELO_TEST_MAIN_CORE()
