// The Preferences list's window side without a network: value texts and
// frames, choice pop-ups, the search, which rows are drawn, the reset bullet,
// the live controls of the selected row and inputs that must not hurt it.

#include "settings/KlRemoteControlListView.h"

#include "hud/cells/HUDPopUpButtonCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDColorWell.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "hud/controls/HUDSearchField.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/HUDScrollView.h"
#include "hud/views/OverlayView.h"
#include "hud/views/VNSViewCategory.h"
#include "hud/windows/NSWindow_Additions.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "serverlink/LinkTestSupport.h"
#include "settings/KeloCameraSetupView.h"
#include "settings/KlPrefEditorView.h"
#include "settings/KlRemoteControlPanel.h"
#include "support/MenuText.h"
#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <memory>

namespace {

KELO_TEMP_DEFAULTS();

// The last two arguments follow QMouseEvent: the button that changed, then the buttons held
// afterwards. A press has the left button in both, while a release names it but holds none.
void press(QWidget* w, QPoint at) {
    sendMouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
void release(QWidget* w, QPoint at) {
    sendMouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, {});
}
// With no button held, this is a plain pointer move and not a drag, which is what brings up the
// help text of the reset bullet.
void hover(QWidget* w, QPoint at) {
    sendMouse(w, QEvent::MouseMove, at, Qt::NoButton, {});
}

// The extras are copied first, so the type and value given as arguments win over the same keys in
// `extra`. An invalid QVariant leaves "_value" out altogether, which is how a test makes a
// preference whose value has not arrived.
QVariantMap entry(const char* type, const QVariant& value, const QVariantMap& extra = {}) {
    QVariantMap e = extra;
    e.insert("_type", type);
    if (value.isValid()) e.insert("_value", value);
    return e;
}

// Floats get three decimals and arrays a count. A "_direct_summary" is shown as it stands, while
// "_summary" names the keys whose values are joined. A SourceDescription is split at its colons,
// and its last part loses the hyphens and is cut to twelve characters: "a-b-c-…-p" becomes
// "abcdefghijkl". One without colons is shown whole after a blank, hence the leading space in "
// broken 7".
TEST(PrefValueText, ByType) {
    const struct {
        QVariantMap entry;
        const char* text;
    } cases[] = {
        {entry("float", "0.5"), "0.500"},
        {entry("s_array", QVariantList{"a", "b", "c"}), "3 items"},
        {entry("dict", QVariantMap{{"a", "1"}}, {{"_local", "3"}}), "C-K-S"},
        {entry("dict", QVariantMap{{"a", "1"}}, {{"_direct_summary", "ready"}}), "ready"},
        {entry("dict", QVariantMap{{"SourceDescription", "N/A:input:a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p"}},
               {{"_summary", QVariantList{"SourceDescription"}}}),
         "N/A: input: abcdefghijkl"},
        {entry("dict", QVariantMap{{"SourceDescription", "broken"}, {"w", "7"}},
               {{"_summary", QVariantList{"SourceDescription", "w"}}}),
         " broken 7"},
        {entry("str", "hello"), "hello"},
        {entry("int", QVariant()), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(prefDisplayText(c.entry), c.text) << c.text;
}

// The upper end of "_rng" decides the width of a whole-number field: three digits (255) take 39,
// four (9999) 47 and five (65535) 56. Without a range it is as wide as for three digits. The right
// edge stays at 384, so a wider field grows to the left: 39 wide starts at 345, 56 wide at 328.
TEST(PrefValueText, FieldWidthsFollowTheRange) {
    const struct {
        QVariantMap entry;
        double width;
    } cases[] = {
        {entry("int", "1", {{"_rng", "{0, 255}"}}), 39},
        {entry("int", "1", {{"_rng", "{0, 9999}"}}), 47},
        {entry("int", "1", {{"_rng", "{0, 65535}"}}), 56},
        {entry("int", "1"), 39},
        {entry("float", "1"), 57},
        {entry("str", "x"), 144},
        {entry("str", "x", {{"_textWidth", "50"}}), 72},
    };
    for (const auto& c : cases) {
        const QRectF frame = prefValueFrame(c.entry);
        EXPECT_EQ(frame.width(), c.width);
        EXPECT_EQ(frame.right(), 384) << "fields end at the value area's right edge";
    }
}

TEST(PrefPopUps, ChoicesTagsAndMissingValues) {
    // One cell serves all the cases below, so each load also has to clear away the items, the
    // selection and the title colour that the load before it left behind.
    HUDPopUpButtonCell cell;
    // Numeric titles are their own tags, others count from 0.
    EXPECT_EQ(loadPopupValues(cell, entry("int", "50", {{"_list", QVariantList{"25", "50", "60"}}})),
              (QStringList{"25", "50", "60"}));
    // The value is matched against the tags and not against positions: "50" is its own tag and
    // stands at index 1.
    EXPECT_EQ(cell.indexOfSelectedItem(), 1);
    // "Off" and "On" are no numbers, so their tags are their positions. The stored "1" therefore
    // selects "On", and a tag, not the title, is what the returned list holds for sending.
    EXPECT_EQ(loadPopupValues(cell, entry("int", "1", {{"_list", QVariantList{"Off", "On"}}})),
              (QStringList{"0", "1"}));
    EXPECT_EQ(cell.title(), "On");

    // A value no choice stands for shows, disabled and selected.
    loadPopupValues(cell, entry("list", "Gone", {{"_list", QVariantList{"A", "B"}}}));
    // The two choices keep indexes 0 and 1 and the value without a choice is appended at index 2.
    // Showing it disabled tells the operator what is stored without offering it as something to
    // pick.
    ASSERT_EQ(cell.numberOfItems(), 3);
    EXPECT_EQ(cell.title(), "Gone");
    EXPECT_FALSE(cell.itemAtIndex(2).enabled);

    // Represented values: the server's name for a missing one, in yellow.
    const QVariantMap reps = entry("str", "uid-9", {{"_list", QVariantList{"Left", "Right"}},
                                                   {"_list_reps", QVariantList{"uid-1", "uid-2"}},
                                                   {"_value_name", "Screen 9 (missing)"}});
    // The returned list runs parallel to the items and holds what a choice sends, so the appended
    // item sends "uid-9" although its title is the "_value_name" text.
    EXPECT_EQ(loadPopupValues(cell, reps), (QStringList{"uid-1", "uid-2", "uid-9"}));
    EXPECT_EQ(cell.title(), "Screen 9 (missing)");
    EXPECT_EQ(cell.attributedColor(), QColor(Qt::yellow));
    loadPopupValues(cell, entry("str", "uid-2", {{"_list", QVariantList{"Left", "Right"}},
                                                 {"_list_reps", QVariantList{"uid-1", "uid-2"}}}));
    EXPECT_EQ(cell.title(), "Right");
    // An invalid QColor means no colour of its own. The yellow of the missing value loaded just
    // before must not stay on a value that does exist.
    EXPECT_FALSE(cell.attributedColor().isValid());

    // Addresses are shown after the title, and only the title is sent.
    const QStringList sent = loadPopupValues(
        cell, entry("list", "en1", {{"_list", QVariantList{"Local", "en1"}},
                                    {"_list_addr", QVariantList{"127.0.0.1", "10.0.0.5"}}}));
    // The loopback address is left off, so "Local" keeps its bare title, while "en1" gets its
    // address appended. The list of values to send still says "en1", since the server knows
    // nothing of the longer title.
    EXPECT_EQ(cell.itemAtIndex(0).title, "Local");
    EXPECT_EQ(cell.itemAtIndex(1).title, "en1: 10.0.0.5");
    EXPECT_EQ(sent[1], "en1");
}

// A panel over a dictionary of `count` entries, editing allowed, no network.
class ListView : public ::testing::Test {
protected:
    // The test interfaces are put in place before the link is built, and the link gets fake
    // sockets and no timer, so that a test itself decides when something happens. What the list
    // wants sent is collected in `posted` through the notification, in the order it was posted.
    void SetUp() override {
        linktest::useTestInterfaces();
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        link = std::make_unique<KlE_Control_Status>(options);
        panel = std::make_unique<KlRemoteControlPanel>(link.get());
        panel->resize(760, 500);
        token = NotificationCenter::defaultCenter().addObserver(
            "KeloRemoteNotification", nullptr,
            [this](const Notification& n) { posted.push_back(n.userInfo); });
    }
    // The list is given the address of `dict`, not a copy, so a test can read the list's edits and
    // marks back from `dict`. Editing has to be unlocked by hand because no server is in contact.
    // The height is worked out and the view painted at once, as rowPoint and the counts of painted
    // rows need a finished layout.
    void show(const QVariantMap& prefs) {
        dict = prefs;
        panel->list()->setDictionary(&dict);
        panel->list()->setCannotCompareOrEdit(false);
        panel->show();
        QApplication::processEvents();
        view()->recalculateHeight();
        view()->repaint();
    }
    KlRemoteControlListView* view() { return panel->leftView(); }
    // Gives a point 12 pixels below the top of the row, so that it is inside the row's first line.
    // The caller's x picks the part of the row: the tests use 10 for the reset bullet, 100 for the
    // name and 250 to 375 for the value. The key must have a row.
    QPoint rowPoint(const QString& key, int x) {
        const QRectF r = view()->rowRect(view()->rowOfKey(key));
        return QPoint(x, int(r.top()) + 12);
    }
    // The numbers are padded to four digits, so that the map's text order is also the numeric one.
    // Even numbers go to "Network" and odd ones to "Core", which gives two group headers as soon
    // as `count` is 2 or more.
    static QVariantMap manyPrefs(int count) {
        QVariantMap d;
        for (int i = 0; i < count; ++i)
            d.insert(QString("pref_%1").arg(i, 4, 10, QChar('0')),
                     entry("int", QString::number(i), {{"_group", i % 2 ? "Core" : "Network"},
                                                       {"_idx", i}, {"_alias", QString("Setting %1").arg(i)}}));
        return d;
    }

    linktest::FakeSockets sockets;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KlRemoteControlPanel> panel;
    QVariantMap dict;
    NotificationCenter::Token token;
    std::vector<QVariantMap> posted;
};

TEST_F(ListView, OnlyRowsOnScreenAreDrawnAndMarkedVisible) {
    show(manyPrefs(2000));
    // 2000 preferences and the headers of "Network" and "Core" make 2002 rows.
    ASSERT_EQ(view()->rows().size(), 2002u) << "two group headers";
    EXPECT_GT(view()->paintedRows(), 5);
    EXPECT_LT(view()->paintedRows(), 40);
    const int onScreen = view()->visibleKeys().size();
    // Row 0 is a group header, which has no entry in the dictionary, so the first preference is at
    // index 1.
    const QString first = view()->rows()[1].key, last = view()->rows().back().key;
    // The "visible" mark has three states: "1" for a row on screen, no mark, read here as "", for
    // one that was not drawn yet, and "0" for one that was drawn and has been scrolled away. The
    // model's value pass fetches by this mark, so a stale "1" would cost requests for rows nobody
    // sees.
    EXPECT_EQ(dict.value(first).toMap().value("visible").toString(), "1");
    EXPECT_EQ(dict.value(last).toMap().value("visible").toString(), "");

    panel->scrollView()->verticalScrollBar()->setValue(panel->scrollView()->verticalScrollBar()->maximum());
    view()->repaint();
    EXPECT_EQ(dict.value(last).toMap().value("visible").toString(), "1");
    EXPECT_EQ(dict.value(first).toMap().value("visible").toString(), "0");
    // The number of keys may differ by two, because the scroll position can cut rows at the upper
    // and lower edge and a header takes the place of a preference near the top.
    EXPECT_NEAR(view()->visibleKeys().size(), onScreen, 2);
}

// The three entries match in different places: alpha and gamma by their alias, in different case,
// and beta by its "_help" text alone. The search runs in the order of the rows, not of the keys,
// and starts from the selection.
TEST_F(ListView, SearchIgnoresCaseAndWrapsFromTheSelection) {
    QVariantMap prefs{
        {"alpha", entry("int", "1", {{"_group", "Core"}, {"_idx", 1}, {"_alias", "Alpha Gain"}})},
        {"beta", entry("int", "2", {{"_group", "Core"}, {"_idx", 2}, {"_alias", "Beta"}, {"_help", "the GAIN of b"}})},
        {"gamma", entry("int", "3", {{"_group", "Network"}, {"_idx", 3}, {"_alias", "Gamma gain"}})},
    };
    show(prefs);
    // Network comes before Core: gamma, then alpha and beta.
    view()->search("gain");
    EXPECT_EQ(panel->list()->selectedPrefName(), "gamma");
    EXPECT_EQ(view()->searchMatchRows().size(), 3);
    view()->findNext();
    EXPECT_EQ(panel->list()->selectedPrefName(), "alpha");
    view()->findNext();
    EXPECT_EQ(panel->list()->selectedPrefName(), "beta") << "matched outside its name";
    view()->findNext();
    EXPECT_EQ(panel->list()->selectedPrefName(), "gamma") << "wrapped";

    // A group name matches its header, but a preference is selected.
    view()->search("netw");
    // The match list holds rows, so a header can be in it. The selection takes preferences only
    // and stays on gamma, which belongs to the group found.
    EXPECT_TRUE(view()->searchMatchRows().contains(view()->rowOfKey("Network")));
    EXPECT_EQ(panel->list()->selectedPrefName(), "gamma");
    view()->repaint();

    // The whole dictionary arriving again comes without its display order;
    // until the next tick orders it anew, the rows and the search hold.
    view()->search("gain");
    // Gamma is selected when this search begins, so it goes on to the next match after gamma, and
    // that wraps round to alpha.
    ASSERT_EQ(panel->list()->selectedPrefName(), "alpha");
    // Taking "_sorted_keys_" away leaves the dictionary as a fresh one from the server would be.
    // Two steps from alpha must still pass beta and reach gamma, which works only if the view
    // keeps the rows it already had: 2 headers and 3 preferences, 5 in all.
    dict.remove("_sorted_keys_");
    view()->findNext();
    view()->findNext();
    EXPECT_EQ(panel->list()->selectedPrefName(), "gamma");
    EXPECT_EQ(view()->rows().size(), 5u);
    EXPECT_EQ(view()->searchMatchRows().size(), 3);
}

TEST_F(ListView, ResetBulletOnlyWhereTheDefaultDiffers) {
    // "same" holds its default of 5 and "other" holds 7 against a default of 5, so one row has
    // something to reset and the other has not.
    show({{"same", entry("int", "5", {{"_dflt", "5"}, {"_idx", 1}})},
          {"other", entry("int", "7", {{"_dflt", "5"}, {"_idx", 2}, {"_alias", "Other"}})}});
    // A row whose value is its default opens no menu.
    press(view(), rowPoint("same", 10));
    release(view(), rowPoint("same", 10));
    EXPECT_EQ(view()->resetMenu(), nullptr);
    // Released over another row, neither.
    press(view(), rowPoint("other", 10));
    // The menu opens on the release, and only when that falls on the row that was pressed. Sliding
    // off the bullet before letting go is therefore a way to back out.
    release(view(), rowPoint("same", 10));
    EXPECT_EQ(view()->resetMenu(), nullptr);

    hover(view(), rowPoint("other", 10));
    EXPECT_EQ(view()->helpText(), "reset preference to default value\ndefault:\t'5'\ncurrent:\t'7'");
    posted.clear();
    press(view(), rowPoint("other", 10));
    release(view(), rowPoint("other", 10));
    ASSERT_NE(view()->resetMenu(), nullptr);
    const QList<QAction*> actions = view()->resetMenu()->actions();
    // The first action is a disabled heading with the alias of the preference, and the third one
    // does the reset.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Other");
    EXPECT_FALSE(actions[0]->isEnabled());
    posted.clear();
    actions[2]->trigger();
    // One reset makes one notification. Type 2 is the request to set a value, and it carries the
    // default as text.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted.front().value("type").toInt(), 2);
    EXPECT_EQ(posted.front().value("prefValue").toString(), "5");
    // The entry now holds 5 as well, so the bullet's condition is gone. The help text must go with
    // it although the pointer has not moved, or it would still quote the 7.
    EXPECT_EQ(view()->helpText().toStdString(), "") << "no old value quoted once the default is in";
}

TEST_F(ListView, ResetShowsTheDefaultInTheSelectedRowAtOnce) {
    show({{"count", entry("int", "7", {{"_dflt", "5"}, {"_idx", 1}, {"_rng", "{0, 10}"}, {"_alias", "Count & Gain"}})},
          {"label", entry("str", "Stage", {{"_dflt", "Kelo"}, {"_idx", 2}})}});
    // Both kinds of field are tried, a number and a text. The click at x 100 selects the row and
    // brings up its live field. The click at x 10 then opens the reset menu while that field still
    // shows the old value.
    for (const auto& [key, reset] : {std::pair<QString, QString>{"count", "5"}, {"label", "Kelo"}}) {
        press(view(), rowPoint(key, 100));
        release(view(), rowPoint(key, 100));
        ASSERT_TRUE(view()->textField()->isVisible()) << key.toStdString();
        press(view(), rowPoint(key, 10));
        release(view(), rowPoint(key, 10));
        ASSERT_NE(view()->resetMenu(), nullptr) << key.toStdString();
        const QList<QAction*> actions = view()->resetMenu()->actions();
        ASSERT_EQ(actions.size(), 3);
        if (key == "count") {
            // QMenu takes a single "&" for a mnemonic mark, so the raw text of the action can
            // differ from the alias. The comparison is made with the title as the operator sees
            // it.
            EXPECT_EQ(shownMenuText(actions[0]->text()), "Count & Gain");
        }
        posted.clear();
        actions[2]->trigger();
        // No server answers in this test, so the field can only have the default from the reset
        // itself. A field left with the old text could send that text back on its next commit.
        EXPECT_EQ(view()->textField()->text(), reset) << key.toStdString();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted.front().value("prefValue").toString(), reset);
        // The menu is a pop-up of its own and is closed here, so that it is not in the way of the
        // clicks on the next row.
        view()->resetMenu()->close();
    }
}

TEST_F(ListView, LongValuesShowWholeWhereThePointerRests) {
    const QString name = QStringLiteral("Lights & \"Video\" main stage, a name far too long to show");
    show({{"alias", entry("str", name, {{"_idx", 1}, {"_alias", "Display Name"}})},
          {"short", entry("str", "Kelo 1", {{"_idx", 2}})}});
    const auto tipAt = [this](QPoint at) {
        // The help event is sent straight to the view, so no pointer has to rest and no delay has
        // to pass. A view that shows nothing gives an empty text, which the callers compare with
        // "".
        QHelpEvent help(QEvent::ToolTip, at, view()->mapToGlobal(at));
        QApplication::sendEvent(view(), &help);
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        // It goes a moment later; the next look must not find it still there.
        processUntil([] { return !QToolTip::isVisible(); }, 2000);
        return text;
    };
    // A text field is 144 wide and ends at 384, so it starts at 240: both 370 and 250 lie on the
    // value, near its two ends, and 100 lies on the name. The value has quotes and an ampersand in
    // it, which must come through unchanged.
    EXPECT_EQ(tipAt(rowPoint("alias", 370)), name);
    EXPECT_EQ(tipAt(rowPoint("alias", 250)), name);
    EXPECT_EQ(tipAt(rowPoint("alias", 100)), "") << "over the preference's name";
    EXPECT_EQ(tipAt(rowPoint("short", 370)), "") << "a value that fits";

    // Selected, its field reads from the start and has it whole as a tip.
    press(view(), rowPoint("alias", 100));
    release(view(), rowPoint("alias", 100));
    ASSERT_TRUE(view()->textField()->isVisible());
    EXPECT_EQ(view()->textField()->cursorPosition(), 0);
    EXPECT_EQ(view()->textField()->toolTip(), name);
    press(view(), rowPoint("short", 100));
    release(view(), rowPoint("short", 100));
    // The view has one text field that moves from row to row, so selecting a value that fits has
    // to remove the tip of the long one before it.
    EXPECT_EQ(view()->textField()->toolTip(), "");
}

TEST_F(ListView, SelectedRowGetsItsLiveControl) {
    // One row for each way of editing: a check box, the plain field, the list selector and an
    // entry whose "_editor" is unknown. The "_idx" values fix the order of the rows.
    show({{"on", entry("bool", "1", {{"_idx", 1}})},
          {"count", entry("int", "4", {{"_idx", 2}, {"_rng", "{0, 10}"}})},
          {"mode", entry("int", "1", {{"_idx", 3}, {"_list", QVariantList{"Off", "On"}}})},
          {"odd", entry("dict", QVariantMap{{"a", "1"}}, {{"_idx", 4}, {"_editor", "no_such_editor"}})}});
    // The press alone selects the row and shows the field. No release is needed, unlike for the
    // reset menu.
    press(view(), rowPoint("count", 100));
    EXPECT_EQ(panel->list()->selectedPrefName(), "count");
    EXPECT_TRUE(view()->textField()->isVisible());
    EXPECT_EQ(view()->textField()->text(), "4");
    posted.clear();
    view()->textField()->setText("6");
    // sendAction commits the field as the operator's Return would. The last notification is looked
    // at, so others that came before it do not matter.
    view()->textField()->sendAction();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().value("prefValue").toString(), "6");

    // A click on a check box both selects and flips it.
    posted.clear();
    // x 375 is inside the value area, on the check box. The stored "1" is sent as "0" after this
    // one press, so the row need not be selected first.
    press(view(), rowPoint("on", 375));
    EXPECT_TRUE(view()->checkBox()->isVisible());
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back().value("prefValue").toString(), "0");

    // Choices are edited in the list selector, which sends the tag.
    press(view(), rowPoint("mode", 100));
    KlPrefEditorView* editor = view()->selectedEditorView();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    // The titles are "Off" and "On", but what the editor sends are the tags "0" and "1", since
    // titles that are no numbers are counted from 0.
    EXPECT_EQ(editor->choiceValues(), (QStringList{"0", "1"}));

    // An editor this program does not know: the row edits nothing.
    press(view(), rowPoint("odd", 100));
    // The row can still be selected, but the field of an earlier row must not stay on it, because
    // typing there would write text into a dictionary value. The repaint below checks that such a
    // row can also be drawn.
    EXPECT_EQ(panel->list()->selectedPrefName(), "odd");
    EXPECT_FALSE(view()->textField()->isVisible());
    EXPECT_EQ(view()->selectedEditorView(), nullptr);
    view()->repaint();
}

TEST_F(ListView, ItemPopUpShowsTheTextsOnlyWhileOpen) {
    show({{"names",
           entry("s_array", QVariantList{"left", "right"}, {{"_idx", 1}, {"_1_based", "1"}})},
          {"rects", entry("s_array", QVariantList{QVariantMap{{"rect", "{{0, 0}, {1, 1}}"}}},
                          {{"_idx", 2}})}});
    press(view(), rowPoint("names", 100));
    KlPrefEditorView* editor = view()->selectedEditorView();
    ASSERT_NE(editor, nullptr);
    // Tag 1000 is the pop-up that chooses the item. "_1_based" makes its numbers start at 1, while
    // "rects" has no such key and starts at "Item 0".
    auto* items = qobject_cast<HUDPopUpButton*>(editor->controlWithTag(1000));
    ASSERT_NE(items, nullptr);
    const auto titles = [items] {
        QStringList t;
        for (int i = 0; i < items->cell()->numberOfItems(); ++i)
            t << items->cell()->itemAtIndex(i).title;
        return t;
    };
    EXPECT_EQ(titles(), (QStringList{"Item 1", "Item 2"}));
    // Opening the menu adds the text of each item to its number. The closed control shows the bare
    // number, which keeps it narrow.
    items->showMenu();
    ASSERT_NE(items->menu(), nullptr);
    EXPECT_EQ(titles(), (QStringList{"Item 1 : left", "Item 2 : right"}));
    EXPECT_EQ(items->menu()->actions().value(1)->text(), "Item 2 : right");
    items->menu()->close();
    EXPECT_EQ(titles().value(0), "Item 1 : left") << "the numbers come back a moment later";
    // The second opening comes before the numbers are back. The texts must be neither added twice,
    // as in "Item 1 : left : left", nor taken away from under the open menu by the restore still
    // waiting from the first closing.
    items->showMenu();
    EXPECT_EQ(titles(), (QStringList{"Item 1 : left", "Item 2 : right"})) << "reopened at once";
    items->menu()->close();
    EXPECT_TRUE(processUntil([&] { return titles() == QStringList{"Item 1", "Item 2"}; }, 1000));

    // Items that are no texts keep their numbers.
    press(view(), rowPoint("rects", 100));
    // The pop-up taken from the first row is used again here: selecting another row loads the same
    // control with that row's items. A dictionary item has no text to add.
    items->showMenu();
    EXPECT_EQ(titles(), QStringList{"Item 0"});
    items->menu()->close();
}

// An open item editor keeps the row's first line clear of its controls up to
// the end of the name and its disclosure mark, so the name stays readable.
TEST_F(ListView, ItemEditorsLeaveTheRowsNameClear) {
    show({{"names", entry("s_array", QVariantList{"left", "right"}, {{"_idx", 1}})},
          {"rects", entry("s_array", QVariantList{QVariantMap{{"rect", "{{0, 0}, {1, 1}}"}}},
                          {{"_idx", 2}})}});
    const int nameEnd = 26 + setupLayout().columnWidth - listPopUpWidth() - 4 + 4 + 8;
    for (const char* key : {"names", "rects"}) {
        press(view(), rowPoint(key, 100));
        view()->repaint();
        KlPrefEditorView* editor = view()->selectedEditorView();
        ASSERT_NE(editor, nullptr) << key;
        ASSERT_TRUE(editor->isVisible()) << key;
        int onFirstLine = 0;
        // Only direct children are looked at, as the inner parts of a control lie within it.
        // Hidden controls and those below the first line cannot cover the name. Positions are
        // mapped to the view, because `nameEnd` counts from the view's left edge and not from the
        // editor's.
        for (QWidget* w : editor->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible() || w->geometry().top() >= kListRowHeight) continue;
            ++onFirstLine;
            EXPECT_GE(w->mapTo(view(), QPoint(0, 0)).x(), nameEnd) << key << " tag " << w->property("tag").toInt();
        }
        // Without this count the test would also pass with no control on the first line at all,
        // when the loop has nothing to compare.
        EXPECT_GE(onFirstLine, 1) << key << ": the item pop-up";
    }
}

TEST_F(ListView, ReturnInAFieldCommitsAndMovesOnClosingOverlays) {
    show({{"fx", entry("str", "1,2,3,4,5", {{"_idx", 1}, {"_editor", "effect"}})}});
    press(view(), rowPoint("fx", 100));
    KlPrefEditorView* editor = view()->selectedEditorView();
    ASSERT_NE(editor, nullptr);
    // The effect editor splits the comma list over fields tagged from 2001 on, so 2001 holds the 1
    // and 2002 the 2.
    auto* first = qobject_cast<VEditableTextField*>(editor->controlWithTag(2001));
    auto* second = qobject_cast<VEditableTextField*>(editor->controlWithTag(2002));
    ASSERT_TRUE(first && second);
    // A widget has the focus only in the active window. The window is activated and the focus
    // waited for first, or the keys and the focus check below would prove nothing.
    panel->activateWindow();
    QApplication::setActiveWindow(panel.get());
    first->setFocus();
    ASSERT_TRUE(processUntil([&] { return first->hasFocus(); }, 1000));
    OverlayView::addOverlayViewWithTitle(QStringLiteral("a warning"), view());
    ASSERT_TRUE(hasOverlayView(panel->window()));
    first->selectAll();
    QTest::keyClicks(first, "9");
    QTest::keyClick(first, Qt::Key_Return);
    // One Return does three things: it stores the 9, moves the focus to the next field and closes
    // the warning that lies over the window.
    EXPECT_EQ(panel->list()->getEditValueForTag(2001), 9);
    EXPECT_TRUE(second->hasFocus()) << "Return moved on as Tab does";
    EXPECT_FALSE(hasOverlayView(panel->window()));
    // A typo is not a 0: the value and the field keep what they had.
    second->selectAll();
    QTest::keyClicks(second, "7x");
    QTest::keyClick(second, Qt::Key_Return);
    // "7x" is refused as a whole and not read as 7. The stored 2 stays, and the field goes back to
    // "2" so that it does not show a value that was never taken.
    EXPECT_EQ(panel->list()->getEditValueForTag(2002), 2);
    EXPECT_EQ(second->text(), "2");
}

// The alignment editor shows the colour, side, group, name and cross of the
// item chosen, and the commit sends what the operator changed in them.
TEST_F(ListView, AlignmentItemShowsAndCommitsItsFields) {
    // The first item has all the keys the editor shows, and "flipped", which has no control. The
    // second lacks the colour, side, name and cross, so that the end of the test can see what
    // stands in for them.
    const QVariantList rects{
        QVariantMap{{"rect", "{{10, 20}, {300, 200}}"}, {"linewidth", "2"},
                    {"col", "{1.00, 0.50, 0.25, 1.00}"}, {"rhs", "1"}, {"group", "2"},
                    {"name", "Stage Left"}, {"has_cross", "0"}, {"flipped", "1"}},
        QVariantMap{{"rect", "{{0, 0}, {100, 100}}"}, {"linewidth", "1"}, {"group", "11"}}};
    show({{"rects", entry("s_array", rects, {{"_idx", 1}, {"_editor", "alignment_rects"}})}});
    panel->activateWindow();
    QApplication::setActiveWindow(panel.get());
    press(view(), rowPoint("rects", 100));
    release(view(), rowPoint("rects", 100));
    KlPrefEditorView* editor = view()->selectedEditorView();
    ASSERT_NE(editor, nullptr);
    auto* items = qobject_cast<HUDPopUpButton*>(editor->controlWithTag(1000));
    auto* well = qobject_cast<HUDColorWell*>(editor->controlWithTag(1004));
    auto* side = qobject_cast<HUDPopUpButton*>(editor->controlWithTag(1005));
    auto* group = qobject_cast<HUDPopUpButton*>(editor->controlWithTag(1006));
    auto* name = qobject_cast<HUDTextField*>(editor->controlWithTag(1007));
    auto* cross = qobject_cast<HUDButton*>(editor->controlWithTag(1008));
    auto* commit = qobject_cast<HUDButton*>(editor->controlWithTag(1002));
    ASSERT_TRUE(items && well && side && group && name && cross && commit);
    // The list names its element type because the controls are of different classes. Each must lie
    // wholly inside the editor, as Qt clips a child at its parent's edge and the part outside
    // could not be seen or clicked.
    for (QWidget* w : std::initializer_list<QWidget*>{well, side, group, name, cross, commit}) {
        EXPECT_TRUE(w->isVisible()) << w->property("tag").toInt();
        EXPECT_TRUE(editor->rect().contains(w->geometry())) << w->property("tag").toInt();
    }
    EXPECT_EQ(well->color(), QColor::fromRgbF(1, 0.5f, 0.25f, 1));
    EXPECT_EQ(side->currentIndex(), 1);
    EXPECT_EQ(group->currentIndex(), 2);
    EXPECT_EQ(name->text(), "Stage Left");
    EXPECT_EQ(cross->state(), kCellOffState);

    // Opens a pop-up with a click and clicks the item titled `title`.
    const auto choose = [](HUDPopUpButton* popUp, const QString& title) {
        // The lambda returns nothing, as the assertion macros in it leave by a plain return. The
        // menu appears only after the click has been handled, so it is waited for before an item
        // is looked up by its text and clicked at the centre of its rectangle.
        QTest::mouseClick(popUp, Qt::LeftButton, {}, QPoint(10, popUp->height() / 2));
        ASSERT_TRUE(processUntil([&] { return popUp->menu() && popUp->menu()->isVisible(); }, 2000));
        QMenu* menu = popUp->menu();
        for (QAction* a : menu->actions())
            if (a->text() == title) return QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
        FAIL() << title.toStdString();
    };
    // The edits go through mouse and keys like an operator's: the cross goes from off to on, the
    // group from 2 to 3, Ctrl+A lets the new name replace the old one, and the colour becomes
    // green.
    QTest::mouseClick(cross, Qt::LeftButton, {}, QPoint(8, cross->height() / 2));
    choose(group, "Group 3");
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, "Stage Right");
    QTest::keyClick(name, Qt::Key_Return);
    QTest::mouseClick(well, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return well->colorDialog() != nullptr; }, 2000));
    well->colorDialog()->setCurrentColor(QColor(0, 255, 0));
    well->colorDialog()->close();
    // The notifications are emptied just before the click, so what is read below comes from the
    // commit and not from the edits.
    posted.clear();
    QTest::mouseClick(commit, Qt::LeftButton);
    ASSERT_FALSE(posted.empty());
    // The array travels as property list text. It is read back and compared key by key, so the
    // order of the keys and the spacing do not matter.
    const QVariantList sent = PropertyList::read(posted.back().value("prefValue").toString().toUtf8()).toList();
    ASSERT_EQ(sent.size(), 2) << posted.back().value("prefValue").toString().toStdString();
    const QVariantMap first = sent[0].toMap();
    EXPECT_EQ(first.value("name").toString(), "Stage Right");
    EXPECT_EQ(first.value("has_cross").toString(), "1");
    EXPECT_EQ(first.value("group").toString(), "3");
    // The side was not touched and has to come back as it was, like the rectangle and "flipped".
    // The colour was changed and is written anew, with three decimals where the entry had two.
    EXPECT_EQ(first.value("rhs").toString(), "1");
    EXPECT_EQ(first.value("col").toString(), "{0.000, 1.000, 0.000, 1.000}");
    EXPECT_EQ(first.value("flipped").toString(), "1") << "a key without a control is kept";
    EXPECT_EQ(NSRectFromString(first.value("rect").toString()), QRectF(10, 20, 300, 200));
    // The item that was not selected goes out as it came: the commit sends the whole array but
    // adds no defaults to the items it did not edit.
    EXPECT_EQ(sent[1].toMap(), rects[1].toMap());

    // The other item: what it lacks shows as a new item has it.
    choose(items, "Item 1");
    ASSERT_TRUE(processUntil([&] { return panel->list()->selectedItemIndex() == 1; }, 1000));
    // The controls still hold the first item's green, name and cross. Keys the second item lacks
    // must reset them to white, empty and off, or the next commit would copy them into this item.
    EXPECT_EQ(well->color(), QColor(Qt::white));
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(cross->state(), kCellOffState);
    EXPECT_EQ(group->currentIndex(), 11) << "an index past the titles still shows";
    EXPECT_EQ(side->currentIndex(), 0);
}

TEST_F(ListView, SearchFieldRemembersRecentSearches) {
    show({{"alpha", entry("int", "1", {{"_idx", 1}})}, {"beta", entry("int", "2", {{"_idx", 2}})}});
    const auto menuTitles = [this] {
        // searchMenu builds a new menu at each call and the caller owns it. The unique_ptr deletes
        // it when the titles are read, although the panel is its parent.
        std::unique_ptr<QMenu> menu(panel->searchMenu(panel.get()));
        QStringList t;
        for (QAction* a : menu->actions()) t << (a->isSeparator() ? "-" : a->text());
        return t;
    };
    EXPECT_TRUE(menuTitles().isEmpty()) << "nothing to offer yet";
    HUDSearchField* field = panel->searchField();
    const auto confirm = [field](const QString& text) {
        field->setText(text);
        // The keys go to the field editor, which exists only once editing has begun, and Return
        // there is what makes the text a recent search.
        field->beginEditing();
        ASSERT_NE(field->fieldEditor(), nullptr);
        QTest::keyClick(field->fieldEditor(), Qt::Key_Return);
    };
    confirm("alp");
    confirm("bet");
    confirm("alp");
    // "alp" was confirmed twice but is listed once, moved to the front. With "Clear", the
    // separator and the heading before them, the searches start at index 3.
    EXPECT_EQ(menuTitles(), (QStringList{"Clear", "-", "Recent Searches", "alp", "bet"}));
    // The magnifier opens the menu.
    const QRectF glyph =
        field->cell()->searchButtonRectForBounds(QRectF(field->rect()).adjusted(5, 0, 0, 0));
    press(field, glyph.center().toPoint());
    QMenu* shown = field->findChild<QMenu*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    shown->close();
    std::unique_ptr<QMenu> menu(panel->searchMenu(panel.get()));
    // Index 4 is "bet". Choosing it fills the field, runs the search and moves it to the front of
    // the recent ones.
    menu->actions()[4]->trigger();
    EXPECT_EQ(field->text(), "bet");
    EXPECT_EQ(panel->list()->selectedPrefName(), "beta");
    EXPECT_EQ(panel->recentSearches(), (QStringList{"bet", "alp"}));
    for (int i = 0; i < 15; ++i) panel->noteRecentSearch(QString("s%1").arg(i));
    // Fifteen more searches go past the limit, so the oldest drop out while the newest, "s14",
    // stands first.
    EXPECT_EQ(panel->recentSearches().size(), KlRemoteControlPanel::kMaximumRecents);
    EXPECT_EQ(panel->recentSearches().first(), "s14");
    menu.reset(panel->searchMenu(panel.get()));
    menu->actions()[0]->trigger();
    EXPECT_TRUE(panel->recentSearches().isEmpty());
}

TEST(PrefVideoInputs, OnlyTheEightInputsAreAnnounced) {
    // 241 and 248 are the ends of the range, with 240 and 249 just outside. "VideoInput2410"
    // begins with a valid name and "xVideoInput241" ends with one, so the whole name has to match
    // and not a part of it.
    const struct {
        const char* name;
        bool input;
    } cases[] = {{"VideoInput241", true}, {"VideoInput248", true}, {"VideoInput249", false},
                 {"VideoInput2410", false}, {"xVideoInput241", false}, {"VideoInput240", false}};
    for (const auto& c : cases) EXPECT_EQ(isVideoInput(c.name), c.input) << c.name;
}

TEST_F(ListView, HostileValuesAreDrawnWithoutHarm) {
    const QString huge(200000, QChar('x'));
    // The values break what the drawing and the editors expect: a text of 200000 characters, a
    // description with empty parts, a "dict" entry that holds a text, and a default that is no
    // complete property list.
    show({{"long", entry("str", huge, {{"_idx", 1}, {"_alias", QString(5000, QChar('n'))}})},
          {"cam", entry("dict", QVariantMap{{"SourceDescription", "N/A::"}},
                        {{"_idx", 2}, {"_editor", "camera_settings"}, {"_summary", QVariantList{"SourceDescription"}}})},
          {"bad", entry("dict", "not a dictionary", {{"_idx", 3}, {"_editor", "camera_settings"}})},
          {"dflt", entry("s_array", QVariantList{"a"}, {{"_idx", 4}, {"_dflt", "(unclosed"}})}});
    view()->repaint();
    press(view(), rowPoint("long", 100));
    // QLineEdit stops at 32767 characters by default. A field with that limit would hold a cut
    // value, and a commit would then send it in place of the whole one.
    EXPECT_EQ(view()->textField()->text().size(), huge.size());
    press(view(), rowPoint("bad", 100));
    ASSERT_NE(view()->selectedEditorView(), nullptr);
    // A text in place of the dictionary still opens the camera editor, but over an empty
    // dictionary, so its controls have nothing of the wrong type to read.
    EXPECT_TRUE(view()->selectedEditorView()->cameraView()->dictionary().isEmpty());
    // An unreadable default offers no reset.
    press(view(), rowPoint("dflt", 10));
    release(view(), rowPoint("dflt", 10));
    EXPECT_EQ(view()->resetMenu(), nullptr);
    view()->repaint();
}

}  // namespace

KELO_TEST_MAIN_GUI()
