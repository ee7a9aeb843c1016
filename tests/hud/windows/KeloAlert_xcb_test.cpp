// Alerts shown on the X screen: their window titles stand whole in a title
// bar, a text taller than the screen scrolls inside it with the buttons on
// the screen, and an alert stands over the window the operator works in,
// above the floating panels, clear of the other notices.

#include "hud/windows/KeloAlert.h"

#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/HUDWindowServices.h"

#include "support/MouseEvents.h"
#include "support/OwnScreen.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

KELO_TEMP_DEFAULTS();

struct Alert {
    const char* title;
    const char* informative;
    QStringList buttons;
};

// Titles and texts the program's alerts carry.
const Alert kAlerts[] = {
    {"Need Rescan", "Kelo needs rescan", {"Rescan", "Cancel"}},
    {"Cannot change mix index", "'abc' is not a number.", {"OK"}},
    {"Cannot change mix index", "'1048578' is outside 1 to 1024.", {"OK"}},
    {"Mix Already Exists", "Cannot change mix index. Mix 002 already exists", {"OK"}},
    {"Mix index 9 is not available", "", {"OK"}},
    {"Already Assigned", "Display 2 is used by Output 1.", {"OK"}},
    {"Swap Displays?", "Output 1 uses Display 2.", {"Swap Displays", "Cancel"}},
    {"Live Session Active", "End current live session before opening file?",
     {"End Session and Open", "Cancel"}},
    {"Test Only", "Your session type is 'Test Only'\nPixel Map file editing not allowed.", {"OK"}},
    {"Old Software Version", "Kelo Sim 1 runs an old version.", {"OK"}},
    {"Reset Preferences", "This will reset all application preferences to defaults.",
     {"Cancel", "Reset Preferences", "Show in File Manager"}},
    {"Unsaved Changes", "Save the pixel map before quitting?",
     {"Save & Quit", "Discard Edits & Quit", "Cancel"}},
    // Names from a server or a document are no markup.
    {"<b>Stage</b> lost", "<font color=red>Kelo Sim 1</font> does not answer.", {"OK"}},
};

// What a desktop's title bar leaves the title of a window `width` wide: the
// window's icon and three buttons of about 24 pixels, with padding. The title
// is drawn bold.
QString titleAsShown(const QString& title, int width) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).elidedText(title, Qt::ElideMiddle, width - 4 * 24 - 16);
}

// Each alert, as a KeloAlert and as a plain message box kept whole, opens
// wide enough for its whole title and its buttons' titles, inside the
// screen's available area, its texts shown as given.
TEST(KeloAlert, EveryTitleStandsWholeInItsTitleBar) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const Alert& each : kAlerts) {
        SCOPED_TRACE(each.title);
        const QString title = QString::fromUtf8(each.title);
        std::vector<std::unique_ptr<QMessageBox>> boxes;
        boxes.push_back(std::make_unique<KeloAlert>(KeloAlert::kWarning, title,
                                                    QString::fromUtf8(each.informative),
                                                    each.buttons));
        auto plain = std::make_unique<QMessageBox>(QMessageBox::Warning, title, title,
                                                   QMessageBox::Ok);
        plain->setInformativeText(QString::fromUtf8(each.informative));
        KeloAlert::fitToScreen(plain.get());
        KeloAlert::showTextsPlainly(plain.get());
        boxes.push_back(std::move(plain));
        for (auto& box : boxes) {
            box->open();
            waitForExposure(*box);
            ASSERT_TRUE(processUntil([&] { return box->isVisible(); }, 5000));
            EXPECT_EQ(titleAsShown(title, box->width()).toStdString(), title.toStdString())
                << "a " << box->width() << "-pixel window cuts its title";
            const QRect onScreen(box->mapToGlobal(QPoint(0, 0)), box->size());
            EXPECT_LE(onScreen.width(), available.width());
            // The texts inside stay whole too: a label as wide as its text or wrapping.
            for (const QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text().isEmpty() || !label->isVisible()) continue;
                EXPECT_TRUE(label->wordWrap() ||
                            label->sizeHint().width() <= label->width())
                    << label->text().toStdString();
                if (label->text().contains('<')) {
                    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
                }
            }
            for (const QPushButton* button : box->findChildren<QPushButton*>()) {
                if (!button->isVisible()) continue;
                EXPECT_GE(button->width(), button->sizeHint().width())
                    << button->text().toStdString() << " is cut";
            }
            EXPECT_FALSE(box->findChild<QScrollArea*>()) << "a short text scrolls";
            box->close();
        }
    }
}

// A text taller than the screen scrolls inside the box, its buttons on the
// screen: a list of more lines than the screen holds in a read-only view
// that lays out only the lines in sight (laid out whole in a label, a dozen
// times as the box sized itself, a list of thousands held the main thread
// for seconds), a few lines so long that they wrap past the screen in a
// scrolled label. The box still tells its whole text to whoever asks.
TEST(KeloAlert, ATextTallerThanTheScreenScrollsAndItsButtonsStayOnTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QStringList lines;
    for (int i = 1; i <= 2000; ++i) lines << QStringLiteral("Repair %1 of a long list.").arg(i);
    QStringList wide;
    for (int i = 1; i <= 8; ++i) wide << QStringLiteral("A repair told at length. ").repeated(200);
    const struct {
        const char* what;
        QString text;
        bool listed;  // in the view, not a scrolled label
    } texts[] = {{"a long list", lines.join(u'\n'), true}, {"long lines", wide.join(u'\n'), false}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.what);
        const QString& text = t.text;
        // The text as the informative text of a KeloAlert, and as the message
        // of a plain message box with a parent window.
        QWidget window;
        window.resize(600, 400);
        window.show();
        waitForExposure(window);
        std::vector<std::unique_ptr<QMessageBox>> boxes;
        boxes.push_back(std::make_unique<KeloAlert>(KeloAlert::kCritical, "Pixel Map Repairs", text,
                                                    QStringList{"OK", "Cancel"}));
        auto plain = std::make_unique<QMessageBox>(QMessageBox::Information, "Pixel Map Repairs",
                                                   text, QMessageBox::Ok, &window);
        KeloAlert::fitToScreen(plain.get());
        boxes.push_back(std::move(plain));
        for (auto& box : boxes) {
            SCOPED_TRACE(box->parent() ? "plain" : "KeloAlert");
            bool finished = false;
            QObject::connect(box.get(), &QDialog::finished, [&] { finished = true; });
            box->open();
            ASSERT_TRUE(processUntil([&] { return box->isVisible(); }, 5000));
            waitForExposure(*box);
            const QRect onScreen(box->mapToGlobal(QPoint(0, 0)), box->size());
            EXPECT_TRUE(available.contains(onScreen))
                << onScreen.x() << "," << onScreen.y() << " " << onScreen.width() << "x"
                << onScreen.height();
            EXPECT_EQ(box->parent() ? box->text() : box->informativeText(), text);
            auto* view = box->findChild<QPlainTextEdit*>(QStringLiteral("keloAlertTextScroll"));
            ASSERT_EQ(view != nullptr, t.listed);
            if (view) {
                EXPECT_TRUE(view->isVisible());
                EXPECT_EQ(view->toPlainText(), text);
                // Every line can be scrolled to: at the end, the last is in sight.
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
                QTextCursor end(view->document());
                end.movePosition(QTextCursor::End);
                EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect(end).center()));
                for (const QLabel* label : box->findChildren<QLabel*>())
                    EXPECT_FALSE(label->isVisible() && label->text() == text)
                        << "the list shown twice";
            } else {
                auto* scroll = box->findChild<QScrollArea*>();
                ASSERT_TRUE(scroll);
                // Every line can be scrolled to: the whole text is in the area.
                const auto* label = qobject_cast<QLabel*>(scroll->widget());
                ASSERT_TRUE(label);
                EXPECT_EQ(label->text(), text);
                EXPECT_GE(scroll->verticalScrollBar()->maximum() + scroll->viewport()->height(),
                          label->heightForWidth(label->width()) - 2);
            }
            QAbstractButton* ok = box->buttons().front();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == "OK") ok = b;
            EXPECT_TRUE(available.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
            sendMouse(ok, QEvent::MouseButtonPress, ok->rect().center(), Qt::LeftButton,
                      Qt::LeftButton);
            sendMouse(ok, QEvent::MouseButtonRelease, ok->rect().center(), Qt::LeftButton,
                      Qt::NoButton);
            EXPECT_TRUE(processUntil([&] { return finished; }, 3000))
                << "the OK button did not close it";
            EXPECT_EQ(box->clickedButton(), ok);
        }
    }
}

// A notice whose list grows past the screen after it was made, and shrinks
// again, shows it in the view and then in its label: the view follows the
// box's texts as they are set.
TEST(KeloAlert, ATextSetAgainIsShownAsItIsNow) {
    QStringList lines;
    for (int i = 1; i <= 2000; ++i) lines << QStringLiteral("Repair %1 of a long list.").arg(i);
    KeloAlert box(KeloAlert::kWarning, "Pixel Map Repairs", "One repair.", {"OK"});
    box.setInformativeText(lines.join(u'\n'));
    box.show();
    ASSERT_TRUE(processUntil([&] { return box.isVisible(); }, 5000));
    auto* view = box.findChild<QPlainTextEdit*>(QStringLiteral("keloAlertTextScroll"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->toPlainText(), lines.join(u'\n'));
    box.setInformativeText("Two repairs.");
    EXPECT_FALSE(box.findChild<QPlainTextEdit*>(QStringLiteral("keloAlertTextScroll")));
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "Two repairs.");
}

// The main window as the composition root tells it.
class MainWindowServices : public HUDWindowServices {
public:
    explicit MainWindowServices(QWidget* main) : main_(main) { install(this); }
    ~MainWindowServices() override { install(nullptr); }
    QWidget* klWindow() override { return main_; }

private:
    QWidget* main_;
};

// An alert the code opens without a parent, and a standing notice, stand
// over the window the operator works in (the window manager keeps a window
// above the one it is transient for): a panel floating over the main window,
// the window under another alert, or the main window when none is active.
// A notice, which leaves the panels floating, is made transient for a
// floating panel wherever it stands, so that it floats above them too.
// They stay their callers' to own.
TEST(KeloAlert, StandsOverTheWindowTheOperatorWorksIn) {
    QWidget main;
    main.setWindowTitle("Kelo Verozo");
    main.setGeometry(40, 40, 900, 640);
    HUDThemeKeloWindow panel;
    panel.setIsPanel(true);
    panel.setWindowTitle("Edit Servers");
    panel.setGeometry(600, 420, 460, 300);
    MainWindowServices services(&main);
    main.show();
    panel.show();
    waitForExposure(main);
    waitForExposure(panel);

    // Over `window`, kept above `level` by the window manager.
    const auto standsOver = [](KeloAlert* box, QWidget* window, QWidget* level) {
        EXPECT_TRUE(processUntil([&] { return box->isVisible(); }));
        EXPECT_EQ(box->parentWidget(), nullptr);
        if (!box->windowHandle()) return false;
        EXPECT_EQ(box->standsOver(), window) << box->text().toStdString();
        EXPECT_EQ(box->windowHandle()->transientParent(), level->windowHandle())
            << box->text().toStdString() << " over " << level->windowTitle().toStdString();
        EXPECT_TRUE(window->frameGeometry().contains(box->geometry().center()))
            << box->text().toStdString();
        return box->standsOver() == window &&
               box->windowHandle()->transientParent() == level->windowHandle();
    };

    QApplication::setActiveWindow(&panel);
    {
        KeloAlert modal(KeloAlert::kWarning, "Selected bandwidth is not a number!", "", {"OK"});
        modal.open();
        EXPECT_TRUE(standsOver(&modal, &panel, &panel));
        // An alert over that alert stands over the panel too: the first may
        // go before the second does.
        QApplication::setActiveWindow(&modal);
        KeloAlert next(KeloAlert::kCritical, "Error clearing new preferences", "", {"OK"});
        next.open();
        EXPECT_TRUE(standsOver(&next, &panel, &panel));
        next.done(0);
        modal.done(0);
    }
    ASSERT_TRUE(processUntil([&] { return bool(panel.windowFlags() & Qt::WindowStaysOnTopHint); }));
    QApplication::setActiveWindow(&panel);
    QPointer<KeloAlert> notice = KeloAlert::showStandingNotice("Preferences Not Saved", "", "notice");
    EXPECT_TRUE(standsOver(notice, &panel, &panel));
    notice->close();
    ASSERT_TRUE(processUntil([&] { return !notice; }));

    QApplication::setActiveWindow(nullptr);
    notice = KeloAlert::showStandingNotice("Log Not Written", "", "notice");
    EXPECT_TRUE(standsOver(notice, &main, &panel));
    notice->close();
    ASSERT_TRUE(processUntil([&] { return !notice; }));

    // With no panel floating, over the main window alone.
    panel.hide();
    notice = KeloAlert::showStandingNotice("Log Not Written", "", "notice");
    EXPECT_TRUE(standsOver(notice, &main, &main));
    notice->close();
    ASSERT_TRUE(processUntil([&] { return !notice; }));
}

// On a desktop with a window manager, as the operator meets them. Edit
// Servers floats over the middle of the main window, where the operator
// works: a notice opened there stood under the panel and took the keyboard
// unseen; it stands above the panel now, with the keyboard, and stays above
// it after an alert came and went (the panel kept no window of its own
// through it: it was given a new one at each alert). Two notices at once
// stood 4 pixels apart, the lower one hiding the other's text: each stands
// clear of the other. One click on OK closes each.
TEST(KeloAlert, NoticesStandAboveFloatingPanelsAndClearOfEachOther) {
    KELO_ON_OWN_DESKTOP();
    QWidget main;
    main.setWindowTitle("Kelo Verozo");
    main.setGeometry(40, 60, 900, 640);
    HUDThemeKeloWindow panel;
    panel.setIsPanel(true);
    panel.setWindowTitle("Edit Servers");
    panel.setGeometry(260, 240, 460, 300);
    MainWindowServices services(&main);
    main.show();
    panel.show();
    waitForExposure(main);
    waitForExposure(panel);
    // The operator clicks into the main window, beside the panel.
    ownscreen::click(&main, QPoint(60, 60));
    ASSERT_TRUE(processUntil([&] { return main.isActiveWindow(); }, 5000));
    ASSERT_TRUE(processUntil([&] { return ownscreen::standsAbove(&panel, &main); }, 5000));
    const WId panelWindow = panel.winId();

    // Shown and framed by the window manager, with the keyboard.
    const auto standing = [](KeloAlert* notice) {
        return processUntil(
            [&] {
                return notice->isActiveWindow() && !notice->windowHandle()->frameMargins().isNull();
            },
            5000);
    };
    QPointer<KeloAlert> settings =
        KeloAlert::showStandingNotice("Settings Not Saved",
                                      "Verozo could not write its settings to "
                                      "/home/op/KeloRemote.plist: No space left on device.",
                                      "notice");
    ASSERT_TRUE(standing(settings)) << "the notice has not the keyboard";
    EXPECT_TRUE(processUntil([&] { return ownscreen::standsAbove(settings, &panel); }, 5000))
        << "the notice stands under Edit Servers";
    EXPECT_TRUE(main.frameGeometry().contains(settings->frameGeometry().center()));

    // An alert comes and goes: the panel sinks under it and floats again.
    {
        KeloAlert modal(KeloAlert::kWarning, "Selected bandwidth is not a number!", "", {"OK"});
        modal.open();
        // A window manager under load may let an activation pass: asked again.
        const auto active = [&] { return processUntil([&] { return modal.isActiveWindow(); }, 5000); };
        ASSERT_TRUE(active() || (modal.activateWindow(), active()));
        EXPECT_TRUE(processUntil([&] { return ownscreen::standsAbove(&modal, &panel); }, 5000));
        modal.done(0);
    }
    ASSERT_TRUE(
        processUntil([&] { return bool(panel.windowFlags() & Qt::WindowStaysOnTopHint); }, 5000));
    EXPECT_EQ(panel.winId(), panelWindow) << "Edit Servers got a new window";
    runFor(300);
    EXPECT_TRUE(ownscreen::standsAbove(settings, &panel)) << "the panel came back above the notice";

    QPointer<KeloAlert> log = KeloAlert::showStandingNotice(
        "Log Not Written",
        "Verozo could not write its log to /home/op/log.txt: No space left on device.", "notice");
    ASSERT_TRUE(standing(log));
    EXPECT_TRUE(processUntil([&] { return ownscreen::standsAbove(log, &panel); }, 5000));
    EXPECT_TRUE(ownscreen::standsAbove(settings, &panel));
    const QRect first = settings->frameGeometry(), second = log->frameGeometry();
    EXPECT_FALSE(first.intersects(second))
        << "the notices overlap: " << first.x() << "," << first.y() << " " << first.width() << "x"
        << first.height() << " and " << second.x() << "," << second.y() << " " << second.width()
        << "x" << second.height();
    const QRect screen = main.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(first) && screen.contains(second));

    for (QPointer<KeloAlert> notice : {log, settings}) {
        SCOPED_TRACE(notice->text().toStdString());
        ASSERT_TRUE(standing(notice) || (notice->activateWindow(), standing(notice)));
        QPushButton* ok = notice->buttonAt(0);
        ownscreen::click(ok, ok->rect().center());
        EXPECT_TRUE(processUntil([&] { return !notice; }, 5000)) << "one click did not close it";
    }
}

// A notice standing when a floating panel opens over its window comes up
// to the panel's level where it stood, the keyboard left to the panel.
TEST(KeloAlert, ANoticeStandingWhenAPanelOpensOverItStaysSeen) {
    KELO_ON_OWN_DESKTOP();
    QWidget main;
    main.setWindowTitle("Kelo Verozo");
    main.setGeometry(40, 60, 900, 640);
    MainWindowServices services(&main);
    main.show();
    waitForExposure(main);
    ownscreen::click(&main, QPoint(60, 60));
    ASSERT_TRUE(processUntil([&] { return main.isActiveWindow(); }, 5000));

    QPointer<KeloAlert> notice = KeloAlert::showStandingNotice(
        "Settings Not Saved",
        "Verozo could not write its settings to /home/op/KeloRemote.plist: No space left on device.",
        "notice");
    ASSERT_TRUE(processUntil(
        [&] { return notice->isActiveWindow() && !notice->windowHandle()->frameMargins().isNull(); },
        5000));
    const QRect stood = notice->frameGeometry();

    HUDThemeKeloWindow panel;
    panel.setIsPanel(true);
    panel.setWindowTitle("Edit Servers");
    panel.setGeometry(stood.adjusted(-40, -40, 40, 40));
    panel.show();
    panel.activateWindow();
    waitForExposure(panel);
    EXPECT_TRUE(processUntil([&] { return ownscreen::standsAbove(notice, &panel); }, 5000))
        << "the notice stands under Edit Servers";
    EXPECT_TRUE(processUntil([&] { return panel.isActiveWindow(); }, 5000))
        << "the notice took the keyboard from the panel just opened: active "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none");
    // Framed anew once mapped again: where it stood.
    EXPECT_TRUE(processUntil([&] { return notice->frameGeometry() == stood; }, 5000))
        << "the notice moved from " << stood.x() << "," << stood.y() << " to "
        << notice->frameGeometry().x() << "," << notice->frameGeometry().y();

    QPushButton* ok = notice->buttonAt(0);
    ownscreen::click(ok, ok->rect().center());
    EXPECT_TRUE(processUntil([&] { return !notice; }, 5000)) << "one click did not close it";
}

}  // namespace

KELO_TEST_MAIN_GUI()
