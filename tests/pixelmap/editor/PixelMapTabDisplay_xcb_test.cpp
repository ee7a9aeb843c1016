// What the shown Pixel Map tab draws and says beside its document: the gear
// on the session button, the highest group number's label, merge cells that
// recede while a fixture's merge is off, and the one alert for a change that
// lost its undo step.

#include "graphics/ImageUtilCategory.h"
#include "hud/windows/KeloAlert.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/session/PmSessionController.h"

#include "pixelmap/PixelMapTabTestSupport.h"
#include "support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <map>

namespace {

KELO_TEMP_DEFAULTS();

// How far the text of `rect` of `widget` stands from the cell's own colour
// (its top left corner), in lightness, read from the composed page.
int textContrast(QWidget* page, QWidget* widget, QRect rect) {
    const QImage image = page->grab().toImage();
    // Within the view, clear of the grid lines at the cell's right and bottom.
    rect = rect.intersected(widget->rect()).adjusted(1, 1, -2, -2);
    EXPECT_FALSE(rect.isEmpty());
    const int ground = image.pixelColor(widget->mapTo(page, rect.topLeft())).lightness();
    int most = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            most = std::max(most, std::abs(image.pixelColor(widget->mapTo(page, QPoint(x, y))).lightness() - ground));
    return most;
}

std::vector<QMessageBox*> shownAlerts(QWidget* parent, const QString& title) {
    std::vector<QMessageBox*> out;
    for (QMessageBox* box : parent->findChildren<QMessageBox*>())
        if (box->isVisible() && box->text() == title) out.push_back(box);
    return out;
}

}  // namespace

// The session button at the tab's top left carries the gear with its arrow,
// where the testing help sends the operator.
TEST_F(PixelMapTab, TheSessionButtonShowsTheGearAtTheTopLeft) {
    QToolButton* button = ui_->sessionController().configButton();
    ASSERT_TRUE(button->isVisible());
    const QPoint corner = button->mapTo(ui_.get(), QPoint(0, 0));
    EXPECT_LT(corner.x(), 20);
    EXPECT_LT(corner.y(), 20);
    // The gear's own colour, the one most of its opaque pixels have, shows
    // on the button as drawn in the page.
    const QImage gear = gearWithDownArrow();
    std::map<QRgb, int> counts;
    for (int y = 0; y < gear.height(); ++y)
        for (int x = 0; x < gear.width(); ++x)
            if (qAlpha(gear.pixel(x, y)) == 255) ++counts[gear.pixel(x, y)];
    ASSERT_FALSE(counts.empty());
    const QColor colour(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                        })->first);
    const QImage page = ui_->grab().toImage();
    int matching = 0;
    for (int y = 0; y < button->height(); ++y)
        for (int x = 0; x < std::min(button->width(), 24); ++x) {
            const QColor c = page.pixelColor(button->mapTo(ui_.get(), QPoint(x, y)));
            matching += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                                    std::abs(c.blue() - colour.blue()) < 24
                            ? 1
                            : 0;
        }
    EXPECT_GE(matching, 10) << colour.name().toStdString();
    EXPECT_EQ(button->text(), "Offline");
    // Drawn at its own size: scaled, the few pixels of the arrow blur into a
    // smudge beside the gear.
    auto drawnAt = [&](QPoint at) {
        for (int y = 0; y < gear.height(); ++y)
            for (int x = 0; x < gear.width(); ++x) {
                if (qAlpha(gear.pixel(x, y)) != 255) continue;
                const QColor c = page.pixelColor(button->mapTo(ui_.get(), at + QPoint(x, y)));
                const QColor want(gear.pixel(x, y));
                if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                        std::abs(c.blue() - want.blue()) > 24)
                    return false;
            }
        return true;
    };
    bool whole = false;
    for (int y = 0; y + gear.height() <= button->height() && !whole; ++y)
        for (int x = 0; x + gear.width() <= button->width() && !whole; ++x) whole = drawnAt(QPoint(x, y));
    EXPECT_TRUE(whole);
}

// Chooses `item` in the gear's menu with the mouse.
void chooseFromGear(QToolButton* gear, const QString& item) {
    bool chosen = false;
    QTimer clicks;
    QObject::connect(&clicks, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || chosen) return;
        for (QAction* a : menu->actions())
            if (a->text() == item && a->isEnabled()) {
                chosen = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
    });
    clicks.start(100);
    QTest::mouseClick(gear, Qt::LeftButton);
    clicks.stop();
    EXPECT_TRUE(chosen) << item.toStdString();
}

// "Test Only" refuses every edit, without a session too: the gear says so
// in place of "Offline", and says "Offline" again once Live Editing is
// chosen.
TEST_F(PixelMapTab, TheGearReadsTestOnlyWhileEditsAreRefusedOffline) {
    QToolButton* gear = ui_->sessionController().configButton();
    ASSERT_EQ(gear->text(), "Offline");
    chooseFromGear(gear, "Test Only");
    EXPECT_EQ(gear->text(), "Test Only");
    EXPECT_FALSE(ui_->model().isEditingAllowed());
    chooseFromGear(gear, "Live Editing");
    EXPECT_EQ(gear->text(), "Offline");
    EXPECT_TRUE(ui_->model().isEditingAllowed());
}

// The profile chooser is as wide as its title needs: narrower, the window
// manager cut "Choose Profile" to its first and last letters.
TEST_F(PixelMapTab, TheProfileChooserHasRoomForItsTitle) {
    int width = 0;
    QString title;
    QTimer::singleShot(0, [&] {
        auto* chooser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        title = chooser->windowTitle();
        width = chooser->width();
        chooser->reject();
    });
    ui_->onEditFixProfile();
    EXPECT_EQ(title, "Choose Profile");
    EXPECT_GE(width, KeloAlert::titleBarWidth(title));
}

// "Max groups:" stands before its field while groups are on, and goes with
// it while they are off; a refusal in the field names it.
TEST_F(PixelMapTab, TheHighestGroupNumberCarriesItsLabel) {
    PmTablesPanel& tables = *ui_->tables();
    QCheckBox* enable = tables.groupsEnabled();
    QLabel* label = tables.maxGroupsLabel();
    QLineEdit* field = tables.maxGroupsField();
    ASSERT_TRUE(enable->isVisible());
    if (enable->isChecked()) QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(8, enable->height() / 2));
    ASSERT_FALSE(enable->isChecked());
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(field->isVisible());

    QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(8, enable->height() / 2));
    ASSERT_TRUE(enable->isChecked());
    ASSERT_TRUE(processUntil([&] { return field->isVisible(); }, 1000));
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "Max groups:");
    EXPECT_EQ(field->text(), "2000");
    const QRect l = label->geometry(), f = field->geometry();
    EXPECT_LE(l.right(), f.left());
    EXPECT_GT(l.left(), enable->geometry().left());
    EXPECT_TRUE(l.top() < f.bottom() && f.top() < l.bottom()) << "on one row";

    QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(8, enable->height() / 2));
    EXPECT_FALSE(label->isVisible());
    EXPECT_FALSE(field->isVisible());
}

// In the merge view, a fixture whose merge type or merge address is 0 has
// its merge cells drawn dim; one with both set, not.
TEST_F(PixelMapTab, MergeCellsRecedeWhileTheMergeIsOff) {
    PixelMapModel& model = ui_->model();
    const auto& list = model.fixList();
    ASSERT_GE(list.size(), 3u);
    struct Merge {
        int type, address;
        bool dim;
    };
    const Merge merges[3] = {{1, 5, false}, {1, 0, true}, {0, 5, true}};
    ASSERT_FALSE(merges[0].dim);
    for (size_t i = 0; i < 3; ++i) {
        list[i]->setMMergeUniv(3);
        list[i]->setMMergeType(merges[i].type);
        list[i]->setMMergeAddr(merges[i].address);
        list[i]->setMSelected(false);
    }
    ui_->resize(1400, 900);
    PmTablesPanel& tables = *ui_->tables();
    tables.patchListChoiceClicked(3);
    tables.reloadAll();
    QTableView* view = tables.patchListView();
    const int univ = PmPatchList::columnIds().indexOf("fix_merge_univ");
    const int type = PmPatchList::columnIds().indexOf("fix_merge_type");
    ASSERT_FALSE(view->isColumnHidden(univ));
    processUntil([] { return false; }, 200);
    // The universe reads "3" in each row, the type is a title in each: only
    // their colours differ.
    int univContrast[3], typeContrast[3];
    for (int row = 0; row < 3; ++row) {
        univContrast[row] = textContrast(ui_.get(), view->viewport(), view->visualRect(view->model()->index(row, univ)));
        typeContrast[row] = textContrast(ui_.get(), view->viewport(), view->visualRect(view->model()->index(row, type)));
    }
    for (int row = 1; row < 3; ++row) {
        ASSERT_TRUE(merges[row].dim);
        EXPECT_LT(univContrast[row], univContrast[0] - 60) << row;
        EXPECT_LT(typeContrast[row], typeContrast[0] - 60) << row;
    }
}

// A change registered without a snapshot before it cannot be undone: the
// first time in a run an alert says so; later ones pass in silence.
TEST_F(PixelMapTab, AChangeWithoutItsUndoStepIsToldOnce) {
    PixelMapModel& model = ui_->model();
    const int steps = model.undoManager().count();
    model.addUndo(QStringLiteral("Edit Fixture(s)"));
    ASSERT_TRUE(processUntil([&] { return !shownAlerts(ui_.get(), "Don't panic!").empty(); }, 1000));
    QMessageBox* alert = shownAlerts(ui_.get(), "Don't panic!").front();
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_TRUE(alert->informativeText().contains("cannot be undone")) << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->informativeText().contains("will not be shown again"));
    ASSERT_EQ(alert->buttons().size(), 1);
    QAbstractButton* ok = alert->buttons().front();
    EXPECT_EQ(ok->text(), "OK");
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return shownAlerts(ui_.get(), "Don't panic!").empty(); }, 1000));
    EXPECT_EQ(model.undoManager().count(), steps);

    model.addUndo(QStringLiteral("Edit Fixture(s)"));
    processUntil([] { return false; }, 300);
    EXPECT_TRUE(shownAlerts(ui_.get(), "Don't panic!").empty());
    EXPECT_EQ(model.undoManager().count(), steps);
}

KELO_TEST_MAIN_GUI()
