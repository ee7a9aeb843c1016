// The Pixel Map tab's panels name what they do, as the operator reads them:
// the import window's panel for the file to import from is accepted with
// "Import", its panel for the file to export to with "Export"; Import
// Profiles offers pixel map files alone. Each panel is brought up with the
// mouse and left with Escape.

#include "app/PixelMapProgram.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "support/LoopbackNamespace.h"
#include "support/TestMain.h"

#include <QPushButton>
#include <QRadioButton>

#include <functional>

namespace {

using namespace pmprogram;

struct Shown {
    bool seen = false;
    // The titles of its buttons on show, without mnemonics.
    QStringList buttons;
    // The file types it offers.
    QStringList types;
};

// What the panel `open` brings up shows, read once it runs; the panel is
// then left with Escape.
Shown panelShownBy(const std::function<void()>& open) {
    Shown shown;
    int ticks = 0;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* panel = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (shown.seen || !panel || !panel->isVisible() || ++ticks < 3) return;
        shown.seen = true;
        for (const QPushButton* b : panel->findChildren<QPushButton*>())
            if (b->isVisible()) shown.buttons << b->text().remove('&');
        for (const QComboBox* box : panel->findChildren<QComboBox*>())
            for (int i = 0; i < box->count(); ++i)
                if (box->itemText(i).contains("(*")) shown.types << box->itemText(i);
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && panel->isAncestorOf(focused) ? focused : panel, Qt::Key_Escape);
    });
    reader.start(100);
    open();
    processUntil([&] { return shown.seen && !QApplication::activeModalWidget(); }, 10000);
    return shown;
}

TEST(PixelMapPanelPrompts, ThePanelsNameWhatTheyDo) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(61400), {"001.Show.pmap"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(p.pm->fileCommands().openPixelMap(p.folder + "/001.Show.pmap"));
    choosePixelMapItem(p.program->window, "importExportItem");
    if (HasFatalFailure()) return;
    PmImportWindow* import = p.pm->bulkTools().importWindow();
    ASSERT_TRUE(processUntil([&] { return import->isVisible(); }));
    activateWindowOf(import);
    if (HasFatalFailure()) return;

    const Shown importing = panelShownBy([&] {
        chooseFromPopUp(import->findChild<QComboBox*>("importChooseFile"), "Other...", false);
    });
    ASSERT_TRUE(importing.seen) << "no panel for the file to import";
    EXPECT_TRUE(importing.buttons.contains("Import")) << importing.buttons.join(", ").toStdString();
    EXPECT_FALSE(importing.buttons.contains("Open")) << importing.buttons.join(", ").toStdString();

    auto* destinations = import->findChild<QRadioButton*>("exportDestRadio");
    QTest::mouseClick(destinations, Qt::LeftButton, {}, QPoint(8, destinations->height() / 2));
    auto* execute = import->findChild<QPushButton*>("importExecute");
    ASSERT_EQ(execute->text(), "Export As...");
    const Shown exporting = panelShownBy(
        [&] { QTest::mouseClick(execute, Qt::LeftButton, {}, execute->rect().center()); });
    ASSERT_TRUE(exporting.seen) << "no panel for the file to export to";
    EXPECT_TRUE(exporting.buttons.contains("Export")) << exporting.buttons.join(", ").toStdString();
    EXPECT_FALSE(exporting.buttons.contains("Save")) << exporting.buttons.join(", ").toStdString();
    import->hide();

    activateWindowOf(p.program->window);
    if (HasFatalFailure()) return;
    const Shown profiles = panelShownBy(
        [&] { chooseFromPopUp(p.pm->fixtureBox()->profilePopUp(), "Import Profiles...", false); });
    ASSERT_TRUE(profiles.seen) << "no panel for Import Profiles";
    ASSERT_FALSE(profiles.types.isEmpty());
    for (const QString& type : profiles.types) {
        EXPECT_TRUE(type.contains("*.pmap")) << type.toStdString();
        EXPECT_FALSE(type.contains("csv", Qt::CaseInsensitive) || type.contains("plist"))
            << type.toStdString();
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
