// The Image Remap dialogs as the operator meets them in the program: the
// import/export, re-address and quick builder dialogs are black panels, and
// the file panels of the imports and exports say "Import" and "Export" on
// their buttons. Read back from the X server; the files chosen by typing
// into the file panel, as a person does.

#include "hud/windows/KeloFilePanel.h"
#include "imageremap/ImageRemapImportExport.h"
#include "support/ImageRemapProgramFixture.h"
#include "support/OperatorInput.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>

namespace {

class ImageRemapDialogPanels : public ImageRemapProgram {
protected:
    void SetUp() override {
        ImageRemapProgram::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        // The real file panels, not a test's chooser.
        ImageRemapImportExport::setFileChooser({});
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
        ASSERT_TRUE(processUntil([&] { return program->window->isActiveWindow(); }, 3000));
    }
    // The dialog as the X server shows it: is its background black?
    bool shownBlack(QWidget* dialog, const char* name) {
        processUntil([] { return false; }, 400);
        const QImage shot = dialog->screen()->grabWindow(dialog->winId()).toImage();
        shot.save(artefactPath(QStringLiteral("KeloVerozoImageRemap%1.png").arg(name)));
        const QColor corner = shot.pixelColor(3, 3);
        return !shot.isNull() && corner.red() < 8 && corner.green() < 8 && corner.blue() < 8;
    }
    // Runs `act` on the file panel once it is up.
    static void whenFilePanel(std::function<void(KeloFilePanel*)> act) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act)] {
            auto* panel = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
            if (!panel || !panel->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            act(panel);
        });
        poll->start(50);
    }
    // The file panel's button reads `prompt`; `path` is typed and Return
    // pressed, or with an empty path Esc.
    static void answerFilePanel(KeloFilePanel* filePanel, const QString& prompt,
                                const QString& path) {
        EXPECT_EQ(filePanel->labelText(QFileDialog::Accept), prompt);
        QStringList buttons;
        for (QPushButton* b : filePanel->findChildren<QPushButton*>())
            if (b->isVisible()) buttons << b->text();
        EXPECT_TRUE(buttons.contains(prompt)) << buttons.join(", ").toStdString();
        auto* name = filePanel->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        processUntil([] { return false; }, 300);
        if (path.isEmpty()) return QTest::keyClick(name, Qt::Key_Escape);
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, path);
        QTest::keyClick(name, Qt::Key_Return);
    }
    // Runs `open` and, in the dialog it brings, clicks `button` after
    // `inDialog` looked at it.
    void inDialog(const std::function<void()>& open, const QString& button,
                  const std::function<void(QWidget*)>& look) {
        bool seen = false;
        whenAnyModal([&, button](QWidget* dialog) {
            seen = true;
            look(dialog);
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == button)
                    return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            ADD_FAILURE() << button.toStdString();
        });
        open();
        ASSERT_TRUE(
            processUntil([&] { return seen && !QApplication::activeModalWidget(); }, 10000));
    }
};

TEST_F(ImageRemapDialogPanels, DialogsAreBlackPanelsAndFilePanelsSayWhatTheyDo) {
    const QString csv = dir.filePath("wall.csv");
    clickInOutline("[001] Wall");
    ASSERT_EQ(panel->editType(), 1);
    // Export: the save panel's button says "Export".
    whenFilePanel([&](KeloFilePanel* p) { answerFilePanel(p, "Export", csv); });
    inDialog([&] { chooseFromMenu("Import/Export..."); }, "Export Screens (.csv)",
             [&](QWidget* d) { EXPECT_TRUE(shownBlack(d, "ImportExportPanel")); });
    ASSERT_TRUE(QFileInfo::exists(csv));
    // Import: the open panel's button says "Import"; the screens come in.
    whenFilePanel([&](KeloFilePanel* p) { answerFilePanel(p, "Import", csv); });
    inDialog([&] { chooseFromMenu("Import/Export..."); }, "Import Screens (Append)",
             [](QWidget*) {});
    ASSERT_TRUE(processUntil(
        [&] { return editsAcknowledged() && servedScreen(0, 5).value("name") == "Right"; }, 10000));
    // The live import's open panel says "Import" too; Esc leaves it.
    bool asked = false;
    whenFilePanel([&](KeloFilePanel* p) {
        asked = true;
        answerFilePanel(p, "Import", QString());
    });
    chooseFromMenu("Live .svg Import...");
    ASSERT_TRUE(processUntil([&] { return asked && !QApplication::activeModalWidget(); }, 5000));
    EXPECT_FALSE(panel->liveSvgImportRunning());

    clickInOutline("[001] Wall");
    QTest::keyClick(child<QTreeWidget>("toOutlineView"), Qt::Key_Right);
    clickInOutline("[1] Centre");
    inDialog([&] { chooseFromMenu("Re-Address Controls..."); }, "Cancel",
             [&](QWidget* d) { EXPECT_TRUE(shownBlack(d, "ReAddressPanel")); });
    inDialog([&] { chooseFromMenu("Quick Builder..."); }, "Cancel",
             [&](QWidget* d) { EXPECT_TRUE(shownBlack(d, "QuickBuilderPanel")); });
}

// The save panels name the file as typed in the folder gone to: an export
// gets its type's extension, which the import then asks for, and a name
// with double quotes is one name, which the editor then shows.
TEST_F(ImageRemapDialogPanels, SavePanelsGiveTheTypesExtensionAndTakeANameAsTyped) {
    const QString folder = QDir(dir.filePath("Walls")).absolutePath();
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder typed and gone into, then the name.
    const auto typeIntoFolder = [&](KeloFilePanel* p, const QString& name) {
        auto* field = p->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(field, nullptr);
        processUntil([] { return false; }, 300);
        field->setFocus();
        for (const QString& text : {folder, name}) {
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        }
    };
    clickInOutline("[001] Wall");
    whenFilePanel([&](KeloFilePanel* p) { typeIntoFolder(p, "WallSvg"); });
    inDialog([&] { chooseFromMenu("Import/Export..."); }, "Export Screens (.svg)", [](QWidget*) {});
    ASSERT_TRUE(processUntil([&] { return !QDir(folder).entryList(QDir::Files).isEmpty(); }, 10000));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"WallSvg.svg"});

    const QString document = QDir(folder).filePath("<b>Show \"A\" & B.plist");
    whenFilePanel([&](KeloFilePanel* p) { typeIntoFolder(p, "<b>Show \"A\" & B.plist"); });
    auto* saveAs = panel->findChild<QPushButton*>("toSaveFileAs");
    ASSERT_NE(saveAs, nullptr);
    QTest::mouseClick(saveAs, Qt::LeftButton, {}, saveAs->rect().center());
    ASSERT_TRUE(processUntil([&] { return QFileInfo::exists(document); }, 10000))
        << QDir(folder).entryList(QDir::Files).join(" | ").toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"<b>Show \"A\" & B.plist", "WallSvg.svg"}));
    auto* shown = panel->findChild<QLabel*>("toFilePath");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(processUntil([&] { return shown->text() == document; }, 5000)) << shown->text().toStdString();
    // The name as it is, no markup.
    EXPECT_TRUE(shown->textFormat() == Qt::PlainText ||
                (shown->textFormat() == Qt::AutoText && !Qt::mightBeRichText(shown->text())));
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(" | ").toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
