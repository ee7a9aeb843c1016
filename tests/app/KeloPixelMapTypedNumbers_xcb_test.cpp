// Numbers typed into the Pixel Map tab's tables and windows in a live
// session of the program, with the keys, in English and German notation,
// the program's tick and the server link running before Return. Each takes
// what the one number reader takes: a sum is the number it makes, stored and
// saved to the server; a text that is no number, or outside what the cell
// sets, is refused as the operator writes numbers and logged in C notation.
// The undo step of an edit keeps the next fixture's address as the field
// reads it, not as 0.

#include "app/PixelMapProgram.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/profiles/PmProfileUI.h"
#include "support/DecimalCommaLocale.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace pmprogram;

}  // namespace

namespace pmtyped {

// The last warning of the tab's log panel.
QString lastWarning(PixelMapUI* pm) {
    QString last;
    for (const KlLogEntry& entry : pm->klLogUI()->logMessages())
        if (entry.log.startsWith("Warning: ")) last = entry.log;
    return last;
}

// de_DE entered for a case that asks for it; false (after failing where
// the machine must have it) when it cannot be.
bool enterLocale(bool german, std::optional<DecimalCommaLocale>& holder) {
    holder.reset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if (!german) return true;
    holder.emplace();
    if (holder->active()) return true;
    if (DecimalCommaLocale::required()) ADD_FAILURE() << "de_DE.UTF-8 is not generated here";
    return false;
}

}  // namespace pmtyped

// The patch list's universe cell refused a sum as no number; the groups'
// cells did too; the destinations' universe cell stored a text's digits
// alone ("12abc" as 12, "1+2" as 12). Each takes the sum as the number it
// makes and refuses the rest by name, in the operator's notation on screen
// and in C notation in the log.
TEST(PixelMapTypedNumbers, TableCellsTakeSumsAndRefuseTheRest) {
    using namespace pmtyped;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    const QString path = model.pixelMapFile().fileName();
    QTableView* patch = pm->tables()->patchListView();
    ASSERT_TRUE(processUntil([&] { return patch->model()->rowCount() == 2; }, 3000));
    PmFixture* fixture = model.fixList().front();

    // Groups on, as the operator turns them on.
    auto* enable = pm->findChild<QCheckBox*>("enableGroups");
    ASSERT_NE(enable, nullptr);
    activateWindowOf(enable->window());
    if (HasFatalFailure()) return;
    QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(8, enable->height() / 2));
    QTableView* groups = pm->tables()->groupView();
    ASSERT_TRUE(processUntil([&] { return groups->isVisible() && groups->model()->rowCount() == 2; }, 3000));
    QTableView* destinations = pm->tables()->destinationView();
    pm->updateViewingProtocol(kPmProtocolArtNet, false);
    ASSERT_TRUE(processUntil([&] { return destinations->model()->rowCount() == 2; }, 3000));

    enum Table { Patch, Groups, Destinations };
    const struct {
        bool german;
        Table table;
        int row;  // -1: the row of `fixture`
        int column;
        const char* typed;
        const char* shown;   // the cell once taken
        const char* said;    // null: taken
        const char* logged;  // the log's line, in C notation
    } cases[] = {
        {false, Patch, -1, 2, "1+2", "3", nullptr, nullptr},
        {true, Patch, -1, 2, "2,5*2", "5", nullptr, nullptr},
        {true, Patch, -1, 2, "10/4", nullptr, "'10/4' (2,5) is not a whole number.",
         "Warning: Invalid: '10/4' (2.5) is not a whole number."},
        {false, Groups, 0, 1, "1+2", "3", nullptr, nullptr},
        {true, Groups, 0, 2, "2,5*2", "5", nullptr, nullptr},
        {true, Groups, 0, 2, "1+1,5", nullptr, "'1+1,5' (2,5) is not a whole number.",
         "Warning: Invalid Entry: '1+1,5' (2.5) is not a whole number."},
        {false, Groups, 1, 0, "3*4", "12", nullptr, nullptr},
        {false, Destinations, 1, 0, "1+2", "3", nullptr, nullptr},
        {false, Destinations, 1, 0, "12abc", nullptr, "'12abc' is not a number.",
         "Warning: Invalid: '12abc' is not a number."},
        {true, Destinations, 1, 0, "10/4", nullptr, "'10/4' (2,5) is not a whole number.",
         "Warning: Invalid: '10/4' (2.5) is not a whole number."},
    };
    std::optional<DecimalCommaLocale> german;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.german ? "de_DE " : "en_US ") + std::to_string(c.table) + " " + c.typed);
        if (!enterLocale(c.german, german)) continue;
        QTableView* view = c.table == Patch ? patch : c.table == Groups ? groups : destinations;
        // The patch list is sorted by universe: the fixture's row moves.
        const auto rowNow = [&] {
            const auto& list = model.fixList();
            return c.row >= 0 ? c.row : int(std::find(list.begin(), list.end(), fixture) - list.begin());
        };
        const int row = rowNow();
        const QString before = view->model()->index(row, c.column).data().toString();
        const int steps = model.undoManager().count();
        const QString said = typeInCell(view, row, c.column, QString::fromUtf8(c.typed),
                                        c.said ? QString() : QString::fromUtf8(c.shown), rowNow);
        if (HasFatalFailure()) return;
        if (c.said) {
            EXPECT_EQ(said.toStdString(), c.said);
            EXPECT_EQ(lastWarning(pm).toStdString(), c.logged);
            EXPECT_EQ(view->model()->index(row, c.column).data().toString(), before);
            EXPECT_EQ(model.undoManager().count(), steps);
            if (c.table == Patch) {
                // The refused cell opens again with the text as typed, once
                // the window has the keyboard back; Escape gives it up.
                activateWindowOf(view->window());
                if (HasFatalFailure()) return;
                const auto again = [&]() -> QLineEdit* {
                    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                    return editor && view->isAncestorOf(editor) ? editor : nullptr;
                };
                ASSERT_TRUE(processUntil([&] { return again() != nullptr; }, 3000));
                EXPECT_EQ(again()->text().toStdString(), c.typed);
                QTest::keyClick(again(), Qt::Key_Escape);
                ASSERT_TRUE(processUntil([&] { return again() == nullptr; }, 3000));
                EXPECT_EQ(model.undoManager().count(), steps);
            }
            continue;
        }
        EXPECT_EQ(said, QString());
        EXPECT_EQ(view->model()->index(rowNow(), c.column).data().toString().toStdString(), c.shown);
        ASSERT_TRUE(p.serverHasTheLastSave(10000));
    }
    german.reset();
    QLocale::setDefault(QLocale::c());
    // The server's file holds what the cells took.
    const QVariantMap saved = savedDocument(path);
    bool universe = false;
    for (const QVariant& f : saved.value("contexts").toList().value(0).toMap().value("fixtures").toList())
        universe = universe || f.toMap().value("fix_univ").toInt() == 5;
    EXPECT_TRUE(universe) << "a fixture of universe 5";
    const QVariantMap spec = saved.value("groups").toMap();
    EXPECT_EQ(spec.value("default").toMap().value("univ").toString(), "3");
    EXPECT_EQ(spec.value("default").toMap().value("address").toString(), "5");
    EXPECT_TRUE(spec.contains("12")) << QStringList(spec.keys()).join(',').toStdString();
    EXPECT_EQ(QStringList(saved.value("destinations").toMap().value(kPmArtNet).toMap().keys()),
              QStringList{"3"});
}

// The profile editor's pixel address cell refused a sum as no number; the
// re-addressing window's planes field refused one too, and kept a number
// typed with a decimal comma as typed ("2,5"), which the document's own
// check then reads as no scale. Both take a sum as the number it makes;
// the planes keep a text in C notation, and the server's file has it.
TEST(PixelMapTypedNumbers, ProfileAddressesAndTrackingPlanesTakeSums) {
    using namespace pmtyped;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    QWidget* window = p.program->window;
    std::optional<DecimalCommaLocale> german;

    // A new profile of three pixels, its first address typed as a sum.
    auto* pop = pm->findChild<QComboBox*>("profilePopUp");
    ASSERT_NE(pop, nullptr);
    PmProfileUI& editor = pm->profileEditor();
    QStringList addresses, refusals, logged;
    ASSERT_TRUE(inFixtureEditor(
        editor, [&] { chooseFromPopUp(pop, "New Profile...", false); },
        [&] {
            typeThenReturn(editor.findChild<QLineEdit*>("editProfName"), "Sums");
            typeThenReturn(editor.findChild<QLineEdit*>("editProfFixtureWidth"), "3");
            typeThenReturn(editor.findChild<QLineEdit*>("editProfPixelWidth"), "3");
            QTest::mouseClick(editor.findChild<QPushButton*>("editProfGenerate"), Qt::LeftButton);
            auto* table = editor.findChild<QTableWidget*>("editProfPixelTable");
            ASSERT_TRUE(processUntil([&] { return table->rowCount() == 3; }, 3000));
            const auto column = [&] {
                QStringList out;
                for (int row = 0; row < table->rowCount(); ++row) out << table->item(row, 1)->text();
                return out;
            };
            const QStringList generated = column();
            const struct {
                bool german;
                const char* typed;
                const char* said;  // null: taken
                const char* logged;
            } cases[] = {
                {false, "2*20", nullptr, nullptr},
                {true, "1+1,5", "'1+1,5' (2,5) is not a whole number.",
                 "Warning: '1+1,5' (2.5) is not a whole number."},
                {true, "2048+1", "'2048+1' (2049) is outside 1 to 2048.",
                 "Warning: '2048+1' (2049) is outside 1 to 2048."},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.typed);
                if (!enterLocale(c.german, german)) continue;
                typeInCell(table, 0, 1, QString::fromUtf8(c.typed), c.said ? QString() : QStringLiteral("40"));
                if (c.said) {
                    refusals << editor.findChild<QLabel*>("editProfRefusal")->text();
                    logged << lastWarning(pm);
                }
            }
            addresses = column();
            addresses.prepend(generated.join(','));
            editor.onCloseDialog(1);
        }));
    german.reset();
    QLocale::setDefault(QLocale::c());
    ASSERT_EQ(addresses.size(), 4);
    QStringList expected = addresses.front().split(',').mid(1);
    expected << "40";
    EXPECT_EQ(addresses.mid(1), expected) << "the first pixel at 40, sorted last";
    EXPECT_EQ(refusals, (QStringList{"'1+1,5' (2,5) is not a whole number.",
                                     "'2048+1' (2049) is outside 1 to 2048."}));
    EXPECT_EQ(logged, (QStringList{"Warning: '1+1,5' (2.5) is not a whole number.",
                                   "Warning: '2048+1' (2049) is outside 1 to 2048."}));

    // The tracking planes of both fixtures, typed and set, then numbered and
    // taken with OK.
    const QString path = model.pixelMapFile().fileName();
    const struct {
        bool german;
        const char* typed;
        const char* kept;  // null: refused
        const char* said;
        const char* logged;
    } planes[] = {
        {false, "1+2", "3", nullptr, nullptr},
        {true, "2,5", "2.5", nullptr, nullptr},
        {true, "255,5+1", nullptr, "Tracking planes: '255,5+1' (256,5) is outside 0 to 255.9.",
         "Warning: Tracking planes: '255,5+1' (256.5) is outside 0 to 255.9."},
    };
    for (const auto& c : planes) {
        SCOPED_TRACE(c.typed);
        if (!enterLocale(c.german, german)) continue;
        activateWindowOf(window);
        if (HasFatalFailure()) return;
        pm->selectAll();
        QString said, shown;
        whenModal("PmArtnetRenumber", [&](QDialog* dialog) {
            auto* field = dialog->findChild<VEditableTextField*>("trackingPlanes");
            ASSERT_NE(field, nullptr);
            QTest::mouseClick(field, Qt::LeftButton);
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, QString::fromUtf8(c.typed));
            runFor(1100);
            auto* set = dialog->findChild<QPushButton*>("trackingSet");
            if (c.kept)
                QTest::mouseClick(set, Qt::LeftButton);
            else
                said = alertOf([&] { QTest::mouseClick(set, Qt::LeftButton); });
            shown = field->text();
            if (!c.kept) {
                QTest::mouseClick(dialog->findChild<QPushButton*>("cancel"), Qt::LeftButton);
                return;
            }
            // Tracking from address 1: a fixture with no tracking address
            // keeps no tracking settings in the file.
            auto* from = dialog->findChild<VEditableTextField*>("fromAddr");
            QTest::mouseClick(from, Qt::LeftButton);
            from->setFocus();
            QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(from, QStringLiteral("1"));
            QTest::mouseClick(dialog->findChild<QPushButton*>("autoRenumber"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton*>("ok"), Qt::LeftButton);
        });
        choosePixelMapItem(window, "readdressTrackingItem");
        ASSERT_TRUE(processUntil([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
        if (!c.kept) {
            EXPECT_EQ(said.toStdString(), c.said);
            EXPECT_EQ(lastWarning(pm).toStdString(), c.logged);
            continue;
        }
        EXPECT_EQ(said, QString());
        EXPECT_EQ(shown.toStdString(), c.kept);
        for (PmFixture* f : model.fixList()) EXPECT_EQ(f->mTrackingScale().toStdString(), c.kept);
        ASSERT_TRUE(p.serverHasTheLastSave(10000));
        for (const QVariant& f : savedDocument(path).value("contexts").toList().value(0).toMap().value("fixtures").toList())
            EXPECT_EQ(f.toMap().value("fix_track_scale").toString().toStdString(), c.kept);
    }
    german.reset();
    QLocale::setDefault(QLocale::c());
}

// An undo step made while the next address was still being typed kept it
// as the text's leading digits (0 for a sum or a word): Undo or Redo then
// put that in the field, where no fixture can be placed. The step keeps
// the address the typed text makes, or the last good one.
TEST(PixelMapTypedNumbers, AnUndoStepKeepsTheNextAddressAsTheFieldReadsIt) {
    using namespace pmtyped;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    ASSERT_NE(clickFirstPatchRow(pm, 2), nullptr);
    QLineEdit* next = pm->fixtureBox()->nextAddrField();
    activateWindowOf(next->window());
    if (HasFatalFailure()) return;
    const int proposed = next->text().toInt();
    ASSERT_GT(proposed, 0);
    const struct {
        const char* typed;
        int kept;  // 0: the proposal
    } cases[] = {{"100+20", 120}, {"12abc", 0}, {"1e400", 0}, {"600-1", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        QTest::mouseClick(next, Qt::LeftButton, {}, next->rect().center());
        ASSERT_TRUE(processUntil([&] { return next->hasFocus(); }, 3000));
        QTest::keyClick(next, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(next, c.typed);
        runFor(1100);
        ASSERT_TRUE(next->hasFocus());
        // What a step begun now keeps of the fields.
        const QVariantMap state = pm->undoViewState();
        EXPECT_EQ(state.value("toFixtureNextAddr").toLongLong(), c.kept ? c.kept : proposed);
        QTest::keyClick(next, Qt::Key_Escape);
        QTest::keyClick(next, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(next, QString::number(proposed));
        QTest::keyClick(next, Qt::Key_Return);
        ASSERT_TRUE(processUntil([&] { return next->text() == QString::number(proposed); }, 3000));
    }
}

// A refused Source height is said once, in the log and on the status line,
// whether the operator ends it with Return or leaves the field after it,
// with decimal commas as with points.
TEST(PixelMapTypedNumbers, ARefusedSourceHeightIsLoggedOnce) {
    using namespace pmtyped;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(59700 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    std::optional<DecimalCommaLocale> german;
    clickContextTab(p.pm, 0);
    auto* field = p.pm->findChild<QLineEdit*>("sourceHeight");
    ASSERT_NE(field, nullptr);
    const auto said = [&] {
        int n = 0;
        for (const KlLogEntry& entry : p.pm->klLogUI()->logMessages()) n += entry.log.contains("Source height") ? 1 : 0;
        return n;
    };
    for (const bool inGerman : {false, true})
        for (const char* typed : {"0", "-5", "1e9", "abc"}) {
            SCOPED_TRACE(std::string(inGerman ? "de_DE " : "en_US ") + typed);
            if (!enterLocale(inGerman, german)) continue;
            activateWindowOf(p.program->window);
            ASSERT_TRUE(field->isEnabled());
            const int before = said();
            typeOverThenReturn(field, QString::fromUtf8(typed));
            runFor(300);
            p.pm->pixelMapView()->setFocus();
            runFor(300);
            EXPECT_EQ(said() - before, 1);
        }
    german.reset();
    QLocale::setDefault(QLocale::c());
}

KELO_TEST_MAIN_GUI()
