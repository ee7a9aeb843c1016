// Patch-list cells edited in the live program as an operator does: a double
// click opens the cell, its text is deleted (or typed over) and, after a
// second of ticks and link traffic, Return. An emptied number cell is
// refused with the reason, makes no undo step and sends nothing to the
// server; an accepted edit is one step and reaches it. No edit makes the
// view complain about its editors.

#include "app/PixelMapProgram.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/TestMain.h"

#include <QComboBox>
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

QMessageBox* shownAlert() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

class PatchCells : public ::testing::Test {
protected:
    void SetUp() override {
        gViewComplaints.clear();
        gPreviousHandler = qInstallMessageHandler(collectViewComplaints);
    }
    void TearDown() override { qInstallMessageHandler(gPreviousHandler); }

    // The program's window in front, as a window manager makes it on a
    // click. There is none here, so the window is asked for the keyboard and
    // the test waits until the display server has given it: an alert that
    // just closed hands the keyboard back only later, and the window losing
    // it then would close a cell being edited under the test's keys.
    void activate(QWidget* window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
    }

    // The cell of `column` in the first row opened by a double click; the
    // editor, once it has the keyboard. The view deletes its editor when
    // the cell closes, whatever closes it.
    QPointer<QLineEdit> openFirstRow(const QString& column) {
        QTableView* view = p.pm->tables()->patchListView();
        const int section = int(PmPatchList::columnIds().indexOf(column));
        const QRect cell = view->visualRect(view->model()->index(0, section));
        EXPECT_TRUE(cell.isValid()) << column.toStdString();
        if (!cell.isValid()) return nullptr;
        activate(view->window());
        if (HasFatalFailure()) return nullptr;
        doubleClick(view->viewport(), cell.center());
        QPointer<QLineEdit> editor;
        EXPECT_TRUE(processUntil(
            [&] {
                editor = view->viewport()->findChild<QLineEdit*>();
                return editor && editor->isVisible() && editor->hasFocus();
            },
            3000))
            << column.toStdString();
        return editor && editor->hasFocus() ? editor : nullptr;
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

    Program p;
};

TEST_F(PatchCells, AnEmptiedNumberCellIsRefusedAndNothingIsSent) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    p.startLive(uint16_t(59400 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    ASSERT_TRUE(processUntil([&] { return p.pm->tables()->patchListView()->model()->rowCount() == 2; }, 3000));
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
    p.startLive(uint16_t(59400 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    QTableView* view = p.pm->tables()->patchListView();
    ASSERT_TRUE(processUntil([&] { return view->model()->rowCount() == 2; }, 3000));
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
            activate(view->window());
            if (HasFatalFailure()) return;
            choice->setFocus();
            ASSERT_TRUE(processUntil([&] { return choice->hasFocus(); }, 3000));
            while (choice->currentIndex() < cell.segment) QTest::keyClick(choice, Qt::Key_Down);
            while (choice->currentIndex() > cell.segment) QTest::keyClick(choice, Qt::Key_Up);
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

}  // namespace

KELO_TEST_MAIN_GUI()
