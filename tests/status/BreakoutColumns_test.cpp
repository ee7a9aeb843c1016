/*
 * Follows the breakout columns from the layout dictionary to the widgets and back. Table tests
 * cover the static helpers that read ordering texts, place frames, limit the column count and
 * translate menu choices. The fixture puts the columns on a plain widget, with two servers and an
 * owner that holds the layout and counts the calls it gets. There reloadBreakouts comes first, a
 * show takes effect at the next performUpdate, and edits reach the owner's layout through a
 * commit. The last test runs the columns inside a real ServersUI, which supplies the cells, the
 * tick and the owner.
 */
#include "status/BreakoutColumns.h"

#include "serverlink/FakeDatagramSocket.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/BreakoutScrollView.h"
#include "status/KeloRemoteOwner.h"
#include "status/KeloStatusView.h"
#include "status/ServerCollections.h"
#include "status/ServersUI.h"
#include "status/StatusTabBaseView.h"
#include "status/StatusTestSupport.h"
#include "status/StatusViewTestSupport.h"
#include "status/statusContainer.h"
#include "support/TestMain.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

namespace {

using statustest::ServerTarget;

QVariantMap server(const QString& name) {
    return {{"name", name}};
}

QVariantMap layer(const QString& name, int number) {
    return {{"name", name}, {"layer", number}};
}

// The application controller's share: the layout it owns and the calls it gets.
struct RecordingOwner : BreakoutColumnsOwner {
    // Hands out a copy, so what the columns change in it shows up in the tests once they call
    // setLayoutDict.
    QVariantMap layoutDict() override { return layout; }
    void setLayoutDict(const QVariantMap& d) override { layout = d; }
    // Worked out from the layout on every call, so a setting stored there counts from the next
    // call on. Numbers are stored as text: "2" becomes 2, and a missing or unreadable entry
    // becomes 0.
    CurrentLayoutSettings loadLayoutSettings() override {
        CurrentLayoutSettings s;
        const QVariantMap settings = layout.value("layout_settings").toMap();
        s.breakoutHeight = 60;
        s.breakoutNumColumns = settings.value("breakout_cols").toInt();
        s.showSelectedServerOnly = settings.value("showSelectedServerOnly").toInt() != 0;
        return s;
    }
    QString nameOfSelectedKeloInMainWindow() override { return selected; }
    // This and the two calls below just count, so a test can tell one call from none or from two.
    void forceBreakoutSave() override { ++saves; }
    void layoutSettingsChanged() override { ++settingsChanges; }
    void setWindowLimits() override { ++windowLimits; }

    QVariantMap layout;
    QString selected;
    int saves = 0;
    int settingsChanges = 0;
    int windowLimits = 0;
};

class Columns : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Kelo A", "Kelo B"}) {
            auto kelo = std::make_unique<KeloObject>();
            kelo->setName(name);
            statustest::fillServer(*kelo, 4, 100);
            // The target holds a plain pointer; the servers vector owns the object.
            target.servers[kelo->name()] = kelo.get();
            servers.push_back(std::move(kelo));
        }
        base.resize(900, 500);
        // The stored layout needs work on loading: Kelo Gone is not in the monitor list, and there
        // is one column where breakout_cols asks for two. The inner QVariant keeps that column a
        // list within the list; without it the braces could turn into a copy of the column itself.
        owner.layout = {
            {"monitor", QVariantList{server("Kelo A"), server("Kelo B")}},
            {"breakouts", QVariantList{QVariant(QVariantList{server("Kelo A"), server("Kelo Gone"),
                                                             layer("Kelo B", 2)})}},
            {"layout_settings", QVariantMap{{"breakout_cols", "2"}}}};
    }

    // An index past the end gives an empty list, so a missing column and an empty one look the
    // same here; tests that care check the size of the breakouts list as well.
    QVariantList storedColumn(int i) const {
        return owner.layout.value("breakouts").toList().value(i).toList();
    }

    // Members go in reverse order of declaration, so the columns are destroyed before the owner,
    // the base widget and the target they work with, and the servers go last.
    std::vector<std::unique_ptr<KeloObject>> servers;
    ServerTarget target;
    QWidget base;
    RecordingOwner owner;
    BreakoutColumns columns{&base, &target};
};

TEST(BreakoutOrdering, TokensBecomeTheSelectedServersDescriptions) {
    const QString name = "Kelo A";
    QString hundredAndFifty;
    for (int i = 0; i < 150; ++i) hundredAndFifty += i ? ",1" : "1";
    // A bare number is a layer, 0 is the server itself, and a suffix makes it a mix or a DMX
    // master. The server is added at the end when no 0 has placed it, so "5,25" drops the 25 and
    // gives layer 5, then the server; "0,0" shows it once.
    const struct {
        QString text;
        QList<QVariantMap> want;
    } cases[] = {
        {"0,1,2,3mix",
         {server(name), layer(name, 1), layer(name, 2), {{"name", name}, {"mix", 3}}}},
        {"0,0", {server(name)}},
        {"5,25", {layer(name, 5), server(name)}},
        {"2mix,0", {{{"name", name}, {"mix", 2}}, server(name)}},
        {"3DMX_Master", {{{"name", name}, {"DMX_Master", 3}}, server(name)}},
        {"", {server(name)}},
        // Garbage ends the reading instead of passing for a 0.
        {"rubbish,1", {server(name)}},
        {"1,x2,2", {layer(name, 1), server(name)}},
        {"0mix", {server(name)}},
        {"-1", {server(name)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BreakoutColumns::selectedServerDescriptions(c.text, name, nullptr), c.want)
            << c.text.toStdString();
    }
    std::array<int32_t, 100> ordering{};
    // The text has 150 tokens but the array has room for 100, so reading has to stop there.
    // Repeated layers are kept, unlike a repeated 0, which gives 100 entries plus the server.
    const QList<QVariantMap> many =
        BreakoutColumns::selectedServerDescriptions(hundredAndFifty, name, &ordering);
    EXPECT_EQ(many.size(), 101) << "100 tokens read, then the server";
    EXPECT_EQ(ordering[99], 1);
    EXPECT_TRUE(BreakoutColumns::selectedServerDescriptions("0,1", "", nullptr).isEmpty())
        << "no selected server, nothing to show";

    // The text already has a 0, so nothing is appended and the round trip returns it unchanged.
    const QList<QVariantMap> read =
        BreakoutColumns::selectedServerDescriptions("0,1,2,3mix,4DMX_Master", name, nullptr);
    EXPECT_EQ(BreakoutColumns::orderingText(read), "0,1,2,3mix,4DMX_Master");
}

TEST(BreakoutLayout, ColumnsPackAgainstTheRightEdge) {
    // 3 × 120 do not fit in 300: each takes its share, side by side, all
    // inside the bounds (they scroll their cells sideways).
    for (int wanted : {120, 200}) {
        // With 4 pixels kept free at the right, 296 / 3 gives 98 each. The last column ends at 198
        // + 98 = 296 and the rounding remainder of 2 is left over at the left. The height is 400 -
        // 24 - 4 = 372.
        const std::vector<QRect> three =
            BreakoutColumns::columnFrames(QRect(0, 0, 300, 400), 3, wanted, true);
        ASSERT_EQ(three.size(), 3u);
        EXPECT_EQ(three[0], QRect(2, 24, 98, 372)) << wanted;
        EXPECT_EQ(three[1], QRect(100, 24, 98, 372)) << wanted;
        EXPECT_EQ(three[2], QRect(198, 24, 98, 372)) << wanted;
    }
    // Room to spare: each takes its share of the width.
    const std::vector<QRect> wide =
        BreakoutColumns::columnFrames(QRect(10, 5, 604, 400), 2, 120, true);
    // The wanted 120 is a minimum here, not a limit: (604 - 4) / 2 = 300. The origin of the bounds
    // is added, so x starts at 10 and y at 5 + 24 = 29.
    EXPECT_EQ(wide[0], QRect(10, 29, 300, 372));
    EXPECT_EQ(wide[1], QRect(310, 29, 300, 372));
    // Hidden columns keep their height and collapse to no width at 296, where the last shown
    // column would end.
    for (const QRect& hidden : BreakoutColumns::columnFrames(QRect(0, 0, 300, 400), 2, 120, false))
        EXPECT_EQ(hidden, QRect(296, 24, 0, 372));
    EXPECT_TRUE(BreakoutColumns::columnFrames(QRect(0, 0, 300, 400), 0, 120, true).empty());
}

TEST(BreakoutLayout, ColumnCountIsClamped) {
    // Text and numbers are both accepted and held to 0 to 5; unreadable or missing values count as
    // 0.
    const struct {
        QVariant value;
        int want;
    } cases[] = {{"3", 3}, {5, 5}, {"9", 5}, {-2, 0}, {"abc", 0}, {QVariant(), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(BreakoutColumns::columnCount({{"breakout_cols", c.value}}), c.want)
            << c.value.toString().toStdString();
}

TEST_F(Columns, CustomColumnsAreCleanedPaddedAndShown) {
    columns.reloadBreakouts(owner.layout, &owner);
    ASSERT_EQ(columns.columnCountInUse(), 2);
    // The cleaned columns are written back to the owner during the reload, with no commit needed.
    EXPECT_EQ(storedColumn(0), (QVariantList{server("Kelo A"), layer("Kelo B", 2)}))
        << "servers no longer listed leave the layout";
    EXPECT_EQ(owner.layout.value("breakouts").toList().size(), 2) << "padded with an empty column";
    EXPECT_EQ(columns.statusView(0)->cellArray().size(), 2u);
    EXPECT_TRUE(columns.statusView(0)->isBreakout());
    EXPECT_EQ(owner.windowLimits, 1);

    // A show while hidden only asks for the reveal at the next tick.
    columns.showBreakouts(true, 0);
    EXPECT_FALSE(columns.showingBreakouts());
    EXPECT_FALSE(columns.enclosingView(0)->isVisibleTo(&base));
    // The tick carries out the reveal that the call above asked for.
    columns.performUpdate();
    EXPECT_TRUE(columns.showingBreakouts());
    EXPECT_TRUE(columns.enclosingView(1)->isVisibleTo(&base));
    // Kept to check below that hiding and showing again restores the same width.
    const int w = columns.enclosingView(0)->width();
    EXPECT_GE(w, columns.columnWidth());
    // Sharing the width, the first starts at 2 and the last ends 2 short of the edge.
    EXPECT_EQ(columns.enclosingView(0)->x(), 2);
    // QRect::right() is x + width - 1, hence the + 1 to get the true edge.
    EXPECT_EQ(columns.enclosingView(1)->geometry().right() + 1, 900 - 2);
    EXPECT_EQ(columns.enclosingView(0)->geometry().right() + 1, columns.enclosingView(1)->x());

    // NO toggles: collapse at the right edge, then back.
    columns.showBreakouts(false, 0);
    EXPECT_FALSE(columns.enclosingView(0)->isVisibleTo(&base));
    EXPECT_EQ(columns.enclosingView(0)->geometry(), QRect(896, 24, 0, 472));
    // The same argument as before now shows the columns: false flips the state, so a caller who
    // wants them hidden must first know that they are showing.
    columns.showBreakouts(false, 0);
    EXPECT_TRUE(columns.enclosingView(0)->isVisibleTo(&base));
    EXPECT_EQ(columns.enclosingView(0)->width(), w);

    base.resize(900, 420);
    QImage image(base.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // The picture is saved for people to look at; no pixel is compared.
    base.render(&image);
    ASSERT_TRUE(image.save(artefactPath("status-breakout-columns.png")));
}

TEST_F(Columns, SettingsRebuildTheColumns) {
    columns.reloadBreakouts(owner.layout, &owner);
    // The value comes first and the key second, the same order as in the pairs from
    // viewMenuChoice.
    columns.changeMonitorSetting("4", "breakout_cols", owner.layout);
    EXPECT_EQ(columns.columnCountInUse(), 4);
    EXPECT_EQ(owner.layout.value("breakouts").toList().size(), 4);
    EXPECT_EQ(owner.settingsChanges, 1);
    // 7 is over the limit, so five columns are made.
    columns.changeMonitorSetting("7", "breakout_cols", owner.layout);
    EXPECT_EQ(columns.columnCountInUse(), 5);
    columns.changeMonitorSetting("0", "breakout_cols", owner.layout);
    EXPECT_EQ(columns.columnCountInUse(), 0);
    EXPECT_FALSE(columns.enclosingView(0));
    // Widgets of removed columns may still be children of the base, so the check is that none
    // would show, not that none exist.
    for (QObject* child : base.children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            EXPECT_FALSE(w->isVisibleTo(&base));
        }
    }
    // A setting the columns do not use is stored, nothing more.
    columns.changeMonitorSetting("x", "layers", owner.layout);
    EXPECT_EQ(owner.layout.value("layout_settings").toMap().value("layers"), "x");
}

TEST_F(Columns, SelectedServerOnlyFollowsTheOrderingAndStoresIt) {
    owner.selected = "Kelo A";
    // The nested map comes out as a copy, so it has to be put back into the layout after the
    // change.
    QVariantMap settings = owner.layout.value("layout_settings").toMap();
    settings["showSelectedServerOnly"] = "1";
    settings["showSelectedServerOrdering"] = "2,0,1mix";
    owner.layout["layout_settings"] = settings;
    columns.reloadBreakouts(owner.layout, &owner);
    // One column replaces the custom ones, although breakout_cols still says 2.
    ASSERT_EQ(columns.columnCountInUse(), 1);
    EXPECT_TRUE(columns.statusView(0)->showSelectedServerOnly());
    EXPECT_EQ(*columns.descriptions(0),
              (QList<QVariantMap>{
                  layer("Kelo A", 2), server("Kelo A"), {{"name", "Kelo A"}, {"mix", 1}}}));

    // The operator drops the layer: the order is stored as text.
    columns.statusView(0)->removeItemAtIndex(0);
    columns.commitSelectedServerOnlyOrdering();
    EXPECT_EQ(owner.layout.value("layout_settings").toMap().value("showSelectedServerOrdering"),
              "0,1mix");
    // These are the three entries from SetUp, Kelo Gone included: in this mode the stored columns
    // are not even cleaned.
    EXPECT_EQ(storedColumn(0).size(), 3) << "the custom columns are left alone";
}

TEST_F(Columns, EditsAndMixNamesReachTheLayout) {
    columns.reloadBreakouts(owner.layout, &owner);
    // Column 1 is the empty one added as padding, so whatever it stores later comes from this
    // test.
    KeloStatusView* view = columns.statusView(1);
    view->addItem(0x2000, 1, servers[0].get(), "Mix 1");
    // Despite its name, with custom columns this call stores their contents under breakouts.
    columns.commitSelectedServerOnlyOrdering();
    ASSERT_EQ(storedColumn(1).size(), 1);

    // The cell learned the server's own name for its mix.
    KeloRemoteCell* cell = view->cellArray().at(0);
    ASSERT_EQ(cell->mixNumber(), 1);
    // The name changes in the cell alone; updateMixNames has to notice the difference from the
    // layout, store it and ask for a save.
    cell->setSubName("Mix 1 'Stage'");
    columns.updateMixNames();
    EXPECT_EQ(owner.saves, 1);
    EXPECT_EQ(storedColumn(1).value(0).toMap().value("subName"), "Mix 1 'Stage'");
    columns.updateMixNames();
    EXPECT_EQ(owner.saves, 1) << "nothing changed, nothing saved";
}

TEST(BreakoutViewMenu, ItemsAndChoices) {
    CurrentLayoutSettings layout;
    layout.breakoutNumColumns = 3;
    const QList<ViewMenuItem> items = BreakoutColumns::viewMenuItems(layout);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].title, "Selected server only");
    EXPECT_FALSE(items[0].checked);
    // showSelectedServerOnly is off by default, so the second item carries the check mark.
    EXPECT_TRUE(items[1].checked);
    EXPECT_TRUE(items[2].submenu);
    const QList<ViewMenuItem> sub = BreakoutColumns::viewSubMenuItems(layout);
    ASSERT_EQ(sub.size(), 5);
    // Entries start at one column, so three columns check index 2, and tag 4 stands for five
    // columns.
    EXPECT_TRUE(sub[2].checked);
    EXPECT_EQ(sub[4].tag, 4);

    using Choice = std::pair<QString, QString>;
    EXPECT_EQ(BreakoutColumns::viewMenuChoice(6, "Selected server only"),
              Choice("1", "showSelectedServerOnly"));
    EXPECT_EQ(BreakoutColumns::viewMenuChoice(5, "Custom layout"),
              Choice("0", "showSelectedServerOnly"));
    // The count comes from the title, not the tag: tag 4 with title "5" means five columns.
    EXPECT_EQ(BreakoutColumns::viewMenuChoice(4, "5"), Choice("5", "breakout_cols"));
    // The submenu's own entry is no choice and gives an empty pair.
    EXPECT_EQ(BreakoutColumns::viewMenuChoice(-1, "Custom layout columns"), Choice());
}

// The application controller as the Status tab sees it.
struct StatusOwner : KeloRemoteOwner {
    QVariantMap layoutDict() override { return layout; }
    void setLayoutDict(const QVariantMap& d) override { layout = d; }
    CurrentLayoutSettings loadLayoutSettings() override {
        CurrentLayoutSettings s;
        const QVariantMap settings = layout.value("layout_settings").toMap();
        s.thumbHeight = 60;
        s.breakoutHeight = 72;
        s.breakoutNumColumns = settings.value("breakout_cols").toInt();
        s.showSelectedServerOnly = settings.value("showSelectedServerOnly").toInt() != 0;
        return s;
    }
    QString nameOfSelectedKeloInMainWindow() override { return selected; }
    QVariantMap layout;
    QString selected;
};

TEST(StatusTabPlugIns, ColumnsAndCollectionsServeTheStatusTab) {
    linktest::FakeSockets sockets;
    KlE_Control_Status::Options options;
    // With no timer the test runs the ticks itself, and the fake sockets keep it off the network.
    options.timer = false;
    options.socketFactory = sockets.factory();
    KlE_Control_Status link(options);
    for (const char* name : {"Kelo A", "Kelo B"}) {
        KeloObject* kelo = link.addKeloForName(name);
        kelo->setAddress(0x7F000002, 0x7F000002);
        statustest::fillServer(*kelo, 4, 100);
    }
    StatusOwner owner;
    ServersUI ui(nullptr, &link);
    ui.setOwner(&owner);
    ui.awakeFromNib();
    ui.statusTabBaseView()->resize(900, 500);
    QList<QVariantMap> servers{server("Kelo A"), server("Kelo B")};
    // The owner's layout is still empty, so these settings ask for no columns; the panes come from
    // the server list.
    ui.reloadMonitorPanes(&servers, owner.loadLayoutSettings());
    ui.setColumns(BreakoutColumns::forStatusTab(ui));
    ui.setCollections(std::make_unique<ServerCollections>(&link));

    owner.layout = {
        {"monitor", QVariantList{server("Kelo A"), server("Kelo B")}},
        {"breakouts", QVariantList{QVariant(QVariantList{server("Kelo A"), layer("Kelo B", 2)})}},
        {"layout_settings", QVariantMap{{"breakout_cols", "2"}}}};
    ui.columns()->reloadBreakouts(owner.layoutDict());
    // Used just until the setting changes further down; that rebuilds the columns, so the test
    // asks for them afresh afterwards.
    const std::vector<statusContainer*>& columns = ui.columns()->breakoutColumns();
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0]->enclosingView->parentWidget(), ui.statusTabBaseView());
    ASSERT_EQ(columns[0]->cells.size(), 2u) << "cells made by the Status tab";
    EXPECT_EQ(columns[0]->cells[1]->layerNumber(), 2);
    EXPECT_EQ(columns[0]->cells[1]->keloObject(), link.keloObjectForName("Kelo B"));
    EXPECT_EQ(owner.layout.value("breakouts").toList().size(), 2)
        << "the padded layout is the owner's";

    // Shown at the Status tab's next tick.
    ui.columns()->showBreakouts(true, 0);
    // As on the plain widget, the show leaves a request, here a flag in the UI that its
    // performUpdate acts on.
    EXPECT_TRUE(ui.breakoutsNeedsReveal());
    ui.performUpdate();
    EXPECT_TRUE(columns[1]->enclosingView->isVisibleTo(ui.statusTabBaseView()));

    // The View menu's "Selected server only".
    owner.selected = "Kelo B";
    ui.columns()->changeMonitorSetting("1", "showSelectedServerOnly");
    EXPECT_TRUE(ui.columns()->selectedServerOnly());
    EXPECT_TRUE(ui.layout().showSelectedServerOnly);
    ASSERT_EQ(ui.columns()->breakoutColumns().size(), 1u);
    // No ordering is stored, so the empty text gives the selected server alone.
    EXPECT_EQ(*ui.columns()->breakoutColumns()[0]->serverList,
              QList<QVariantMap>{server("Kelo B")});

    // A right-click on a server of the list opens the collections' menu.
    KeloStatusView* pane = ui.monitorViews().at(0)->statusView;
    // The centre of the second cell, Kelo B, in the pane's own coordinates; the event needs the
    // global position too.
    const QPoint at = pane->cellAtIndex(1)->frame().center().toPoint();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, pane->mapToGlobal(at));
    QMenu* menu = ui.menuForEvent(&event, pane);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), "Syncing");
    // Building the menu also records which server was clicked, for the actions to use.
    EXPECT_EQ(static_cast<ServerCollections*>(ui.collections())->rightClickTargetKeloName(),
              "Kelo B");
}

}  // namespace

KELO_TEST_MAIN_GUI()
