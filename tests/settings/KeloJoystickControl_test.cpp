// The jog control with real events offscreen: typed values, clicks, drags,
// the repeat tick, arrow keys and the spring back.

#include "settings/KeloJoystickControl.h"
#include "support/MouseEvents.h"
#include "support/TestMain.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace {

// Puts a jog control and its text field in one small window and drives them with synthetic events,
// while repeat ticks are run by calling timerProc directly. Each test builds its own Jog, so no
// value carries over. The control is 200 wide, so an event at x 100 hits its middle, from which
// clicks and drags take their direction. The window owns both widgets as their parent.
struct Jog {
    Jog() {
        window.resize(300, 60);
        jog = new KeloJoystickControl(&window);
        jog->setGeometry(10, 10, 200, 20);
        field = new QLineEdit(&window);
        field->setGeometry(220, 10, 60, 20);
        jog->setHText(field);
        window.show();
    }
    // Selecting the old text first makes the keys replace it; Return then commits the entry.
    void type(const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    QWidget window;
    KeloJoystickControl* jog = nullptr;
    QLineEdit* field = nullptr;
};

TEST(KeloJoystickControl, TypedValuesRoundHalfAwayFromZero) {
    Jog j;
    QSignalSpy actions(j.jog, &KeloJoystickControl::action);
    QSignalSpy notes(j.jog, &KeloJoystickControl::floatXChanged);
    // One step is 0.1: 12.34 gives 123.4 and becomes 123, while -0.26 gives -2.6 and becomes -3,
    // where truncation would give -2. Arithmetic such as 3*2 is evaluated first.
    const struct {
        const char* text;
        int value;
        const char* shown;
    } cases[] = {{"12.34", 123, "12.3"},
                 {"-0.26", -3, "-0.3"},
                 {"3*2", 60, "6.0"},
                 // Refused: the value stays and is shown again.
                 {"junk", 60, "6.0"},
                 {"6abc", 60, "6.0"},
                 {"1e30", 60, "6.0"}};
    for (const auto& c : cases) {
        j.type(QString::fromUtf8(c.text));
        EXPECT_EQ(j.jog->xValue(), c.value) << c.text;
        EXPECT_EQ(j.field->text(), QString::fromUtf8(c.shown)) << c.text;
    }
    EXPECT_EQ(actions.size(), 3);
    EXPECT_EQ(notes.size(), 3);
    // The value already shown, and values set by the owner, notify nobody.
    j.type(j.field->text());
    j.jog->setFloatValueX(4.0f);
    EXPECT_EQ(j.jog->xValue(), 40);
    EXPECT_EQ(actions.size(), 3);

    j.jog->setRestrictRange(true);
    // 99 asks for 990 steps, which the restricted range cuts to 255.
    j.type("99");
    EXPECT_EQ(j.jog->xValue(), 255);
    j.jog->setFloatValueY(-4.0f);
    EXPECT_EQ(j.jog->yValue(), 0);
}

TEST(KeloJoystickControl, HeldStickRunsAtTheCubeOfTheDisplacement) {
    Jog j;
    QTest::mousePress(j.jog, Qt::LeftButton, {}, QPoint(100, 10));
    drag(j.jog, QPoint(105, 10));
    j.jog->timerProc();
    // A tick adds 255 times the cube of the displacement over 10 points. Five points give 255 *
    // 0.125 = 31.875; ten points then add a full 255, making 286.875. The fraction is kept between
    // ticks while xValue holds the whole part, and the sum may pass 255 because the range is not
    // restricted.
    EXPECT_NEAR(j.jog->runningX(), 31.875, 1e-3);
    EXPECT_EQ(j.jog->xValue(), 31);
    drag(j.jog, QPoint(110, 10));
    j.jog->timerProc();
    EXPECT_NEAR(j.jog->runningX(), 286.875, 1e-3);
    QTest::mouseRelease(j.jog, Qt::LeftButton, {}, QPoint(110, 10));
    // Springing back: 10 points reach 0 on the sixth halving, then it stops.
    int ticks = 0;
    // The bound of 20 ends the loop even if the timer never stops. These ticks move the stick
    // back, and the value must stay at 286.
    while (j.jog->timerActive() && ticks < 20) {
        j.jog->timerProc();
        ++ticks;
    }
    EXPECT_EQ(ticks, 6);
    EXPECT_EQ(j.jog->xValue(), 286);
}

TEST(KeloJoystickControl, ClicksAndLongPresses) {
    Jog j;
    j.jog->setDefaultValue(50);
    j.jog->setXValue(10);
    QSignalSpy actions(j.jog, &KeloJoystickControl::action);
    QTest::mouseClick(j.jog, Qt::LeftButton, {}, QPoint(180, 10));
    EXPECT_EQ(j.jog->xValue(), 11);
    QTest::mouseClick(j.jog, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(j.jog->xValue(), 10);
    QTest::mouseClick(j.jog, Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_EQ(j.jog->xValue(), 10);
    EXPECT_EQ(actions.size(), 2) << "a middle click does nothing";
    // Without setCanClick a double click restores the default; once it is on, the double clicks
    // below jump to the end of the range on their side.
    doubleClick(j.jog, QPoint(100, 10));
    EXPECT_EQ(j.jog->xValue(), 50);
    // Held for eleven ticks without moving: not a click.
    QTest::mousePress(j.jog, Qt::LeftButton, {}, QPoint(180, 10));
    for (int i = 0; i < 11; ++i) j.jog->timerProc();
    QTest::mouseRelease(j.jog, Qt::LeftButton, {}, QPoint(180, 10));
    EXPECT_EQ(j.jog->xValue(), 50);

    j.jog->setCanClick(true);
    doubleClick(j.jog, QPoint(190, 10));
    EXPECT_EQ(j.jog->xValue(), 255);
    doubleClick(j.jog, QPoint(5, 10));
    EXPECT_EQ(j.jog->xValue(), 0);
}

TEST(KeloJoystickControl, ArrowKeysOnlyUnderThePointer) {
    Jog j;
    QSignalSpy actions(j.jog, &KeloJoystickControl::action);
    j.jog->setFocus();
    QTest::keyClick(j.jog, Qt::Key_Right);
    EXPECT_EQ(j.jog->xValue(), 0) << "pointer outside";
    QTest::mouseMove(j.jog, QPoint(50, 10));
    QTest::keyClick(j.jog, Qt::Key_Right);
    EXPECT_EQ(j.jog->xValue(), 10);
    QTest::keyClick(j.jog, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(j.jog->xValue(), 9);
    QTest::keyClick(j.jog, Qt::Key_Up);
    EXPECT_EQ(j.jog->yValue(), 0) << "no y axis";
    // The three are Right, Alt+Left and Up; the first Right, with the pointer outside, reported
    // nothing.
    EXPECT_EQ(actions.size(), 3) << "the y step still reports";
    j.jog->setRestrictRange(true);
    j.jog->setXValue(250);
    QTest::keyClick(j.jog, Qt::Key_Right);
    EXPECT_EQ(j.jog->xValue(), 255);
}

TEST(KeloJoystickControl, DegenerateSettingsStayFinite) {
    Jog j;
    // Turning a value into steps divides by the scale, so a zero scale, like the infinite input
    // below, yields no usable integer. The value has to stay at 0.
    j.jog->setScale(0);
    j.jog->setFloatValueX(5);
    j.type("5");
    EXPECT_EQ(j.jog->xValue(), 0);
    j.jog->setScale(0.1f);
    j.jog->setFloatValueX(std::numeric_limits<float>::infinity());
    EXPECT_EQ(j.jog->xValue(), 0);
    // A maximum of 0 leaves no span to place the knob in. The grab forces a paint, and the check
    // is that painting gets through it.
    j.jog->setMaxValue(0);
    j.jog->grab();
}

}  // namespace

KELO_TEST_MAIN_GUI()
