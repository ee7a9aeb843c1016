// The built program on an X display of its own, driven with real X input as
// an operator gives it: the pointer moved and clicked, keys typed into
// whatever has the focus.

#include "app/KeloOpenFileHandOver.h"
#include "app/VerozoCopies.h"
#include "foundation/VNSDataCategory.h"
#include "platform/PropertyList.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <zlib.h>

#include <sched.h>

#include <csignal>
#include <memory>
#include <vector>

namespace {

// A value typed into a field of the context pane and left without Return is
// taken when the operator clicks the map, once, and the clicks that follow
// (the pane rebuilt meanwhile) find the program still up.
TEST(KeloVerozoOperator, AFieldLeftByAClickOnTheMapIsTakenOnceAndTheProgramStaysUp) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    struct Case {
        const char* field;
        int part;  // of the "pmcontext" line that the field sets
    };
    for (const Case c : {Case{"contextWidth", 0}, Case{"subSampleWidth", 1}}) {
        SCOPED_TRACE(c.field);
        PixelMapProcess p(QSize(1600, 1000));
        p.start();
        if (HasFatalFailure()) return;
        const QRect field = EditingColumn(p.out).controls.value(c.field);
        ASSERT_FALSE(field.isEmpty()) << p.out.constData();
        const QRect map = rectFrom(linesStarting(p.out, "pmmap: ").value(0));
        ASSERT_FALSE(map.isEmpty()) << p.out.constData();
        const QByteArray before = PixelMapProcess::context(p.out).value(c.part);
        ASSERT_FALSE(before.startsWith("1800x")) << p.out.constData();

        clickAt(p.x, field.center());
        p.x.run("xdotool", {"key", "ctrl+a"});
        p.x.run("xdotool", {"type", "1800"});
        // The tick and the link run on before the operator moves on.
        p.out = waitForListing(
            p.proc, p.home, [](const QByteArray&) { return false; }, 1);
        const auto taken = [&](const QByteArray& text) {
            return PixelMapProcess::context(text).value(c.part).startsWith("1800x");
        };
        clickAt(p.x, map.center());
        p.out = waitForListing(p.proc, p.home, taken, 10);
        ASSERT_TRUE(taken(p.out)) << p.out.constData();
        for (const QPoint at : {map.center() + QPoint(40, 30), map.center() - QPoint(30, 40),
                                map.center() + QPoint(60, -20)})
            clickAt(p.x, at);
        // A crash came within the next click's handling; the program is
        // watched a little longer than that.
        p.out = waitForListing(
            p.proc, p.home, [](const QByteArray&) { return false; }, 2);
        ASSERT_EQ(p.proc.state(), QProcess::Running) << "exit " << p.proc.exitCode() << "\n"
                                                     << p.proc.readAllStandardError().constData();
        EXPECT_TRUE(taken(p.out)) << p.out.constData();
        EXPECT_EQ(PixelMapProcess::context(p.out).value(2), QByteArray("Edit Context"))
            << p.out.constData();
        // The edit is unsaved: quitting would ask about it.
        p.proc.kill();
        p.proc.waitForFinished(10000);
    }
}

// The wheel turned over the pane's fields, none of them focused, scrolls
// the pane and leaves every value as it was.
TEST(KeloVerozoOperator, TheWheelOverUnfocusedFieldsScrollsThePane) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1280, 800));
    p.start();
    if (HasFatalFailure()) return;
    const QRect field = EditingColumn(p.out).controls.value("subSampleWidth");
    ASSERT_FALSE(field.isEmpty()) << p.out.constData();
    const auto scrolled = [](const QByteArray& text) {
        const QList<QByteArray> pane = linesStarting(text, "pmpane: ").value(0).split('/');
        return pane.size() == 2 ? pane[0].toInt() : -1;
    };
    ASSERT_EQ(scrolled(p.out), 0) << p.out.constData();
    const QList<QByteArray> before = PixelMapProcess::context(p.out);
    p.x.run("xdotool", {"mousemove", number(field.center().x()), number(field.center().y())});
    for (int notch = 0; notch < 3; ++notch) p.x.run("xdotool", {"click", "5"});
    p.out = waitForListing(
        p.proc, p.home, [&](const QByteArray& t) { return scrolled(t) > 0; }, 10);
    EXPECT_GT(scrolled(p.out), 0) << p.out.constData();
    EXPECT_EQ(PixelMapProcess::context(p.out), before) << p.out.constData();
    quitProgram(p.proc);
}

// "Open New Instance?" answered with Continue: the running copy is asked to
// quit as its Quit command would, so that its operator is asked about the
// unsaved edit rather than the copy being killed. Kept open there, it stays
// and nothing new starts; saved there, it ends and a fresh copy comes up
// with its window and the saved document: one copy runs, the new one.
TEST(KeloVerozoOperator, ContinueInASecondLaunchReplacesTheRunningCopyWithoutLosingItsEdits) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    const qint64 first = p.proc.processId();
    ASSERT_EQ(copiesIn(p.home), QList<qint64>{first});
    const QRect field = EditingColumn(p.out).controls.value("contextWidth");
    ASSERT_FALSE(field.isEmpty()) << p.out.constData();
    clickAt(p.x, field.center());
    p.x.run("xdotool", {"key", "ctrl+a"});
    p.x.run("xdotool", {"type", "1800"});
    p.x.run("xdotool", {"key", "Return"});
    const auto edited = [](const QByteArray& text) {
        return PixelMapProcess::context(text).value(0).startsWith("1800x");
    };
    p.out = waitForListing(p.proc, p.home, edited, 10);
    ASSERT_TRUE(edited(p.out)) << p.out.constData();

    const auto asking = [](const QByteArray& text) {
        return linesStarting(text, "modal: ").value(0) == "Save Pixel Map?";
    };
    // A launch from the menu: the same home, runtime folder and display.
    const auto secondLaunch = [&](QProcess& second) {
        second.setProcessEnvironment(p.proc.processEnvironment());
        second.start(KELO_VEROZO, QStringList());
        ASSERT_TRUE(second.waitForStarted(10000));
        // Return would take Cancel, its first button.
        p.x.run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Open New Instance\\?$",
                            "windowfocus"});
        p.x.run("xdotool", {"key", "Tab", "space"});
        p.out = waitForListing(p.proc, p.home, asking, 20);
        ASSERT_TRUE(asking(p.out)) << p.out.constData();
        // The running copy waits for its operator, however long that takes,
        // and the new launch with it.
        p.out = waitForListing(
            p.proc, p.home, [](const QByteArray&) { return false; }, 3);
        ASSERT_EQ(p.proc.state(), QProcess::Running);
        EXPECT_TRUE(asking(p.out)) << p.out.constData();
        EXPECT_EQ(second.state(), QProcess::Running);
        p.x.run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Save Pixel Map\\?$",
                            "windowfocus"});
    };

    {
        SCOPED_TRACE("kept open");
        QProcess second;
        secondLaunch(second);
        if (HasFatalFailure()) return;
        p.x.run("xdotool", {"key", "Escape"});
        // Launched from a menu, the launch says in a window of its own that
        // nothing new starts.
        p.x.run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Verozo Stays Open$",
                            "windowfocus"});
        EXPECT_FALSE(p.x.windowFrame("Verozo Stays Open").isEmpty()) << "nothing said on screen";
        p.x.run("xdotool", {"key", "Return"});
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        p.out = waitForListing(
            p.proc, p.home,
            [&](const QByteArray& text) { return text.contains("tabs:") && !asking(text); }, 10);
        EXPECT_FALSE(asking(p.out)) << p.out.constData();
        EXPECT_TRUE(edited(p.out)) << p.out.constData();
        // Anything the new launch started would be up by now.
        QThread::msleep(3000);
        EXPECT_EQ(copiesIn(p.home), QList<qint64>{first});
    }

    SCOPED_TRACE("saved and replaced");
    QProcess second;
    secondLaunch(second);
    if (HasFatalFailure()) return;
    p.x.run("xdotool", {"key", "Return"});
    ASSERT_TRUE(p.proc.waitForFinished(30000));
    EXPECT_EQ(p.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.proc.exitCode(), 0);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    // Only the fresh copy writes the listing from here on.
    QFile::remove(p.home.filePath("window.txt"));
    QByteArray listing;
    const auto freshShowsTheSavedEdit = [&] {
        QFile file(p.home.filePath("window.txt"));
        if (file.open(QIODevice::ReadOnly)) listing = file.readAll();
        return showsDocument(p.document)(listing) && edited(listing);
    };
    EXPECT_TRUE(waitUntil(freshShowsTheSavedEdit, 40)) << listing.constData();
    const QList<qint64> after = copiesIn(p.home);
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after[0], first);
    EXPECT_NE(after[0], second.processId());
    EXPECT_FALSE(p.x.windowFrame(linesStarting(listing, "window: ").value(0)).isEmpty())
        << listing.constData();

    ::kill(pid_t(after[0]), SIGINT);
    EXPECT_TRUE(waitUntil([&] { return copiesIn(p.home).isEmpty(); }, 20));
}

// A document opened from the file manager while the running copy asks its
// operator whether to save before it quits waits for the answer. Kept open,
// the copy opens it after the question (asking about the edit it would
// replace); replaced, the fresh copy opens it. Its launch waits, and tells
// it was taken only then.
TEST(KeloVerozoOperator, ADocumentHandedOverDuringTheQuitQuestionOpensAfterIt) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    for (const char* name : {"Second.pmap", "Third.pmap"}) writeDocument(p.home.filePath(name));
    centreTheCopysWindow(p, QSize(1600, 1000));
    if (HasFatalFailure()) return;
    const auto handOverDuringTheQuestion = [&](QProcess& second, QProcess& document,
                                               const char* name) {
        editWidth(p, "1800");
        if (HasFatalFailure()) return;
        continueInASecondLaunch(p, second);
        if (HasFatalFailure()) return;
        launchBeside(p, document, {p.home.filePath(name)});
        if (HasFatalFailure()) return;
        // A launch starts slowly on a busy machine: the copy is answered
        // once it holds the document.
        const auto held = [&](const QByteArray& text) {
            return linesStarting(text, "handedover: ").contains(p.home.filePath(name).toUtf8());
        };
        p.out = waitForListing(p.proc, p.home, held, 60);
        ASSERT_TRUE(held(p.out)) << p.out.constData();
        // The launches' windows saying that they wait stand clear of the
        // copy's question, which the operator reads.
        const auto clear = [&] {
            const QRect question = p.x.windowFrame("Save Pixel Map?");
            const QList<QRect> waiting = p.x.windowFrames("Waiting for Verozo");
            if (question.isEmpty() || waiting.size() < 2) return false;
            for (const QRect& window : waiting)
                if (window.intersects(question)) return false;
            return true;
        };
        EXPECT_TRUE(waitUntil(clear, 20)) << "a waiting window covers the copy's question";
        // Its answer waits for the operator's, however long that takes.
        p.out = waitForListing(
            p.proc, p.home, [](const QByteArray&) { return false; }, 3);
        ASSERT_TRUE(asksToSave(p.out)) << p.out.constData();
        EXPECT_EQ(document.state(), QProcess::Running)
            << document.readAllStandardError().constData();
    };

    {
        SCOPED_TRACE("kept open");
        QProcess second, document;
        handOverDuringTheQuestion(second, document, "Second.pmap");
        if (HasFatalFailure()) return;
        answerWindow(p.x, "Save Pixel Map?", {"Escape"});
        // Opening it would replace the edit: the operator is asked first.
        // The launch that asked is told at the same time, and its window
        // is answered once the copy's question has taken the keyboard.
        const auto opening = [](const QByteArray& text) {
            return asksToSave(text) && linesStarting(text, "handedover: ").isEmpty();
        };
        p.out = waitForListing(p.proc, p.home, opening, 60);
        ASSERT_TRUE(opening(p.out)) << p.out.constData();
        answerWindow(p.x, "Verozo Stays Open", {"Return"});
        ASSERT_TRUE(second.waitForFinished(20000));
        ASSERT_TRUE(document.waitForFinished(20000));
        EXPECT_EQ(document.exitCode(), 0) << document.readAllStandardError().constData();
        answerWindow(p.x, "Save Pixel Map?", {"Tab", "space"});
        const QString opened = p.home.filePath("Second.pmap");
        p.out = waitForListing(p.proc, p.home, showsDocument(opened), 20);
        EXPECT_TRUE(showsDocument(opened)(p.out)) << p.out.constData();
    }

    SCOPED_TRACE("replaced");
    QProcess second, document;
    handOverDuringTheQuestion(second, document, "Third.pmap");
    if (HasFatalFailure()) return;
    // Discard Edits & Quit.
    answerWindow(p.x, "Save Pixel Map?", {"Tab", "space"});
    ASSERT_TRUE(p.proc.waitForFinished(30000));
    ASSERT_TRUE(document.waitForFinished(30000));
    EXPECT_EQ(document.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(document.exitCode(), 0) << document.readAllStandardError().constData();
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    QFile::remove(p.home.filePath("window.txt"));
    const QString handed = p.home.filePath("Third.pmap");
    const QByteArray listing = freshListing(p, showsDocument(handed), 40);
    EXPECT_TRUE(showsDocument(handed)(listing)) << listing.constData();
    EXPECT_EQ(copiesIn(p.home).size(), 1);
    endFreshCopy(p);
}

// The last processor this test may run on.
int lastAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    int last = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) last = cpu;
    return last;
}

// Loops that keep the processor `cpu` busy while they live.
class BusyLoops {
public:
    BusyLoops(int cpu, int count) {
        for (int i = 0; i < count; ++i) {
            loops_.push_back(std::make_unique<QProcess>());
            loops_.back()->start("taskset",
                                 {"-c", QString::number(cpu), "sh", "-c", "while :; do :; done"});
        }
    }
    ~BusyLoops() {
        for (auto& loop : loops_) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
};

// How long a launch once waited for a copy that said nothing before it
// interrupted and killed it.
constexpr int kOldSilenceMs = 10000;

// The copy `p`, ended by its Save & Quit, ended well and without an
// interrupt, and so did the launch `second` that replaced it; `said` is
// what the launch wrote.
void expectEndedWell(PixelMapProcess& p, QProcess& second, QByteArray* said) {
    EXPECT_EQ(p.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.proc.exitCode(), 0);
    EXPECT_FALSE(p.proc.readAllStandardOutput().contains("received SIGINT")) << "interrupted";
    ASSERT_TRUE(second.waitForFinished(60000));
    *said = second.readAllStandardError() + second.readAllStandardOutput();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << said->constData();
}

// The copy that replaced `p` shows its document with the width "1800" that
// was saved, within `seconds`; then it is ended.
void expectFreshCopyShowsTheEdit(PixelMapProcess& p, int seconds) {
    QFile::remove(p.home.filePath("window.txt"));
    const auto savedEdit = [&](const QByteArray& text) {
        return showsDocument(p.document)(text) && widthIs(text, "1800");
    };
    const QByteArray listing = freshListing(p, savedEdit, seconds);
    EXPECT_TRUE(savedEdit(listing)) << listing.constData();
    endFreshCopy(p);
}

// A copy carrying out its operator's Save & Quit after a Continue keeps
// answering the launch however long the save takes: here a large document,
// saved while the copy shares one processor with busy loops, takes longer
// than the launch waits for a copy that says nothing. The copy is neither
// interrupted nor killed, the edit is in the file and in the fresh copy,
// and the launch ends well.
TEST(KeloVerozoOperator, SaveAndQuitAfterContinueIsNotCutShortHoweverLongTheSaveTakes) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start(pmtest::bar3Document(3, 100000));
    if (HasFatalFailure()) return;
    editWidth(p, "1800");
    if (HasFatalFailure()) return;
    QFile saved(p.document);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    QProcess second;
    continueInASecondLaunch(p, second);
    if (HasFatalFailure()) return;

    const int cpu = lastAllowedCpu();
    QElapsedTimer saving;
    {
        BusyLoops busy(cpu, 6);
        ASSERT_EQ(QProcess::execute("taskset", {"-a", "-p", "-c", QString::number(cpu),
                                                QString::number(p.proc.processId())}),
                  0);
        answerWindow(p.x, "Save Pixel Map?", {"Return"});
        saving.start();
        ASSERT_TRUE(p.proc.waitForFinished(600000));
    }
    const qint64 took = saving.elapsed();
    EXPECT_GT(took, kOldSilenceMs) << "the save took " << took << " ms, too quick to show anything";
    QByteArray said;
    expectEndedWell(p, second, &said);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(said.contains("kill timed out")) << said.constData();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_NE(saved.readAll(), before) << "the document was not written";
    saved.close();

    expectFreshCopyShowsTheEdit(p, 240);
}

// A copy stopped as a whole (every thread of it, as a machine that pauses it
// or starves it completely would) for longer than a launch once allowed a
// silent copy: the launch says in a window that it waits, ends nothing on
// its own, and once the copy runs again its operator's Save & Quit saves
// the edit, the copy ends and the fresh copy shows the edit.
TEST(KeloVerozoOperator, ACopyThatStopsAnsweringForAWhileIsWaitedForAndKeepsItsEdit) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    editWidth(p, "1800");
    if (HasFatalFailure()) return;
    QFile saved(p.document);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    QProcess second;
    continueInASecondLaunch(p, second);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitUntil([&] { return shows(p.x, "Waiting for Verozo"); }, 30))
        << "the launch waits without a word";

    const pid_t copy = pid_t(p.proc.processId());
    {
        // Let go however the test ends.
        struct Stopped {
            pid_t pid;
            ~Stopped() { ::kill(pid, SIGCONT); }
        } stopped{copy};
        ASSERT_EQ(::kill(copy, SIGSTOP), 0);
        QThread::msleep(kOldSilenceMs + 5000);
        // Reaped, if it ended, so that its state is known.
        const auto runs = [](QProcess& proc) { return !proc.waitForFinished(10); };
        EXPECT_TRUE(runs(second)) << second.readAllStandardError().constData();
        ASSERT_TRUE(runs(p.proc)) << "the copy was ended: "
                                  << p.proc.readAllStandardOutput().right(400).constData();
    }
    // Still asking: Save & Quit.
    answerWindow(p.x, "Save Pixel Map?", {"Return"});
    ASSERT_TRUE(p.proc.waitForFinished(120000));
    QByteArray said;
    expectEndedWell(p, second, &said);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_NE(saved.readAll(), before) << "the edit was not saved";
    saved.close();

    expectFreshCopyShowsTheEdit(p, 60);
}

// Two launches from the menu whose operators both choose Continue within a
// second: each request to quit reaches the copy it was made for, and at the
// end one copy runs, a fresh one, with no question left standing anywhere.
// While the running copy asks its operator whether to save before it quits
// for one launch, a third launch asks "Open New Instance?" and then waits
// too: its question and the launches' waiting windows stand where the
// operator reads them all, none over the copy's question (and its Save &
// Quit button) or over another launch's window.
TEST(KeloVerozoOperator, LaunchWindowsCoverNeitherTheCopysQuestionNorEachOther) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    centreTheCopysWindow(p, QSize(1600, 1000));
    if (HasFatalFailure()) return;
    editWidth(p, "1800");
    if (HasFatalFailure()) return;
    QProcess second, third;
    continueInASecondLaunch(p, second);
    if (HasFatalFailure()) return;
    launchBeside(p, third);
    if (HasFatalFailure()) return;
    // The frames on the screen of the copy's question and of the windows
    // titled `launchTitles`, once there are `count` of those and none
    // covers another.
    const auto apart = [&](const QList<QByteArray>& launchTitles, qsizetype count) {
        const QRect question = p.x.windowFrame("Save Pixel Map?");
        QList<QRect> windows;
        for (const QByteArray& title : launchTitles) windows += p.x.windowFrames(title);
        if (question.isEmpty() || windows.size() != count) return false;
        windows << question;
        for (qsizetype i = 0; i < windows.size(); ++i)
            for (qsizetype j = i + 1; j < windows.size(); ++j)
                if (windows[i].intersects(windows[j])) return false;
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return !p.x.windowFrame("Open New Instance?").isEmpty(); }, 30));
    EXPECT_TRUE(waitUntil([&] { return apart({"Open New Instance?", "Waiting for Verozo"}, 2); }, 10))
        << p.x.run("xwininfo", {"-root", "-tree"}).constData();

    answerWindow(p.x, "Open New Instance?", {"Tab", "space"});
    EXPECT_TRUE(waitUntil([&] { return apart({"Waiting for Verozo"}, 2); }, 20))
        << p.x.run("xwininfo", {"-root", "-tree"}).constData();

    // Kept open: each launch says so, and ends.
    answerWindow(p.x, "Save Pixel Map?", {"Escape"});
    for (QProcess* launch : {&second, &third}) {
        ASSERT_TRUE(waitUntil(
            [&] {
                if (shows(p.x, "Verozo Stays Open"))
                    answerWindow(p.x, "Verozo Stays Open", {"Return"});
                return launch->waitForFinished(100) || launch->state() == QProcess::NotRunning;
            },
            60))
            << launch->readAllStandardError().constData();
        EXPECT_EQ(launch->exitStatus(), QProcess::NormalExit);
    }
    EXPECT_EQ(p.proc.state(), QProcess::Running);
}

TEST(KeloVerozoOperator, TwoLaunchesThatBothContinueLeaveOneCopy) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    const qint64 first = p.proc.processId();
    QProcess launches[2];
    // What the launches and the copies they start say goes to files: a
    // fresh copy outlives its launch and its pipes.
    for (int i = 0; i < 2; ++i) {
        launches[i].setStandardErrorFile(p.home.filePath(QString("launch%1.err").arg(i)));
        launchBeside(p, launches[i]);
        if (HasFatalFailure()) return;
    }
    const auto said = [&] {
        QByteArray text;
        for (int i = 0; i < 2; ++i) {
            QFile file(p.home.filePath(QString("launch%1.err").arg(i)));
            if (file.open(QIODevice::ReadOnly))
                text += "launch " + QByteArray::number(i) + ": " + file.readAll();
        }
        return text;
    };
    const auto questions = [&] {
        QList<QByteArray> ids;
        for (const QByteArray& id :
             p.x.run("xdotool", {"search", "--onlyvisible", "--name", "^Open New Instance\\?$"})
                 .split('\n'))
            if (!id.isEmpty()) ids << id;
        return ids;
    };
    QList<QByteArray> shown;
    ASSERT_TRUE(waitUntil([&] { return (shown = questions()).size() == 2; }, 30));
    for (const QByteArray& window : shown)
        p.x.run("xdotool", {"windowfocus", QString::fromUtf8(window), "key", "Tab", "space"});
    // The copy may be gone before the second Continue is taken: that
    // launch then takes the instance lock and runs as the fresh copy itself,
    // and the other's relaunch says another copy runs already. Either way
    // each launch ends well or is the one copy that runs. Both are waited
    // for together: the other's relaunch waits for its launch to be reaped.
    const auto ended = [](QProcess& launch) {
        return launch.waitForFinished(50) || launch.state() == QProcess::NotRunning;
    };
    qint64 runsAsTheCopy = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The launch whose copy was replaced meanwhile says so.
            if (shows(p.x, "Verozo Was Started Meanwhile"))
                answerWindow(p.x, "Verozo Was Started Meanwhile", {"Return"});
            int done = 0;
            runsAsTheCopy = 0;
            for (QProcess& launch : launches) {
                if (ended(launch)) {
                    ++done;
                } else if (copiesSettledIn(p.home) == QList<qint64>{launch.processId()}) {
                    runsAsTheCopy = launch.processId();
                    ++done;
                }
            }
            return done == 2;
        },
        90))
        << said().constData()
        << p.x.run("xdotool", {"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"})
               .constData();
    for (QProcess& launch : launches) {
        if (launch.state() != QProcess::NotRunning) {
            EXPECT_EQ(launch.processId(), runsAsTheCopy);
            continue;
        }
        EXPECT_EQ(launch.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(launch.exitCode(), 0) << said().constData();
    }
    ASSERT_TRUE(p.proc.waitForFinished(30000));
    const auto settled = [&] {
        return copiesSettledIn(p.home).value_or(QList<qint64>()).size() == 1;
    };
    EXPECT_TRUE(waitUntil(settled, 60))
        << copiesIn(p.home).size() << " copies, " << relaunchesWaitingIn(p.home).size()
        << " relaunches waiting\n"
        << said().constData();
    const QList<qint64> after = copiesIn(p.home);
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after[0], first);
    QFile::remove(p.home.filePath("window.txt"));
    const QByteArray listing = freshListing(
        p, [](const QByteArray& text) { return text.contains("tabs:"); }, 40);
    EXPECT_TRUE(listing.contains("tabs:")) << listing.constData() << said().constData();
    EXPECT_FALSE(p.x.windowFrame(linesStarting(listing, "window: ").value(0)).isEmpty());
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_EQ(copiesIn(p.home), after);
    endFreshCopy(p);
}

// Two launches ask "Open New Instance?" and one operator chooses Continue:
// the other question no longer stands once its copy is gone, and closes
// instead of waiting unseen under the fresh copy's window. Its launch takes
// the instance lock and runs as the copy itself, or, when the relaunch was
// first, says that another launch started Verozo meanwhile. One copy runs.
TEST(KeloVerozoOperator, AQuestionWhoseCopyIsReplacedMeanwhileCloses) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    PixelMapProcess p(QSize(1600, 1000));
    p.start();
    if (HasFatalFailure()) return;
    QProcess launches[2];
    for (QProcess& launch : launches) {
        launchBeside(p, launch);
        if (HasFatalFailure()) return;
    }
    const auto questions = [&] {
        QList<QByteArray> ids;
        for (const QByteArray& id :
             p.x.run("xdotool", {"search", "--onlyvisible", "--name", "^Open New Instance\\?$"})
                 .split('\n'))
            if (!id.isEmpty()) ids << id;
        return ids;
    };
    QList<QByteArray> shown;
    ASSERT_TRUE(waitUntil([&] { return (shown = questions()).size() == 2; }, 30));
    p.x.run("xdotool", {"windowfocus", QString::fromUtf8(shown[0]), "key", "Tab", "space"});
    ASSERT_TRUE(p.proc.waitForFinished(60000));
    EXPECT_TRUE(waitUntil([&] { return questions().isEmpty(); }, 30))
        << "a question about a copy that is gone still stands";
    const auto settled = [&] {
        if (shows(p.x, "Verozo Was Started Meanwhile"))
            answerWindow(p.x, "Verozo Was Started Meanwhile", {"Return"});
        for (QProcess& launch : launches) launch.waitForFinished(10);
        const QList<qint64> copies = copiesSettledIn(p.home).value_or(QList<qint64>());
        if (copies.size() != 1) return false;
        // Either launch's question may be the one that closed: a launch
        // still running is the copy.
        for (QProcess& launch : launches)
            if (launch.state() != QProcess::NotRunning && launch.processId() != copies[0])
                return false;
        return true;
    };
    EXPECT_TRUE(waitUntil(settled, 90))
        << copiesIn(p.home).size() << " copies, " << relaunchesWaitingIn(p.home).size()
        << " relaunches waiting, launches " << launches[0].state() << ": "
        << launches[0].readAllStandardError().constData() << "; "
        << launches[1].state() << ": " << launches[1].readAllStandardError().constData()
        << "; windows: "
        << p.x.run("xdotool", {"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"})
               .constData();
    EXPECT_EQ(copiesIn(p.home).size(), 1);
    for (QProcess& launch : launches) {
        // The launch that runs as the copy is the one copy.
        if (launch.state() != QProcess::NotRunning) {
            EXPECT_EQ(copiesIn(p.home), QList<qint64>{launch.processId()});
            continue;
        }
        EXPECT_EQ(launch.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().constData();
    }
    endFreshCopy(p);
    for (QProcess& launch : launches) launch.waitForFinished(10000);
}

// Ctrl+Q with a value typed into a field and not yet taken: the quit takes
// it first, as a click elsewhere does, and so asks about the edit it makes;
// a value the field refuses keeps the program running, its reason shown.
TEST(KeloVerozoOperator, QuitTakesWhatAFieldShowsOrStaysWhenTheFieldRefusesIt) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        PixelMapProcess p(QSize(1600, 1000));
        p.start();
        if (HasFatalFailure()) return;
        const QRect field = EditingColumn(p.out).controls.value("contextWidth");
        ASSERT_FALSE(field.isEmpty()) << p.out.constData();
        const QByteArray before = PixelMapProcess::context(p.out).value(0);
        clickAt(p.x, field.center());
        p.x.run("xdotool", {"key", "ctrl+a"});
        p.x.run("xdotool", {"type", refused ? "12a" : "1800"});
        // The tick and the link run on before the operator quits.
        p.out = waitForListing(
            p.proc, p.home, [](const QByteArray&) { return false; }, 1);
        p.x.run("xdotool", {"key", "ctrl+q"});
        if (!refused) {
            p.out = waitForListing(p.proc, p.home, asksToSave, 20);
            ASSERT_TRUE(asksToSave(p.out)) << p.out.constData();
            EXPECT_TRUE(widthIs(p.out, "1800")) << p.out.constData();
            // Discard Edits & Quit.
            answerWindow(p.x, "Save Pixel Map?", {"Tab", "space"});
            ASSERT_TRUE(p.proc.waitForFinished(20000));
            EXPECT_EQ(p.proc.exitCode(), 0);
            continue;
        }
        const auto saidWhy = [](const QByteArray& text) {
            return linesStarting(text, "statusline: ").value(0).startsWith("Width: ");
        };
        p.out = waitForListing(p.proc, p.home, saidWhy, 20);
        ASSERT_EQ(p.proc.state(), QProcess::Running);
        EXPECT_TRUE(saidWhy(p.out)) << p.out.constData();
        EXPECT_FALSE(asksToSave(p.out)) << p.out.constData();
        EXPECT_EQ(PixelMapProcess::context(p.out).value(0), before);
        quitProgram(p.proc);
    }
}

// A pixel map of one fixture whose file, compressed twice, inflates to about
// `padding` bytes more: reading it takes the program seconds.
void writeSlowDocument(const QString& path, qsizetype padding) {
    QByteArray xml = PropertyList::write(
        pmtest::document({pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)})}),
        PropertyList::Format::Xml);
    const qsizetype end = xml.lastIndexOf("</dict>");
    ASSERT_GT(end, 0);
    // A word of its own every few kilobytes: a long run of one letter would
    // squeeze further than any real document does, and such a file is
    // refused before it is read.
    QByteArray notes(padding, 'a');
    quint32 word = 2463534242u;
    for (qsizetype at = 0; at + 8 <= padding; at += 4096)
        for (int i = 0; i < 8; ++i) {
            word ^= word << 13, word ^= word >> 17, word ^= word << 5;
            notes[at + i] = char('a' + word % 26);
        }
    xml.insert(end, "<key>notes</key><string>" + notes + "</string>");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(compress(compress(xml, Z_BEST_COMPRESSION), Z_BEST_COMPRESSION));
}

// The program started on First.pmap in `home`, with a runtime folder of its
// own, once its listing shows that document.
void startOnFirstDocument(QProcess& proc, const QTemporaryDir& home, const QTemporaryDir& runtime) {
    QProcessEnvironment extra;
    extra.insert("XDG_RUNTIME_DIR", runtime.path());
    startProgram(proc, home, QString(), QString(), QString(), extra, {home.filePath("First.pmap")});
    ASSERT_TRUE(proc.waitForStarted(10000));
    const QByteArray out =
        waitForListing(proc, home, showsDocument(home.filePath("First.pmap")), 40);
    ASSERT_TRUE(showsDocument(home.filePath("First.pmap"))(out)) << out.constData();
}

// A document handed over from the file manager while the running copy is
// busy is answered once it goes to the open, after the document still being
// read; the second launch ends without offering to replace the running
// copy, which lives on and opens the document.
TEST(KeloVerozoOperator, ASlowDocumentHandedOverIsAnsweredAtOnceAndOpened) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir home, runtime;
    writeDocument(home.filePath("First.pmap"));
    const QString slow = home.filePath("Slow.pmap");
    writeSlowDocument(slow, qsizetype(200) << 20);
    if (HasFatalFailure()) return;
    QProcess proc;
    startOnFirstDocument(proc, home, runtime);
    if (HasFatalFailure()) return;

    // Two documents in a row: the second is handed over while the running
    // copy reads the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess second;
        second.setProcessEnvironment(proc.processEnvironment());
        second.start(KELO_VEROZO, {slow});
        // Behind a read that takes minutes on a loaded machine.
        ASSERT_TRUE(second.waitForFinished(300000)) << "the second launch asks to replace the copy";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
        EXPECT_EQ(proc.state(), QProcess::Running);
    }
    // Read twice over, it takes minutes on a loaded machine.
    QByteArray out = waitForListing(proc, home, showsDocument(slow), 180);
    EXPECT_TRUE(showsDocument(slow)(out)) << out.constData();
    EXPECT_EQ(proc.state(), QProcess::Running);
    quitProgram(proc);
}

// A document handed over while another one is still being read opens after
// it: the launch is told it was taken, and so it is.
TEST(KeloVerozoOperator, ADocumentHandedOverWhileAnotherOpensOpensAfterIt) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir home, runtime;
    for (const char* name : {"First.pmap", "Second.pmap"}) writeDocument(home.filePath(name));
    const QString slow = home.filePath("Slow.pmap");
    writeSlowDocument(slow, qsizetype(200) << 20);
    if (HasFatalFailure()) return;
    QProcess proc;
    startOnFirstDocument(proc, home, runtime);
    if (HasFatalFailure()) return;

    // The first launch is answered once its document goes to the open, and
    // ends while that open reads on.
    QProcess first;
    first.setProcessEnvironment(proc.processEnvironment());
    first.start(KELO_VEROZO, {slow});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Its open may be too quick to be seen on a fast machine.
    const auto begun = [&](const QByteArray& text) {
        return text.contains("\npmopening: yes\n") || showsDocument(slow)(text);
    };
    QByteArray out = waitForListing(proc, home, begun, 60);
    ASSERT_TRUE(begun(out)) << out.constData();
    // The second one waits for the first open to end, and is answered once
    // its own document goes to the open.
    handOver(proc, home, "Second.pmap");
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().constData();

    out = waitForListing(proc, home, showsDocument(home.filePath("Second.pmap")), 180);
    EXPECT_TRUE(showsDocument(home.filePath("Second.pmap"))(out)) << out.constData();
    EXPECT_FALSE(out.contains("still opening")) << out.constData();
    quitProgram(proc);
}

}  // namespace

KELO_TEST_MAIN_CORE()
