// The Outputs rows as an operator meets them, against a simulated server on
// loopback with the program's tick and the server link running: the colour
// badge of a selected row opens the change-index dialog, a size typed in
// tenths shows what the server holds, a size too far out is refused in a
// note at its field, and the fields' colours (a differing rotation, an
// output listed among the mixes) show on screen.

#include "app/KeloMainWindow.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/OverlayView.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlChangeMixIndexDialog.h"
#include "outputs/panel/KlMixFieldEditing.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/MixItemColorWell.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "support/HudButtonLook.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The change-index dialog runs modally: `drive` runs inside it once it is
// up. False when it did not come up within the wait.
bool whileIndexDialogUp(KlMixBaseUI* outputs, int waitMs,
                        const std::function<void(KlChangeMixIndexDialog*)>& drive,
                        const std::function<void()>& open) {
    bool ran = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        KlChangeMixIndexDialog* d = outputs->services().indexDialog();
        if (!d || !d->isVisible() || ran) return;
        ran = true;
        poll.stop();
        drive(d);
    });
    poll.start();
    open();
    processUntil([&] { return ran; }, waitMs);
    return ran;
}

// The first press on a row's badge selects the row; a press on the badge of
// the selected row opens "Change Mix Index", whose new index reaches the
// server.
TEST(OutputsRows, BadgeOfTheSelectedRowChangesTheMixIndex) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap side = OutputsProgram::mainOutput("1920,0,1920,1080");
    side.insert("name", "Side");
    side.insert("screen_index", "2");
    side.insert("unique_ui_color_id", "2");
    OutputsProgram p(uint16_t(61000 + 3 * __LINE__), "Kelo Badge", 0x7F0E0011,
                     {{"001", OutputsProgram::mainOutput()}, {"002", side}});
    ASSERT_TRUE(openWithRows(p, 2));
    KlMixBaseUI* outputs = p.outputs;
    runFor(1100);

    // Output 1 is selected by a click into its origin; output 2's badge
    // then only selects output 2.
    clickAt(outputs->rows()[0]->toOriginX());
    runFor(300);
    const bool openedOnSelecting = whileIndexDialogUp(
        outputs, 1500, [](KlChangeMixIndexDialog* d) { d->reject(); },
        [&] { clickAt(outputs->rows()[1]->toColorWell()); });
    EXPECT_FALSE(openedOnSelecting);
    MixRectangle* selected = nullptr;
    outputs->selectedItem(&selected);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->mixIndex(), 2);

    QString title;
    const bool opened = whileIndexDialogUp(
        outputs, 5000,
        [&](KlChangeMixIndexDialog* d) {
            title = d->windowTitle();
            QApplication::setActiveWindow(d);
            VEditableTextField* field = d->newIndexField();
            // The index takes the keys as the dialog opens, the old one
            // selected to be typed over.
            EXPECT_EQ(QApplication::focusWidget(), field);
            QTest::keyClicks(focusedWidget(), "5");
            runFor(1100);
            QTest::keyClick(focusedWidget(), Qt::Key_Return);
            if (d->isVisible()) d->reject();
        },
        [&] { clickAt(outputs->rows()[1]->toColorWell()); });
    ASSERT_TRUE(opened) << "the badge of the selected row opens nothing";
    EXPECT_EQ(title, "Change Mix Index 002");
    ASSERT_TRUE(processUntil(
        [&] { return p.serverMixes().contains("005") && !p.serverMixes().contains("002"); }, 5000));
    EXPECT_TRUE(p.serverMix("005").value("name").toString().startsWith("Side"));
}

// A width or height typed in tenths is kept as the whole pixels the server
// holds, and the field shows that, not the tenths typed.
TEST(OutputsRows, SizesShowTheWholePixelsTheServerHolds) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(61000 + 3 * __LINE__), "Kelo Sizes", 0x7F0E0012,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    const struct {
        bool width;
        const char* typed;
        const char* rect;
        const char* shown;
    } cases[] = {
        {true, "1280.7", "0,0,1281,1080", "1281"},
        {true, "2.5", "0,0,3,1080", "3"},
        {false, "719.2", "0,0,3,719", "719"},
        {true, "640.4+0.2", "0,0,641,719", "641"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MixItemView* row = outputs->rows()[0];
        MixItemField* field = c.width ? row->toWidth() : row->toHeight();
        clickAt(field);
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, c.typed);
        runFor(1100);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        ASSERT_TRUE(processUntil(
            [&] { return p.serverMix("001").value("rect").toString() == c.rect; }, 5000))
            << p.serverMix("001").value("rect").toString().toStdString();
        runFor(600);
        row = outputs->rows()[0];
        EXPECT_EQ((c.width ? row->toWidth() : row->toHeight())->text(), c.shown);
        const QRectF held = MixRectangle::mixRectangleAtIndex(1)->rect();
        EXPECT_EQ(c.width ? held.width() : held.height(), QString(c.shown).toDouble());
    }
    p.program->window->grab().save(artefactPath("KeloVerozoOutputsWholeSizes.png"));
}

// A quit first takes what the row fields show, as a click elsewhere does: a
// value the field refuses keeps the program running with the reason on the
// status line, and one it takes reaches the server before the quit goes on.
TEST(OutputsRows, AQuitTakesWhatARowFieldShowsOrStaysWhenItIsRefused) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(61000 + 3 * __LINE__), "Kelo Quit", 0x7F0E0013,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    runFor(600);
    const struct {
        const char* typed;
        bool quits;
        const char* rect;
    } cases[] = {{"abc", false, "0,0,1920,1080"}, {"12", true, "12,0,1920,1080"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MixItemField* field = p.outputs->rows()[0]->toOriginX();
        clickAt(field);
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, c.typed);
        runFor(1100);
        EXPECT_EQ(p.program->remote.pixelMapAllowsQuit(), c.quits);
        const QString status = p.program->remote.mainWindow()->statusLine()->text();
        EXPECT_EQ(status.contains(QLatin1String(c.typed)), !c.quits) << status.toStdString();
        ASSERT_TRUE(processUntil(
            [&] { return p.serverMix("001").value("rect").toString() == c.rect; }, 5000))
            << p.serverMix("001").value("rect").toString().toStdString();
        runFor(600);
    }
}

// A width the surface cannot take is refused in a note at the width field,
// in the window: nothing modal, nothing sent, the field shows the width
// held, and the keys stay in the field, where the next width typed
// replaces it, takes the note away and reaches the server.
TEST(OutputsRows, ASizeTooFarOutIsRefusedInANoteAtItsField) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(61000 + 3 * __LINE__), "Kelo Bounds", 0x7F0E0014,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    runFor(600);
    MixItemField* width = p.outputs->rows()[0]->toWidth();
    const uint64_t setsBefore = p.sim.counters(0).setPrefRequests;
    typeThenReturn(width, "9000");
    QPointer<OverlayView> note;
    ASSERT_TRUE(processUntil([&] { return (note = noteShown()) != nullptr; }, 3000));
    EXPECT_EQ(note->findChild<OverlayTextField*>()->attributedStringValue().string(),
              KlMixFieldEditing::kBoundsText);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The bubble's pointer is under the middle of the field.
    const QRect field(width->mapToGlobal(QPoint(0, 0)), width->size());
    const QRect bubble = note->frameGeometry();
    EXPECT_NEAR(bubble.top(), field.bottom() + 1, 3);
    EXPECT_TRUE(std::abs(bubble.left() - field.center().x()) <= 3 ||
                std::abs(bubble.right() + 1 - field.center().x()) <= 3)
        << bubble.left() << ".." << bubble.right() << " for " << field.center().x();
    runFor(600);
    EXPECT_EQ(p.sim.counters(0).setPrefRequests, setsBefore);
    EXPECT_EQ(width->text(), "1920");

    ASSERT_TRUE(processUntil([&] { return QApplication::focusWidget() == width; }, 3000));
    runFor(300);
    QTest::keyClicks(width, "1280");
    runFor(1100);
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_TRUE(processUntil([&] { return note.isNull() || !note->isVisible(); }, 2000));
    EXPECT_TRUE(processUntil(
        [&] { return p.serverMix("001").value("rect").toString() == "0,0,1280,1080"; }, 5000))
        << p.serverMix("001").value("rect").toString().toStdString();
}

// The colours of the rows' fields as the screen shows them: a sub-output
// whose rotation differs from its rotated parent's shows it in yellow, one
// that follows it does not; among the mixes, an output's fields are very
// dim beside a mix's. No row offers a "flip" box: the orientation pop-up
// flips.
TEST(OutputsRows, FieldColoursShowOnScreen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap parent = OutputsProgram::mainOutput();
    parent.insert("mix_rotation", "30");
    const auto child = [](const char* rotation, int colour) {
        return QVariantMap{
            {"name", "Part"},           {"rect", "0,0,960,540"},
            {"is_output", "1"},         {"parent", "1"},
            {"mix_rotation", rotation}, {"unique_ui_color_id", QString::number(colour)}};
    };
    OutputsProgram p(
        uint16_t(61000 + 3 * __LINE__), "Kelo Colours", 0x7F0E0015,
        {{"001", parent},
         {"002", child("10", 2)},
         {"003", child("30", 3)},
         {"040",
          QVariantMap{{"name", "Stage"}, {"rect", "0,0,960,1080"}, {"unique_ui_color_id", "4"}}}});
    ASSERT_TRUE(openWithRows(p, 3));
    KlMixBaseUI* outputs = p.outputs;
    runFor(600);
    const auto yellow = [](QWidget* w) {
        return pixelsWhere(screenImage(*w), [](QColor c) {
            return c.red() > 200 && c.green() > 200 && c.blue() < 90;
        });
    };
    EXPECT_GT(yellow(rowOf(outputs, 2)->toRotation()), 10) << "10 under a parent at 30";
    EXPECT_EQ(yellow(rowOf(outputs, 3)->toRotation()), 0) << "30 under a parent at 30";
    EXPECT_EQ(yellow(rowOf(outputs, 1)->toRotation()), 0) << "no parent";
    for (MixItemView* row : outputs->rows())
        for (HUDButton* b : row->findChildren<HUDButton*>())
            EXPECT_FALSE(b->isVisible() && b->title() == "flip") << row->mixIndex();

    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    KlMixBaseUI* mixes = KlMixUI::instance();
    ASSERT_TRUE(processUntil([&] { return rowOf(mixes, 1) && rowOf(mixes, 40); }, 20000));
    runFor(600);
    // The brightest text of a field: its name on the row's dark box.
    const auto brightest = [](QWidget* w) {
        const QImage image = screenImage(*w);
        int most = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) most = std::max(most, qGray(image.pixel(x, y)));
        return most;
    };
    const int dim = qGray(veryDimTextColor().rgb());
    for (MixItemField* f : {rowOf(mixes, 1)->toName(), rowOf(mixes, 1)->toWidth()})
        EXPECT_NEAR(brightest(f), dim, 12) << f->objectName().toStdString() << " of output 001";
    EXPECT_GT(brightest(rowOf(mixes, 40)->toName()), dim + 40) << "a mix's name";
}

}  // namespace

KELO_TEST_MAIN_GUI()
