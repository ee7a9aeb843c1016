// The Preferences tab against two simulated servers on loopback, drawn under
// the X display: the list, the comparison and its copy strip, and a server
// that goes away while a value is being typed. Screenshots are saved as
// artefacts; what they show is checked from the widgets.

#include "app/KeloRemoteNotificationRoute.h"
#include "foundation/OmLog.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/HUDScrollView.h"
#include "hud/views/HUDTableHeaderView.h"
#include "hud/views/HUDTableView.h"
#include "platform/PropertyList.h"
#include "hud/controls/VEditableTextField.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KlCopyingControls.h"
#include "settings/KlPrefEditorView.h"
#include "settings/KlRemoteControlList.h"
#include "settings/KlRemoteControlListView.h"
#include "settings/KlRemoteControlPanel.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MenuText.h"
#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QAccessible>
#include <QMenu>
#include <QTest>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

KELO_TEMP_DEFAULTS();

constexpr int kSetPref = 20;
constexpr int kHeader = 16;

QVariantMap entry(const char* type, const QVariant& value, const QVariantMap& extra = {}) {
    QVariantMap e = extra;
    e.insert("_type", type);
    e.insert("_value", value);
    return e;
}

QVariantMap prefs(const QString& layers) {
    return {
        {"maxLayers", entry("int", layers, {{"_rng", "{1, 10}"}, {"_group", "Core"}, {"_idx", 1},
                                            {"_alias", "Core: Layers"}, {"_dflt", "4"}})},
        {"gain", entry("float", "0.5", {{"_rng", "{0, 1}"}, {"_group", "Core"}, {"_idx", 2}, {"_alias", "Gain"}})},
        {"useSync", entry("bool", "1", {{"_group", "Core"}, {"_idx", 3}, {"_alias", "Use Sync"}})},
        // A new display name makes the link read the whole dictionary afresh.
        {"alias", entry("str", "Stage", {{"_group", "Core"}, {"_idx", 4}, {"_alias", "Display Name"}, {"_dflt", ""}})},
        {"screen", entry("str", "uid-9", {{"_group", "Output"}, {"_idx", 1}, {"_alias", "Screen"},
                                          {"_list", QVariantList{"Left", "Right"}},
                                          {"_list_reps", QVariantList{"uid-1", "uid-2"}},
                                          {"_value_name", "Screen 9 (missing)"}})},
        {"VideoInput241", entry("dict", QVariantMap{{"SourceType", "Disabled"}, {"SourceDescription", "N/A:input:x#y!z"}},
                                {{"_group", "Video Input"}, {"_idx", 1}, {"_alias", "Live Input 1"},
                                 {"_editor", "camera_settings"}, {"_summary", QVariantList{"SourceDescription"}}})},
        {"alignRects", entry("s_array", QVariantList{QVariantMap{{"rect", "{{40, 30}, {880, 480}}"},
                                                                  {"linewidth", "2"},
                                                                  {"col", "{1.00, 0.50, 0.00, 1.00}"},
                                                                  {"group", "1"},
                                                                  {"name", "Stage Frame"},
                                                                  {"has_cross", "1"}}},
                             {{"_group", "Output"}, {"_idx", 2}, {"_alias", "Alignment Rectangles"},
                              {"_editor", "alignment_rects"}})},
        {"drumNames", entry("s_array", QVariantList{"Kick", "Snare"},
                            {{"_group", "Output"}, {"_idx", 3}, {"_alias", "Drum Names"},
                             {"_s_array_list", QVariantList{"Kick", "Snare", "Hat"}},
                             {"_list_desc", "names the kit knows"}})},
        // A default that is no array: no reset, and a word only for a debugger.
        {"cueNames", entry("s_array", QVariantList{"Intro"},
                           {{"_group", "Output"}, {"_idx", 4}, {"_alias", "Cue Names"},
                            {"_dflt", "(\"Intro\""}})},
        // Two servers' own names always differ; left out, so that only
        // what is set here can.
        {"name", QVariant()},
    };
}

// A tracer holds this process, as a debugger attached to it does, without
// stopping it; it lets go when the object goes. attached() is false where
// tracing is not permitted.
class AttachedTracer {
public:
    AttachedTracer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const pid_t self = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[1]);
            if (ptrace(PTRACE_SEIZE, self, nullptr, nullptr) != 0) _exit(2);
            fcntl(fds[0], F_SETFL, O_NONBLOCK);
            for (char c;;) {
                // A signal stops a traced process until its tracer passes it on.
                int status = 0;
                if (waitpid(self, &status, WNOHANG | __WALL) == self && WIFSTOPPED(status)) {
                    const bool groupStop = (status >> 16) == PTRACE_EVENT_STOP;
                    ptrace(PTRACE_CONT, self, nullptr, groupStop ? 0L : long(WSTOPSIG(status)));
                }
                if (read(fds[0], &c, 1) == 0) _exit(0);  // closed: let go
                usleep(2000);
            }
        }
        close(fds[0]);
        release_ = fds[1];
        attached_ = pid_ > 0 && processUntil([] { return AmIBeingDebugged(); }, 3000);
    }
    ~AttachedTracer() {
        if (release_ >= 0) close(release_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool attached() const { return attached_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool attached_ = false;
};

// Pixels of `label` on the X screen that are text drawn in a colour whose
// channels lie near `colour`'s (against the panel's dark grey).
int textPixelsNear(QWidget& label, const QColor& colour) {
    const QImage shot = screenImage(label);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (nearColour(QColor(shot.pixel(x, y)), colour, 40)) ++n;
    return n;
}

// The brightest grey level of the text of `label` on the X screen.
int brightestText(QWidget& label) {
    const QImage shot = screenImage(label);
    int most = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) most = std::max(most, qGray(shot.pixel(x, y)));
    return most;
}

class PreferencesPanel : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(54000 + 3 * line));
        prefsPort_ = options.prefsPort;
        link = std::make_unique<KlE_Control_Status>(options);
        route = std::make_unique<KeloRemoteNotificationRoute>(*link);
        const KeloServerSim::Network network = simNetworkFor(options);
        sim = std::make_unique<KeloServerSim>(network);
        const uint32_t base = 0x7F080001 + (uint32_t(line) << 8);  // 127.8.x.1
        KeloServerSim::Config left;
        left.name = "Kelo Left";
        left.address = base;
        left.preferences = prefs("4");
        KeloServerSim::Config right = left;
        right.name = "Kelo Right";
        right.address = base + 1;
        right.preferences = prefs("9");
        sim->addServer(left);
        sim->addServer(right);
        ASSERT_TRUE(sim->start());
        for (const char* name : {"Kelo Left", "Kelo Right"}) {
            ASSERT_TRUE(processUntil([&] { return link->keloObjectForName(name); }, 3000)) << name;
            KeloObject* kelo = link->addKeloForName(name);
            ASSERT_TRUE(processUntil([&] { return kelo->hasPrefsDict() && !kelo->needsPrefUpdate(); }, 4000))
                << name;
        }
        panel = std::make_unique<KlRemoteControlPanel>(link.get());
        panel->resize(980, 640);
        panel->show();
        waitForExposure(*panel);
        list()->setFixtureName("Kelo Left");
        tick();
        ASSERT_FALSE(list()->cannotCompareOrEdit()) << qPrintable(list()->serverStatus());
    }

    void TearDown() override {
        panel.reset();
        sim.reset();
        route.reset();
        link.reset();
    }

    KlRemoteControlList* list() { return panel->list(); }
    void tick() {
        list()->update();
        processUntil([] { return false; }, 100);
        list()->update();
        QApplication::processEvents();
    }
    // Preference sets (op 20) a server received, as key and value.
    QList<QByteArray> sets(int server) {
        QList<QByteArray> found;
        for (const auto& r : sim->takeReceived(server))
            if (r.port == prefsPort_ && r.bytes.size() > kHeader && uint8_t(r.bytes[11]) == kSetPref)
                found << r.bytes.mid(kHeader);
        return found;
    }
    QPoint rowCentre(KlRemoteControlListView* v, const QString& key, int x) {
        const QRectF r = v->rowRect(v->rowOfKey(key));
        return QPoint(x, int(r.center().y()));
    }

    uint16_t prefsPort_ = 0;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloRemoteNotificationRoute> route;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<KlRemoteControlPanel> panel;
};

TEST_F(PreferencesPanel, ListAndComparison) {
    KlRemoteControlListView* left = panel->leftView();
    const QStringList keys = [&] {
        QStringList k;
        for (const auto& r : left->rows()) k << r.key;
        return k;
    }();
    for (const char* want : {"Core", "maxLayers", "gain", "useSync", "Output", "screen", "Video Input", "VideoInput241"})
        EXPECT_TRUE(keys.contains(want)) << want;
    EXPECT_TRUE(list()->serverStatus().isEmpty());
    EXPECT_GT(left->paintedRows(), 0);
    panel->grab().save(artefactPath("preferences_list.png"));
    // The header over the list: one gradient column, the list's own width,
    // its left edge on the list's; only its header shows.
    const auto headers = [&] {
        QList<HUDTableView*> shown;
        for (HUDTableView* t : panel->findChildren<HUDTableView*>())
            if (t->isVisible() && t->model()->rowCount() == 0) shown << t;
        return shown;
    };
    HUDTableView* header = panel->header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->objectName(), "toHeaderOnly");
    EXPECT_EQ(headers(), QList<HUDTableView*>{header});
    EXPECT_EQ(header->themeKey(), "gradientTheme");
    EXPECT_EQ(header->model()->columnCount(), 1);
    EXPECT_EQ(header->horizontalHeader()->sectionSize(0), 361);
    EXPECT_EQ(header->width(), 405);
    EXPECT_EQ(header->mapTo(panel.get(), QPoint()).x(), left->mapTo(panel.get(), QPoint()).x());
    EXPECT_LE(header->mapTo(panel.get(), QPoint(0, header->height())).y(), left->mapTo(panel.get(), QPoint()).y());

    list()->startupKlE_Control_Status();
    const int item = list()->matchingPopupItemForName("Kelo Right");
    ASSERT_GE(item, 0);
    list()->comparePopUpChosen(list()->compareMenuItems()[item]);
    tick();
    ASSERT_TRUE(panel->isComparing());
    EXPECT_EQ(panel->comparePopUp()->currentText(), list()->compareMenuItems()[item])
        << "the pop-up shows the partner chosen";
    ASSERT_FALSE(list()->rightServerComparison()->cannotCompareOrEdit())
        << qPrintable(list()->rightServerComparison()->serverStatus());
    EXPECT_TRUE(panel->rightView()->isVisible());
    // Comparing, the left header stops at the copy strip and the right list
    // has its own.
    EXPECT_EQ(header->width(), 388);
    ASSERT_EQ(headers().size(), 2);
    HUDTableView* rightHeader = headers().value(headers().indexOf(header) == 0 ? 1 : 0);
    EXPECT_EQ(rightHeader->mapTo(panel.get(), QPoint()).x(),
              panel->rightView()->mapTo(panel.get(), QPoint()).x());
    panel->copyingControls()->repaint();
    EXPECT_EQ(panel->copyingControls()->drawnButtonRows(), 1) << "only the layers differ";
    panel->grab().save(artefactPath("preferences_compare.png"));

    // The left value goes to the right server as one datagram.
    sets(0);
    sets(1);
    KlCopyingControls* strip = panel->copyingControls();
    const QPoint at = rowCentre(left, "maxLayers", int(strip->copyToRightRect().center().x()));
    sendMouse(strip, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(strip, QEvent::MouseButtonRelease, at, Qt::LeftButton, {});
    QList<QByteArray> got;
    ASSERT_TRUE(processUntil([&] { got += sets(1); return !got.isEmpty(); }, 3000));
    EXPECT_EQ(got.first(), QByteArray("maxLayers\0" "4\0", 12));
    EXPECT_TRUE(sets(0).isEmpty()) << "the source server is not changed";
}

TEST_F(PreferencesPanel, ServerGoneWhileTypingIsSentNothing) {
    KlRemoteControlListView* left = panel->leftView();
    sendMouse(left, QEvent::MouseButtonPress, rowCentre(left, "gain", 360), Qt::LeftButton, Qt::LeftButton);
    VEditableTextField* field = left->textField();
    ASSERT_TRUE(field->isVisible());
    field->setText("0.75");

    sim->setAnnouncing(0, false);
    sim->setAnswering(0, false);
    ASSERT_TRUE(processUntil([&] { list()->update(); return list()->cannotCompareOrEdit(); }, 20000))
        << "the link never gave the server up";
    EXPECT_FALSE(list()->serverStatus().isEmpty());
    sets(0);
    field->sendAction();
    processUntil([] { return false; }, 300);
    EXPECT_TRUE(sets(0).isEmpty());
    EXPECT_FALSE(field->isVisible());
    left->repaint();
    panel->grab().save(artefactPath("preferences_offline.png"));
}

// An alignment item's cross and name, changed in its editor with the mouse
// and the keyboard, reach the server with the commit; the rest of the item
// goes as it was.
TEST_F(PreferencesPanel, AlignmentItemEditsReachTheServer) {
    KlRemoteControlListView* left = panel->leftView();
    panel->activateWindow();
    QApplication::setActiveWindow(panel.get());
    const QPoint row = rowCentre(left, "alignRects", 100);
    sendMouse(left, QEvent::MouseButtonPress, row, Qt::LeftButton, Qt::LeftButton);
    sendMouse(left, QEvent::MouseButtonRelease, row, Qt::LeftButton, {});
    tick();
    KlPrefEditorView* editor = left->selectedEditorView();
    ASSERT_NE(editor, nullptr);
    auto* cross = qobject_cast<HUDButton*>(editor->controlWithTag(1008));
    auto* name = qobject_cast<HUDTextField*>(editor->controlWithTag(1007));
    auto* commit = qobject_cast<HUDButton*>(editor->controlWithTag(1002));
    ASSERT_TRUE(cross && name && commit);
    ASSERT_TRUE(cross->isVisible() && name->isVisible());
    EXPECT_NE(cross->state(), kCellOffState);
    EXPECT_EQ(name->text(), "Stage Frame");

    const auto runTicks = [&](int ms) {
        for (int t = 0; t < ms; t += 200) {
            list()->update();
            processUntil([] { return false; }, 200);
        }
    };
    QTest::mouseClick(cross, Qt::LeftButton, {}, QPoint(8, cross->height() / 2));
    QTest::mouseClick(name, Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return name->hasFocus(); }, 1000));
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, "Stage Border");
    runTicks(1000);
    QTest::keyClick(name, Qt::Key_Return);
    runTicks(400);
    EXPECT_EQ(name->text(), "Stage Border") << "the tick's reload keeps the name typed";
    sets(0);
    QTest::mouseClick(commit, Qt::LeftButton);
    QList<QByteArray> got;
    ASSERT_TRUE(processUntil([&] { got += sets(0); return !got.isEmpty(); }, 3000));
    const QList<QByteArray> parts = got.first().split('\0');
    ASSERT_GE(parts.size(), 2);
    EXPECT_EQ(parts[0], "alignRects");
    const QVariantList items = PropertyList::read(parts[1]).toList();
    ASSERT_EQ(items.size(), 1) << parts[1].toStdString();
    const QVariantMap item = items[0].toMap();
    EXPECT_EQ(item.value("has_cross").toString(), "0");
    EXPECT_EQ(item.value("name").toString(), "Stage Border");
    EXPECT_EQ(item.value("col").toString(), "{1.00, 0.50, 0.00, 1.00}");
    EXPECT_EQ(item.value("group").toString(), "1");
    EXPECT_EQ(item.value("rect").toString(), "{{40, 30}, {880, 480}}");
}

// A name typed and not yet sent goes to the server with the press on its
// row's reset bullet, and the server's dictionary is read afresh meanwhile:
// the one click opens the menu all the same, the reset sends the default,
// and the help line quotes no value the row no longer has.
TEST_F(PreferencesPanel, OneClickOnTheResetBulletAfterTypingOpensItsMenu) {
    KlRemoteControlListView* left = panel->leftView();
    panel->activateWindow();
    QApplication::setActiveWindow(panel.get());
    QTest::mouseClick(left, Qt::LeftButton, {}, rowCentre(left, "alias", 360));
    VEditableTextField* field = left->textField();
    ASSERT_TRUE(processUntil([&] { return field->isVisible() && field->hasFocus(); }, 1000));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "Front");
    tick();
    const QPoint bullet = rowCentre(left, "alias", 10);
    pointTo(left, bullet);
    EXPECT_EQ(left->helpText(), "reset preference to default value\ndefault:\t''\ncurrent:\t'Stage'");
    sets(0);

    QTest::mouseClick(left, Qt::LeftButton, {}, bullet);
    QPointer<QMenu> menu = left->resetMenu();
    ASSERT_NE(menu, nullptr) << "the first click opens the menu";
    EXPECT_TRUE(menu->isVisible());
    QList<QByteArray> got;
    ASSERT_TRUE(processUntil([&] { got += sets(0); return !got.isEmpty(); }, 3000));
    EXPECT_EQ(got.first(), QByteArray("alias\0" "Front\0", 12));
    EXPECT_NE(left->helpText(), "reset preference to default value\ndefault:\t''\ncurrent:\t'Stage'");
    // The menu stays open while the link reads the dictionary again.
    ASSERT_TRUE(processUntil(
        [&] {
            tick();
            return list()->dictionary() && list()->dictionary()->value("alias").toMap().value("_value") == "Front";
        },
        5000));
    ASSERT_TRUE(menu && menu->isVisible());
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(shownMenuText(actions[0]->text()), "Display Name");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(actions[2]).center());
    got.clear();
    ASSERT_TRUE(processUntil([&] { got += sets(0); return !got.isEmpty(); }, 3000));
    EXPECT_EQ(got.first(), QByteArray("alias\0\0", 7));
    EXPECT_EQ(left->helpText(), "") << "the value is its default now";
}

// The copy arrows' hint: over an arrow of a row whose values differ, the
// help text of the side that arrow sets says it, in the tool-tip colour;
// elsewhere neither side says anything.
TEST_F(PreferencesPanel, CopyArrowsSayWhatTheySet) {
    list()->startupKlE_Control_Status();
    list()->comparePopUpChosen(list()->compareMenuItems()[list()->matchingPopupItemForName("Kelo Right")]);
    tick();
    ASSERT_FALSE(list()->rightServerComparison()->cannotCompareOrEdit());
    KlRemoteControlListView* left = panel->leftView();
    KlCopyingControls* strip = panel->copyingControls();
    HUDLabel* leftHelp = panel->helpText(false);
    HUDLabel* rightHelp = panel->helpText(true);
    const QString hint = "set preference from other kelo";
    const struct {
        const char* row;
        QRectF arrow;
        const char* leftSays;
        const char* rightSays;
    } cases[] = {
        {"maxLayers", strip->copyToLeftRect(), "set preference from other kelo", ""},
        {"maxLayers", strip->copyToRightRect(), "", "set preference from other kelo"},
        {"gain", strip->copyToLeftRect(), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.arrow == strip->copyToLeftRect() ? " left" : " right"));
        QTest::mouseMove(strip, rowCentre(left, c.row, int(c.arrow.center().x())));
        processUntil([] { return false; }, 300);
        EXPECT_EQ(leftHelp->text(), c.leftSays);
        EXPECT_EQ(rightHelp->text(), c.rightSays);
        for (HUDLabel* help : {leftHelp, rightHelp})
            if (!help->text().isEmpty()) {
                EXPECT_TRUE(help->isVisible());
                EXPECT_GT(textPixelsNear(*help, toolTipColor()), 10) << "not drawn in the tool-tip colour";
            }
    }
    QTest::mouseMove(strip, rowCentre(left, "maxLayers", int(strip->copyToLeftRect().center().x())));
    processUntil([] { return false; }, 300);
    panel->grab().save(artefactPath("preferences_copy_hint.png"));
    EXPECT_EQ(leftHelp->text(), hint);
}

// The suggestions' description stands back from the item's text in the dim
// colour, as the effect editor's label does.
TEST_F(PreferencesPanel, SuggestionDescriptionIsDim) {
    KlRemoteControlListView* left = panel->leftView();
    QTest::mouseClick(left, Qt::LeftButton, {}, rowCentre(left, "drumNames", 100));
    tick();
    KlPrefEditorView* editor = left->selectedEditorView();
    ASSERT_NE(editor, nullptr);
    auto* description = qobject_cast<HUDLabel*>(editor->controlWithTag(1101));
    ASSERT_NE(description, nullptr);
    ASSERT_TRUE(processUntil([&] { return description->isVisible(); }, 2000));
    EXPECT_EQ(description->text(), "names the kit knows");
    processUntil([] { return false; }, 300);
    panel->grab().save(artefactPath("preferences_suggestions.png"));
    const int brightest = brightestText(*description);
    EXPECT_GT(brightest, 110) << "no text drawn";
    EXPECT_LE(brightest, 170) << "drawn in the normal text colour, not the dim one";
}

// A server's default that is no value of its preference gets no reset
// button; hovering its reset zone says so in red only to a debugger.
TEST_F(PreferencesPanel, AnInvalidDefaultIsShownOnlyUnderADebugger) {
    KlRemoteControlListView* left = panel->leftView();
    HUDLabel* help = panel->helpText(false);
    const QString said = "[Preferences] invalid property list default value\n'(\"Intro\"' for 'cueNames'";
    // The row stands low in the list: scrolled to, as an operator would.
    panel->scrollView()->ensureVisible(10, rowCentre(left, "cueNames", 10).y(), 0, 60);
    const auto hover = [&] {
        QTest::mouseMove(left, rowCentre(left, "cueNames", 200));
        processUntil([] { return false; }, 100);
        QTest::mouseMove(left, rowCentre(left, "cueNames", 10));
        processUntil([] { return false; }, 300);
    };
    hover();
    EXPECT_EQ(help->text(), "") << "an operator is told nothing";
    {
        AttachedTracer debugger;
        if (!debugger.attached()) GTEST_SKIP() << "tracing is not permitted here";
        hover();
        EXPECT_EQ(help->text(), said);
        EXPECT_GT(textPixelsNear(*help, Qt::red), 10) << "not drawn in red";
        panel->grab().save(artefactPath("preferences_invalid_default.png"));
    }
    ASSERT_TRUE(processUntil([] { return !AmIBeingDebugged(); }, 3000));
    hover();
    EXPECT_EQ(help->text(), "");
}

// The gear shows where the commands are, so only while there are commands,
// and says what it opens; comparing is chosen in the pop-up, the compare
// button staying hidden.
TEST_F(PreferencesPanel, GearOnlyWithCommandsAndComparingFromThePopUp) {
    HUDButton* gear = panel->gearButton();
    EXPECT_FALSE(gear->isVisible()) << "its menu would be empty";
    QMenu commands("Commands");
    commands.addAction("Rescan Media");
    panel->setCommandsMenu(&commands);
    EXPECT_TRUE(gear->isVisible());
    // Drawn as an image alone, it is read by the menu it opens.
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(gear);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->text(QAccessible::Name), "Prefs Menu");
    EXPECT_EQ(gear->toolTip(), "Prefs Menu");
    QTest::mouseClick(gear, Qt::LeftButton, {}, gear->rect().center());
    ASSERT_TRUE(processUntil([&] { return panel->actionMenu() && panel->actionMenu()->isVisible(); }, 2000));
    panel->actionMenu()->close();

    EXPECT_FALSE(panel->compareButton()->isVisible());
    HUDPopUpButton* partners = panel->comparePopUp();
    ASSERT_TRUE(partners->isVisible());
    const auto choose = [&](const QString& title) {
        QTest::mouseClick(partners, Qt::LeftButton);
        ASSERT_TRUE(processUntil([&] { return partners->menu() && partners->menu()->isVisible(); }, 3000));
        processUntil([] { return false; }, 400);
        QAction* item = nullptr;
        for (QAction* a : partners->menu()->actions())
            if (a->text().startsWith(title)) item = a;
        ASSERT_NE(item, nullptr) << title.toStdString();
        QTest::mouseClick(partners->menu(), Qt::LeftButton, {},
                          partners->menu()->actionGeometry(item).center());
        tick();
    };
    choose("Kelo Right");
    ASSERT_TRUE(processUntil([&] { return panel->isComparing(); }, 3000));
    EXPECT_FALSE(panel->compareButton()->isVisible());
    panel->grab().save(artefactPath("preferences_compare_popup.png"));
    choose("None");
    EXPECT_TRUE(processUntil([&] { return !panel->isComparing(); }, 3000));
    EXPECT_FALSE(panel->compareButton()->isVisible());
}

}  // namespace

KELO_TEST_MAIN_GUI()
