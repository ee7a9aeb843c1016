/*
 * Drives the logger from outside and compares what reaches stdout, the system log on stderr or a
 * dated file with the text expected. The first tests cover single lines and the flood window, on a
 * clock that a test moves by hand; the next cover the choice of log target, including folders that
 * can't be used; the later ones write from many threads and count the lines in the file. Log
 * level, verbose switch and flood table are shared by the loggers of a process, so a test that
 * flips a switch has to flip it back.
 */
#include "foundation/OmLog.h"

#include "LogTestSupport.h"
#include "foundation/KeloPrintfLog.h"
#include "platform/AtomicFileWriter.h"
#include "platform/FileWriteProblemUI.h"
#include "support/OwnMountNamespace.h"
#include "support/RecordedWriteProblems.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>
#include <latch>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include <sys/ptrace.h>
#include <sys/wait.h>

using namespace logtest;

namespace {

// 2024-01-15 12:34:56.789 UTC, 13:34:56.789 in the test zone.
constexpr uint64_t kJan15 = 1705322096ull * 1000000 + 789000;
constexpr const char* kJan15Stamp = "13:34:56.789";

QByteArray stampAt(const char* stamp, const char* rest) {
    return QByteArray(stamp) + " " + rest;
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

// Sets an environment variable for one scope. Whether it was set is kept apart from its value,
// because qgetenv returns an empty array for an unset variable as well as for an empty one. The
// name is kept as a pointer and has to outlive the object; the callers pass literals.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)) {
        had_ = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

// Groups 1 to 4 are the time, 5 the letter, 6 the tag and 7 the text. "13:34:56.789 -i [Verozo]
// hello 42" gives "-i ", "[Verozo] " and "hello 42", with the blanks kept in 5 and 6. Both are
// optional, since summaries and start lines have neither.
const QRegularExpression kLine(
    R"(^(\d\d):(\d\d):(\d\d)\.(\d\d\d) (-[vdiwe] )?(\[[^\]]*\] )?(.*)$)");

}  // namespace

class OmLogTest : public LogTest {};

TEST_F(OmLogTest, LinesCarryStampLetterAndTag) {
    struct Case {
        std::function<void(OmLog&)> write;
        const char* expected;  // after the stamp and a blank
    };
    // The tag belongs to the one logger it was set on: the free and static functions write without
    // it. Level 9 has no letter, but the line still goes out with its tag. initWithMessage hands
    // back a logger that the caller has to delete, and its message has neither letter nor tag.
    const Case cases[] = {
        {[](OmLog& l) { l.d("debug %d", 1); }, "-d [Net] debug 1\n"},
        {[](OmLog& l) { l.i("info %s", "two"); }, "-i [Net] info two\n"},
        {[](OmLog& l) { l.w("warn"); }, "-w [Net] warn\n"},
        {[](OmLog& l) { l.e("error"); }, "-e [Net] error\n"},
        {[](OmLog& l) { l.errorDev("for developers"); }, "-e [Net] for developers\n"},
        {[](OmLog& l) { l.level(kOmLogWarning, true, "preformatted"); }, "-w [Net] preformatted\n"},
        {[](OmLog& l) { l.level(9, true, "no letter"); }, "[Net] no letter\n"},
        {[](OmLog&) { OmLogNoFlood(kOmLogInfo, "free %s", "function"); }, "-i free function\n"},
        {[](OmLog&) { OmLogAllowFlood(kOmLogWarning, "free allowing"); }, "-w free allowing\n"},
        {[](OmLog&) { VFatalErrorDebug("fatal %x", 255); }, "-e fatal ff\n"},
        {[](OmLog&) { OmLog::log(kOmLogError, "class"); }, "-e class\n"},
        {[](OmLog&) { OmLog::logAllowingFlood(kOmLogInfo, "class allowing"); },
         "-i class allowing\n"},
        {[](OmLog&) { delete OmLog::initWithMessage("Panel %s up\n", "Content"); },
         "Panel Content up\n"},
    };
    setNow(kJan15);
    OmLog log;
    log.setLoggingTag("Net");
    EXPECT_EQ(log.loggingTag(), "Net");
    for (const Case& c : cases) {
        Capture out;
        c.write(log);
        EXPECT_EQ(out.text(), stampAt(kJan15Stamp, c.expected));
    }
}

// A missing newline is added, but newlines already there are kept, so two at the end leave a blank
// line. An empty or null text writes nothing to stdout, returns -2 and leaves a note in the system
// log.
TEST_F(OmLogTest, NewlinesEmptyAndNullTexts) {
    setNow(kJan15);
    OmLog log;
    {
        Capture out;
        EXPECT_EQ(log.level(kOmLogInfo, false, "ends in newline\n"), 0);
        EXPECT_EQ(log.level(kOmLogInfo, false, "no newline"), 0);
        EXPECT_EQ(log.level(kOmLogInfo, false, "blank line after\n\n"), 0);
        EXPECT_EQ(out.text(),
                  "13:34:56.789 -i ends in newline\n"
                  "13:34:56.789 -i no newline\n"
                  "13:34:56.789 -i blank line after\n\n");
    }
    Capture out;
    Capture err(STDERR_FILENO);
    EXPECT_EQ(log.level(kOmLogInfo, true, ""), -2);
    EXPECT_EQ(log.level(kOmLogInfo, true, nullptr), -2);
    EXPECT_EQ(out.text(), "");
    const QByteArray system = err.text();
    EXPECT_TRUE(system.startsWith("kelo-verozo[")) << system.constData();
    EXPECT_TRUE(system.endsWith("]: !!NULL log string!!\n")) << system.constData();
}

TEST_F(OmLogTest, LongTagIsCutToFitThePrefix) {
    setNow(kJan15);
    OmLog log;
    // Only the prefix is cut. 3 characters for "-d ", 1 for "[" and 95 of the 150 make 99, so the
    // closing bracket and blank are lost and the message follows the last T directly.
    log.setLoggingTag(QString(150, 'T'));
    Capture out;
    log.d("text");
    // "-d " and "[" leave 95 of the 99 prefix characters for the tag.
    EXPECT_EQ(out.text(), stampAt(kJan15Stamp, "-d [") + QByteArray(95, 'T') + "text\n");
}

TEST_F(OmLogTest, LevelFiltering) {
    OmLog log;
    // Tells whether a call wrote anything to stdout. The texts all differ, so when nothing comes
    // out it is the level that held the line back and not the flood check.
    auto written = [&](const std::function<void()>& write) {
        Capture out;
        write();
        return !out.text().isEmpty();
    };
    EXPECT_FALSE(written([&] { log.v("verbose at debug level"); }));
    EXPECT_TRUE(written([&] { log.d("debug at debug level"); }));

    log.setLogLevel(kOmLogWarning);
    EXPECT_FALSE(written([&] { log.i("info at warning level"); }));
    // The free function obeys the level set through the object, as the level is shared and not
    // kept per logger.
    EXPECT_FALSE(written([&] { OmLogNoFlood(kOmLogDebug, "free debug at warning level"); }));
    EXPECT_TRUE(written([&] { log.w("warning at warning level"); }));
    log.setLogLevel(7);
    EXPECT_FALSE(written([&] { log.d("debug after setLogLevel 7"); }));
    EXPECT_TRUE(written([&] { log.debugFlood("debugFlood ignores the level"); }));
    EXPECT_TRUE(written([&] { log.e("error"); }));

    OmLog::toggleVerbose();
    EXPECT_TRUE(OmLog::isVerbose());
    EXPECT_TRUE(written([&] { log.v("verbose after toggle"); }));
    // Switching verbose off leaves the level at debug rather than at what was set before the first
    // toggle, which is why the debug line below goes out again.
    OmLog::toggleVerbose();
    EXPECT_FALSE(OmLog::isVerbose());
    EXPECT_FALSE(written([&] { log.v("verbose after second toggle"); }));
    EXPECT_TRUE(written([&] { log.d("debug after second toggle"); }));
}

TEST_F(OmLogTest, RepeatsAreSuppressedAndSummarised) {
    OmLog log;
    const std::string longText(300, 'x');
    {
        Capture out;
        // Two copies are written and eight counted. The calls take 2 s in all, so they stay within
        // one window.
        for (int n = 0; n < 10; ++n) {
            log.d("same message");
            advanceSeconds(0.2);
        }
        // Of the long text one copy is suppressed, and the text written twice has nothing to
        // report. That makes 2 + 2 + 2 lines now and just two summaries later.
        for (int n = 0; n < 3; ++n) log.i("%s", longText.c_str());
        log.d("twice only");
        log.d("twice only");
        const QList<QByteArray> lines = out.lines();
        ASSERT_EQ(lines.size(), 6);
        EXPECT_TRUE(lines[0].endsWith(" -d same message"));
        EXPECT_TRUE(lines[1].endsWith(" -d same message"));
    }
    // Whole seconds count: the window ends 6 s after it started.
    advanceSeconds(3.9);
    {
        Capture out;
        log.d("still inside the window");
        EXPECT_EQ(out.lines().size(), 1);
    }
    advanceSeconds(0.1);
    Capture out;
    // The clock now stands at 2 + 3.9 + 0.1 = 6 s, so this call closes the window: it writes the
    // two summaries first and then its own line, all with one stamp.
    log.d("after the window");
    const QList<QByteArray> lines = out.lines();
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpressionMatch first = kLine.match(QString::fromUtf8(lines[0]));
    ASSERT_TRUE(first.hasMatch());
    EXPECT_EQ(first.captured(5), "");
    EXPECT_EQ(first.captured(6), "");
    EXPECT_EQ(first.captured(7), "... Message repeated 8 times ... same message");
    EXPECT_EQ(lines[1].mid(13), "... Message repeated 1 times ... " + QByteArray(254, 'x'));
    EXPECT_EQ(lines[2].left(12), lines[0].left(12));
    EXPECT_TRUE(lines[2].endsWith(" -d after the window"));
}

TEST_F(OmLogTest, ClockSetBackStartsANewWindow) {
    OmLog log;
    Capture out;
    for (int n = 0; n < 4; ++n) log.d("before the clock moved");
    // One second back is enough to end the window, without waiting for the 6 s: the next call
    // reports the 2 suppressed copies and then writes its own line, after the 2 written before.
    advanceSeconds(-1);
    log.d("after the clock moved");
    const QList<QByteArray> lines = out.lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[2].endsWith("... Message repeated 2 times ... before the clock moved"));
}

// Texts count as equal when their first 49 characters match. Index 49 is the 50th character, so a
// change there goes unnoticed, while one at index 48 makes a new text. A text that ends after 48
// characters differs from a longer one, because its end is compared too.
TEST_F(OmLogTest, WhichTextsCountAsTheSameMessage) {
    const std::string base60(60, 'a');
    std::string differsAfter49 = base60;
    differsAfter49[49] = 'b';
    std::string differsAt49th = base60;
    differsAt49th[48] = 'b';
    const struct {
        std::string first, second;
        bool same;
    } cases[] = {
        {base60, differsAfter49, true},
        {base60, differsAt49th, false},
        {std::string(49, 'a'), std::string(49, 'a').append("xyz"), true},
        {std::string(48, 'a'), std::string(48, 'a').append("xyz"), false},
        {std::string(48, 'a').append("xyz"), std::string(48, 'a'), false},
        {"twenty characters 01", "twenty characters 02", false},
        {"short", "short", true},
    };
    OmLog log;
    for (const auto& c : cases) {
        // Ten seconds end the previous case's window, so that the counts start from zero. The
        // third call then returns -1 as a third copy of the first text, or 0 as the first copy of
        // a new one.
        advanceSeconds(10);
        Capture discard;
        EXPECT_EQ(log.level(kOmLogDebug, true, c.first.c_str()), 0);
        EXPECT_EQ(log.level(kOmLogDebug, true, c.first.c_str()), 0);
        EXPECT_EQ(log.level(kOmLogDebug, true, c.second.c_str()), c.same ? -1 : 0)
            << c.first << " / " << c.second;
    }
}

// Lines of one kind fold however their details differ, and the summary
// names the kind; another kind (another sender) is counted apart.
TEST_F(OmLogTest, LinesOfOneKindFoldWhateverTheirDetails) {
    {
        Capture out;
        // The senders alternate, so the four lines written are those of n = 0 and n = 1. The other
        // four per sender are suppressed, although their byte counts differ.
        for (int n = 0; n < 6; ++n)
            for (const char* sender : {"10.0.0.1", "10.0.0.2"}) {
                const std::string kind = std::string("reply from ") + sender + " refused";
                OmLogNoFloodOfKind(kOmLogWarning, kind.c_str(),
                                   "reply of %d bytes from %s refused: cut after %d\n", 100 + n,
                                   sender, n);
            }
        const QList<QByteArray> lines = out.lines();
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[0].endsWith("-w reply of 100 bytes from 10.0.0.1 refused: cut after 0"));
        EXPECT_TRUE(lines[3].endsWith("-w reply of 101 bytes from 10.0.0.2 refused: cut after 1"));
    }
    advanceSeconds(6);
    Capture out;
    OmLogNoFlood(kOmLogInfo, "after the window");
    const QList<QByteArray> lines = out.lines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].mid(13), "... Message repeated 4 times ... reply from 10.0.0.1 refused");
    EXPECT_EQ(lines[1].mid(13), "... Message repeated 4 times ... reply from 10.0.0.2 refused");
}

TEST_F(OmLogTest, QuickCheckStopsManyTextsWithOnePrefix) {
    OmLog log;
    Capture discard;
    // Each text is new, so only the shared first 14 characters stop them.
    for (int n = 0; n < 50; ++n) {
        const std::string text = "shared prefix " + std::to_string(n);
        EXPECT_EQ(log.level(kOmLogDebug, true, text.c_str()), 0) << n;
    }
    EXPECT_EQ(log.level(kOmLogDebug, true, "shared prefix 50"), -1);
    EXPECT_EQ(log.level(kOmLogDebug, true, "shared prefix 51"), -1);
    // Another text in between only interrupts the run once; the count stays.
    EXPECT_EQ(log.level(kOmLogDebug, true, "a different text"), 0);
    // The run was interrupted, so this one passes, but the count is still at its limit and the
    // next is stopped at once, without fifty more going through.
    EXPECT_EQ(log.level(kOmLogDebug, true, "shared prefix 52"), 0);
    EXPECT_EQ(log.level(kOmLogDebug, true, "shared prefix 53"), -1);
    advanceSeconds(6);
    EXPECT_EQ(log.level(kOmLogDebug, true, "shared prefix 54"), 0);
}

// A text the quick check stops is judged without the lock afterwards; that
// shortcut must end whenever the locked check would decide otherwise.
TEST_F(OmLogTest, AStoppedRunEndsWithTheSwitchOrTheClock) {
    OmLog log;
    Capture discard;
    // Only the first two of these are written; the other 48 serve to raise the quick count to its
    // limit.
    for (int n = 0; n < 50; ++n) log.level(kOmLogDebug, true, "one text over and over");
    ASSERT_EQ(log.level(kOmLogDebug, true, "one text over and over"), -1);
    OmLog::toggleAllowFlood();
    EXPECT_EQ(log.level(kOmLogDebug, true, "one text over and over"), 0);
    OmLog::toggleAllowFlood();
    EXPECT_EQ(log.level(kOmLogDebug, true, "one text over and over"), -1);
    advanceSeconds(-1);
    EXPECT_EQ(log.level(kOmLogDebug, true, "one text over and over"), 0);
    for (int n = 0; n < 50; ++n) log.level(kOmLogDebug, true, "one text over and over");
    // This text is not a copy of the earlier one, but it shares the first 14 characters, "one text
    // over ", and that is enough to be stopped. The next one has only 13 characters and so doesn't
    // match.
    ASSERT_EQ(log.level(kOmLogDebug, true, "one text over and ov"), -1);
    EXPECT_EQ(log.level(kOmLogDebug, true, "one text over"), 0);
}

TEST_F(OmLogTest, DisabledFloodCheckingStillReportsEarlierCounts) {
    OmLog log;
    Capture out;
    for (int n = 0; n < 5; ++n) log.d("flooding");
    // With checking off all three copies are written, and the 3 suppressed earlier stay counted.
    // checkFlood then reports them although checking is still off: 2 + 3 + 1 lines.
    OmLog::toggleAllowFlood();
    EXPECT_TRUE(OmLog::isFloodCheckDisabled());
    for (int n = 0; n < 3; ++n) log.d("flooding");
    advanceSeconds(6);
    log.checkFlood();
    // The switch outlives this test's logger and SetUp doesn't reset it, so later tests depend on
    // it being put back.
    OmLog::toggleAllowFlood();
    EXPECT_FALSE(OmLog::isFloodCheckDisabled());
    const QList<QByteArray> lines = out.lines();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[5].endsWith(" ... Message repeated 3 times ... flooding"));
}

TEST_F(OmLogTest, FullTableNeitherStoresNorSuppresses) {
    OmLog log;
    Capture discard;
    // The number comes first so that the texts differ within their first 14 characters; otherwise
    // the quick check would stop them after fifty. The hundred texts take all the slots of the
    // flood table.
    for (int n = 0; n < 100; ++n) {
        char text[32];
        snprintf(text, sizeof text, "%03d fills a slot", n);
        ASSERT_EQ(log.level(kOmLogDebug, true, text), 0);
    }
    // A text without a slot can't be counted, so no copy of it is suppressed. Texts that already
    // have one are still counted: the third copy of 042 is stopped.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(log.level(kOmLogDebug, true, "no slot left"), 0);
    EXPECT_EQ(log.level(kOmLogDebug, true, "042 fills a slot"), 0);
    EXPECT_EQ(log.level(kOmLogDebug, true, "042 fills a slot"), -1);
}

TEST_F(OmLogTest, HourCacheFollowsTheLocalClock) {
    // The order of the cases matters, as a case meets the hour cached by the one before it. From
    // 01:59:59.5 to 03:00 is half a second, from 02:30 summer time to 02:00 winter time half an
    // hour; an hour just counted on from the last would be wrong in both. 999999 microseconds show
    // as .999, cut and not rounded.
    const struct {
        uint64_t utcSeconds;
        int micros;
        const char* stamp;
    } cases[] = {
        {1711846799, 500000, "01:59:59.500"},  // last second of winter time
        {1711846800, 0, "03:00:00.000"},       // summer time begins
        {1711848600, 1000, "03:30:00.001"},   {1711840200, 0, "00:10:00.000"},  // clock set back
        {1729989000, 0, "02:30:00.000"},      {1729990800, 0, "02:00:00.000"},  // winter time again
        {1729994399, 999999, "02:59:59.999"}, {1729994400, 0, "03:00:00.000"},
        {1705322096, 789000, "13:34:56.789"},
    };
    for (const auto& c : cases) {
        setNow(c.utcSeconds * 1000000 + c.micros);
        Capture out;
        OmLogAllowFlood(kOmLogInfo, "tick");
        EXPECT_EQ(out.text(), stampAt(c.stamp, "-i tick\n")) << c.utcSeconds;
    }
}

TEST_F(OmLogTest, ApplicationLoggerWritesADatedFileAndRestoresStdout) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/Logs/KeloRemote";
    setNow(kJan15);
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        // The file name comes from the start time to the second, so this stale file has the very
        // name the logger will choose. Its text is gone at the end: the logger starts the file
        // afresh and doesn't append.
        QFile stale(folder + "/2024-01-15_13.34.56.txt");
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("left over from an earlier run\n");
    }
    Capture out;
    std::printf("before\n");
    {
        OmLog log(folder, "Kelo Verozo %s starting up...\n", "9.9");
        log.setLoggingTag("Verozo");
        log.i("hello %d", 42);
        kelo::printf("raw %s\n", "print");
        log.flush();
        EXPECT_EQ(OmLog::logPath(), folder + "/2024-01-15_13.34.56.txt");
        EXPECT_EQ(OmLog::logFolder(), folder);
        EXPECT_EQ(filesIn(folder), QStringList{"2024-01-15_13.34.56.txt"});
    }
    // The logger's end has given stdout back, so this line must land in the capture and not in the
    // log.
    std::printf("after\n");
    EXPECT_EQ(out.text(), "before\nafter\n");
    EXPECT_EQ(readFile(folder + "/2024-01-15_13.34.56.txt"),
              "13:34:56.789 Kelo Verozo 9.9 starting up...\n"
              "13:34:56.789 -i [Verozo] hello 42\n"
              "raw print\n");
}

TEST_F(OmLogTest, UncreatableFolderFallsBackToTheAlternateFolder) {
    QTemporaryDir tmp;
    // A plain file in the middle of the path makes creating the folder fail, even for root, who
    // would get past missing permissions.
    QFile blocker(tmp.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/state"));
    // The alternate folder is the last part of the wanted one, KeloRemote, under XDG_STATE_HOME.
    // Only state exists beforehand; the logger creates the rest.
    ScopedEnv state("XDG_STATE_HOME", QFile::encodeName(tmp.path() + "/state"));
    const QString folder = tmp.path() + "/blocker/KeloRemote";
    const QString alternate = tmp.path() + "/state/KeloRemote";
    setNow(kJan15);
    Capture out;
    {
        OmLog log(folder, "Kelo Verozo %s starting up...\n", "9.9");
        EXPECT_EQ(OmLog::logFolder(), alternate);
    }
    EXPECT_EQ(out.text(), "");
    const QStringList files = filesIn(alternate);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readFile(alternate + "/" + files[0]),
              "Logging to alternate folder '" + alternate.toUtf8() +
                  "'\n"
                  "13:34:56.789 Kelo Verozo 9.9 starting up...\n");
}

TEST_F(OmLogTest, UnwritableLogStaysOnStdoutAndSaysSo) {
    QTemporaryDir tmp;
    QFile blocker(tmp.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // This puts the alternate folder below the plain file too, so neither place can be used.
    ScopedEnv state("XDG_STATE_HOME", QFile::encodeName(tmp.path() + "/blocker/state"));
    const QString folder = tmp.path() + "/blocker/KeloRemote";
    setNow(kJan15);
    Capture out;
    Capture err(STDERR_FILENO);
    {
        OmLog log(folder, "Kelo Verozo %s starting up...\n", "9.9");
        EXPECT_TRUE(OmLog::logPath().startsWith(folder + "/2024-01-15_13.34.56.txt"));
    }
    EXPECT_EQ(out.text(),
              "13:34:56.789 Kelo Verozo 9.9 starting up...\n"
              "13:34:56.789 -e ### Error: OmLog can't write to '" +
                  folder.toUtf8() + "'\n");
    const QByteArray system = err.text();
    EXPECT_TRUE(system.contains("]: ### Error: OmLog can't write to '" + folder.toUtf8() +
                                "' (ERROR: Not a directory)\n"))
        << system.constData();
    EXPECT_TRUE(system.contains("]: ### Logging to stdout instead\n")) << system.constData();
}

// A log folder on a full disk takes the file but none of its lines, and a
// read-only one not even the file: either is told once with the system's
// reason, however often the log is flushed after (a tick without a new line
// flushes nothing, which is no sign of room); once there is room again,
// lines land and a later failure is told anew.
TEST_F(OmLogTest, ALogFileThatTakesNoLinesIsToldOnce) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    for (const bool full : {true, false}) {
        SCOPED_TRACE(full ? "full" : "read-only");
        QTemporaryDir tmp;
        const QString folder = tmp.path() + "/KeloRemote";
        ASSERT_TRUE(QDir().mkpath(folder));
        // A small file system of its own lets the test fill the log's disk or make it read-only
        // without touching the rest of tmp.
        ASSERT_TRUE(ownmount::mountTmpfs(folder, 64 * 1024));
        ASSERT_TRUE(full ? ownmount::fillUntilFull(folder) : ownmount::remountReadOnly(folder));
        RecordedWriteProblems told;
        QByteArray system, landed;
        size_t toldWhileFull = 0;
        {
            // What the test says goes where it can be read: after the captures.
            Capture out;
            Capture err(STDERR_FILENO);
            OmLog log(folder, "Kelo Verozo %s starting up...\n", "9.9");
            for (int tick = 0; tick < 3; ++tick) {
                log.i("tick %d with a line long enough to matter %s", tick, QByteArray(300, 'x').constData());
                log.flush();
                log.flush();
            }
            toldWhileFull = told.seen.size();
            if (full && QFile::remove(folder + "/filler")) {
                log.i("room again");
                log.flush();
                landed = readFile(OmLog::logPath());
                if (ownmount::fillUntilFull(folder)) {
                    // tmpfs hands out whole pages, so a short line could still fit into the last
                    // page of the log file. 5000 characters are more than a 4 KiB page holds.
                    log.i("full again %s", QByteArray(5000, 'y').constData());
                    log.flush();
                }
            }
            system = err.text();
        }
        ASSERT_EQ(toldWhileFull, 1u);
        EXPECT_EQ(told.seen[0].what, "log");
        EXPECT_EQ(told.seen[0].path, OmLog::logPath());
        EXPECT_EQ(told.seen[0].reason, AtomicFileWriter::reasonFor(full ? ENOSPC : EROFS));
        EXPECT_TRUE(told.seen[0].tell);
        EXPECT_TRUE(system.contains("### Error: OmLog can't write to '")) << system.constData();
        if (!full) continue;
        EXPECT_TRUE(landed.contains("-i room again\n")) << landed.constData();
        EXPECT_EQ(told.seen.size(), 2u);
    }
}

// Runs in a child started with "-x" by the test below.
TEST_F(OmLogTest, DashXChild) {
    if (!QCoreApplication::arguments().contains("-x")) GTEST_SKIP() << "runs only with -x";
    const QString folder = qEnvironmentVariable("KELO_LOG_TEST_FOLDER");
    // The logger's constructor is what looks for -x: the menu is not wanted before it and wanted
    // after.
    EXPECT_FALSE(OmLog::debugMenuWanted());
    OmLog log(folder, "Kelo Verozo %s starting up...\n", "9.9");
    std::fflush(stdout);
    EXPECT_TRUE(OmLog::logPath().isEmpty());
    EXPECT_TRUE(OmLog::debugMenuWanted());

    // The Debug menu's items, as the menu bar's owner shows them.
    const std::vector<OmLog::DebugMenuItem> items = OmLog::debugMenuItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_STREQ(items[0].title, "Log Verbose");
    EXPECT_STREQ(items[1].title, "Log Disable Flood Checking");
    EXPECT_STREQ(items[2].title, "Log GL Errors for 10 seconds");
    EXPECT_STREQ(items[3].title, "Log GL Errors for 5 minutes");
    EXPECT_EQ(items[1].shortcut, QKeySequence(Qt::CTRL | Qt::META | Qt::SHIFT | Qt::Key_L));
    EXPECT_TRUE(items[0].shortcut.isEmpty());
    // Only the two switches have an isOn; the GL items have none, so a caller has to test it
    // before calling it.
    ASSERT_TRUE(items[0].isOn && items[1].isOn);
    EXPECT_FALSE(items[2].isOn || items[3].isOn);
    EXPECT_FALSE(items[0].isOn());
    EXPECT_FALSE(items[1].isOn());

    items[0].perform();
    EXPECT_TRUE(items[0].isOn());
    items[1].perform();
    EXPECT_TRUE(items[1].isOn());
    log.v("verbose after the menu");
    // All four must come out, where flood checking would stop after two. Nothing is switched back,
    // because the child runs no other test after this one.
    for (int n = 0; n < 4; ++n) log.d("unchecked flood");
    std::fflush(stdout);
}

TEST_F(OmLogTest, DashXKeepsOutputOnStdout) {
    QTemporaryDir tmp;
    const QString folder = tmp.path() + "/KeloRemote";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELO_LOG_TEST_FOLDER", folder);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=OmLogTest.DashXChild", "-x"});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << out.constData() << child.readAllStandardError().constData();
    EXPECT_TRUE(out.contains(" Kelo Verozo 9.9 starting up...\n")) << out.constData();
    EXPECT_TRUE(out.contains(" -i Logging to stdout because of '-x' command-line argument\n"));
    EXPECT_TRUE(out.contains(" -v verbose after the menu\n"));
    EXPECT_EQ(out.count(" -d unchecked flood\n"), 4);
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(OmLogTest, ConcurrentLinesStayWholeAndCounted) {
    constexpr int kThreads = 6;
    constexpr int kDistinct = 400;
    // Few enough that the shared quick count stays below its limit.
    constexpr int kRepeats = 8;
    QTemporaryDir tmp;
    Capture out;
    {
        OmLog log(tmp.path(), "start\n");
        log.setLoggingTag("Worker");
        // Makes all threads finish their repeats before any distinct line is written. Otherwise
        // the 1200 distinct lines under flood checking could take all 100 slots first, and a
        // repeated text without a slot would not be suppressed.
        std::latch repeatedDone(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int n = 0; n < kRepeats; ++n) log.w("t%d the same warning again", t);
                repeatedDone.arrive_and_wait();
                for (int n = 0; n < kDistinct; ++n) {
                    if (n % 2) {
                        log.d("t%d-%06d distinct message from a worker", t, n);
                    } else {
                        OmLogAllowFlood(kOmLogInfo, "t%d-%06d distinct free message", t, n);
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        // Ends the window while the log is still open, so that the summaries land in the file: 8 -
        // 2 = 6 suppressed for each thread.
        advanceSeconds(6);
        log.checkFlood();
    }
    EXPECT_EQ(out.text(), "");

    const QStringList files = filesIn(tmp.path());
    ASSERT_EQ(files.size(), 1);
    const QList<QByteArray> lines = readFile(tmp.path() + "/" + files[0]).split('\n');
    ASSERT_TRUE(lines.last().isEmpty());
    std::map<QByteArray, int> seen;
    int summaries = 0;
    for (int n = 0; n < lines.size() - 1; ++n) {
        const QRegularExpressionMatch m = kLine.match(QString::fromUtf8(lines[n]));
        ASSERT_TRUE(m.hasMatch()) << lines[n].constData();
        if (m.captured(7).startsWith("... Message repeated 6 times ... t")) {
            ++summaries;
        } else {
            ++seen[(m.captured(5) + m.captured(6) + m.captured(7)).toUtf8()];
        }
    }
    EXPECT_EQ(summaries, kThreads);
    // One start line, and per thread 400 distinct lines and one repeated text: 1 + 6 * 401 = 2407.
    EXPECT_EQ(seen.size(), static_cast<size_t>(1 + kThreads * (kDistinct + 1)));
    for (int t = 0; t < kThreads; ++t) {
        const QByteArray repeated =
            QString("-w [Worker] t%1 the same warning again").arg(t).toUtf8();
        EXPECT_EQ(seen[repeated], 2) << t;
        for (int n = 0; n < kDistinct; ++n) {
            const QByteArray line =
                (n % 2 ? QString("-d [Worker] t%1-%2 distinct message from a worker")
                       : QString("-i t%1-%2 distinct free message"))
                    .arg(t)
                    .arg(n, 6, 10, QChar('0'))
                    .toUtf8();
            ASSERT_EQ(seen[line], 1) << line.constData();
        }
    }
}

// More writing threads than the writer keeps places for, in two waves so that
// the second takes over what the first left: no line lost, none written twice.
TEST_F(OmLogTest, ManyShortLivedThreadsLoseNoLine) {
    constexpr int kThreads = 80;
    constexpr int kLines = 200;
    QTemporaryDir tmp;
    {
        OmLog log(tmp.path(), "start\n");
        for (int wave = 0; wave < 2; ++wave) {
            // Holds the threads back until all 80 are running, so that they really write at the
            // same time. The join below ends a wave before the next begins.
            std::latch start(kThreads);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, wave, t] {
                    start.arrive_and_wait();
                    for (int n = 0; n < kLines; ++n)
                        ASSERT_EQ(log.level(kOmLogInfo, false,
                                            qPrintable(QString("w%1 t%2 line %3")
                                                           .arg(wave)
                                                           .arg(t)
                                                           .arg(n))),
                                  0);
                });
            }
            for (std::thread& thread : threads) thread.join();
        }
    }
    const QStringList files = filesIn(tmp.path());
    ASSERT_EQ(files.size(), 1);
    const QList<QByteArray> lines = readFile(tmp.path() + "/" + files[0]).split('\n');
    std::set<QByteArray> seen;
    for (const QByteArray& line : lines) {
        const int at = line.indexOf(" -i ");
        if (at >= 0) {
            // insert() reports false for a text already present, which catches a line written
            // twice; the size check below, 2 * 80 * 200 = 32000, catches a lost one.
            EXPECT_TRUE(seen.insert(line.mid(at + 4)).second) << line.constData();
        }
    }
    EXPECT_EQ(seen.size(), size_t{2 * kThreads * kLines});
}

// Under contention every caller must still learn whether its own line was
// written, and the file must hold exactly the lines reported written.
TEST_F(OmLogTest, ConcurrentCallersLearnTheirOwnLinesFate) {
    constexpr int kThreads = 8;
    constexpr int kLines = 3000;
    const char* repeated = "one text that every thread repeats";
    QTemporaryDir tmp;
    std::atomic<int> repeatedWritten{0}, repeatedSuppressed{0}, distinctWritten{0};
    {
        Capture out;
        OmLog log(tmp.path(), "start\n");
        // Its flood slot is taken before the distinct lines fill the table.
        ASSERT_EQ(log.level(kOmLogInfo, true, repeated), 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                char text[64];
                for (int n = 0; n < kLines; ++n) {
                    if (n % 2) {
                        const int r = log.level(kOmLogInfo, true, repeated);
                        (r == 0 ? repeatedWritten : repeatedSuppressed)++;
                        EXPECT_TRUE(r == 0 || r == -1) << r;
                    } else {
                        snprintf(text, sizeof text, "t%d-%06d distinct", t, n);
                        if (log.level(kOmLogInfo, true, text) == 0) ++distinctWritten;
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_EQ(repeatedWritten, 1);  // the second copy; the third on are repeats
    // Half the calls repeat the one text, 8 * 1500 = 12000, and one of those is written, which
    // leaves 11999.
    EXPECT_EQ(repeatedSuppressed, kThreads * kLines / 2 - 1);
    EXPECT_EQ(distinctWritten, kThreads * kLines / 2);

    const QStringList files = filesIn(tmp.path());
    ASSERT_EQ(files.size(), 1);
    QList<QByteArray> lines = readFile(tmp.path() + "/" + files[0]).split('\n');
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    // The start line, two copies of the repeated text and 12000 distinct lines. No summary
    // follows, because the clock stands still and closing the logger doesn't write one.
    ASSERT_EQ(lines.size(), 1 + 2 + kThreads * kLines / 2);
    std::map<QByteArray, int> seen;
    for (const QByteArray& line : lines) {
        ASSERT_TRUE(kLine.match(QString::fromUtf8(line)).hasMatch()) << line.constData();
        ++seen[line.mid(13)];
    }
    EXPECT_EQ(seen[QByteArray("-i ") + repeated], 2);
    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kLines; n += 2) {
            const QByteArray text = "-i t" + QByteArray::number(t) + "-" +
                                    QByteArray::number(n).rightJustified(6, '0') + " distinct";
            ASSERT_EQ(seen[text], 1) << text.constData();
        }
    }
}

// Each line is put together before the lock; the stamp is taken under it, so
// stamps must still rise through the file. Long lines take another path.
TEST_F(OmLogTest, ConcurrentStampsFollowFileOrder) {
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    // Each reading is 1 ms later than the last, the smallest step a stamp shows, so a stamp taken
    // too early would stand out as a step back in the file.
    OmLogSetClock([] { return gNowMicros.fetch_add(1000); });
    const QByteArray longBody(1500, 'x');
    QTemporaryDir tmp;
    {
        Capture out;
        OmLog log(tmp.path(), "start\n");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int n = 0; n < kLines; ++n)
                    log.i("t%d-%04d %s", t, n, n % 10 ? "short" : longBody.constData());
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    // Other tests of this suite need the clock they can set, and SetUp doesn't install it again.
    OmLogSetClock(fakeClock);

    const QStringList files = filesIn(tmp.path());
    ASSERT_EQ(files.size(), 1);
    QList<QByteArray> lines = readFile(tmp.path() + "/" + files[0]).split('\n');
    ASSERT_TRUE(lines.last().isEmpty());
    lines.removeLast();
    ASSERT_EQ(lines.size(), 1 + kThreads * kLines);
    std::map<QByteArray, int> seen;
    QByteArray previous;
    // Each thread's own lines keep the order it wrote them in.
    std::map<QByteArray, int> lastOfThread;
    for (const QByteArray& line : lines) {
        const QByteArray stamp = line.left(12);
        // Stamps have fixed width, so they compare as text. The clock starts 13 minutes past an
        // hour, far enough from midnight for that. Equal stamps are allowed.
        EXPECT_LE(previous, stamp) << line.left(40).constData();
        previous = stamp;
        ++seen[line.mid(13)];
        if (line.mid(13, 4) != "-i t") continue;
        // After the 13 characters of stamp and blank and the 4 of "-i t", index 17 is the thread
        // digit, and 19 to 22 are the line number after the dash. This holds for up to ten
        // threads.
        const QByteArray thread = line.mid(17, 1);
        const int n = line.mid(19, 4).toInt();
        // operator[] would make a 0 for a new thread, and its first line, n = 0, would then fail
        // the comparison.
        if (lastOfThread.count(thread)) {
            EXPECT_LT(lastOfThread[thread], n) << line.left(30).constData();
        }
        lastOfThread[thread] = n;
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kLines; ++n) {
            const QByteArray text = "-i t" + QByteArray::number(t) + "-" +
                                    QByteArray::number(n).rightJustified(4, '0') + " " +
                                    (n % 10 ? QByteArray("short") : longBody);
            EXPECT_EQ(seen[text], 1) << text.left(20).constData();
        }
    }
}

TEST(AmIBeingDebugged, SeesATracer) {
    EXPECT_FALSE(AmIBeingDebugged());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // PTRACE_TRACEME makes the parent the tracer of this child, which is what the function has
        // to notice. The exit code carries the result: 0 seen, 1 not seen, 2 tracing refused,
        // which becomes a skip. _exit ends the child without flushing the stdio buffers copied by
        // fork, so the parent's pending output isn't printed twice.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
        _exit(AmIBeingDebugged() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "tracing is not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

KELO_TEST_MAIN_GUI()
