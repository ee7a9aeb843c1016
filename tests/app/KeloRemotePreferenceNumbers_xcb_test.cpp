// Number preferences typed in the program's Preferences tab, as the operator
// types them, against a simulated server on loopback: what the server holds
// after each Return, and what the tab says about a value it refuses.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloStatusLine.h"
#include "app/PreferencesProgram.h"
#include "app/TypedSums.h"
#include "foundation/NumberReader.h"
#include "hud/views/HUDScrollView.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDSearchField.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/OverlayView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KlRemoteControlList.h"
#include "settings/KlRemoteControlListView.h"
#include "settings/KlRemoteControlPanel.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "support/AlertProbe.h"
#include "support/KeloServerSim.h"
#include "support/KeyEvents.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A whole-number preference takes no fraction, a separator only where the
// locale groups digits; an emptied field asks for a number. A refused value
// is said at its row and the server keeps what it held; a value taken
// reaches the server as typed and the tab shows what the server holds.
TEST_F(PreferencesProgram, NumberPreferencesReachTheServerOnlyAsNumbersOfTheirKind) {
    const struct {
        const char* key;
        const char* typed;
        const char* said;  // null: taken
    } cases[] = {
        {"layerCount", "4.5", "'4.5' is not a whole number."},
        {"layerCount", "1,2", "New value '1,2' is not a number.\nMinimum is 1, Maximum is 24"},
        {"layerCount", "", "A number is needed."},
        {"DMX_Univ", "7.5", "'7.5' is not a whole number."},
        {"frameRate", "2,5",
         "New value '2,5' is not a number.\nMinimum is 1.000, Maximum is 120.000"},
        {"masterLevel", "0,5",
         "New value '0,5' is not a number.\nMinimum is 0.000, Maximum is 1.000"},
        // A number too long to write out on a line is named as typed, a
        // long text by its start and end.
        {"frameRate", "1e300",
         "New value '1e300' out of range.\nMinimum is 1.000, Maximum is 120.000"},
        {"frameRate", "1000000000000000000000000000000000000000000000",
         "New value '100000000000000000000000\u2026000000000000' out of range.\nMinimum is 1.000, "
         "Maximum is 120.000"},
        {"layerCount", "99999999999999999999",
         "New value '99999999999999999999' out of range.\nMinimum is 1, Maximum is 24"},
        {"layerCount", "12", nullptr},
        {"DMX_Univ", "7", nullptr},
        {"masterLevel", "0.5", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " '" + c.typed + "'");
        const QString before = held(c.key);
        typeInto(c.key, c.typed);
        if (c.said) {
            ASSERT_TRUE(processUntil([&] { return popOvers().contains(c.said); }, 3000))
                << popOvers().join('|').toStdString();
            runFor(300);
            EXPECT_EQ(held(c.key), before) << "the server keeps its value";
            EXPECT_EQ(shown(c.key), before);
        } else {
            ASSERT_TRUE(processUntil([&] { return held(c.key) == c.typed; }, 3000))
                << held(c.key).toStdString();
            EXPECT_TRUE(processUntil([&] { return shown(c.key) == held(c.key); }, 3000))
                << shown(c.key).toStdString();
        }
    }
    program->window->grab().save(artefactPath("preferences_program_numbers.png"));
}

// A universe past the last one the patch leaves room for is lowered to it,
// stored and sent so: the field, which still has the keys, shows that at
// once, as it shows a value taken as typed.
TEST_F(PreferencesProgram, AFieldShowsTheValueStoredAfterItsReturn) {
    VEditableTextField* field = panel->leftView()->textField();
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"7", "7"}, {"40000", "32765"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto("DMX_Univ", c.typed);
        ASSERT_TRUE(processUntil([&] { return held("DMX_Univ") == c.stored; }, 3000))
            << held("DMX_Univ").toStdString();
        EXPECT_TRUE(processUntil([&] { return field->text() == c.stored; }, 3000))
            << field->text().toStdString();
        EXPECT_EQ(field->property("key").toString(), "DMX_Univ");
    }
}

// A text typed into a number preference means one number in either locale,
// which the server receives, or is refused at its row and the server keeps
// what it held: a typo is never sent as 0, a sum never read with the other
// locale's point.
TEST_F(PreferencesProgram, TypedSumsReachTheServerAsOneNumberOrAreRefused) {
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    for (const char* locale : kTypedSumLocales) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        for (const TypedSum& sum : typedSums("50", 50, "100+50", 150)) {
            SCOPED_TRACE(std::string(locale) + " " + sum.typed);
            // The frame rate takes 1 to 120.
            const std::optional<double> meant = sum.meaning(locale);
            const bool taken = meant && *meant >= 1 && *meant <= 120;
            const QString was = held("frameRate");
            typeInto("frameRate", sum.typed);
            if (taken) {
                ASSERT_TRUE(
                    processUntil([&] { return held("frameRate").toDouble() == *meant; }, 3000))
                    << held("frameRate").toStdString();
                EXPECT_EQ(held("frameRate"), QString::number(*meant)) << "in the server's notation";
            } else {
                const auto said = [&] {
                    const QString all = popOvers().join('|');
                    return all.contains(QStringLiteral("'%1'").arg(sum.typed)) ||
                           all.contains("out of range");
                };
                ASSERT_TRUE(processUntil(said, 3000)) << popOvers().join('|').toStdString();
                runFor(300);
                EXPECT_EQ(held("frameRate"), was) << popOvers().join('|').toStdString();
            }
            clickRow("layerCount");
            processUntil([&] { return popOvers().isEmpty(); }, 2000);
        }
    }
    // A plain German decimal is the number the same text with "+0" is.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    typeInto("frameRate", "2,5");
    EXPECT_TRUE(processUntil([&] { return held("frameRate") == "2.5"; }, 3000))
        << held("frameRate").toStdString() << popOvers().join('|').toStdString();
}

// A typed text is read once, in the operator's notation: the server holds
// the number it means there, or the row refuses it and quotes it as typed.
// Each row shows its value in the notation its field reads back, so that
// what a row shows, typed back, is the value it holds.
TEST_F(PreferencesProgram, TypedNumbersAreReadOnceInTheOperatorsNotation) {
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    // Output Width: a whole number from 320 to 7680; Layers: 1 to 24;
    // Frame Rate: a real number from 1 to 120.
    const struct {
        const char* locale;
        const char* key;
        const char* typed;
        const char* held;  // null: refused
        const char* said;
    } cases[] = {
        {"de_DE", "outputWidth", "1,234", nullptr, "'1,234' is not a whole number."},
        {"de_DE", "outputWidth", "12,345", nullptr, "'12,345' is not a whole number."},
        {"de_DE", "layerCount", "0,125", nullptr, "'0,125' is not a whole number."},
        {"de_DE", "layerCount", "1,5", nullptr, "'1,5' is not a whole number."},
        {"de_DE", "outputWidth", "1.234", "1234", nullptr},
        {"de_DE", "outputWidth", "1920", "1920", nullptr},
        {"de_DE", "layerCount", "2*6", "12", nullptr},
        {"de_DE", "frameRate", "2,5", "2.5", nullptr},
        {"de_DE", "frameRate", "29,5+0,5", "30", nullptr},
        {"de_DE", "frameRate", "1.234", nullptr,
         "New value 1234,000 out of range.\nMinimum is 1,000, Maximum is 120,000"},
        {"de_DE", "frameRate", "abc", nullptr,
         "New value 'abc' is not a number.\nMinimum is 1,000, Maximum is 120,000"},
        {"en_US", "outputWidth", "1,234", "1234", nullptr},
        {"en_US", "outputWidth", "1.5", nullptr, "'1.5' is not a whole number."},
        {"en_US", "layerCount", "1,5", nullptr,
         "New value '1,5' is not a number.\nMinimum is 1, Maximum is 24"},
        {"en_US", "frameRate", "2.5", "2.5", nullptr},
        {"en_US", "frameRate", "2,5", nullptr,
         "New value '2,5' is not a number.\nMinimum is 1.000, Maximum is 120.000"},
        {"en_US", "frameRate", "1,234", nullptr,
         "New value 1234.000 out of range.\nMinimum is 1.000, Maximum is 120.000"},
        // A first group of 0 groups nothing: no 320 is read out of these.
        {"en_US", "outputWidth", "0,320", nullptr,
         "New value '0,320' is not a number.\nMinimum is 320, Maximum is 7680"},
        {"en_US", "outputWidth", "0,320+1000", nullptr,
         "New value '0,320+1000' is not a number.\nMinimum is 320, Maximum is 7680"},
        {"de_DE", "outputWidth", "0.320", nullptr, "'0.320' is not a whole number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.key + " '" + c.typed + "'");
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const QString was = held(c.key);
        const uint64_t sets = sim->counters(0).setPrefRequests;
        typeInto(c.key, c.typed);
        if (c.held) {
            ASSERT_TRUE(processUntil([&] { return held(c.key) == c.held; }, 3000))
                << held(c.key).toStdString() << popOvers().join('|').toStdString();
            EXPECT_TRUE(processUntil([&] { return shown(c.key) == c.held; }, 3000));
            EXPECT_EQ(popOvers(), QStringList());
        } else {
            ASSERT_TRUE(processUntil([&] { return !popOvers().isEmpty(); }, 3000));
            EXPECT_EQ(popOvers().join('|').toStdString(), c.said);
            runFor(300);
            EXPECT_EQ(held(c.key), was) << "the server keeps its value";
            EXPECT_EQ(sim->counters(0).setPrefRequests, sets) << "nothing was sent";
            for (OverlayView* overlay : program->window->findChildren<OverlayView*>())
                overlay->dismiss();
            ASSERT_TRUE(processUntil([&] { return popOvers().isEmpty(); }, 3000));
        }
    }

    // What a row shows, typed back, is the value it holds, in either locale.
    for (const char* locale : kTypedSumLocales) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        for (const char* key : {"frameRate", "masterLevel", "outputWidth"}) {
            clickRow(key);
            VEditableTextField* field = panel->leftView()->textField();
            ASSERT_TRUE(processUntil(
                [&] { return field->isVisible() && field->property("key").toString() == key; },
                3000));
            const QString showing = field->text();
            const double value = held(key).toDouble();
            const NumberReading read = NumberReader::real(-1e9, 1e9).readTyped(showing);
            ASSERT_TRUE(read.ok) << key << " shows " << showing.toStdString();
            EXPECT_NEAR(read.value, value, 5e-4) << key << " shows " << showing.toStdString();
            typeInto(key, showing.toUtf8().constData());
            runFor(600);
            EXPECT_EQ(popOvers(), QStringList()) << key << " shows " << showing.toStdString();
            EXPECT_DOUBLE_EQ(held(key).toDouble(), value) << key;
        }
    }
    program->window->grab().save(artefactPath("preferences_program_notation.png"));
}

// A refusal beside a row goes along with the row as the list scrolls, and
// goes once the row is out of the list's view: the status line then says
// it, naming the server and the preference.
TEST_F(PreferencesProgram, ARefusalFollowsItsRowAndGoesWhenTheRowLeavesTheView) {
    // Low enough that the list scrolls.
    program->window->resize(1200, 560);
    KlRemoteControlListView* view = panel->leftView();
    QScrollBar* bar = panel->scrollView()->verticalScrollBar();
    ASSERT_TRUE(processUntil([&] { return bar->maximum() > 100; }, 3000)) << bar->maximum();
    const QString layers = held("layerCount");
    typeInto("layerCount", "2.5");
    ASSERT_TRUE(processUntil([&] { return !popOvers().isEmpty(); }, 3000));
    QPointer<OverlayView> overlay;
    for (OverlayView* o : program->window->findChildren<OverlayView*>())
        if (o->isVisible()) overlay = o;
    ASSERT_NE(overlay, nullptr);
    const auto rowOnScreen = [&] {
        return view->mapToGlobal(view->rowRect(view->rowOfKey("layerCount")).topLeft().toPoint());
    };
    const QPoint row = rowOnScreen(), at = overlay->pos();
    // The wheel turned over the list: the list view passes it on to the
    // scroll view's viewport, where it lands here.
    QWidget* viewport = panel->scrollView()->viewport();
    const auto wheel = [&](int notches) {
        const QPoint inside(200, 10);
        QWheelEvent event(inside, viewport->mapToGlobal(inside), QPoint(),
                          QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &event);
        runFor(300);
    };
    wheel(1);
    ASSERT_NE(rowOnScreen(), row) << "the list scrolled";
    ASSERT_FALSE(overlay.isNull());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->pos() - at, rowOnScreen() - row) << "the pop-over went with its row";
    program->window->grab().save(artefactPath("preferences_refusal_follows_its_row.png"));

    for (int i = 0; i < 20 && !overlay.isNull() && overlay->isVisible(); ++i) wheel(1);
    EXPECT_TRUE(overlay.isNull() || !overlay->isVisible()) << "gone with its row";
    EXPECT_EQ(popOvers(), QStringList());
    EXPECT_EQ(program->window->statusLine()->text(), "Stage 1, Layers: '2.5' is not a whole number.");
    EXPECT_EQ(held("layerCount"), layers);
}

// Find, Ctrl+F, from the Edit menu: the keyboard goes to the Preferences
// tab's search field, whatever had it, and what is typed searches the list.
// Other tabs have no search field to go to.
TEST_F(PreferencesProgram, FindPutsTheKeyboardInTheSearchField) {
    typeInto("frameRate", "50", false);
    QWidget* typing = QApplication::focusWidget();
    ASSERT_EQ(typing, panel->leftView()->textField());
    QTest::keyClick(typing, Qt::Key_F, Qt::ControlModifier);
    HUDSearchField* search = panel->searchField();
    ASSERT_TRUE(processUntil(
        [&] { return search->fieldEditor() && search->fieldEditor()->hasFocus(); }, 3000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nothing");
    EXPECT_TRUE(processUntil([&] { return held("frameRate") == "50"; }, 3000))
        << "the typed value was taken as the field let go of the keyboard";
    QTest::keyClicks(focusedWidget(), "Audio Level");
    EXPECT_TRUE(processUntil([&] { return panel->list()->selectedPrefName() == "masterLevel"; },
                             3000));
    program->window->grab().save(artefactPath("preferences_find.png"));

    QAction* find = nullptr;
    for (QAction* top : program->remote.menuBar()->actions())
        if (top->menu() && top->text() == "Edit")
            for (QAction* item : top->menu()->actions())
                if (item->text() == "Find") find = item;
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->shortcut(), QKeySequence(QKeySequence::Find));
    EXPECT_TRUE(find->isEnabled());
    clickTab("Status");
    EXPECT_FALSE(find->isEnabled()) << "no search field on the Status tab";
}

// Return in the search field finds the next match, wrapping past the end,
// and keeps the keyboard in the field: each further Return moves on, and
// keys typed afterwards still search.
TEST_F(PreferencesProgram, EachReturnInTheSearchFieldFindsTheNextMatch) {
    KlRemoteControlListView* view = panel->leftView();
    HUDSearchField* search = panel->searchField();
    program->window->activateWindow();
    ASSERT_TRUE(
        processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
    QTest::mouseClick(search, Qt::LeftButton, {}, QPoint(40, search->height() / 2));
    ASSERT_TRUE(processUntil(
        [&] { return search->fieldEditor() && search->fieldEditor()->hasFocus(); }, 3000));
    QTest::keyClicks(focusedWidget(), "output");
    runFor(1100);
    const auto selectedRow = [&] { return view->rowOfKey(panel->list()->selectedPrefName()); };
    // The next matching preference (not a group header) after a row.
    const auto nextMatch = [&](int from) {
        const int n = int(view->rows().size());
        for (int k = 1; k <= n; ++k) {
            const int i = (from + k) % n;
            if (view->searchMatchRows().contains(i) && !view->rows()[size_t(i)].header) return i;
        }
        return -1;
    };
    ASSERT_GE(selectedRow(), 0);
    ASSERT_GE(view->searchMatchRows().size(), 3) << "the demo server has several outputs rows";
    QSet<int> visited{selectedRow()};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        QWidget* typing = QApplication::focusWidget();
        ASSERT_EQ(typing, search->fieldEditor()) << "the keyboard left the search field";
        const int expected = nextMatch(selectedRow());
        QTest::keyClick(typing, Qt::Key_Return);
        runFor(400);
        EXPECT_EQ(selectedRow(), expected);
        visited << selectedRow();
    }
    EXPECT_GE(visited.size(), 3) << "Return moved through the matches";
    QTest::keyClicks(focusedWidget(), "Width");
    EXPECT_EQ(search->text(), "outputWidth");
    EXPECT_EQ(panel->list()->selectedPrefName(), "outputWidth") << "keys typed after Return search";
}

// A value typed and left by a click on another row is sent as Return sends
// it, to its own preference; a typo left so is refused at its row and the
// server keeps what it held.
TEST_F(PreferencesProgram, ATypedValueLeftByAClickOnAnotherRowIsSent) {
    typeInto("frameRate", "50", false);
    clickRow("layerCount");
    ASSERT_TRUE(processUntil([&] { return held("frameRate") == "50"; }, 5000))
        << held("frameRate").toStdString();
    EXPECT_EQ(panel->list()->selectedPrefName(), "layerCount");

    const QString layers = held("layerCount");
    typeInto("layerCount", "30", false);
    clickRow("frameRate");
    ASSERT_TRUE(processUntil([&] { return !popOvers().isEmpty(); }, 3000));
    EXPECT_EQ(popOvers().join("|"), "New value 30 out of range.\nMinimum is 1, Maximum is 24");
    runFor(1000);
    EXPECT_EQ(held("layerCount"), layers);
    EXPECT_EQ(shown("layerCount"), layers);
}

// The heartbeat's destination is an IPv4 address and a port from 2001 on,
// though the server gives it no range.
TEST_F(PreferencesProgram, HeartbeatDestinationTakesOnlyAnAddressAndPort) {
    const char* const bad =
        "Invalid value.\nRequires a valid, correctly formatted IP address and port number 2001 - "
        "65535";
    const struct {
        const char* typed;
        const char* said;
    } cases[] = {
        {"127.0.0.1:7000x", bad},
        {"127.0.0.1:99", bad},
        {"127.0.0.1", "Invalid value.\nRequires 2 values separated by a colon (IPAddress:Port)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInto("osc_heartbeat_dest", c.typed);
        ASSERT_TRUE(processUntil([&] { return !popOvers().isEmpty(); }, 3000));
        EXPECT_EQ(popOvers().join("|"), c.said);
        runFor(600);
        EXPECT_EQ(held("osc_heartbeat_dest"), "127.0.0.1:7000");
        for (OverlayView* overlay : program->window->findChildren<OverlayView*>()) overlay->dismiss();
        ASSERT_TRUE(processUntil([&] { return popOvers().isEmpty(); }, 3000));
    }
    typeInto("osc_heartbeat_dest", "127.0.0.1:7001");
    ASSERT_TRUE(processUntil([&] { return held("osc_heartbeat_dest") == "127.0.0.1:7001"; }, 5000));
}

// The edge-blend editor's fields: 8 digits were stored while the field
// showed 6, "1e9" stayed as typed, and a refusal stayed on the status line
// after a later value was taken. Each field shows the whole number it sends,
// and a value taken clears the refusal.
TEST_F(PreferencesProgram, EdgeBlendFieldsShowTheWholeNumbersTheySend) {
    openEdgeBlend();
    if (HasFatalFailure()) return;
    const KeloStatusLine* status = program->window->statusLine();
    const struct {
        int tag;
        const char* typed;
        const char* shown;
        const char* said;
    } cases[] = {
        {2001, "99999999", "99999999", ""},
        {2002, "1e9", "1000000000", ""},
        // The status line is far from the field: the refusal names it.
        {2003, "abc", "30", "Edge Blend value 3: 'abc' is not a number."},
        {2004, "-2147483648", "-2147483648", ""},
        {2003, "1e10", "30", "Edge Blend value 3: '1e10' is outside -2147483648 to 2147483647."},
        {2005, "2*3", "6", ""},
    };
    bool refused = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        VEditableTextField* f = editorField(c.tag);
        ASSERT_NE(f, nullptr);
        QTest::mouseClick(f, Qt::LeftButton, {}, f->rect().center());
        ASSERT_TRUE(processUntil([&] { return f->hasFocus(); }, 3000));
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f, c.typed);
        runFor(1100);
        QTest::keyClick(f, Qt::Key_Return);
        EXPECT_EQ(f->text(), c.shown);
        // A value taken right after a refusal clears it.
        if (*c.said || refused) {
            EXPECT_EQ(status->text(), c.said);
        }
        refused = *c.said != 0;
        // Whole: nothing of the number scrolled out of sight.
        EXPECT_LT(f->fontMetrics().horizontalAdvance(f->text()), f->width() - 4) << f->width();
    }
    HUDButton* commit = nullptr;
    for (HUDButton* b : panel->leftView()->findChildren<HUDButton*>())
        if (b->isVisible() && b->title() == "Commit") commit = b;
    ASSERT_NE(commit, nullptr);
    QTest::mouseClick(commit, Qt::LeftButton, {}, commit->rect().center());
    ASSERT_TRUE(processUntil(
        [&] { return held("edgeBlend") == "99999999,1000000000,30,-2147483648,6"; }, 5000))
        << held("edgeBlend").toStdString();
    program->window->grab().save(artefactPath("preferences_program_edge_blend.png"));
}

// Ctrl+Q with a number typed into an edge-blend field, neither returned nor
// committed: the quit takes it as every other field's value is taken, and
// the server holds it. A text the field refuses keeps the program running
// with the reason said, the server keeping what it held.
TEST_F(PreferencesProgram, QuitKeyTakesAnEdgeBlendValueTypedAndNotCommitted) {
    openEdgeBlend();
    if (HasFatalFailure()) return;
    const auto type = [&](const char* text) {
        VEditableTextField* f = editorField(2003);
        QTest::mouseClick(f, Qt::LeftButton, {}, f->rect().center());
        EXPECT_TRUE(processUntil([&] { return f->hasFocus(); }, 3000));
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f, text);
        runFor(1100);
        return f;
    };
    const uint64_t setsBefore = sim->counters(0).setPrefRequests;
    VEditableTextField* f = type("abc");
    EXPECT_EQ(runQuitLoop([&] { QTest::keyClick(f, Qt::Key_Q, Qt::ControlModifier); }, 2500), 7)
        << "the program quit";
    EXPECT_EQ(program->window->statusLine()->text(), "Edge Blend value 3: 'abc' is not a number.");
    runFor(300);
    EXPECT_EQ(held("edgeBlend"), "10,20,30,40,50");
    EXPECT_EQ(sim->counters(0).setPrefRequests, setsBefore) << "nothing was sent";

    f = type("45");
    EXPECT_EQ(runQuitLoop([&] { QTest::keyClick(f, Qt::Key_Q, Qt::ControlModifier); }, 5000), 0)
        << "the program is still running";
    EXPECT_TRUE(processUntil([&] { return held("edgeBlend") == "10,20,45,40,50"; }, 3000))
        << held("edgeBlend").toStdString();
}

// The alignment editor stages its values as the edge-blend editor does: at
// Ctrl+Q a number typed into a field, neither returned nor committed, and
// the item's name taken without Commit were lost without a word. The quit
// takes what the fields show and commits it with the item's other edits; a
// number the field refuses keeps the program running with the reason said.
TEST_F(PreferencesProgram, QuitKeyCommitsWhatTheAlignmentEditorHolds) {
    clickRow("alignRects");
    ASSERT_TRUE(processUntil([&] { return editorField(2001) != nullptr; }, 3000));
    program->window->activateWindow();
    ASSERT_TRUE(
        processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
    const auto item = [&] {
        return sim->preference(0, "alignRects").value("_value").toList().value(0).toMap();
    };
    const auto type = [&](QLineEdit* f, const char* text) {
        QTest::mouseClick(f, Qt::LeftButton, {}, f->rect().center());
        EXPECT_TRUE(processUntil([&] { return f->hasFocus(); }, 3000));
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f, text);
        runFor(1100);
    };
    const uint64_t setsBefore = sim->counters(0).setPrefRequests;
    VEditableTextField* width = editorField(2003);
    ASSERT_NE(width, nullptr);
    type(width, "abc");
    EXPECT_EQ(runQuitLoop([&] { QTest::keyClick(width, Qt::Key_Q, Qt::ControlModifier); }, 2500),
              7)
        << "the program quit";
    EXPECT_EQ(program->window->statusLine()->text(),
              "Alignment Rectangles Width: 'abc' is not a number.");
    runFor(300);
    EXPECT_EQ(sim->counters(0).setPrefRequests, setsBefore) << "nothing was sent";

    QLineEdit* name = nullptr;
    for (QLineEdit* f : panel->leftView()->findChildren<QLineEdit*>())
        if (f->isVisible() && f->property("tag").toInt() == 1007) name = f;
    ASSERT_NE(name, nullptr);
    type(name, "Stage Border");
    QTest::keyClick(name, Qt::Key_Return);
    VEditableTextField* x = editorField(2001);
    type(x, "55");
    EXPECT_EQ(runQuitLoop([&] { QTest::keyClick(x, Qt::Key_Q, Qt::ControlModifier); }, 5000), 0)
        << "the program is still running";
    EXPECT_TRUE(processUntil([&] { return item().value("rect") == "{{55, 30}, {880, 480}}"; }, 3000))
        << item().value("rect").toString().toStdString();
    EXPECT_EQ(item().value("name").toString(), "Stage Border");
    EXPECT_EQ(item().value("linewidth").toString(), "2");
}

// The Output Names editor: an item's name is typed into its field and held
// until Commit sends the items; at Ctrl+Q a name typed and not yet
// committed is taken and sent, as the quit takes every other field's value.
TEST_F(PreferencesProgram, OutputNamesAreTypedHeldUntilCommitAndTakenAtQuit) {
    ASSERT_TRUE(processUntil([&] { return panel->leftView()->rowOfKey("outputNames") >= 0; }, 5000));
    runFor(400);
    clickRow("outputNames");
    const auto control = [&](int tag) -> QWidget* {
        for (QWidget* w : panel->leftView()->findChildren<QWidget*>())
            if (w->isVisible() && w->property("tag").toInt() == tag) return w;
        return nullptr;
    };
    ASSERT_TRUE(processUntil([&] { return control(1001) != nullptr; }, 3000));
    program->window->activateWindow();
    ASSERT_TRUE(
        processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
    const auto names = [&] {
        return sim->preference(0, "outputNames").value("_value").toStringList();
    };
    const QStringList before = names();
    ASSERT_GE(before.size(), 2);
    const auto type = [&](const char* text) {
        auto* f = qobject_cast<QLineEdit*>(control(1001));
        EXPECT_NE(f, nullptr);
        if (!f) return f;
        QTest::mouseClick(f, Qt::LeftButton, {}, f->rect().center());
        EXPECT_TRUE(processUntil([&] { return f->hasFocus(); }, 3000));
        QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f, text);
        EXPECT_EQ(f->text(), text) << "the name can be typed";
        runFor(1100);
        return f;
    };
    const uint64_t setsBefore = sim->counters(0).setPrefRequests;
    QLineEdit* field = type("Stage Left");
    ASSERT_NE(field, nullptr);
    QTest::keyClick(field, Qt::Key_Return);
    runFor(1100);
    EXPECT_EQ(sim->counters(0).setPrefRequests, setsBefore) << "held until Commit";
    EXPECT_EQ(names(), before);
    EXPECT_EQ(field->palette().color(QPalette::Text), QColor(Qt::yellow))
        << "a name that is none of the suggestions stands out";
    program->window->grab().save(artefactPath("preferences_output_names_held.png"));
    auto* commit = qobject_cast<HUDButton*>(control(1002));
    ASSERT_NE(commit, nullptr);
    QTest::mouseClick(commit, Qt::LeftButton, {}, commit->rect().center());
    QStringList expected = before;
    expected[0] = "Stage Left";
    ASSERT_TRUE(processUntil([&] { return names() == expected; }, 5000)) << names().join('|').toStdString();

    field = type("Backdrop");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(runQuitLoop([&] { QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier); }, 5000), 0)
        << "the program is still running";
    expected[0] = "Backdrop";
    EXPECT_TRUE(processUntil([&] { return names() == expected; }, 3000)) << names().join('|').toStdString();
}

// A display name that looks like markup is shown as typed in the header
// (cut in the middle where it has no room, whole in its tool tip).
TEST_F(PreferencesProgram, DisplayNameShowsAsTypedNotAsMarkup) {
    const QString typed = "<b>Bold</b> <font color=red>RED</font>";
    typeInto("alias", typed.toUtf8().constData());
    ASSERT_TRUE(processUntil([&] { return held("alias") == typed; }, 5000));
    QLabel* header = nullptr;
    ASSERT_TRUE(processUntil(
        [&] {
            for (QLabel* l : panel->findChildren<QLabel*>())
                if (l->isVisible() && (l->text() == typed || l->toolTip() == typed)) header = l;
            return header != nullptr;
        },
        5000));
    if (header->text() != typed) {
        EXPECT_TRUE(header->text().startsWith("<b>") && header->text().contains(QChar(0x2026)))
            << header->text().toStdString();
    }
    // Drawn as markup, the tags would take no room on screen.
    EXPECT_GE(header->sizeHint().width(), header->fontMetrics().horizontalAdvance(header->text()));
}

// Ctrl+Q first takes what a row's field shows, as a click elsewhere does: a
// value the row refuses keeps the program running with the refusal beside
// the row, and no question about the pixel map's unsaved work comes before
// it; the server keeps what it held. A value the row takes reaches the
// server and the program quits.
TEST_F(PreferencesProgram, QuitKeyWithARefusedValueInARowKeepsTheProgramRunning) {
    auto* pixelMap =
        dynamic_cast<PixelMapUI*>(program->window->findChild<QWidget*>("pixelMapPage"));
    ASSERT_NE(pixelMap, nullptr);
    const struct {
        const char* key;
        const char* typed;
        bool unsavedPixelMap;
        const char* said;
    } cases[] = {
        {"frameRate", "abc", false,
         "New value 'abc' is not a number.\nMinimum is 1.000, Maximum is 120.000"},
        {"layerCount", "2.5", true, "'2.5' is not a whole number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString before = held(c.key);
        pixelMap->model().pixelMapFile().setNeedsSave(c.unsavedPixelMap);
        typeInto(c.key, c.typed, false);
        const uint64_t setsBefore = sim->counters(0).setPrefRequests;
        VEditableTextField* field = panel->leftView()->textField();
        ASSERT_TRUE(field->hasFocus());
        AlertProbe probe({{0, "Cancel"}});
        EXPECT_EQ(
            runQuitLoop([&] { QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier); }, 2500), 7)
            << "the program quit";
        EXPECT_TRUE(probe.seen.empty()) << probe.seen.front().informative.toStdString();
        EXPECT_EQ(popOvers().join("|"), c.said);
        runFor(300);
        EXPECT_EQ(held(c.key), before) << "the server keeps its value";
        EXPECT_EQ(sim->counters(0).setPrefRequests, setsBefore) << "nothing was sent";
        program->window->grab().save(
            artefactPath(QStringLiteral("preferences_quit_key_%1.png").arg(c.key)));
        for (OverlayView* overlay : program->window->findChildren<OverlayView*>())
            overlay->dismiss();
    }
    pixelMap->model().pixelMapFile().setNeedsSave(false);

    typeInto("layerCount", "5", false);
    VEditableTextField* field = panel->leftView()->textField();
    EXPECT_EQ(runQuitLoop([&] { QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier); }, 5000),
              0);
    EXPECT_TRUE(processUntil([&] { return held("layerCount") == "5"; }, 3000))
        << held("layerCount").toStdString();
}

// A refusal stands beside its row until a value is taken; one whose row
// goes with its server is said on the status line, naming the server and
// the preference, and a value taken clears that too.
TEST_F(PreferencesProgramOfTwoServers, ARefusalGoesWhenAValueIsTakenAndIsSaidWhenItsServerGoes) {
    typeInto("layerCount", "2.5", false);
    clickRow("frameRate");
    ASSERT_TRUE(processUntil([&] { return !popOvers().isEmpty(); }, 3000));
    EXPECT_EQ(popOvers().join("|"), "'2.5' is not a whole number.");
    runFor(600);
    typeInto("layerCount", "5", false);
    clickRow("frameRate");
    ASSERT_TRUE(processUntil([&] { return held("layerCount") == "5"; }, 5000))
        << held("layerCount").toStdString();
    runFor(600);
    EXPECT_EQ(popOvers(), QStringList()) << "the refusal of 2.5 no longer stands";

    typeInto("layerCount", "2.5", false);
    clickServerCell("Kelo Sim 2");
    ASSERT_TRUE(processUntil([&] { return panel->list()->fixtureName() == "Kelo Sim 2"; }, 3000));
    runFor(1100);
    const KeloStatusLine* status = program->window->statusLine();
    EXPECT_EQ(status->text(), "Stage 1, Layers: '2.5' is not a whole number.");
    EXPECT_EQ(popOvers(), QStringList()) << "nothing points at Stage 2's rows";
    EXPECT_EQ(held("layerCount"), "5");
    program->window->grab().save(artefactPath("preferences_refusal_of_another_server.png"));

    ASSERT_TRUE(processUntil([&] { return panel->leftView()->rowOfKey("frameRate") >= 0; }, 5000));
    typeInto("frameRate", "50", false);
    clickRow("layerCount");
    ASSERT_TRUE(processUntil(
        [&] { return sim->preference(1, "frameRate").value("_value").toString() == "50"; }, 5000));
    runFor(300);
    EXPECT_EQ(status->text(), "") << "a value taken clears the refusal";
}

// The Display Name row follows the server's alias as the server list and
// the header do.
TEST_F(PreferencesProgram, DisplayNameFollowsTheServersAlias) {
    ASSERT_EQ(shown("alias"), "Stage 1");
    runFor(1000);
    sim->setAlias(0, "Stage Left");
    ASSERT_TRUE(processUntil([&] { return panel->nameText()->text() == "Stage Left"; }, 5000))
        << panel->nameText()->text().toStdString();
    EXPECT_TRUE(processUntil([&] { return shown("alias") == "Stage Left"; }, 2000))
        << shown("alias").toStdString();
    program->window->grab().save(artefactPath("preferences_display_name_follows.png"));
}

// The gear beside the search field pops up the action menu, which stays
// open across ticks; its commands reach the server.
TEST_F(PreferencesProgram, GearButtonPopsUpTheActionMenu) {
    HUDButton* gear = panel->gearButton();
    ASSERT_TRUE(gear->isVisible());
    const QRect search(panel->searchField()->mapTo(panel, QPoint()), panel->searchField()->size());
    EXPECT_EQ(gear->mapTo(panel, QPoint()).x(), search.right() + 1 + 6);
    QTest::mouseClick(gear, Qt::LeftButton, {}, gear->rect().center());
    runFor(1100);
    QMenu* menu = panel->actionMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->isVisible()) << "the menu stays open across ticks";
    EXPECT_EQ(menu->title(), "Prefs Menu");
    QAction* send = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Send Command") send = a;
    ASSERT_NE(send, nullptr);
    program->window->grab().save(artefactPath("preferences_gear_menu.png"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(send).center());
    ASSERT_TRUE(processUntil([&] { return send->menu()->isVisible(); }, 3000));
    QAction* rescan = nullptr;
    for (QAction* a : send->menu()->actions())
        if (a->text() == "Rescan Media") rescan = a;
    ASSERT_NE(rescan, nullptr);
    QTest::mouseClick(send->menu(), Qt::LeftButton, {},
                      send->menu()->actionGeometry(rescan).center());
    EXPECT_TRUE(processUntil(
        [&] {
            const std::vector<int> got = sim->remoteCommands(0);
            return std::find(got.begin(), got.end(), 242) != got.end();
        },
        5000));
}

// The pixels of the field drawn in the warning yellow, as the screen shows
// them.
int yellowPixels(QWidget& field) {
    const QImage image = screenImage(field);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() > 180 && c.blue() < 100) ++n;
        }
    return n;
}

// An Output Name that is none of the suggestions stands out in yellow as it
// is typed and once it is taken; a suggestion does not. The colour went into
// a palette that the field's drawing never reads, so the name stayed grey.
TEST_F(PreferencesProgram, OutputNameThatIsNoSuggestionIsDrawnYellow) {
    ASSERT_TRUE(processUntil([&] { return panel->leftView()->rowOfKey("outputNames") >= 0; }, 5000));
    clickRow("outputNames");
    ASSERT_TRUE(processUntil([&] { return editorControl(1001) != nullptr; }, 3000));
    program->window->activateWindow();
    ASSERT_TRUE(
        processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
    const struct {
        const char* typed;
        bool yellow;
    } cases[] = {{"Bar Wall", true}, {"Front", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto* field = qobject_cast<QLineEdit*>(editorControl(1001));
        ASSERT_NE(field, nullptr);
        typeOver(field, c.typed);
        if (HasFatalFailure()) return;
        EXPECT_EQ(yellowPixels(*field) > 0, c.yellow) << "as it is typed";
        QTest::keyClick(field, Qt::Key_Return);
        runFor(300);
        EXPECT_EQ(yellowPixels(*field) > 0, c.yellow) << "once it is taken";
        if (c.yellow) program->window->grab().save(artefactPath("preferences_output_name_yellow.png"));
        auto* commit = qobject_cast<HUDButton*>(editorControl(1002));
        ASSERT_NE(commit, nullptr);
        QTest::mouseClick(commit, Qt::LeftButton, {}, commit->rect().center());
        EXPECT_TRUE(processUntil([&] { return outputNames().value(0) == c.typed; }, 5000))
            << outputNames().join('|').toStdString();
    }
}

// An edit its editor holds for Commit (an Output Name typed, with or without
// Return; an edge-blend number typed and returned) was dropped without a
// word when another row was clicked: nothing was sent, and the row reopened
// with the old value. Leaving the row takes it, as the quit key does: the
// server receives it, and the other row's value is untouched.
TEST_F(PreferencesProgram, LeavingARowSendsTheEditItsEditorHolds) {
    ASSERT_TRUE(processUntil([&] { return panel->leftView()->rowOfKey("outputNames") >= 0; }, 5000));
    const QVariant alignRects = sim->preference(0, "alignRects").value("_value");
    const struct {
        const char* row;
        int tag;
        const char* typed;
        bool pressReturn;
        const char* leaveTo;
        const char* serverHolds;  // the first name, or the whole value
    } cases[] = {
        {"outputNames", 1001, "Bar Wall", true, "layerCount", "Bar Wall"},
        // Another item editor takes the row's place: the text is still the
        // name's, not an alignment item's.
        {"outputNames", 1001, "Side Wall", false, "alignRects", "Side Wall"},
        {"edgeBlend", 2002, "77", true, "layerCount", "10,77,30,40,50"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " '" + c.typed + "'");
        const auto serverHolds = [&] {
            return c.tag == 1001 ? outputNames().value(0) : held(c.row);
        };
        clickRow(c.row);
        ASSERT_TRUE(processUntil([&] { return editorControl(c.tag) != nullptr; }, 3000));
        program->window->activateWindow();
        ASSERT_TRUE(
            processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
        auto* field = qobject_cast<QLineEdit*>(editorControl(c.tag));
        ASSERT_NE(field, nullptr);
        typeOver(field, c.typed);
        if (HasFatalFailure()) return;
        if (c.pressReturn) QTest::keyClick(field, Qt::Key_Return);
        runFor(300);
        ASSERT_NE(serverHolds(), c.serverHolds) << "held until the row is left";
        clickRow(c.leaveTo);
        ASSERT_TRUE(processUntil([&] { return panel->list()->selectedPrefName() == c.leaveTo; }, 3000));
        EXPECT_TRUE(processUntil([&] { return serverHolds() == c.serverHolds; }, 5000))
            << serverHolds().toStdString();
        runFor(600);
        EXPECT_EQ(sim->preference(0, "alignRects").value("_value"), alignRects);
        // Opened again, the row shows what the server holds.
        clickRow(c.row);
        ASSERT_TRUE(processUntil([&] { return editorControl(c.tag) != nullptr; }, 3000));
        field = qobject_cast<QLineEdit*>(editorControl(c.tag));
        EXPECT_TRUE(processUntil([&] { return field->text() == c.typed; }, 3000))
            << field->text().toStdString();
    }
}

// Choosing another server leaves the row as a click on another row does:
// the name typed for the first server reaches that server, not the second.
TEST_F(PreferencesProgramOfTwoServers, ChoosingAnotherServerSendsTheEditTheRowHolds) {
    ASSERT_TRUE(processUntil([&] { return panel->leftView()->rowOfKey("outputNames") >= 0; }, 5000));
    const QStringList second = outputNames(1);
    clickRow("outputNames");
    ASSERT_TRUE(processUntil([&] { return editorControl(1001) != nullptr; }, 3000));
    program->window->activateWindow();
    ASSERT_TRUE(
        processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
    auto* field = qobject_cast<QLineEdit*>(editorControl(1001));
    ASSERT_NE(field, nullptr);
    typeOver(field, "Bar Wall");
    if (HasFatalFailure()) return;
    clickServerCell("Kelo Sim 2");
    ASSERT_TRUE(processUntil([&] { return panel->list()->fixtureName() == "Kelo Sim 2"; }, 3000));
    EXPECT_TRUE(processUntil([&] { return outputNames(0).value(0) == "Bar Wall"; }, 5000))
        << outputNames(0).join('|').toStdString();
    runFor(600);
    EXPECT_EQ(outputNames(1), second);
}

}  // namespace

KELO_TEST_MAIN_GUI()
