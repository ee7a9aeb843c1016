// The Pixel Map tab's bulk tools in the program as main() wires it: the
// "Pixel Map" menu opens the import window, the geometry tools, the
// place-multiple window and the re-addressing (DMX and tracking) and rename
// dialogs, each acting on the open document through its widgets. Screenshots
// are kept.

#include "app/PixelMapProgram.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmGeometryToolsWindow.h"
#include "pixelmap/tools/PmImportWindow.h"
#include "pixelmap/tools/PmPlaceMultipleWindow.h"
#include "platform/UserDefaults.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/ProcessUntil.h"
#include "support/PixelTestSupport.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QScreen>
#include <QGuiApplication>

namespace {

// The match is on the exact title of a top-level menu, and null comes back when there is none, so
// callers assert on the result. The window must already have a menu bar, because it is
// dereferenced unchecked.
QMenu* pixelMapMenu(KeloMainWindow* window) {
    for (QAction* item : window->findChild<QMenuBar*>()->actions())
        if (item->menu() && item->text() == "Pixel Map") return item->menu();
    return nullptr;
}

// Opens the menu as the operator does (its items are refreshed on showing),
// then chooses the item.
void choose(QMenu* menu, const char* name) {
    // The exec() below blocks in its own event loop, so the choice has to be queued beforehand.
    // The zero timer fires inside that loop, once the menu has been shown and its items refreshed.
    QTimer::singleShot(0, menu, [menu, name] {
        QAction* item = menu->findChild<QAction*>(name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->isEnabled()) << name;
        // Closing comes first so that the menu is gone before the item acts. A modal dialog opened
        // by trigger() runs inside this callback, so choose() returns after that dialog has closed
        // and callers can check its edits straight away.
        menu->close();
        item->trigger();
    });
    menu->exec(QPoint(100, 100));
}

template <typename T>
T* child(QWidget* w, const char* name) {
    // A non-void function cannot use ASSERT_NE, so a missing child is reported by name with
    // EXPECT_NE and null is still returned.
    T* found = w->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Five fixtures of a 20-channel profile, all selected, in a 640-wide context.
void loadFiveBars(PixelMapUI* ui) {
    QVariantList fixtures;
    // The addresses run 1, 21, 41, 61, 81: with 20 channels each, the bars lie end to end without
    // overlapping.
    for (int i = 0; i < 5; ++i) fixtures << pmtest::fixture("Bar20", qint64(1), 1 + 20 * i, "Art-Net", 10 * i, 10);
    QVariantMap ctx = pmtest::context(qint64(0), fixtures);
    // toMap() gives a copy, so the changed settings must be put back into ctx before the document
    // is built.
    QVariantMap settings = ctx["context"].toMap();
    settings["context_size"] = "{640, 480}";
    ctx["context"] = settings;
    const QVariantMap doc = pmtest::document({ctx}, {pmtest::profile("Bar20", 20, 1)});
    PixelMapModel& model = ui->model();
    model.loadFixtureProfiles(doc, false, true);
    // An empty string means the load succeeded. A failed ASSERT leaves just this helper, which is
    // why callers test HasFatalFailure() before going on.
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    ui->selectContextNum(1, true);
    ui->selectAll();
}

// Lists the x of every fixture in the selected context, in list order, whether the fixture is
// selected or not. A context must be selected, since the pointer is not checked.
std::vector<double> xs(const PixelMapModel& model) {
    std::vector<double> list;
    for (const auto& f : model.selectedContext()->fixtures()) list.push_back(f->mPosition().x());
    return list;
}

}  // namespace

// The steps share one document and build on each other: the flip needs the distributed positions,
// and the import and export counts need the five bars loaded at the start. Moving a step changes
// the numbers expected after it.
TEST(PixelMapToolsInTheProgram, MenuOpensEachToolOnTheOpenDocument) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    // Declared before the program window so that it is destroyed after it; the settings file and
    // the CSV files live in this directory.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58000 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1300, 860)));
    KeloMainWindow* window = program.window;
    PixelMapUI* ui = pmprogram::showPixelMapTab(program);
    ASSERT_NE(ui, nullptr);

    loadFiveBars(ui);
    if (HasFatalFailure()) return;
    PixelMapModel& model = ui->model();
    QMenu* menu = pixelMapMenu(window);
    ASSERT_NE(menu, nullptr);

    // Geometry tools: a linear distribution from "0,0" to "100,0".
    choose(menu, "geometryToolsItem");
    PmGeometryToolsWindow* tools = ui->bulkTools().geometryWindow();
    ASSERT_TRUE(processUntil([&] { return tools->isVisible(); }));
    ASSERT_TRUE(processUntil([&] {
        return child<QLabel>(tools, "selectedFixturesLabel")->text() == "For 5 selected fixtures";
    }));
    // The tools' titles are dim on the screen: the pixel that stands out most
    // from a button's fill is of the dim text colour.
    for (QPushButton* b : {tools->button(PmGeometryTools::Tool::FlipX), tools->pickButton()}) {
        // The margins keep the button's frame out of the sample, so the top left pixel can stand
        // for the fill.
        const QRect inner = b->rect().adjusted(6, 5, -6, -5);
        const QPoint at = b->mapToGlobal(inner.topLeft());
        // This reads the screen rather than rendering the widget with grab(), so it sees the
        // colours as displayed. The button must not be covered by another window.
        const QImage image =
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), inner.width(), inner.height()).toImage();
        const int fill = image.pixelColor(0, 0).lightness();
        // Starting from the fill means that a button with no visible title is compared by its fill
        // colour. Otherwise the pixel furthest from the fill in lightness wins, whether lighter or
        // darker.
        int text = fill;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const int l = image.pixelColor(x, y).lightness();
                if (std::abs(l - fill) > std::abs(text - fill)) text = l;
            }
        EXPECT_NEAR(text, dimTextColor().lightness(), 25) << b->objectName().toStdString() << " on " << fill;
    }
    child<VEditableTextField>(tools, "pointB")->setText("100,0");
    tools->button(PmGeometryTools::Tool::LinearDistribution)->click();
    // Five fixtures leave four gaps, so 100 / 4 puts them 25 apart with both end points used.
    EXPECT_EQ(xs(model), std::vector<double>({0, 25, 50, 75, 100}));
    tools->button(PmGeometryTools::Tool::FlipX)->click();
    // The flip mirrors about the context's width, not about the selection: x becomes 640 - x, so
    // 25 becomes 615.
    EXPECT_EQ(xs(model), std::vector<double>({640, 615, 590, 565, 540}));
    tools->grab().save(artefactPath("pixelmap_geometry_tools.png"));
    // One undo takes back the whole flip for all five fixtures and leaves the distribution before
    // it in place.
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(xs(model), std::vector<double>({0, 25, 50, 75, 100}));

    // Re-addressing: auto-renumber from 1/500 with gap 0.
    ui->selectAll();
    // The handler must be set up before choose(), which does not return until the dialog has been
    // closed.
    whenModal("PmArtnetRenumber", [](QDialog* dialog) {
        child<VEditableTextField>(dialog, "fromAddr")->setText("500");
        child<QPushButton>(dialog, "autoRenumber")->click();
        dialog->grab().save(artefactPath("pixelmap_readdress.png"));
        child<QPushButton>(dialog, "ok")->click();
    });
    choose(menu, "readdressItem");
    // A reference to the model's list, used through the rest of the test: the checks after each
    // dialog and the count of six after the import rely on seeing later changes.
    const auto& placed = model.selectedContext()->fixtures();
    EXPECT_EQ(std::make_pair(placed[0]->mUniverse(), placed[0]->mAddress()), std::make_pair(1, 500));
    // The first bar takes 20 channels from 500, so the next starts at 520. A universe has 512,
    // which makes that address 8 of universe 2.
    EXPECT_EQ(std::make_pair(placed[1]->mUniverse(), placed[1]->mAddress()), std::make_pair(2, 8));
    EXPECT_EQ(model.undoManager().undoText(), "Edit Fixture(s) Addressing");

    // Tracking in 16 bits from 511: 511.2, then address 1 of the next
    // universe; the DMX patch stays.
    whenModal("PmArtnetRenumber", [](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Re-Address Tracking for Multiple Fixtures");
        child<VEditableTextField>(dialog, "fromUniv")->setText("4");
        child<VEditableTextField>(dialog, "fromAddr")->setText("511");
        child<QCheckBox>(dialog, "tracking16Bit")->setChecked(true);
        child<QPushButton>(dialog, "autoRenumber")->click();
        dialog->grab().save(artefactPath("pixelmap_readdress_tracking.png"));
        child<QPushButton>(dialog, "ok")->click();
    });
    choose(menu, "readdressTrackingItem");
    EXPECT_EQ(placed[0]->mTrackingUniv(), 4);
    // 511.2 has no exact binary form, hence the float comparison. The 16-bit value fills channels
    // 511 and 512, which pushes the next fixture to universe 5.
    EXPECT_FLOAT_EQ(placed[0]->mTrackingAddr(), 511.2f);
    EXPECT_EQ(placed[1]->mTrackingUniv(), 5);
    EXPECT_FLOAT_EQ(placed[1]->mTrackingAddr(), 1.2f);
    EXPECT_EQ(std::make_pair(placed[1]->mUniverse(), placed[1]->mAddress()), std::make_pair(2, 8));
    EXPECT_EQ(model.undoManager().undoText(), "Edit Fixture(s) Addressing");

    // Rename: a two-digit prefix from 1.
    whenModal("PmFixtureRename", [](QDialog* dialog) {
        child<QCheckBox>(dialog, "prefixBox")->setChecked(true);
        // The two # signs set the width and the 1 the starting number, giving "01", which is put
        // before the old name with a space.
        child<VEditableTextField>(dialog, "prefixPattern")->setText("##1");
        dialog->grab().save(artefactPath("pixelmap_rename.png"));
        child<QPushButton>(dialog, "ok")->click();
    });
    choose(menu, "renameItem");
    EXPECT_EQ(placed[0]->mFixName(), "01 Bar20");
    EXPECT_EQ(model.undoManager().undoText(), "Edit Fixture(s) Name");

    // Import/Export: the header check of a CSV file, then a good file.
    choose(menu, "importExportItem");
    PmImportWindow* import = ui->bulkTools().importWindow();
    ASSERT_TRUE(processUntil([&] { return import->isVisible(); }));
    auto* execute = child<QPushButton>(import, "importExecute");
    EXPECT_FALSE(execute->isEnabled());
    const QString bad = dir.filePath("bad.csv");
    QFile badFile(bad);
    ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
    badFile.write("fix_reference,fix_univ,fix_addr,fix_xpos\nBar20,3,1,0\n");
    // Closing flushes the text to disk before the window is given the path; otherwise the reader
    // could find an empty file.
    badFile.close();
    child<QLineEdit>(import, "importFile")->setText(bad);
    // The path is looked at off the main thread.
    ASSERT_TRUE(processUntil([&] { return execute->isEnabled(); }));
    // The file is read off the main thread; the status follows when it is done.
    const auto imported = [&] {
        // Waits for the busy text to go away. This works as long as the click itself sets that
        // text; if it were set later, the status of the previous run would end the wait at once.
        return processUntil([&] { return !child<QLabel>(import, "importStatus")->text().contains("Importing"); });
    };
    execute->click();
    ASSERT_TRUE(imported());
    EXPECT_EQ(child<QLabel>(import, "importStatus")->text(),
              "Status:\n\nCannot import file.\nRequired fixture keys missing:\nfix_ypos\n");
    const QString good = dir.filePath("good.csv");
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly));
    // The literal is split after the byte order mark because a hex escape takes every hex digit
    // that follows, and the f of "fix" is one. The second row has six values under five headings,
    // so it is dropped; the message counts rows from 1 without the header.
    goodFile.write("\xEF\xBB\xBF" "fix_reference,fix_univ,fix_addr,fix_xpos,fix_ypos\r\nBar20,3,1,5,6\r\nBar20,3,21,5,6,9\r\n");
    goodFile.close();
    child<QLineEdit>(import, "importFile")->setText(good);
    ASSERT_TRUE(processUntil([&] { return execute->isEnabled(); }));
    execute->click();
    ASSERT_TRUE(imported());
    const QString status = child<QLabel>(import, "importStatus")->text();
    EXPECT_TRUE(status.contains("Too many items (6) for fixture at row 2!\n")) << status.toStdString();
    EXPECT_TRUE(status.contains("added 1 fixtures\nmerged 0 fixtures\ndiscarded 1 fixtures with errors")) << status.toStdString();
    // The five bars plus the one good row.
    EXPECT_EQ(placed.size(), 6u);
    import->grab().save(artefactPath("pixelmap_import_window.png"));
    // Exporting asks for a path (here answered without a panel).
    PmImportWindow::fileChooser() = [&](QWidget*, const QString&, const QString&, bool save) {
        EXPECT_TRUE(save);
        return dir.filePath("out.csv");
    };
    child<QRadioButton>(import, "exportFixtureRadio")->click();
    EXPECT_EQ(execute->text(), "Export As...");
    execute->click();
    // Written off the main thread; the status follows when it is done.
    EXPECT_TRUE(processUntil([&] {
        return child<QLabel>(import, "importStatus")->text() == "Status:\nExport to file.\nexported 6 fixtures to file\n";
    })) << child<QLabel>(import, "importStatus")->text().toStdString();
    child<QPushButton>(import, "importCancel")->click();
    EXPECT_FALSE(import->isVisible());

    // Place multiple: the arc relabels the fields; a radius of 0.5 is refused.
    choose(menu, "placeMultipleItem");
    PmPlaceMultipleWindow* place = ui->bulkTools().placeMultipleWindow();
    ASSERT_TRUE(processUntil([&] { return place->isVisible(); }));
    place->arrangementButton(PmFixturePlacement::Arrangement::Arc)->click();
    auto labels = [&] {
        // Named labels are left out, so the list holds just the visible captions that change with
        // the arrangement.
        QStringList texts;
        for (QLabel* l : place->findChildren<QLabel*>())
            if (l->isVisibleTo(place) && !l->text().isEmpty() && l->objectName().isEmpty()) texts << l->text();
        return texts;
    };
    EXPECT_TRUE(labels().contains("degrees:") && labels().contains("radius:") && labels().contains("fixtures:"));
    EXPECT_FALSE(child<QWidget>(place, "placeColumns")->isVisibleTo(place));
    // With the arc chosen this field holds the radius, although its name speaks of spacing, as the
    // alert text below shows.
    child<VEditableTextField>(place, "placeVspacing")->setText("0.5");
    EXPECT_EQ(alertOf([&] { place->startButton()->click(); }), "The minimum allowed value radius is 1");
    // The click would leave the button down, so a refusal has to release it again and keep the
    // editor in mode 1.
    EXPECT_FALSE(place->startButton()->isChecked());
    EXPECT_EQ(ui->fixtureMode(), 1);
    // Exactly the minimum, to show that the limit itself is accepted.
    child<VEditableTextField>(place, "placeVspacing")->setText("1");
    place->startButton()->click();
    EXPECT_EQ(ui->fixtureMode(), 3);
    EXPECT_EQ(place->startButton()->text(), "End Placement");
    place->grab().save(artefactPath("pixelmap_place_multiple.png"));
    window->grab().save(artefactPath("pixelmap_tools_program.png"));
}

// How far the field stands out from the panel around it on the X screen:
// the largest channel difference between the panel just outside the field
// and the field's frame or its fill.
int contrastOnScreen(QWidget* field) {
    // Three extra pixels on each side put column 0 on the panel and the field's own edge at column
    // 3, where the scan starts. This assumes one image pixel per widget unit.
    const QRect around = field->rect().adjusted(-3, -3, 3, 3);
    QImage image = QGuiApplication::primaryScreen()
                       ->grabWindow(0, field->mapToGlobal(around.topLeft()).x(), field->mapToGlobal(around.topLeft()).y(),
                                    around.width(), around.height())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    // The largest single channel counts, so a tinted frame is noticed too: (30, 30, 30) against
    // (30, 75, 40) gives 45.
    auto difference = [](QColor a, QColor b) {
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    };
    const int midY = image.height() / 2;
    const QColor panel(image.pixel(0, midY));
    // Text crossing the middle row would count as contrast as well, so the caller measures empty
    // fields.
    int best = 0;
    // Along the middle row: the frame and the fill up to the middle.
    for (int x = 3; x < image.width() / 2; ++x) best = std::max(best, difference(panel, QColor(image.pixel(x, midY))));
    return best;
}

// Empty fields show where to type before they are clicked: their frame or
// fill stands out from the dark panel on the screen itself.
TEST(PixelMapToolsInTheProgram, EmptyFieldsShowOnScreen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58000 + 3 * __LINE__));
    KlE_Control_Status* link = useProgramLink(dir, options);
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1300, 860)));
    PixelMapUI* ui = pmprogram::showPixelMapTab(program);
    ASSERT_NE(ui, nullptr);
    loadFiveBars(ui);
    if (HasFatalFailure()) return;
    QMenu* menu = pixelMapMenu(program.window);
    ASSERT_NE(menu, nullptr);
    // Returns how many empty visible fields were measured, so that callers can tell a pass from a
    // window in which nothing was checked.
    auto checkEmptyFields = [](QWidget* window, const char* shot) {
        waitForExposure(*window);
        // The condition is never true, so this just keeps events running for the full time,
        // letting the window finish painting before the screen is read.
        processUntil([] { return false; }, 300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(artefactPath(shot));
        int empty = 0;
        for (auto* field : window->findChildren<VEditableTextField*>()) {
            if (!field->isVisible() || !field->text().isEmpty()) continue;
            ++empty;
            // The threshold is 40 of 255 levels in at least one channel.
            EXPECT_GE(contrastOnScreen(field), 40) << shot << " " << field->objectName().toStdString();
        }
        return empty;
    };

    choose(menu, "geometryToolsItem");
    PmGeometryToolsWindow* tools = ui->bulkTools().geometryWindow();
    ASSERT_TRUE(processUntil([&] { return tools->isVisible(); }));
    // Some fields open with a value, such as the "0,0" the first test relies on, and would be
    // skipped if not cleared.
    for (auto* field : tools->findChildren<VEditableTextField*>()) field->clear();
    EXPECT_GT(checkEmptyFields(tools, "pixelmap_empty_geometry_fields.png"), 3);
    // Closed before the next window opens so that it cannot cover that window's fields in the
    // screen grab.
    tools->close();

    choose(menu, "placeMultipleItem");
    PmPlaceMultipleWindow* place = ui->bulkTools().placeMultipleWindow();
    ASSERT_TRUE(processUntil([&] { return place->isVisible(); }));
    for (auto* field : place->findChildren<VEditableTextField*>()) field->clear();
    EXPECT_GT(checkEmptyFields(place, "pixelmap_empty_place_fields.png"), 1);
    place->close();

    // Stays 0 if the dialog never opens, which then fails the final check.
    int renameEmpty = 0;
    whenModal("PmFixtureRename", [&](QDialog* dialog) {
        renameEmpty = checkEmptyFields(dialog, "pixelmap_empty_rename_fields.png");
        // Cancelling ends the dialog's loop, so choose() returns and the count written through the
        // reference can be read.
        child<QPushButton>(dialog, "cancel")->click();
    });
    choose(menu, "renameItem");
    EXPECT_GE(renameEmpty, 2) << "the Remove and Append fields";
}

KELO_TEST_MAIN_GUI()
