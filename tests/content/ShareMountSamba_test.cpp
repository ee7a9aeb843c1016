// The share mount against a real Samba server on loopback, mounted through
// GVfs ("gio mount", gvfsd and its FUSE folder) on a D-Bus session bus of
// the test's own. Runs only from scripts/samba-test.sh, which gives it
// network and mount namespaces of its own as real root (Samba cannot switch
// groups inside the user namespace the rest of the suite runs in). GVfs's
// AFP backend, for which no server runs here, is asked in the suite's own
// loopback namespace.
#include "content/RemoteFileManager.h"
#include "content/ShareMountOperation.h"
#include "platform/UserDefaults.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Succeeds only if every byte was taken, so a short write counts as failure. WriteOnly empties a
// file that is already there, and the QFile closes as it goes out of scope, before the caller
// starts a program that reads the file.
bool writeShareFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Probes the port that smb.conf names below, and drops the connection at once. On loopback a port
// nobody listens on refuses straight away, so the probe can be polled without hanging.
bool smbListening() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(445);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::close(s);
    return ok;
}

// Asks the condition once more after the loop, so one that comes true during the last sleep still
// counts. The condition therefore runs at least twice and must bear being repeated. No Qt events
// are handled while this sleeps.
bool waitUntil(const std::function<bool()>& condition, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms) QThread::msleep(50);
    return condition();
}

// Asks politely first so that the daemon can clean up, then kills it after 3 s; with both waits
// this takes about 6 s at worst. A process that was never started returns at once, which
// TearDown() relies on after a skipped SetUp().
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

class RealShareMount : public ::testing::Test {
protected:
    // A skip or a failed ASSERT returns from here and the test body does not run, but TearDown()
    // still does, with whichever processes were started by then.
    void SetUp() override {
        if (qgetenv("KELO_SAMBA_TEST") != "1")
            GTEST_SKIP() << "run by scripts/samba-test.sh in namespaces of its own";
        for (const char* tool : {"smbd", "smbpasswd", "dbus-daemon", "gio"})
            if (QStandardPaths::findExecutable(tool, {"/usr/sbin", "/usr/bin"}).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(tmp.isValid());
        const QString d = tmp.path();
        share = d + "/share/Media";
        QDir().mkpath(share + "/1.A");
        // Samba's state, locks and passwords all live in the temporary folder, so the test leaves
        // an installed Samba's own files alone. The configuration below names these folders one by
        // one.
        for (const char* sub : {"private", "lock", "state", "cache", "run", "log"})
            QDir().mkpath(d + "/" + sub);
        ASSERT_TRUE(writeShareFile(share + "/1.A/001.clip.mov", "clip"));
        // The fixed login's user name stands for this computer's root.
        ASSERT_TRUE(writeShareFile(d + "/usermap", "root = ombrel\n"));
        // arg(d, share) fills both places in one pass: every %1 becomes the temporary folder and
        // %2 the shared one. A percent sign inside either path is not expanded again.
        const QString conf = d + "/smb.conf";
        ASSERT_TRUE(writeShareFile(
            conf, QString("[global]\n interfaces = lo\n bind interfaces only = yes\n"
                          " smb ports = 445\n disable netbios = yes\n load printers = no\n"
                          " printcap name = /dev/null\n server role = standalone server\n"
                          " private dir = %1/private\n lock directory = %1/lock\n"
                          " state directory = %1/state\n cache directory = %1/cache\n"
                          " pid directory = %1/run\n log file = %1/log/smbd.log\n"
                          " passdb backend = tdbsam:%1/private/passdb.tdb\n"
                          " username map = %1/usermap\n"
                          "[Media]\n path = %2\n read only = no\n")
                      .arg(d, share)
                      .toUtf8()));
        // With -s the tool reads the password and its repeat from standard input, hence the same
        // line twice; closing the channel marks the end of input. The account must be root because
        // the username map turns the login's name into root.
        QProcess passwd;
        passwd.start("smbpasswd", {"-c", conf, "-s", "-a", "root"});
        passwd.write("kvrd\nkvrd\n");
        passwd.closeWriteChannel();
        ASSERT_TRUE(passwd.waitForFinished(10000));
        ASSERT_EQ(passwd.exitCode(), 0) << passwd.readAllStandardError().constData();

        // -F keeps smbd in the foreground. Otherwise it would detach, and stop() would have only
        // the exited parent to end.
        smbd.start("smbd", {"-F", "-s", conf});
        ASSERT_TRUE(waitUntil(smbListening, 15000)) << "smbd does not listen";

        const QString bus = d + "/bus";
        dbus.start("dbus-daemon",
                   {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus});
        // The socket file appears once the daemon has bound its address, so its existence serves
        // as the sign that clients can connect.
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(bus); }, 10000));
        // Child processes inherit this variable, so gio and the GVfs daemons meet on the test's
        // bus and not on the user's session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).toUtf8());
        UserDefaults::setStandardFile(d + "/defaults.plist");
    }
    // The order matters: unmounting needs both the bus and the server, so the bus ends after the
    // unmount and smbd last.
    void TearDown() override {
        if (dbus.state() != QProcess::NotRunning) {
            QProcess::execute("gio", {"mount", "-u", "smb://127.0.0.1/media"});
            stop(dbus);
        }
        stop(smbd);
    }

    // Declared first and so destroyed last: the folder must outlive the processes that keep files
    // in it.
    QTemporaryDir tmp;
    QString share;
    QProcess smbd;
    QProcess dbus;
};

TEST_F(RealShareMount, ContentPathOfAServerMountsItsShare) {
    KlE_Control_StatusOptions options;
    options.timer = false;
    KlE_Control_Status link(options);
    link.addKeloForName("Kelo on samba")->setAddress(0x7F000001, 0x7F000001);
    link.updateAddresses();
    RemoteFileManagerDelegate delegate;
    RemoteFileManager rfm(&delegate, &link);

    const QVariantMap server{{"targetServerName", "Kelo on samba"},
                             {"targetServerAddr", "127.0.0.1"}};
    // The path is given as the server names it, under /Volumes. The task's asyncUrl holds the
    // local counterpart inside the GVfs folder, and the calls below work on that path.
    const auto task = rfm.klAsyncOp(kRfmOpFileUrl, "/Volumes/Media/1.A/001.clip.mov", 60, server);
    ASSERT_TRUE(task);
    const QString local = task->asyncUrl.toLocalFile();
    ASSERT_FALSE(local.isEmpty()) << "no volume found after the mount";
    EXPECT_TRUE(local.contains("/gvfs/smb-share:")) << qPrintable(local);

    const auto read = rfm.klAsyncOp(kRfmOpRead, local, 10);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->asyncReadFileData, "clip");

    // A save through the mounted share lands in the server's folder.
    const QString written = QFileInfo(local).path() + "/002.saved.txt";
    EXPECT_TRUE(rfm.mainThreadSave("saved", written, true));
    // Read from the shared folder itself and not through the mount, so the bytes must really have
    // reached the server's disk.
    QFile onServer(share + "/1.A/002.saved.txt");
    ASSERT_TRUE(onServer.open(QIODevice::ReadOnly));
    EXPECT_EQ(onServer.readAll(), "saved");

    bool canceled = false;
    EXPECT_EQ(rfm.hostForPath(local, &canceled), "127.0.0.1");
    // Still a single volume after the read and the save: neither of them added a second mount.
    EXPECT_EQ(rfm.mountedVolumesForServer("127.0.0.1", "", &canceled).size(), 1);
}

// A D-Bus session bus of the test's own, on which gvfsd starts when asked.
class SessionBus {
public:
    // A constructor cannot use ASSERT, so the outcome is kept for started(), which the test must
    // check. The old address is saved before the new one replaces it.
    explicit SessionBus(const QString& folder) : address_("unix:path=" + folder + "/bus") {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--address=" + address_});
        started_ = waitUntil([&] { return QFile::exists(folder + "/bus"); }, 10000);
        before_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }
    // Puts the old address back before the daemon ends, so nothing started later inherits the
    // address of a dead bus.
    ~SessionBus() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", before_);
        stop(daemon_);
    }
    bool started() const { return started_; }

private:
    QString address_;
    QByteArray before_;
    QProcess daemon_;
    bool started_ = false;
};

// "Try AFP" mounts through GVfs's AFP backend as SMB mounts go. Nothing
// serves AFP on loopback: the mount is asked for, fails, and says why in
// GVfs's words.
TEST(GvfsAfpMount, AMountNoServerAnswersFailsWithTheReason) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    for (const char* tool : {"dbus-daemon", "gio"})
        if (QStandardPaths::findExecutable(tool).isEmpty()) GTEST_SKIP() << tool << " is not installed";
    // Distributions install the backend in one of these two folders; either will do.
    if (!QFile::exists("/usr/libexec/gvfsd-afp") && !QFile::exists("/usr/lib/gvfs/gvfsd-afp"))
        GTEST_SKIP() << "GVfs's AFP backend is not installed";
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Declared after tmp, so the daemon is stopped before the folder with its socket is removed.
    SessionBus bus(tmp.path());
    ASSERT_TRUE(bus.started());
    ShareMountOperation mount;
    // kMountOK here means only that the attempt got under way. The outcome is read from
    // resultCode() after waitForEnd().
    ASSERT_EQ(mount.start(QUrl("afp://127.0.0.1/"), kShareUser, kSharePassword), kMountOK);
    ASSERT_TRUE(mount.waitForEnd(60000));
    EXPECT_EQ(mount.resultCode(), kMountFailed);
    EXPECT_TRUE(mount.errorText().contains("afp://127.0.0.1/")) << qPrintable(mount.errorText());
    EXPECT_TRUE(mount.errorText().contains("Connection refused")) << qPrintable(mount.errorText());
}

}  // namespace

KELO_TEST_MAIN_CORE()
