#include "app/VerozoProcess.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "platform/PropertyList.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/OwnMountNamespace.h"
#include "support/OwnScreen.h"
#include "support/ReleasedFifo.h"
#include "support/SavedLayoutSettings.h"
#include "support/TestMain.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <cstdio>
#include <utility>

namespace {

const char kSettingsFile[] = "/.local/share/com.OMBREL.KeloApplications/KeloRemote.plist";

TEST(KeloVerozoProcess, StartsShowsWindowAndSavesOnSigInt) {
    QTemporaryDir home;
    // Installed in a folder that names it, under a program name of its own.
    const QString install = home.filePath("Kelo Verozo Beta");
    ASSERT_TRUE(QDir().mkpath(install));
    const QString program = install + "/verozo";
    ASSERT_EQ(::link(KELO_VEROZO, QFile::encodeName(program).constData()), 0);
    QProcess proc;
    startProgram(proc, home, QString(), program);
    ASSERT_TRUE(proc.waitForStarted(10000));

    const QByteArray out = waitForListing(
        proc, home, [](const QByteArray& text) { return text.contains("tabs:"); }, 20);
    EXPECT_TRUE(out.contains("window: Kelo Verozo Beta (")) << out.constData();
    // The window as the X server knows it, found by its title.
    const QByteArray title = out.mid(out.indexOf("window: ") + 8).split('\n').value(0);
    QByteArray windows;
    for (int i = 0; i < 100 && !windows.contains('"' + title + '"'); ++i) {
        QProcess xwininfo;
        xwininfo.start("xwininfo", {"-root", "-tree"});
        xwininfo.waitForFinished(5000);
        windows = xwininfo.readAllStandardOutput();
        if (!windows.contains('"' + title + '"')) proc.waitForFinished(100);
    }
    EXPECT_TRUE(windows.contains('"' + title + '"')) << title.constData();
    EXPECT_TRUE(
        out.contains("tabs: Status|Content|Pixel Map|Preferences|Outputs|Mixes|Image Remap"))
        << out.constData();

    quitProgram(proc);

    QFile file(home.path() + kSettingsFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QVariantMap root = PropertyList::read(file.readAll()).toMap();
    EXPECT_EQ(root.value("curr_layout"), QVariant(QString("0")));
    EXPECT_EQ(root.value("layouts").toList().size(), 1);
}

// The files under `folder` whose names end in `suffix`, at any depth.
QStringList filesUnder(const QString& folder, const QString& suffix) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix)) found << path;
    }
    return found;
}

// What a process says when it ends by tearing down what its threads still
// use.
const char* const kTornDown[] = {"malloc",         "free()",           "corrupted", "QMutex",
                                 "QReadWriteLock", "terminate called", "Aborted",   "Segmentation"};

// A service stop or the end of the session sends SIGTERM: the program quits
// as on an interrupt, with a document open, its folder's watch firing and
// the server link running. Either way it ends with status 0, says its end in
// the log, writes its settings, and says nothing of a heap or lock torn down
// under a thread.
TEST(KeloVerozoProcess, SigTermQuitsInOrderAsSigIntDoes) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    for (const int sig : {SIGTERM, SIGINT}) {
        const char* name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
        SCOPED_TRACE(name);
        QTemporaryDir home, runtime;
        const QString document = home.filePath("Show.pmap");
        writeDocument(document);
        QProcessEnvironment extra;
        extra.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess proc;
        startProgram(proc, home, QString(), QString(), QString(), extra, {document});
        ASSERT_TRUE(proc.waitForStarted(10000));
        const QByteArray out = waitForListing(proc, home, showsDocument(document), 60);
        ASSERT_TRUE(showsDocument(document)(out)) << out.constData();
        for (int i = 0; i < 20; ++i) {
            QFile beside(home.filePath(QStringLiteral("Beside %1.txt").arg(i)));
            ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
            beside.write(QByteArray::number(i));
        }

        ::kill(pid_t(proc.processId()), sig);
        ASSERT_TRUE(proc.waitForFinished(60000));
        const QByteArray said = proc.readAllStandardOutput() + proc.readAllStandardError();
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << said.constData();
        EXPECT_EQ(proc.exitCode(), 0) << said.constData();
        for (const char* fault : kTornDown) EXPECT_FALSE(said.contains(fault)) << said.constData();
        EXPECT_TRUE(QFile::exists(home.path() + kSettingsFile));
        const QStringList logs =
            filesUnder(home.path(), ".txt").filter(QStringLiteral("/KeloRemote/"));
        ASSERT_EQ(logs.size(), 1) << logs.join(", ").toStdString();
        QFile log(logs[0]);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        EXPECT_TRUE(logged.contains(QByteArray("received ") + name + " signal"))
            << logged.constData();
        EXPECT_TRUE(logged.contains("KeloRemote received quit command")) << logged.constData();
    }
}

// The X server goes away under the running program (the session ended, a
// forwarded display dropped): the toolkit ends the process itself. It ends
// without tearing down what its threads still use: no crash, and nothing
// for the next start to report.
TEST(KeloVerozoProcess, TheDisplayGoingAwayEndsTheProgramWithoutACrash) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    auto x = std::make_unique<OwnScreen>(QSize(1280, 800));
    ASSERT_TRUE(x->up());
    QTemporaryDir home, runtime;
    const QString document = home.filePath("Show.pmap");
    writeDocument(document);
    QProcessEnvironment extra;
    extra.insert("XDG_RUNTIME_DIR", runtime.path());
    extra.insert("DISPLAY", x->display());
    QProcess proc;
    startProgram(proc, home, QString(), QString(), QString(), extra, {document});
    ASSERT_TRUE(proc.waitForStarted(10000));
    const QByteArray out = waitForListing(proc, home, showsDocument(document), 60);
    ASSERT_TRUE(showsDocument(document)(out)) << out.constData();

    x.reset();
    ASSERT_TRUE(proc.waitForFinished(60000));
    const QByteArray said = proc.readAllStandardOutput() + proc.readAllStandardError();
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << said.constData();
    for (const char* fault : kTornDown) EXPECT_FALSE(said.contains(fault)) << said.constData();
    EXPECT_FALSE(said.contains("catch_crash_signal")) << said.constData();
    EXPECT_TRUE(filesUnder(home.path(), ".crash").isEmpty()) << said.constData();
}

// A document opened from the file manager shows in the Pixel Map tab; while
// the program runs, a second launch for another document (by a path relative
// to its own working folder) hands it to the running copy and exits at once.
TEST(KeloVerozoProcess, DocumentsOpenInThePixelMapTabOfTheRunningCopy) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir home, runtime;
    for (const char* name : {"First.pmap", "Second.pmap"}) writeDocument(home.filePath(name));
    QProcessEnvironment extra;
    extra.insert("XDG_RUNTIME_DIR", runtime.path());
    QProcess proc;
    startProgram(proc, home, QString(), QString(), QString(), extra, {home.filePath("First.pmap")});
    ASSERT_TRUE(proc.waitForStarted(10000));
    QByteArray out = waitForListing(proc, home, showsDocument(home.filePath("First.pmap")), 30);
    ASSERT_TRUE(showsDocument(home.filePath("First.pmap"))(out)) << out.constData();

    handOver(proc, home, "Second.pmap");
    out = waitForListing(proc, home, showsDocument(home.filePath("Second.pmap")), 20);
    EXPECT_TRUE(showsDocument(home.filePath("Second.pmap"))(out)) << out.constData();
    EXPECT_EQ(proc.state(), QProcess::Running);
    quitProgram(proc);

    // The log says which version ran and every file it was handed.
    const QStringList logs = filesUnder(home.path(), ".txt").filter(QStringLiteral("/KeloRemote/"));
    ASSERT_EQ(logs.size(), 1) << logs.join(", ").toStdString();
    QFile log(logs[0]);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(QRegularExpression("Kelo Verozo version \\S+\n")))
        << logged.toStdString();
    for (const char* name : {"First.pmap", "Second.pmap"})
        EXPECT_TRUE(logged.contains(
            QStringLiteral("application:openFile: called for file '%1'").arg(home.filePath(name))))
            << name << logged.toStdString();
}

// The log goes to "Logs/KeloRemote" under the server root folder when this
// machine has one ("~/Kelo" here), else to the user's log folder; the search
// for the root is told once in the log, however often the start-up asks, and
// not on the console unless "-x" was given; the launch is recorded under
// "last_launch_path".
TEST(KeloVerozoProcess, LogsUnderTheServerRootElseTheUsersFolder) {
    for (const bool hasRoot : {true, false}) {
        SCOPED_TRACE(hasRoot ? "with ~/Kelo" : "without");
        QTemporaryDir home;
        if (hasRoot) {
            ASSERT_TRUE(QDir(home.path()).mkpath("Kelo"));
        }
        QProcess proc;
        startProgram(proc, home);
        ASSERT_TRUE(proc.waitForStarted(10000));
        const QByteArray out = waitForListing(
            proc, home, [](const QByteArray& text) { return text.contains("tabs:"); }, 30);
        ASSERT_TRUE(out.contains("tabs:")) << out.constData();
        quitProgram(proc);

        // Started from a desktop menu, the console is the session's error
        // log: the start-up's debugging lines go into the log file instead.
        const QString console =
            QString::fromUtf8(proc.readAllStandardOutput() + proc.readAllStandardError());
        EXPECT_FALSE(console.contains("Searching for Kelo Folder")) << console.toStdString();
        EXPECT_FALSE(console.contains("checking '")) << console.toStdString();
        const QStringList logs =
            filesUnder(home.path(), ".txt").filter(QStringLiteral("/KeloRemote/"));
        ASSERT_EQ(logs.size(), 1) << logs.join(", ").toStdString();
        if (hasRoot)
            EXPECT_TRUE(logs[0].startsWith(home.path() + "/Kelo/Logs/KeloRemote/"))
                << logs[0].toStdString();
        else
            EXPECT_FALSE(logs[0].contains("/Kelo/")) << logs[0].toStdString();
        QFile log(logs[0]);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(logged.contains("starting up..."));
        EXPECT_EQ(logged.count("-d Searching for Kelo Folder"), 1) << logged.toStdString();

        const QStringList defaults = filesUnder(home.path(), "com.OMBREL.KeloRemote.plist");
        ASSERT_EQ(defaults.size(), 1);
        QFile file(defaults[0]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QVariantMap values = PropertyList::read(file.readAll()).toMap();
        EXPECT_EQ(values.value("last_launch_path").toString(),
                  QFileInfo(QString(KELO_VEROZO)).absolutePath());
    }

    // "-x" logs to the console, the start-up's debugging lines included.
    QTemporaryDir home;
    QProcess proc;
    startProgram(proc, home, QString(), QString(), QString(), QProcessEnvironment(), {"-x"});
    ASSERT_TRUE(proc.waitForStarted(10000));
    const QByteArray out = waitForListing(
        proc, home, [](const QByteArray& text) { return text.contains("tabs:"); }, 30);
    ASSERT_TRUE(out.contains("tabs:")) << out.constData();
    quitProgram(proc);
    const QString console = QString::fromUtf8(proc.readAllStandardOutput());
    EXPECT_EQ(console.count("-d Searching for Kelo Folder"), 1) << console.toStdString();
    EXPECT_TRUE(console.contains("Logging to stdout because of '-x'")) << console.toStdString();
}

// Qt lets an OpenGL widget be made on a platform that cannot compose it and
// crashes at its first paint; the program refuses such a platform instead.
TEST(KeloVerozoProcess, RefusesAPlatformWithoutOpenGLWidgets) {
    QTemporaryDir home;
    QProcessEnvironment extra;
    extra.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess proc;
    startProgram(proc, home, QString(), QString(), QString(), extra);
    ASSERT_TRUE(proc.waitForFinished(20000));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << "no crash";
    EXPECT_EQ(proc.exitCode(), 1);
    const QByteArray err = proc.readAllStandardError();
    EXPECT_TRUE(err.contains("cannot start: the \"offscreen\" platform has no OpenGL widgets"))
        << err.constData();
}

// A launch whose standard error is a pipe nobody reads any more (its
// terminal gone) still ends by its refusal, with its own exit status, rather
// than being ended by the first line it writes there.
TEST(KeloVerozoProcess, ALaunchWhoseErrorOutputIsAClosedPipeEndsByItsOwnWord) {
    QTemporaryDir home;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ::close(ends[0]);
    QProcessEnvironment extra;
    extra.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess proc;
    // As a shell leaves it: writing to the closed pipe raises SIGPIPE.
    proc.setChildProcessModifier([fd = ends[1]] {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(fd, STDERR_FILENO);
    });
    startProgram(proc, home, QString(), QString(), QString(), extra);
    ASSERT_TRUE(proc.waitForFinished(20000));
    ::close(ends[1]);
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(proc.exitCode(), 1);
}

// A settings or defaults file that cannot be read is kept as ".bad" before
// the next save replaces it, and the operator is told in a notice that names
// each file whole with its reason; the server list it left empty says why
// too, naming each copy kept. The status line is left free.
TEST(KeloVerozoProcess, DamagedSettingsAndDefaultsAreKeptAndTold) {
    QTemporaryDir home;
    QString defaultsPath;
    {
        // A first run makes both files where the program keeps them.
        QProcess proc;
        startProgram(proc, home);
        ASSERT_TRUE(proc.waitForStarted(10000));
        const QByteArray out = waitForListing(
            proc, home, [](const QByteArray& text) { return text.contains("tabs:"); }, 30);
        EXPECT_FALSE(linesStarting(out, "statusline: ").value(0).startsWith("Error"))
            << out.constData();
        EXPECT_TRUE(linesStarting(out, "notice: ").isEmpty()) << out.constData();
        quitProgram(proc);
        const QStringList defaults = filesUnder(home.path(), "com.OMBREL.KeloRemote.plist");
        ASSERT_EQ(defaults.size(), 1);
        defaultsPath = defaults[0];
    }
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist><dict><key>cut off";
    for (const QString& path : {home.path() + kSettingsFile, defaultsPath}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
    }
    QFile::remove(home.filePath("window.txt"));
    QProcess proc;
    startProgram(proc, home);
    ASSERT_TRUE(proc.waitForStarted(10000));
    // The notice says it once the window is up.
    const auto noticed = [](const QByteArray& text) {
        return text.contains("notice: Files Set Aside|");
    };
    const QByteArray out = waitForListing(proc, home, noticed, 30);
    ASSERT_TRUE(noticed(out)) << out.constData();
    const QString notice = QString::fromUtf8(linesStarting(out, "notice: ").value(0));
    for (const auto& [kind, path] : {std::pair{QString("Settings"), home.path() + kSettingsFile},
                                     std::pair{QString("User defaults"), defaultsPath}}) {
        EXPECT_TRUE(notice.contains(kind + " file " + path + " unreadable ("))
            << notice.toStdString();
        EXPECT_TRUE(notice.contains("; kept as " + path + ".bad")) << notice.toStdString();
    }
    EXPECT_FALSE(linesStarting(out, "statusline: ").value(0).startsWith("Error"))
        << out.constData();
    const QByteArray why =
        "Settings set aside kept as KeloRemote.plist.bad User defaults set aside kept as "
        "com.OMBREL.KeloRemote.plist.bad (see the log)";
    EXPECT_TRUE(linesStarting(out, "serverlisthelp: ").value(0).startsWith(why)) << out.constData();
    quitProgram(proc);
    for (const QString& path : {home.path() + kSettingsFile, defaultsPath}) {
        QFile bad(path + ".bad");
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(bad.readAll(), damaged);
        // The program wrote a sound file in its place.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(PropertyList::read(file.readAll()).typeId(), QMetaType::QVariantMap);
    }
}

// FIFOs where the settings and the defaults go, nothing ever writing to
// them: the program reads neither, its window draws and answers, a notice
// says both were set aside, and at the quit it writes its files in their
// place, the FIFOs kept beside them as they were.
TEST(KeloVerozoProcess, FifosWhereTheSettingsAndDefaultsGoAreSetAsideAndTheWindowDraws) {
    QTemporaryDir home;
    const QString settings = home.path() + kSettingsFile;
    const QString defaults = home.path() + "/.config/com.OMBREL.KeloRemote.plist";
    for (const QString& path : {settings, defaults}) ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    // Let go after a while, so that a start held in one fails here, on time.
    const ReleasedFifo settingsFifo(settings, 20000), defaultsFifo(defaults, 20000);
    ASSERT_TRUE(settingsFifo.made() && defaultsFifo.made());
    QElapsedTimer took;
    took.start();
    QProcess proc;
    startProgram(proc, home);
    ASSERT_TRUE(proc.waitForStarted(10000));
    const auto drawn = [](const QByteArray& text) { return text.contains("tabs:"); };
    QByteArray out = waitForListing(proc, home, drawn, 60);
    ASSERT_TRUE(drawn(out)) << out.constData();
    std::printf("window listed %lld ms after the start\n", took.elapsed());
    // The notice says it once the window is up.
    out = waitForListing(
        proc, home,
        [](const QByteArray& text) { return text.contains("notice: Files Set Aside|"); }, 30);
    EXPECT_FALSE(settingsFifo.released()) << "the start waited in the settings FIFO";
    EXPECT_FALSE(defaultsFifo.released()) << "the start waited in the defaults FIFO";
    const QString notice = QString::fromUtf8(linesStarting(out, "notice: ").value(0));
    EXPECT_TRUE(notice.contains(
        "Settings file " + settings + " unreadable (a FIFO, not a regular file); kept as " +
        settings + ".bad  User defaults file " + defaults +
        " unreadable (a FIFO, not a regular file); kept as " + defaults + ".bad|"))
        << notice.toStdString();
    quitProgram(proc);
    for (const QString& path : {settings, defaults}) {
        SCOPED_TRACE(path.toStdString());
        struct stat aside {};
        ASSERT_EQ(::stat(QFile::encodeName(path + ".bad").constData(), &aside), 0);
        EXPECT_TRUE(S_ISFIFO(aside.st_mode));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(PropertyList::read(file.readAll()).typeId(), QMetaType::QVariantMap);
    }
    const QString log = QString::fromUtf8(
        ownmount::contents(filesUnder(home.path(), ".txt").filter(QStringLiteral("/KeloRemote/")).value(0)));
    EXPECT_TRUE(log.contains("Settings file " + settings + " unreadable (a FIFO, not a regular file)")) << log.toStdString();
}

// The three breakout columns of the listing that show, with width, left to
// right and each with its server's cell under the name the server reports.
bool threeColumnsShown(const QByteArray& listing, const KeloServerSim& sim) {
    const QList<QByteArray> columns = linesStarting(listing, "column: ");
    if (columns.size() != 3) return false;
    int right = 0;
    for (int i = 0; i < 3; ++i) {
        const QList<QByteArray> parts = columns[i].split('|');
        const QList<QByteArray> frame = parts.value(0).split(',');
        const int x = frame.value(0).toInt();
        const int width = frame.value(2).toInt();
        if (parts.value(1) != "shown" || width <= 0 || x < right ||
            parts.value(2) != "Kelo Sim " + QByteArray::number(i + 1) ||
            parts.value(3) != sim.config(i).alias)
            return false;
        right = x + width;
    }
    return true;
}

// Three simulated servers on loopback, added by the operator's settings:
// the Status tab shows a cell per server with its name and the lamp of a
// running server, three breakout columns of the custom layout beside them,
// and the menu bar its menus. A click on a server's cell makes the monitor
// HUD, which is on in the layout, show that server. The list survives the quit.
TEST(KeloVerozoProcess, StatusTabColumnsMenusAndTheMonitorHudFollowingAClick) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    KeloServerSim::Network network;
    network.controller = 0x7F000001;
    KeloServerSim sim(network);
    sim.addServers(3, 0x7F000002);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();

    QTemporaryDir home;
    const QStringList names{"Kelo Sim 1", "Kelo Sim 2", "Kelo Sim 3"};
    QVariantList monitor, breakouts;
    QVariantMap active;
    for (const QString& name : names) {
        monitor << QVariantMap{{"name", name}};
        breakouts << QVariant(QVariantList{QVariantMap{{"name", name}}});
        // Remembered from an earlier run under another name: the alias the
        // server now reports replaces it in the list, the columns and the HUD.
        active.insert(name, "Old " + name);
    }
    const QVariantMap layoutSettings{{"showSelectedServerOnly", "0"},
                                     {"breakout_cols", "3"},
                                     {"breakoutheight", "90"},
                                     {"hasmonitorbreakout", "1"}};
    const QVariantMap layout{
        {"monitor", monitor}, {"breakouts", breakouts}, {"layout_settings", layoutSettings}};
    const QString settingsPath = home.path() + kSettingsFile;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsPath).absolutePath()));
    QFile settings(settingsPath);
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(PropertyList::write(
        QVariantMap{
            {"active_keloes", active}, {"curr_layout", "0"}, {"layouts", QVariantList{layout}}},
        PropertyList::Format::Xml));
    settings.close();

    const QString shot = artefactPath("KeloVerozoStatusTab.png");
    const QString hudShot = artefactPath("KeloVerozoStatusTab-hud.png");
    QFile::remove(shot);
    QFile::remove(hudShot);
    QProcess proc;
    startProgram(proc, home, shot, QString(), names[1]);
    ASSERT_TRUE(proc.waitForStarted(10000));
    // A cell shows the name the server calls itself (its alias).
    auto allOnline = [&sim](const QByteArray& text) {
        for (int i = 0; i < sim.serverCount(); ++i) {
            if (!text.contains("cell: " + sim.config(i).alias + "|Online\n")) return false;
        }
        return true;
    };
    // The HUD shows the clicked server whole: its picture (72 high by the
    // layout's default) under the name its cell in the list shows.
    auto hudShowsSim2 = [&sim](const QByteArray& text) {
        const QList<QByteArray> hud = linesStarting(text, "hud: ").value(0).split('|');
        return hud.size() == 4 && hud[0] == "Kelo Sim 2" && hud[1] == "shown" &&
               hud[2].split('x').value(1).toInt() > 72 && hud[3] == sim.config(1).alias;
    };
    auto done = [&](const QByteArray& text) {
        return allOnline(text) && threeColumnsShown(text, sim) && hudShowsSim2(text);
    };
    // Generous: the servers announce once a second and the machine may be busy.
    const QByteArray out = waitForListing(proc, home, done, 90);
    EXPECT_TRUE(allOnline(out)) << out.constData();
    EXPECT_EQ(out.count("cell: "), 3) << out.constData();
    EXPECT_TRUE(threeColumnsShown(out, sim)) << out.constData();
    EXPECT_TRUE(hudShowsSim2(out)) << out.constData();
    EXPECT_EQ(linesStarting(out, "menus: ").value(0),
              QByteArray("Kelo Verozo|File|Edit|View|Commands|Window|Help"))
        << out.constData();
    // Taken just before that listing was written.
    EXPECT_FALSE(QImage(shot).isNull()) << shot.toStdString();
    EXPECT_FALSE(QImage(hudShot).isNull()) << hudShot.toStdString();
    quitProgram(proc);

    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    const QVariantMap root = PropertyList::read(settings.readAll()).toMap();
    const QVariantMap saved = root.value("layouts").toList().value(0).toMap();
    const QVariantList savedMonitor = saved.value("monitor").toList();
    ASSERT_EQ(savedMonitor.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(savedMonitor[i].toMap().value("name").toString(), names[i]);
    EXPECT_EQ(saved.value("breakouts").toList().size(), 3);
    EXPECT_EQ(root.value("active_keloes").toMap().value(names[1]).toString().toUtf8(),
              sim.config(1).alias)
        << "the name now shown is remembered";
    // Where the HUD stood, for the next start.
    EXPECT_TRUE(saved.value("layout_settings").toMap().contains("monitor_hud_posn"))
        << saved.value("layout_settings").toMap().keys().join(',').toStdString();
}

// A settings file with the monitor list of `names` (each remembered under
// its own name) and `layoutSettings`, in the program's place under `home`.
void writeSettings(const QTemporaryDir& home, const QStringList& names,
                   const QVariantMap& layoutSettings) {
    QVariantList monitor;
    QVariantMap active;
    for (const QString& name : names) {
        monitor << QVariantMap{{"name", name}};
        active.insert(name, name);
    }
    const QVariantMap layout{{"monitor", monitor},
                             {"breakouts", QVariantList{QVariant(QVariantList{})}},
                             {"layout_settings", layoutSettings}};
    const QString path = home.path() + kSettingsFile;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PropertyList::write(
        QVariantMap{
            {"active_keloes", active}, {"curr_layout", "0"}, {"layouts", QVariantList{layout}}},
        PropertyList::Format::Xml));
}

// The layout controls of the server-list panel are pop-overs: the operator
// opens the monitor layers one, picks "16", and the choice shows on the
// button and is in the settings file after the quit. The HUD height and
// breakout columns controls show the layout's values.
TEST(KeloVerozoProcess, PopOverControlsOpenAndTheChoiceIsSaved) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    KeloServerSim::Network network;
    network.controller = 0x7F000001;
    KeloServerSim sim(network);
    sim.addServers(1, 0x7F000002);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();

    QTemporaryDir home;
    writeSettings(home, {"Kelo Sim 1"},
                  {{"hud_height", "120"}, {"breakout_cols", "2"}, {"layers", "8"}});
    const QString shot = artefactPath("KeloVerozoPopOver.png");
    QFile::remove(shot);
    QProcessEnvironment extra;
    extra.insert("KELO_PICK_POPOVER", "toMonitorLayers=16");
    extra.insert("KELO_POPOVER_SHOT", shot);
    QProcess proc;
    startProgram(proc, home, QString(), QString(), QString(), extra);
    ASSERT_TRUE(proc.waitForStarted(10000));

    auto picked = [](const QByteArray& text) {
        return text.contains("popover: toMonitorLayers|16|shown\n");
    };
    const QByteArray out = waitForListing(proc, home, picked, 60);
    EXPECT_TRUE(picked(out)) << out.constData();
    EXPECT_EQ(linesStarting(out, "popover: "),
              (QList<QByteArray>{"toBreakoutHUDHeight|120|shown", "toMonitorLayers|16|shown",
                                 "toMonitorFormat|4:3|shown"}))
        << out.constData();
    EXPECT_EQ(linesStarting(out, "popup: ").value(0), QByteArray("toBreakoutColumns|2"));
    // The pop-over opened for its button, a list of its items beside it.
    const QList<QByteArray> pick = linesStarting(out, "pick: ").value(0).split('|');
    ASSERT_EQ(pick.size(), 3) << out.constData();
    EXPECT_EQ(pick[1], "for toMonitorLayers");
    const QList<QByteArray> frame = pick[2].split(',');
    EXPECT_GT(frame.value(2).toInt(), 0);
    EXPECT_GT(frame.value(3).toInt(), 0);
    // Saved while the pop-over was open over the panel.
    const QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << shot.toStdString();
    quitProgram(proc);

    const QVariantMap layoutSettings = savedLayoutSettings(home.path() + kSettingsFile);
    EXPECT_EQ(layoutSettings.value("layers"), QVariant(QString("16")));
    EXPECT_EQ(layoutSettings.value("hud_height"), QVariant(QString("120")));
}

}  // namespace

// The Image Remap tab shows the selected server's image remap: the program
// loads the simulated server's document over "multiscreen" messages and
// shows its two configurations with nothing selected, so that the preview
// is empty until the operator picks one.
TEST(KeloVerozoProcess, ImageRemapTabReadsTheSelectedServersDocument) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    KeloServerSim::Network network;
    network.controller = 0x7F000001;
    KeloServerSim sim(network);
    sim.addServers(2, 0x7F000002);
    QString error;
    ASSERT_TRUE(sim.start(&error)) << error.toStdString();
    QTemporaryDir home;
    writeSettings(home, {"Kelo Sim 1", "Kelo Sim 2"}, QVariantMap{});
    const QString shot = artefactPath("KeloVerozoImageRemapTab.png");
    QFile::remove(shot);
    QProcessEnvironment extra;
    extra.insert("KELO_SELECT_TAB", "Image Remap");
    QProcess proc;
    startProgram(proc, home, shot, QString(), "Kelo Sim 2", extra);
    ASSERT_TRUE(proc.waitForStarted(10000));
    auto read = [](const QByteArray& text) {
        const QList<QByteArray> remap = linesStarting(text, "imageremap: ").value(0).split('|');
        return remap.size() == 3 && remap[0] == "2 configurations" && remap[2] == "0";
    };
    const QByteArray out = waitForListing(proc, home, read, 60);
    EXPECT_TRUE(read(out)) << out.constData();
    EXPECT_FALSE(QImage(shot).isNull()) << shot.toStdString();
    bool queried = false;
    for (const auto& m : sim.contentEditorMessages(1))
        queried = queried || m.text.startsWith(
                                 "multiscreen\x0B"
                                 "0,0");
    EXPECT_TRUE(queried) << "the selected server was asked";
    quitProgram(proc);
}

// A document opened from the file manager at launch shows the Pixel Map tab
// with its whole column of editing panes on a wide screen; on smaller ones
// the window stays on the screen and the column scrolls sideways to each of
// its controls, the operator's clicks on its scroll bar bringing the
// rightmost ones into view.
TEST(KeloVerozoProcess, ADocumentOpenedAtLaunchShowsItsEditingColumnOnEachScreen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    for (const QSize screen : {QSize(1600, 1000), QSize(1280, 800), QSize(1024, 768)}) {
        SCOPED_TRACE(QString::asprintf("%dx%d", screen.width(), screen.height()).toStdString());
        OwnScreen x(screen);
        ASSERT_TRUE(x.up());
        QTemporaryDir home, runtime;
        const QString document = home.filePath("Stage.pmap");
        writeDocument(document);
        QProcessEnvironment extra;
        extra.insert("XDG_RUNTIME_DIR", runtime.path());
        extra.insert("DISPLAY", x.display());
        QProcess proc;
        startProgram(proc, home, QString(), QString(), QString(), extra, {document});
        ASSERT_TRUE(proc.waitForStarted(10000));
        const auto shown = [&](const QByteArray& text) {
            return text.contains("pixelmap: " + document.toUtf8() + "\n") &&
                   EditingColumn(text).listed();
        };
        QByteArray out = waitForListing(proc, home, shown, 40);
        ASSERT_TRUE(shown(out)) << out.constData();
        // The window's growth is done by the next listing.
        out = waitForListing(
            proc, home, [](const QByteArray&) { return false; }, 2);
        const QRect screenRect(QPoint(0, 0), screen);
        const QByteArray title = linesStarting(out, "window: ").value(0);
        const QRect frame = x.windowFrame(title);
        EXPECT_TRUE(screenRect.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        x.run("import",
              {"-window", "root",
               artefactPath(QString::asprintf("KeloVerozoPixelMapLaunch%d.png", screen.width()))});
        EditingColumn column(out);
        EXPECT_TRUE(frame.contains(column.view)) << out.constData();
        if (screen.width() >= 1600) {
            EXPECT_EQ(column.range, 0) << "the column is cut at 1600 wide";
        }
        // Every control lies within what the column scrolls over.
        const int left = column.view.left() - column.scrolled;
        for (auto it = column.controls.cbegin(); it != column.controls.cend(); ++it) {
            EXPECT_GE(it->left(), left) << it.key().toStdString();
            EXPECT_LE(it->right(), left + column.view.width() + column.range - 1)
                << it.key().toStdString();
        }
        // The operator clicks the scroll bar right of its knob until the
        // column's right edge shows.
        for (int click = 0; click < 8 && column.scrolled < column.range; ++click) {
            const QPoint at(column.bar.right() - 24, column.bar.center().y());
            x.run("xdotool",
                  {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
            const int before = column.scrolled;
            out = waitForListing(
                proc, home,
                [&](const QByteArray& t) { return EditingColumn(t).scrolled != before; }, 5);
            column = EditingColumn(out);
        }
        EXPECT_EQ(column.scrolled, column.range);
        // Every one of the last controls fits the view; the fields and the
        // patch list's last column on the right edge show whole now, and
        // on a wide screen all of them do.
        const auto whole = [&](const QString& name) {
            const QRect r = column.controls.value(name);
            EXPECT_TRUE(column.view.contains(r) && frame.contains(r))
                << name.toStdString() << " at " << r.x() << "," << r.y() << " " << r.width() << "x"
                << r.height() << ", the view at " << column.view.x() << " " << column.view.width();
        };
        QString lastColumn;
        for (const QString& name : column.controls.keys())
            if (name.startsWith("last column ")) lastColumn = name;
        EXPECT_FALSE(lastColumn.isEmpty()) << out.constData();
        for (const QString name : {"contextY", "contextHeight", "snapCheckBox", "Find Next"}) {
            ASSERT_TRUE(column.controls.contains(name)) << name.toStdString() << "\n"
                                                        << out.constData();
            EXPECT_LE(column.controls.value(name).width(), column.view.width())
                << name.toStdString();
            if (column.range == 0) whole(name);
        }
        for (const QString& name : {QString("contextY"), QString("contextHeight"), lastColumn})
            whole(name);
        quitProgram(proc);
    }
}

// A document handed to the running copy while the operator has a modal
// window open (the open panel, from its key) waits, and opens once the
// operator closes the panel with Esc.
TEST(KeloVerozoProcess, ADocumentHandedOverDuringAModalWindowOpensWhenItCloses) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OwnScreen x(QSize(1280, 800));
    ASSERT_TRUE(x.up());
    QTemporaryDir home, runtime;
    for (const char* name : {"First.pmap", "Second.pmap"}) writeDocument(home.filePath(name));
    QProcessEnvironment extra;
    extra.insert("XDG_RUNTIME_DIR", runtime.path());
    extra.insert("DISPLAY", x.display());
    QProcess proc;
    startProgram(proc, home, QString(), QString(), QString(), extra, {home.filePath("First.pmap")});
    ASSERT_TRUE(proc.waitForStarted(10000));
    // The open command waits while a document is read.
    const auto read = [&](const QByteArray& text) {
        return showsDocument(home.filePath("First.pmap"))(text) && !text.contains("\npmopening: ");
    };
    QByteArray out = waitForListing(proc, home, read, 40);
    ASSERT_TRUE(read(out)) << out.constData();
    // Keys go to the window that has the focus: with no window manager on
    // this screen, the window is given it as a click would.
    const QByteArray title = linesStarting(out, "window: ").value(0);
    const auto active = [&](const QByteArray& text) {
        return linesStarting(text, "active: ").value(0) == title;
    };
    x.run("xdotool", {"search", "--sync", "--onlyvisible", "--name",
                      "^" + QString::fromUtf8(title) + "$", "windowfocus"});
    out = waitForListing(proc, home, active, 10);
    ASSERT_TRUE(active(out)) << out.constData();

    // The open panel up and taking the keys.
    const auto modal = [](const QByteArray& text) {
        const QByteArray panel = linesStarting(text, "modal: ").value(0);
        return !panel.isEmpty() && linesStarting(text, "active: ").value(0) == panel;
    };
    x.run("xdotool", {"key", "ctrl+o"});
    out = waitForListing(proc, home, modal, 10);
    ASSERT_TRUE(modal(out)) << out.constData();
    // The launch is told "taken" once the document goes to the open: it
    // waits for the panel meanwhile.
    QProcess second;
    second.setProcessEnvironment(proc.processEnvironment());
    second.setWorkingDirectory(home.path());
    second.start(KELO_VEROZO, {"Second.pmap"});
    ASSERT_TRUE(second.waitForStarted(10000));
    const auto held = [&](const QByteArray& text) {
        return linesStarting(text, "handedover: ").contains(home.filePath("Second.pmap").toUtf8());
    };
    out = waitForListing(proc, home, held, 60);
    ASSERT_TRUE(held(out)) << out.constData();
    out = waitForListing(
        proc, home, [](const QByteArray&) { return false; }, 3);
    EXPECT_TRUE(modal(out) && showsDocument(home.filePath("First.pmap"))(out)) << out.constData();
    EXPECT_FALSE(second.waitForFinished(10)) << "told before the document was opened";

    x.run("xdotool", {"key", "Escape"});
    out = waitForListing(proc, home, showsDocument(home.filePath("Second.pmap")), 20);
    EXPECT_TRUE(showsDocument(home.filePath("Second.pmap"))(out)) << out.constData();
    EXPECT_FALSE(modal(out));
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
    quitProgram(proc);
}

// "When using the file manager, open .pmap with Kelo Verozo": turned off, a
// document handed to the running copy is not opened; on, it is.
TEST(KeloVerozoProcess, AHandedOverDocumentOpensOnlyWhenTheFileManagerPreferenceIsOn) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        QTemporaryDir home, runtime;
        writeDocument(home.filePath("Handed.pmap"));
        const QString defaults = home.path() + "/.config/com.OMBREL.KeloRemote.plist";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(defaults).absolutePath()));
        QFile file(defaults);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::write(QVariantMap{{"kPixelMapFinderRemoteEdit", on}},
                                       PropertyList::Format::Xml));
        file.close();
        QProcessEnvironment extra;
        extra.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess proc;
        startProgram(proc, home, QString(), QString(), QString(), extra);
        ASSERT_TRUE(proc.waitForStarted(10000));
        QByteArray out = waitForListing(
            proc, home, [](const QByteArray& t) { return t.contains("tabs:"); }, 30);
        ASSERT_TRUE(out.contains("tabs:")) << out.constData();
        handOver(proc, home, "Handed.pmap");
        const auto shown = showsDocument(home.filePath("Handed.pmap"));
        out = waitForListing(proc, home, shown, on ? 20 : 5);
        EXPECT_EQ(shown(out), on) << out.constData();
        quitProgram(proc);
    }
}

KELO_TEST_MAIN_CORE()
