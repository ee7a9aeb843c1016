// The patch list and the fixture box in the live program, driven with the
// mouse and the keys: a double click on several selected rows opens the
// re-addressing dialog from the universe and address columns and the
// fixture editor elsewhere, both on all those rows; on one row the fixture
// editor opens from the cells that are not typed into, and the typed ones
// open in place. Tab takes the next universe and the next address to each
// other.

#include "app/PixelMapProgram.h"
#include "hud/views/KlAccordionView.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PmFixtureOverrides.h"
#include "pixelmap/profiles/PmProfileUI.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/MouseEvents.h"
#include "support/OperatorInput.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

using namespace pmprogram;

}  // namespace

namespace pmclicks {

// The cell editor open in `view`, if any (closed ones linger a while).
QLineEdit* cellEditor(QTableView* view) {
    for (QLineEdit* e : view->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible()) return e;
    return nullptr;
}

// What a double click brought up: the modal window's name and the number of
// fixtures it works on; it is closed without a change.
struct Opened {
    QString window;
    int fixtures = -1;
    bool inPlace = false;  // a cell editor opened instead
};

}  // namespace pmclicks

TEST(PixelMapPatchListInTheProgram, DoubleClicksOpenWhatTheirColumnAndRowsCallFor) {
    using namespace pmclicks;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    QTableView* view = pm->tables()->patchListView();
    ASSERT_TRUE(processUntil([&] { return view->model()->rowCount() == 2; }, 3000));
    auto* choice = pm->tables()->findChild<QComboBox*>("patchListChoice");
    ASSERT_NE(choice, nullptr);
    const int steps = model.undoManager().count();
    auto cell = [&](int row, const char* column) {
        return view
            ->visualRect(view->model()->index(row, int(PmPatchList::columnIds().indexOf(column))))
            .center();
    };
    auto selected = [&] {
        int n = 0;
        for (PmFixture* f : model.fixList()) n += f->mSelected() ? 1 : 0;
        return n;
    };

    const struct {
        int rows;  // selected before the double click
        int segment;
        const char* column;
        Opened expected;
    } cases[] = {
        {2, 0, "universe", {"PmArtnetRenumber", 2}},
        {2, 0, "address", {"PmArtnetRenumber", 2}},
        {2, 0, "group", {"PmProfileUI", 2}},
        {2, 1, "xpos", {"PmProfileUI", 2}},
        {1, 0, "ctx", {"PmProfileUI", 1}},
        {1, 0, "profile", {"PmProfileUI", 1}},
        {1, 1, "pixfill", {"PmProfileUI", 1}},
        {1, 2, "level", {"PmProfileUI", 1}},
        {1, 2, "rfrsh", {"PmProfileUI", 1}},
        {1, 0, "universe", {{}, -1, true}},
        {1, 1, "xpos", {{}, -1, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + c.column);
        activateWindowOf(view->window());
        if (HasFatalFailure()) return;
        choice->setFocus();
        while (choice->currentIndex() < c.segment) QTest::keyClick(choice, Qt::Key_Down);
        while (choice->currentIndex() > c.segment) QTest::keyClick(choice, Qt::Key_Up);
        // The rows chosen with clicks, the second with Shift.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell(0, "ctx"));
        if (c.rows == 2)
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, cell(1, "ctx"));
        ASSERT_EQ(selected(), c.rows);
        runFor(300);

        Opened opened;
        bool done = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            opened.window = modal->objectName();
            if (auto* editor = dynamic_cast<PmProfileUI*>(modal)) {
                if (!editor->isRunning() || !editor->fixtures()) return;
                opened.fixtures = int(editor->fixtures()->editedFixtures().size());
                editor->onCloseDialog(1);
            } else if (auto* count = modal->findChild<QLabel*>("numberOfFixtures")) {
                opened.fixtures = count->text().toInt();
                QTest::mouseClick(modal->findChild<QPushButton*>("cancel"), Qt::LeftButton);
            } else {
                modal->close();
            }
            done = true;
        });
        poll.start(20);
        doubleClick(view->viewport(), cell(c.rows - 1, c.column));
        processUntil(
            [&] {
                if (done) return true;
                opened.inPlace = cellEditor(view) != nullptr;
                return opened.inPlace;
            },
            5000);
        poll.stop();
        EXPECT_EQ(opened.window, c.expected.window);
        EXPECT_EQ(opened.fixtures, c.expected.fixtures);
        EXPECT_EQ(opened.inPlace, c.expected.inPlace);
        if (opened.inPlace) {
            QTest::keyClick(cellEditor(view), Qt::Key_Escape);
            ASSERT_TRUE(processUntil([&] { return cellEditor(view) == nullptr; }, 3000));
        }
        // The rows double-clicked stay selected.
        EXPECT_EQ(selected(), c.rows);
    }
    runFor(300);
    EXPECT_EQ(model.undoManager().count(), steps);
}

TEST(PixelMapPatchListInTheProgram, TabTakesTheNextUniverseAndAddressToEachOther) {
    using namespace pmclicks;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59700 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    pm->selectContextNum(1, true);
    auto* universe = pm->findChild<QLineEdit*>("nextUniverse");
    auto* address = pm->findChild<QLineEdit*>("nextAddress");
    ASSERT_TRUE(universe && address);
    ASSERT_TRUE(processUntil([&] { return universe->isVisible(); }, 3000));
    activateWindowOf(universe->window());
    if (HasFatalFailure()) return;
    QTest::mouseClick(universe, Qt::LeftButton, {}, universe->rect().center());
    ASSERT_TRUE(processUntil([&] { return universe->hasFocus(); }, 3000));
    QTest::keyClick(universe, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(universe, "20");
    runFor(1100);

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QLineEdit* from;
        QLineEdit* to;
    } steps[] = {
        {Qt::Key_Tab, {}, universe, address},
        {Qt::Key_Tab, {}, address, universe},
        {Qt::Key_Backtab, {}, universe, address},
        {Qt::Key_Backtab, {}, address, universe},
        {Qt::Key_Tab, Qt::ShiftModifier, universe, address},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.from->objectName().toStdString());
        ASSERT_TRUE(s.from->hasFocus());
        QTest::keyClick(s.from, s.key, s.modifiers);
        ASSERT_TRUE(processUntil([&] { return s.to->hasFocus(); }, 2000))
            << "the keyboard went to "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "nothing");
        EXPECT_EQ(s.to->selectedText(), s.to->text());
    }
    // The universe typed before the first Tab was taken.
    EXPECT_EQ(pm->fixtureBox()->nextUnivText(), "20");
    EXPECT_EQ(pm->fixtureBox()->nextUniverse(), 20);
}

// The protocols' lists: the patch list offers Art-Net and the protocols of
// the contexts loaded, the destinations all four. A header clicked in either
// shows that protocol, which the patch list then offers too.
TEST(PixelMapPatchListInTheProgram, TheAccordionsOfferTheProtocolsInUse) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(47200 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    p.writeShow({pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(1), 1)}),
                 pmtest::context(qint64(2), {pmtest::fixture("Bar3", qint64(1), 1, "KiNET_DMXOUT")}, 3)});
    if (HasFatalFailure()) return;
    p.beginSession();
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    KlAccordionView* patch = pm->tables()->patchListAccordion();
    KlAccordionView* destinations = pm->tables()->destinationAccordion();
    auto offered = [](KlAccordionView* accordion) {
        QStringList out;
        for (const auto& item : accordion->items())
            if (!item->hidden()) out << item->title();
        return out;
    };
    ASSERT_TRUE(processUntil([&] { return pm->model().contextList().size() == 2; }, 5000));
    EXPECT_EQ(offered(patch), (QStringList{"Art-Net", "KiNET_DMXOUT"}));
    EXPECT_EQ(offered(destinations), (QStringList{"Art-Net", "sACN", "KiNET_PORTOUT", "KiNET_DMXOUT"}));
    auto click = [&](KlAccordionView* accordion, int tag) { clickAccordionHeader(pm, accordion, tag); };
    QTableView* view = pm->tables()->patchListView();
    click(destinations, 1);
    EXPECT_EQ(pm->model().viewingProtocol(), 1);
    EXPECT_EQ(offered(patch), (QStringList{"Art-Net", "sACN", "KiNET_DMXOUT"}));
    EXPECT_EQ(patch->items()[patch->selectedIndex()]->title(), "sACN");
    EXPECT_EQ(view->model()->rowCount(), 0);
    click(patch, 3);
    EXPECT_EQ(pm->model().viewingProtocol(), 3);
    EXPECT_EQ(destinations->items()[destinations->selectedIndex()]->title(), "KiNET_DMXOUT");
    EXPECT_EQ(view->model()->rowCount(), 1);
    // The list shows under its own header.
    EXPECT_EQ(view->geometry().top(), int(patch->items()[3]->frame().bottom()));
    p.program->window->grab().save(artefactPath("pixelmap_patch_accordions.png"));
}

KELO_TEST_MAIN_GUI()
