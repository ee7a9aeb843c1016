/*
 * Draws pop-up button cells into small off-screen images and checks the pixels, the geometry and
 * the title they recorded, then sends events to the button and to a multi-key button. The checks
 * on titles and title rectangles depend on a draw having come first, since the cell reports those
 * from its last draw. The bezel cache is shared by the whole process, so its test compares sizes
 * with a starting count. The other state, such as selection, highlight and control size, carries
 * over from step to step within a test, so the order of the steps matters.
 */
#include "hud/cells/HUDPopUpButtonCell.h"

#include "hud/controls/HUDPopUpButton.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/controls/MultiKeyButton.h"
#include "hud/cells/PopUpImage.h"
#include "platform/UserDefaults.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessScratchFolder.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cmath>

namespace {

class PopUpTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the defaults file and the registered
    // themes are shared by the tests that follow.
    static void SetUpTestSuite() {
        static const QDir dir(kelo::test::processScratchFolder());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        registerKeloThemes();
    }
    static HUDThemeKelo* kelo() { return HUDThemeKelo::instance(); }
};

// Without a view the cell draws into a plain widget as large as the frame. Pass a table to
// exercise the path for cells inside tables.
QImage render(HUDPopUpButtonCell& cell, int w, int h, QWidget* view = nullptr) {
    QWidget own;
    own.resize(w, h);
    QImage image = canvas(w, h);
    QPainter p(&image);
    cell.drawWithFrame(p, QRectF(0, 0, w, h), view ? view : &own);
    return image;
}

bool near(const QColor& a, const QColor& b, int tolerance = 4) {
    return nearColour(a, b, tolerance);
}

// Reads the first character's colour from the last draw, so call render first. A title with no
// foreground gives an invalid colour, which matches no theme colour.
QColor titleColour(const HUDPopUpButtonCell& cell) {
    return cell.lastTitle().attributesAt(0).foreground.value_or(QColor());
}

size_t cacheSize() {
    return PopUpImage::allImages().size();
}

TEST_F(PopUpTest, ArchiveKeepsOnlyThemeKey) {
    // An empty archive is valid input and falls back to the gradient theme.
    EXPECT_EQ(HUDPopUpButtonCell::initWithCoder({})->themeKey(), "gradientTheme");
    HUDPopUpButtonCell cell;
    cell.setThemeKey("flatTheme");
    cell.setLayerKey("output 2");
    const QVariantMap archive = cell.encodeWithCoder();
    EXPECT_EQ(archive.keys(), QStringList{"themeKey"});
    EXPECT_EQ(HUDPopUpButtonCell::initWithCoder(archive)->themeKey(), "flatTheme");
}

TEST_F(PopUpTest, BezelCachedFromFortyPointsAndSharedAcrossWidths) {
    HUDPopUpButtonCell cell;
    cell.addItem("Layer");
    cell.setBackgroundStyle(1);  // a look no other test draws
    // Entries left by earlier tests stay in the cache, so only growth beyond this count means
    // anything.
    const size_t before = cacheSize();
    // The first frame is one point too narrow to be cached; the second is wide enough but only 9
    // points high.
    render(cell, 39, 26);
    render(cell, 80, 9);
    EXPECT_EQ(cacheSize(), before);
    QTableWidget table;
    table.resize(200, 100);
    // 120 by 26 is large enough for the cache, so the table is the only reason that no entry
    // appears.
    render(cell, 120, 26, &table);
    EXPECT_EQ(cacheSize(), before) << "cells in tables are drawn directly";

    const QImage first = render(cell, 40, 26);
    ASSERT_EQ(cacheSize(), before + 1);
    // New entries go to the end, so the last one belongs to the draw just made. The pointer is
    // kept to show later that the entry was not replaced.
    const PopUpImage* entry = PopUpImage::allImages().back().get();
    ASSERT_TRUE(entry->backgroundImg);
    EXPECT_EQ(entry->bstate.height, 26);
    // The width is not part of the match: 160 points reuse the entry made at 40. Columns 30 and
    // 150 are compared because both lie 10 points from the right edge.
    const QImage wide = render(cell, 160, 26);
    EXPECT_EQ(cacheSize(), before + 1);
    // The stretched bezel keeps its caps: the arrow column looks the same,
    // and does not spread into the body of a wider pop-up.
    EXPECT_EQ(first.pixelColor(30, 12), wide.pixelColor(150, 12));
    EXPECT_EQ(wide.pixelColor(60, 12), wide.pixelColor(120, 12));
    EXPECT_NE(wide.pixelColor(120, 12), wide.pixelColor(150, 12));

    // Disabling the cell and changing its control size each need a bezel of their own, which makes
    // three entries with the first.
    cell.setEnabled(false);
    render(cell, 100, 26);
    cell.setEnabled(true);
    cell.setControlSize(1);
    render(cell, 100, 26);
    EXPECT_EQ(cacheSize(), before + 3);
    EXPECT_EQ(PopUpImage::allImages()[before].get(), entry);
}

TEST_F(PopUpTest, BezelRectFollowsControlSize) {
    HUDPopUpButtonCell cell;
    cell.addItem("A");
    // Sizes 0 and 3 share one bezel. Size 2 is the lowest and also starts a point higher, at 0.5
    // instead of 1.5.
    struct Case {
        int size;
        QRectF bezel;
    };
    const Case cases[] = {
        {0, {0.5, 1.5, 97, 20}},
        {3, {0.5, 1.5, 97, 20}},
        {1, {0.5, 1.5, 97, 16}},
        {2, {0.5, 0.5, 97, 13}},
    };
    // All drawn in frames of one height: each size still gets its own height.
    for (const Case& c : cases) {
        cell.setControlSize(c.size);
        render(cell, 100, 26);
        EXPECT_EQ(cell.bezelRect(QRectF(0, 0, 100, 26)), c.bezel) << "size " << c.size;
    }
    cell.setControlSize(0);
    QTableWidget table;
    QImage image = canvas(100, 26);
    QPainter p(&image);
    cell.drawWithFrame(p, QRectF(0, 0, 100, 26), &table);
    // bezelRect takes only the frame, so the table has to be set as the control view first. The
    // bezel then sits two points higher, at -0.5 instead of 1.5.
    cell.setControlView(&table);
    EXPECT_EQ(cell.bezelRect(QRectF(0, 0, 100, 26)).y(), -0.5);
}

TEST_F(PopUpTest, PullDownShowsOneArrowPopUpTwo) {
    HUDPopUpButtonCell cell;
    // Draws the arrows alone, with no bezel behind them, so alpha tells arrow from gap.
    auto arrows = [&](bool pullsDown) {
        cell.setPullsDown(pullsDown);
        QImage image = canvas(15, 20);
        QPainter p(&image);
        cell.drawArrowsInRect(p, QRectF(0, 0, 15, 20));
        return image;
    };
    // Going down the middle column, there is ink at 6 and 13 and a clear gap at 10. The single
    // pull-down arrow reverses this, with ink at 10 only.
    const QImage popUp = arrows(false);
    EXPECT_GT(popUp.pixelColor(7, 6).alpha(), 128);
    EXPECT_EQ(popUp.pixelColor(7, 10).alpha(), 0);
    EXPECT_GT(popUp.pixelColor(7, 13).alpha(), 128);
    EXPECT_RGB(popUp.pixelColor(7, 6), kelo()->textColor());

    const QImage pullDown = arrows(true);
    EXPECT_EQ(pullDown.pixelColor(7, 5).alpha(), 0);
    EXPECT_GT(pullDown.pixelColor(7, 10).alpha(), 128);
    EXPECT_EQ(pullDown.pixelColor(7, 14).alpha(), 0);

    cell.setEnabled(false);
    EXPECT_RGB(arrows(false).pixelColor(7, 6), kelo()->disabledTextColor());
}

TEST_F(PopUpTest, TitleColourFollowsState) {
    HUDPopUpButtonCell cell;
    cell.addItems({"Mix 1", "Mix 2"});
    cell.selectItemAtIndex(1);
    render(cell, 120, 26);
    EXPECT_EQ(cell.lastTitle().string(), "Mix 2");
    EXPECT_RGB(titleColour(cell), kelo()->textColor());

    // A disabled item shown in an enabled pop-up.
    cell.setItemEnabled(1, false);
    render(cell, 120, 26);
    EXPECT_RGB(titleColour(cell), kelo()->placeholderTextColor());
    // The item is enabled again so that the next colour comes from the highlight alone.
    cell.setItemEnabled(1, true);

    cell.setHighlighted(true);
    render(cell, 120, 26);
    EXPECT_RGB(titleColour(cell), kelo()->selectionTextInActiveColor());
    cell.setHighlighted(false);

    cell.setEnabled(false);
    render(cell, 120, 26);
    EXPECT_RGB(titleColour(cell), kelo()->disabledTextColor());

    // The cell is still disabled here, so red shows that an explicit colour wins over the disabled
    // one.
    cell.setAttributedColor(QColor(255, 0, 0));
    render(cell, 120, 26);
    EXPECT_RGB(titleColour(cell), QColor(255, 0, 0));

    // A pull-down's title is its first item.
    cell.setPullsDown(true);
    // Item 1 is still selected, yet the title comes from item 0.
    render(cell, 120, 26);
    EXPECT_EQ(cell.lastTitle().string(), "Mix 1");

    // No items: no title.
    cell.removeAllItems();
    render(cell, 120, 26);
    EXPECT_TRUE(cell.lastTitle().isEmpty());
}

TEST_F(PopUpTest, TitleFitsBesideArrowsAndImage) {
    HUDPopUpButtonCell cell;
    cell.addItem("Background movie of the second act, network copy");
    render(cell, 120, 26);
    const QRectF bezel = cell.bezelRect(QRectF(0, 0, 120, 26));
    EXPECT_DOUBLE_EQ(cell.lastTitleRect().x(), bezel.x() + 11);
    // The title starts 11 points into the bezel, so giving up 23 in all leaves at least 12 free on
    // its right for the arrows.
    EXPECT_LE(cell.lastTitleRect().width(), bezel.width() - 23);
    EXPECT_LT(cell.lastTitle().length(), 49) << "abbreviated";
    EXPECT_LT(cell.lastTitle().attributesAt(0).expansion.value_or(0), 0) << "condensed";

    QImage icon(10, 10, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::red);
    cell.setImage(icon);
    cell.setImagePosition(kImageLeft);
    const QImage left = render(cell, 120, 26);
    // The image is 10 points wide and moves the title by just that much, from 11 to 21.
    EXPECT_DOUBLE_EQ(cell.lastTitleRect().x(), bezel.x() + 21);
    EXPECT_RGB(left.pixelColor(9, 12), QColor(Qt::red));

    cell.setImagePosition(kImageRight);
    const QImage right = render(cell, 120, 26);
    EXPECT_FALSE(near(right.pixelColor(9, 12), QColor(Qt::red)));
    EXPECT_RGB(right.pixelColor(100, 12), QColor(Qt::red));

    cell.setImagePosition(kImageOnly);
    render(cell, 120, 26);
    // Drawing the image alone still updates the title rectangle, to zero width.
    EXPECT_EQ(cell.lastTitleRect().width(), 0);
}

TEST_F(PopUpTest, PopUpButtonMenuAndKeys) {
    HUDPopUpButton button;
    button.resize(120, 26);
    button.addItems({"One", "Two", "Three"});
    button.cell()->setItemEnabled(1, false);
    int activated = -1;
    QObject::connect(&button, &HUDPopUpButton::activated, [&](int i) { activated = i; });

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The press returns with the menu still open, so its actions can be inspected and triggered
    // from here.
    QApplication::sendEvent(&button, &press);
    ASSERT_TRUE(button.menu());
    EXPECT_TRUE(button.cell()->isHighlighted());
    const auto actions = button.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_FALSE(actions[1]->isEnabled());
    // Nothing has been selected yet, so the check mark shows that adding items makes the first one
    // current.
    EXPECT_TRUE(actions[0]->isChecked());
    actions[2]->trigger();
    EXPECT_EQ(button.currentIndex(), 2);
    EXPECT_EQ(activated, 2);
    // The highlight lasts as long as the menu is open and goes when it closes.
    button.menu()->close();
    EXPECT_FALSE(button.cell()->isHighlighted());

    // Up skips the disabled item.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(&button, &up);
    // One press moves from 2 past the disabled 1 to 0.
    EXPECT_EQ(button.currentIndex(), 0);

    // A pull-down lists the items after its title and keeps its selection.
    button.cell()->setPullsDown(true);
    button.showMenu();
    ASSERT_TRUE(button.menu());
    ASSERT_EQ(button.menu()->actions().size(), 2);
    // The title item has no action, so menu position 1 stands for item 2.
    button.menu()->actions()[1]->trigger();
    EXPECT_EQ(activated, 2);
    EXPECT_EQ(button.currentIndex(), 0);
    button.menu()->close();
}

TEST_F(PopUpTest, MultiKeyButtonAnswersPeriod) {
    QWidget window;
    QWidget* panel = new QWidget(&window);
    // The button lives on the stack but has a parent. Declared after the window, it is destroyed
    // first and leaves the panel before the panel deletes its children.
    MultiKeyButton button("Cancel", panel);
    button.setKeyEquivalent(QKeySequence(Qt::Key_Escape));
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    // Also checks that the return value agrees with the signal: a key counts as handled exactly
    // when it caused one more click.
    auto press = [&](int key, Qt::KeyboardModifiers modifiers) {
        const int before = clicks;
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        const bool handled = button.performKeyEquivalent(&event);
        EXPECT_EQ(handled, clicks == before + 1);
        return handled;
    };
    // Period clicks when plain or with Shift, and so does the greater-than key with Shift.
    // Control, Meta, Alt and Keypad each block it. Escape clicks because it is the button's own
    // key equivalent, so the period works in addition to it.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool clicks;
    };
    const Case cases[] = {
        {Qt::Key_Period, Qt::NoModifier, true},      {Qt::Key_Greater, Qt::ShiftModifier, true},
        {Qt::Key_Period, Qt::ShiftModifier, true},   {Qt::Key_Period, Qt::ControlModifier, false},
        {Qt::Key_Period, Qt::MetaModifier, false},   {Qt::Key_Period, Qt::AltModifier, false},
        {Qt::Key_Period, Qt::KeypadModifier, false}, {Qt::Key_Comma, Qt::NoModifier, false},
        {Qt::Key_A, Qt::NoModifier, false},          {Qt::Key_Escape, Qt::NoModifier, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(press(c.key, c.modifiers), c.clicks)
            << "key " << c.key << " modifiers " << int(c.modifiers);
    }

    button.setEnabled(false);
    EXPECT_FALSE(press(Qt::Key_Period, Qt::NoModifier));
    button.setEnabled(true);
    // Hiding the parent is enough to stop the button. The window is never shown, so the keys
    // accepted above prove that being off screen does not count as hidden.
    panel->setHidden(true);
    EXPECT_FALSE(press(Qt::Key_Period, Qt::NoModifier));
    panel->setHidden(false);
    // The button is enabled and its panel unhidden again, so the event type is the only reason to
    // refuse.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Period, Qt::NoModifier);
    EXPECT_FALSE(button.performKeyEquivalent(&release));
}

}  // namespace

KELO_TEST_MAIN_GUI()
