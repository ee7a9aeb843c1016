// The built program with its settings folder on a disk of its own that
// takes no more (full, or mounted read-only), driven with real X input: a
// change made, then Quit. The program asks before it would lose the change;
// Cancel keeps it running, there and when a second launch's Continue asks it
// to quit; Quit Anyway ends it with the old file as it was.

#include "app/VerozoCopies.h"
#include "platform/PropertyList.h"
#include "support/LoopbackNamespace.h"
#include "support/OwnMountNamespace.h"
#include "support/SavedLayoutSettings.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

constexpr char kQuestion[] = "Quit Without Saving Settings?";

QByteArray settingsBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool asks(const QByteArray& listing) {
    return linesStarting(listing, "modal: ").value(0) == kQuestion;
}

// The program with its settings folder on a small disk of its own holding
// the operator's old settings, the disk then made to take no more.
struct ProgramOnOwnDisk {
    OwnScreen x{QSize(1280, 800)};
    QTemporaryDir home, runtime;
    QString folder, path;
    QByteArray old;
    QProcess proc;
    QByteArray out;

    void start(bool full) {
        ASSERT_TRUE(x.up());
        folder = home.path() + "/.local/share/com.OMBREL.KeloApplications";
        path = folder + "/KeloRemote.plist";
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(ownmount::mountTmpfs(folder, 64 * 1024));
        const QVariantMap layout{{"monitor", QVariantList{QVariantMap{{"name", "Kelo Stage"}}}},
                                 {"breakouts", QVariantList{QVariant(QVariantList{})}},
                                 {"layout_settings", QVariantMap{{"hud_height", "72"}, {"layers", "8"}}}};
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(PropertyList::write(QVariantMap{{"active_keloes", QVariantMap{{"Kelo Stage", "Stage"}}},
                                                       {"curr_layout", "0"},
                                                       {"layouts", QVariantList{layout}}},
                                           PropertyList::Format::Xml));
        }
        old = settingsBytes(path);
        ASSERT_TRUE(full ? ownmount::fillUntilFull(folder) : ownmount::remountReadOnly(folder));

        // The operator's change, made as the program starts: 16 monitor
        // layers chosen in Edit Servers.
        QProcessEnvironment extra;
        extra.insert("XDG_RUNTIME_DIR", runtime.path());
        extra.insert("DISPLAY", x.display());
        extra.insert("KELO_PICK_POPOVER", "toMonitorLayers=16");
        startProgram(proc, home, QString(), QString(), QString(), extra);
        ASSERT_TRUE(proc.waitForStarted(10000));
        const auto changed = [](const QByteArray& text) {
            return text.contains("popover: toMonitorLayers|16|shown\n");
        };
        out = waitForListing(proc, home, changed, 60);
        ASSERT_TRUE(changed(out)) << out.constData();
    }

    // Ctrl+Q typed in the main window, then the listing once `done` holds.
    template <typename Done>
    void quit(Done done) {
        const QString title = QString::fromUtf8(linesStarting(out, "window: ").value(0));
        ASSERT_FALSE(title.isEmpty()) << out.constData();
        const QByteArray id = x.run("xdotool", {"search", "--sync", "--onlyvisible", "--name",
                                                "^" + QRegularExpression::escape(title) + "$"})
                                  .split('\n')
                                  .value(0);
        ASSERT_FALSE(id.isEmpty());
        x.run("xdotool", {"windowfocus", "--sync", QString::fromLatin1(id), "key", "ctrl+q"});
        out = waitForListing(proc, home, done, 30);
    }

    // What the program's log says.
    QString log() const {
        QString text;
        QDirIterator it(home.path() + "/.local/state/KeloRemote", {"*.txt"}, QDir::Files);
        while (it.hasNext()) text += QString::fromUtf8(settingsBytes(it.next()));
        return text;
    }
};

TEST(KeloVerozoSettingsDisk, QuitOnAFullDiskAsksAndCancelKeepsTheChangeForLater) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    ProgramOnOwnDisk p;
    p.start(true);
    if (HasFatalFailure()) return;

    p.quit(asks);
    ASSERT_TRUE(asks(p.out)) << p.out.constData();
    ASSERT_TRUE(shows(p.x, QRegularExpression::escape(kQuestion)));
    answerWindow(p.x, kQuestion, {"Escape"});
    p.out = waitForListing(p.proc, p.home, [](const QByteArray& text) { return !asks(text); }, 20);
    ASSERT_FALSE(asks(p.out)) << p.out.constData();
    ASSERT_EQ(p.proc.state(), QProcess::Running);
    EXPECT_EQ(settingsBytes(p.path), p.old);
    EXPECT_TRUE(p.log().contains("Cannot write the settings to " + p.path + ": No space left on device"))
        << p.log().toStdString();

    {
        SCOPED_TRACE("a second launch's Continue");
        QProcess second;
        second.setProcessEnvironment(p.proc.processEnvironment());
        second.start(KELO_VEROZO, QStringList());
        ASSERT_TRUE(second.waitForStarted(10000));
        answerWindow(p.x, "Open New Instance?", {"Tab", "space"});
        p.out = waitForListing(p.proc, p.home, asks, 30);
        ASSERT_TRUE(asks(p.out)) << p.out.constData();
        answerWindow(p.x, kQuestion, {"Escape"});
        answerWindow(p.x, "Verozo Stays Open", {"Return"});
        ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(p.proc.state(), QProcess::Running);
        EXPECT_EQ(settingsBytes(p.path), p.old);
    }

    // The operator makes room and quits again: no question, the change kept.
    ASSERT_TRUE(QFile::remove(p.folder + "/filler"));
    p.quit([&](const QByteArray&) { return p.proc.state() == QProcess::NotRunning; });
    ASSERT_EQ(p.proc.state(), QProcess::NotRunning) << p.out.constData();
    EXPECT_EQ(p.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.proc.exitCode(), 0);
    const QVariantMap saved = savedLayoutSettings(p.path);
    EXPECT_EQ(saved.value("layers"), QVariant(QString("16")));
    EXPECT_EQ(saved.value("hud_height"), QVariant(QString("72")));
    const QVariantMap root = PropertyList::read(settingsBytes(p.path)).toMap();
    EXPECT_EQ(root.value("active_keloes").toMap().value("Kelo Stage"), QVariant(QString("Stage")));
}

TEST(KeloVerozoSettingsDisk, QuitAnywayFromAReadOnlyFolderEndsWithTheOldFile) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    ProgramOnOwnDisk p;
    p.start(false);
    if (HasFatalFailure()) return;

    p.quit(asks);
    ASSERT_TRUE(asks(p.out)) << p.out.constData();
    // Return would keep the program: Quit Anyway is the second button.
    answerWindow(p.x, kQuestion, {"Tab", "space"});
    ASSERT_TRUE(p.proc.state() == QProcess::NotRunning || p.proc.waitForFinished(30000));
    EXPECT_EQ(p.proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.proc.exitCode(), 0);
    EXPECT_EQ(settingsBytes(p.path), p.old);
    const QString log = p.log();
    EXPECT_TRUE(log.contains("Cannot write the settings to " + p.path + ": Read-only file system"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Settings not written at quit: quitting anyway")) << log.toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
