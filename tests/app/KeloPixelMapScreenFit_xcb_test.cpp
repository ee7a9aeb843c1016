// The Pixel Map tab on the screens operators have: every window its menus
// open fits a 1,280 x 800 screen with its buttons inside it, and the
// editing pane beside the map shows all of its controls at 1,600 x 1,000
// without changing its width as the tab changes state.

#include "app/PixelMapProgram.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "hud/views/KlAccordionView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/editor/PmTestingTabView.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "support/LoopbackLinkPorts.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>

#include <set>

namespace {

// Both the frame check in offScreen and the first test's main window, opened at 1200 x 760, are
// meant to stay inside this size.
const QSize kSmallScreen(1280, 800);

// Matches the menu bar entry by its shown title. A null result stops the calling test at its
// ASSERT_NE.
QMenu* pixelMapMenu(KeloMainWindow* window) {
    for (QAction* item : window->findChild<QMenuBar*>()->actions())
        if (item->menu() && item->text() == "Pixel Map") return item->menu();
    return nullptr;
}

// Takes an object name or a shown text, so one list can mix "New Profile..." with "renameItem".
// Only the menu's direct entries are searched, and the first match wins.
QAction* itemCalled(QMenu* menu, const QString& nameOrTitle) {
    for (QAction* item : menu->actions())
        if (item->objectName() == nameOrTitle || item->text() == nameOrTitle) return item;
    return nullptr;
}

// What of `window` would lie off a screen of kSmallScreen: its frame's size,
// and each visible button outside the frame.
QStringList offScreen(QWidget* window) {
    QStringList faults;
    // The frame is in global coordinates, which is why the buttons below are mapped to global
    // before the two are compared.
    const QRect frame = window->frameGeometry();
    // Without a window manager there is no title bar: leave room for one.
    const int titleBar = frame.height() == window->height() ? 30 : 0;
    // With the 30 pixels for a missing title bar, a window 770 high counts as 800 and passes,
    // while one 771 high counts as 801 and is reported.
    if (frame.width() > kSmallScreen.width() || frame.height() + titleBar > kSmallScreen.height())
        faults << QStringLiteral("%1 is %2 x %3").arg(window->objectName()).arg(frame.width()).arg(frame.height());
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (!b->isVisible()) continue;
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        // The whole button has to lie in the frame, so one that sticks out by a single pixel is
        // reported.
        if (!frame.contains(r)) faults << QStringLiteral("button '%1' outside %2").arg(b->text(), window->objectName());
    }
    return faults;
}

QAbstractButton* buttonTitled(QWidget* w, const QString& title) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text() == title) return b;
    return nullptr;
}

// A top-level window other than the main window, shown.
QWidget* shownWindow(KeloMainWindow* main) {
    // The Pixel Map menu is itself a visible top-level widget while the poll runs, so menus,
    // pop-ups and tool tips are passed over. Otherwise the menu would be taken for the window it
    // opens.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != main && w->isVisible() && !qobject_cast<QMenu*>(w) && w->isWindow() &&
            w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup)
            return w;
    return nullptr;
}

}  // namespace

// Each menu item is triggered from inside the menu's own event loop, while a timer looks for the
// window it opens, measures it and closes it. The timer is needed because a modal window blocks
// the code that opened it until something dismisses it.
TEST(PixelMapOnTheScreen, EveryWindowOfTheMenuFitsA1280By800Screen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KlE_Control_Status* link = useProgramLink(dir, loopbackLinkOptions(uint16_t(58500 + 3 * __LINE__)));
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1200, 760)));
    PixelMapUI* ui = pmprogram::showPixelMapTab(program);
    ASSERT_NE(ui, nullptr);
    QVariantList fixtures;
    // The third argument runs 1, 21, 41 and the fifth 0, 10, 20, so no two fixtures are alike.
    for (int i = 0; i < 3; ++i) fixtures << pmtest::fixture("Bar20", qint64(1), 1 + 20 * i, "Art-Net", 10 * i, 10);
    const QVariantMap doc = pmtest::document({pmtest::context(qint64(0), fixtures)}, {pmtest::profile("Bar20", 20, 1)});
    // The profiles go in before the document, whose fixtures refer to "Bar20" by name. An empty
    // string from loadPixelMapData means it reported no error.
    ui->model().loadFixtureProfiles(doc, false, true);
    ASSERT_EQ(ui->model().loadPixelMapData(&doc), QString());
    ui->selectContextNum(1, true);
    // The loop below expects every listed item to be enabled, so a context and its fixtures are
    // selected beforehand.
    ui->selectAll();
    QMenu* menu = pixelMapMenu(program.window);
    ASSERT_NE(menu, nullptr);

    const char* items[] = {"New Profile...", "Edit Fixture(s)...", "importExportItem", "readdressItem",
                           "readdressTrackingItem", "renameItem", "geometryToolsItem", "placeMultipleItem"};
    for (const char* name : items) {
        SCOPED_TRACE(name);
        QStringList faults;
        bool seen = false;
        // Modal windows are looked at inside their loop, the others once shown.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* w = shownWindow(program.window);
            if (!w || seen) return;
            // Set before the window is grabbed and closed, so that a tick run by a nested event
            // loop in between returns early instead of handling the window twice.
            seen = true;
            poll.stop();
            w->grab().save(artefactPath(QStringLiteral("pixelmap_fit_%1.png").arg(QString::fromLatin1(name).remove('.'))));
            faults = offScreen(w);
            // Cancel is preferred as the way out; a window without a visible Cancel button is
            // simply closed.
            if (QAbstractButton* cancel = buttonTitled(w, "Cancel"))
                cancel->click();
            else
                w->close();
        });
        poll.start(20);
        // Queued before exec() starts, so it runs once the menu's loop is turning. The menu is
        // closed before the trigger, so the new window does not open under the pop-up.
        QTimer::singleShot(0, menu, [&] {
            QAction* item = itemCalled(menu, QString::fromLatin1(name));
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->isEnabled());
            menu->close();
            item->trigger();
        });
        menu->exec(QPoint(100, 100));
        // A window that is not modal may appear only after exec() has returned, so the poll gets
        // more time here.
        EXPECT_TRUE(processUntil([&] { return seen; }));
        EXPECT_TRUE(faults.isEmpty()) << faults.join("; ").toStdString();
        // The next item must not start while this window is still up, or shownWindow would find
        // the old one and measure it under the wrong name.
        EXPECT_TRUE(processUntil([&] { return !shownWindow(program.window); }));
    }
}

namespace {

using pmprogram::chooseFromPopUp;

// The side pane's widgets that stick out of its sides, by object name or
// title (it scrolls up and down).
QStringList clipped(QScrollArea* pane, QWidget* window) {
    QStringList out;
    // The viewport is used rather than the scroll area, so a control hidden under the vertical
    // scroll bar counts as clipped. Both rectangles are in the window's coordinates.
    const QRect inPane(pane->viewport()->mapTo(window, QPoint(0, 0)), pane->viewport()->size());
    for (QWidget* w : pane->widget()->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->width() == 0 || w->isWindow()) continue;
        // Only the pane's own controls: a table's scrolled cells are its own.
        if (qobject_cast<QAbstractScrollArea*>(w->parentWidget())) continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        // QRect::right() is the last pixel inside: a viewport 400 wide at x = 1200 ends at 1599,
        // and a control ending at 1599 still fits.
        if (r.left() < inPane.left() || r.right() > inPane.right()) {
            QString name = w->objectName();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) name += " '" + b->text() + "'";
            out << name + "(" + w->metaObject()->className() + ")";
        }
    }
    return out;
}

}  // namespace

// One look() is taken per state of the tab, in an order where each state builds on the one before.
// Every look records the pane's width, and the widths are compared only at the end.
TEST(PixelMapOnTheScreen, TheSidePaneShowsAllItsControlsAndKeepsItsWidth) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    pmprogram::Program p;
    p.start(uint16_t(58500 + 3 * __LINE__), {"001.Show.pmap"});
    // A fatal failure inside start() returns only from start(), so the test has to stop itself
    // before using what was not set up.
    if (HasFatalFailure()) return;
    KeloMainWindow* window = p.program->window;
    window->resize(1600, 1000);
    PixelMapUI* pm = p.pm;
    QWidget* contextPane = pm->findChild<QWidget*>("contextPane");
    ASSERT_NE(contextPane, nullptr);
    QScrollArea* pane = nullptr;
    // Walks up the parents to the nearest enclosing scroll area, which is the side pane.
    for (QWidget* w = contextPane; w && !pane; w = w->parentWidget()) pane = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(pane, nullptr);
    auto* patchList = pm->findChild<QTableView*>("patchList");
    auto* groups = pm->findChild<QCheckBox*>("enableGroups");
    ASSERT_TRUE(patchList && groups);
    std::vector<int> widths;
    // Each state, after a few of the editor's ticks; `whole` names controls
    // that must show whole in the window.
    auto look = [&](const char* state, QStringList whole) {
        SCOPED_TRACE(state);
        // The condition is never true, so this always runs events for the full 600 ms and lets the
        // layout settle.
        processUntil([] { return false; }, 600);
        window->grab().save(artefactPath(QStringLiteral("pixelmap_side_pane_%1.png").arg(state)));
        widths.push_back(pane->width());
        const QStringList out = clipped(pane, window);
        EXPECT_TRUE(out.isEmpty()) << out.join(", ").toStdString();
        for (const QString& name : whole) {
            auto* w = window->findChild<QWidget*>(name);
            // A failed ASSERT here leaves only this lambda; the test goes on to its next state.
            ASSERT_NE(w, nullptr) << name.toStdString();
            EXPECT_TRUE(w->isVisible()) << name.toStdString();
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            EXPECT_TRUE(window->rect().contains(r)) << name.toStdString();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                // Measured in the button's own font, without padding, so this catches only text
                // that certainly cannot fit.
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << name.toStdString();
            }
        }
        // The patch list's last column ends inside the list.
        QHeaderView* header = patchList->horizontalHeader();
        // The last column on screen is looked up by its visual place, because the position and
        // size calls take logical indexes.
        const int last = header->logicalIndex(header->count() - 1);
        EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), patchList->viewport()->width());
        // Whole rows only, by integer division: at 24 pixels a row, 192 gives 8 and passes, 191
        // gives 7 and fails.
        EXPECT_GE(patchList->viewport()->height() / patchList->verticalHeader()->defaultSectionSize(), 8);
    };

    look("offline", {"contextY", "nudge3_10", "patchList"});
    PmSessionController& controller = pm->sessionController();
    // The menu owns its actions, so it has to stay alive while `begin` is used.
    std::unique_ptr<QMenu> menu(controller.buildConfigMenu());
    QAction* begin = itemTagged(menu.get(), PmSessionController::kTagBegin);
    ASSERT_NE(begin, nullptr);
    controller.configMenuAction(begin->data().toInt());
    // The session begins asynchronously; a server name in sessionKelo() is the sign that it runs.
    // On a timeout the begin message is printed.
    ASSERT_TRUE(processUntil([&] { return !controller.session().sessionKelo().isEmpty(); }, 15000))
        << controller.session().beginMessage().toStdString();
    auto* live = pm->findChild<QLabel*>("toProgressText");
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(processUntil([&] { return live->text() == "Live"; }, 5000));
    // The Testing box is in view while a session runs, its tab chosen.
    pmprogram::clickTestingTab(pm, PmTestingTabView::kTestingItem);
    if (HasFatalFailure()) return;
    look("live", {"contextY", "nudge3_10", "toProgressText", "patchList", "toTestingControls", "toTestNext"});
    pmprogram::clickContextTab(pm, 1);
    look("context", {"contextY", "nudge3_10", "patchList"});
    // Clicked near the left edge, on the box itself, since the middle of a wide check box can be
    // empty space that does not toggle it.
    QTest::mouseClick(groups, Qt::LeftButton, {}, QPoint(8, groups->height() / 2));
    ASSERT_TRUE(groups->isChecked());
    look("groups", {"contextY", "nudge3_10", "alwaysMergeNonPixels", "patchList"});
    pmprogram::clickContextTab(pm, 0);
    look("source", {"nudge3_10", "sourceWidth", "patchList"});
    // The merge view on KiNET_PORTOUT, chosen from the view pop-up and the
    // destinations' header: every column title and the protocol's name show
    // whole.
    pmprogram::clickTestingTab(pm, PmTestingTabView::kPlacementItem);
    if (HasFatalFailure()) return;
    auto* viewChoice = pm->findChild<QComboBox*>("patchListChoice");
    ASSERT_TRUE(viewChoice);
    chooseFromPopUp(viewChoice, "Merge");
    KlAccordionView* destinations = pm->tables()->destinationAccordion();
    pmprogram::clickAccordionHeader(pm, destinations, 2);
    if (HasFatalFailure()) return;
    // Confirms that the header click really switched the protocol before the columns are judged.
    ASSERT_EQ(pm->model().viewingProtocol(), 2);
    look("merge", {"patchList", "patchListAccordion", "destListAccordion"});
    QHeaderView* header = patchList->horizontalHeader();
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) continue;
        const QString title = patchList->model()->headerData(c, Qt::Horizontal).toString();
        // The 4 pixels are spare room: a title 60 wide needs a column of at least 64. Hidden
        // columns are skipped above.
        EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(title) + 4) << title.toStdString();
    }
    KlAccordionView* patch = pm->tables()->patchListAccordion();
    for (const auto& item : patch->items()) {
        if (item->hidden()) continue;
        // Here the spare room is 16, so a title 100 wide needs a header of at least 116.
        EXPECT_GE(item->frame().width(), patch->fontMetrics().horizontalAdvance(item->title()) + 16)
            << item->title().toStdString();
    }

    // Equal widths collapse to one entry in the set, so any state that differs fails. The message
    // gives just the first and last widths; the change may lie in a state between them.
    EXPECT_EQ(std::set<int>(widths.begin(), widths.end()).size(), 1u) << widths.front() << " then " << widths.back();
}

KELO_TEST_MAIN_GUI()
