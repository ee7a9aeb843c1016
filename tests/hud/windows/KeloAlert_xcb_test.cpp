// Alerts shown on the X screen: their window titles stand whole in a title
// bar, a text taller than the screen scrolls inside it with the buttons on
// the screen, and an alert stands over the window the operator works in.

#include "hud/windows/KeloAlert.h"

#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/HUDWindowServices.h"

#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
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

    const auto standsOver = [](QMessageBox* box, QWidget* window) {
        EXPECT_TRUE(processUntil([&] { return box->isVisible(); }));
        EXPECT_EQ(box->parentWidget(), nullptr);
        if (!box->windowHandle()) return false;
        EXPECT_EQ(box->windowHandle()->transientParent(), window->windowHandle())
            << box->text().toStdString() << " over " << window->windowTitle().toStdString();
        EXPECT_TRUE(window->frameGeometry().contains(box->geometry().center()))
            << box->text().toStdString();
        return box->windowHandle()->transientParent() == window->windowHandle();
    };

    QApplication::setActiveWindow(&panel);
    {
        KeloAlert modal(KeloAlert::kWarning, "Selected bandwidth is not a number!", "", {"OK"});
        modal.open();
        EXPECT_TRUE(standsOver(&modal, &panel));
        // An alert over that alert stands over the panel too: the first may
        // go before the second does.
        QApplication::setActiveWindow(&modal);
        KeloAlert next(KeloAlert::kCritical, "Error clearing new preferences", "", {"OK"});
        next.open();
        EXPECT_TRUE(standsOver(&next, &panel));
        next.done(0);
        modal.done(0);
    }
    QApplication::setActiveWindow(&panel);
    QPointer<KeloAlert> notice = KeloAlert::showStandingNotice("Preferences Not Saved", "", "notice");
    EXPECT_TRUE(standsOver(notice, &panel));
    notice->close();
    ASSERT_TRUE(processUntil([&] { return !notice; }));

    QApplication::setActiveWindow(nullptr);
    notice = KeloAlert::showStandingNotice("Log Not Written", "", "notice");
    EXPECT_TRUE(standsOver(notice, &main));
    notice->close();
    ASSERT_TRUE(processUntil([&] { return !notice; }));
}

}  // namespace

KELO_TEST_MAIN_GUI()
