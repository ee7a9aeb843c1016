// Notes on the X screen, as wide as the suite's (1280): their message lines
// stay whole unless a line would not fit the screen.

#include "hud/views/OverlayView.h"

#include "hud/controls/HUDButton.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QFontMetrics>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace {

KELO_TEMP_DEFAULTS();

// Words up to `width` pixels in `font`.
QString lineOfWidth(const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QString line = QStringLiteral("Restore");
    while (metrics.horizontalAdvance(line) < width) line += QStringLiteral(" replaced");
    return line;
}

// A line 900 points wide was wrapped at 800, though the screen had room for
// it; a message of eight such lines then grew past 200 points, went into a
// scroll view and offered no "Don't show this again". Only a line wider than
// the screen wraps. Read from the notes as they stand on the screen.
TEST(OverlayView, WrapsOnlyWhatWouldNotFitTheScreen) {
    HUDThemeKeloWindow window;
    window.setGeometry(100, 100, 600, 400);
    auto* view = new QWidget(&window);
    view->setGeometry(50, 40, 100, 60);
    window.show();
    waitForExposure(window);
    const QRect screen = window.screen()->availableGeometry();
    ASSERT_GE(screen.width(), 1200) << "the suite's screen is 1280 wide";
    const auto gone = [](const QPointer<OverlayView>& note) {
        return processUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return note.isNull();
        });
    };
    // The font a note's message is drawn in.
    QPointer<OverlayView> probe =
        OverlayView::addOverlayViewWithTitle(QStringLiteral("Restore"), view);
    ASSERT_TRUE(probe);
    const QFont font = probe->findChild<OverlayTextField*>()->font();
    probe->dismiss();
    ASSERT_TRUE(gone(probe));
    const QString wide = lineOfWidth(font, 900);
    const struct {
        const char* what;
        QStringList lines;
        bool wraps;
    } cases[] = {
        {"short", {QStringLiteral("Restore Canceled")}, false},
        {"a 900-point line", {QStringLiteral("Restore Canceled"), wide}, false},
        {"eight 900-point lines", QStringList(8, wide), false},
        {"a line wider than the screen", {lineOfWidth(font, screen.width() + 100)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = c.lines.join('\n');
        QPointer<OverlayView> note = OverlayView::addOverlayViewWithTitle(text, view);
        ASSERT_TRUE(note);
        note->addOkButton();
        note->setShowsSuppressionButton(true);
        waitForExposure(*note);
        const auto* field = note->findChild<OverlayTextField*>();
        ASSERT_NE(field, nullptr);
        const QFontMetrics metrics(field->font());
        int widest = 0;
        for (const QString& line : c.lines)
            widest = std::max(widest, metrics.horizontalAdvance(line));
        EXPECT_EQ(field->text().count('\n') + 1 > c.lines.size(), c.wraps)
            << field->text().toStdString();
        EXPECT_TRUE(screen.contains(note->frameGeometry())) << "the note runs off its screen";
        if (!c.wraps) {
            EXPECT_GE(note->width(), widest + 24) << "the bubble is narrower than its text";
            EXPECT_EQ(note->findChild<QScrollArea*>(), nullptr) << "the message scrolls";
            QStringList buttons;
            for (const HUDButton* button : note->findChildren<HUDButton*>())
                buttons << button->title();
            EXPECT_TRUE(buttons.contains("Don't show this again"))
                << buttons.join(", ").toStdString();
        }
        note->dismiss();
        ASSERT_TRUE(gone(note));
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
