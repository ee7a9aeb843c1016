// The Pixel Map tab's context pane in the program: what an operator types
// into its fields is one undo step, and the fields show what the document
// holds after Edit › Undo and Redo taken with their keys. A text the field
// cannot take is refused on the status line: no step, nothing sent. The
// locks keep width and height in proportion, Tab goes round the fields,
// every move of the ghosting slider is a step, and the zoom button says
// what it zooms to.

#include "app/KeloStatusLine.h"
#include "app/PixelMapProgram.h"
#include "hud/controls/NumberField.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/model/PixMapSource.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixtureTesting.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/TestMain.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QUuid>

#include <functional>

namespace {

using namespace pmprogram;

// An edit key pressed where the keyboard's focus is, as the display sends it.
void editKey(Qt::KeyboardModifiers modifiers, QWidget* fallback) {
    // Qt has no focus widget while the window is inactive or nothing in it has taken focus, so the
    // key then goes to the fallback instead of a null pointer. With a box focused, the box sees
    // Ctrl+Z first, and the tests then prove that the document was undone and not just the text in
    // the box.
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target ? target : fallback, Qt::Key_Z, modifiers);
}

// One row ties a box of the pane to the value behind it. The box is named by a pointer to the
// pane's getter, called as (pane.*field)(), so the table can be built before any pane exists. The
// held function reads the model and cuts the value to an int.
struct PaneField {
    const char* name;
    NumberField* (PmContextPane::*field)() const;
    // The undo test compares this text with what the box shows after a redo, so it has to be
    // written the way the box prints a number: "1600", not "1.6e3".
    const char* typed;
    // What the document's selected context holds for the field.
    std::function<int(const PmContext&)> held;
};

// Other tests pick rows by index: 0 X, 1 Y, 2 Width, 3 Height, 4 Sub W, 5 Sub H. Add new rows at
// the end. The names are also compared with the status line's refusals, so they have to match the
// labels the program uses there. Each typed number must differ from what the document holds at
// that point, or there would be no step to undo.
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

// Context 1's pane shown in the program's active window.
void showFirstContext(PixelMapUI* pm) {
    pm->selectContextNum(1, true);
    // A failed ASSERT leaves just this helper, not the test that called it, which is why each
    // caller looks at HasFatalFailure() straight afterwards.
    ASSERT_TRUE(processUntil([&] { return pm->contextPane()->isVisible(); }, 3000));
    // No window manager here: the window is made active as a click would.
    QApplication::setActiveWindow(pm->window());
}

// Each field typed into and committed with Return, then the step undone and
// redone with Ctrl+Z and Ctrl+Shift+Z: the field shows the document's value
// each time, and the server gets each restored file.
TEST(PixelMapContextPaneInTheProgram, EveryFieldFollowsUndoAndRedo) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    // Deriving the number from __LINE__ gives each test in the file its own, at least three away
    // from the next. It must stay below 65536 to survive the cast, which holds up to a __LINE__ of
    // 2278 (58700 + 6834 = 65534).
    p.startLive(uint16_t(58700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    PmContextPane& pane = *pm->contextPane();
    showFirstContext(pm);
    if (HasFatalFailure()) return;

    // The rows share one session and build on each other: each turn ends with the edit redone, so
    // the next box starts from a document that already holds the earlier values.
    for (const PaneField& each : kFields) {
        SCOPED_TRACE(each.name);
        NumberField* field = (pane.*each.field)();
        const QString before = field->text();
        // Box and document have to agree before anything is typed, because the text read here is
        // what the undo is later measured against, both as text and as a number.
        ASSERT_EQ(before, QString::number(each.held(*model.selectedContext())));
        const size_t saves = p.server->payloads(239).size();

        typeThenReturn(field, QString::fromUtf8(each.typed));
        if (HasFatalFailure()) return;
        ASSERT_EQ(each.held(*model.selectedContext()), QString::fromUtf8(each.typed).toInt());
        ASSERT_EQ(model.undoManager().undoText(), "Edit Context");
        // The wait for this save comes before the undo, so that the edit, the undo and the redo
        // are counted apart as saves + 1, + 2 and + 3. The test is for equality: an extra save
        // that slips in makes the wait run out instead of passing unnoticed.
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));

        editKey(Qt::ControlModifier, pm);
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 2; }, 3000));
        // The document and the box are checked separately, since either could be restored without
        // the other: a box that undid its own typing would look right over an unchanged document.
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
    // The pop-up's index is compared directly with the protocol constants, so its entries must
    // stay in the order of those constants.
    ASSERT_EQ(protocol->currentIndex(), kPmProtocolArtNet);
    // A click on the canvas takes the focus off the last number box before the pop-up gets it, so
    // the box's editing is over when the protocol changes.
    QTest::mouseClick(pm->pixelMapView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    protocol->setFocus();
    ASSERT_TRUE(processUntil([&] { return protocol->hasFocus(); }, 3000));
    QTest::keyClick(protocol, Qt::Key_Down);
    // The entry that Down lands on is read back and not written out here, so the test holds
    // whichever protocol follows Art-Net in the list. What matters is that it differs from the
    // first and that the model took it.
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

// Every box typed into as the operator does, then Return: the box shows what
// was typed until then; a number it takes is one step that reaches the
// server's file, anything else is refused with the box's name and range
// (never cut to its digits, as "1e9" once became 19).
TEST(PixelMapContextPaneInTheProgram, TypedTextIsTakenWholeOrRefused) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    const QString path = model.pixelMapFile().fileName();
    PmContextPane& pane = *pm->contextPane();
    showFirstContext(pm);
    if (HasFatalFailure()) return;
    const PaneField& x = kFields[0];
    const PaneField& y = kFields[1];
    const PaneField& width = kFields[2];
    const PaneField& height = kFields[3];
    const PaneField& subW = kFields[4];
    const PaneField& subH = kFields[5];

    // A row with a refusal leaves held at 0 and saved null, and neither is read, because the loop
    // moves on before the checks for taken values.
    struct Case {
        const PaneField& box;
        const char* typed;
        const char* refusal;  // null: taken
        int held;
        const char* saved;  // the server's entry that holds it
    };
    // The refused rows come first, so they run against the document's starting values. "1e9" is
    // read as the number 1000000000 and refused for its range, while "abc", "nan", the empty text
    // and "2.5" each get a reason of their own. The taken rows show that an exponent is fine when
    // the result is whole and in range: "1e3" is held as 1000.
    const Case cases[] = {
        {width, "1e9", "Width: '1e9' is outside 1 to 100000.", 0, nullptr},
        {width, "-5", "Width: '-5' is outside 1 to 100000.", 0, nullptr},
        {width, "99999999", "Width: '99999999' is outside 1 to 100000.", 0, nullptr},
        {subH, "-7", "Sub H: '-7' is outside 1 to 100000.", 0, nullptr},
        {x, "abc", "X: 'abc' is not a number. Type a whole number from 0 to 100000.", 0, nullptr},
        {height, "nan", "Height: 'nan' is not a finite number. Type a whole number from 1 to 100000.", 0,
         nullptr},
        {y, "", "Y: A number is needed. Type a whole number from 0 to 100000.", 0, nullptr},
        {subW, "2.5", "Sub W: '2.5' is not a whole number. Type a whole number from 1 to 100000.", 0,
         nullptr},
        {x, "1e3", nullptr, 1000, "source_rect"},
        {height, "2e3", nullptr, 2000, "source_rect"},
        {subW, "1e2", nullptr, 100, "context_size"},
        {width, "640", nullptr, 640, "source_rect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box.name) + " " + c.typed);
        NumberField* field = (pane.*c.box.field)();
        // These three are taken anew for each row, because every taken row before it has changed
        // the value, the undo count and the number of saves.
        const int before = c.box.held(*model.selectedContext());
        const int steps = model.undoManager().count();
        const size_t saves = p.server->payloads(239).size();
        typeOverThenReturn(field, QString::fromUtf8(c.typed));
        if (HasFatalFailure()) return;
        if (c.refusal) {
            EXPECT_EQ(p.program->window->statusLine()->text().toStdString(), c.refusal);
            // A refused box goes back to the document's value; leaving the bad text standing would
            // show a number the document does not hold.
            EXPECT_EQ(field->text(), QString::number(before));
            EXPECT_EQ(c.box.held(*model.selectedContext()), before);
            EXPECT_EQ(model.undoManager().count(), steps);
            // That nothing was sent cannot be waited for, so the loop is left to run for a second,
            // giving a save that was wrongly started time to arrive before the count is compared.
            runFor(1000);
            EXPECT_EQ(p.server->payloads(239).size(), saves);
            continue;
        }
        // The box shows the number in plain form and not as typed, so "2e3" reads "2000" after
        // Return.
        EXPECT_EQ(field->text(), QString::number(c.held));
        EXPECT_EQ(c.box.held(*model.selectedContext()), c.held);
        EXPECT_EQ(model.undoManager().count(), steps + 1);
        EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
        ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));
        ASSERT_TRUE(p.serverHasTheLastSave());
        // The file stores a rectangle or a size as one string of numbers with commas between, such
        // as "1000,0,1920,1080", so it is split to be compared number by number.
        const QStringList saved = savedFirstContext(path).value(c.saved).toString().split(',');
        const QRectF r = model.selectedContext()->source_rect();
        const QSizeF s = model.selectedContext()->context_size();
        // The name is made a QString so that its characters are compared; two const char pointers
        // would be compared by address. The list is then built from the model in the order the
        // file uses: x, y, width, height, or width, height.
        const QStringList held =
            QString(c.saved) == "source_rect"
                ? QStringList{QString::number(r.x()), QString::number(r.y()), QString::number(r.width()),
                              QString::number(r.height())}
                : QStringList{QString::number(s.width()), QString::number(s.height())};
        // Comparing the whole list also catches a save that wrote the new number but disturbed a
        // neighbouring one. The check after it ties the list to the number typed, since file and
        // model could agree on a wrong value.
        EXPECT_EQ(saved, held);
        EXPECT_TRUE(saved.contains(QString::number(c.held)));
    }

    // Escape puts the value back over what was typed, and the click away
    // that follows commits nothing.
    NumberField* field = pane.widthField();
    const QString shown = field->text();
    const int steps = model.undoManager().count();
    const size_t saves = p.server->payloads(239).size();
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
    // Selecting all first makes the digits replace the old number; without it they would be added
    // to the text already in the box.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "777");
    EXPECT_EQ(field->text(), "777");
    // More than a second passes with the text uncommitted. If the pause alone committed it, the
    // undo and save counts below would give that away.
    runFor(1100);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->text(), shown);
    // Leaving the box is what commits an edit, so this click shows that Escape really dropped the
    // typed 777 and did not just hide it. The second that follows leaves time for a stray save to
    // show.
    QTest::mouseClick(pm->pixelMapView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    runFor(1000);
    EXPECT_EQ(field->text(), shown);
    EXPECT_EQ(model.undoManager().count(), steps);
    EXPECT_EQ(p.server->payloads(239).size(), saves);

    // A click away commits what was typed, as Return does.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    // This half types into the same box again and keeps the save count taken before the Escape.
    // The final saves + 1 therefore covers both halves: nothing from the dropped 777, one save
    // from the 1200.
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "1200");
    runFor(1100);
    QTest::mouseClick(pm->pixelMapView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    // The commit comes with the loss of focus, so the document is read once the box has let go of
    // it.
    ASSERT_TRUE(processUntil([&] { return !field->hasFocus(); }, 3000));
    EXPECT_EQ(int(model.selectedContext()->source_rect().width()), 1200);
    EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));
}

// Arithmetic typed into the boxes: a result the box takes is one step that
// reaches the server's file; a result outside the box's range, or an
// expression of no numbers, is refused with the reason, and a refusal leaves
// the status line once the box takes a value.
TEST(PixelMapContextPaneInTheProgram, ArithmeticIsHeldToTheBoxsRange) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    const QString path = model.pixelMapFile().fileName();
    PmContextPane& pane = *pm->contextPane();
    showFirstContext(pm);
    if (HasFatalFailure()) return;
    // The label is fetched once and its text read again for each row, since the rows check both
    // that a refusal appears and that it goes away.
    QLabel* status = p.program->window->statusLine();

    struct Case {
        const PaneField& box;
        const char* typed;
        int held;             // when taken
        const char* refusal;  // null: taken
    };
    // The rows run in order on one document. A result is judged like a typed number: 10*2 is taken
    // as 20, 1e9+1 is out of range, and 7/2 comes to 3.5, which is not whole. Where there is a
    // result, the refusal gives it in brackets after the typed text; "abc+1" has none, so it is
    // refused as no number.
    const Case cases[] = {
        {kFields[0], "1+2", 3, nullptr},
        {kFields[2], "50+50", 100, nullptr},
        {kFields[4], "2*3", 6, nullptr},
        {kFields[1], "1e9+1", 0, "Y: '1e9+1' (1000000001) is outside 0 to 100000."},
        {kFields[1], "abc+1", 0,
         "Y: 'abc+1' is not a number. Type a whole number from 0 to 100000."},
        // The refusal just said goes once Y takes a value.
        {kFields[1], "10*2", 20, nullptr},
        {kFields[3], "7/2", 0,
         "Height: '7/2' (3.5) is not a whole number. Type a whole number from 1 to 100000."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.box.name) + " " + c.typed);
        NumberField* field = (pane.*c.box.field)();
        const int before = c.box.held(*model.selectedContext());
        const int steps = model.undoManager().count();
        const size_t saves = p.server->payloads(239).size();
        typeOverThenReturn(field, QString::fromUtf8(c.typed));
        if (HasFatalFailure()) return;
        if (c.refusal) {
            EXPECT_EQ(status->text().toStdString(), c.refusal);
            EXPECT_EQ(field->text(), QString::number(before));
            EXPECT_EQ(c.box.held(*model.selectedContext()), before);
            EXPECT_EQ(model.undoManager().count(), steps);
            runFor(1000);
            EXPECT_EQ(p.server->payloads(239).size(), saves);
            continue;
        }
        EXPECT_EQ(field->text(), QString::number(c.held));
        EXPECT_EQ(c.box.held(*model.selectedContext()), c.held);
        EXPECT_EQ(model.undoManager().count(), steps + 1);
        // The box's name is searched for anywhere in the line, capitals and all. After "10*2" this
        // proves that the earlier refusal beginning "Y:" is gone. Any other message holding a
        // capital X or Y would also fail those rows.
        EXPECT_FALSE(status->text().contains(c.box.name)) << status->text().toStdString();
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));
        ASSERT_TRUE(p.serverHasTheLastSave());
        const QVariantMap saved = savedFirstContext(path);
        // Both strings are joined and split at the commas so that the result has to match a whole
        // entry: a held 3 is not satisfied by the 3 inside 1300.
        EXPECT_TRUE(
            (saved.value("source_rect").toString() + "," + saved.value("context_size").toString())
                .split(',')
                .contains(QString::number(c.held)));
    }
}

// The next universe and address below the pane are refused under the label
// the field has for the context's protocol: the status line is far from
// the field.
TEST(PixelMapContextPaneInTheProgram, NextPatchRefusalsNameTheirField) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    showFirstContext(pm);
    if (HasFatalFailure()) return;
    auto* universe = pm->findChild<QLineEdit*>("nextUniverse");
    auto* address = pm->findChild<QLineEdit*>("nextAddress");
    // Both boxes are found by object name, and findChild answers null when a name or type has
    // changed, so the test stops here before using them.
    ASSERT_TRUE(universe && address);
    QComboBox* protocol = pm->contextPane()->protocolPopUp();
    const QLabel* status = p.program->window->statusLine();

    // The rows have to stay in rising order of protocol, because the loop below gets from one to
    // the next with the Down key alone. The same box is called Universe, Dev.port or Device
    // depending on the protocol, which is what the expected texts tell apart.
    const struct {
        int protocol;
        QLineEdit* field;
        const char* typed;
        const char* refusal;
    } cases[] = {
        {kPmProtocolArtNet, universe, "abc", "Universe: 'abc' is not a number."},
        {kPmProtocolArtNet, address, "7x", "Address: '7x' is not a number."},
        {kPmProtocolSACN, universe, "abc", "Universe: 'abc' is not a number."},
        {kPmProtocolKinetPortOut, universe, "abc",
         "Dev.port: 'abc' is not a device.port; the port is a number from 1 to 16."},
        {kPmProtocolKinetPortOut, address, "0", "Address: '0' is outside 1 to 512."},
        {kPmProtocolKinetDmxOut, universe, "abc", "Device: 'abc' is not a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.protocol) + " " + c.typed);
        // Consecutive rows with the same protocol skip the switch. Otherwise the canvas is clicked
        // first, so that the text box gives up the focus before the keys go to the pop-up.
        if (protocol->currentIndex() != c.protocol) {
            QTest::mouseClick(pm->pixelMapView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            protocol->setFocus();
            ASSERT_TRUE(processUntil([&] { return protocol->hasFocus(); }, 3000));
            while (protocol->currentIndex() < c.protocol) QTest::keyClick(protocol, Qt::Key_Down);
            // The pop-up having moved is not enough: the refusal's label follows the context's
            // protocol, so the model must have taken it before anything is typed.
            ASSERT_EQ(pm->model().contextProtocol(), c.protocol);
        }
        // This is read after the protocol is switched, since the text the refusal has to restore
        // is the one shown under the new protocol.
        const QString shown = c.field->text();
        typeOverThenReturn(c.field, QString::fromUtf8(c.typed));
        if (HasFatalFailure()) return;
        EXPECT_EQ(status->text().toStdString(), c.refusal);
        EXPECT_EQ(c.field->text(), shown);
    }
}

// The test colours and the source's size read the same way.
TEST(PixelMapContextPaneInTheProgram, ColourAndSourceBoxesRefuseWhatTheyCannotTake) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    QApplication::setActiveWindow(pm->window());
    // This is a reference to the controller's own colours, so later reads see what the box wrote.
    // The red kept on the next line is a copy and stays at the value from before the edit.
    PmTestingPayload::Colours& colours = pm->sessionController().testing().colours();
    const int red = colours.highlight[0];
    auto* highlightR = pm->findChild<NumberField*>("toHighlightR");
    ASSERT_NE(highlightR, nullptr);
    clickTestingTab(pm, PmTestingTabView::kTestingItem);
    if (HasFatalFailure()) return;
    // findChild also finds widgets on a hidden tab, so having the pointer does not mean the box
    // can be typed into; the test waits until its tab shows it.
    ASSERT_TRUE(processUntil([&] { return highlightR->isVisible(); }, 3000));
    typeOverThenReturn(highlightR, "300");
    if (HasFatalFailure()) return;
    EXPECT_EQ(p.program->window->statusLine()->text(), "Highlight R: '300' is outside 0 to 255.");
    EXPECT_EQ(highlightR->text(), QString::number(red));
    EXPECT_EQ(colours.highlight[0], red);
    typeOverThenReturn(highlightR, "1e2");
    if (HasFatalFailure()) return;
    EXPECT_EQ(highlightR->text(), "100");
    EXPECT_EQ(colours.highlight[0], 100);

    // The source's boxes are on the first tab, so it is chosen before the width box is waited for.
    pm->contextTabView()->selectTabViewItemAtIndex(0);
    auto* sourceWidth = pm->findChild<NumberField*>("sourceWidth");
    ASSERT_NE(sourceWidth, nullptr);
    ASSERT_TRUE(processUntil([&] { return sourceWidth->isVisible(); }, 3000));
    PixMapSource* source = model.currentPixMapSource();
    ASSERT_NE(source, nullptr);
    // Copied before the edit, as the pointer leads to live data. The later checks ask the model
    // for its current source again and so do not depend on this pointer still being the right one.
    const int stored = source->source_width;
    const int steps = model.undoManager().count();
    const size_t saves = p.server->payloads(239).size();
    // 7e4 is 70000, above the limit of 65535. It is refused under the box's own name, with the
    // text as it was typed and not worked out.
    typeOverThenReturn(sourceWidth, "7e4");
    if (HasFatalFailure()) return;
    EXPECT_EQ(p.program->window->statusLine()->text(), "Source width: '7e4' is outside 1 to 65535.");
    EXPECT_EQ(sourceWidth->text(), QString::number(stored));
    EXPECT_EQ(model.currentPixMapSource()->source_width, stored);
    EXPECT_EQ(model.undoManager().count(), steps);
    runFor(1000);
    EXPECT_EQ(p.server->payloads(239).size(), saves);
    // 1.28e3 has a decimal point but comes to the whole number 1280, so it is taken: the value is
    // judged, not the spelling. The save count below still starts from before the refused entry,
    // so exactly one save is expected from the two.
    typeOverThenReturn(sourceWidth, "1.28e3");
    if (HasFatalFailure()) return;
    EXPECT_EQ(model.currentPixMapSource()->source_width, 1280);
    EXPECT_EQ(model.undoManager().undoText(), "Edit Source Width");
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));
}

// The server's 001.Show.pmap: one context over 1920 × 1080 sampled 192 ×
// 108, whose position lock was left on with an aspect of 0.
void writeLockedDocument(const QString& path) {
    // The lock is on when the src_aspect key is present at all, even at 0.0; an unlocked context
    // has no such key. toMap() returns a copy, so the changed settings have to be put back into
    // the context before the document is built from it.
    QVariantMap ctx = pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)});
    QVariantMap settings = ctx["context"].toMap();
    settings["src_aspect"] = 0.0;
    ctx["context"] = settings;
    QVariantMap doc = pmtest::document({ctx});
    doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when the QFile goes out of scope at the end of the function,
    // so the document is complete on disk before the caller begins the session that opens it.
    file.write(*pmapDataWithDictionary(doc, false));
}

// The position lock and the sub-sample lock, clicked and typed against as
// the operator does: with a lock on, the other side follows at the locked
// aspect (16/9 for an aspect of 0) and the aspect is kept in the document;
// turned off, it goes. Each is one step that reaches the server's file.
TEST(PixelMapContextPaneInTheProgram, TheLocksKeepWidthAndHeightInProportion) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    // The program is started without a document and the session begun by hand further down,
    // because the locked document has to be in the server's folder first.
    p.start(uint16_t(58700 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    writeLockedDocument(p.folder + "/001.Show.pmap");
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    const QString path = model.pixelMapFile().fileName();
    PmContextPane& pane = *pm->contextPane();
    showFirstContext(pm);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pane.positionLock()->isChecked()) << "the document's lock shows";
    EXPECT_FALSE(pane.subSampleLock()->isChecked());

    // What the context and the server's file hold after each step.
    auto held = [&] {
        // Both lists keep the order source_rect, src_aspect, context_size, ctx_aspect. A missing
        // key gives an empty string, so "" means the lock is off, while "0" means it is on with an
        // aspect of 0.
        const QVariantMap c = model.selectedContext()->dict().value("context").toMap();
        return QStringList{c.value("source_rect").toString(), c.value("src_aspect").toString(),
                           c.value("context_size").toString(), c.value("ctx_aspect").toString()};
    };
    auto saved = [&] {
        const QVariantMap c = savedFirstContext(path);
        return QStringList{c.value("source_rect").toString(), c.value("src_aspect").toString(),
                           c.value("context_size").toString(), c.value("ctx_aspect").toString()};
    };
    // Seventeen significant digits tell any two doubles apart, so an aspect rounded on its way to
    // the file would not match. Both ratios come to 16/9, taken from the sizes held when each lock
    // is switched on: 1600 by 900 and 192 by 108.
    const QString ratio = QString::number(1600.0 / 900.0, 'g', 17);
    const QString subRatio = QString::number(192.0 / 108.0, 'g', 17);
    // The action is stored and run later, so that the loop can take its counts first. The list
    // after it is the whole state expected, including the values the step must leave alone.
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList after;  // source_rect, src_aspect, context_size, ctx_aspect
    };
    auto click = [](QCheckBox* box) {
        // The click lands near the left edge, where the box's tick is drawn; the middle of a wide
        // check box can lie beyond its label, where a click does nothing. The pointer is captured
        // by value, as the returned function outlives this call.
        return [box] { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); };
    };
    auto type = [](NumberField* field, const char* text) {
        return [field, text] { typeOverThenReturn(field, text); };
    };
    // Each step starts from the state the one before left, so none can be moved or dropped alone.
    // With aspect 0, a width of 1600 gives 1600 × 9/16 = 900. Setting the height back to 900 makes
    // the new lock record 16/9. A height of 100+200 then gives 300 × 16/9 = 533.3, held as 533,
    // and the aspect stays 16/9 instead of becoming 533/300. In the sub-sample, 96 gives 54 and 27
    // gives 48.
    const Step steps[] = {
        {"width with the aspect 0",
         type(pane.widthField(), "1600"),
         {"0,0,1600,900", "0", "192,108", ""}},
        {"position lock off", click(pane.positionLock()), {"0,0,1600,900", "", "192,108", ""}},
        {"height, unlocked",
         type(pane.heightField(), "1000"),
         {"0,0,1600,1000", "", "192,108", ""}},
        {"height back", type(pane.heightField(), "900"), {"0,0,1600,900", "", "192,108", ""}},
        {"position lock on", click(pane.positionLock()), {"0,0,1600,900", ratio, "192,108", ""}},
        {"height locked",
         type(pane.heightField(), "100+200"),
         {"0,0,533,300", ratio, "192,108", ""}},
        {"sub-sample lock on",
         click(pane.subSampleLock()),
         {"0,0,533,300", ratio, "192,108", subRatio}},
        {"sub W locked",
         type(pane.subWidthField(), "96"),
         {"0,0,533,300", ratio, "96,54", subRatio}},
        {"sub H locked",
         type(pane.subHeightField(), "27"),
         {"0,0,533,300", ratio, "48,27", subRatio}},
        {"sub-sample lock off", click(pane.subSampleLock()), {"0,0,533,300", ratio, "48,27", ""}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int count = model.undoManager().count();
        const size_t saves = p.server->payloads(239).size();
        step.act();
        if (HasFatalFailure()) return;
        EXPECT_EQ(held(), step.after);
        // The side that follows belongs to the same edit: two changed numbers make one undo step
        // and one save, not two.
        EXPECT_EQ(model.undoManager().count(), count + 1);
        EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));
        ASSERT_TRUE(p.serverHasTheLastSave());
        EXPECT_EQ(saved(), step.after);
        const QStringList r = step.after[0].split(','), c = step.after[2].split(',');
        // mid(2) drops x and y from the rectangle, leaving width and height, so the boxes are
        // checked for the side that followed as well as the one typed.
        EXPECT_EQ(QStringList({pane.widthField()->text(), pane.heightField()->text()}), r.mid(2));
        EXPECT_EQ(QStringList({pane.subWidthField()->text(), pane.subHeightField()->text()}), c);
    }
}

// Tab and Shift+Tab from the context's X go round its position and
// sub-sampling fields, never on to the pop-ups below them.
TEST(PixelMapContextPaneInTheProgram, TabGoesRoundThePositionAndSubSampleFields) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PmContextPane& pane = *p.pm->contextPane();
    showFirstContext(p.pm);
    if (HasFatalFailure()) return;
    NumberField* x = pane.xField();
    QTest::mouseClick(x, Qt::LeftButton, {}, x->rect().center());
    ASSERT_TRUE(processUntil([&] { return x->hasFocus(); }, 3000));
    // The list ends with X again, which is what proves that Tab wraps round after Sub H.
    for (NumberField* to : {pane.yField(), pane.widthField(), pane.heightField(),
                            pane.subWidthField(), pane.subHeightField(), x}) {
        // The focused widget is asked for before every key, because each Tab moves it; sending
        // them all to X would test a single step over and over.
        QTest::keyClick(focusedWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), to) << to->name().toStdString();
    }
    // This starts from X, where the loop above ended, so the first step back has to wrap to Sub H.
    // Qt reports Shift+Tab as its own key, Key_Backtab, with Shift still held.
    for (NumberField* to : {pane.subHeightField(), pane.subWidthField()}) {
        QTest::keyClick(focusedWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), to) << to->name().toStdString();
    }
}

// The zoom button reads "zoom to\nsource" while a source tab is chosen and
// "zoom to\ncontext" while a context's is, each tab clicked.
TEST(PixelMapContextPaneInTheProgram, TheZoomButtonSaysWhatItZoomsTo) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    auto* zoom = pm->findChild<QPushButton*>("zoomToContext");
    ASSERT_NE(zoom, nullptr);
    TbTabBarControl* bar = pm->contextTabBar();
    ASSERT_GE(bar->cells().size(), 2u);
    // The first tab is the source and the second the context. Going back to the first shows that
    // the button's text changes in both directions and is not merely right at the start.
    for (size_t tab : {size_t(0), size_t(1), size_t(0)}) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->cells()[tab]->frame().center().toPoint());
        // With a source chosen the model has no selected context, so a null pointer marks tab 0
        // and a set one marks tab 1. The text is read once the choice has reached the model.
        ASSERT_TRUE(processUntil(
            [&] { return (pm->model().selectedContext() != nullptr) == (tab == 1); }, 3000));
        EXPECT_EQ(zoom->text(), tab == 1 ? "zoom to\ncontext" : "zoom to\nsource");
    }
}

// Every change of the ghosting slider is one step that reaches the server:
// a key, a click on its groove, and a whole drag of its knob.
TEST(PixelMapContextPaneInTheProgram, EveryGhostingChangeIsOneStep) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    const QString path = model.pixelMapFile().fileName();
    showFirstContext(pm);
    if (HasFatalFailure()) return;
    QSlider* ghost = pm->contextPane()->ghostSlider();
    // QSlider does not offer its knob's rectangle, so the style is asked for it with an option
    // filled in by hand from the slider's present range and value. The knob moves with the value,
    // so the result is good for the current value alone.
    auto knob = [ghost] {
        QStyleOptionSlider option;
        option.initFrom(ghost);
        option.orientation = ghost->orientation();
        option.minimum = ghost->minimum();
        option.maximum = ghost->maximum();
        option.sliderPosition = option.sliderValue = ghost->value();
        option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
        return ghost->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle,
                                              ghost);
    };
    // The order matters: the click near the right end goes first, which leaves the key and the
    // drag room to move the knob to the left.
    const struct {
        const char* what;
        std::function<void()> act;
    } changes[] = {
        {"a click on the groove",
         [&] {
             QTest::mouseClick(ghost, Qt::LeftButton, {},
                               QPoint(ghost->width() - 4, ghost->height() / 2));
         }},
        {"a key", [&] { QTest::keyClick(ghost, Qt::Key_Left); }},
        {"a drag",
         [&] {
             // The knob is looked up when the drag starts, since the click and the key before it
             // have moved it; a press beside it would count as a click on the groove.
             const QPoint from = knob().center();
             QTest::mousePress(ghost, Qt::LeftButton, {}, from);
             for (int dx = 5; dx <= 40; dx += 5) {
                 // The event is built by hand so that it says the left button is held: a move has
                 // no button of its own, hence NoButton, but the slider follows it only with
                 // LeftButton among those held down.
                 QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(-dx, 0)),
                                  ghost->mapToGlobal(QPointF(from + QPoint(-dx, 0))), Qt::NoButton,
                                  Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(ghost, &move);
                 // The eight moves take about 800 ms in all. Running the loop between them lets
                 // any step or save made per move happen, and the counts below would then exceed
                 // one.
                 runFor(100);
             }
             // The release is at the place of the last move, 40 pixels to the left, so it ends the
             // drag without moving the knob further.
             QTest::mouseRelease(ghost, Qt::LeftButton, {}, from + QPoint(-40, 0));
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const int before = ghost->value();
        const int count = model.undoManager().count();
        const size_t saves = p.server->payloads(239).size();
        change.act();
        // This is an ASSERT because the checks after it mean nothing if the slider stayed where it
        // was.
        ASSERT_NE(ghost->value(), before);
        // The slider counts in hundredths: 55 is held as 0.55. The model has it as a float and is
        // compared as one. The file is compared as a double further down, where a float merely
        // widened, 0.5500000119, would not pass.
        EXPECT_FLOAT_EQ(model.selectedContext()->dmx_ghost(), float(ghost->value() / 100.0));
        EXPECT_EQ(model.undoManager().count(), count + 1);
        EXPECT_EQ(model.undoManager().undoText(), "Edit Context");
        ASSERT_TRUE(
            processUntil([&] { return p.server->payloads(239).size() == saves + 1; }, 3000));
        ASSERT_TRUE(p.serverHasTheLastSave());
        EXPECT_DOUBLE_EQ(savedFirstContext(path).value("dmx_ghost").toDouble(),
                         ghost->value() / 100.0);
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
