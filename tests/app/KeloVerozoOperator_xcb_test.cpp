// The built program on an X display of its own, driven with real X input as
// an operator gives it: the pointer moved and clicked, keys typed into
// whatever has the focus.

#include "app/VerozoProcess.h"
#include "foundation/VNSDataCategory.h"
#include "platform/PropertyList.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <zlib.h>

namespace {

QString number(int n) {
    return QString::number(n);
}

void clickAt(const OwnScreen& x, QPoint at) {
    x.run("xdotool", {"mousemove", number(at.x()), number(at.y()), "click", "1"});
}

// The program started on its own screen with a small document open in the
// Pixel Map tab, its editing column listed.
struct PixelMapProcess {
    explicit PixelMapProcess(QSize screen) : x(screen) {}

    void start() {
        ASSERT_TRUE(x.up());
        document = home.filePath("Stage.pmap");
        writeDocument(document);
        if (::testing::Test::HasFatalFailure()) return;
        QProcessEnvironment extra;
        extra.insert("XDG_RUNTIME_DIR", runtime.path());
        extra.insert("DISPLAY", x.display());
        startProgram(proc, home, QString(), QString(), QString(), extra, {document});
        ASSERT_TRUE(proc.waitForStarted(10000));
        const auto shown = [&](const QByteArray& text) {
            return showsDocument(document)(text) && EditingColumn(text).listed() &&
                   !linesStarting(text, "pmmap: ").isEmpty() &&
                   !linesStarting(text, "pmcontext: ").isEmpty();
        };
        out = waitForListing(proc, home, shown, 40);
        ASSERT_TRUE(shown(out)) << out.constData();
    }
    // The listing's "pmcontext" line: source size | sample size | undo steps.
    static QList<QByteArray> context(const QByteArray& text) {
        return linesStarting(text, "pmcontext: ").value(0).split('|');
    }

    OwnScreen x;
    QTemporaryDir home, runtime;
    QString document;
    QProcess proc;
    QByteArray out;
};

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

// A pixel map of one fixture whose file, compressed twice, inflates to about
// `padding` bytes more: reading it takes the program seconds.
void writeSlowDocument(const QString& path, qsizetype padding) {
    QByteArray xml = PropertyList::write(
        pmtest::document({pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)})}),
        PropertyList::Format::Xml);
    const qsizetype end = xml.lastIndexOf("</dict>");
    ASSERT_GT(end, 0);
    xml.insert(end, "<key>notes</key><string>" + QByteArray(padding, 'a') + "</string>");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(compress(compress(xml, Z_BEST_COMPRESSION), Z_BEST_COMPRESSION));
}

// A document handed over from the file manager while the running copy is
// busy is answered at once; the second launch ends without offering to
// replace the running copy, which lives on and opens the document.
TEST(KeloVerozoOperator, ASlowDocumentHandedOverIsAnsweredAtOnceAndOpened) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir home, runtime;
    writeDocument(home.filePath("First.pmap"));
    const QString slow = home.filePath("Slow.pmap");
    writeSlowDocument(slow, qsizetype(200) << 20);
    if (HasFatalFailure()) return;
    QProcessEnvironment extra;
    extra.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess proc;
    startProgram(proc, home, QString(), QString(), QString(), extra, {home.filePath("First.pmap")});
    ASSERT_TRUE(proc.waitForStarted(10000));
    QByteArray out = waitForListing(proc, home, showsDocument(home.filePath("First.pmap")), 40);
    ASSERT_TRUE(showsDocument(home.filePath("First.pmap"))(out)) << out.constData();

    // Two documents in a row: the second is handed over while the running
    // copy reads the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QProcess second;
        second.setProcessEnvironment(proc.processEnvironment());
        second.start(KELO_VEROZO, {slow});
        ASSERT_TRUE(second.waitForFinished(30000)) << "the second launch asks to replace the copy";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
        EXPECT_EQ(proc.state(), QProcess::Running);
    }
    // Read twice over, it takes minutes on a loaded machine.
    out = waitForListing(proc, home, showsDocument(slow), 180);
    EXPECT_TRUE(showsDocument(slow)(out)) << out.constData();
    EXPECT_EQ(proc.state(), QProcess::Running);
    quitProgram(proc);
}

}  // namespace

KELO_TEST_MAIN_CORE()
