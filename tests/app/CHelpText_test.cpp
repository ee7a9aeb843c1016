/*
 * Checks the help window's geometry, text and ways of closing, and the About window's version and
 * notices. The frame calculation is tested on plain rectangles, without a window; the other tests
 * open real windows and read their widgets back. Windows that delete themselves are watched
 * through QPointer, and pending deletions are run by hand before the pointer is checked. Two tests
 * also save a rendered image as an artefact.
 */
#include "app/CHelpText.h"

#include "app/CAboutBoxController.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// The expected heights are 20 per line, at least 200 and at most 800 or the screen's height: 12
// lines give 240, 1 is raised to 200, and 100 are cut to 800, or to 500 on the screen 500 high.
TEST(HelpWindow, HeightFollowsTheLinesWidthTheScreen) {
    const struct {
        QRect screen;
        int lines;
        QRect want;
    } cases[] = {
        {{0, 0, 1280, 1000}, 1, {200, 0, 1080, 200}},
        {{0, 0, 1280, 1000}, 100, {200, 0, 1080, 800}},
        {{0, 0, 1280, 1000}, 30, {200, 0, 1080, 600}},
        {{0, 20, 1005, 900}, 12, {200, 20, 795, 240}},
        // 1500 wide is asked for; the screen is the limit.
        {{0, 0, 1000, 900}, 1, {0, 0, 1000, 200}},
        {{100, 0, 1440, 900}, 1, {300, 0, 1240, 200}},
        {{0, 0, 3000, 900}, 1, {200, 0, 1500, 200}},
        {{0, 0, 700, 500}, 100, {0, 0, 700, 500}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CHelpText::helpFrame(c.screen, c.lines), c.want)
            << c.screen.width() << "x" << c.screen.height() << ", " << c.lines << " lines";
    }
}

TEST(HelpWindow, ShowsTheTextMonospaced) {
    QString text = "Acknowledgements\n";
    for (int i = 0; i < 14; ++i) text += QString("\t\tline %1 of the notices\n").arg(i);
    CHelpTextShow(text.toUtf8().constData(), "Acknowledgements");
    CHelpText* window = nullptr;
    // CHelpTextShow is called for its effect alone, so the window is looked up among the
    // application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* h = qobject_cast<CHelpText*>(w)) window = h;
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Acknowledgements");
    EXPECT_EQ(window->textView()->toPlainText(), text);
    // The columns line up, whichever monospaced family the desktop has.
    const QFontMetricsF metrics(window->textView()->font());
    // Narrow and wide characters are mixed on purpose: in a proportional font "i" and "W" would
    // differ from "M" in advance.
    for (const QChar c : QStringLiteral(" .ilWm0_|"))
        EXPECT_EQ(metrics.horizontalAdvance(c), metrics.horizontalAdvance(QLatin1Char('M')))
            << QString(c).toStdString() << " in "
            << QFontInfo(window->textView()->font()).family().toStdString();
    EXPECT_TRUE(window->textView()->isReadOnly());
    // The heading, 14 notices and the empty line after the last newline make 16 lines, and 16
    // times 20 is 320. A lower screen limits it.
    EXPECT_EQ(window->height(), std::min(320, window->screen()->availableGeometry().height()));
    // Placed by its outer frame, the title bar included, inside the screen.
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()))
        << window->frameGeometry().width() << " x " << window->frameGeometry().height();
    QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
    window->render(&image);
    ASSERT_TRUE(image.save(artefactPath("app-help-window.png")));
    QPointer<CHelpText> gone(window);
    window->closeWindow();
    // Deferred deletions normally wait for the event loop; sending them here destroys the window
    // now, so the QPointer can show it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull()) << "a closed window goes";

    // Text that is not UTF-8 is read as Latin-1.
    CHelpText* latin = CHelpText::showHelp(QString(), QString());
    latin->close();
    // In UTF-8 the byte E9 opens a three-byte sequence. Here it ends the string, so the text is
    // invalid UTF-8 and must take the Latin-1 path.
    CHelpTextShow("caf\xe9", "t\xe9");
    // The window closed just above may still be in the list, so only a visible one counts.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* h = qobject_cast<CHelpText*>(w); h && h->isVisible()) window = h;
    EXPECT_EQ(window->textView()->toPlainText(), QString::fromLatin1("caf\xe9"));
    window->close();
}

// The window closes itself as the About window does, whatever the window
// manager gives it: by its Close button, Esc or Ctrl+W in its text.
TEST(HelpWindow, ClosesByItsButtonEscAndCtrlW) {
    // Both keys go to the text view, not the window, because that is where the focus is while
    // someone reads; the view must not swallow them.
    const struct {
        const char* how;
        std::function<void(CHelpText*)> close;
    } ways[] = {
        {"Close", [](CHelpText* w) { QTest::mouseClick(w->closeButton(), Qt::LeftButton); }},
        {"Esc", [](CHelpText* w) { QTest::keyClick(w->textView(), Qt::Key_Escape); }},
        {"Ctrl+W", [](CHelpText* w) { QTest::keyClick(w->textView(), Qt::Key_W, Qt::ControlModifier); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        CHelpText* window = CHelpText::showHelp("Notices\n", "Acknowledgements");
        QPointer<CHelpText> alive(window);
        // The window has to be active before its text view can really hold the keyboard focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        window->textView()->setFocus();
        QTest::qWait(250);
        way.close(window);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
        // If this way of closing failed, the window is closed here so that it does not linger into
        // the next round.
        if (alive) alive->close();
    }
}

TEST(AboutWindow, VersionTextAndWindow) {
    EXPECT_EQ(CAboutBoxController::versionText("4.2", 812), "4.2   (Final r812)");
    EXPECT_EQ(CAboutBoxController::versionText("4.2 r812", 900), "4.2 r812");
    EXPECT_EQ(CAboutBoxController::versionText("4.2", 0), "4.2");

    // The panel is given only the revision and the notices; the "4.2" expected in its label is set
    // here.
    QCoreApplication::setApplicationVersion("4.2");
    // The notices come indented for the help window; the About box shows
    // them from its left edge, keeping only indents of their own.
    CAboutBoxController* about =
        orderFrontStandardAboutPanel(812, "\t\tLicence notices.\n\t\t\n\t\t\tMore.\n");
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->versionLabel()->text(), "4.2   (Final r812)");
    // Two tabs come off each line: the line of two tabs becomes empty, and "More." keeps one of
    // its three.
    EXPECT_EQ(about->legalText()->toPlainText(), "Licence notices.\n\n\tMore.\n");
    QImage image(about->size(), QImage::Format_ARGB32_Premultiplied);
    about->render(&image);
    ASSERT_TRUE(image.save(artefactPath("app-about-window.png")));
    about->doClose();
}

}  // namespace

KELO_TEST_MAIN_GUI()
