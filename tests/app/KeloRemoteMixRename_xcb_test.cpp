// A mix renamed in the Mixes tab, in the program against a simulated server
// on loopback that answers the change as the servers do: the server's mix
// list, which the Status tab's breakout titles and its Mixes menu are made
// from, takes the new name too, and keeps it.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "serverlink/KeloObject.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/OutputsProgram.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QStringList>

#include <vector>

namespace {

QStringList mixesMenuTitles(KeloObject* kelo) {
    std::vector<KeloMixMenuItem> items;
    kelo->populateMixesForMenu(&items);
    QStringList titles;
    for (const KeloMixMenuItem& item : items) titles << item.title;
    return titles;
}

TEST(MixRename, TheServersMixListTakesTheNewName) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const QVariantMap wall{{"name", "Wall"}, {"rect", "0,0,1920,1080"}, {"unique_ui_color_id", "2"}};
    OutputsProgram p(uint16_t(55000 + 3 * __LINE__), "Kelo Rename", 0x7F1B0011,
                     {{"001", OutputsProgram::mainOutput()}, {"033", wall}});
    ASSERT_TRUE(openWithRows(p, 1));
    KeloObject* kelo = p.link->keloObjectForName(p.name);
    ASSERT_NE(kelo, nullptr);
    ASSERT_TRUE(processUntil([&] { return kelo->mixName(33) == "Wall"; }, 5000));

    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    KlMixBaseUI* mixes = KlMixUI::instance();
    ASSERT_TRUE(processUntil([&] { return rowOf(mixes, 33) && rowOf(mixes, 33)->isVisible(); }, 5000));
    typeThenReturn(rowOf(mixes, 33)->toName(), "Front Wall");
    ASSERT_TRUE(processUntil([&] { return p.serverMix("033").value("name").toString() == "Front Wall"; }, 5000))
        << p.serverMix("033").value("name").toString().toStdString();

    // The server's answer came back and the ticks ran; still so after a
    // return to the Status tab.
    runFor(1500);
    p.program->remote.selectTab(KeloMainWindow::kStatusTab);
    runFor(1000);
    EXPECT_EQ(kelo->mixName(33), "Front Wall");
    EXPECT_EQ(kelo->cachedMixName(33), "Front Wall");
    const QStringList titles = mixesMenuTitles(kelo);
    EXPECT_TRUE(titles.contains("Front Wall") && !titles.contains("Wall")) << titles.join('|').toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
