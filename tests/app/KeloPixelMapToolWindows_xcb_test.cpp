// The Pixel Map tab's geometry-tools and place-multiple windows in a live
// session of the program: themed windows whose pin keeps them over the map
// until the operator unpins them, and whose number fields record a typed sum
// in the tab's log, as the tab's own fields do. And the map's part in the
// main window's info bar.

#include "app/PixelMapProgram.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/KlThumbTackButtonView.h"
#include "hud/windows/KlLogUI.h"
#include "hud/windows/ToolTipWindowProtocol.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmGeometryToolsWindow.h"
#include "pixelmap/tools/PmPlaceMultipleWindow.h"
#include "support/DecimalCommaLocale.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <optional>

namespace {

using namespace pmprogram;

}  // namespace

namespace pmtoolwindows {

// The lines of the tab's log history.
QStringList logLines(PixelMapUI* pm) {
    QStringList lines;
    for (const KlLogEntry& entry : pm->klLogUI()->logMessages()) lines << entry.log;
    return lines;
}

// The log lines `added` hold the one sum line `logged`, or none when null.
void expectSumLogged(const QStringList& added, const char* logged) {
    const qsizetype sums = std::count_if(added.begin(), added.end(), [](const QString& line) {
        return line.startsWith("textViewArithmetic:");
    });
    if (logged) {
        EXPECT_TRUE(added.contains(logged)) << added.join(" | ").toStdString();
        EXPECT_EQ(sums, 1);
    } else {
        EXPECT_EQ(sums, 0) << added.join(" | ").toStdString();
    }
}

// The pin as the X screen shows it: some of its pixels stand out from the
// window's own background beside it.
bool pinShowsOnScreen(HUDThemeKeloWindow* window) {
    KlThumbTackButtonView* pin = window->thumbTackButtonView();
    const QPoint at = pin->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x() - pin->width(), at.y(), 2 * pin->width(), pin->height())
                            .toImage();
    if (shot.isNull()) return false;
    const QColor ground = shot.pixelColor(2, shot.height() / 2);
    int standing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = pin->width(); x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) > 60)
                ++standing;
        }
    return standing >= 4;
}

// A window opened from the menu is pinned; a click on its pin unpins it, and
// opening it from the menu again leaves it unpinned.
void pinnedUntilUnpinned(QWidget* main, const char* item, HUDThemeKeloWindow* window) {
    choosePixelMapItem(main, item);
    ASSERT_TRUE(processUntil([&] { return window->isVisible(); }, 3000)) << item;
    KlThumbTackButtonView* pin = window->thumbTackButtonView();
    ASSERT_NE(pin, nullptr) << item;
    EXPECT_TRUE(pin->isVisible()) << item;
    EXPECT_TRUE(window->isAlwaysOnTop()) << item;
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint) << item;
    runFor(400);
    EXPECT_TRUE(pinShowsOnScreen(window)) << item;
    QTest::mouseClick(pin, Qt::LeftButton, {}, pin->rect().center());
    ASSERT_TRUE(processUntil([&] { return window->isVisible(); }, 3000)) << item;
    EXPECT_FALSE(window->isAlwaysOnTop()) << item;
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint) << item;
    choosePixelMapItem(main, item);
    runFor(300);
    EXPECT_TRUE(window->isVisible()) << item;
    EXPECT_FALSE(window->isAlwaysOnTop()) << item;
    EXPECT_TRUE(window->thumbTackButtonView()->isVisible()) << item;
}

// A text typed into a field and taken with Return, after a second of the
// program's tick and link; a refusal's alert is answered.
void typeAndReturn(VEditableTextField* field, const char* text, bool refused) {
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    runFor(1100);
    if (refused)
        EXPECT_FALSE(alertOf([&] { QTest::keyClick(field, Qt::Key_Return); }).isEmpty());
    else
        QTest::keyClick(field, Qt::Key_Return);
    runFor(200);
}

}  // namespace pmtoolwindows

TEST(PixelMapToolWindowsInTheProgram, PinnedUntilUnpinnedAndSumsAreLogged) {
    using namespace pmtoolwindows;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(45000 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    QWidget* main = p.program->window;

    pinnedUntilUnpinned(main, "geometryToolsItem", pm->bulkTools().geometryWindow());
    if (HasFatalFailure()) return;
    pinnedUntilUnpinned(main, "placeMultipleItem", pm->bulkTools().placeMultipleWindow());
    if (HasFatalFailure()) return;

    // Sums taken show as their numbers and are written in the tab's log;
    // plain numbers and refused texts are not.
    struct Case {
        QWidget* window;
        const char* field;
        const char* typed;
        const char* shown;
        const char* logged;  // null: no line
        bool refused = false;
        bool german = false;  // typed in de_DE: shown so, logged in C notation
    };
    const Case cases[] = {
        {pm->bulkTools().geometryWindow(), "moveFactor", "2*3", "6", "textViewArithmetic: 2*3 = 6"},
        {pm->bulkTools().geometryWindow(), "rotFactor", "45", "45", nullptr},
        {pm->bulkTools().placeMultipleWindow(), "placeRows", "1+2", "3", "textViewArithmetic: 1+2 = 3"},
        {pm->bulkTools().placeMultipleWindow(), "placeColumns", "2+x", "2", nullptr, true},
        {pm->bulkTools().geometryWindow(), "moveFactor", "2,5+0,25", "2,75", "textViewArithmetic: 2,5+0,25 = 2.75",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::optional<DecimalCommaLocale> german;
        if (!enterDecimalCommaLocaleFor(c.german, german)) continue;
        auto* field = c.window->findChild<VEditableTextField*>(c.field);
        ASSERT_NE(field, nullptr);
        c.window->activateWindow();
        const qsizetype before = logLines(pm).size();
        typeAndReturn(field, c.typed, c.refused);
        EXPECT_EQ(field->text(), c.shown);
        expectSumLogged(logLines(pm).mid(before), c.logged);
    }
    pm->bulkTools().geometryWindow()->close();
    pm->bulkTools().placeMultipleWindow()->close();
}

// The context and source panes' fields write the sums they take in the
// tab's log as the tool windows' fields do; plain numbers are no sums.
TEST(PixelMapToolWindowsInTheProgram, ThePanesFieldsLogTheirSums) {
    using namespace pmtoolwindows;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(45000 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    const struct {
        bool sourceTab;
        const char* field;
        const char* typed;
        const char* logged;  // null: no line
    } cases[] = {
        {false, "contextX", "10+5", "textViewArithmetic: 10+5 = 15"},
        {false, "contextX", "20", nullptr},
        {true, "sacnPriority", "1+2", "textViewArithmetic: 1+2 = 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.sourceTab)
            pm->contextTabView()->selectTabViewItemAtIndex(0);
        else
            pm->selectContextNum(1, true);
        auto* field = pm->findChild<QLineEdit*>(c.field);
        ASSERT_TRUE(field && processUntil([&] { return field->isVisible(); }, 3000)) << c.field;
        pm->window()->activateWindow();
        QApplication::setActiveWindow(pm->window());
        const qsizetype before = logLines(pm).size();
        typeOverThenReturn(field, c.typed);
        if (HasFatalFailure()) return;
        runFor(300);
        expectSumLogged(logLines(pm).mid(before), c.logged);
    }
}

// The place-multiple window names the profile it places: the one chosen on
// the pop-up beside the map, also when it is chosen while the window shows.
TEST(PixelMapToolWindowsInTheProgram, PlaceMultipleNamesTheProfileChosen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(45000 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    pm->selectContextNum(1, true);
    auto* profiles = pm->findChild<QComboBox*>("profilePopUp");
    ASSERT_NE(profiles, nullptr);
    QStringList names;
    for (int i = PmFixtureBox::kFirstProfileItem; i < profiles->count(); ++i)
        if (!profiles->itemText(i).isEmpty()) names << profiles->itemText(i);
    ASSERT_GE(names.size(), 2);
    chooseFromPopUp(profiles, names[0]);
    if (HasFatalFailure()) return;
    choosePixelMapItem(p.program->window, "placeMultipleItem");
    PmPlaceMultipleWindow* place = pm->bulkTools().placeMultipleWindow();
    ASSERT_TRUE(processUntil([&] { return place->isVisible(); }, 3000));
    auto* label = place->findChild<QLabel*>("placeMultipleProfile");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), names[0]);
    for (const QString& name : {names[1], names[0]}) {
        pm->window()->activateWindow();
        QApplication::setActiveWindow(pm->window());
        chooseFromPopUp(profiles, name);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(processUntil([&] { return label->text() == name; }, 2000)) << label->text().toStdString();
    }
    place->close();
}

TEST(PixelMapToolWindowsInTheProgram, LeavingTheMapClearsTheWindowsInfoBar) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(45000 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    auto* window = dynamic_cast<ToolTipWindowProtocol*>(p.program->window);
    ASSERT_NE(window, nullptr);
    QWidget* map = p.pm->pixelMapView()->viewport();
    QWidget* elsewhere = p.pm->tables()->patchListView()->viewport();
    QTest::mouseMove(map, map->rect().center());
    runFor(300);
    window->setToolTipInfo("a cell of another view", Qt::red);
    QTest::mouseMove(elsewhere, elsewhere->rect().center());
    runFor(300);
    EXPECT_TRUE(window->toolTipInfo(nullptr).isEmpty()) << window->toolTipInfo(nullptr).toStdString();
}

KELO_TEST_MAIN_GUI()
