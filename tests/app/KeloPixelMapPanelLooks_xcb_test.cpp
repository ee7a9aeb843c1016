// The Pixel Map tab's file panels and its import window on the server's
// folder once its share stops answering: every look at the typed path goes
// through the file manager, off the main thread, the window answering
// meanwhile; past the time-out the manager's note offers Cancel, which
// leaves the panel as it was, and leaving the panel then leaves the
// document and the folder as they were.

#include "app/PixelMapProgram.h"
#include "hud/windows/KeloFilePanel.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "support/CaseIndex.h"
#include "support/FilePanelDesk.h"
#include "support/HeldFolderCalls.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using namespace pmprogram;

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

struct PanelCase {
    const char* name;
    // Brings the panel up as the operator does.
    std::function<void(Program&)> open;
    const char* title;
    const char* typed;
    // Names the case in test listings rather than its bytes.
    friend void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }
};

void press(Program& p, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    pressInWindow(*p.program, key, modifiers);
}

// Import/Export › Export As… of the destinations, the file field naming a
// file in the server's folder.
void exportAs(Program& p) {
    choosePixelMapItem(p.program->window, "importExportItem");
    if (::testing::Test::HasFatalFailure()) return;
    PmImportWindow* import = p.pm->bulkTools().importWindow();
    ASSERT_TRUE(processUntil([&] { return import->isVisible(); }));
    auto* destinations = import->findChild<QRadioButton*>("exportDestRadio");
    QTest::mouseClick(destinations, Qt::LeftButton, {}, QPoint(8, destinations->height() / 2));
    auto* field = import->findChild<QLineEdit*>("importFile");
    field->setText(p.folder + "/Destinations.csv");
    auto* execute = import->findChild<QPushButton*>("importExecute");
    ASSERT_TRUE(processUntil(
        [&] { return execute->isEnabled() && execute->text() == "Export As..."; }, 10000));
    QTest::mouseClick(execute, Qt::LeftButton);
}

const PanelCase kPanelCases[] = {
    {"SaveAs", [](Program& p) { press(p, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier); },
     "Save File As...", "003.Clash"},
    {"CreateNew", [](Program& p) { press(p, Qt::Key_N, Qt::ControlModifier); },
     "Create New Pixel Map File", "003.Clash"},
    {"Open", [](Program& p) { press(p, Qt::Key_O, Qt::ControlModifier); }, "Open Pixel Map File",
     "002.Other.pmap"},
    {"BackgroundImage",
     [](Program& p) {
         p.pm->selectContextNum(1, true);
         ASSERT_TRUE(processUntil([&] { return p.pm->contextPane()->isVisible(); }, 3000));
         chooseFromPopUp(p.pm->contextPane()->backgroundPopUp(), "Import image from file...",
                         false);
     },
     "Import image from file...", "stage.png"},
    {"ExportAs", exportAs, "Export destinations to .csv file", "003.Clash.csv"},
};

class HeldPanel : public ::testing::TestWithParam<PanelCase> {};

// The panel shows the server's folder, which then stops answering; a name is
// typed and Return pressed.
TEST_P(HeldPanel, LooksThroughTheFileManagerAndCancelLeavesAllAsItWas) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const PanelCase& c = GetParam();
    Program p;
    p.start(uint16_t(61200 + 30 * kelo::test::caseIndex(kPanelCases, c)),
            {"001.Show.pmap", "002.Other.pmap"});
    if (HasFatalFailure()) return;
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    const QString document = p.folder + "/001.Show.pmap";
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(document));
    const QStringList before = entriesOf(p.folder);
    const bool neededSave = file.needsSave();

    std::unique_ptr<HeldFolderCalls> held;
    kelo::test::MainThreadBlockProbe answering(10);
    int step = 0;
    QString noteText;
    QStringList noteButtons;
    QString fieldAfterCancel;
    bool panelAfterCancel = false;
    QTimer operatorAtTheDesk;
    QStringList questions;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        // A question of the panel's is answered, and kept to fail on.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            questions << box->text();
            box->reject();
            return;
        }
        auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
        QLineEdit* field = panel ? nameFieldOf(panel) : nullptr;
        if (step == 0) {
            if (!field || !field->isVisible()) return;
            EXPECT_EQ(panel->windowTitle(), c.title);
            EXPECT_EQ(panel->directory().absolutePath(), p.folder);
            // The share stops answering while the panel shows its folder.
            held = std::make_unique<HeldFolderCalls>(p.folder);
            answering.start();
            typeIntoPanel(panel, c.typed);
            step = 1;
        } else if (step == 1) {
            OverlayView* note = waitingNote();
            if (!note) return;
            noteText = notesShown().join("");
            noteButtons = noteButtonTitles(note);
            clickNoteButton(note, "Cancel");
            step = 2;
        } else if (step == 2) {
            if (waitingNote()) return;
            panelAfterCancel = panel && panel->isVisible();
            fieldAfterCancel = field ? field->text() : QString();
            if (field) QTest::keyClick(field, Qt::Key_Escape);
            step = 3;
        }
    });
    operatorAtTheDesk.start(50);
    c.open(p);
    ASSERT_TRUE(
        processUntil([&] { return step == 3 && !QApplication::activeModalWidget(); }, 30000))
        << step;
    const qint64 longest = answering.longest();
    ASSERT_TRUE(held);
    EXPECT_GE(held->held(), 1) << "the typed name was not looked at";
    const QStringList onMainThread = held->onMainThread();
    held.reset();

    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_TRUE(questions.isEmpty()) << questions.join("\n").toStdString();
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_TRUE(noteText.contains("File system read is taking a long time"))
        << noteText.toStdString();
    EXPECT_EQ(noteButtons, QStringList({"Cancel"}));
    EXPECT_TRUE(panelAfterCancel);
    EXPECT_EQ(fieldAfterCancel, c.typed);
    // The document and the folder as they were.
    EXPECT_EQ(file.fileName(), document);
    EXPECT_EQ(file.needsSave(), neededSave);
    EXPECT_EQ(entriesOf(p.folder), before);
}

INSTANTIATE_TEST_SUITE_P(PixelMapPanels, HeldPanel, ::testing::ValuesIn(kPanelCases),
                         [](const auto& info) { return std::string(info.param.name); });

class HeldPanelStart : public ::testing::TestWithParam<PanelCase> {};

// Each panel user's panel is shown in the server's folder once and left, so
// that it is the folder the panel knows; the folder stops answering; the
// operator brings the panel up again. Its start is listed off the main
// thread, the window answering, with the note whose Cancel brings no panel
// and leaves the document as it was. (Qt's panel went to its last folder
// on the main thread while it was made, before any overlay.)
TEST_P(HeldPanelStart, TheFolderShownLastIsNeverLookedAtOnTheMainThread) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const PanelCase& c = GetParam();
    Program p;
    p.start(uint16_t(61400 + 30 * kelo::test::caseIndex(kPanelCases, c)), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    const QString document = p.folder + "/001.Show.pmap";
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(document));
    const bool neededSave = file.needsSave();

    QStringList shownIn;
    int panels = 0;
    int canceled = 0;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout,
                     [&] { giveUpWaitsAndLeavePanels(canceled, panels, shownIn); });
    operatorAtTheDesk.start(50);
    c.open(p);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        processUntil([&] { return panels == 1 && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_EQ(shownIn, QStringList(p.folder));

    auto held = std::make_unique<HeldFolderCalls>(p.folder);
    kelo::test::MainThreadBlockProbe answering(10);
    c.open(p);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        processUntil([&] { return !QApplication::activeModalWidget() && !longWaitNote(); }, 30000));
    const qint64 longest = answering.longest();
    EXPECT_GE(held->held(), 1) << "the start was not looked at";
    const QStringList onMainThread = held->onMainThread();
    held.reset();
    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_GE(canceled, 1);
    EXPECT_EQ(panels, 1) << "a panel showed while its folder did not answer";
    EXPECT_EQ(file.fileName(), document);
    EXPECT_EQ(file.needsSave(), neededSave);
}

INSTANTIATE_TEST_SUITE_P(PixelMapPanels, HeldPanelStart, ::testing::ValuesIn(kPanelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The row of the panel's list named `name`, clicked.
QPoint clickPanelRow(KeloFilePanel* panel, const QString& name) {
    auto* list = panel->findChild<QTreeView*>("listView");
    const QModelIndexList rows = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                      name, 1, Qt::MatchExactly);
    if (rows.isEmpty()) {
        ADD_FAILURE() << "no row " << name.toStdString();
        return {};
    }
    const QPoint at = list->visualRect(rows.front()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    return at;
}

// A way into the server's folder from an Open panel (Ctrl+O), the folder
// held once the panel shows the folder named `from` ("" for the server's
// folder, else a folder in or beside it).
struct Way {
    const char* name;
    // Readies the panel, the folder answering; null when nothing is to do.
    std::function<void(KeloFilePanel*, const QString& folder)> prepare;
    // The folder the way starts from, from the server's folder.
    std::function<QString(const QString& folder)> from;
    std::function<void(KeloFilePanel*, const QString& folder)> take;
    QStringList heldCalls;
    QString afterCancel;
    friend void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }
};

QString folderAbove(const QString& folder) {
    return QFileInfo(folder).path();
}

const Way kWays[] = {
    {"TypedPath",
     [](KeloFilePanel* p, const QString& f) { typeIntoPanel(p, folderAbove(f)); },
     folderAbove,
     [](KeloFilePanel* p, const QString& f) { typeIntoPanel(p, f); },
     {},
     {}},
    {"Sidebar",
     [](KeloFilePanel* p, const QString& f) { typeIntoPanel(p, folderAbove(f)); },
     folderAbove,
     [](KeloFilePanel* p, const QString& f) {
         auto* sidebar = p->findChild<QListWidget*>("sidebar");
         for (int row = 0; row < sidebar->count(); ++row)
             if (sidebar->item(row)->toolTip() == f)
                 QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {},
                                   sidebar->visualItemRect(sidebar->item(row)).center());
     },
     {},
     {}},
    {"DoubleClick",
     [](KeloFilePanel* p, const QString& f) { typeIntoPanel(p, folderAbove(f)); },
     folderAbove,
     [](KeloFilePanel* p, const QString&) {
         const QPoint at = clickPanelRow(p, "PixelMapping");
         QTest::mouseDClick(p->findChild<QTreeView*>("listView")->viewport(), Qt::LeftButton, {},
                            at);
     },
     {},
     {}},
    {"Up",
     [](KeloFilePanel* p, const QString&) { typeIntoPanel(p, "Shows"); },
     [](const QString& f) { return f + "/Shows"; },
     [](KeloFilePanel* p, const QString&) {
         QTest::mouseClick(p->findChild<QAbstractButton*>("toParentButton"), Qt::LeftButton);
     },
     {},
     {}},
    {"NewFolderLook",
     {},
     [](const QString& f) { return f; },
     [](KeloFilePanel* p, const QString&) {
         QTest::mouseClick(p->findChild<QAbstractButton*>("newFolderButton"), Qt::LeftButton);
     },
     {},
     {}},
    {"NewFolderMade",
     {},
     [](const QString& f) { return f; },
     [](KeloFilePanel* p, const QString&) {
         QTest::mouseClick(p->findChild<QAbstractButton*>("newFolderButton"), Qt::LeftButton);
     },
     {"mkdir"},
     "The folder \"Made\" may not have been made: the folder it goes in did not answer, and the "
     "wait was given up."},
};

class HeldWay : public ::testing::TestWithParam<Way> {};

// The Open panel shows a folder; the server's folder stops answering; the
// operator takes a way into it. The wait runs through the file manager, off
// the main thread, the window answering; its note's Cancel leaves the panel
// where it was and the document as it was.
TEST_P(HeldWay, GoesThroughTheFileManagerAndCancelStaysPut) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const Way& way = GetParam();
    Program p;
    p.start(uint16_t(61600 + 30 * kelo::test::caseIndex(kWays, way)), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(QDir(p.folder).mkdir("Shows"));
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    const QString document = p.folder + "/001.Show.pmap";
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(document));
    const QString from = way.from(p.folder);

    std::unique_ptr<HeldFolderCalls> held;
    kelo::test::MainThreadBlockProbe answering(10);
    int step = 0;
    QString noteText;
    QStringList noteButtons;
    QString folderAfterCancel;
    QStringList alerts;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (answerAlertOrName(modal, alerts, "Made")) return;
        auto* panel = qobject_cast<KeloFilePanel*>(modal);
        QLineEdit* field = panel ? nameFieldOf(panel) : nullptr;
        if (step == 0) {
            if (!field || !field->isVisible() || panel->isLooking()) return;
            EXPECT_EQ(panel->folder(), p.folder);
            if (way.prepare)
                QTimer::singleShot(0, panel, [&, panel] { way.prepare(panel, p.folder); });
            step = 1;
        } else if (step == 1) {
            if (!panel || panel->isLooking() || panel->folder() != from) return;
            held = std::make_unique<HeldFolderCalls>(p.folder, 20000, way.heldCalls);
            answering.start();
            QApplication::setActiveWindow(panel);
            QTimer::singleShot(0, panel, [&, panel] { way.take(panel, p.folder); });
            step = 2;
        } else if (step == 2) {
            OverlayView* note = longWaitNote();
            if (!note) return;
            noteText = notesShown().join("");
            noteButtons = noteButtonTitles(note);
            clickNoteButton(note, "Cancel");
            step = 3;
        } else if (step == 3) {
            if (longWaitNote() || !panel || panel->isLooking()) return;
            folderAfterCancel = panel->folder();
            QTest::keyClick(field, Qt::Key_Escape);
            step = 4;
        }
    });
    operatorAtTheDesk.start(50);
    press(p, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(
        processUntil([&] { return step == 4 && !QApplication::activeModalWidget(); }, 30000))
        << step;
    operatorAtTheDesk.stop();
    const qint64 longest = answering.longest();
    ASSERT_TRUE(held);
    const QStringList onMainThread = held->onMainThread();
    const int heldCalls = held->held();
    held.reset();

    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_GE(heldCalls, 1) << "the folder was not looked at";
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_TRUE(noteText.contains("is taking a long time")) << noteText.toStdString();
    EXPECT_EQ(noteButtons, QStringList({"Cancel"}));
    EXPECT_EQ(folderAfterCancel, from);
    EXPECT_EQ(alerts, way.afterCancel.isEmpty() ? QStringList() : QStringList(way.afterCancel));
    EXPECT_EQ(file.fileName(), document);
}

INSTANTIATE_TEST_SUITE_P(PixelMapOpenPanel, HeldWay, ::testing::ValuesIn(kWays),
                         [](const auto& info) { return std::string(info.param.name); });

// New Folder where no folder of that name can be made: the panel says so,
// and why, in plain words; the panel stays where it was.
TEST(PixelMapOpenPanel, NewFolderSaysWhyAFolderWasNotMade) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(61840), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    const QString tooLong(300, QChar('x'));
    int step = 0;
    QStringList alerts;
    QString folderBefore;
    QString folderAfter;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (answerAlertOrName(modal, alerts, "<b>" + tooLong)) return;
        auto* panel = qobject_cast<KeloFilePanel*>(modal);
        if (!panel || !panel->isVisible() || panel->isLooking()) return;
        if (step == 0) {
            folderBefore = panel->folder();
            auto* button = panel->findChild<QAbstractButton*>("newFolderButton");
            QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
            step = 1;
        } else if (step == 1 && !alerts.isEmpty()) {
            folderAfter = panel->folder();
            panel->reject();
            step = 2;
        }
    });
    operatorAtTheDesk.start(50);
    press(p, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(
        processUntil([&] { return step == 2 && !QApplication::activeModalWidget(); }, 30000))
        << step;
    EXPECT_FALSE(folderBefore.isEmpty());
    EXPECT_EQ(folderAfter, folderBefore);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front().startsWith("The folder \"<b>" + tooLong + "\" was not made: "))
        << alerts.front().toStdString();
    EXPECT_TRUE(alerts.front().contains("too long", Qt::CaseInsensitive))
        << alerts.front().toStdString();
    EXPECT_FALSE(QFileInfo::exists(folderBefore + "/<b>" + tooLong));
}

// The import window's file field names a file in the server's folder while
// its share does not answer: the window's check of the path, at each of its
// refreshes, goes through the file manager; Import stays off, and the
// status says why, until the share answers and the path is looked at again
// and found to be a file.
TEST(PixelMapImportWindow, ChecksItsPathThroughTheFileManager) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(61300), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(p.folder + "/001.Show.pmap"));
    const QString csv = p.folder + "/destinations.csv";
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("dest_univ,dest_ip\n1,10.0.0.1\n");
    }
    choosePixelMapItem(p.program->window, "importExportItem");
    if (HasFatalFailure()) return;
    PmImportWindow* import = p.pm->bulkTools().importWindow();
    ASSERT_TRUE(processUntil([&] { return import->isVisible(); }));
    auto* destinations = import->findChild<QRadioButton*>("importDestRadio");
    QTest::mouseClick(destinations, Qt::LeftButton, {}, QPoint(8, destinations->height() / 2));
    auto* field = import->findChild<QLineEdit*>("importFile");
    auto* execute = import->findChild<QPushButton*>("importExecute");

    auto held = std::make_unique<HeldFolderCalls>(p.folder);
    kelo::test::MainThreadBlockProbe answering(10);
    activateWindowOf(import);
    if (HasFatalFailure()) return;
    // The look waits in a loop of its own: the operator answers its note
    // from there.
    bool importOffWhileHeld = true;
    QStringList buttons;
    bool canceled = false;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        importOffWhileHeld = importOffWhileHeld && !execute->isEnabled();
        OverlayView* note = canceled ? nullptr : waitingNote();
        if (!note) return;
        buttons = noteButtonTitles(note);
        clickNoteButton(note, "Cancel");
        canceled = true;
    });
    operatorAtTheDesk.start(50);
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClicks(field, csv);
    ASSERT_TRUE(processUntil([&] { return canceled && !waitingNote(); }, 20000));
    runFor(600);
    EXPECT_FALSE(execute->isEnabled());
    const qint64 longest = answering.longest();
    EXPECT_GE(held->held(), 1) << "the path was not looked at";
    const QStringList onMainThread = held->onMainThread();
    held.reset();
    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_TRUE(importOffWhileHeld);
    EXPECT_EQ(buttons, QStringList({"Cancel"}));
    // Why Import stays off is said.
    EXPECT_TRUE(import->statusText().contains("The file was not checked: its look was canceled."))
        << import->statusText().toStdString();

    // The share answers again, and the operator shows the window again from
    // the menu: the path is looked at anew and found a file.
    choosePixelMapItem(p.program->window, "importExportItem");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(processUntil([&] { return execute->isEnabled(); }, 8000))
        << "no new look at the refresh";
    EXPECT_EQ(import->statusText(), "Status:\n");

    // The path typed once more is found a file too.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, csv);
    EXPECT_TRUE(processUntil([&] { return execute->isEnabled(); }, 8000));
    EXPECT_EQ(import->statusText(), "Status:\n");
}

}  // namespace

KELO_TEST_MAIN_GUI()
