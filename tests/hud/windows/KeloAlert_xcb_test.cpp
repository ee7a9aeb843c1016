// Alerts shown on the X screen: their window titles stand whole in a title bar.

#include "hud/windows/KeloAlert.h"

#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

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
        KeloAlert::keepTitleWhole(plain.get());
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
            box->close();
        }
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
