/*
 * Checks how a pixel map document's group table is switched on and off, edited and described, and
 * how destination rows are put into hover words. The document is a plain QVariantMap that the
 * calls edit in place: the table sits under "groups" while enabled and under
 * "groups_disabled_backup" while not. Rows are found by position in the sorted keys, so
 * renumbering or adding a group can change which group a later row number means. A refused edit
 * returns false and can hand back a title and text for the operator.
 */
#include "pixelmap/model/PmGroupSpec.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/editor/PmTableHoverHelp.h"
#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

// Both numbers are written as text, the form the default entry is expected in below and the form
// edited cells are read back in.
QVariantMap entry(int univ, int address) {
    return {{"univ", QString::number(univ)}, {"address", QString::number(address)}};
}

// Takes one document through on, off and on again. Enabling with no table makes one that holds
// just the default entry, and the maximum is held between 2000 and 100000, so 1500 is stored as
// 2000.
TEST(GroupSpec, EnableDisableAndTheMaximum) {
    QVariantMap doc;
    PmGroupSpec::edit(doc, true, "1500", true);
    const QVariantMap created{{"default", QVariantMap{{"univ", "1"}, {"address", "1"}}}};
    EXPECT_EQ(doc.value("groups").toMap(), created);
    EXPECT_EQ(doc.value("max_group_number").toLongLong(), 2000);
    QVariantMap spec = created;
    spec.insert("7", entry(4, 20));
    doc.insert("groups", spec);
    // Disabling moves the table aside whole, group 7 included, so that nothing the operator
    // entered is lost. The other two settings are still written: 200000 comes down to 100000, and
    // merging goes off.
    PmGroupSpec::edit(doc, false, "200000", false);
    EXPECT_FALSE(doc.contains("groups"));
    EXPECT_EQ(doc.value("groups_disabled_backup").toMap(), spec);
    EXPECT_EQ(doc.value("max_group_number").toLongLong(), 100000);
    EXPECT_FALSE(doc.value("groups_always_merge_non_pixels").toBool());
    // Enabling again must bring back the stored table instead of a new default one, and use up the
    // backup. A maximum that is no number reads as 2000.
    PmGroupSpec::edit(doc, true, "garbage", true);
    EXPECT_EQ(doc.value("groups").toMap(), spec);
    EXPECT_FALSE(doc.contains("groups_disabled_backup"));
    EXPECT_EQ(PmGroupSpec::maxGroups(doc), 2000);
}

// The controls' set-up read back as the document means it: keys it lacks
// are their defaults and a maximum is compared as it would be stored.
TEST(GroupSpec, HoldsTellsAnEditThatChangesNothing) {
    // With no keys at all a document means groups off, a maximum of 2000 and merging on. That is
    // why asking for 1500 changes nothing, as it would be stored as 2000, while 2001 is a change.
    const QVariantMap bare;
    // The "groups" key is what makes the table enabled, even when the map under it is empty.
    const QVariantMap on{{"groups", QVariantMap{}}, {"max_group_number", 5000},
                         {"groups_always_merge_non_pixels", false}};
    const struct {
        const QVariantMap* doc;
        bool enable;
        QVariant max;
        bool merge;
        bool holds;
    } cases[] = {
        {&bare, false, 2000, true, true},    {&bare, false, 1500, true, true},
        {&bare, true, 2000, true, false},    {&bare, false, 2001, true, false},
        {&bare, false, 2000, false, false},  {&on, true, 5000, false, true},
        {&on, true, "5000", false, true},    {&on, true, 5001, false, false},
        {&on, false, 5000, false, false},    {&on, true, 5000, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PmGroupSpec::holds(*c.doc, c.enable, c.max, c.merge), c.holds)
            << c.enable << " " << c.max.toString().toStdString() << " " << c.merge;
        // An edit that holds() calls no change may still write out keys the document lacked, so
        // the maps themselves can differ. What has to stay the same is the meaning, read back
        // through the three getters.
        if (!c.holds) continue;
        QVariantMap edited = *c.doc;
        PmGroupSpec::edit(edited, c.enable, c.max, c.merge);
        EXPECT_TRUE(PmGroupSpec::holds(edited, PmGroupSpec::enabled(*c.doc), PmGroupSpec::maxGroups(*c.doc),
                                       PmGroupSpec::alwaysMergesNonPixels(*c.doc)));
    }
}

// Works on one document from start to end, so each step depends on the edits before it.
TEST(GroupSpec, RowsEditsAndHoverText) {
    QVariantMap doc{{"groups", QVariantMap{{"default", entry(1, 1)}, {"10", entry(2, 1)}, {"2", entry(3, 0)},
                                            {"12", entry(3, 500)}}},
                    {"max_group_number", qint64(3000)}};
    QStringList keys;
    for (int row = 0; row < PmGroupSpec::rowCount(doc); ++row) {
        QString key;
        PmGroupSpec::groupSpecForRow(doc, row, &key);
        keys << key;
    }
    // Default comes first and the groups follow by number: sorted as text, 10 and 12 would come
    // before 2. Four entries give five rows, the last being the empty one that takes a new group.
    EXPECT_EQ(keys, (QStringList{"default", "2", "10", "12", ""}));

    struct Hover {
        int row;
        QString text;
    };
    // A group takes six channels from its address, so group 12 at 500 ends at 505, and 507 is the
    // last start that fits a universe of 512. An address of 0 turns the group off, and the empty
    // row has no text.
    for (const Hover& h : {
             Hover{0, "By default, Kelo will listen for all groups\n(groups 1 through 3000)\nstarting on universe 1, "
                      "address 1"},
             Hover{1, "Kelo will not listen to group 2\n(address of 0 means group disabled)"},
             Hover{3, "Kelo will listen for group 12 on universe 3, address 500 thru 505.\n(Valid address range is "
                      "1-507)"},
             Hover{4, ""},
         })
        EXPECT_EQ(PmGroupSpec::hoverText(doc, h.row), h.text) << h.row;

    QString title, text;
    // Group numbers: 0 and numbers past the maximum are refused, as is one
    // already in the table; the empty row takes a new one.
    EXPECT_FALSE(PmGroupSpec::setGroupNumber(doc, 1, "0", &title, &text));
    EXPECT_EQ(title, "Invalid Entry");
    EXPECT_EQ(text, "group # must be from 1 to 3000.");
    title.clear();
    EXPECT_FALSE(PmGroupSpec::setGroupNumber(doc, 1, "10", &title, &text));
    EXPECT_EQ(title, "Duplicate Entry");
    // Renumbering changes just the key: group 2 becomes group 5 and keeps its universe 3 and
    // address 0.
    EXPECT_TRUE(PmGroupSpec::setGroupNumber(doc, 1, "5", &title, &text));
    EXPECT_EQ(doc.value("groups").toMap().value("5").toMap(), entry(3, 0));
    // Row 4 is still the empty row, as the renumbering added none. The title and text may be null
    // when the caller shows no alert.
    EXPECT_TRUE(PmGroupSpec::setGroupNumber(doc, 4, "40", nullptr, nullptr));
    EXPECT_TRUE(doc.value("groups").toMap().contains("40"));
    // Row 0 holds the default entry, which cannot be given a number, though 3 is free and in
    // range.
    EXPECT_FALSE(PmGroupSpec::setGroupNumber(doc, 0, "3", nullptr, nullptr));

    // Addresses stop at 507, so a group's six channels stay in the universe;
    // negative entries change nothing.
    const int row12 = int(PmGroupSpec::rowKeys(doc.value("groups").toMap()).indexOf("12"));
    // Too high an address still counts as a change: 509 is accepted and stored as 507. The row was
    // looked up by key because the edits above changed the table.
    EXPECT_TRUE(PmGroupSpec::setValue(doc, row12, "address", "509"));
    EXPECT_EQ(PmGroupSpec::groupSpecForRow(doc, row12).value("address").toString(), "507");
    EXPECT_FALSE(PmGroupSpec::setValue(doc, row12, "univ", "-4"));
    EXPECT_FALSE(PmGroupSpec::setValue(doc, 99, "univ", "4"));

    // Disables the table by hand, moving it as edit() does. The hover text then tells the state,
    // and cells can no longer be changed.
    doc.insert("groups_disabled_backup", doc.take("groups"));
    EXPECT_TRUE(PmGroupSpec::hoverText(doc, 0).startsWith("Status: Disabled."));
    EXPECT_FALSE(PmGroupSpec::setValue(doc, 0, "univ", "4"));
}

// Row 1 is group 12 throughout, as the default entry takes row 0. Each entry gets its own copy of
// the document, so one that slipped through could not affect the next.
TEST(GroupSpec, TypedEntriesThatAreNoValueAreRefused) {
    const QVariantMap groups{{"default", entry(1, 1)}, {"12", entry(3, 500)}};
    const QVariantMap doc{{"groups", groups}, {"max_group_number", qint64(3000)}};
    struct Case {
        QString column, typed, alert;
    };
    // Group numbers have one text for whatever is wrong, while universes and addresses tell apart
    // what is no number, not finite, not whole or out of range. 1e400 is too large for a double
    // yet is reported as out of range, not as infinite.
    const std::vector<Case> cases{
        {"group", "12abc", "group # must be from 1 to 3000."},
        {"group", "2.5", "group # must be from 1 to 3000."},
        {"group", "1e400", "group # must be from 1 to 3000."},
        {"group", "nan", "group # must be from 1 to 3000."},
        {"univ", "12abc", "'12abc' is not a number."},
        {"univ", "abc", "'abc' is not a number."},
        {"univ", "", "A number is needed."},
        {"univ", "nan", "'nan' is not a finite number."},
        {"univ", "1e400", "'1e400' is outside 0 to 65535."},
        {"univ", "70000", "'70000' is outside 0 to 65535."},
        {"univ", "-4", "'-4' is outside 0 to 65535."},
        {"address", "12abc", "'12abc' is not a number."},
        {"address", "abc", "'abc' is not a number."},
        {"address", "inf", "'inf' is not a finite number."},
        {"address", "-1", "'-1' is outside 0 to 507."},
        {"address", "3.5", "'3.5' is not a whole number."},
    };
    for (const Case& c : cases) {
        QVariantMap edited = doc;
        QString title, text;
        const bool changed =
            c.column == "group"
                ? PmGroupSpec::setGroupNumber(edited, 1, c.typed, &title, &text)
                : PmGroupSpec::setValue(edited, 1, c.column, c.typed, &title, &text);
        EXPECT_FALSE(changed) << c.column.toStdString() << " " << c.typed.toStdString();
        // A refusal must leave the whole document as it was, not just the cell that was typed in.
        EXPECT_EQ(edited, doc) << c.typed.toStdString();
        EXPECT_EQ(title, "Invalid Entry") << c.typed.toStdString();
        EXPECT_EQ(text, c.alert) << c.typed.toStdString();
    }

    // Numbers the cells take, in the operator's notation; an address past
    // the last that leaves a group's six channels in the universe is held
    // there.
    struct Good {
        QString column, typed, stored;
    };
    // Entries are worked out before they are limited: 500+20 gives 520, which is then held at 507.
    // Only addresses are held this way at the top; a universe past 65535 is refused, as above.
    for (const Good& g :
         {Good{"univ", " 7 ", "7"}, Good{"univ", "65535", "65535"}, Good{"address", "0", "0"},
          Good{"address", "5e1", "50"}, Good{"address", "9999", "507"}, Good{"univ", "2^4", "16"},
          Good{"address", "500+20", "507"}}) {
        QVariantMap edited = doc;
        QString title;
        EXPECT_TRUE(PmGroupSpec::setValue(edited, 1, g.column, g.typed, &title))
            << g.typed.toStdString();
        EXPECT_TRUE(title.isEmpty());
        EXPECT_EQ(PmGroupSpec::groupSpecForRow(edited, 1).value(g.column).toString(), g.stored)
            << g.typed.toStdString();
    }
    QVariantMap renumbered = doc;
    EXPECT_TRUE(PmGroupSpec::setGroupNumber(renumbered, 1, " 3e1 ", nullptr, nullptr));
    EXPECT_TRUE(renumbered.value("groups").toMap().contains("30"));
    // Row 1 is still the same group, now numbered 30, since only the default entry stands before
    // it. 6*7 then renumbers it to 42.
    EXPECT_TRUE(PmGroupSpec::setGroupNumber(renumbered, 1, "6*7", nullptr, nullptr));
    EXPECT_TRUE(renumbered.value("groups").toMap().contains("42"));
}

// The wording follows the protocol, the row and the form of the address. Row 0 is the default
// destination: with two rows it takes all universes, with three only those left over. A row
// without a universe, or past the row count, such as row 5 of 3, has no text.
TEST(DestinationHover, DescribesWhereUniversesGo) {
    struct Case {
        int protocol, row, rows;
        QString univ, address, text;
    };
    // An address ending in 255 is called broadcast, and a trailing xxx is shown as 255, so
    // 10.1.xxx reads 10.1.255. Text that is no IP address is taken as an interface name or, as
    // with "10.x subnet", a subnet.
    const std::vector<Case> cases{
        {kPmProtocolArtNet, 1, 3, "4", "10.1.xxx", "Kelo will send Art-Net universe '4' to broadcast IP address  '10.1.255'"},
        {kPmProtocolArtNet, 1, 3, "4", "10.0.0.255", "Kelo will send Art-Net universe '4' to broadcast IP address  '10.0.0.255'"},
        {kPmProtocolArtNet, 1, 3, "4", "10.0.0.7", "Kelo will send Art-Net universe '4' to IP address  '10.0.0.7'"},
        {kPmProtocolSACN, 1, 3, "4", "eth0", "Kelo will send sACN universe '4' to interface named 'eth0'"},
        {kPmProtocolSACN, 1, 3, "4", "10.x subnet", "Kelo will send sACN universe '4' to subnet  '10.x subnet'"},
        {kPmProtocolArtNet, 0, 2, "default", "eth1", "Kelo will send all Art-Net universes to the default interface named 'eth1'"},
        {kPmProtocolArtNet, 0, 3, "default", "eth1", "Kelo will send any leftover Art-Net universes to the default interface named 'eth1'"},
        {kPmProtocolArtNet, 0, 2, "default", "", "No default destination"},
        {kPmProtocolKinetDmxOut, 1, 3, "9", "10.0.0.9", "Kelo will send KiNet device '9' to IP address '10.0.0.9'"},
        {kPmProtocolArtNet, 1, 3, "", "10.0.0.7", ""},
        {kPmProtocolArtNet, 5, 3, "4", "10.0.0.7", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PmTableHoverHelp::destinationText(c.protocol, c.row, c.rows, c.univ, c.address), c.text)
            << c.address.toStdString();
}

}  // namespace

KELO_TEST_MAIN_CORE()
