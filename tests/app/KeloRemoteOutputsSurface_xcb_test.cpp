// The global surface's auto-resize box in the program against a simulated
// server on loopback, with the program's tick and the server link running:
// off, a move leaves the surface as it is; ticked with the mouse, the next
// move fits the surface to its mixes (rounded up to sixteenths across) and
// the server gets it; Undo fits it again to what it takes back; a surface
// the server sends turns the box off in both tabs.

#include "app/KeloMainWindow.h"
#include "hud/controls/HUDButton.h"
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
#include "support/TestMain.h"

#include <QApplication>
#include <QTest>
#include <QUndoStack>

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

}  // namespace

KELO_TEST_MAIN_GUI()
