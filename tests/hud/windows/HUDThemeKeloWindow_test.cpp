/*
 * Drives real windows through direct calls, sent events and processEvents(), then checks flags,
 * palettes, stored preferences and positions. WindowTest gives its tests a defaults file of their
 * own, because pins, saved frames and the throttle percentage go through UserDefaults::standard().
 * The draw throttle keeps its state in globals instead, so its test sets them by hand and a guard
 * puts them back. Focus and paint checks need the window shown and pending events handled first,
 * while placement before showing is tested on windows that stay hidden.
 */
#include "hud/windows/HUDThemeKeloWindow.h"

#include "foundation/OmLog.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/HUDThemeKeyProtocol.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/KlThumbTackButtonView.h"
#include "hud/windows/NSWindow_Additions.h"
#include "hud/windows/WindowUtilities.h"
#include "platform/UserDefaults.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <chrono>

namespace {

// googletest builds a new fixture object for each test, so each gets an empty directory, removed
// again with the object. No pin or frame stored by one test can be found by the next.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on with a
        // path in a directory that was not created.
        ASSERT_TRUE(dir_.isValid());
        UserDefaults::setStandardFile(dir_.filePath("defaults.plist"));
    }
    QTemporaryDir dir_;
};

// The reset sits in a destructor so that it also runs when a test returns early. A percentage of 0
// makes the throttle idle, so windows drawn in later tests are not slowed.
struct ThrottleGuard {
    ~ThrottleGuard() {
        gThrottlePercentage = 0;
        gNumDrawsSinceStartTime = 0;
    }
};

// Asks the throttle about a draw `elapsedMs` after its window started, with
// `draws` already counted.
bool throttleWaits(int32_t percentage, uint64_t elapsedMs, uint32_t draws) {
    // Start and current time are both made up, so the limits can be tested to the millisecond
    // without sleeping.
    constexpr uint64_t kStart = 1700000000000;
    gThrottlePercentage = percentage;
    gDrawStartTime = kStart;
    gNumDrawsSinceStartTime = draws;
    return drawThrottleShouldWait(kStart + elapsedMs);
}

TEST(DrawThrottle, WaitsOnlyAfterABurstOverrunsItsWindow) {
    ThrottleGuard guard;
    // 40 % gives a 21 ms window.
    EXPECT_FALSE(throttleWaits(40, 0, 100));  // inside the window: never
    EXPECT_FALSE(throttleWaits(40, 21, 100));
    EXPECT_FALSE(throttleWaits(40, 30, 4));  // few draws: grace up to 63 ms
    // The question itself counts the draw, 4 becoming 5. The next call starts from 5 and is
    // therefore the sixth draw, the first that has to wait between 21 and 63 ms.
    EXPECT_EQ(gNumDrawsSinceStartTime, 5u);
    EXPECT_TRUE(throttleWaits(40, 30, 5));  // sixth draw after 21 ms
    // The grace ends at three windows, 3 x 21 = 63 ms, with the limit itself still allowed: 63
    // passes and 64 waits, though no draw was counted before.
    EXPECT_FALSE(throttleWaits(40, 63, 0));
    EXPECT_TRUE(throttleWaits(40, 64, 0));  // past 63 ms even for few draws
    // 0 and values from 100 up switch the throttle off; 1000 ms and 50 draws would otherwise be
    // far over both limits.
    for (int32_t off : {0, 100, 250}) {
        EXPECT_FALSE(throttleWaits(off, 1000, 50)) << off;
        EXPECT_EQ(gNumDrawsSinceStartTime, 50u) << "an idle throttle counts nothing";
    }
    // A draw that is to pause sleeps, and a new window starts after it.
    gThrottlePercentage = 40;
    // waitIfNeeded() reads the real clock, so the window is set to have started 1000 ms ago. The
    // clock is in microseconds and the start time in milliseconds, hence the division.
    gDrawStartTime = getMicroS() / 1000 - 1000;
    gNumDrawsSinceStartTime = 50;
    const auto start = std::chrono::steady_clock::now();
    waitIfNeeded(nullptr);
    // Just a lower bound is checked, since a sleep may last longer on a busy machine.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(gNumDrawsSinceStartTime, 0u);
}

TEST_F(WindowTest, ThrottlePreferenceIsClampedAndRewritten) {
    // Accepted values run from 5 to 100, both included. Anything else becomes 100, not the nearest
    // bound, so 3 gives 100 rather than 5. A missing value and a string are refused as well, even
    // the string "50", and 100 is written back in their place.
    const struct {
        QVariant stored;
        qint64 expected;
        bool rewritten;
    } cases[] = {
        {qint64(3), 100, true},     {qint64(5), 5, false}, {qint64(100), 100, false},
        {qint64(101), 100, true},   {42.7, 42, false},     {QVariant(), 100, true},
        {QString("50"), 100, true},
    };
    for (const auto& c : cases) {
        UserDefaults::standard().setObject("ThrottlePercentage", c.stored);
        EXPECT_EQ(HUDThemeKeloWindow::throttlePercentagePreference(), c.expected)
            << c.stored.toString().toStdString();
        const QVariant after = UserDefaults::standard().object("ThrottlePercentage");
        if (c.rewritten) {
            EXPECT_EQ(after.toLongLong(), 100);
        } else {
            // An accepted value stays as stored: 42.7 is read as 42 but remains 42.7 in the
            // defaults.
            EXPECT_EQ(after, c.stored);
        }
    }
    HUDThemeKeloWindow window;
    EXPECT_EQ(window.throttlePercentage(), 0);  // not read unless asked for
    // The window has to opt in before initThrottlePercentage() takes up the preference; until then
    // its percentage is 0.
    window.setUsesThrottlePercentage(true);
    UserDefaults::standard().setObject("ThrottlePercentage", qint64(60));
    window.initThrottlePercentage();
    EXPECT_EQ(window.throttlePercentage(), 60);
}

TEST_F(WindowTest, ThemedLook) {
    HUDThemeKeloWindow window;
    EXPECT_TRUE(HUDThemeKeloWindow::isUsingDarkAppearance());
    EXPECT_EQ(window.palette().color(QPalette::Window), headerFillColor());
    EXPECT_TRUE(window.autoFillBackground());
}

// A line edit that also implements HUDThemeKeyProtocol, which is what sets it apart from the plain
// one below. Its key is fixed, so the setter ignores its argument.
struct ThemedField : QLineEdit, HUDThemeKeyProtocol {
    using QLineEdit::QLineEdit;
    QString themeKey() const override { return "gradientTheme"; }
    void setThemeKey(const QString&) override {}
};

TEST_F(WindowTest, FocusedEditorsOfThemedControlsTakeTheEditingColours) {
    HUDThemeKeloWindow window;
    auto* themed = new ThemedField(&window);
    auto* plain = new QLineEdit(&window);
    plain->move(0, 40);
    const QColor plainBase = plain->palette().color(QPalette::Base);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    // Qt gives keyboard focus to a widget only in the active window. If activation failed, the
    // colour checks would fail for a reason that has nothing to do with theming.
    ASSERT_TRUE(window.isActiveWindow());
    // Both fields get the focus in turn, so the plain one has had its chance to be recoloured and
    // must still show its old base colour.
    plain->setFocus();
    themed->setFocus();
    QApplication::processEvents();
    const HUDThemeKelo* kelo = HUDThemeKelo::instance();
    EXPECT_EQ(themed->palette().color(QPalette::Base), kelo->cellEditingFillColor());
    EXPECT_EQ(themed->palette().color(QPalette::Highlight), kelo->selectionHighlightActiveColor());
    EXPECT_EQ(plain->palette().color(QPalette::Base), plainBase);
}

TEST_F(WindowTest, PinIsRememberedPerAutosaveName) {
    // Stored before the window exists, as if left by an earlier run. The key is "isAlwaysOnTop "
    // followed by the autosave name.
    UserDefaults::standard().setObject("isAlwaysOnTop Tools", true);
    HUDThemeKeloWindow window;
    window.setFrameAutosaveName("Tools");
    EXPECT_EQ(window.alwaysOnTopAutosaveName(), "isAlwaysOnTop Tools");
    // The name is already set here, so the stored true is found and the window starts pinned, with
    // the stay-on-top flag, a pressed thumbtack and the floating colour.
    window.setPinnable(true);
    ASSERT_NE(window.thumbTackButtonView(), nullptr);
    EXPECT_TRUE(window.isAlwaysOnTop());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.thumbTackButtonView()->isChecked());
    EXPECT_EQ(window.palette().color(QPalette::Window), floatingWindowColor());

    // One click has to undo all of these together: the state, the window flag, the stored value
    // and the background colour.
    window.thumbTackButtonView()->click();  // unpin
    EXPECT_FALSE(window.isAlwaysOnTop());
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(UserDefaults::standard().boolValue("isAlwaysOnTop Tools"));
    EXPECT_EQ(window.palette().color(QPalette::Window), headerFillColor());

    window.setPinnable(false);
    EXPECT_FALSE(window.isPinnable());
    EXPECT_FALSE(window.isAlwaysOnTop());
}

TEST_F(WindowTest, PinWithoutOrWithEmptyAutosaveName) {
    HUDThemeKeloWindow unnamed;
    EXPECT_TRUE(unnamed.alwaysOnTopAutosaveName().isNull());
    unnamed.setPinnable(true);
    EXPECT_TRUE(unnamed.isAlwaysOnTop());  // no name: starts on top
    unnamed.thumbTackButtonView()->click();
    EXPECT_FALSE(unnamed.isAlwaysOnTop()) << "an unnamed window can be unpinned";

    HUDThemeKeloWindow blank;
    blank.setFrameAutosaveName("");
    EXPECT_EQ(blank.alwaysOnTopAutosaveName(), "isAlwaysOnTop ");
    // This window has a key but nothing is stored under it, so it starts unpinned, unlike the
    // unnamed one, which has no key and starts on top. Pinning it then writes to that key.
    blank.setPinnable(true);
    EXPECT_FALSE(blank.isAlwaysOnTop());
    blank.setIsAlwaysOnTop(true);
    EXPECT_TRUE(UserDefaults::standard().boolValue("isAlwaysOnTop "));
}

// Each method appends a word and, through the comma operator, returns true for "handled". The log
// thus shows both which calls came and in what order.
struct ZoomRecorder : HUDThemeKeloWindowPreviewZoomDelegate {
    bool zoomPreviewIn() override { return log += "in ", true; }
    bool zoomPreviewOut() override { return log += "out ", true; }
    bool zoomPreviewToFit() override { return log += "fit ", true; }
    std::string log;
};

TEST_F(WindowTest, PreviewZoomKeys) {
    HUDThemeKeloWindow window;
    const auto key = [](int k, Qt::KeyboardModifiers m) {
        return QKeyEvent(QEvent::KeyPress, k, m);
    };
    QKeyEvent noDelegate = key(Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_FALSE(window.performKeyEquivalent(&noDelegate));
    ZoomRecorder zoom;
    window.setPreviewZoomDelegate(&zoom);
    // Equal and Plus both zoom in, because on many keyboards the plus sign is the shifted equals
    // key. 0 fits the preview and Minus zooms out, which gives the log "in in fit out ".
    for (int k : {Qt::Key_Equal, Qt::Key_Plus, Qt::Key_0, Qt::Key_Minus}) {
        QKeyEvent e = key(k, Qt::ControlModifier);
        EXPECT_TRUE(window.performKeyEquivalent(&e));
    }
    QKeyEvent plain = key(Qt::Key_Equal, Qt::NoModifier);
    QKeyEvent other = key(Qt::Key_A, Qt::ControlModifier);
    // Zoom keys without Ctrl and other keys with Ctrl are reported as unhandled. The log check
    // that follows also shows that they did not reach the delegate.
    EXPECT_FALSE(window.performKeyEquivalent(&plain));
    EXPECT_FALSE(window.performKeyEquivalent(&other));
    EXPECT_EQ(zoom.log, "in in fit out ");

    // The base class methods report "not handled", and performKeyEquivalent() passes that on, so
    // having a delegate is not enough to consume the key.
    HUDThemeKeloWindowPreviewZoomDelegate partial;  // implements nothing
    window.setPreviewZoomDelegate(&partial);
    QKeyEvent fit = key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_FALSE(window.performKeyEquivalent(&fit));
}

// A child window holding an overlay with an Escape button.
QWidget* openOverlay(QWidget* owner, bool* cancelled) {
    // The owner is the parent, so the overlay window is deleted with it and the caller need not
    // free the result. The bool must live for as long as the button can be clicked.
    auto* overlayWindow = new QWidget(owner, Qt::Tool);
    auto* overlay = new QWidget(overlayWindow);
    // hasOverlayView() goes by this property and finds it although the overlay sits in a child
    // window, not in the owner itself.
    overlay->setProperty(kOverlayViewProperty, true);
    auto* cancel = new QPushButton("Cancel", overlay);
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(cancel, &QPushButton::clicked, [cancelled] { *cancelled = true; });
    overlayWindow->show();
    return overlayWindow;
}

TEST_F(WindowTest, EscapeClosesOverlayThenHidesPinnedWindow) {
    HUDThemeKeloWindow window;
    window.setPinnable(true);
    window.show();
    bool cancelled = false;
    openOverlay(&window, &cancelled);
    EXPECT_TRUE(hasOverlayView(&window));

    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // One press does one thing: the first closes the overlay and leaves the pinned window up, the
    // second hides the window.
    QApplication::sendEvent(&window, &esc);
    EXPECT_FALSE(hasOverlayView(&window));
    EXPECT_TRUE(window.isVisible());

    QApplication::sendEvent(&window, &esc);
    EXPECT_FALSE(window.isVisible());

    window.show();
    // With this set, Escape leaves even a pinned window on screen.
    window.setEscKeyDoesNotCancelPanel(true);
    QApplication::sendEvent(&window, &esc);
    EXPECT_TRUE(window.isVisible());

    HUDThemeKeloWindow plain;
    plain.show();
    QApplication::sendEvent(&plain, &esc);
    EXPECT_TRUE(plain.isVisible()) << "an unpinned window stays";
}

// The window hands over itself, not the text; the delegate asks it for the text and gets the
// colour through the pointer. That pointer may be null when the colour is not wanted, as the last
// check of the test does.
struct InfoBar : ToolTipWindowDelegate {
    void updateInfoBar(ToolTipWindowProtocol* window) override {
        QColor c;
        text = window->toolTipInfo(&c);
        colour = c;
    }
    QString text;
    QColor colour;
};

TEST_F(WindowTest, InfoBarTextReachesTheDelegate) {
    HUDThemeKeloWindow window;
    InfoBar bar;
    window.setDelegate(&bar);
    window.setToolTipInfo("Layer 3 opacity", Qt::yellow);
    EXPECT_EQ(bar.text, "Layer 3 opacity");
    EXPECT_EQ(bar.colour, QColor(Qt::yellow));
    EXPECT_EQ(window.toolTipInfo(nullptr), "Layer 3 opacity");
}

TEST_F(WindowTest, DeferredViewsRepaintOnceInOrder) {
    struct Counting : QWidget {
        using QWidget::QWidget;
        void paintEvent(QPaintEvent*) override { ++paints; }
        int paints = 0;
    };
    HUDThemeKeloWindow window;
    window.resize(200, 100);
    auto* view = new Counting(&window);
    view->setGeometry(0, 0, 50, 50);
    auto* hidden = new Counting(&window);
    hidden->hide();
    window.show();
    // Lets the first paint after show() happen now, so that it is not counted among the paints the
    // test asks for.
    QApplication::processEvents();
    const int before = view->paints;
    window.addViewNeedingDisplay(view);
    // The same view is added twice but painted once, and the hidden one is not painted. The second
    // displayIfNeeded() finds nothing left to do, since the first one used up the list.
    window.addViewNeedingDisplay(view);
    window.addViewNeedingDisplay(hidden);
    window.displayIfNeeded();
    EXPECT_EQ(view->paints, before + 1);
    EXPECT_EQ(hidden->paints, 0);
    window.displayIfNeeded();
    EXPECT_EQ(view->paints, before + 1);
}

TEST_F(WindowTest, LostWindowsComeBackOntoTheScreen) {
    ASSERT_NE(menuBarScreen(), nullptr);
    const QRect visible = menuBarScreen()->availableGeometry();
    HUDThemeKeloWindow lost, onScreen;
    lost.resize(120, 80);
    onScreen.resize(120, 80);
    lost.show();
    onScreen.show();
    lost.move(visible.right() + 5000, visible.bottom() + 5000);
    onScreen.move(visible.topLeft() + QPoint(200, 150));
    // Read back after the move instead of computed, so the test compares with where the window
    // really ended up.
    const QPoint stays = onScreen.pos();

    moveWindowsToVisibleScreen(&onScreen, true);  // already visible: untouched
    EXPECT_EQ(onScreen.pos(), stays);
    // A null window stands for all of them: `lost` is brought back without being named, and
    // `onScreen` stays put.
    moveWindowsToVisibleScreen(nullptr, true);
    EXPECT_TRUE(visible.intersects(lost.frameGeometry()));
    EXPECT_EQ(onScreen.pos(), stays);

    // A frame saved off screen is restored onto it.
    lost.move(visible.right() + 5000, 0);
    lost.saveFrameUsingName("Lost");
    // The window is moved away from the saved place, so the frame now has to come from the
    // defaults.
    lost.move(visible.topLeft());
    EXPECT_FALSE(lost.setFrameUsingName("Never saved"));
    // Frames are kept under "NSWindow Frame " plus the name. The third of the four values here is
    // no number, so the restore is refused, just as for a name that was not saved.
    UserDefaults::standard().setObject("NSWindow Frame Bad", "1 2 x 4");
    EXPECT_FALSE(lost.setFrameUsingName("Bad"));
    EXPECT_TRUE(lost.setFrameUsingName("Lost"));
    EXPECT_EQ(lost.size(), QSize(120, 80));
    EXPECT_TRUE(visible.intersects(lost.frameGeometry()));
}

// A window about to be shown opens within the screen's free area with its
// frame, whatever size it asks for and wherever it was put; one that cannot
// be made that small keeps its minimum size.
TEST(WindowUtilities, AWindowIsPlacedWithinTheScreenBeforeItShows) {
    const QRect visible = menuBarScreen()->availableGeometry();
    struct Case {
        const char* name;
        QSize size;
        // QPoint() is (0, 0) and isNull() is true for it, so a case that really wanted the
        // position (0, 0) would be taken for "none".
        QPoint at;  // none: where the window system would choose
    };
    // The last two cases fit the screen but stick out. A height of 360 starting 345 above the
    // bottom row ends 14 rows too low, and a width of 420 starting 100 left of the last column
    // ends 319 columns too far right.
    const Case cases[] = {
        {"taller than the screen", QSize(400, visible.height() + 200), QPoint()},
        {"wider than the screen", QSize(visible.width() + 300, 300), QPoint()},
        {"past the bottom", QSize(420, 360), visible.bottomLeft() - QPoint(0, 345)},
        {"past the right", QSize(420, 360), visible.topRight() - QPoint(100, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(c.size);
        if (!c.at.isNull()) window.move(c.at);
        placeWindowOnScreen(&window);
        EXPECT_TRUE(visible.contains(window.frameGeometry()))
            << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
        // Room is left for a frame around the contents.
        EXPECT_LT(window.height(), visible.height());
        EXPECT_LT(window.width(), visible.width());
    }
    QWidget huge;
    // The minimum width is 50 more than the screen has, so no fitting size exists; the window must
    // keep its minimum and not be squeezed below it.
    huge.setMinimumSize(visible.width() + 50, 100);
    huge.resize(huge.minimumSize());
    placeWindowOnScreen(&huge);
    EXPECT_EQ(huge.size(), huge.minimumSize());
}

}  // namespace

KELO_TEST_MAIN_GUI()
