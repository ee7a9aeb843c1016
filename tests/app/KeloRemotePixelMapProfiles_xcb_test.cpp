// The Pixel Map tab's fixture profiles in the program's main window: the
// profile pop-up with its fixed items, custom and stock profiles; the profile
// editor creating a profile from a generated pixel array (the check's
// warnings and refusals), editing it, and editing placed fixtures with their
// overrides; the merge-type pop-up, the context menu and the editor's item in
// the main menu. Alerts are answered as the operator would. Screenshots are
// kept.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/PixelMapProgram.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/controls/VNSCursorCategory.h"
#include "hud/theme/FPColorPalette.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/windows/KeloAlert.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/model/PmFixtureOverrides.h"
#include "pixelmap/profiles/PmProfileGridView.h"
#include "pixelmap/profiles/PmProfileUI.h"
#include "platform/UserDefaults.h"
#include "support/KeyEvents.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/OperatorInput.h"
#include "support/TestMain.h"
#include "pixelmap/PixelMapTestDocs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// One alert as it stood when it was found: the box's main text, its informative text and its
// button titles in the box's order. They are copied before a button is clicked, so a test can
// compare them after the box has closed.
struct Seen {
    QString title, text;
    QStringList buttons;
};

// Answers the editor's alerts in turn by button title and records them.
class AlertAnswers {
public:
    // An object must exist before the click that raises the alert, since that click returns only
    // once the alert is answered. The timer then fires inside the alert's own event loop.
    explicit AlertAnswers(QStringList answers) : answers_(std::move(answers)) {
        // The lambda holds this. The timer is a member, so the connection ends with the object and
        // poll is not called on a dead one.
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    // In order of appearance. Its size is also the index of the next answer, so the second alert
    // gets the second answer.
    std::vector<Seen> seen;

private:
    // Looks for a visible KeloAlert as the active modal widget; other modal widgets, such as the
    // editor itself, fail the cast and are left alone.
    void poll() {
        auto* box = qobject_cast<KeloAlert*>(QApplication::activeModalWidget());
        if (!box || box == last_ || !box->isVisible()) return;
        // Set before the click, so a tick that comes while the same box is still closing does not
        // record it twice. As a QPointer it turns null once the box is destroyed, so a later alert
        // at the same address counts as new.
        last_ = box;
        Seen s{box->text(), box->informativeText(), {}};
        for (int i = 0; i < box->buttonCount(); ++i) s.buttons << box->buttonAt(i)->text();
        // Once the answers run out, the first button's title is taken. An empty answer list
        // therefore presses the first button of each alert.
        const QString answer = answers_.value(int(seen.size()), s.buttons.value(0));
        seen.push_back(s);
        // Titles are compared in full, so an answer must be spelled exactly as the button is. With
        // no match nothing is clicked and the alert stays open.
        for (int i = 0; i < box->buttonCount(); ++i)
            if (box->buttonAt(i)->text() == answer) box->buttonAt(i)->click();
    }
    QStringList answers_;
    QTimer timer_;
    QPointer<KeloAlert> last_;
};

// Finds a descendant at any depth by object name and type. A missing one is recorded as a failure
// but null is still returned, and most callers use the result at once, so a renamed widget shows
// up here first.
template <typename T>
T* child(QWidget* w, const char* name) {
    T* found = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Enters a text as if the operator had finished editing. QLineEdit::setText does not emit
// editingFinished, so a handler bound to that signal would not run without the explicit emit.
void type(QLineEdit* field, const QString& text) {
    field->setText(text);
    emit field->editingFinished();
}

// QComboBox emits activated only for a user's choice, not for setCurrentIndex, so it is emitted
// here. This also makes choosing the item that is already current count as a choice.
void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Separators stay in the list as empty strings, so a position in the result is the same as the
// index in the box.
QStringList itemsOf(QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The title must match exactly. Returns the first match among all descendants, or null when there
// is none.
QPushButton* buttonTitled(QWidget* w, const QString& title) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == title) return b;
    return nullptr;
}

// How much of a frame is not the grid's clear grey (pixels and lines drawn).
int drawnPixels(const QImage& image) {
    // Every second pixel in both directions is sampled, so the count is about a quarter of the
    // drawn area: a filled square of 100 by 100 gives about 2500. One channel above 120 is enough
    // to count.
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 120 || c.green() > 120 || c.blue() > 120) ++n;
        }
    return n;
}

// Pixels of the screen inside `widget` near `colour` (text is antialiased:
// its strokes' cores are the colour).
int screenPixelsNear(QWidget* widget, const QColor& colour) {
    // The picture is taken from the screen and not from the widget, so it shows what was really
    // painted there, including anything lying over the widget. Callers first let the event loop
    // run so that the painting is done.
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), widget->width(), widget->height()).toImage();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // The three channel differences are summed: 20 + 20 + 19 = 59 still counts as near, 60
            // does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) < 60)
                ++n;
        }
    return n;
}

// Starts the program on its Pixel Map tab with two contexts, two placed fixtures and one custom
// profile. Tests open the profile editor through whileOpen, because opening it blocks until it
// closes, and read the results from the model afterwards.
class PixelMapProfilesInTheProgram : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so tests can use ui, pop and program
    // without checking them again.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(59000 + 3 * __LINE__));
        link = useProgramLink(dir, options);
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1300, 860)));
        ui = pmprogram::showPixelMapTab(*program, 5000);
        ASSERT_NE(ui, nullptr);
        // Both fixtures use the profile "LED" but have different addresses, 600 and 700. The tests
        // need this: the shared profile shows one pixel table for both, and the address field has
        // a differing value to mark.
        QVariantList fixtures{pmtest::fixture("LED", "1", 600, "Art-Net", 10, 10),
                              pmtest::fixture("LED", "1", 700, "Art-Net", 10, 20)};
        // The second context is empty, so a test can delete it and leave the fixtures of the first
        // in place. The profile made here has the three pixels that the override test expects in
        // the table.
        doc = pmtest::document({pmtest::context(QVariant(), fixtures), pmtest::context(QVariant(), {})},
                               {pmtest::profile("LED", 3)});
        ui->model().loadFixtureProfiles(doc, false, false);
        ASSERT_EQ(ui->model().loadPixelMapData(&doc), QString());
        ui->selectContextNum(1, true);
        // The document went straight into the model, so the tab is asked to rebuild the profile
        // pop-up before a test reads or chooses its items.
        ui->reloadProfileControl();
        pop = ui->findChild<QComboBox*>("profilePopUp");
        ASSERT_NE(pop, nullptr);
    }

    // The editor can be reached before it is opened, and it is the same object on each run. Tests
    // rely on this when they fetch child widgets once and use them in several runs.
    PmProfileUI& editor() { return ui->profileEditor(); }
    // `open` opens the editor and returns once it has closed, as a modal
    // window does; `steps` run while its modal loop runs. An editor the
    // steps leave open is cancelled.
    void whileOpen(const std::function<void()>& open, const std::function<void()>& steps) {
        // Tells after the run whether the steps were reached. Without it, an editor that failed to
        // open would let a test pass with none of its checks made.
        bool ran = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The timer starts before the editor opens, so early ticks find it not yet running or
            // not yet visible and wait for the next one.
            if (ran || !editor().isRunning() || !editor().isVisible()) return;
            ran = true;
            // The steps run the event loop themselves, so the timer is stopped first; further
            // ticks would have nothing to do.
            poll.stop();
            EXPECT_EQ(QApplication::activeModalWidget(), &editor());
            // A failed ASSERT inside the steps leaves only their own lambda. Control comes back
            // here and the editor is still closed by the next line.
            steps();
            // Without this, open() would not return when the steps leave the editor up. Steps that
            // already closed it, by saving or cancelling, are not followed by a second close.
            if (editor().isVisible()) editor().onCloseDialog(1);
        });
        poll.start(10);
        // Blocks while the editor's modal loop runs, and that loop is what delivers the timer's
        // ticks. When it returns, the steps have finished.
        open();
        EXPECT_TRUE(ran) << "the editor ran modally";
        EXPECT_FALSE(editor().isVisible());
        EXPECT_FALSE(editor().isRunning());
    }
    // The fixtures of the first context as plain pointers; the context's list keeps the ownership.
    // Tests call this again after an edit and do not hold on to earlier pointers.
    std::vector<PmFixture*> placed() {
        std::vector<PmFixture*> out;
        for (const auto& f : ui->model().contextList()[0]->fixtures()) out.push_back(f.get());
        return out;
    }

    // Declared before program, so it is destroyed after it: the directory with the preferences
    // file is still there while the program shuts down.
    QTemporaryDir dir;
    // Comes from useProgramLink and is not deleted here.
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<ProgramWindow> program;
    PixelMapUI* ui = nullptr;
    // A member, so it outlives SetUp, which passes its address to loadPixelMapData.
    QVariantMap doc;
    QComboBox* pop = nullptr;
};

}  // namespace

TEST_F(PixelMapProfilesInTheProgram, PopUpMenusAndMainMenu) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    // The pop-up's layout is five fixed items at 0 to 4, a separator at 5, the custom profiles
    // from 6, another separator and then the stock profiles. With "LED" as the only custom profile
    // the second separator is at 7. The other tests choose items 1 and 2 by index, so they depend
    // on the fixed part.
    const QStringList items = itemsOf(pop);
    EXPECT_EQ(items.mid(0, 5), PmFixtureBox::fixedProfileItems());
    EXPECT_EQ(items.value(5), "");  // separator
    EXPECT_EQ(items.value(6), "LED");
    EXPECT_EQ(items.value(7), "");
    EXPECT_TRUE(items.contains("Bar3")) << "stock profiles after the custom ones";
    EXPECT_GT(items.indexOf("Bar3"), 7);

    // The editor's item stands before "Commands" while the tab shows.
    QMenuBar* bar = program->window->findChild<QMenuBar*>();
    QStringList titles;
    for (QAction* a : bar->actions()) titles << a->text();
    ASSERT_TRUE(titles.contains("Pixel Map"));
    EXPECT_EQ(titles.indexOf("Pixel Map") + 1, titles.indexOf("Commands"));
    // Rebuilt explicitly, so the items read next reflect the two contexts loaded in SetUp: there
    // is an item for context 2 and none for context 3.
    ui->rebuildMainMenu();
    QStringList mainItems;
    for (QAction* a : ui->mainMenu()->actions()) mainItems << a->text();
    EXPECT_TRUE(mainItems.contains("Select Context 2"));
    EXPECT_FALSE(mainItems.contains("Select Context 3"));
    program->remote.selectTab(KeloMainWindow::kStatusTab);
    processUntil([] { return false; }, 100);
    // The condition given to processUntil just before never holds, so that call simply runs the
    // event loop for 100 ms. The tab change has then taken effect before the menu bar is read.
    EXPECT_FALSE(bar->actions().contains(ui->mainMenu()->menuAction()));
    program->remote.selectTab(KeloMainWindow::kPixelMapTab);
    processUntil([] { return false; }, 100);
    EXPECT_TRUE(bar->actions().contains(ui->mainMenu()->menuAction()));

    // The context menu: edit, re-address, rename, geometry, auto-place, and
    // "Delete Context" second with one item per context.
    placed()[0]->setMSelected(true);
    // The caller owns the returned menu, hence the unique_ptr. No mouse event is passed; the
    // fixture selected just before is what the edit item applies to.
    std::unique_ptr<QMenu> menu(ui->menuForEvent(nullptr, false, ui));
    QStringList menuItems;
    for (QAction* a : menu->actions()) menuItems << a->text();
    EXPECT_EQ(menuItems, (QStringList{"Edit Fixture(s)...   <shortcut: double-click>", "Delete Context",
                                      "Re-address multiple fixtures", "Rename multiple fixtures", "Geometry Tools",
                                      "Fixture Auto-Place"}));
    QStringList deletes;
    for (QAction* a : menu->actions()[1]->menu()->actions()) deletes << a->text();
    EXPECT_EQ(deletes, (QStringList{"Delete Context 1", "Delete Context 2"}));
    // Deletes the second, empty context. The first one keeps its fixtures, which the editor is
    // opened on further down.
    menu->actions()[1]->menu()->actions()[1]->trigger();
    EXPECT_EQ(ui->model().contextList().size(), 1u);
    EXPECT_EQ(ui->model().undoManager().undoText(), "Delete Context");

    // The merge-type pop-up of the fixture editor.
    whileOpen([&] { editor().onEditFixtures(ui->model().fixList(), ui->model().profileList()); }, [&] {
        EXPECT_EQ(itemsOf(child<QComboBox>(&editor(), "fixtureMergeType")),
                  (QStringList{"No Merge", "Full Profile", "Profile Pixels Only", "Profile Non-Pixels Force", "",
                               "One To Many:", "Single RGB 8-bit", "Single RGB 16-bit", "Single CMY 8-bit",
                               "Single CMY 16-bit", "Luma 8-bit", "Luma 16-bit"}));
        // The steps close the editor themselves, so whileOpen finds it hidden and does not cancel
        // it again.
        editor().onCloseDialog(1);
        EXPECT_FALSE(editor().isVisible());
    });
}

// Makes a profile with gaps in its channels, so that the check has something to warn about, then
// reopens it and gives it an address beyond its channels, which the check must refuse.
TEST_F(PixelMapProfilesInTheProgram, ANewProfileIsCheckedBeforeItIsSaved) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    // The editor's timer goes on while the editor runs modally.
    int ticks = 0;
    // Started before the editor opens. If the modal run held up other timers of the program, ticks
    // would stand still during the steps.
    QTimer editorTimer;
    QObject::connect(&editorTimer, &QTimer::timeout, [&] { ++ticks; });
    editorTimer.start(100);
    auto* table = child<QTableWidget>(&editor(), "editProfPixelTable");
    whileOpen([&] { choose(pop, 1); }, [&] {  // "New Profile..."
        // Answers unexpected alerts with their first button, so that one cannot block the steps.
        // What it saw is reported as failures below.
        auto stray = std::make_unique<AlertAnswers>(QStringList());
        EXPECT_EQ(editor().windowTitle(), "Create Fixture Profile");
        EXPECT_FALSE(child<PmProfileGridView>(&editor(), "editProfPixelGrid")->isVisible());
        type(child<QLineEdit>(&editor(), "editProfName"), "Four");
        // This field is the number of pixels across, not the size of one: 2 gives two table rows
        // here, as 3 and 60 give three and sixty rows in other tests.
        type(child<QLineEdit>(&editor(), "editProfFixtureWidth"), "4");
        type(child<QLineEdit>(&editor(), "editProfPixelWidth"), "2");
        auto* types = child<QComboBox>(&editor(), "editProfPixelType");
        // Types are looked up by the item's data, the value stored as "pix_type", so the order of
        // the pop-up does not matter.
        types->setCurrentIndex(types->findData(2));  // one channel
        // Set without editingFinished; the value is picked up when Generate is clicked. One
        // channel plus an offset of 1 makes a step of 2, so the two pixels land on addresses 1 and
        // 3 and the total is 3.
        child<QLineEdit>(&editor(), "editProfAddedPixelOffset")->setText("1");
        child<QPushButton>(&editor(), "editProfGenerate")->click();
        auto* total = child<QLineEdit>(&editor(), "editProfTotalChannels");
        EXPECT_EQ(total->text(), "3");
        ASSERT_EQ(table->rowCount(), 2);
        EXPECT_EQ(table->item(0, 1)->text(), "1");
        EXPECT_EQ(table->item(1, 1)->text(), "3");
        // Raises the total from 3 to 4. The pixels use only 1 and 3, which leaves 2 and 4 for the
        // warning.
        type(total, "4");
        for (const Seen& s : stray->seen)
            ADD_FAILURE() << "alert " << s.title.toStdString() << ": " << s.text.toStdString();
        // Must go before the next AlertAnswers is made. With two of them polling, both would try
        // to answer the same alert, and the wrong one could click first.
        stray.reset();
        auto* grid = child<PmProfileGridView>(&editor(), "editProfPixelGrid");
        ASSERT_TRUE(processUntil([&] { return grid->isVisible(); }, 1000));
        const QImage gridFrame = grid->grabFramebuffer();
        EXPECT_GT(drawnPixels(gridFrame), 50) << "the two pixels are drawn";
        gridFrame.save(artefactPath("pixelmap_profile_grid.png"));
        editor().grab().save(artefactPath("pixelmap_profile_new.png"));
        const int ticksBefore = ticks;
        EXPECT_TRUE(processUntil([&] { return ticks - ticksBefore >= 2; }, 3000))
            << "the 0.1 s timer fires inside the modal run";

        {
            // The block limits the life of this object, so it has gone before the one for the
            // second attempt is made. "Cancel" must leave the editor open and the model without
            // the profile.
            AlertAnswers answers({"Cancel"});
            child<QPushButton>(&editor(), "editProfCommit")->click();
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_EQ(answers.seen[0].title, "Profile Warnings");
            EXPECT_TRUE(answers.seen[0].text.startsWith(
                "WARNINGS:\nAddress 2 unpatched\nAddress 4 unpatched\n\nUnpatched addresses"))
                << answers.seen[0].text.toStdString();
            EXPECT_TRUE(answers.seen[0].text.contains("If you use the Merge feature"));
            EXPECT_EQ(answers.seen[0].buttons, (QStringList{"Save Anyway", "Cancel"}));
            EXPECT_TRUE(editor().isVisible());
            EXPECT_TRUE(ui->model().findFixtureProfile("Four").isEmpty());
        }
        AlertAnswers answers({"Save Anyway"});
        child<QPushButton>(&editor(), "editProfCommit")->click();
        EXPECT_FALSE(editor().isVisible());
    });
    const QVariantMap four = ui->model().findFixtureProfile("Four");
    ASSERT_FALSE(four.isEmpty());
    // The stored channel count is the total typed by hand, 4, and not the 3 that Generate worked
    // out.
    EXPECT_EQ(four["fix_cnt"].toInt(), 4);
    EXPECT_EQ(pop->currentText(), "Four");
    EXPECT_EQ(ui->model().undoManager().undoText(), "Edit Profile/Fixture");

    // Editing it again: an address past a profile's channels is refused
    // where it is typed; a pixel moved past the total channels cannot be
    // saved.
    whileOpen([&] { choose(pop, 2); }, [&] {  // "Edit Profile..." on the last chosen profile
        EXPECT_EQ(editor().windowTitle(), "Edit Fixture Profile");
        EXPECT_EQ(child<QLineEdit>(&editor(), "editProfName")->text(), "Four");
        // Changing the item's text has the same effect as typing in the cell. 2049 is one past the
        // limit, so the cell goes back to 3 and the profile still counts as unchanged.
        table->item(1, 1)->setText("2049");
        EXPECT_EQ(table->item(1, 1)->text(), "3");
        EXPECT_EQ(child<QLabel>(&editor(), "editProfRefusal")->text(),
                  "'2049' is outside 1 to 2048.");
        EXPECT_FALSE(editor().changesMade());
        // The highest address the cell accepts. Typing is checked only against 1 to 2048; the
        // comparison with the profile's total of 4 channels comes when saving.
        table->item(1, 1)->setText("2048");
        EXPECT_TRUE(editor().changesMade());
        // Column 0 holds the check mark of a changed row; the address is in column 1.
        EXPECT_EQ(table->item(1, 0)->text(), "\u2713");
        {
            AlertAnswers answers({"OK"});
            child<QPushButton>(&editor(), "editProfCommit")->click();
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_EQ(answers.seen[0].title, "Cannot Save Profile");
            EXPECT_TRUE(answers.seen[0].text.startsWith(
                "ERRORS:\nMax pixel address 2048 is greater than Total Channels 4\n"))
                << answers.seen[0].text.toStdString();
            EXPECT_EQ(answers.seen[0].buttons, QStringList{"OK"});
        }
        EXPECT_TRUE(editor().isVisible());
        editor().grab().save(artefactPath("pixelmap_profile_edit.png"));
        // Saving as new under its own name is refused.
        {
            AlertAnswers answers({"OK"});
            // Puts the valid address back, so that the one alert recorded is about the name and
            // not about the pixel address.
            table->item(1, 1)->setText("3");
            child<QPushButton>(&editor(), "toSaveAsNewProfile")->click();
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_EQ(answers.seen[0].text, "Profile name 'Four' already exists");
        }
        child<QPushButton>(&editor(), "editProfCancel")->click();
        EXPECT_FALSE(editor().isVisible());
    });
}

// A renamed profile marks its name with the revert check, which stands in
// the revert column left of the name as every other field's does, not over
// the start of the name.
TEST_F(PixelMapProfilesInTheProgram, TheNamesRevertCheckStandsBesideTheName) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    // "Edit Profile..." opens the profile chosen last, so "LED" has to be chosen first.
    choose(pop, pop->findText("LED"));
    whileOpen([&] { choose(pop, 2); }, [&] {  // "Edit Profile..." on "LED"
        auto* name = child<QLineEdit>(&editor(), "editProfName");
        auto* revert = child<QToolButton>(&editor(), "revert_profile_name");
        auto* level = child<QLineEdit>(&editor(), "editProfLevel");
        auto* levelRevert = child<QToolButton>(&editor(), "revert_fix_level");
        ASSERT_TRUE(name && revert && level && levelRevert);
        typeThenReturn(name, "Bar \"South\" & East");
        ASSERT_TRUE(processUntil([&] { return revert->text() == "\u2713"; }, 2000));
        processUntil([] { return false; }, 200);
        editor().grab().save(artefactPath("pixelmap_profile_renamed.png"));
        // Maps each widget into the editor's coordinates, so that widgets with different parents
        // can be compared.
        auto inEditor = [&](QWidget* w) { return QRect(w->mapTo(&editor(), QPoint(0, 0)), w->size()); };
        const QRect field = inEditor(name), check = inEditor(revert);
        EXPECT_TRUE(revert->isVisible());
        EXPECT_FALSE(check.intersects(field)) << "the check lies over the name";
        // QRect::right() is left + width - 1, so a check that touches the field without
        // overlapping it has a right edge one less than the field's left.
        EXPECT_LE(check.right(), field.left());
        EXPECT_TRUE(check.top() < field.bottom() && check.bottom() > field.top()) << "on the name's row";
        // In the same column as the other fields' checks.
        EXPECT_EQ(check.right(), inEditor(levelRevert).right());
    });
}

TEST_F(PixelMapProfilesInTheProgram, FixturesAreEditedTogetherWithTheirOverrides) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    for (PmFixture* f : placed()) f->setMSelected(true);
    std::unique_ptr<QMenu> menu(ui->menuForEvent(nullptr, false, ui));
    whileOpen([&] { menu->actions()[0]->trigger(); }, [&] {  // "Edit Fixture(s)..."
        EXPECT_EQ(editor().windowTitle(), "Edit 2 Fixtures");
        auto* address = child<QLineEdit>(&editor(), "fixtureAddress");
        // With 600 and 700 selected, the field shows the first fixture's address, and its "mixed"
        // property tells that the others differ.
        EXPECT_EQ(address->text(), "600") << "the real address, past one universe";
        EXPECT_TRUE(address->property("mixed").toBool());
        // Values that differ between the fixtures are told apart by colour.
        processUntil([] { return false; }, 300);
        EXPECT_GT(screenPixelsNear(address, toolTipColor()), 3) << "the differing address in the tool-tip colour";
        EXPECT_TRUE(child<QPushButton>(&editor(), "fixtureReAddressButton")->isEnabled());
        EXPECT_EQ(child<QComboBox>(&editor(), "editProfReference")->currentText(), "LED");
        // With placed fixtures open, a changed profile value becomes an override on each fixture
        // and not a change of the profile. The loop after the run finds 0.5 on both.
        type(child<QLineEdit>(&editor(), "editProfLevel"), "0.5");
        EXPECT_TRUE(child<QLineEdit>(&editor(), "editProfLevel")->property("overridden").toBool());
        EXPECT_TRUE(child<QPushButton>(&editor(), "editProfClearProfileOverrides")->isEnabled());
        editor().grab().save(artefactPath("pixelmap_profile_fixtures.png"));
        child<QPushButton>(&editor(), "editProfCommit")->click();
        EXPECT_FALSE(editor().isVisible());
    });
    for (PmFixture* f : placed())
        EXPECT_DOUBLE_EQ(f->mProfileOverrides().value("fix_level").toDouble(), 0.5);
    EXPECT_EQ(ui->model().undoManager().undoText(), "Edit 2 Fixture(s)");

    // A profile change that would drop pixel overrides asks first.
    QVariantMap two = pmtest::profile("Two", 2);
    ui->addProfile(two);
    for (PmFixture* f : placed()) f->setMSelected(true);
    whileOpen(
        [&] { ui->onEditFixture(); },
        [&] {
            // Switches the pixel table to the overrides. The button is found by its title, as a
            // child of the editor.
            buttonTitled(&editor(), "overrides")->click();
            auto* table = child<QTableWidget>(&editor(), "editProfPixelTable");
            ASSERT_EQ(table->rowCount(), 3);
            table->item(2, 4)->setText("9");  // park of the pixel at 7
            // One edited cell gives two overrides, because each of the two fixtures gets its own.
            EXPECT_EQ(editor().fixtures()->pixelOverrideCount(), 2);
            EXPECT_EQ(table->item(2, 0)->text(), "\u2713");
            auto* reference = child<QComboBox>(&editor(), "editProfReference");
            {
                // "Two" has no pixel at address 7, so neither of the two overrides can be carried
                // over and the alert reports 0 of 2 kept.
                AlertAnswers answers({"Cancel"});
                choose(reference, reference->findText("Two"));
                ASSERT_EQ(answers.seen.size(), 1u);
                EXPECT_EQ(answers.seen[0].title, "Profile Change");
                EXPECT_EQ(
                    answers.seen[0].text,
                    "Changed profile for 2 fixture(s).\n0 of 2 pixel array overrides were kept,\n"
                    "and the others were deleted due to non-matching 'addr' field.");
                EXPECT_EQ(answers.seen[0].buttons, (QStringList{"OK", "Cancel"}));
            }
            // After "Cancel" both the profile reference and the overrides must be as before;
            // undoing only one of them would leave overrides that do not fit the profile.
            EXPECT_EQ(editor().fixtures()->editedFixtures()[0]->mReference(), "LED");
            EXPECT_EQ(editor().fixtures()->pixelOverrideCount(), 2);
            {
                AlertAnswers answers({"OK"});
                // choose emits activated itself, so the change is asked for again whatever item
                // the box shows after the cancelled attempt.
                choose(reference, reference->findText("Two"));
                ASSERT_EQ(answers.seen.size(), 1u);
            }
            EXPECT_EQ(editor().fixtures()->editedFixtures()[0]->mReference(), "Two");
            EXPECT_EQ(editor().fixtures()->pixelOverrideCount(), 0);
            child<QPushButton>(&editor(), "editProfCommit")->click();
        });
    for (PmFixture* f : placed()) EXPECT_EQ(f->mReference(), "Two");
}

TEST_F(PixelMapProfilesInTheProgram, PixelTypesComeFromAPopUpAndAddressesRenumberTogether) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    auto* table = child<QTableWidget>(&editor(), "editProfPixelTable");
    auto* types = child<QComboBox>(&editor(), "editProfPixelType");
    // Replaces the selection through the selection model, with no mouse events, so that preparing
    // the rows cannot open the type menu or a dialog. Both ends are included: 0 and 1 select two
    // rows.
    auto selectRows = [&](int first, int last) {
        table->clearSelection();
        table->selectionModel()->select(
            QItemSelection(table->model()->index(first, 0), table->model()->index(last, 4)),
            QItemSelectionModel::Select);
    };
    // The centre is in viewport coordinates, so mouse events using it have to go to the table's
    // viewport and not to the table.
    auto cell = [&](int row, int column) { return table->visualRect(table->model()->index(row, column)).center(); };
    whileOpen([&] { choose(pop, 1); }, [&] {
        type(child<QLineEdit>(&editor(), "editProfName"), "Three");
        type(child<QLineEdit>(&editor(), "editProfFixtureWidth"), "3");
        type(child<QLineEdit>(&editor(), "editProfPixelWidth"), "3");
        types->setCurrentIndex(types->findData(2));  // one channel
        child<QPushButton>(&editor(), "editProfGenerate")->click();
        ASSERT_EQ(table->rowCount(), 3);
        // The type cells are pop-ups showing their item's title, never typed.
        const QString oneChannel = types->itemText(types->findData(2));
        EXPECT_EQ(table->item(0, 2)->text(), oneChannel);
        EXPECT_FALSE(table->item(0, 2)->flags() & Qt::ItemIsEditable);

        // A press on the type cell of a selected row opens the menu; its item
        // changes every selected pixel.
        selectRows(0, 1);
        // Row 1 is the second of the two selected rows; pressing there must keep both selected for
        // the change to reach row 0 as well.
        sendMouse(table->viewport(), QEvent::MouseButtonPress, cell(1, 2), Qt::LeftButton, Qt::LeftButton);
        sendMouse(table->viewport(), QEvent::MouseButtonRelease, cell(1, 2), Qt::LeftButton, {});
        QMenu* menu = editor().pixelTypeMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 2000));
        QStringList titles;
        for (QAction* a : menu->actions()) titles << a->text();
        EXPECT_EQ(titles, itemsOf(types));
        menu->grab().save(artefactPath("pixelmap_profile_type_menu.png"));
        QAction* threeChannels = nullptr;
        for (QAction* a : menu->actions())
            if (a->data().toInt() == 3) threeChannels = a;
        ASSERT_NE(threeChannels, nullptr);
        // Triggering the action from code does not close the pop-up menu, so it is closed
        // explicitly afterwards.
        threeChannels->trigger();
        menu->close();
        const QVariantList pixels = editor().editProfile()["pixels"].toList();
        for (int row : {0, 1}) {
            EXPECT_EQ(pixels[row].toMap()["pix_type"].toInt(), 3) << row;
            EXPECT_EQ(pixels[row].toMap()["pix_cnt"].toInt(), 3) << row;
            EXPECT_EQ(table->item(row, 2)->text(), types->itemText(types->findData(3)));
        }
        // The third pixel was not selected, so it keeps its one-channel type.
        EXPECT_EQ(pixels[2].toMap()["pix_type"].toInt(), 2);
        EXPECT_TRUE(editor().changesMade());

        // A double click on "addr" over two selected rows renumbers them from
        // a new start; the total channels grow with the last channel.
        selectRows(0, 1);
        QString title;
        // Armed before the double click, because that call returns only after the dialog has
        // closed. The lambda runs in the dialog's event loop and finishes by pressing "ok".
        QTimer::singleShot(50, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->objectName(), "PmProfilePixelRenumber");
            title = dialog->windowTitle();
            auto* from = child<VEditableTextField>(dialog, "fromAddr");
            // A start that is no number is refused with its reason.
            QString refusal;
            // The same arrangement one level deeper: Return on a bad value opens a message box
            // that blocks the key press, so the timer that reads and dismisses the box is set
            // first.
            QTimer::singleShot(50, [&] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    refusal = box->windowTitle() + ": " + box->text();
                    box->buttons().front()->click();
                }
            });
            from->setFocus();
            // Selects the whole text, so that the typed keys replace it and are not added to the
            // old number.
            QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(from, "4x");
            QTest::keyClick(from, Qt::Key_Return);
            EXPECT_EQ(refusal, "Cannot Readdress: From address: '4x' is not a number.");
            // After a refusal the field shows its earlier number again and not the rejected text.
            EXPECT_EQ(from->text(), "1");
            // A sum is taken as the number it makes.
            QTest::keyClick(from, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(from, "2*2");
            QTest::keyClick(from, Qt::Key_Return);
            EXPECT_EQ(from->text(), "4");
            dialog->grab().save(artefactPath("pixelmap_profile_renumber.png"));
            child<QPushButton>(dialog, "ok")->click();
        });
        doubleClick(table->viewport(), cell(0, 1));
        EXPECT_EQ(title, "Re-Address Multiple Pixels");
        QStringList addresses;
        for (int row = 0; row < table->rowCount(); ++row) addresses << table->item(row, 1)->text();
        // The two selected pixels have three channels each, so starting at 4 they take 4 and 7.
        // The unselected one keeps address 3 and now comes first, as the rows are in address
        // order.
        EXPECT_EQ(addresses, (QStringList{"3", "4", "7"}));
        // The last pixel starts at 7 and has three channels, 7 to 9, so the total becomes 9.
        EXPECT_EQ(child<QLineEdit>(&editor(), "editProfTotalChannels")->text(), "9");

        // One row opens no dialog (its cell is edited in place).
        selectRows(2, 2);
        bool dialog = false;
        QTimer::singleShot(50, [&] {
            // A modal widget other than the editor means that a dialog did open. It is rejected at
            // once, because the double click would otherwise not return; the failure is reported
            // afterwards.
            dialog = QApplication::activeModalWidget() != &editor();
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && d) d->reject();
        });
        doubleClick(table->viewport(), cell(2, 1));
        // Runs longer than the 50 ms timer, so the lambda has done its check before the flag is
        // read.
        processUntil([] { return false; }, 150);
        EXPECT_FALSE(dialog);
        editor().onCloseDialog(1);
    });
}

TEST_F(PixelMapProfilesInTheProgram, EachModeShowsItsStatesColoursCursorAndSelectedRow) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    auto* table = child<QTableWidget>(&editor(), "editProfPixelTable");
    auto* grid = child<PmProfileGridView>(&editor(), "editProfPixelGrid");
    auto* snap = child<QCheckBox>(&editor(), "toSnapButton");
    whileOpen([&] { choose(pop, 1); }, [&] {  // "New Profile..."
        // No pixels yet: no grid, and no overlay to snap on it.
        EXPECT_FALSE(grid->isVisible());
        EXPECT_FALSE(snap->isVisible());
        // Of the fixture box only the rotation and its label take part; the
        // other fields are disabled in the very dim colour.
        EXPECT_TRUE(child<QLineEdit>(&editor(), "editProfRotation")->isEnabled());
        EXPECT_TRUE(child<QLabel>(&editor(), "editProfRotationLabel")->isEnabled());
        auto* address = child<QLineEdit>(&editor(), "fixtureAddress");
        EXPECT_FALSE(address->isEnabled());
        EXPECT_EQ(address->palette().color(QPalette::Text), veryDimTextColor());

        typeThenReturn(child<QLineEdit>(&editor(), "editProfName"), "Sixty");
        // Sixty pixels in one line make the table much longer than its viewport, so selecting a
        // pixel in the middle has to scroll it.
        typeThenReturn(child<QLineEdit>(&editor(), "editProfFixtureWidth"), "60");
        typeThenReturn(child<QLineEdit>(&editor(), "editProfPixelWidth"), "60");
        auto* generate = child<QPushButton>(&editor(), "editProfGenerate");
        QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center());
        ASSERT_EQ(table->rowCount(), 60);
        ASSERT_TRUE(processUntil([&] { return grid->isVisible(); }, 2000));
        EXPECT_TRUE(snap->isVisible());

        // A click on a pixel of the grid selects its row, brought into the
        // table's upper part (not its middle). The cursor writes the cell
        // beside the crosshair.
        // Tall enough that the table's upper part and its middle differ.
        editor().resize(editor().width(), 980);
        processUntil([] { return false; }, 300);
        int row = 30;
        // The profile is a single line of pixels, so a pixel's column in the grid is also its row
        // in the table.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->boundsForPixel(row, 0).center().toPoint());
        EXPECT_EQ(editor().selectedPixels(), (std::set<int>{row}));
        const int height = table->viewport()->height();
        const int top = table->visualRect(table->model()->index(row, 1)).top();
        EXPECT_GE(top, 0);
        // The upper third is the limit: a row scrolled to the centre would lie near half the
        // height and fail.
        EXPECT_LT(top, height / 3) << "viewport " << height;
        // With only a few rows showing, one row would cover much of the viewport and the check on
        // the upper third would prove little.
        ASSERT_GT(height, 6 * table->rowHeight(row)) << "the table shows a few rows";
        // Column, line break, row: for this click "30" above "0".
        EXPECT_EQ(grid->cursorCellText(), QStringLiteral("%1\n0").arg(row));
        const QPixmap cursor = grid->cursor().pixmap();
        const QPixmap cross = klCrosshairCursor().pixmap();
        ASSERT_FALSE(cursor.isNull());
        // The wider picture must keep the plain crosshair's hot spot, or clicks would land beside
        // the place the cross marks.
        EXPECT_EQ(grid->cursor().hotSpot(), klCrosshairCursor().hotSpot());
        ASSERT_GT(cursor.width(), cross.width() + 4);
        const QImage image = cursor.toImage();
        // Only the part to the right of the plain crosshair's width is searched, so light pixels
        // of the cross itself are not counted. Bright and nearly opaque pixels there must be the
        // digits.
        int written = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = cross.width(); x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) > 200) ++written;
        EXPECT_GT(written, 10) << "white digits beside the crosshair";
    });

    // Fixtures on two profiles: no pixel data, and a title saying why.
    ui->addProfile(pmtest::profile("Two", 2));
    // Set directly on the placed fixture, which leaves one fixture on "LED" and one on "Two".
    placed()[1]->setMReference("Two");
    for (PmFixture* f : placed()) f->setMSelected(true);
    whileOpen([&] { ui->onEditFixture(); }, [&] {
        EXPECT_FALSE(child<QWidget>(&editor(), "editProfPixelDataBox")->isVisible());
        EXPECT_FALSE(snap->isVisible());
        auto* title = child<QLabel>(&editor(), "editProfPixelDataTitle");
        // The colour's name appears in the label's own text, so the title is marked-up text. The
        // screen check below shows that the colour is really painted.
        EXPECT_TRUE(title->text().contains(toolTipColor().name())) << title->text().toStdString();
        processUntil([] { return false; }, 300);
        EXPECT_GT(screenPixelsNear(title, toolTipColor()), 3) << "\"multiple profiles\" in the tool-tip colour";
    });
}

// The grid shows only the selected pixels in the selection colour: the
// others stay grey, the first lighter than the rest. The delete key in the
// pixel table deletes the selected pixels as the grid's does.
TEST_F(PixelMapProfilesInTheProgram, OnlySelectedPixelsShowSelectedAndTheTablesDeleteKeyDeletes) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    auto* table = child<QTableWidget>(&editor(), "editProfPixelTable");
    auto* grid = child<PmProfileGridView>(&editor(), "editProfPixelGrid");
    whileOpen([&] { choose(pop, 1); }, [&] {  // "New Profile..."
        typeThenReturn(child<QLineEdit>(&editor(), "editProfName"), "Four");
        typeThenReturn(child<QLineEdit>(&editor(), "editProfFixtureWidth"), "4");
        typeThenReturn(child<QLineEdit>(&editor(), "editProfPixelWidth"), "4");
        auto* generate = child<QPushButton>(&editor(), "editProfGenerate");
        QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center());
        ASSERT_EQ(table->rowCount(), 4);
        ASSERT_TRUE(processUntil([&] { return grid->isVisible(); }, 2000));
        // Each pixel's centre as the screen shows it.
        auto shown = [&] {
            // The grid is read from the screen, so the repaint after a click needs time to get
            // there first.
            processUntil([] { return false; }, 300);
            const QImage screen = screenImage(*grid);
            std::vector<QColor> out;
            for (int x = 0; x < 4; ++x) out.push_back(screen.pixelColor(grid->boundsForPixel(x, 0).center().toPoint()));
            return out;
        };
        auto near = [](const QColor& a, const QColor& b) {
            // The tolerance of 24 is summed over the three channels. The two greys, about 230 and
            // 166, are some 190 apart in that sum, so one cannot pass for the other.
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
        };
        const QColor first = QColor::fromRgbF(0.9f, 0.9f, 0.9f), other = QColor::fromRgbF(0.65f, 0.65f, 0.65f);
        std::vector<QColor> colours = shown();
        EXPECT_TRUE(near(colours[0], first)) << colours[0].name().toStdString();
        for (int x = 1; x < 4; ++x) EXPECT_TRUE(near(colours[size_t(x)], other)) << x << colours[size_t(x)].name().toStdString();

        // Pixel 2 is neither the first nor the last, so a highlight that spreads to its neighbours
        // or to the whole grid would show in the checks on 0, 1 and 3.
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->boundsForPixel(2, 0).center().toPoint());
        ASSERT_EQ(editor().selectedPixels(), (std::set<int>{2}));
        colours = shown();
        EXPECT_TRUE(near(colours[2], kFPColorLightHighColorAmber)) << colours[2].name().toStdString();
        EXPECT_TRUE(near(colours[0], first)) << colours[0].name().toStdString();
        for (int x : {1, 3}) EXPECT_TRUE(near(colours[size_t(x)], other)) << x << colours[size_t(x)].name().toStdString();
        grid->grab().save(artefactPath("pixelmap_profile_grid_selected.png"));

        // A row picked in the table, the delete key pressed there.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualRect(table->model()->index(1, 1)).center());
        // The click in the table replaces the grid's selection of pixel 2, so the delete below
        // removes just one pixel.
        ASSERT_EQ(editor().selectedPixels(), (std::set<int>{1}));
        // The key goes to the focused widget. Without the wait it could reach the grid, whose own
        // delete key would hide a fault in the table's.
        ASSERT_TRUE(processUntil([&] { return QApplication::focusWidget() == table; }, 2000));
        QTest::keyClick(focusedWidget(), Qt::Key_Delete);
        EXPECT_EQ(table->rowCount(), 3);
        // The selection has to be emptied with the deletion, or index 1 would now stand for the
        // pixel that moved up.
        EXPECT_TRUE(editor().selectedPixels().empty());
        // The data the grid draws from must have lost the pixel too, not just the table's rows.
        EXPECT_EQ(editor().profileToDraw().value("pixels").toList().size(), 3);
    });
}

KELO_TEST_MAIN_GUI()
