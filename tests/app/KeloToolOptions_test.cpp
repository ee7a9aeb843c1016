// The tools refuse a bad option value at once, with their usage and exit
// status 2, before they open a socket or start a server.
#include "support/TestMain.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

// What one finished run of a tool left behind; the tests compare exit status and both streams
// separately, since refusals and help go to different ones.
struct Outcome {
    // Stays -1 when the run gave no result, a value that matches neither status the tests expect.
    int exitCode = -1;
    QByteArray out, err;
};

// Runs the program to its end and collects its output; a fresh process for each call, so no case
// affects the next.
Outcome run(const QString& program, const QStringList& args) {
    QProcess proc;
    proc.start(program, args);
    Outcome r;
    // False after ten seconds without an end, and also when the program could not be started. The
    // second wait reaps the killed process before proc is destroyed.
    if (!proc.waitForFinished(10000)) {
        proc.kill();
        proc.waitForFinished();
        return r;
    }
    // exitCode() means something only after a normal exit, so a crash becomes -2 and cannot pass
    // for a refusal.
    r.exitCode = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -2;
    r.out = proc.readAllStandardOutput();
    r.err = proc.readAllStandardError();
    return r;
}

TEST(ToolOptions, BadValuesAreRefusedWithTheUsageAndStatus2) {
    const struct {
        const char* program;
        QStringList args;
    } cases[] = {
        {KELO_STATUS, {"--seconds", "abc"}},
        {KELO_STATUS, {"--seconds", "-5"}},
        {KELO_STATUS, {"--seconds", "0"}},
        {KELO_STATUS, {"--seconds", "1e300"}},
        {KELO_STATUS, {"--seconds", "99999999999"}},
        {KELO_STATUS, {"--seconds", "5s"}},
        {KELO_STATUS, {"--seconds"}},
        {KELO_STATUS, {"--json", "--frobnicate"}},
        {KELO_LINK_BENCH, {"--servers", "many"}},
        {KELO_LINK_BENCH, {"--servers", "0"}},
        {KELO_LINK_BENCH, {"--servers", "60001"}},
        {KELO_LINK_BENCH, {"--seconds", "-1"}},
        {KELO_LINK_BENCH, {"--window", "nan"}},
        {KELO_LINK_BENCH, {"--window"}},
        {KELO_LINK_BENCH, {"--servers", "4", "--turbo", "1"}},
        {KELO_SERVER_SIM, {"--count", "abc"}},
        {KELO_SERVER_SIM, {"--count", "1001"}},
        {KELO_SERVER_SIM, {"--count", "2.5"}},
        {KELO_SERVER_SIM, {"--seconds", "-3"}},
        {KELO_SERVER_SIM, {"--seconds", "inf"}},
        {KELO_SERVER_SIM, {"--base", "10.0.0.1"}},
        // Qt's own options pass; anything else is refused.
        {KELO_HUD_GALLERY, {"-platform", "offscreen", "--frobnicate"}},
        {KELO_HUD_GALLERY, {"-platform", "offscreen", "extra"}},
    };
    for (const auto& c : cases) {
        // Keeps only what follows the last slash: "/a/b/tool" with --seconds and abc is traced as
        // "tool --seconds abc".
        const QString label = QString(c.program).section('/', -1) + ' ' + c.args.join(' ');
        SCOPED_TRACE(label.toStdString());
        const Outcome r = run(c.program, c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err.constData();
        // Contains, not startsWith: a message may precede the usage here.
        EXPECT_TRUE(r.err.contains("usage: ")) << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    }
}

TEST(ToolOptions, HelpGoesToStandardOutputWithStatus0) {
    for (const char* program : {KELO_STATUS, KELO_LINK_BENCH, KELO_SERVER_SIM, KELO_HUD_GALLERY}) {
        SCOPED_TRACE(program);
        // The platform pair lets a Qt GUI program run without a display.
        const Outcome r = run(program, {"--help", "-platform", "offscreen"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.startsWith("usage: ")) << r.out.constData();
    }
}

}  // namespace

KELO_TEST_MAIN_CORE()
