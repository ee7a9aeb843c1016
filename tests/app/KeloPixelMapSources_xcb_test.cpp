// The source pane's output settings in the program, live-editing a file of a
// simulated server on loopback: values typed out of range are written back
// clamped, and each edit reaches the server's file as one undo step.

#include "app/KeloStatusLine.h"
#include "app/PixelMapProgram.h"
#include "hud/controls/HUDButton.h"
#include "hud/views/OverlayView.h"
#include "tabbar/TbTabView.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

namespace {

using namespace pmprogram;

// Reads and decodes the file afresh on each call, so a check made after a save sees that save. A
// file that can't be opened and data that can't be decoded both give an empty map, in which a
// looked-up key reads as 0 or false.
QVariantMap serversFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return dictionaryWithPmapData(file.readAll()).value_or(QVariantMap());
}

// The source pane shown, with its two number fields.
void showSourcePane(PixelMapUI* pm, QLineEdit*& priority, QLineEdit*& syncUniverse) {
    pm->contextTabView()->selectTabViewItemAtIndex(0);
    priority = pm->findChild<QLineEdit*>("sacnPriority");
    syncUniverse = pm->findChild<QLineEdit*>("sacnSyncUniverse");
    // A fatal assertion leaves only this helper, not the test that called it. Callers therefore
    // check HasFatalFailure() before they use the two pointers, which may still be null.
    ASSERT_TRUE(priority && syncUniverse);
    ASSERT_TRUE(processUntil([&] { return priority->isVisible(); }, 2000));
}

// Each case runs the whole path: typed text, clamped field, named undo step, notice at the server,
// saved file. The check box then takes the same path forwards and back through undo.
TEST(PixelMapSourcesInTheProgram, OutputSettingsAreClampedAndSavedToTheServer) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    // The number comes from the source line, so tests further down get different ones, 3 apart per
    // line. It has to fit 16 bits: 58300 + 3 * 2411 = 65533 is the last that does.
    p.startLive(uint16_t(58300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    const QString path = model.pixelMapFile().fileName();
    QLineEdit *priority = nullptr, *syncUniverse = nullptr;
    showSourcePane(pm, priority, syncUniverse);
    if (HasFatalFailure()) return;
    auto* artSync = pm->findChild<QCheckBox*>("artSync");
    ASSERT_TRUE(artSync);

    struct Case {
        QLineEdit* field;
        const char* typed;
        const char* shown;
        const char* key;
        qint64 saved;
        const char* step;
    };
    // Each case has to change the stored value, because the loop waits for a new notice. "-5"
    // follows "70000" for that reason: the field goes from 63999 to 0, a change whatever the
    // document started with.
    const Case cases[] = {
        {priority, "300", "200", "sACN_priority", 200, "Edit sACN Priority"},
        {syncUniverse, "70000", "63999", "sACN_sync_universe", 63999, "Edit sACN Sync Universe"},
        {syncUniverse, "-5", "0", "sACN_sync_universe", 0, "Edit sACN Sync Universe"},
    };
    for (const Case& c : cases) {
        // Counted before typing, so that the wait below ends on a notice from this edit and not on
        // one left from the case before.
        const size_t notices = p.server->payloads(239).size();
        c.field->setFocus();
        // Selecting everything first makes the typed text replace the old value. Without it, "300"
        // typed behind a 100 would read "100300".
        QTest::keyClick(c.field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(c.field, c.typed);
        // The condition is never true, so this simply runs the event loop for 1.1 seconds. The
        // half-finished text has to survive the program's periodic work before Return commits it.
        processUntil([] { return false; }, 1100);
        QTest::keyClick(c.field, Qt::Key_Return);
        // Read straight after Return with no wait between, so the clamped value must be written
        // back while the key press is being handled.
        EXPECT_EQ(c.field->text(), c.shown) << c.typed;
        EXPECT_EQ(model.undoManager().undoText(), c.step);
        ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000)) << c.typed;
        ASSERT_TRUE(p.serverHasTheLastSave()) << c.typed;
        EXPECT_EQ(serversFile(path).value(c.key).toLongLong(), c.saved) << c.typed;
    }

    QTest::mouseClick(artSync, Qt::LeftButton);
    EXPECT_EQ(model.undoManager().undoText(), "Edit ArtSync Enable");
    ASSERT_TRUE(p.serverHasTheLastSave());
    EXPECT_TRUE(serversFile(path).value("art_sync_enable").toBool());
    // Undo brings the switch and the field back.
    model.undo();
    // The check box has to follow the model within the undo call itself. The undo is an edit for
    // the server too, hence the second look at its file.
    EXPECT_FALSE(artSync->isChecked());
    ASSERT_TRUE(p.serverHasTheLastSave());
    EXPECT_FALSE(serversFile(path).value("art_sync_enable").toBool());
}

// Text that is no number is refused where it is typed: the field shows the
// stored value again, the status line says why, and neither an undo step nor
// a save reaches the server.
TEST(PixelMapSourcesInTheProgram, OutputSettingsRefuseTextThatIsNoNumber) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    QLineEdit *priority = nullptr, *syncUniverse = nullptr;
    showSourcePane(pm, priority, syncUniverse);
    if (HasFatalFailure()) return;
    const QString storedPriority = priority->text();
    const QString storedUniverse = syncUniverse->text();

    struct Case {
        QLineEdit* field;
        const char* typed;
        const char* reason;
    };
    // The cases cover three different refusals. "1OO" is a one and two capital letters O, and like
    // "12abc" it starts with digits, so a parser that stops at the first bad character would
    // accept 1 or 12. "nan" can parse as a floating-point value but is not finite, and "2.5" is a
    // number but not a whole one.
    const Case cases[] = {
        {priority, "abc",
         "sACN Priority: 'abc' is not a number. Type a whole number from 0 to 200."},
        {priority, "1OO",
         "sACN Priority: '1OO' is not a number. Type a whole number from 0 to 200."},
        {priority, "nan",
         "sACN Priority: 'nan' is not a finite number. Type a whole number from 0 to 200."},
        {syncUniverse, "12abc",
         "Sync Universe: '12abc' is not a number. Type a whole number from 0 to 63999."},
        {syncUniverse, "2.5",
         "Sync Universe: '2.5' is not a whole number. Type a whole number from 0 to 63999."},
    };
    // Both counts are taken once, ahead of the loop, since no case may add to either.
    const size_t notices = p.server->payloads(239).size();
    const int steps = model.undoManager().count();
    for (const Case& c : cases) {
        c.field->setFocus();
        QTest::keyClick(c.field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(c.field, c.typed);
        processUntil([] { return false; }, 1100);
        QTest::keyClick(c.field, Qt::Key_Return);
        EXPECT_EQ(c.field->text(), c.field == priority ? storedPriority : storedUniverse) << c.typed;
        // The reasons all differ, so a message left over from the previous case fails here.
        EXPECT_EQ(p.program->window->statusLine()->text(), c.reason);
    }
    // Saves reach the server with a delay. Comparing the count at once could miss one still on its
    // way.
    processUntil([] { return false; }, 1500);
    EXPECT_EQ(p.server->payloads(239).size(), notices);
    EXPECT_EQ(model.undoManager().count(), steps);
    // The field could show the old text while the model had taken a new value, so the model is
    // compared as well.
    EXPECT_EQ(model.sACNPriority(), storedPriority.toInt());
    EXPECT_EQ(model.sACNSyncUniverse(), storedUniverse.toInt());
}

// "auto" switched on for a source that no automatic context uses is kept and
// saved, and a hint at the check box tells how to make a context automatic;
// switched off, no hint.
TEST(PixelMapSourcesInTheProgram, AutoDimensionsWithoutAnAutomaticContextShowAHint) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    const QString path = model.pixelMapFile().fileName();
    pm->contextTabView()->selectTabViewItemAtIndex(0);
    auto* autoBox = pm->findChild<QCheckBox*>("sourceAuto");
    ASSERT_NE(autoBox, nullptr);
    ASSERT_TRUE(processUntil([&] { return autoBox->isVisible(); }, 2000));
    ASSERT_FALSE(autoBox->isChecked());
    ASSERT_NE(model.currentPixMapSource(), nullptr);
    const qint64 source = model.currentPixMapSource()->source_id;
    // Finds the source by its id in the server's file, not by its position in the list. A source
    // that isn't found reads as off.
    auto savedAuto = [&] {
        for (const QVariant& entry : serversFile(path).value("sources").toList())
            if (entry.toMap().value("source_id").toLongLong() == source) return entry.toMap().value("source_auto").toBool();
        return false;
    };
    QWidget* window = pm->window();
    // The window fills the screen, so that the check box sits near the
    // screen's right edge.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window->setGeometry(screen);
    processUntil([] { return false; }, 400);
    // Counts only visible overlays, because a closed hint may be hidden and still exist as a child
    // of the window.
    auto shownHints = [window] {
        int shown = 0;
        for (OverlayView* o : window->findChildren<OverlayView*>()) shown += o->isVisible() ? 1 : 0;
        return shown;
    };

    QTest::mouseClick(autoBox, Qt::LeftButton);
    EXPECT_EQ(model.undoManager().undoText(), "Edit Source Auto Dimensions");
    ASSERT_EQ(shownHints(), 1);
    // Closing the hint may delete it. The guarded pointer then turns null, and the wait after the
    // OK click accepts either a deleted or a hidden hint.
    QPointer<OverlayView> hint = window->findChild<OverlayView*>();
    auto* text = hint->findChild<OverlayTextField*>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->attributedStringValue().string().startsWith(
        "No context which uses this source has 'Automatic Source Dimensions' enabled."))
        << text->attributedStringValue().string().toStdString();
    ASSERT_TRUE(p.serverHasTheLastSave());
    EXPECT_TRUE(savedAuto());
    // The hint only informs: the switch stays on and is saved even though no automatic context
    // uses the source.
    EXPECT_TRUE(autoBox->isChecked());

    // Its OK button, on the screen, closes it, across ticks.
    processUntil([] { return false; }, 400);
    HUDButton* ok = nullptr;
    for (HUDButton* b : hint->findChildren<HUDButton*>())
        if (b->text() == "OK") ok = b;
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(screen.contains(hint->frameGeometry())) << hint->frameGeometry().x() << "+" << hint->width();
    // The button's rectangle is in its own coordinates, so it is mapped to the screen before the
    // comparison. The whole button must lie inside, not just a corner.
    EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    ASSERT_TRUE(processUntil([&] { return hint.isNull() || !hint->isVisible(); }, 2000));

    QTest::mouseClick(autoBox, Qt::LeftButton);
    EXPECT_FALSE(autoBox->isChecked());
    EXPECT_EQ(shownHints(), 0);
    ASSERT_TRUE(p.serverHasTheLastSave());
    EXPECT_FALSE(savedAuto());
}

}  // namespace

KELO_TEST_MAIN_GUI()
