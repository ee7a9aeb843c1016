// The Outputs tab's Restore ALL as the operator meets it in the program,
// against a simulated server on a loopback address whose Kelo folder holds
// an all-settings archive: the gear menu finds the archive through the
// program's own file manager, and a Cancel part-way leaves the server's
// folder and the screen telling the same.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/windows/HUDProgressWindow.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsUI.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/HeldWrite.h"
#include "support/KeloServerSimHost.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/PixelTestSupport.h"
#include "support/ProgressWindowProbe.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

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

// A Cancel pressed while Restore ALL replaces the server's second settings
// file: that file lands, the restore stops before the plug-ins, and the
// note at the edit buttons names the two files replaced.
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

    {
        HeldWrite held(root + "/KeloSettings.plist.kelo-restore");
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
        held.release();
        ASSERT_TRUE(processUntil([] { return !notesShown().isEmpty(); }, 10000));
    }
    const QStringList notes = notesShown();
    ASSERT_EQ(notes.size(), 1) << notes.join('|').toStdString();
    EXPECT_TRUE(notes[0].startsWith("Restore Canceled\n")) << notes[0].toStdString();
    for (const char* name : {"KeloPatch.plist", "KeloSettings.plist"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(contents(root + '/' + name), contents(archive + '/' + name));
        EXPECT_TRUE(notes[0].contains(root + '/' + name)) << notes[0].toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(root + "/plugins"));
    EXPECT_FALSE(notes[0].contains("plugins")) << notes[0].toStdString();
    screenImage(*window).save(artefactPath("KeloVerozoRestoreAllCanceledPartWay.png"));
}

}  // namespace

KELO_TEST_MAIN_GUI()
