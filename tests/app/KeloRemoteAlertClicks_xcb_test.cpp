// Alerts answered with the mouse, in the program's own application object
// (whose left click ends a field's editing before the press reaches the
// button), on a desktop with a window manager: one click on a button
// answers one alert, and the floating panel the alert came from keeps its
// window.

#include "app/KeloRemote.h"
#include "app/NSApplicationEventCatcher.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/KeloAlert.h"
#include "status/KeloServerListPanel.h"
#include "support/AlertProbe.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/OwnScreen.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// The program on a desktop of its own.
class AlertClicks : public ::testing::Test {
protected:
    void SetUp() override {
        // Started there only: outside, the case runs again on that desktop.
        if (!ownscreen::onDesktop()) return;
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        ASSERT_NE(dynamic_cast<NSApplicationEventCatcher*>(qApp), nullptr);
        ASSERT_TRUE(dir.isValid());
        link = useProgramLink(dir, loopbackLinkOptionsForTest(58000, 300));
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1000, 700)));
    }

    // The alerts on show.
    static QList<KeloAlert*> alertsShown() {
        QList<KeloAlert*> shown;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<KeloAlert*>(top); alert && alert->isVisible())
                shown << alert;
        return shown;
    }

    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<ProgramWindow> program;
};

// Each alert a rate typed into Edit Servers' bit-rate field brings (the
// panel floating over the main window) is answered with one click on its
// button. The click ended the editing of the field under the alert: the
// field took the rate again and opened a second alert over the first, which
// stayed. Edit Servers keeps its window through each alert (it was given a
// new one at each).
TEST_F(AlertClicks, OneClickAnswersEachAlertOfEditServers) {
    KELO_ON_OWN_DESKTOP();
    KeloRemote& remote = program->remote;
    remote.showServerList(true);
    HUDThemeKeloWindow* panel = remote.serverListPanel()->panel();
    ASSERT_TRUE(processUntil([&] { return panel->isActiveWindow(); }, 5000));
    const WId panelWindow = panel->winId();
    QLineEdit* field = remote.bandwidthField();
    ASSERT_NE(field, nullptr);
    const struct {
        const char* typed;
        const char* alert;
        const char* button;
    } cases[] = {
        {"abc", "Selected bandwidth is not a number!", "OK"},
        {"0", "Selected bandwidth is too low!", "OK"},
        {"5000", "Selected bandwidth is higher than allowed limit of 1000 Mb/s!", "Use Maximum"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ownscreen::click(field, field->rect().center());
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 5000));
        ownscreen::key("ctrl+a");
        ownscreen::type(c.typed);
        ASSERT_TRUE(processUntil([&] { return field->text() == c.typed; }, 5000));
        runFor(500);  // the tick and the link run meanwhile
        // Each alert as it shows; the first clicked once it has the keyboard.
        // The alerts run their own event loops, one inside the other, so the
        // watch runs in them: it notes when none is left after the click,
        // and a while later answers those that stayed, for the next case.
        QList<QPointer<KeloAlert>> seen;
        QStringList texts;
        bool clicked = false;
        bool answered = false;
        int ticksAfterClick = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (KeloAlert* alert : alertsShown()) {
                if (seen.contains(alert)) continue;
                seen << alert;
                texts << alert->text();
            }
            if (clicked) {
                if (alertsShown().isEmpty() && ticksAfterClick < 100) answered = true;
                if (++ticksAfterClick >= 100)
                    for (KeloAlert* left : alertsShown()) left->done(0);
                return;
            }
            if (seen.size() != 1 || !seen[0] || !seen[0]->isActiveWindow()) return;
            clicked = true;
            EXPECT_TRUE(ownscreen::standsAbove(seen[0], panel))
                << "the alert stands under the panel";
            QPushButton* button = seen[0]->buttonAt(0);
            EXPECT_EQ(AlertProbe::shownText(button), c.button);
            ownscreen::click(button, button->rect().center());
        });
        watch.start(20);
        ownscreen::key("Return");
        ASSERT_TRUE(
            processUntil([&] { return ticksAfterClick > 100 && alertsShown().isEmpty(); }, 20000));
        watch.stop();
        EXPECT_TRUE(answered) << "one click did not answer the alert";
        EXPECT_EQ(texts.join(" | ").toStdString(), c.alert) << "the alerts shown";
        EXPECT_EQ(panel->winId(), panelWindow) << "Edit Servers got a new window";
    }
}

}  // namespace

KELO_TEST_MAIN_WITH_APP(NSApplicationEventCatcher)
