// Typing into the content editor window against a simulated server on
// loopback, drawn under the X display: the jog controls by decimals, the
// name field, the motions box and the number fields of each box, refused
// typos and the locale's notation. The motions box and refusals are saved
// as screenshot artefacts.

#include "foundation/KlStatusLine.h"
#include "foundation/NumberReader.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDStepper.h"
#include "hud/controls/HUDTextField.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/HUDTabView.h"
#include "hud/views/HUDTableView.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/ContentEditorWindowFixture.h"
#include "settings/KeloJoystickControl.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "settings/KeloWarpEditorView.h"
#include "settings/TopoTextureControl.h"
#include "settings/VignetteControl.h"
#include "settings/controlValueField.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/RecordingStatusLine.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

// Drives the content editor window by key presses, direct field writes and action calls, and
// checks each edit both in the controls that show it and in the item the simulated server stores.
// A typical test opens an item by kind and identifier, picks a sub tab, types into a field and
// polls the server's copy until the value arrives. Refusal tests note the stored item or the count
// of sets first, type a typo, let time pass and require both unchanged. Sending is asynchronous,
// so arrival is polled with a timeout, while silence can only be shown by waiting.
KELO_TEMP_DEFAULTS();

// Gives the titles from the top row down, so that comparing them with an exact list checks the
// order, the count and the position numbers in the titles at once.
QStringList listTitles(const QListWidget* list) {
    QStringList titles;
    for (int i = 0; i < list->count(); ++i) titles << list->item(i)->text();
    return titles;
}

// Finds a field by its key, because the tag cannot tell these fields apart: both the "scale" and
// the "stride" field act through tag 119 below. Returns null when no field has the key, so callers
// must check the result before using it.
controlValueField* keyedField(KeloRemoteContentEditorWindow& window, const char* key) {
    for (controlValueField* f : window.keyedFields())
        if (f->key() == QLatin1String(key)) return f;
    return nullptr;
}

// A jog holds whole steps, and its scale turns them into the number shown. The limits are
// therefore counted in steps: tag 11 runs from 100 to 9000 at 0.01, which is 1.00 to 90.00, and
// tag 64 from 0 to 100, which is 0.00 to 1.00.
TEST_F(ContentEditorWindow, JogsByDecimals) {
    // Scale and format belong together: 0.01 goes with two decimals and 0.001 with three, so that
    // one step changes the last digit shown. Changing one without the other would hide steps or
    // show digits that cannot be reached.
    const struct {
        int tag;
        float scale;
        const char* format;
        int min, max;
    } jogs[] = {
        {11, 0.01f, "%0.2f", 100, 9000},  {13, 0.001f, "%0.3f", -1000, 1000},
        {14, 0.001f, "%0.3f", -100000, 100000}, {64, 0.01f, "%0.2f", 0, 100},
        {69, 0.001f, "%0.3f", -50000, 50000},
    };
    for (const auto& j : jogs) {
        KeloJoystickControl* joy = window->joystick(j.tag);
        ASSERT_NE(joy, nullptr) << j.tag;
        EXPECT_FLOAT_EQ(joy->scale(), j.scale) << j.tag;
        EXPECT_EQ(joy->format(), j.format) << j.tag;
        EXPECT_EQ(joy->minValue(), j.min) << j.tag;
        EXPECT_EQ(joy->maxValue(), j.max) << j.tag;
    }
    // Checks limit, scale and format in combination at both ends of the range: 100000 steps at
    // 0.001 have to read "100.000", and the lower limit the same with its sign.
    KeloJoystickControl* lookX = window->joystick(14);
    lookX->setXValue(lookX->maxValue());
    EXPECT_EQ(lookX->hText()->text(), "100.000");
    lookX->setXValue(lookX->minValue());
    EXPECT_EQ(lookX->hText()->text(), "-100.000");
}

// The comma in the name is the point: other values of these items are lists parted by commas, such
// as the vector "0,2.5,0", while a name has to arrive in one piece.
TEST_F(ContentEditorWindow, NameKeepsItsCommasAndJogsReachTheServer) {
    // The server's name is set before the window is shown. Without one the editor offers only the
    // output set-up of a projection, and the camera tab chosen below would not be available.
    window->editor().setKeloName("Kelo Editor");
    window->editor().setVisible(true);
    open(3, "100.001");
    window->selectTabWithIdentifier(101);
    auto* name = qobject_cast<HUDTextField*>(window->control(6));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Stage");
    name->setText("Stage, left side");
    // The text is set in code, with no Return or change of focus to commit it, so the action for
    // the field's tag is run by hand.
    window->actionProc(6);
    ASSERT_TRUE(processUntil(
        [&] { return parse(sim->contentItem(0, "projection", "100.001")).value("name") == "Stage, left side"; },
        3000))
        << sim->contentItem(0, "projection", "100.001").toStdString();

    // Hands the window a value for jog 11 directly. The server stores it as text with three
    // decimals inside the nested camera record, so 31.5 arrives as "31.500" although this jog
    // shows only two decimals.
    window->observeValue(11, 31.5);
    ASSERT_TRUE(processUntil(
        [&] {
            return parse(sim->contentItem(0, "projection", "100.001")).value("camera").toMap().value("fov") ==
                   "31.500";
        },
        3000));

    // Unknown tags change nothing.
    const QVariantMap before = window->editor().currentObject();
    window->actionProc(4242);
    EXPECT_EQ(window->editor().currentObject(), before);
}

// Takes one item through selecting, editing, moving, adding and deleting motions. The steps build
// on each other: row 1 has to stay selected while the fields are typed into, and the order left by
// the stepper is the one the later title lists expect.
TEST_F(ContentEditorWindow, MotionsBoxEditsTheSelectedMotion) {
    show();
    open(0, "004.001");
    window->selectTabWithIdentifier(103);
    QApplication::processEvents();
    QListWidget* list = window->motionList();
    // A title is the motion's position, counted from one, and its type. The first motion is
    // selected on opening without any click, which the checks on the motion box rely on.
    EXPECT_EQ(listTitles(list), (QStringList{"1: rotation", "2: unknown"}));
    EXPECT_EQ(window->selectedMotion(), 0);
    EXPECT_TRUE(window->currentMotionBox()->isVisible());
    EXPECT_FALSE(window->dmxBox()->isVisible()) << "a constant source";
    // Selecting the other row has to refill the box as well as show the DMX part: the pop-up and
    // the address field now read the second motion's "u16" and "12".
    list->setCurrentRow(1);
    EXPECT_TRUE(window->dmxBox()->isVisible());
    EXPECT_EQ(static_cast<HUDPopUpButton*>(window->control(129))->currentText(), "u16");
    EXPECT_EQ(static_cast<QLineEdit*>(window->control(127))->text(), "12");
    window->grab().save(artefactPath("editor_motions.png"));

    // Keyed fields: a caption's default when emptied, else the key goes.
    controlValueField* travel = keyedField(*window, "scale");
    controlValueField* stride = keyedField(*window, "stride");
    ASSERT_TRUE(travel && stride);
    // The caption is not the key: what the operator reads as travel is stored under "scale".
    EXPECT_EQ(travel->label()->text(), "Travel:");
    // The field goes along with the tag because several fields share tag 119; the key of the field
    // passed decides which entry of the motion is written.
    stride->setText("4");
    window->motionAction(119, stride);
    // Emptying this field has to store "0" and keep the key, as the wait below checks. The stride
    // field follows the other rule: emptied further down, it takes its key out of the motion.
    travel->setText("");
    window->motionAction(119, travel);
    // Tab commits a number field and moves to the next one.
    window->activateWindow();
    // This is the middle part of the vector. Typing 2.5 here has to give "0,2.5,0", with the parts
    // on either side left as they were.
    auto* vectorY = static_cast<QLineEdit*>(window->control(121));
    vectorY->setFocus();
    // The focus has to have arrived before anything is typed, since Tab commits the text by moving
    // the focus on, and a field that never had it cannot lose it.
    ASSERT_TRUE(processUntil([&] { return vectorY->hasFocus(); }, 2000));
    vectorY->selectAll();
    QTest::keyClicks(vectorY, "2.5");
    QTest::keyClick(vectorY, Qt::Key_Tab);
    EXPECT_TRUE(window->control(122)->hasFocus());
    // One wait covers the three edits made so far. They have to stand together in the same stored
    // copy, so an edit that overwrote an earlier one with old values would time out here.
    ASSERT_TRUE(processUntil(
        [&] {
            const QVariantMap m =
                stored("modelinfo", "004.001").value("controls").toList().value(1).toMap();
            return m.value("vector") == "0,2.5,0" && m.value("stride") == "4" &&
                   m.value("scale") == "0";
        },
        3000))
        << sim->contentItem(0, "modelinfo", "004.001").toStdString();
    stride->setText("");
    window->motionAction(119, stride);
    // Asks the editor's own copy of the motions, which has to be right as soon as the action
    // returns; there is no wait for the server here or for the sum below.
    EXPECT_FALSE(window->editor().motions().value(1).toMap().contains("stride"));
    // A travel typed as a sum is its value.
    travel->setText("2*3");
    window->motionAction(119, travel);
    EXPECT_EQ(window->editor().motions().value(1).toMap().value("scale"), "6");

    // The stepper: up at the first motion keeps the order, down moves it.
    auto* stepper = static_cast<HUDStepper*>(window->control(112));
    list->setCurrentRow(0);
    // The value 2 acts as up and 0 as down. Up has nowhere to go from the first row. Down swaps
    // the two motions, the titles are numbered anew by position, so "1: rotation" becomes "2:
    // rotation", and the selection follows the moved motion to row 1.
    stepper->setValue(2);
    EXPECT_EQ(listTitles(list), (QStringList{"1: rotation", "2: unknown"}));
    stepper->setValue(0);
    EXPECT_EQ(listTitles(list), (QStringList{"1: unknown", "2: rotation"}));
    EXPECT_EQ(window->selectedMotion(), 1);

    // Added after the selection; deleting the last one drops "controls".
    window->actionProc(113);
    EXPECT_EQ(listTitles(list), (QStringList{"1: unknown", "2: rotation", "3: position"}));
    EXPECT_EQ(window->selectedMotion(), 2);
    // No row is chosen between the three deletions, so after each one the selection has to pass to
    // a motion that is left, or the next would find nothing to delete.
    for (int i = 0; i < 3; ++i) window->actionProc(114);
    EXPECT_FALSE(window->currentMotionBox()->isVisible());
    ASSERT_TRUE(
        processUntil([&] { return !stored("modelinfo", "004.001").contains("controls"); }, 3000));
    // The name is still there, so dropping the last motion removes one key from the item and does
    // not replace the item.
    EXPECT_EQ(stored("modelinfo", "004.001").value("name"), "Movers");
}

// Typos in a motion's number fields are refused with their reason; the
// motion keeps its values and the server hears nothing of them.
TEST_F(ContentEditorWindow, MotionNumberTyposAreRefusedAndSaid) {
    RecordingStatusLine statusLine;
    show();
    open(0, "004.001");
    window->selectTabWithIdentifier(103);
    window->motionList()->setCurrentRow(1);
    QApplication::processEvents();
    const QVariantMap before = stored("modelinfo", "004.001");
    // The cases cover three different reasons. "12abc" and "1OO", which has letters for its zeros,
    // do not parse; "600" parses but lies past the 512 allowed for tag 127; "2.5" is a good
    // number, but tag 126 takes whole ones only.
    const struct {
        int tag;
        const char* typed;
        const char* said;
    } cases[] = {
        {127, "12abc", "'12abc' is not a number."},   {127, "600", "'600' is outside 1 to 512."},
        {128, "abc", "'abc' is not a number."},       {121, "1OO", "'1OO' is not a number."},
        {126, "2.5", "'2.5' is not a whole number."},
    };
    window->activateWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* field = static_cast<QLineEdit*>(window->control(c.tag));
        // Read anew for each case, as the value the field has to return to once its typo is
        // refused.
        const QString kept = field->text();
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 2000));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, c.typed);
        // The condition never holds, so this simply runs the event loop for 1.1 seconds. Text that
        // is still being typed has to outlast any refresh of the window in that time, because
        // Return must find the typo and not the old value.
        processUntil([] { return false; }, 1100);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(statusLine.last(), c.said);
        EXPECT_EQ(window->refusal(), c.said) << "said in the editor's window too";
        EXPECT_EQ(static_cast<QLineEdit*>(window->control(c.tag))->text(), kept);
    }
    // Gives a value sent by mistake time to reach the server; comparing at once would pass even if
    // one were on its way.
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(stored("modelinfo", "004.001"), before);
    EXPECT_EQ(window->editor().motions().value(1).toMap().value("address"), "12");
}

// A jog control's field takes feet and inches, products and quotients, but
// text that is none of them is refused and said: the field shows the value
// again and the server hears nothing. The texture panel's jogs clamp a
// number to their range.
TEST_F(ContentEditorWindow, JogFieldTyposAreRefusedAndSaid) {
    RecordingStatusLine statusLine;
    show();
    open(1, "001.001");
    window->selectTabWithIdentifier(109);
    QApplication::processEvents();
    auto* texture = window->findChild<TopoTextureControl*>();
    ASSERT_NE(texture, nullptr);
    QLineEdit* rotation = texture->joystick(8)->hText();
    QLineEdit* originX = texture->joystick(4)->hText();
    ASSERT_TRUE(rotation->isVisible() && originX->isVisible());
    const QVariantMap before = stored("topography", "001.001");
    // The count is kept besides the item itself, because sending the old value again would leave
    // the item equal and still be traffic the server should not hear.
    const size_t setsBefore = sets();
    // "nan" is refused as not finite and "1 / 0" for its division, each with its own reason, while
    // a product with a stray letter is quoted whole. Feet and inches are taken by jog fields, but
    // "0.5mm" is not a number to them.
    const struct {
        QLineEdit* field;
        const char* typed;
        const char* said;
    } cases[] = {
        {rotation, "12abc", "'12abc' is not a number."},
        {rotation, "abc", "'abc' is not a number."},
        {rotation, "nan", "'nan' is not a finite number."},
        {rotation, "3 * 4x", "'3 * 4x' is not a number."},
        {rotation, "1 / 0", "'1 / 0' divides by zero."},
        {originX, "0.5mm", "'0.5mm' is not a number."},
    };
    window->activateWindow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString kept = c.field->text();
        typeThenReturn(c.field, c.typed);
        EXPECT_EQ(statusLine.last(), c.said);
        EXPECT_EQ(window->refusal(), c.said);
        EXPECT_EQ(c.field->text(), kept);
    }
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(sets(), setsBefore);
    EXPECT_EQ(stored("topography", "001.001"), before);

    // A number past the range is its bound; a product is worked out.
    typeThenReturn(rotation, "400");
    // 400 is not refused like the typos above: it becomes the upper limit of 180, shown and stored
    // with one decimal. The product typed next lies inside the range and is stored as its result,
    // 30.0.
    EXPECT_EQ(rotation->text(), "180.0");
    ASSERT_TRUE(processUntil(
        [&] { return stored("topography", "001.001").value("texrotation") == "180.0"; }, 3000))
        << sim->contentItem(0, "topography", "001.001").toStdString();
    typeThenReturn(rotation, "6 * 5");
    ASSERT_TRUE(processUntil(
        [&] { return stored("topography", "001.001").value("texrotation") == "30.0"; }, 3000))
        << sim->contentItem(0, "topography", "001.001").toStdString();
}

// The number fields beside the shape and camera jogs and the model info's
// mask take typing: feet and inches and plain numbers reach the server, a
// typo is said in the editor's own window and the server hears nothing of
// it; the next value taken clears the refusal.
TEST_F(ContentEditorWindow, ShapeCameraAndMaskFieldsTakeTyping) {
    RecordingStatusLine statusLine;
    show();
    window->activateWindow();
    // Picks one number out of a stored list such as a size. A missing key or a list that is too
    // short reads as 0, so the values waited for must not be 0.
    const auto component = [&](const char* kind, const char* ident, const char* key, int i) {
        return stored(kind, ident).value(key).toString().split(',').value(i).toDouble();
    };

    open(1, "001.001");
    window->selectTabWithIdentifier(104);
    QApplication::processEvents();
    QLineEdit* width = window->joystick(53)->hText();
    ASSERT_TRUE(width->isVisible());
    EXPECT_FALSE(width->isReadOnly());
    // One foot and six inches are 1.5 feet, and feet are the unit stored and shown. The mark for
    // feet may also stand alone, as in the next entry, which makes 2.
    typeThenReturn(width, "1' 6\"");
    ASSERT_TRUE(
        processUntil([&] { return component("topography", "001.001", "size", 0) == 1.5; }, 3000))
        << sim->contentItem(0, "topography", "001.001").toStdString();
    EXPECT_EQ(width->text(), "1.500");
    typeThenReturn(width, "2'");
    ASSERT_TRUE(
        processUntil([&] { return component("topography", "001.001", "size", 0) == 2; }, 3000))
        << sim->contentItem(0, "topography", "001.001").toStdString();

    // Counted only after both sizes have arrived, so that a late one cannot be taken for a
    // reaction to the typo.
    const size_t setsBefore = sets();
    typeThenReturn(width, "4.5m");
    // In this box the reason starts with the caption of the field, which the texture panel's
    // refusals do not have. The field goes back to 2.000, the last value taken, and not to the one
    // it was opened with.
    EXPECT_EQ(window->refusal(), "Width: '4.5m' is not a number.");
    EXPECT_EQ(statusLine.last(), "Width: '4.5m' is not a number.");
    EXPECT_EQ(width->text(), "2.000");
    window->grab().save(artefactPath("editor_shape_refusal.png"));
    processUntil([] { return false; }, 500);
    EXPECT_EQ(sets(), setsBefore);

    open(3, "100.001");
    window->selectTabWithIdentifier(101);
    QApplication::processEvents();
    QLineEdit* fov = window->joystick(11)->hText();
    ASSERT_TRUE(fov->isVisible());
    typeThenReturn(fov, "40");
    ASSERT_TRUE(processUntil(
        [&] {
            return stored("projection", "100.001").value("camera").toMap().value("fov") == "40.000";
        },
        3000))
        << sim->contentItem(0, "projection", "100.001").toStdString();
    EXPECT_EQ(window->refusal(), "") << "a value taken ends the refusal";

    open(0, "002.001");
    window->selectTabWithIdentifier(102);
    QApplication::processEvents();
    auto* mask = static_cast<QLineEdit*>(window->control(103));
    ASSERT_TRUE(mask->isVisible());
    // An index is stored with each part filled up to three digits, so "3.4" has to arrive as
    // "003.004".
    typeThenReturn(mask, "3.4");
    ASSERT_TRUE(processUntil(
        [&] { return stored("modelinfo", "002.001").value("mask") == "003.004"; }, 3000))
        << sim->contentItem(0, "modelinfo", "002.001").toStdString();
    EXPECT_EQ(stored("modelinfo", "002.001").value("emissive"), "1")
        << "the rest of the item stays";
}

// Each jog field shows its value so that the locale reads it back as that
// value: a typed "1,5" shown as "1.500" would be fifteen hundred to a German
// reader. A click into a field as shown and Return change and send nothing.
TEST_F(ContentEditorWindow, FieldsAsShownReadBackUnchangedInEachLocale) {
    show();
    window->activateWindow();
    const QLocale before;
    // The default locale belongs to the whole process. The guard puts it back even when an ASSERT
    // leaves the test early, so that later tests do not read their numbers the German way.
    const auto restore = qScopeGuard([&] {
        QLocale::setDefault(before);
    });
    // A value for each locale: the second must differ to be sent at all.
    const struct {
        int kind;
        const char* ident;
        int tab;
        int tag;
        double typed[2];
    } cases[] = {
        {3, "100.001", 101, 11, {32.25, 40.5}},     // FOV
        {3, "100.001", 101, 13, {-0.125, 0.25}},    // astigmatism
        {3, "100.001", 101, 14, {1.5, 2.75}},       // look X
        {3, "100.001", 101, 17, {1.5, 3.25}},       // eye X
        {3, "100.001", 101, 21, {12.5, 8.125}},     // distance
        {3, "100.001", 101, 22, {0.75, -0.5}},      // offset X
        {3, "100.001", 101, 24, {-0.25, 0.5}},      // lens shift X
        {1, "001.001", 104, 53, {1.5, 2.5}},        // width
        {1, "001.001", 104, 56, {-2.75, 4.5}},      // position X
        {1, "001.001", 104, 59, {45.5, -30.25}},    // rotation X
    };
    // The limits are wide enough that none of the values in the table is refused for its size;
    // only the notation of the shown text is on trial.
    static const NumberReader anyNumber = NumberReader::real(-1e9, 1e9);
    const char* const names[] = {"de_DE", "en_US"};
    for (int n = 0; n < 2; ++n) {
        const char* name = names[n];
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        // Built after the default was changed, so that it carries the notation now in force. The
        // index n picks both the locale and the value typed under it.
        const QLocale locale;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << name << " tag " << c.tag);
            // Cases for the same item follow each other in the table, so the item is opened again
            // only when the identifier changes.
            if (window->editor().currentObjectIdentifier() != c.ident) open(c.kind, c.ident);
            window->selectTabWithIdentifier(c.tab);
            QApplication::processEvents();
            QLineEdit* field = window->joystick(c.tag)->hText();
            ASSERT_TRUE(field->isVisible());
            const double value = c.typed[n];
            // QString::number writes a point whatever the locale, so the point is exchanged for
            // the locale's own sign: 32.25 is typed as "32,25" in German.
            const QString typed = QString::number(value).replace('.', locale.decimalPoint());
            const size_t setsBeforeTyping = sets();
            typeThenReturn(field, typed);
            ASSERT_TRUE(processUntil([&] { return sets() > setsBeforeTyping; }, 3000));
            const QString shown = field->text();
            const NumberReading read = anyNumber.readTyped(shown);
            EXPECT_TRUE(read.ok && std::fabs(read.value - value) < 1e-9) << shown.toStdString();

            // Lets sets that still follow from the typing arrive, so that the count taken next is
            // a settled one.
            processUntil([] { return false; }, 300);
            const size_t setsShown = sets();
            // Keeps the raw bytes of the item, so the comparison at the end also notices a change
            // of notation. Within the loop this name hides the helper of the same name.
            const QByteArray stored = sim->contentItem(0, c.kind == 3 ? "projection" : "topography", c.ident);
            QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
            ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
            // The field keeps the focus for more than a second with nothing typed. Return then has
            // to find the text as it was shown and see that there is nothing to send.
            runFor(1100);
            QTest::keyClick(field, Qt::Key_Return);
            processUntil([] { return false; }, 500);
            EXPECT_EQ(field->text(), shown);
            EXPECT_EQ(sets(), setsShown);
            EXPECT_EQ(sim->contentItem(0, c.kind == 3 ? "projection" : "topography", c.ident), stored);
        }
    }
}

// The vignette's source size takes a grouping separator only where the
// locale puts one: "1,920" reaches the server as 1920, "1,2" is a typo that
// is said and sent nowhere, not 12.
TEST_F(ContentEditorWindow, VignetteSizesTakeGroupingOnlyWhereTheLocalePutsIt) {
    RecordingStatusLine statusLine;
    show();
    window->activateWindow();
    open(2, "003.001");
    auto* vignette = window->findChild<VignetteControl*>();
    ASSERT_NE(vignette, nullptr);
    // The vignette's panel may take a moment to appear after its item is opened, and the fields
    // can only be clicked once they are visible.
    ASSERT_TRUE(processUntil([&] { return vignette->sourceWidth()->isVisible(); }, 3000));
    typeThenReturn(vignette->sourceWidth(), "1,920");
    typeThenReturn(vignette->sourceHeight(), "1080");
    // Both fields end up in one stored value, with a comma and a space between them, so this wait
    // is met only when the width and the height have both been taken.
    ASSERT_TRUE(processUntil(
        [&] { return stored("vignette", "003.001").value("scale") == "1920, 1080"; }, 3000))
        << sim->contentItem(0, "vignette", "003.001").toStdString();

    const size_t setsBefore = sets();
    // A group has three digits. The cases break that with one digit after the comma, with two,
    // with four and with none; the kept texts also show that the fields themselves display no
    // separator.
    const struct {
        HUDTextField* field;
        const char* typed;
        const char* kept;
    } cases[] = {
        {vignette->sourceWidth(), "1,2", "1920"},
        {vignette->sourceWidth(), "19,20", "1920"},
        {vignette->sourceHeight(), "1,0800", "1080"},
        {vignette->sourceHeight(), "1080,", "1080"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeThenReturn(c.field, c.typed);
        const QString said = QStringLiteral("'%1' is not a number.").arg(c.typed);
        EXPECT_EQ(statusLine.last(), said);
        EXPECT_EQ(window->refusal(), said);
        EXPECT_EQ(c.field->text(), c.kept);
    }
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(sets(), setsBefore);
    EXPECT_EQ(stored("vignette", "003.001").value("scale"), "1920, 1080");
}

// A pasted text far too long for a number is refused like any other, and
// the window keeps its size: the reason is cut to the room its line has,
// and its tool tip has it whole.
TEST_F(ContentEditorWindow, LongRefusedTextLeavesTheWindowItsSize) {
    RecordingStatusLine statusLine;
    show();
    window->activateWindow();
    open(1, "001.001");
    window->selectTabWithIdentifier(104);
    QApplication::processEvents();
    // Taken after the events have been worked off, so that the layout of the chosen tab is already
    // part of the size compared below.
    const QSize before = window->size();
    QLineEdit* width = window->joystick(53)->hText();
    QTest::mouseClick(width, Qt::LeftButton, {}, width->rect().center());
    ASSERT_TRUE(processUntil([&] { return width->hasFocus(); }, 3000));
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QApplication::clipboard()->setText(QString(40000, '7'));
    QTest::keyClick(width, Qt::Key_V, Qt::ControlModifier);
    // The bound lies below the 40000 characters pasted because a QLineEdit cuts its text at its
    // maximum length, which is 32767 unless set otherwise.
    ASSERT_GT(width->text().size(), 30000);
    runFor(500);
    QTest::keyClick(width, Qt::Key_Return);
    // The reason quotes only the first 24 and the last 12 characters around an ellipsis: 37
    // characters in place of more than 30000. The status line gets the same shortened text.
    const QString said =
        "Width: '" + QString(24, '7') + QChar(0x2026) + QString(12, '7') + "' is too long for a number.";
    ASSERT_EQ(window->refusal(), said);
    EXPECT_EQ(statusLine.last(), said);
    runFor(300);
    EXPECT_EQ(window->width(), before.width());
    EXPECT_EQ(window->height(), before.height());

    HUDLabel* line = nullptr;
    // Looks for the label by its tool tip, since the text it displays may be cut further to fit
    // and need not equal the reason.
    for (HUDLabel* label : window->findChildren<HUDLabel*>())
        if (label->isVisible() && label->toolTip() == said) line = label;
    ASSERT_NE(line, nullptr) << "the reason whole in its line's tool tip";
    const QString shown = line->text();
    // The caption and the cause have to survive the cut, so whatever is left out must come from
    // the quoted digits in the middle.
    EXPECT_TRUE(shown.startsWith("Width: '")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("' is too long for a number.")) << shown.toStdString();
    // Measured in the label's own font, the text has to fit the label's width, so that nothing
    // runs past its edge or presses the window wider.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->width());
    EXPECT_LE(line->geometry().right(), window->width());
    window->grab().save(artefactPath("editor_long_refusal.png"));
}

}  // namespace

KELO_TEST_MAIN_GUI()

