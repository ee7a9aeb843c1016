// Where the desktop's URL handler is sent when no file manager answers the
// session bus: folders as they are, files as their folders, each once.

#include "app/KeloDesktopServices.h"

#include "app/KeloRemoteCommands.h"
#include "foundation/KlStatusLine.h"
#include "support/ExecutableScript.h"
#include "support/ProcessUntil.h"
#include "support/RecordingStatusLine.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

TEST(KeloDesktopServices, FilesShowAsTheirFolders) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Media/001 Folder"));
    QFile file(dir.filePath("Media/001 Folder/001.Clip.mov"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QUrl folder = QUrl::fromLocalFile(dir.filePath("Media/001 Folder"));
    const QUrl media = QUrl::fromLocalFile(dir.filePath("Media"));
    EXPECT_EQ(KeloDesktopServices::foldersOf(
                  {QUrl::fromLocalFile(file.fileName()), folder, media,
                   QUrl("smb://192.0.2.1/Media/001.Clip.mov")}),
              (QList<QUrl>{folder, media}));
    EXPECT_TRUE(KeloDesktopServices::foldersOf({}).isEmpty());
}

// A desktop with no file manager on the session bus and an opener that
// finds no program for folders: the operator reads so in the status line,
// not only on standard error.
TEST(KeloDesktopServices, NoFileManagerIsSaidOnTheStatusLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus").toUtf8());
    const QString opener = dir.filePath("opener");
    ASSERT_TRUE(writeExecutableScript(opener, "echo 'xdg-open: no method available for opening' >&2\nexit 3\n"));
    KeloRemoteCommands::setOpenerProgram(opener);
    RecordingStatusLine line;
    const auto restore = qScopeGuard([] { KeloRemoteCommands::setOpenerProgram({}); });
    QFile file(dir.filePath("settings.plist"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    KeloDesktopServices().revealInFileManager({QUrl::fromLocalFile(file.fileName())});
    ASSERT_TRUE(processUntil([&] { return !line.texts.isEmpty(); }, 10000));
    EXPECT_EQ(line.texts, QStringList{"Error: no file manager to show " + dir.path()});
}

}  // namespace

KELO_TEST_MAIN_CORE()
