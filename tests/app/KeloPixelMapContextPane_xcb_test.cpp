// The Pixel Map tab's context pane in the program: what an operator types
// into its fields is one undo step, and the fields show what the document
// holds after Edit › Undo and Redo taken with their keys.

#include "app/PixelMapProgram.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmContext.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTest>

#include <functional>

namespace {

using namespace pmprogram;

// An edit key pressed where the keyboard's focus is, as the display sends it.
void editKey(Qt::KeyboardModifiers modifiers, QWidget* fallback) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : fallback, Qt::Key_Z, modifiers);
}

struct PaneField {
    const char* name;
    QSpinBox* (PmContextPane::*field)() const;
    const char* typed;
    // What the document's selected context holds for the field.
    std::function<int(const PmContext&)> held;
};

const PaneField kFields[] = {
    {"X", &PmContextPane::xField, "40",
     [](const PmContext& c) { return int(c.source_rect().x()); }},
    {"Y", &PmContextPane::yField, "30",
     [](const PmContext& c) { return int(c.source_rect().y()); }},
    {"Width", &PmContextPane::widthField, "1600",
     [](const PmContext& c) { return int(c.source_rect().width()); }},
    {"Height", &PmContextPane::heightField, "900",
     [](const PmContext& c) { return int(c.source_rect().height()); }},
    {"Sub W", &PmContextPane::subWidthField, "1800",
     [](const PmContext& c) { return int(c.context_size().width()); }},
    {"Sub H", &PmContextPane::subHeightField, "90",
     [](const PmContext& c) { return int(c.context_size().height()); }},
};

// Each field typed into and committed with Return, then the step undone and
// redone with Ctrl+Z and Ctrl+Shift+Z: the field shows the document's value
// each time, and the server gets each restored file.
TEST(PixelMapContextPaneInTheProgram, EveryFieldFollowsUndoAndRedo) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    pm->selectContextNum(1, true);
    PmContextPane& pane = *pm->contextPane();
    ASSERT_TRUE(processUntil([&] { return pane.isVisible(); }, 3000));
    // No window manager here: the window is made active as a click would.
    QApplication::setActiveWindow(pm->window());

    for (const PaneField& each : kFields) {
        SCOPED_TRACE(each.name);
        QSpinBox* field = (pane.*each.field)();
        const QString before = field->text();
        ASSERT_EQ(before, QString::number(each.held(*model.selectedContext())));
        const size_t saves = p.server->payloads(239).size();

        typeThenReturn(field, QString::fromUtf8(each.typed));
        if (HasFatalFailure()) return;
        ASSERT_EQ(each.held(*model.selectedContext()), QString::fromUtf8(each.typed).toInt());
        ASSERT_EQ(model.undoManager().undoText(), "Edit Context");
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));

        editKey(Qt::ControlModifier, pm);
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 2; }, 3000));
        EXPECT_EQ(each.held(*model.selectedContext()), before.toInt());
        EXPECT_EQ(field->text().toStdString(), before.toStdString());

        editKey(Qt::ControlModifier | Qt::ShiftModifier, pm);
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 3; }, 3000));
        EXPECT_EQ(each.held(*model.selectedContext()), QString::fromUtf8(each.typed).toInt());
        EXPECT_EQ(field->text().toStdString(), each.typed);
        EXPECT_TRUE(p.serverHasTheLastSave());
    }

    // The protocol chosen with the keys on its pop-up, then undone.
    QComboBox* protocol = pane.protocolPopUp();
    ASSERT_EQ(protocol->currentIndex(), kPmProtocolArtNet);
    QTest::mouseClick(pm->pixelMapView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    protocol->setFocus();
    ASSERT_TRUE(processUntil([&] { return protocol->hasFocus(); }, 3000));
    QTest::keyClick(protocol, Qt::Key_Down);
    const int chosen = protocol->currentIndex();
    ASSERT_NE(chosen, kPmProtocolArtNet);
    ASSERT_EQ(model.contextProtocol(), chosen);
    editKey(Qt::ControlModifier, pm);
    EXPECT_EQ(model.contextProtocol(), kPmProtocolArtNet);
    EXPECT_EQ(protocol->currentIndex(), kPmProtocolArtNet);
    editKey(Qt::ControlModifier | Qt::ShiftModifier, pm);
    EXPECT_EQ(model.contextProtocol(), chosen);
    EXPECT_EQ(protocol->currentIndex(), chosen);
}

}  // namespace

KELO_TEST_MAIN_GUI()
