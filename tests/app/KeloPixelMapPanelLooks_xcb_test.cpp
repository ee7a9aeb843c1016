// The Pixel Map tab's file panels and its import window on the server's
// folder once its share stops answering: every look at the typed path goes
// through the file manager, off the main thread, the window answering
// meanwhile; past the time-out the manager's note offers Cancel, which
// leaves the panel as it was, and leaving the panel then leaves the
// document and the folder as they were.

#include "app/PixelMapProgram.h"
#include "hud/controls/HUDButton.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "support/HeldFolderCalls.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <memory>
#include <ostream>

namespace {

using namespace pmprogram;

const QString kWaiting = QStringLiteral("Waiting to retrieve file/folder...");

// The file manager's note on show, when it says it waits for the share.
OverlayView* waitingNote() {
    OverlayView* note = noteShown();
    return note && notesShown().join("").startsWith(kWaiting) ? note : nullptr;
}

QStringList buttonsOf(OverlayView* note) {
    QStringList titles;
    for (HUDButton* b : note->findChildren<HUDButton*>()) titles << b->title();
    return titles;
}

void click(OverlayView* note, const QString& title) {
    for (HUDButton* b : note->findChildren<HUDButton*>())
        if (b->title() == title) QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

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
};

class HeldPanel : public ::testing::TestWithParam<PanelCase> {};

// The panel shows the server's folder, which then stops answering; a name is
// typed and Return pressed.
TEST_P(HeldPanel, LooksThroughTheFileManagerAndCancelLeavesAllAsItWas) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const PanelCase& c = GetParam();
    Program p;
    p.start(uint16_t(61200 + 30 * int(&c - &kPanelCases[0])), {"001.Show.pmap", "002.Other.pmap"});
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
        auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* field = panel ? panel->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (step == 0) {
            if (!field || !field->isVisible()) return;
            EXPECT_EQ(panel->windowTitle(), c.title);
            EXPECT_EQ(panel->directory().absolutePath(), p.folder);
            // The share stops answering while the panel shows its folder.
            held = std::make_unique<HeldFolderCalls>(p.folder);
            answering.start();
            QApplication::setActiveWindow(panel);
            field->setFocus();
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, c.typed);
            // Pressed outside this tick: the look waits in a loop of its own.
            QTimer::singleShot(0, field, [field] { QTest::keyClick(field, Qt::Key_Return); });
            step = 1;
        } else if (step == 1) {
            OverlayView* note = waitingNote();
            if (!note) return;
            noteText = notesShown().join("");
            noteButtons = buttonsOf(note);
            click(note, "Cancel");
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

// Save As of a document whose folder does not answer: the panel's start is
// looked at before the panel shows, the window answering; the note's Cancel
// brings no panel and leaves the document as it was.
TEST(PixelMapPanelStart, AFolderThatDoesNotAnswerIsLookedAtBeforeThePanelShows) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(61330), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    OmPixelMapFile& file = p.pm->model().pixelMapFile();
    const QString document = p.folder + "/001.Show.pmap";
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(document));
    const bool neededSave = file.needsSave();

    auto held = std::make_unique<HeldFolderCalls>(p.folder);
    kelo::test::MainThreadBlockProbe answering(10);
    bool panelShown = false;
    bool canceled = false;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            panelShown = true;
            panel->reject();
            return;
        }
        OverlayView* note = canceled ? nullptr : waitingNote();
        if (!note) return;
        click(note, "Cancel");
        canceled = true;
    });
    operatorAtTheDesk.start(50);
    press(p, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(processUntil([&] { return panelShown || (canceled && !waitingNote()); }, 20000));
    runFor(500);
    const qint64 longest = answering.longest();
    EXPECT_GE(held->held(), 1) << "the start was not looked at";
    const QStringList onMainThread = held->onMainThread();
    held.reset();
    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_FALSE(panelShown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(file.fileName(), document);
    EXPECT_EQ(file.needsSave(), neededSave);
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
        buttons = buttonsOf(note);
        click(note, "Cancel");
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
