// The global surface's auto-resize box in the program against a simulated
// server on loopback, with the program's tick and the server link running:
// off, a move leaves the surface as it is; ticked with the mouse, the next
// move fits the surface to its mixes (rounded up to sixteenths across) and
// the server gets it; Undo fits it again to what it takes back; a surface
// the server sends turns the box off in both tabs. The window scale boxes
// send what they show, also after a typo was refused.

#include "app/KeloMainWindow.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDComboBox.h"
#include "hud/controls/VEditableTextField.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "platform/PropertyList.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>
#include <QUndoStack>

#include <functional>

namespace {

HUDButton* autoResizeBox(KlMixBaseUI* panel) {
    return panel->getBaseView()->findChild<HUDButton*>("toAutoResizeSurface");
}

QString serverSurface(const OutputsProgram& p) {
    return p.serverMix("000").value("rect").toString();
}

// The origin X of the row of mix `index`, typed as an operator does.
void moveTo(KlMixBaseUI* panel, int index, const char* x) {
    MixItemView* row = rowOf(panel, index);
    ASSERT_NE(row, nullptr);
    typeThenReturn(row->toOriginX(), x);
}

TEST(OutputsSurface, AutoResizeFitsTheSurfaceToItsMixesFromTheNextMove) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap side = OutputsProgram::mainOutput("300,0,600,400");
    side.insert("name", "Side");
    side.insert("screen_index", "2");
    side.insert("unique_ui_color_id", "2");
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Surface", 0x7F1A0011,
                     {{"001", OutputsProgram::mainOutput("0,0,600,700")}, {"002", side}});
    ASSERT_TRUE(openWithRows(p, 2));
    KlMixBaseUI* outputs = p.outputs;
    HUDButton* box = autoResizeBox(outputs);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());

    // Off: the surface stays as the server has it.
    moveTo(outputs, 2, "350");
    ASSERT_TRUE(processUntil([&] { return p.serverMix("002").value("rect").toString() == "350,0,600,400"; }, 5000));
    EXPECT_EQ(serverSurface(p), "0,0,3840,1080");

    // Ticked: the mixes span 0 to 1000 across and 0 to 700 down.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(MixRectangle::uiAutoresizeSurface());
    runFor(600);
    moveTo(outputs, 2, "400");
    ASSERT_TRUE(processUntil([&] { return serverSurface(p) == "0,0,1008,700"; }, 5000)) << serverSurface(p).toStdString();
    EXPECT_EQ(p.serverMix("002").value("rect").toString(), "400,0,600,400");
    EXPECT_EQ(outputs->surfaceWidthField()->text(), "1008");
    EXPECT_EQ(outputs->surfaceHeightField()->text(), "700");

    // Undo takes the move back and fits the surface to the mixes again.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : p.program->window;
    target->clearFocus();
    QTest::keyClick(p.program->window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return p.serverMix("002").value("rect").toString() == "350,0,600,400"; }, 5000));
    EXPECT_TRUE(processUntil([&] { return serverSurface(p) == "0,0,960,700"; }, 5000)) << serverSurface(p).toStdString();
    EXPECT_TRUE(box->isChecked()) << "Undo keeps the operator's choice";

    // The server's operator sets another surface: the box goes off, here and
    // in the Mixes tab.
    QVariantMap mixes = p.serverMixes();
    mixes.insert("000", QVariantMap{{"rect", "0,0,2000,1000"}, {"name", "global surface"}, {"kKlMixVersion", "4100"}});
    ASSERT_TRUE(p.sim.setPreference(0, "mixes", PropertyList::write(mixes, PropertyList::Format::OpenStep)));
    ASSERT_TRUE(processUntil([&] { return MixRectangle::worldRect() == QRectF(0, 0, 2000, 1000); }, 10000));
    EXPECT_TRUE(processUntil([&] { return !box->isChecked(); }, 5000));
    EXPECT_FALSE(MixRectangle::uiAutoresizeSurface());
    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    HUDButton* mixesBox = autoResizeBox(KlMixUI::instance());
    ASSERT_NE(mixesBox, nullptr);
    EXPECT_TRUE(processUntil([&] { return mixesBox->isVisible() && !mixesBox->isChecked(); }, 5000));
}

// A scale picked from the box's list, then a typo refused: the box shows the
// picked scale, and Return sends that scale, not one the box held before.
TEST(OutputsSurface, AfterARefusedScaleReturnSendsTheScaleShown) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Scale Pick", 0x7F1A0014,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    ASSERT_TRUE(p.sim.setPreference(0, "win_scale", "80"));
    ASSERT_TRUE(processUntil([&] { return p.outputs->windowScaleDefault()->currentText() == "80"; }, 10000));
    const auto defaultScale = [&] { return p.sim.preference(0, "win_scale").value("_value").toString(); };
    const auto surfaceScale = [&] { return p.serverMix("000").value("screen_wscale").toString(); };
    const struct {
        HUDComboBox* box;
        const char* typo;
        std::function<QString()> sent;
        const char* picked;
    } cases[] = {
        {p.outputs->windowScaleDefault(), "10/4", defaultScale, "50"},
        {p.outputs->windowScaleSurface(), "5/0", surfaceScale, "0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typo);
        HUDComboBox* box = c.box;
        // (The box stands in for its text's editor as the focus.)
        const auto keysInBox = [box] {
            QWidget* focus = QApplication::focusWidget();
            return focus && (focus == box || box->isAncestorOf(focus));
        };
        // The list opened with the arrow, 50 clicked in it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(processUntil([&] { return list->isVisible(); }, 3000));
        runFor(600);
        const QModelIndex fifty = list->model()->index(box->findText("50"), 0);
        ASSERT_TRUE(fifty.isValid());
        const QPoint at = list->visualRect(fifty).center();
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(processUntil([&] { return c.sent() == c.picked; }, 5000)) << c.sent().toStdString();

        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        ASSERT_TRUE(processUntil(keysInBox, 3000));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), c.typo);
        runFor(1100);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(processUntil([&] { return !notesShown().isEmpty(); }, 3000));
        ASSERT_TRUE(processUntil(keysInBox, 3000));
        runFor(600);
        EXPECT_EQ(box->currentText(), "50");

        // Return again, in the box as it stands.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(processUntil([&] { return notesShown().isEmpty(); }, 3000)) << notesShown().join('|').toStdString();
        runFor(1500);
        EXPECT_EQ(c.sent(), c.picked);
        EXPECT_EQ(box->currentText(), "50");
        clickAt(p.program->window);
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
