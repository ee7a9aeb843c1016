// The Outputs tab's Restore ALL as the operator meets it in the program,
// against a simulated server on a loopback address whose Kelo folder holds
// an all-settings archive: the gear menu finds the archive through the
// program's own file manager, and a Cancel part-way leaves the server's
// folder, the log and the screen telling the same.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/windows/HUDProgressWindow.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsUI.h"
#include "outputs/panel/KlSettingsArchives.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/HeldPath.h"
#include "support/HeldWrite.h"
#include "support/KeloServerSimHost.h"
#include "support/LogCapture.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/ProgressWindowProbe.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <QWindow>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

const QString kServer = QStringLiteral("Kelo Archive 1");
const QString kArchive = QStringLiteral("AllSettings_4.0.1_2026_01_01_12_00_00");

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The gear segment of the edit buttons clicked, as the operator opens its
// menu; the menu shown, or null.
QMenu* openGearMenu(KlMixBaseUI* outputs) {
    HUDSegmentedControl* buttons = outputs->editOutputsButtons();
    QTest::mouseClick(buttons, Qt::LeftButton, {}, QPoint(buttons->width() * 7 / 8, buttons->height() / 2));
    processUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }, 3000);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// When the program's log stamped the line that begins with `text` (its
// clock, hours to milliseconds), or an invalid time.
QTime loggedAt(const QByteArray& log, const QByteArray& text) {
    for (const QByteArray& line : log.split('\n')) {
        const qsizetype at = line.indexOf(text);
        if (at > 12) return QTime::fromString(QString::fromLatin1(line.left(12)), "HH:mm:ss.zzz");
    }
    return {};
}

// A Cancel pressed while Restore ALL replaces the server's second settings
// file: that file lands, the restore stops before the plug-ins, and a
// notice over the operator's window names the two files replaced the
// moment the restore stops, while its copy of the archive is still being
// removed, no input given after the Cancel.
TEST(SettingsArchivesInTheProgram, RestoreAllFindsTheServersArchiveAndSaysWhatACancelLeft) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(64000 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    KeloServerSimHost::Options hostOptions;
    hostOptions.count = 1;
    hostOptions.base = 0x7F1C0002;
    hostOptions.prefix = "Kelo Archive";
    hostOptions.network = simNetworkFor(options);
    hostOptions.mediaParent = dir.path();
    KeloServerSimHost host(hostOptions);
    QString why;
    ASSERT_TRUE(host.start(&why)) << why.toStdString();
    const QString root = host.mediaTree(0)->root();
    const QString archive = root + "/archive/AllSettings/" + kArchive;
    ASSERT_TRUE(QFile::exists(archive + "/KeloSettings.plist"));

    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1300, 900)));
    ASSERT_TRUE(processUntil([&] {
        const KeloObject* k = link->keloObjectForName(kServer);
        return k && k->address() != 0;
    }, 20000));
    program.remote.addServer(kServer);
    clickServer(program.remote, kServer);
    program.remote.selectTab(KeloMainWindow::kOutputsTab);
    KlMixBaseUI* outputs = KlOutputsUI::instance();
    ASSERT_TRUE(processUntil([&] { return KlOutputsIFDEFs::undoManager() != nullptr; }, 20000));
    QWidget* window = outputs->getBaseView()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));

    // The server's content database arrives once asked for: the operator
    // opens the menu again until the archive shows.
    QPointer<QMenu> restoreAll;
    for (int attempt = 0; attempt < 10 && !restoreAll; ++attempt) {
        QMenu* menu = openGearMenu(outputs);
        ASSERT_NE(menu, nullptr);
        QMenu* sub = menu->findChild<QMenu*>(KlMixMenus::kRestoreAllTitle);
        ASSERT_NE(sub, nullptr);
        if (processUntil([&] { return sub->isEnabled(); }, 1500)) {
            restoreAll = sub;
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
            processUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
        }
    }
    ASSERT_TRUE(restoreAll) << "the restore submenu never listed the server's archive";
    ASSERT_EQ(restoreAll->actions().size(), 1);
    QAction* item = restoreAll->actions().first();
    EXPECT_EQ(item->text(), kArchive);

    QByteArray log;
    QTime shownAt;
    QPointer<QMessageBox> notice;
    {
        HeldWrite held(root + "/KeloSettings.plist.kelo-restore");
        // The restore's copy of the archive, outside the server's folder,
        // held where it is removed.
        HeldPath copyRemoved(&KlSettingsArchives::setStepForTests,
                             [root](const QString& at) { return !at.startsWith(root + '/'); });
        QMenu* menu = qobject_cast<QMenu*>(restoreAll->parentWidget());
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(restoreAll->menuAction()).center());
        ASSERT_TRUE(processUntil([&] { return restoreAll->isVisible(); }, 3000));
        QTest::mouseClick(restoreAll, Qt::LeftButton, {}, restoreAll->actionGeometry(item).center());
        ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 10000))
            << held.onMainThread() << " written on the main thread";
        EXPECT_EQ(contents(root + "/KeloPatch.plist"), contents(archive + "/KeloPatch.plist"));
        QPointer<HUDProgressWindow> progress = progressAfterAWhile("Restoring ALL Settings");
        ASSERT_TRUE(progress);
        EXPECT_TRUE(cancelWithEsc(progress));
        EXPECT_FALSE(noticeOnScreen(KlSettingsArchives::kNoticeName))
            << "told before the restore stopped";
        bool shown = false;
        {
            LogCapture capture;
            held.release();
            shown = waitWithoutInput(
                [] { return noticeOnScreen(KlSettingsArchives::kNoticeName) != nullptr; }, 20000);
            shownAt = QTime::currentTime();
            log = capture.text();
        }
        EXPECT_TRUE(shown) << "no notice while the archive's copy was being removed";
        notice = noticeOnScreen(KlSettingsArchives::kNoticeName);
        EXPECT_TRUE(processUntil([&] { return copyRemoved.held() == 1; }, 10000));
    }
    ASSERT_TRUE(notice);
    // What the operator reads against what the log says, and when.
    const QTime stoppedAt = loggedAt(log, "Restore Canceled");
    ASSERT_TRUE(stoppedAt.isValid()) << log.toStdString();
    std::cout << "[ measured ] the notice was on the screen " << stoppedAt.msecsTo(shownAt)
              << " ms after the log said the restore stopped" << std::endl;
    EXPECT_EQ(notice->text(), "Restore Canceled");
    const QString said = notice->informativeText();
    EXPECT_TRUE(log.contains(("Restore Canceled\n" + said).toUtf8())) << said.toStdString();
    for (const char* name : {"KeloPatch.plist", "KeloSettings.plist"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(contents(root + '/' + name), contents(archive + '/' + name));
        EXPECT_TRUE(said.contains(root + '/' + name)) << said.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root + "/plugins"));
    EXPECT_FALSE(said.contains("plugins")) << said.toStdString();
    EXPECT_TRUE(notesShown().isEmpty()) << notesShown().join('|').toStdString();
    // Over the window the operator works in.
    ASSERT_TRUE(notice->windowHandle());
    EXPECT_EQ(notice->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_TRUE(window->frameGeometry().contains(notice->geometry().center()));
    screenImage(*window).save(artefactPath("KeloVerozoRestoreAllCanceledPartWay.png"));
    delete notice.data();
}

}  // namespace

KELO_TEST_MAIN_GUI()
