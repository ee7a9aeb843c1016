// The fixture editor's number fields in the program's main window during a
// live session with the simulated server: texts a field cannot take, typed
// with keys while the tick and the link run, are refused where they are
// typed. The field shows the stored value again, the editor and the status
// line say why, and neither an undo step nor a save reaches the server; a
// rotation typed as shown ("90°") still goes through.

#include "app/KeloStatusLine.h"
#include "app/PixelMapProgram.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureOverrides.h"
#include "pixelmap/profiles/PmProfileUI.h"
#include "support/DecimalCommaLocale.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using namespace pmprogram;

// `open` opens the editor and returns once it has closed, as a modal window
// does; `steps` run inside its modal loop. An editor left open is cancelled.
void whileOpen(PmProfileUI& editor, const std::function<void()>& open,
               const std::function<void()>& steps) {
    EXPECT_TRUE(inFixtureEditor(editor, open, [&] {
        steps();
        if (editor.isVisible()) editor.onCloseDialog(1);
    })) << "the editor ran modally and closed";
}

QVariantMap dictOf(PmFixture& fixture) {
    QVariantMap dict;
    fixture.dictFromFixture(dict);
    return dict;
}

}  // namespace

TEST(PixelMapProfileFieldsInTheProgram, FixtureFieldsRefuseTextsTheyCannotTake) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58400 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    ASSERT_FALSE(model.fixList().empty());
    PmFixture* fixture = model.fixList().front();
    for (PmFixture* f : model.fixList()) f->setMSelected(f == fixture);
    const QVariantMap stored = dictOf(*fixture);
    ASSERT_EQ(stored.value("fix_addr").toInt(), 1);
    PmProfileUI& editor = pm->profileEditor();
    const int steps = model.undoManager().count();
    const size_t commands = p.server->commands().size();
    const size_t reloads = p.server->payloads(239).size();

    whileOpen(
        editor, [&] { pm->onEditFixture(); },
        [&] {
            editor.activateWindow();
            ASSERT_TRUE(
                processUntil([&] { return QApplication::activeWindow() == &editor; }, 3000));
            auto* address = editor.findChild<QLineEdit*>("fixtureAddress");
            auto* universe = editor.findChild<QLineEdit*>("fixtureUniverse");
            auto* rotation = editor.findChild<QLineEdit*>("editProfRotation");
            auto* level = editor.findChild<QLineEdit*>("editProfLevel");
            auto* note = editor.findChild<QLabel*>("editProfRefusal");
            ASSERT_TRUE(address && universe && rotation && level && note);
            EXPECT_EQ(address->text(), "1");
            EXPECT_EQ(rotation->text(), "0\u00B0");
            struct Case {
                QLineEdit* field;
                const char* typed;
                const char* reason;
            };
            const Case cases[] = {
                {address, "12abc", "Address: '12abc' is not a number."},
                {address, "1e400", "Address: '1e400' is outside 1 to 512."},
                {address, "513", "Address: '513' is outside 1 to 512."},
                {universe, "abc", "Universe: 'abc' is not a number."},
                {universe, "40000", "Universe: '40000' is outside 0 to 32767."},
                {rotation, "nan", "Rotation: 'nan' is not a finite number."},
                {rotation, "9O", "Rotation: '9O' is not a number."},
                {level, "12abc", "Level: '12abc' is not a number."},
            };
            for (const Case& c : cases) {
                const QString before = c.field->text();
                typeThenReturn(c.field, c.typed);
                EXPECT_EQ(c.field->text(), before) << c.typed;
                EXPECT_EQ(note->text(), c.reason);
                EXPECT_EQ(p.program->window->statusLine()->text(), c.reason);
            }
            EXPECT_TRUE(note->isVisible());
            editor.grab().save(artefactPath("pixelmap_profile_refusal.png"));
            EXPECT_FALSE(editor.changesMade());
            EXPECT_EQ(dictOf(*editor.fixtures()->editedFixtures().front()), stored);
            QTest::mouseClick(editor.findChild<QPushButton*>("editProfCommit"), Qt::LeftButton);
        });
    processUntil([] { return false; }, 1500);
    EXPECT_EQ(model.undoManager().count(), steps);
    EXPECT_EQ(p.server->commands().size(), commands);
    EXPECT_EQ(dictOf(*fixture), stored);

    // The rotation as the field shows it, with its degree sign, is taken.
    whileOpen(
        editor, [&] { pm->onEditFixture(); },
        [&] {
            editor.activateWindow();
            ASSERT_TRUE(
                processUntil([&] { return QApplication::activeWindow() == &editor; }, 3000));
            auto* rotation = editor.findChild<QLineEdit*>("editProfRotation");
            typeThenReturn(rotation, QStringLiteral("90\u00B0"));
            EXPECT_EQ(rotation->text(), "90\u00B0");
            EXPECT_TRUE(editor.findChild<QLabel*>("editProfRefusal")->text().isEmpty());
            EXPECT_TRUE(editor.changesMade());
            QTest::mouseClick(editor.findChild<QPushButton*>("editProfCommit"), Qt::LeftButton);
        });
    EXPECT_FLOAT_EQ(fixture->mFreeRotation(), 90);
    EXPECT_EQ(model.undoManager().count(), steps + 1);
    EXPECT_TRUE(processUntil([&] { return p.server->payloads(239).size() > reloads; }, 3000))
        << "the edit is saved to the server";
}

// A sum refused in a decimal-comma locale: the editor and the status line
// quote its result as the operator writes numbers, the tab's log in C
// notation.
TEST(PixelMapProfileFieldsInTheProgram, ARefusedSumIsLoggedInCNotation) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    KELO_IN_DECIMAL_COMMA_LOCALE(german);
    Program p;
    p.startLive(uint16_t(58400 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    ASSERT_FALSE(model.fixList().empty());
    PmFixture* fixture = model.fixList().front();
    for (PmFixture* f : model.fixList()) f->setMSelected(f == fixture);
    PmProfileUI& editor = pm->profileEditor();
    whileOpen(
        editor, [&] { pm->onEditFixture(); },
        [&] {
            editor.activateWindow();
            ASSERT_TRUE(
                processUntil([&] { return QApplication::activeWindow() == &editor; }, 3000));
            auto* address = editor.findChild<QLineEdit*>("fixtureAddress");
            ASSERT_NE(address, nullptr);
            typeThenReturn(address, "2,5*1,5");
            EXPECT_EQ(address->text(), "1");
            const QString shown = "Address: '2,5*1,5' (3,75) is not a whole number.";
            EXPECT_EQ(editor.findChild<QLabel*>("editProfRefusal")->text(), shown);
            EXPECT_EQ(p.program->window->statusLine()->text(), shown);
        });
    QStringList warnings;
    for (const KlLogEntry& entry : pm->klLogUI()->logMessages())
        if (entry.log.startsWith("Warning: ")) warnings << entry.log;
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_EQ(warnings.last(), "Warning: Address: '2,5*1,5' (3.75) is not a whole number.");
}

KELO_TEST_MAIN_GUI()
