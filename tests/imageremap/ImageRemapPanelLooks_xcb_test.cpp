// The Image Remap tab's file panels (Load File..., Save As... and the
// background image) given a path in a folder whose share has stopped
// answering, or brought up again in such a folder: the panel looks at it
// and lists it through the file manager, off the main thread, the window
// answering; past the time-out the note's Cancel leaves the panel as it was
// (or brings none), and leaving it leaves the document and the folder.

#include "imageremap/ImageRemapOperatorFixture.h"
#include "support/FilePanelDesk.h"
#include "support/HeldFolderCalls.h"
#include "support/MainThreadBlockProbe.h"

#include <QDir>
#include <QImage>
#include <QMessageBox>

#include <memory>
#include <ostream>

namespace {

struct PanelCase {
    const char* name;
    const char* button;
    const char* typed;
    // Names the case in test listings rather than its bytes.
    friend void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }
};

const PanelCase kPanelCases[] = {
    {"LoadFile", "toLoadFile", "wall.plist"},
    {"SaveAs", "toSaveFileAs", "003.Clash.plist"},
    {"BackgroundImage", "toSetImage", "wall.png"},
};

class ImageRemapHeldPanel : public ImageRemapOperator,
                            public ::testing::WithParamInterface<PanelCase> {};

TEST_P(ImageRemapHeldPanel, LooksThroughTheFileManagerAndCancelLeavesAllAsItWas) {
    const PanelCase& c = GetParam();
    const QString document = write("wall.plist", PropertyList::write(MultiScreenSim::demoDocument(),
                                                                     PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(document));
    const QString share = dir.filePath("Held");
    ASSERT_TRUE(QDir().mkpath(share));
    const QString background = panel->backgroundImage();
    const QStringList before = QDir(share).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    auto held = std::make_unique<HeldFolderCalls>(share);
    kelo::test::MainThreadBlockProbe answering(10);
    int step = 0;
    QString noteText;
    QString fieldAfterCancel;
    QTimer operatorAtTheDesk;
    QStringList questions;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        // A question of the panel's is answered, and kept to fail on.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            questions << box->text();
            box->reject();
            return;
        }
        auto* files = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
        QLineEdit* field = files ? nameFieldOf(files) : nullptr;
        OverlayView* note = noteShown();
        if (step == 0) {
            if (!field || !field->isVisible()) return;
            answering.start();
            typeIntoPanel(files, share + "/" + c.typed);
            step = 1;
        } else if (step == 1 && note) {
            noteText = notesShown().join("");
            clickNoteButton(note, "Cancel");
            step = 2;
        } else if (step == 2 && !note && field) {
            fieldAfterCancel = field->text();
            QTest::keyClick(field, Qt::Key_Escape);
            step = 3;
        }
    });
    operatorAtTheDesk.start(50);
    clickButton(c.button);
    ASSERT_TRUE(
        processUntil([&] { return step == 3 && !QApplication::activeModalWidget(); }, 30000))
        << step;
    const qint64 longest = answering.longest();
    EXPECT_GE(held->held(), 1) << "the typed path was not looked at";
    const QStringList onMainThread = held->onMainThread();
    held.reset();

    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_TRUE(questions.isEmpty()) << questions.join("\n").toStdString();
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_TRUE(noteText.startsWith("Waiting to retrieve file/folder..."))
        << noteText.toStdString();
    EXPECT_EQ(fieldAfterCancel, share + "/" + c.typed);
    EXPECT_EQ(panel->filePath(), document);
    EXPECT_EQ(panel->backgroundImage(), background);
    EXPECT_EQ(QDir(share).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

INSTANTIATE_TEST_SUITE_P(ImageRemapPanels, ImageRemapHeldPanel, ::testing::ValuesIn(kPanelCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ImageRemapHeldPanelStart : public ImageRemapOperator,
                                 public ::testing::WithParamInterface<PanelCase> {};

// The document and its background image lie in a folder of a share; each
// panel is shown there once and left; the share stops answering; the
// operator brings the panel up again. Its start is listed off the main
// thread, the window answering, with the note whose Cancel brings no panel.
// (Qt's panel went to its last folder on the main thread while it was made.)
TEST_P(ImageRemapHeldPanelStart, TheFolderShownLastIsNeverLookedAtOnTheMainThread) {
    const PanelCase& c = GetParam();
    const QString share = dir.filePath("Held");
    ASSERT_TRUE(QDir().mkpath(share));
    const QString document = share + "/wall.plist";
    {
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml));
    }
    ASSERT_TRUE(panel->loadFile(document));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    ASSERT_TRUE(image.save(share + "/wall.png"));
    panel->setBackgroundImage(share + "/wall.png");
    const QString background = panel->backgroundImage();

    QStringList shownIn;
    int panels = 0;
    int canceled = 0;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout,
                     [&] { giveUpWaitsAndLeavePanels(canceled, panels, shownIn); });
    operatorAtTheDesk.start(50);
    clickButton(c.button);
    ASSERT_TRUE(processUntil([&] { return panels == 1 && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_EQ(shownIn, QStringList(share));

    auto held = std::make_unique<HeldFolderCalls>(share);
    kelo::test::MainThreadBlockProbe answering(10);
    clickButton(c.button);
    ASSERT_TRUE(processUntil([&] { return !QApplication::activeModalWidget() && !noteShown(); }, 30000));
    const qint64 longest = answering.longest();
    EXPECT_GE(held->held(), 1) << "the start was not looked at";
    const QStringList onMainThread = held->onMainThread();
    held.reset();
    EXPECT_TRUE(onMainThread.isEmpty()) << onMainThread.join("\n").toStdString();
    EXPECT_LT(longest, 500) << "the window did not answer for " << longest << " ms";
    EXPECT_GE(canceled, 1);
    EXPECT_EQ(panels, 1) << "a panel showed while its folder did not answer";
    EXPECT_EQ(panel->filePath(), document);
    EXPECT_EQ(panel->backgroundImage(), background);
}

INSTANTIATE_TEST_SUITE_P(ImageRemapPanels, ImageRemapHeldPanelStart, ::testing::ValuesIn(kPanelCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

KELO_TEST_MAIN_GUI()
