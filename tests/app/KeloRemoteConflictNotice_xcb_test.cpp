// An address conflict among this computer's interfaces, in the program as
// main() wires it with its link running on loopback: the interfaces the link
// scans are the test's, changed underneath the running program.

#include "app/KeloRemote.h"
#include "hud/windows/KeloAlert.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/KlSockets.h"
#include "serverlink/OmNetInterface.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr uint32_t k24 = 0xFFFFFF00u;
constexpr uint32_t kEth0 = 0x0A000005u;  // 10.0.0.5
constexpr uint32_t kEth1 = 0x0A000009u;  // 10.0.0.9, on eth0's subnet

// The conflict notices on the screen.
QList<KeloAlert*> shownNotices() {
    QList<KeloAlert*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* alert = qobject_cast<KeloAlert*>(w);
            alert && alert->isVisible() && alert->text().contains("Network IP Address Conflict"))
            shown << alert;
    return shown;
}

// A conflict present as the program starts and one that comes back later
// each bring up one caution, which stays over the ticks until the operator
// dismisses it; the same conflict lasting brings up no other, and it comes
// again only after it went away and reappeared.
TEST(ConflictNoticeInTheProgram, ShownOncePerAppearanceUntilDismissed) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<OmInterfaceAddress> interfaces = {
        {"lo", kLoopbackAddress, 0xFF000000u, 1, 0, {}},
        {"eth0", kEth0, k24, 2, 0, {}},
        {"eth1", kEth1, k24, 3, 0, {}},
    };
    OmNetInterface::setInterfaceLister([&interfaces] { return interfaces; });
    KlE_Control_Status* link =
        useProgramLink(dir, loopbackLinkOptions(uint16_t(61000 + 3 * (__LINE__ % 300))));
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1000, 700)));
    const QString expected =
        "Kelo Verozo: Network IP Address Conflict: - Ethernet (eth0) - Ethernet (eth1)";

    ASSERT_TRUE(processUntil([] { return !shownNotices().isEmpty(); }, 5000))
        << "the conflict present at start-up";
    runFor(2500);  // the tick and the link's interface checks run meanwhile
    QList<KeloAlert*> shown = shownNotices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->text(), expected);
    EXPECT_EQ(shown[0]->icon(), QMessageBox::Warning);
    EXPECT_EQ(shown[0]->windowModality(), Qt::NonModal) << "the operator's work goes on";
    ASSERT_EQ(shown[0]->buttonCount(), 1);
    shown[0]->grab().save(artefactPath("conflict_notice.png"));

    QTest::mouseClick(shown[0]->buttonAt(0), Qt::LeftButton);
    ASSERT_TRUE(processUntil([] { return shownNotices().isEmpty(); }, 3000));
    runFor(2500);
    EXPECT_TRUE(shownNotices().isEmpty()) << "the same conflict, still there, is not shown again";

    interfaces.pop_back();
    ASSERT_TRUE(processUntil([&] { return !link->networkInterface()->conflict(); }, 5000));
    EXPECT_TRUE(shownNotices().isEmpty());

    interfaces.push_back({"eth1", kEth1, k24, 3, 0, {}});
    ASSERT_TRUE(processUntil([] { return !shownNotices().isEmpty(); }, 5000))
        << "the conflict that reappeared";
    runFor(2500);
    shown = shownNotices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->text(), expected);
    QTest::mouseClick(shown[0]->buttonAt(0), Qt::LeftButton);
    EXPECT_TRUE(processUntil([] { return shownNotices().isEmpty(); }, 3000));
    OmNetInterface::setInterfaceLister({});
}

}  // namespace

KELO_TEST_MAIN_GUI()
