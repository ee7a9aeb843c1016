// The Pixel Map tab's fixture editing: placing one fixture or an array with
// the next free address, nudge, the clipboard, undo and redo from buttons
// and keys, and the patch and group tables.

#include "hud/theme/HUDThemeKelo.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/editor/PmGroupTable.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmFixturePasteboard.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/tools/PmBulkTools.h"

#include "pixelmap/PixelMapTabTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <tuple>

namespace {

KELO_TEMP_DEFAULTS();

TEST_F(PixelMapTab, PlacesFixturesWithTheNextFreeAddress) {
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSnap(true);
    // Without a profile the place button falls back to edit mode.
    box.onAddPixelFixture(true);
    EXPECT_EQ(ui_->fixtureMode(), 1);
    box.setSelectedProfileTitle("Bar3");
    ASSERT_EQ(box.selectedProfileTitle(), "Bar3");
    box.onAddPixelFixture(true);
    ASSERT_EQ(ui_->fixtureMode(), 0);
    // The box proposes the address after the context's last fixture (at 1/121).
    const int channels = context.fixtures().back()->mDMXCount();
    ASSERT_GT(channels, 0);
    const int next = 121 + channels;
    EXPECT_EQ(box.nextUnivText(), "1");
    EXPECT_EQ(box.nextAddrText(), QString::number(next));
    const size_t before = context.fixtures().size();
    const QPointF at = docOf(context, QPointF(40.8, 60.3));
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
    ASSERT_EQ(context.fixtures().size(), before + 1);
    PmFixture* placed = context.fixtures().back().get();
    EXPECT_EQ(placed->mPosition(), QPointF(40, 60));
    EXPECT_EQ(placed->mUniverse(), 1);
    EXPECT_EQ(placed->mAddress(), next);
    EXPECT_TRUE(placed->mSelected());
    EXPECT_EQ(model.undoManager().undoText(), "Add Fixture");
    EXPECT_EQ(box.nextAddrText(), QString::number(next + placed->mDMXCount()));
    // Still in mode 0: the next click places another.
    EXPECT_EQ(ui_->fixtureMode(), 0);
    const QImage placedFrame = frame();
    placedFrame.save(artefactPath("pixelmap_tab_placed.png"));
    const QColor amber = placedFrame.pixelColor(pixelCentre(*placed, context));
    EXPECT_GT(amber.red(), amber.blue() + 60);
    // A click outside the context places nothing.
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(-30, 5)));
    EXPECT_EQ(context.fixtures().size(), before + 1);

    // An array of 2 x 3 in mode 3; a huge one is refused. The button opens
    // the place-multiple window first, where the array is set up.
    box.onPlaceMultipleFixtures(true);
    ASSERT_TRUE(ui_->bulkTools().placeMultipleWindowVisible());
    box.setArrayParams({2, 3, 1, 1, 0, 0, PmFixturePlacement::Arrangement::Rectangular});
    box.onPlaceMultipleFixtures(true);
    ASSERT_EQ(ui_->fixtureMode(), 3);
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(5.5, 80.5)));
    EXPECT_EQ(context.fixtures().size(), before + 7);
    EXPECT_EQ(model.undoManager().undoText(), "Place Multiple Fixtures");
    box.setArrayParams({100000, 100000, 0, 0, 0, 0, PmFixturePlacement::Arrangement::Rectangular});
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(5.5, 80.5)));
    EXPECT_EQ(context.fixtures().size(), before + 7);
    EXPECT_TRUE(ui_->shownAlerts().contains(QStringLiteral("At most %1 fixtures can be placed at once")
                                                .arg(PmFixturePlacement::kMaxArrayFixtures)));

    // Escape on the map returns to edit mode.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&view(), &escape);
    EXPECT_EQ(ui_->fixtureMode(), 1);

    // Undo and redo over the placed fixtures (which carry no protocol of
    // their own) repair nothing.
    const qsizetype alerts = ui_->shownAlerts().size();
    QTest::mouseClick(ui_->tables()->undoButton(), Qt::LeftButton);
    EXPECT_EQ(model.selectedContext()->fixtures().size(), before + 1);
    QTest::mouseClick(ui_->tables()->redoButton(), Qt::LeftButton);
    EXPECT_EQ(model.selectedContext()->fixtures().size(), before + 7);
    EXPECT_EQ(ui_->shownAlerts().mid(alerts), QStringList());
    EXPECT_TRUE(model.lastRepairs().isEmpty()) << model.lastRepairs().join('|').toStdString();
}

// The proposal follows the fixtures: a fixture moved onto it sends the
// search on, and another document with an empty map proposes 16/1.
TEST_F(PixelMapTab, TheNextAddressProposalStaysFree) {
    PixelMapModel& model = ui_->model();
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSelectedProfileTitle("Bar3");
    box.onAddPixelFixture(true);
    const QString proposed = box.nextAddrText();
    PmTablesPanel& tables = *ui_->tables();
    PmFixture* moved = model.selectedContext()->fixtures().front().get();
    ASSERT_TRUE(tables.patchList().setCell(tables.patchList().rowOf(moved), "address", proposed));
    ASSERT_EQ(moved->mAddress(), proposed.toInt());
    EXPECT_NE(box.nextAddrText(), proposed) << "the proposal is in use now";
    const int next = box.nextAddrText().toInt();
    for (PmFixture* f : model.fixList()) {
        if (f->mUniverse() == box.nextUnivText().toInt()) {
            EXPECT_FALSE(f->addrRange().location <= next + moved->mDMXCount() - 1 &&
                         f->addrRange().location + f->addrRange().length - 1 >= next);
        }
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("Empty.pmap");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(pmtest::document({pmtest::context(qint64(1), {})}), false));
    }
    ASSERT_EQ(model.openPixelMap(path), "");
    EXPECT_EQ(box.nextUnivText(), "16");
    EXPECT_EQ(box.nextAddrText(), "1");
}

// On KiNET_PORTOUT a port holds addresses 1..512 and a device ports 1..16:
// an array starts each port over at address 1, and one that does not fit
// the device's ports is refused whole instead of being patched past them.
TEST_F(PixelMapTab, PlaceMultipleKeepsToTheKinetPortsAndAddresses) {
    PixelMapModel& model = ui_->model();
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(1), {}, kPmProtocolKinetPortOut)});
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    ui_->selectContextNum(1, true);
    PmContext& context = *model.selectedContext();
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSelectedProfileTitle("Bar3");
    const int n = pmIntValue(model.findFixtureProfile("Bar3").value("fix_cnt"));
    ASSERT_GT(n, 0);
    const int perPort = PmPatchRanges::kMaxAddress / n;
    box.onPlaceMultipleFixtures(true);
    box.onPlaceMultipleFixtures(true);
    ASSERT_EQ(ui_->fixtureMode(), 3);
    box.setNextUniv(16, 1, 1);

    box.setArrayParams({100, 24, 0, 0, 0, 0, PmFixturePlacement::Arrangement::Rectangular});
    const qsizetype alerts = ui_->shownAlerts().size();
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(1.5, 1.5)));
    EXPECT_TRUE(context.fixtures().empty());
    EXPECT_EQ(model.undoManager().undoText(), QString());
    ASSERT_EQ(ui_->shownAlerts().size(), alerts + 1);
    EXPECT_EQ(ui_->shownAlerts().back(), "Not enough free addresses for these fixtures");
    EXPECT_EQ(box.nextUnivText(), "16.1");
    EXPECT_EQ(box.nextAddrText(), "1");

    // Two ports and a bit: every fixture inside its port.
    box.setArrayParams({1, double(2 * perPort + 3), 0, 0, 0, 0, PmFixturePlacement::Arrangement::Rectangular});
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(1.5, 1.5)));
    ASSERT_EQ(context.fixtures().size(), size_t(2 * perPort + 3));
    EXPECT_EQ(model.undoManager().undoText(), "Place Multiple Fixtures");
    for (size_t i = 0; i < context.fixtures().size(); ++i) {
        const PmFixture& f = *context.fixtures()[i];
        EXPECT_EQ(f.mUniverse(), 16);
        EXPECT_EQ(f.mPort(), 1 + int(i) / perPort) << i;
        EXPECT_EQ(f.mAddress(), 1 + int(i) % perPort * n) << i;
    }
    EXPECT_EQ(box.nextUnivText(), "16.3");
    EXPECT_EQ(box.nextAddrText(), QString::number(3 * n + 1));

    // A port or address typed past the ranges gives way to the last good one.
    for (const auto& [name, typed, shown] : {std::tuple{"nextUniverse", "16.17", "16.3"},
                                             std::tuple{"nextUniverse", "16", "16.3"},
                                             std::tuple{"nextAddress", "600", "73"},
                                             std::tuple{"nextAddress", "7x", "73"}}) {
        auto* field = box.findChild<QLineEdit*>(name);
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(field->text(), QString::fromLatin1(shown).replace("73", QString::number(3 * n + 1))) << typed;
    }
    // The refusals' warnings opened the log history; the next test starts
    // with it closed, as the operator left it.
    ASSERT_TRUE(ui_->logButton()->isChecked());
    ui_->logButton()->click();
}

// The proposal belongs to the selected context's protocol: coming from a
// KiNET_PORTOUT context, an Art-Net context's first click places a fixture.
TEST_F(PixelMapTab, TheProposalFollowsTheSelectedContextsProtocol) {
    PixelMapModel& model = ui_->model();
    QVariantMap kinet = pmtest::context(qint64(1), {}, kPmProtocolKinetPortOut);
    QVariantMap artNet = pmtest::context(qint64(2), {});
    QVariantMap settings = artNet["context"].toMap();
    settings["source_rect"] = "{{960, 0}, {960, 1080}}";
    artNet["context"] = settings;
    const QVariantMap doc = pmtest::document({kinet, artNet});
    ASSERT_EQ(model.loadPixelMapData(&doc), QString());
    PmFixtureBox& box = *ui_->fixtureBox();
    box.setSelectedProfileTitle("Bar3");
    ui_->selectContextNum(1, true);
    box.onAddPixelFixture(true);
    ASSERT_EQ(box.nextUnivText(), "16.1");

    ui_->selectContextNum(2, true);
    EXPECT_EQ(box.nextUnivText(), "16");
    EXPECT_EQ(box.nextAddrText(), "1");
    box.onAddPixelFixture(true);
    ASSERT_EQ(ui_->fixtureMode(), 0);
    PmContext& context = *model.selectedContext();
    mouse(QEvent::MouseButtonPress, docOf(context, QPointF(1.5, 1.5)));
    mouse(QEvent::MouseButtonRelease, docOf(context, QPointF(1.5, 1.5)));
    ASSERT_EQ(context.fixtures().size(), 1u);
    EXPECT_EQ(context.fixtures().front()->mUniverse(), 16);

    // And back: KiNET proposes a device and a port again.
    ui_->selectContextNum(1, true);
    EXPECT_TRUE(box.nextUnivText().contains('.')) << box.nextUnivText().toStdString();
}

TEST_F(PixelMapTab, NudgesCopiesPastesAndDeletes) {
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    PmFixture* first = context.fixtures()[0].get();
    first->setMPosition(QPointF(4, 30));
    for (const auto& f : context.fixtures()) f->setMSelected(f.get() == first);
    ui_->nudge(10, 1);
    EXPECT_EQ(first->mPosition(), QPointF(0, 30));
    EXPECT_TRUE(ui_->shownAlerts().contains("Negative X/Y positions"));
    EXPECT_EQ(model.undoManager().undoText(), "Nudge");
    ui_->nudge(1, 3);
    EXPECT_EQ(first->mPosition(), QPointF(0, 31));

    ui_->copy();
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->hasFormat(PmFixturePasteboard::type()));
    const size_t before = context.fixtures().size();
    // With the mouse off the map nothing is pasted.
    EXPECT_FALSE(ui_->tables()->pasteAt(QPointF(), false));
    EXPECT_EQ(context.fixtures().size(), before);
    ASSERT_TRUE(ui_->tables()->pasteAt(docOf(context, QPointF(70.6, 20.2)), true));
    ASSERT_EQ(context.fixtures().size(), before + 1);
    PmFixture* pasted = context.fixtures().back().get();
    EXPECT_TRUE(pasted->mSelected());
    EXPECT_FALSE(first->mSelected());
    EXPECT_EQ(model.undoManager().undoText(), "Paste Fixture(s)");
    // Foreign clipboard data under our type is refused and changes nothing.
    auto* foreign = new QMimeData;
    foreign->setData(PmFixturePasteboard::type(), "not a property list");
    QApplication::clipboard()->setMimeData(foreign);
    EXPECT_FALSE(ui_->tables()->pasteAt(docOf(context, QPointF(70, 20)), true));
    EXPECT_EQ(context.fixtures().size(), before + 1);

    ui_->deleteKeyPressed();
    EXPECT_EQ(context.fixtures().size(), before);
    EXPECT_EQ(model.undoManager().undoText(), "Delete Fixture(s)");
    ASSERT_TRUE(model.undo());
    EXPECT_EQ(model.selectedContext()->fixtures().size(), before + 1);
}

// The operator's edit commands: the buttons under the patch list follow the
// selection, the clipboard and the undo history; the clipboard keys act on
// the patch list and on the map. (Undo and redo keys are the program's Edit
// menu's.)
TEST_F(PixelMapTab, UndoRedoCutCopyPasteAndDeleteFromTheButtonsAndKeys) {
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    PmTablesPanel& tables = *ui_->tables();
    QTableView* list = tables.patchListView();
    QApplication::clipboard()->clear();
    model.clearUndoBuffer();
    ui_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui_.get()));
    processUntil([] { return false; }, 50);
    for (QPushButton* b : {tables.undoButton(), tables.redoButton(), tables.cutButton(), tables.copyButton(),
                           tables.pasteButton()}) {
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }

    // Two rows chosen with the mouse.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      list->visualRect(list->model()->index(1, 1)).center());
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 2);
    EXPECT_TRUE(tables.cutButton()->isEnabled());
    EXPECT_TRUE(tables.copyButton()->isEnabled());
    EXPECT_FALSE(tables.pasteButton()->isEnabled());

    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(PmFixturePasteboard::type()));
    EXPECT_TRUE(tables.pasteButton()->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(context.fixtures().size(), 4u);
    EXPECT_EQ(model.undoManager().undoText(), "Delete Fixture(s)");
    EXPECT_TRUE(tables.undoButton()->isEnabled());
    ui_->grab().save(artefactPath("pixelmap_tab_edit_buttons.png"));

    tables.undoButton()->click();
    EXPECT_EQ(model.selectedContext()->fixtures().size(), 6u);
    EXPECT_TRUE(tables.redoButton()->isEnabled());
    tables.redoButton()->click();
    EXPECT_EQ(model.selectedContext()->fixtures().size(), 4u);
    tables.undoButton()->click();
    EXPECT_EQ(model.selectedContext()->fixtures().size(), 6u);

    // Pasting from the keyboard on the map puts the copies under the mouse.
    QWidget* map = view().viewport();
    QCursor::setPos(map->mapToGlobal(map->rect().center()));
    processUntil([&] { return map->rect().contains(map->mapFromGlobal(QCursor::pos())); }, 2000);
    QTest::keyClick(&view(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(model.selectedContext()->fixtures().size(), 8u);
    EXPECT_EQ(model.undoManager().undoText(), "Paste Fixture(s)");
    // Select all, then cut with the button.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 8);
    tables.cutButton()->click();
    EXPECT_TRUE(model.selectedContext()->fixtures().empty());
    EXPECT_FALSE(tables.cutButton()->isEnabled());
}

TEST_F(PixelMapTab, GroupControlsAndHoverHelp) {
    PmTablesPanel& tables = *ui_->tables();
    tables.groupsEnabled()->setChecked(true);
    tables.maxGroupsField()->setText("1500");
    tables.onEditGroupSpec();
    EXPECT_EQ(ui_->model().undoManager().undoText(), "Enable/Disable groups");
    EXPECT_EQ(tables.maxGroupsField()->text(), "2000");
    EXPECT_EQ(tables.groupTable().rowCount(), 2);
    tables.showGroupHover(0);
    EXPECT_TRUE(tables.groupStatus().startsWith("By default, Kelo will listen for all groups"));
    EXPECT_TRUE(tables.groupTable().setCell(1, "group", "12"));
    EXPECT_TRUE(tables.groupTable().setCell(1, "address", "509"));
    EXPECT_EQ(tables.groupTable().cellText(1, "address"), "507");
    EXPECT_FALSE(tables.groupTable().setCell(0, "group", "3"));
    // Group 0 is no group number: a warning with "OK" and "Cancel", and the
    // row keeps its number.
    EXPECT_FALSE(tables.groupTable().setCell(1, "group", "0"));
    EXPECT_EQ(tables.groupTable().cellText(1, "group"), "12");
    QMessageBox* invalid = nullptr;
    for (QMessageBox* box : ui_->findChildren<QMessageBox*>())
        if (box->windowTitle() == "Invalid Entry" && box->isVisible()) invalid = box;
    ASSERT_NE(invalid, nullptr);
    EXPECT_EQ(invalid->text(), "group # must be from 1 to 2000.");
    EXPECT_EQ(invalid->icon(), QMessageBox::Warning);
    EXPECT_EQ(invalid->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
    invalid->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(tables.groupTable().cellText(1, "group"), "12");
    tables.showDestinationHover(0, 1, QPoint());
    EXPECT_FALSE(tables.destinationStatus().isEmpty());
    EXPECT_TRUE(tables.errorLabel().contains("no warnings")) << tables.errorLabel().toStdString();

    // Two fixtures on one address: the error label counts them and the next
    // error selects the first, then wraps past the end of the list.
    PixelMapModel& model = ui_->model();
    PmContext& context = *model.selectedContext();
    ASSERT_TRUE(tables.patchList().setCell(tables.patchList().rowOf(context.fixtures()[2].get()), "address", "1"));
    EXPECT_EQ(model.patchListErrorCount(), 2);
    EXPECT_TRUE(tables.errorLabel().contains("2"));
    tables.patchListNextErrorClicked(1);
    auto selectedRow = [&] {
        const auto rows = tables.patchListView()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    };
    const int first = selectedRow();
    ASSERT_GE(first, 0);
    EXPECT_TRUE(tables.patchList().fixtureAt(first)->mAddrConflict());
    tables.patchListNextErrorClicked(1);
    const int second = selectedRow();
    EXPECT_NE(second, first);
    tables.patchListNextErrorClicked(1);
    EXPECT_EQ(selectedRow(), first);
    // A header click sorts by that column; the profile column by name.
    tables.sortByColumn("xpos");
    EXPECT_EQ(model.sortByColumn(), 3);
    tables.sortByColumn("address");
    EXPECT_EQ(model.sortByColumn(), 0);
    frame();
    ui_->grab().save(artefactPath("pixelmap_tab_tables.png"));
}

// A row clicked in the patch list shows as selected on screen, and the
// selected half of an address clash keeps its red like the other half.
TEST_F(PixelMapTab, SelectedRowsShowSelectedAndKeepTheirConflictColour) {
    PmTablesPanel& tables = *ui_->tables();
    PmContext& context = *ui_->model().selectedContext();
    ASSERT_TRUE(tables.patchList().setCell(tables.patchList().rowOf(context.fixtures()[2].get()), "address", "1"));
    ASSERT_EQ(ui_->model().patchListErrorCount(), 2);
    QTableView* view = tables.patchListView();
    // The universe column shows a clash as the address column does, and
    // stays in view in the tab's narrow pane.
    const int universeColumn = tables.patchList().columnIds().indexOf("universe");
    ASSERT_GE(universeColumn, 0);
    std::vector<int> clash;
    for (int row = 0; row < tables.patchList().rowCount(); ++row)
        if (tables.patchList().fixtureAt(row)->mAddrConflict()) clash.push_back(row);
    ASSERT_EQ(clash.size(), 2u);
    const int plain = clash[1] + 1 < tables.patchList().rowCount() ? clash[1] + 1 : 0;
    view->scrollTo(tables.patchList().index(clash[0], universeColumn));
    const QRect cell = view->visualRect(tables.patchList().index(clash[0], universeColumn));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_TRUE(processUntil([&] { return tables.patchList().fixtureAt(clash[0])->mSelected(); }, 2000));
    processUntil([] { return false; }, 300);

    const QImage screen = screenImage(*view->viewport());
    screen.save(artefactPath("pixelmap_patch_list_selection_screen.png"));
    const QColor highlight = HUDThemeKelo::instance()->cellHighlightColor();
    auto count = [&](int row, int column, const std::function<bool(QColor)>& test) {
        const QRect r = view->visualRect(tables.patchList().index(row, column)).intersected(screen.rect());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += test(QColor(screen.pixel(x, y)));
        return n;
    };
    auto isHighlight = [&](QColor c) { return nearColour(c, highlight, 10); };
    auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
    const int profileColumn = tables.patchList().columnIds().indexOf("profile");
    EXPECT_GT(count(clash[0], profileColumn, isHighlight), 40) << "the selected row shows as selected";
    EXPECT_EQ(count(plain, profileColumn, isHighlight), 0);
    EXPECT_GT(count(clash[0], universeColumn, isRed), 3) << "the selected half of the clash is red";
    EXPECT_GT(count(clash[1], universeColumn, isRed), 3);
}

}  // namespace

KELO_TEST_MAIN_GUI()
