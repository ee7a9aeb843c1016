// The bulk dialogs driven through their widgets: renaming, pixel
// renumbering, re-addressing and the place-multiple window's checks.
#include "hud/controls/VEditableTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/tools/PmArtnetRenumberWindow.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/tools/PmFixtureRename.h"
#include "pixelmap/profiles/PmProfilePixelRenumber.h"
#include "platform/UserDefaults.h"
#include "support/AlertProbe.h"
#include "support/OperatorInput.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace pmtest;

namespace {

KELO_TEMP_DEFAULTS();

// Looks through the whole widget tree for the object name. The check is EXPECT, as ASSERT returns
// void and cannot stand in a function with a result; a missing name is reported with that name and
// null is returned.
template <typename T>
T* child(QWidget* w, const char* name) {
    T* found = w->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Types as the operator would: setText alone only fills the field, and sendAction then runs what
// leaving or confirming the field runs. Tests that call setText without it leave the reading of
// the field to a button pressed afterwards.
void enter(QWidget* dialog, const char* field, const QString& text) {
    auto* f = child<VEditableTextField>(dialog, field);
    f->setText(text);
    f->sendAction();
}

// The brightest grey of a label drawn on its dark panel: its text's colour.
int textGrey(QLabel* label) {
    QWidget* panel = label->window();
    // The window is grabbed rather than the label, so the text is painted over the panel's real
    // background.
    const QImage image = panel->grab(QRect(label->mapTo(panel, QPoint(0, 0)), label->size())).toImage();
    // Antialiased edges blend text and panel, so the brightest pixel comes closest to the full
    // text colour. An empty image gives 0.
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only pixels whose neighbouring channels differ by less than 4 count as grey;
            // coloured fringes around the glyphs would otherwise raise the result.
            if (std::abs(c.red() - c.green()) < 4 && std::abs(c.green() - c.blue()) < 4)
                brightest = std::max(brightest, c.red());
        }
    return brightest;
}

// Runs `steps` on the dialog once it is up (its modal loop running).
void whenShown(QDialog* dialog, std::function<void()> steps) {
    // A zero timer fires once an event loop runs, so this must be called before modalDialog, which
    // blocks until the dialog closes. The steps have to end by pressing a button that closes the
    // dialog, or the test hangs. Capturing the test's locals by reference works because
    // modalDialog returns before they go out of scope.
    QTimer::singleShot(0, dialog, [dialog, steps = std::move(steps)] {
        EXPECT_TRUE(dialog->isVisible());
        steps();
    });
}

class FixtureDialogs : public ::testing::Test {
protected:
    // Three 20-channel fixtures in universe 1 at addresses 1, 21 and 41, with x at 20, 10 and 0.
    // Order by x is thus the reverse of order by address, so a test can tell which of the two was
    // used.
    void SetUp() override {
        const QVariantList profiles{profile("Bar", 20, 1)};
        for (int i = 0; i < 3; ++i) {
            QVariantMap dict = fixture("Bar", qint64(1), 1 + 20 * i, "Art-Net", 10.0 * (2 - i), 0);
            // The third fixture gets no name, which leaves it to show its profile's name.
            if (i < 2) dict.insert("fix_name", i == 0 ? "old Strip old" : "Strip");
            fixtures.push_back(std::make_unique<PmFixture>(dict, profiles, 0));
        }
        // The list only borrows: the fixtures vector keeps ownership, and both live as long as the
        // test.
        for (auto& f : fixtures) list.push_back(f.get());
    }
    std::vector<std::unique_ptr<PmFixture>> fixtures;
    std::vector<PmFixture*> list;
};

// One run with OK and one with Cancel on the same shared dialog. The dialog is fetched first
// because the steps must be queued on the very instance modalDialog shows.
TEST_F(FixtureDialogs, RenameNumbersThePickedOrderAndCancelWritesNothing) {
    for (PmFixture* f : list) f->setMSelected(true);
    PmFixtureRename& dialog = PmFixtureRename::shared();
    whenShown(&dialog, [&] {
        enter(&dialog, "removeText", "old");
        child<QCheckBox>(&dialog, "prefixBox")->setChecked(true);
        // Two '#' give the number two places and the 1 is where counting starts, hence 01, 02, 03.
        enter(&dialog, "prefixPattern", "##1");
        // Removing "old" from both ends leaves " Strip " with its spaces, and the prefix adds a
        // space of its own, hence two spaces after 01. The order is still the initial one here, so
        // the example shows the first fixture.
        EXPECT_EQ(dialog.exampleText(), "old Strip old => 01  Strip ");
        child<QComboBox>(&dialog, "sortOrderPopup")->setCurrentIndex(1);  // by x
        child<QPushButton>(&dialog, "ok")->click();
    });
    EXPECT_TRUE(PmFixtureRename::modalDialog(list, {}));
    // By x: the third fixture (x 0, no name: its profile's) comes first.
    EXPECT_EQ(list[2]->mFixName(), "01 Bar");
    EXPECT_EQ(list[1]->mFixName(), "02 Strip");
    EXPECT_EQ(list[0]->mFixName(), "03  Strip ");

    whenShown(&dialog, [&] {
        // The append text would change each name, so an unchanged "02 Strip" below shows that
        // Cancel dropped it.
        enter(&dialog, "appendText", "X");
        child<QPushButton>(&dialog, "cancel")->click();
    });
    EXPECT_FALSE(PmFixtureRename::modalDialog(list, {}));
    EXPECT_EQ(list[1]->mFixName(), "02 Strip");
    // Patterns: the '#' count is the width, beyond 5 none.
    EXPECT_EQ(PmFixtureRename::countInstanceInString("a#b##"), 3);
    // Without digits the count starts at 0; digits between '#' signs are still found.
    EXPECT_EQ(PmFixtureRename::startNumber("###").integer(), 0);
    EXPECT_EQ(PmFixtureRename::startNumber("#12#").integer(), 12);
}

// A preview with room for both names shows them whole; before, a name
// whose drawn width had a fraction was cut ("B…3 => Bar3").
TEST_F(FixtureDialogs, RenamePreviewCutsANameOnlyWithoutRoom) {
    list[0]->setMSelected(true);
    PmFixtureRename& dialog = PmFixtureRename::shared();
    // Names of different lengths and letter widths, so that several drawn widths are tried. No
    // edit is entered, so the old and new name must read the same.
    for (const char* name : {"Bar3", "Strip", "Wash 12", "LED Bar 7", "Par", "Spot 100", "Il1", "Wwm"}) {
        list[0]->setMFixName(name);
        QString shown;
        whenShown(&dialog, [&] {
            // Read from the label itself, since that is the text the operator sees, cut or whole.
            shown = child<QLabel>(&dialog, "exampleText")->text();
            child<QPushButton>(&dialog, "cancel")->click();
        });
        EXPECT_FALSE(PmFixtureRename::modalDialog(list, {}));
        EXPECT_EQ(shown.toStdString(), std::string(name) + " => " + name);
    }
}

// With nothing selected OK is disabled, so Cancel is the only way the steps can end the modal
// loop.
TEST_F(FixtureDialogs, RenameWithoutSelectionOffersNothing) {
    PmFixtureRename& dialog = PmFixtureRename::shared();
    whenShown(&dialog, [&] {
        EXPECT_FALSE(child<QPushButton>(&dialog, "ok")->isEnabled());
        EXPECT_EQ(dialog.exampleText(), "No fixtures selected");
        child<QPushButton>(&dialog, "cancel")->click();
    });
    EXPECT_FALSE(PmFixtureRename::modalDialog(list, {}));
}

TEST_F(FixtureDialogs, ReaddressAutoRenumbersAcrossTheUniverse) {
    list[0]->setMSelected(true);
    list[1]->setMSelected(true);
    PmArtnetRenumberWindow& dialog = PmArtnetRenumberWindow::shared();
    whenShown(&dialog, [&] {
        EXPECT_EQ(dialog.windowTitle(), "Re-Address Multiple Fixtures");
        EXPECT_EQ(child<QLabel>(&dialog, "numberOfFixtures")->text(), "2");
        EXPECT_EQ(child<QLabel>(&dialog, "numberOfAddresses")->text(), "40");
        // From 500 the first fixture fills 500 to 512 and, with its remaining 7 channels, 1 to 7
        // of universe 2. The second therefore starts at 2/8 and ends at 2/27. The button reads the
        // field itself, so no sendAction is needed.
        child<VEditableTextField>(&dialog, "fromAddr")->setText("500");
        child<QPushButton>(&dialog, "autoRenumber")->click();
        // The second ends at 2/27: channel 519 of universe 1 carried.
        EXPECT_EQ(child<QLabel>(&dialog, "toUniv")->text(), "2");
        EXPECT_EQ(child<QLabel>(&dialog, "toAddr")->text(), "27");
        // Within the universe the address shows in the shared dim colour.
        EXPECT_NEAR(textGrey(child<QLabel>(&dialog, "toAddr")), dimTextColor().red(), 8);
        child<QPushButton>(&dialog, "ok")->click();
    });
    EXPECT_TRUE(PmArtnetRenumberWindow::modalDialog(list, {}, 0));
    EXPECT_EQ(std::make_pair(list[0]->mUniverse(), list[0]->mAddress()), std::make_pair(1, 500));
    EXPECT_EQ(std::make_pair(list[1]->mUniverse(), list[1]->mAddress()), std::make_pair(2, 8));
    // The third fixture is not selected and keeps its address, even though it was handed over in
    // the list.
    EXPECT_EQ(list[2]->mAddress(), 41);

    // The merge option shows no conflict counts.
    whenShown(&dialog, [&] {
        EXPECT_EQ(child<QLabel>(&dialog, "newConflictsWithin")->text(), "N/A");
        EXPECT_TRUE(child<QPushButton>(&dialog, "copyUnivAddr")->isVisibleTo(&dialog));
        child<QPushButton>(&dialog, "cancel")->click();
    });
    EXPECT_FALSE(PmArtnetRenumberWindow::modalDialog(list, {}, 1));
}

// The order chosen for one auto-renumber is the order of that one: the
// dialog then offers the universe order again, as when it opens.
TEST_F(FixtureDialogs, ReaddressOrderStartsOverAfterEachRenumber) {
    list[0]->setMSelected(true);
    list[1]->setMSelected(true);
    PmArtnetRenumberWindow& dialog = PmArtnetRenumberWindow::shared();
    whenShown(&dialog, [&] {
        auto* order = child<QComboBox>(&dialog, "sortOrderPopup");
        ASSERT_EQ(order->currentText(), "Universe");
        // Real key and mouse events are used because setting the index from code does not emit the
        // signals of a user's choice.
        order->setFocus();
        QTest::keyClick(order, Qt::Key_Down);
        ASSERT_EQ(order->currentText(), "X");
        auto* renumber = child<QPushButton>(&dialog, "autoRenumber");
        QTest::mouseClick(renumber, Qt::LeftButton, {}, renumber->rect().center());
        EXPECT_EQ(order->currentText(), "Universe");
        child<QPushButton>(&dialog, "ok")->click();
    });
    EXPECT_TRUE(PmArtnetRenumberWindow::modalDialog(list, {}, 0));
    // By X the second fixture (x 10) came before the first (x 20).
    EXPECT_EQ(list[1]->mAddress(), 1);
    // The second fixture took 1 to 20, so the first follows at 21.
    EXPECT_EQ(list[0]->mAddress(), 21);
}

TEST_F(FixtureDialogs, ReaddressTrackingRefusesFaultyParameters) {
    for (PmFixture* f : list) f->setMSelected(true);
    PmArtnetRenumberWindow& dialog = PmArtnetRenumberWindow::shared();
    whenShown(&dialog, [&] {
        auto* set = child<QPushButton>(&dialog, "trackingSet");
        auto* planes = child<VEditableTextField>(&dialog, "trackingPlanes");
        auto* max = child<VEditableTextField>(&dialog, "trackingMax");
        // Kept because a refused maximum must bring back what the field showed before, while
        // refused planes leave their field empty.
        const QString shownMax = max->text();
        planes->setText("2x");
        EXPECT_EQ(alertOf([&] { set->click(); }), "Tracking planes: '2x' is not a number.");
        EXPECT_EQ(planes->text(), "");
        // The planes field is empty by now and raises no alert of its own, so the message is about
        // the maximum alone. 70000 lies above the limit of 65535.
        max->setText("70000");
        EXPECT_EQ(alertOf([&] { set->click(); }), "Tracking max: '70000' is outside 0 to 65535.");
        EXPECT_EQ(max->text(), shownMax);
        // Good values are taken.
        planes->setText("2");
        max->setText("900");
        set->click();
        child<QPushButton>(&dialog, "ok")->click();
    });
    EXPECT_TRUE(PmArtnetRenumberWindow::modalDialog(list, {}, 2));
    // The planes arrive as text in the scale and the maximum as a number, on each of the three
    // selected fixtures.
    for (PmFixture* f : list)
        EXPECT_EQ(std::make_pair(f->mTrackingScale(), f->mTrackingMax()),
                  std::make_pair(QString("2"), 900));
}

TEST(PixelRenumber, RenumbersInAddressOrderAndRefusesLeavingTheProfile) {
    // The pixels have three channels each and sit at 7, 1 and 4, so list order and address order
    // differ.
    QVariantList pixels{pixel(0, 0, 3, 1, 7), pixel(1, 0, 3, 1, 1), pixel(2, 0, 3, 1, 4)};
    PmProfilePixelRenumber& dialog = PmProfilePixelRenumber::shared();
    whenShown(&dialog, [&] {
        enter(&dialog, "fromAddr", "10");
        // Three pixels of three channels from 10 on start at 10, 13 and 16, and the last one ends
        // at 18.
        EXPECT_EQ(child<QLabel>(&dialog, "toAddr")->text(), "18");
        EXPECT_NEAR(textGrey(child<QLabel>(&dialog, "toAddr")), dimTextColor().red(), 8);
        child<QPushButton>(&dialog, "ok")->click();
    });
    EXPECT_TRUE(PmProfilePixelRenumber::modalDialog(pixels));
    QList<int> addresses;
    for (const QVariant& p : pixels) addresses << p.toMap().value("pix_addr").toInt();
    // The list keeps its order and only the addresses change: the pixel that was at 7 comes last
    // and gets 16.
    EXPECT_EQ(addresses, QList<int>({16, 10, 13}));

    // 0 and past 2048 are refused with the alert; OK then changes nothing.
    AlertProbe alerts({{0, "OK"}, {0, "OK"}});
    whenShown(&dialog, [&] {
        enter(&dialog, "fromAddr", "0");
        // Nine channels from 2045 would end at 2053. After each refusal the field goes back to the
        // valid 10.
        enter(&dialog, "fromAddr", "2045");
        EXPECT_EQ(child<VEditableTextField>(&dialog, "fromAddr")->text(), "10");
        child<QPushButton>(&dialog, "ok")->click();
    });
    EXPECT_FALSE(PmProfilePixelRenumber::modalDialog(pixels));
    // Asserted, as the lines below index into the list.
    ASSERT_EQ(alerts.seen.size(), 2u);
    EXPECT_EQ(alerts.seen[0].text, "The readdressing operation results in pixels using addresses below 1");
    EXPECT_EQ(alerts.seen[1].text, "The readdressing operation results in pixels using addresses above 2048");
}

}  // namespace

KELO_TEST_MAIN_GUI()
