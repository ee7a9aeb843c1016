// The Outputs tab's Restore Outputs & Mixes From Archive and its Undo in the
// program, against a simulated server on loopback whose Kelo folder holds
// an outputs archive without the second output: the output the Undo makes
// afresh knows no display device until the server is asked again, and the
// screen warning it shows goes once the answer is in, without a pop-up
// opened.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/panel/KlOutputsUI.h"
#include "outputs/panel/MixItemView.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/KeloServerSimHost.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/SimPreferences.h"
#include "support/TestMain.h"
#include "tabbar/TbTabViewItem.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kRestoreServer = QStringLiteral("Kelo Restore 1");

// Output 001 on the server's display 1 and, `withSide`, 002 on display 2,
// with the device identifiers the server reports for them.
QVariantMap restorableOutputs(bool withSide) {
    const auto output = [](int n, const QString& name) {
        return QVariantMap{{"name", name},
                           {"rect", QString("%1,0,1920,1080").arg((n - 1) * 1920)},
                           {"is_output", "1"},
                           {"screen_index", QString::number(n)},
                           {"screen_uid", QString::number(4000 + n)},
                           {"unique_ui_color_id", QString::number(n)}};
    };
    QVariantMap mixes{{"000", QVariantMap{{"rect", "0,0,3840,1080"},
                                          {"name", "global surface"},
                                          {"kKlMixVersion", "4100"}}},
                      {"001", output(1, "Main")}};
    if (withSide) mixes.insert("002", output(2, "Side"));
    return mixes;
}

// The rows and the tab with no warning of a screen left.
bool noScreenWarning(KlMixBaseUI* outputs, const TbTabViewItem& tab, size_t rows) {
    if (outputs->rows().size() != rows || tab.label() != KlOutputsLightweightMonitor::kTitle)
        return false;
    for (const MixItemView* row : outputs->rows())
        if (!row->toOutputWarning()->isHidden()) return false;
    return outputs->outputListErrorLabel()->text() == "no warnings";
}

// Restored from the archive, then undone: the screen warning of the output
// made again clears once the server is asked again, in about half a second
// and a tick, with no pop-up opened; the server held the device throughout.
TEST(OutputsRestore, AfterARestoreAndItsUndoTheScreenWarningGoesWithoutAPopUp) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(64000 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    KeloServerSimHost::Options hostOptions;
    hostOptions.count = 1;
    hostOptions.base = 0x7F1C0011;
    hostOptions.prefix = "Kelo Restore";
    hostOptions.network = simNetworkFor(options);
    hostOptions.mediaParent = dir.path();
    hostOptions.preferences.insert(
        "mixes", SimPreferences::entry("dict", restorableOutputs(true), "Output", 4,
                                       "Outputs & Mixes", 3, {}));
    KeloServerSimHost host(hostOptions);
    QString why;
    ASSERT_TRUE(host.makeMediaTrees(&why)) << why.toStdString();
    QFile archive(host.mediaTree(0)->root() + "/archive/KeloSettings/Main Only.plist");
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    archive.write(PropertyList::write(QVariantMap{{"mixes", restorableOutputs(false)}},
                                      PropertyList::Format::Xml));
    archive.close();
    ASSERT_TRUE(host.start(&why)) << why.toStdString();

    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1300, 900)));
    ASSERT_TRUE(processUntil(
        [&] {
            const KeloObject* k = link->keloObjectForName(kRestoreServer);
            return k && k->address() != 0;
        },
        20000));
    program.remote.addServer(kRestoreServer);
    clickServer(program.remote, kRestoreServer);
    program.remote.selectTab(KeloMainWindow::kOutputsTab);
    KlMixBaseUI* outputs = KlOutputsUI::instance();
    ASSERT_TRUE(processUntil([&] { return KlOutputsIFDEFs::undoManager() != nullptr; }, 20000));
    QWidget* window = outputs->getBaseView()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
    const auto tab = program.window->tabItem(KeloMainWindow::kOutputsTab);
    ASSERT_TRUE(processUntil([&] { return noScreenWarning(outputs, *tab, 2); }, 20000))
        << tab->label().toStdString();
    const auto serverHasSide = [&] {
        return host.sim().preference(0, "mixes").value("_value").toMap().contains("002");
    };

    // The gear segment clicked, the archive chosen in its submenu (the
    // server's content database arrives once asked for: the menu is opened
    // again until the archive shows).
    HUDSegmentedControl* buttons = outputs->editOutputsButtons();
    QPointer<QMenu> restore;
    for (int attempt = 0; attempt < 10 && !restore; ++attempt) {
        QTest::mouseClick(
            buttons, Qt::LeftButton, {},
            buttons->cell()->rectForSegment(3, QRectF(buttons->rect())).center().toPoint());
        processUntil(
            [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
            3000);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QMenu* sub = menu->findChild<QMenu*>(KlMixMenus::kRestoreOutputsTitle);
        ASSERT_NE(sub, nullptr);
        if (processUntil([&] { return sub->isEnabled() && !sub->actions().isEmpty(); }, 1500)) {
            restore = sub;
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
            processUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2000);
        }
    }
    ASSERT_TRUE(restore) << "the restore submenu never listed the server's archive";
    auto* menu = qobject_cast<QMenu*>(restore->parentWidget());
    ASSERT_NE(menu, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(restore->menuAction()).center());
    ASSERT_TRUE(processUntil([&] { return restore->isVisible(); }, 3000));
    QAction* item = restore->actions().value(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Main Only.plist");
    QTest::mouseClick(restore, Qt::LeftButton, {}, restore->actionGeometry(item).center());
    ASSERT_TRUE(processUntil([&] { return !serverHasSide(); }, 10000));
    EXPECT_TRUE(processUntil([&] { return noScreenWarning(outputs, *tab, 1); }, 5000))
        << tab->label().toStdString();

    // Undo, from the keyboard.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(processUntil(serverHasSide, 10000));
    EXPECT_TRUE(processUntil([&] { return noScreenWarning(outputs, *tab, 2); }, 5000))
        << tab->label().toStdString() << " "
        << outputs->outputListErrorLabel()->text().toStdString() << " "
        << outputs->rows().back()->toOutputWarning()->toolTip().toStdString();
    runFor(1500);
    EXPECT_TRUE(noScreenWarning(outputs, *tab, 2)) << "it stays gone";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    screenImage(*window).save(artefactPath("KeloVerozoOutputsRestoredAndUndone.png"));
}

}  // namespace

KELO_TEST_MAIN_GUI()
