/*
 * Checks how the coloured window and panel treat Escape, when drawing resets the shared draw
 * counter, and how the panel lays out its title line. Key events are sent straight to the window,
 * so its own handling decides whether a focused control, an overlay's button or the dialog gets
 * them. Layout is checked in exact pixels, before and after an item joins the title line.
 */
#include "hud/windows/KeloColouredWindow.h"

#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/KeloColouredPanel.h"
#include "hud/windows/NSWindow_Additions.h"
#include "platform/UserDefaults.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Colours read the contrast settings; keep them away from the real defaults.
KELO_TEMP_DEFAULTS();

// A focused control that records the keys it is sent.
struct KeyLog : QLineEdit {
    using QLineEdit::QLineEdit;
    // Accepting the key without calling the base class leaves the text unedited and keeps the key
    // from travelling back up to the window.
    void keyPressEvent(QKeyEvent* e) override {
        keys.push_back({e->key(), e->modifiers(), e->text()});
        e->accept();
    }
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };
    std::vector<Key> keys;
};

// Runs the same steps for both classes, which must agree on Escape though only the panel is used
// as a dialog here.
template <typename Window>
void expectEscapeBecomesCancelKey() {
    Window window;
    auto* field = new KeyLog(&window);
    window.show();
    field->setFocus();
    QApplication::processEvents();
    // This is the window's own focus child, which does not depend on the window being active.
    ASSERT_EQ(window.focusWidget(), field);

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    // Sent to the window, not the field: the field sees a key only if the window passes it on,
    // here as Control and a period.
    QApplication::sendEvent(&window, &esc);
    ASSERT_EQ(field->keys.size(), 1u);
    EXPECT_EQ(field->keys[0].key, Qt::Key_Period);
    EXPECT_EQ(field->keys[0].modifiers, Qt::ControlModifier);
    EXPECT_EQ(field->keys[0].text, ".");
    EXPECT_TRUE(window.isVisible());

    // With an overlay open, its Escape button takes the key instead.
    auto* overlayWindow = new QWidget(&window, Qt::Tool);
    // The property alone marks this tool window as an overlay; no real OverlayView is needed.
    overlayWindow->setProperty(kOverlayViewProperty, true);
    auto* later = new QPushButton("Later", overlayWindow);
    later->setShortcut(QKeySequence(Qt::Key_Escape));
    int laterClicks = 0;
    QObject::connect(later, &QPushButton::clicked, [&] { ++laterClicks; });
    overlayWindow->show();
    QApplication::sendEvent(&window, &esc);
    EXPECT_EQ(laterClicks, 1);
    // Still the one key from before, so the second Escape reached the button and not the field as
    // well.
    EXPECT_EQ(field->keys.size(), 1u);
}

TEST(KeloColouredWindow, EscapeBecomesCancelKeyUnlessAnOverlayTakesIt) {
    expectEscapeBecomesCancelKey<KeloColouredWindow>();
}

TEST(KeloColouredPanel, EscapeBecomesCancelKeyUnlessAnOverlayTakesIt) {
    expectEscapeBecomesCancelKey<KeloColouredPanel>();
}

TEST(KeloColouredPanel, EscapeThatNoControlTakesCancelsTheDialog) {
    // With no control inside to take the key, Escape ends in a rejection, which also hides the
    // panel.
    KeloColouredPanel panel;
    int rejected = 0;
    QObject::connect(&panel, &QDialog::rejected, [&] { ++rejected; });
    panel.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    QApplication::sendEvent(&panel, &esc);
    EXPECT_EQ(rejected, 1);
    EXPECT_FALSE(panel.isVisible());
}

TEST(KeloColouredWindow, DisplayRestartsTheDrawThrottle) {
    KeloColouredWindow window;
    window.show();
    QApplication::processEvents();
    // Showing has already been processed, so a return from 40 to 0 comes from the update below.
    gNumDrawsSinceStartTime = 40;
    window.update();
    QApplication::processEvents();
    EXPECT_EQ(gNumDrawsSinceStartTime, 0u);
}

TEST(KeloColouredPanel, TitleLineMakesRoomForItems) {
    KeloColouredPanel panel;
    panel.resize(300, 200);
    panel.setTitleBarColour(Qt::yellow);
    panel.setTitle("Patch");
    ASSERT_NE(panel.titleview(), nullptr);
    EXPECT_EQ(panel.titleview()->text(), "Patch");
    // At least as tall as the font's lines, so that nothing below the baseline is cut.
    EXPECT_EQ(panel.titleview()->geometry(),
              QRect(10, 0, 280, std::max(16, panel.titleview()->fontMetrics().height())));
    EXPECT_EQ(panel.titleview()->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    // The title goes to the label in the panel, not to the window's own title.
    EXPECT_NE(panel.windowTitle(), "Patch");
    auto* gear = new QWidget;
    gear->resize(20, 16);
    panel.addItemToTitleBar(gear, true);
    // The label gives up the item's width: 280 - 20 = 260. The item starts where the label ends,
    // at 10 + 260 = 270.
    EXPECT_EQ(panel.titleview()->width(), 260);
    EXPECT_EQ(gear->pos(), QPoint(270, 0));
    // Qt holds back resize events for hidden widgets, so the panel is shown first. The item then
    // keeps its 10 pixels from the right edge: 400 - 10 - 20 = 370.
    panel.show();
    panel.resize(400, 200);
    EXPECT_EQ(gear->pos(), QPoint(370, 0));
}

}  // namespace

KELO_TEST_MAIN_GUI()
