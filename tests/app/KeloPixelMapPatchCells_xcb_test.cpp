// Patch-list cells edited in the live program as an operator does: a double
// click opens the cell, its text is deleted (or typed over) and, after a
// second of ticks and link traffic, Return. An emptied number cell is
// refused with the reason, makes no undo step and sends nothing to the
// server; an accepted edit is one step and reaches it. No edit makes the
// view complain about its editors.

#include "app/PixelMapProgram.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "hud/controls/HUDButton.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/editor/PmErrorButtons.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "support/DecimalCommaLocale.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

namespace {

using namespace pmprogram;

QStringList gViewComplaints;
QtMessageHandler gPreviousHandler = nullptr;

void collectViewComplaints(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not belong to this view"))) gViewComplaints << message;
    if (gPreviousHandler) gPreviousHandler(type, context, message);
}

class PatchCells : public ::testing::Test {
protected:
    void SetUp() override {
        gViewComplaints.clear();
        gPreviousHandler = qInstallMessageHandler(collectViewComplaints);
    }
    void TearDown() override { qInstallMessageHandler(gPreviousHandler); }

    // The cell of `column` in the first row (or `row`) opened by a double
    // click; the editor, once it has the keyboard. The view deletes its
    // editor when the cell closes, whatever closes it.
    QPointer<QLineEdit> openFirstRow(const QString& column, int row = 0) {
        QTableView* view = p.pm->tables()->patchListView();
        const QModelIndex index = view->model()->index(row, int(PmPatchList::columnIds().indexOf(column)));
        EXPECT_TRUE(view->visualRect(index).isValid()) << column.toStdString();
        if (!view->visualRect(index).isValid()) return nullptr;
        QPointer<QLineEdit> editor = openCell(view, index);
        EXPECT_TRUE(editor) << column.toStdString();
        return editor;
    }

    // The cell opened, its text deleted or typed over, Return after the
    // program ran a second.
    void editFirstRow(const QString& column, const QString& typed) {
        QPointer<QLineEdit> editor = openFirstRow(column);
        ASSERT_TRUE(editor);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        if (typed.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        else
            QTest::keyClicks(editor, typed);
        EXPECT_EQ(editor->text(), typed);
        runFor(1100);
        ASSERT_TRUE(editor && editor->hasFocus())
            << column.toStdString() << ": the cell closed before Return";
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // The live program with the show's two fixtures listed; its patch list.
    QTableView* startWithTwoRows(uint16_t portBase) {
        p.startLive(portBase);
        if (HasFatalFailure()) return nullptr;
        QTableView* view = p.pm->tables()->patchListView();
        EXPECT_TRUE(processUntil([&] { return view->model()->rowCount() == 2; }, 3000));
        return view->model()->rowCount() == 2 ? view : nullptr;
    }

    // The view choice as the operator makes it, with the keys on its pop-up.
    void chooseView(QComboBox* choice, int segment) {
        choice->setFocus();
        ASSERT_TRUE(processUntil([&] { return choice->hasFocus(); }, 3000));
        while (choice->currentIndex() < segment) QTest::keyClick(choice, Qt::Key_Down);
        while (choice->currentIndex() > segment) QTest::keyClick(choice, Qt::Key_Up);
    }

    Program p;
};

TEST_F(PatchCells, AnEmptiedNumberCellIsRefusedAndNothingIsSent) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    if (!startWithTwoRows(uint16_t(59400 + 3 * __LINE__))) return;
    PixelMapModel& model = p.pm->model();
    PmFixture* first = model.fixList().front();
    const auto patch = [first] { return std::make_tuple(first->mUniverse(), first->mAddress(), first->mGroup()); };
    const auto before = patch();
    const int steps = model.undoManager().count();
    const size_t saves = p.server->payloads(239).size();

    // (The group cell shows nothing for no group: left empty it is no edit.)
    for (const char* column : {"universe", "address"}) {
        editFirstRow(column, {});
        if (HasFatalFailure()) return;
        ASSERT_TRUE(processUntil([] { return shownAlert() != nullptr; }, 3000)) << column;
        QMessageBox* alert = shownAlert();
        EXPECT_EQ(alert->text(), "A number is needed.") << column;
        // Answered once it has the keyboard, as it has in front of the
        // operator: closed before, it would take the keyboard afterwards.
        ASSERT_TRUE(QTest::qWaitForWindowActive(alert, 5000)) << column;
        QTest::keyClick(alert, Qt::Key_Return);
        ASSERT_TRUE(processUntil([] { return shownAlert() == nullptr; }, 3000));
        EXPECT_EQ(patch(), before) << column;
        EXPECT_EQ(model.undoManager().count(), steps) << column;
    }
    runFor(1500);
    EXPECT_EQ(p.server->payloads(239).size(), saves);

    // A number typed instead is one step, and the server hears of it.
    editFirstRow("universe", "5");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return first->mUniverse() == 5; }, 3000));
    EXPECT_EQ(model.undoManager().count(), steps + 1);
    EXPECT_EQ(model.undoManager().undoText(), "Edit Fixture(s)");
    EXPECT_TRUE(processUntil([&] { return p.server->payloads(239).size() > saves; }, 5000));
    EXPECT_EQ(gViewComplaints, QStringList());
}

// A cell opened and left as it was, with Return or a click away, or given
// the value it holds again, is no edit: no step, no alert, nothing sent to
// the server, in a locale with a decimal point and in one with a decimal
// comma. Cells that show nothing (no merge address, no group) are among
// them.
TEST_F(PatchCells, ACellLeftAsItWasIsNoEdit) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTableView* view = startWithTwoRows(uint16_t(59400 + 3 * __LINE__));
    if (!view) return;
    PixelMapModel& model = p.pm->model();
    auto* choice = p.pm->tables()->findChild<QComboBox*>("patchListChoice");
    ASSERT_NE(choice, nullptr);
    const int steps = model.undoManager().count();
    const size_t saves = p.server->payloads(239).size();
    const QLocale before;

    const struct {
        int segment;  // Patch, Layout, Physical, Merge
        const char* column;
        const char* retyped;  // the held value typed anew
    } cells[] = {
        {0, "universe", "0"}, {0, "address", "1.0"}, {3, "fix_merge_univ", "0"}, {1, "xpos", "0"},
        {1, "ypos", "-0"},    {1, "rotation", "0"},  {3, "fix_merge_addr", "0"}, {0, "group", "0"},
    };
    // Any alert is noted and answered.
    QStringList alerts;
    QTimer alertPoll;
    QObject::connect(&alertPoll, &QTimer::timeout, [&alerts] {
        if (QMessageBox* box = shownAlert()) {
            alerts << box->text();
            box->accept();
        }
    });
    alertPoll.start(20);
    for (const char* locale : {"en_US", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        for (const auto& cell : cells) {
            SCOPED_TRACE(std::string(locale) + " " + cell.column);
            // The view as the operator picks it, with the keys on its pop-up.
            activateWindowOf(view->window());
            if (HasFatalFailure()) return;
            chooseView(choice, cell.segment);
            if (HasFatalFailure()) return;
            const QString shown = view->model()
                                      ->index(0, int(PmPatchList::columnIds().indexOf(cell.column)))
                                      .data()
                                      .toString();

            QPointer<QLineEdit> editor = openFirstRow(cell.column);
            ASSERT_TRUE(editor);
            EXPECT_EQ(editor->text(), shown);
            runFor(1100);
            ASSERT_TRUE(editor) << "the cell closed before Return";
            QTest::keyClick(editor, Qt::Key_Return);
            ASSERT_TRUE(processUntil([&] { return !editor || !editor->isVisible(); }, 3000));
            runFor(300);
            EXPECT_EQ(model.undoManager().count(), steps) << "Return";

            editor = openFirstRow(cell.column);
            ASSERT_TRUE(editor);
            runFor(1100);
            ASSERT_TRUE(editor) << "the cell closed before the click";
            QTest::mouseClick(p.pm->pixelMapView()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
            ASSERT_TRUE(processUntil([&] { return !editor || !editor->isVisible(); }, 3000));
            runFor(300);
            EXPECT_EQ(model.undoManager().count(), steps) << "click away";

            editFirstRow(cell.column, QString::fromLatin1(cell.retyped));
            if (HasFatalFailure()) return;
            runFor(300);
            EXPECT_EQ(model.undoManager().count(), steps);
            EXPECT_EQ(view->model()
                          ->index(0, int(PmPatchList::columnIds().indexOf(cell.column)))
                          .data()
                          .toString(),
                      shown);
        }
    }
    QLocale::setDefault(before);
    runFor(1500);
    alertPoll.stop();
    EXPECT_EQ(alerts, QStringList());
    EXPECT_EQ(model.undoManager().count(), steps);
    EXPECT_EQ(p.server->payloads(239).size(), saves);
    EXPECT_EQ(gViewComplaints, QStringList());
}

// The merge cells and the address cell take sums as the number they make;
// a text that is no number is refused with the column's name, and the cell
// opens again with the text as typed, to be corrected.
TEST_F(PatchCells, SumsAreTakenAndARefusedTextIsKeptForCorrection) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTableView* view = startWithTwoRows(uint16_t(59400 + 3 * __LINE__));
    if (!view) return;
    PixelMapModel& model = p.pm->model();
    auto* choice = p.pm->tables()->findChild<QComboBox*>("patchListChoice");
    ASSERT_NE(choice, nullptr);
    activateWindowOf(view->window());
    if (HasFatalFailure()) return;
    chooseView(choice, 3);
    if (HasFatalFailure()) return;
    PmFixture* first = model.fixList().front();
    const QString show = p.folder + "/001.Show.pmap";
    const auto savedFirst = [&] {
        return savedDocument(show).value("contexts").toList().value(0).toMap().value("fixtures").toList().value(0).toMap();
    };

    const struct {
        const char* column;
        const char* typed;
        int taken;
        const char* key;  // in the server's copy
    } sums[] = {{"fix_merge_univ", "1+2", 3, "fix_merge_univ"},
                {"fix_merge_addr", "2*5", 10, "fix_merge_addr"},
                {"address", "10/2", 5, "fix_addr"}};
    for (const auto& sum : sums) {
        SCOPED_TRACE(sum.column);
        editFirstRow(sum.column, sum.typed);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(processUntil([&] { return savedFirst().value(sum.key).toInt() == sum.taken; }, 5000))
            << savedFirst().value(sum.key).toString().toStdString();
        EXPECT_EQ(shownAlert(), nullptr);
    }
    EXPECT_EQ(first->mMergeUniv(), 3);
    EXPECT_EQ(first->mMergeAddr(), 10);
    EXPECT_EQ(first->mAddress(), 5);

    const int steps = model.undoManager().count();
    editFirstRow("fix_merge_addr", "1+x");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([] { return shownAlert() != nullptr; }, 3000));
    QMessageBox* alert = shownAlert();
    EXPECT_EQ(alert->text(), "Merge address: '1+x' is not a number.");
    ASSERT_TRUE(QTest::qWaitForWindowActive(alert, 5000));
    QTest::keyClick(alert, Qt::Key_Return);
    ASSERT_TRUE(processUntil([] { return shownAlert() == nullptr; }, 3000));
    // The window in front again, as a window manager gives it back.
    activateWindowOf(view->window());
    if (HasFatalFailure()) return;
    QLineEdit* again = nullptr;
    ASSERT_TRUE(processUntil(
        [&] {
            again = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return again && view->isAncestorOf(again);
        },
        3000))
        << "the cell is not open again";
    EXPECT_EQ(again->text(), "1+x");
    EXPECT_EQ(view->currentIndex().column(), int(PmPatchList::columnIds().indexOf("fix_merge_addr")));
    // Corrected where it stands.
    QTest::keyClick(again, Qt::Key_End);
    QTest::keyClick(again, Qt::Key_Backspace);
    QTest::keyClick(again, Qt::Key_1);
    runFor(1100);
    QTest::keyClick(again, Qt::Key_Return);
    EXPECT_TRUE(processUntil([&] { return savedFirst().value("fix_merge_addr").toInt() == 2; }, 5000));
    EXPECT_EQ(model.undoManager().count(), steps + 1);
    EXPECT_EQ(gViewComplaints, QStringList());
}

// The addresses of the fixtures in the server's copy of the show, in its
// order.
QList<qint64> savedAddresses(const QString& path) {
    QList<qint64> out;
    const QVariantList contexts = savedDocument(path).value("contexts").toList();
    for (const QVariant& f : contexts.value(0).toMap().value("fixtures").toList())
        out << f.toMap().value("fix_addr").toLongLong();
    return out;
}

// Tab in an edited cell takes the edit to the next cell of the row, as in
// every table. The rows stay put meanwhile: the edited fixture keeps its
// row and its selection (on the map too) while the keyboard moves through
// the list, and a Delete after the edit takes that fixture, not the one
// sorted into its place. The server gets what was typed.
TEST_F(PatchCells, TabMovesTheEditAndTheEditedRowStaysSelected) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTableView* view = startWithTwoRows(uint16_t(59400 + 3 * __LINE__));
    if (!view) return;
    PixelMapModel& model = p.pm->model();
    const QString show = p.folder + "/001.Show.pmap";
    PmFixture* first = model.fixList()[0];   // address 1
    PmFixture* second = model.fixList()[1];  // address 10
    activateWindowOf(view->window());
    if (HasFatalFailure()) return;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    ASSERT_TRUE(processUntil([&] { return first->mSelected(); }, 3000));

    // An address that sorts the fixture after the other, then Tab.
    QPointer<QLineEdit> editor = openFirstRow("address");
    ASSERT_TRUE(editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "100");
    runFor(1100);
    ASSERT_TRUE(editor && editor->hasFocus()) << "the cell closed before Tab";
    QTest::keyClick(editor, Qt::Key_Tab);
    ASSERT_TRUE(processUntil([&] { return first->mAddress() == 100; }, 3000));
    runFor(1100);
    const int group = int(PmPatchList::columnIds().indexOf("group"));
    auto* next = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(next, nullptr) << "no cell is edited after Tab";
    EXPECT_TRUE(view->isAncestorOf(next));
    EXPECT_EQ(view->currentIndex(), view->model()->index(0, group));
    EXPECT_EQ(model.fixList()[0], first) << "the rows moved under the edit";
    EXPECT_TRUE(first->mSelected());
    EXPECT_FALSE(second->mSelected());
    EXPECT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(0, {}));
    EXPECT_TRUE(processUntil([&] { return savedAddresses(show) == QList<qint64>({100, 10}); }, 5000))
        << "the server has not the typed address";

    // Esc ends the edit; the list sorts once it has; Delete takes the edited
    // fixture.
    QTest::keyClick(next, Qt::Key_Escape);
    ASSERT_TRUE(processUntil([&] { return view->hasFocus(); }, 3000));
    ASSERT_TRUE(processUntil([&] { return model.fixList()[0] == second; }, 3000));
    runFor(1100);
    EXPECT_TRUE(first->mSelected());
    EXPECT_FALSE(second->mSelected());
    QTest::keyClick(focusedWidget(), Qt::Key_Delete);
    ASSERT_TRUE(processUntil([&] { return model.fixList().size() == 1; }, 3000));
    EXPECT_EQ(model.fixList()[0], second);
    EXPECT_TRUE(processUntil([&] { return savedAddresses(show) == QList<qint64>({10}); }, 5000));
    EXPECT_EQ(gViewComplaints, QStringList());
}


// A sum refused in a decimal-comma locale: the alert quotes its result as
// the operator writes numbers, the tab's log in C notation.
TEST_F(PatchCells, ARefusedSumIsLoggedInCNotation) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    KELO_IN_DECIMAL_COMMA_LOCALE(german);
    QTableView* view = startWithTwoRows(uint16_t(59400 + 3 * __LINE__));
    if (!view) return;
    activateWindowOf(view->window());
    if (HasFatalFailure()) return;
    chooseView(p.pm->tables()->findChild<QComboBox*>("patchListChoice"), 3);
    if (HasFatalFailure()) return;
    editFirstRow("fix_merge_addr", "2,5*1,5");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([] { return shownAlert() != nullptr; }, 3000));
    QMessageBox* alert = shownAlert();
    EXPECT_EQ(alert->text(), "Merge address: '2,5*1,5' (3,75) is not a whole number.");
    ASSERT_TRUE(QTest::qWaitForWindowActive(alert, 5000));
    QTest::keyClick(alert, Qt::Key_Return);
    ASSERT_TRUE(processUntil([] { return shownAlert() == nullptr; }, 3000));
    QStringList warnings;
    for (const KlLogEntry& entry : p.pm->klLogUI()->logMessages())
        if (entry.log.startsWith("Warning: ")) warnings << entry.log;
    ASSERT_FALSE(warnings.isEmpty());
    EXPECT_EQ(warnings.last(), "Warning: Invalid Entry: Merge address: '2,5*1,5' (3.75) is not a whole number.");
}


// The screen's pixels of the patch list's cell `column` in `row`.
QImage shownCell(QTableView* view, int row, const QString& column) {
    const QRect r = view->visualRect(view->model()->index(row, int(PmPatchList::columnIds().indexOf(column))));
    const QPoint at = view->viewport()->mapToGlobal(r.topLeft());
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), r.width(), r.height()).toImage();
}

int countPixels(const QImage& image, const std::function<bool(const QColor&)>& wanted) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += wanted(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}


// Two fixtures moved onto the same addresses: their context cells show the
// tab number in red, and the warning button, no longer a plain sign beside
// "no warnings", takes the operator to the first of them.
TEST_F(PatchCells, AConflictShowsRedInTheContextCellsAndTheWarningButtonFindsIt) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTableView* view = startWithTwoRows(uint16_t(59400 + 3 * __LINE__));
    if (!view) return;
    PmErrorButtons* warnings = p.pm->tables()->errorButtons();
    auto red = [](const QColor& c) { return c.red() > 170 && c.green() < 90 && c.blue() < 90; };
    auto white = [](const QColor& c) { return c.red() > 240 && c.green() > 240 && c.blue() > 240; };
    auto light = [](const QColor& c) { return c.red() > 190 && c.green() > 190 && c.blue() > 190; };
    runFor(300);
    for (int row : {0, 1}) {
        const QImage cell = shownCell(view, row, "ctx");
        EXPECT_EQ(countPixels(cell, red), 0) << row;
        // The tab number in the default text colour, not pure white.
        EXPECT_GT(countPixels(cell, light), 3) << row;
        EXPECT_EQ(countPixels(cell, white), 0) << row;
    }
    EXPECT_EQ(warnings->labelText(), "no warnings");
    EXPECT_EQ(warnings->errorButton()->title(), QString(QChar(0x26A0)));
    EXPECT_FALSE(warnings->errorButton()->isEnabled());

    editFirstRow("address", "10");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processUntil([&] { return p.pm->model().patchListErrorCount() == 2; }, 3000));
    runFor(300);
    p.program->window->grab().save(artefactPath("pixelmap_patch_conflict.png"));
    for (int row : {0, 1}) EXPECT_GT(countPixels(shownCell(view, row, "ctx"), red), 3) << row;
    EXPECT_EQ(warnings->labelText(), "2");
    ASSERT_TRUE(warnings->errorButton()->isEnabled());
    view->clearSelection();
    HUDButton* button = warnings->errorButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows().front().row(), 0);
    QTest::mouseClick(warnings->nextButton(), Qt::LeftButton, {}, warnings->nextButton()->rect().center());
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows().front().row(), 1);
    QTest::mouseClick(warnings->previousButton(), Qt::LeftButton, {}, warnings->previousButton()->rect().center());
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows().front().row(), 0);
}

}  // namespace

KELO_TEST_MAIN_GUI()
