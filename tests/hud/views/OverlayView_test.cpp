/*
 * Exercises the note bubble that OverlayView attaches to a view: when it is refused, where it
 * points, how it sizes and wraps its message, and how its buttons, border and dismissal behave.
 * Each test that needs a window builds its own Host, creates overlays through the static factory
 * and reads their geometry, children or pixels. An overlay is a window of its own whose parent is
 * the host window, so positions are compared in screen coordinates. Dismissal deletes an overlay
 * later rather than at once, so tests that dismiss one hold it in a QPointer and wait with gone().
 */
#include "hud/views/OverlayView.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/controls/HUDButton.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/NSWindow_Additions.h"
#include "platform/UserDefaults.h"
#include "support/ProcessScratchFolder.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// A 400 x 300 window at (100, 100) with a 100 x 60 view at (50, 40).
struct Host {
    // Every Host in the process names the same defaults file; the window and the view are new each
    // time.
    Host() {
        static const QDir dir(kelo::test::processScratchFolder());
        UserDefaults::setStandardFile(dir.filePath(QStringLiteral("defaults.plist")));
        window = std::make_unique<HUDThemeKeloWindow>();
        window->setGeometry(100, 100, 400, 300);
        // The window is the view's parent and deletes it, so the struct keeps a plain pointer that
        // is valid as long as the window lives.
        view = new QWidget(window.get());
        view->setGeometry(50, 40, 100, 60);
        window->show();
    }
    QPoint viewOrigin() const { return view->mapToGlobal(QPoint(0, 0)); }
    std::unique_ptr<HUDThemeKeloWindow> window;
    QWidget* view = nullptr;
};

// True once the overlay has been destroyed, which is when its QPointer turns null. Processing
// events does not by itself deliver a deferred delete, so each round sends those events
// explicitly; without that the wait could run out with the overlay still alive.
bool gone(const QPointer<OverlayView>& overlay) {
    return processUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return overlay.isNull();
    });
}

// Looks at direct children alone, in child order, so buttons nested deeper in the overlay are not
// counted.
QList<HUDButton*> buttonsOf(OverlayView* overlay) {
    return overlay->findChildren<HUDButton*>(Qt::FindDirectChildrenOnly);
}

TEST(OverlayView, RefusesNullTextAndViewsOutsideAWindow) {
    Host host;
    // A null QString is refused here, which is not the same value as an empty but non-null one.
    EXPECT_EQ(OverlayView::addOverlayViewWithTitle(QString(), host.view), nullptr);
    EXPECT_EQ(OverlayView::addOverlayViewWithTitle(QStringLiteral("x"), nullptr), nullptr);
    QWidget loose;
    EXPECT_EQ(OverlayView::addOverlayViewWithTitle(QStringLiteral("x"), &loose), nullptr);
}

TEST(OverlayView, PointsAtTheViewsMiddleBelowItOrInsideAFillingView) {
    Host host;
    OverlayView* below = OverlayView::addOverlayViewWithTitle(QStringLiteral("Below"), host.view);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(below->parentWidget(), host.window.get());
    EXPECT_TRUE(below->isWindow());
    // The view is 100 x 60, so its middle is 50 to the right and its lower edge 60 down.
    EXPECT_EQ(below->pos(), host.viewOrigin() + QPoint(50, 60));

    // The view now fills the 400 x 300 window, leaving no room below it. The overlay still points
    // at the middle, 400 / 2 = 200, but from 25 under the top edge, inside the view.
    host.view->setGeometry(0, 0, 400, 300);
    OverlayView* inside = OverlayView::addOverlayViewWithTitle(QStringLiteral("In"), host.view);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->pos(), host.viewOrigin() + QPoint(200, 25));

    inside->centerInWindow();
    const QPoint windowOrigin = host.window->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(inside->pos().x(), windowOrigin.x() + (400 - inside->width()) / 2);
    EXPECT_EQ(inside->pos().y(), windowOrigin.y() + (300 - inside->height()) / 2);
}

TEST(OverlayView, PointsAtATabLabel) {
    Host host;
    auto* tabs = new QTabWidget(host.window.get());
    tabs->setGeometry(10, 10, 300, 200);
    tabs->addTab(new QWidget, QStringLiteral("One"));
    tabs->addTab(new QWidget, QStringLiteral("Two"));
    tabs->show();
    OverlayView* overlay = OverlayView::addOverlayViewWithTitle(QStringLiteral("Tab"), host.view);
    ASSERT_NE(overlay, nullptr);
    overlay->showAtTabViewItem(tabs, 1);
    // tabRect() is in the tab bar's coordinates; adding the bar's position turns it into the tab
    // widget's, which mapToGlobal() below starts from.
    const QRect label = tabs->tabBar()->tabRect(1).translated(tabs->tabBar()->pos());
    const QPoint origin = tabs->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(overlay->pos().x(), origin.x() + label.x() + label.width() / 2);
    // The 200 is the height of the tab widget; the overlay goes one label height and 10 more below
    // that.
    EXPECT_EQ(overlay->pos().y(), origin.y() + 200 + label.height() + 10);
    const QPoint before = overlay->pos();
    // Two tabs have the indices 0 and 1, so 2 is the first one out of range, and the overlay stays
    // where it was.
    overlay->showAtTabViewItem(tabs, 2);
    EXPECT_EQ(overlay->pos(), before);
}

TEST(OverlayView, SizesTheBubbleAroundLongAndTallMessages) {
    Host host;
    OverlayView* shortOne = OverlayView::addOverlayViewWithTitle(QStringLiteral("Hi"), host.view);
    ASSERT_NE(shortOne, nullptr);
    auto* shortField = shortOne->findChild<OverlayTextField*>();
    ASSERT_NE(shortField, nullptr);
    // The field starts 12 from the left and 16 from the top. The overlay adds 24 to its width, 12
    // on each side, and 72 to its height, which leaves 72 - 16 = 56 below the text.
    EXPECT_EQ(shortField->pos(), QPoint(12, 16));
    EXPECT_EQ(shortOne->size(), shortField->size() + QSize(24, 72));

    OverlayView* wide =
        OverlayView::addOverlayViewWithTitle(QString(120, QLatin1Char('i')), host.view);
    ASSERT_NE(wide, nullptr);
    EXPECT_GE(wide->findChild<OverlayTextField*>()->width(), 500);

    QStringList lines;
    for (int i = 0; i < 40; ++i) lines << QStringLiteral("Line %1").arg(i);
    OverlayView* tall = OverlayView::addOverlayViewWithTitle(lines.join('\n'), host.view);
    ASSERT_NE(tall, nullptr);
    // Forty lines are too tall for a plain label, so the field sits inside a scroll area that is
    // itself the overlay's direct child.
    auto* scroll = tall->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(scroll, nullptr);
    auto* field = dynamic_cast<OverlayTextField*>(scroll->widget());
    ASSERT_NE(field, nullptr);
    // The scroll area is fixed at 200 high and is 50 wider than the text. The overlay keeps the
    // same margins around it as around a plain field: 200 + 72 = 272.
    EXPECT_EQ(scroll->size(), QSize(field->width() + 50, 200));
    EXPECT_EQ(tall->size(), QSize(scroll->width() + 24, 272));
    // A scrolled message has no field of its own to suppress.
    tall->setShowsSuppressionButton(true);
    EXPECT_TRUE(buttonsOf(tall).isEmpty());
}

// A note holding a line wider than its screen (a long path) was cut off by
// the screen's edge: such lines wrap, between words where they have any and
// anywhere in a word too long, so that the bubble stays on the screen and
// every character is shown; shorter lines are left as they are.
TEST(OverlayView, WrapsLinesTooWideForTheScreen) {
    Host host;
    const QString path = QStringLiteral("/Volumes/Kelo Media Share/archive/AllSettings/Archive_") +
                         QString(150, QLatin1Char('x')) + QStringLiteral("/KeloPrefs.plist");
    // The wraps flag says whether the field should show more line breaks than the text it was
    // given. The second case has one very long word and the third has spaces to break at, so both
    // ways of wrapping are covered.
    const struct {
        const char* what;
        QString text;
        bool wraps;
    } cases[] = {
        {"short", QStringLiteral("Restore Canceled\nNothing else."), false},
        {"a long path", QStringLiteral("Restore Canceled\nThese files had been replaced:\n") + path, true},
        {"many words", QStringLiteral("Restore Canceled\n") + QStringLiteral("the words of a long line ").repeated(20),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<OverlayView> note = OverlayView::addOverlayViewWithTitle(c.text, host.view);
        ASSERT_TRUE(note);
        auto* field = note->findChild<OverlayTextField*>();
        ASSERT_NE(field, nullptr);
        // The attributed string keeps the message as it was passed in; the added breaks appear in
        // text() alone, which the later checks read.
        EXPECT_EQ(field->attributedStringValue().string(), c.text);
        const QRect screen = note->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(note->frameGeometry())) << "the note runs off its screen";
        // The label is as large as its text asks, inside the bubble, and
        // each line it draws fits its width.
        EXPECT_GE(field->width(), field->sizeHint().width());
        EXPECT_GE(field->height(), field->sizeHint().height());
        // mapTo() gives the field's place in the note whether it is a direct child or nested in
        // another widget.
        EXPECT_TRUE(note->rect().contains(QRect(field->mapTo(note, QPoint(0, 0)), field->size())));
        const QFontMetrics metrics(field->font());
        for (const QString& line : field->text().split('\n'))
            EXPECT_LE(metrics.horizontalAdvance(line), field->contentsRect().width()) << line.toStdString();
        // Every character is there, in order; a break may only take a space.
        EXPECT_EQ(field->text().count('\n') > c.text.count('\n'), c.wraps);
        // Taking whitespace out of both strings makes an added break and the space it replaced
        // compare equal: "a b" and "a\nb" both become "ab". A lost or reordered character still
        // shows.
        QString shown = field->text(), whole = c.text;
        shown.remove(QRegularExpression(QStringLiteral("\\s")));
        whole.remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_EQ(shown, whole);
        // The note has to be gone before the next round, so that each case is measured with no
        // earlier note on the window.
        note->dismiss();
        ASSERT_TRUE(gone(note));
    }
}

TEST(OverlayView, ButtonRowOfThreeWidths) {
    int width = 400;
    // The width goes in as the bubble's present width and comes back as the one the row needs; the
    // last argument is the bubble's height.
    const QList<QRect> row =
        OverlayView::buttonRow({QSize(60, 40), QSize(90, 40), QSize(45, 40)}, &width, 200);
    ASSERT_EQ(row.size(), 3);
    EXPECT_EQ(width, 400);
    // All buttons take the widest width, 90. Three of them, two gaps of 20 and margins of 12 need
    // 270 + 40 + 24 = 334, so 66 is spare and is shared among four places: 66 / 4 = 16. The first
    // x is 12 + 16 = 28 and each step is 90 + 20 + 16 = 126.
    const int xs[] = {28, 154, 280};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row[i].width(), 90);
        EXPECT_EQ(row[i].x(), xs[i]);
        // QRect::bottom() is the last row inside the rectangle, one less than y plus height, hence
        // the extra 1.
        EXPECT_EQ(200 - row[i].bottom() - 1, 8) << "8 points above the bottom edge";
    }
    // A bubble of 200 is narrower than the 334 the row needs, so the width is raised to exactly
    // that.
    width = 200;
    OverlayView::buttonRow({QSize(60, 40), QSize(90, 40), QSize(45, 40)}, &width, 200);
    EXPECT_EQ(width, 334);
}

TEST(OverlayView, LaysButtonsOutInOneEvenRow) {
    Host host;
    // The long message makes the bubble wider than the buttons need, so that there is spare room
    // to share out.
    OverlayView* overlay =
        OverlayView::addOverlayViewWithTitle(QString(150, QLatin1Char('m')), host.view);
    ASSERT_NE(overlay, nullptr);
    const int width = overlay->width();
    int clicked = -1;
    // The callback receives the clicked button, and the tag given to addButtonWithTitle is read
    // back from its "tag" property.
    const auto record = [&](HUDButton* b) { clicked = b->property("tag").toInt(); };
    overlay->addButtonWithTitle(QStringLiteral("OK"), 1, record);
    overlay->addButtonWithTitle(QStringLiteral("A much longer title"), 2, record);
    HUDButton* last = overlay->addButtonWithTitle(QStringLiteral("No"), 3, record);
    const QList<HUDButton*> buttons = buttonsOf(overlay);
    ASSERT_EQ(buttons.size(), 3);
    const int w = buttons[1]->width();
    const int needed = w * 3 + 24 + 40;
    // The spacing below is worked out from the spare width, so the rest of the test means
    // something only if the row fits as it is.
    ASSERT_LT(needed, width);
    const int spacing = (width - needed) / 4;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i]->width(), w);
        EXPECT_GE(buttons[i]->height(), 40);
        // Same rule as buttonRow: margin 12, one share of the spare width, then steps of a button,
        // the gap of 20 and another share.
        EXPECT_EQ(buttons[i]->x(), 12 + spacing + i * (w + 20 + spacing));
        EXPECT_EQ(buttons[i]->y(), overlay->height() - 8 - buttons[i]->height());
    }
    EXPECT_EQ(overlay->width(), width);
    last->click();
    EXPECT_EQ(clicked, 3);
}

TEST(OverlayView, WidensTheBubbleForButtonsAndGivesEscapeToCancel) {
    Host host;
    OverlayView* overlay = OverlayView::addOverlayViewWithTitle(QStringLiteral("x"), host.view);
    ASSERT_NE(overlay, nullptr);
    HUDButton* later = overlay->addButtonWithTitle(QStringLiteral("Later"), 0, nullptr);
    HUDButton* go = overlay->addButtonWithTitle(QStringLiteral("Go ahead now"), 0, nullptr);
    const int w = go->width();
    // The bubble around "x" is too narrow for two buttons, so it grows to just two widths, the
    // margins and one gap. Nothing is spare, and the first button starts right at the margin of
    // 12.
    EXPECT_EQ(overlay->width(), 2 * w + 24 + 20);
    EXPECT_EQ(later->x(), 12);
    EXPECT_EQ(go->x(), 12 + w + 20);
    EXPECT_EQ(later->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(go->shortcut().isEmpty());
}

TEST(OverlayView, DismissClosesEveryOverlayOfTheParentWindow) {
    Host host;
    QPointer<OverlayView> first =
        OverlayView::addOverlayViewWithTitle(QStringLiteral("1"), host.view);
    QPointer<OverlayView> second =
        OverlayView::addOverlayViewWithTitle(QStringLiteral("2"), host.view);
    ASSERT_TRUE(first && second);
    // The button belongs to the first overlay, yet its click must take the second one away too.
    first->addOkButton()->click();
    EXPECT_TRUE(gone(first));
    EXPECT_TRUE(gone(second));
    EXPECT_FALSE(hasOverlayView(host.window.get()));

    QPointer<OverlayView> third =
        OverlayView::addOverlayViewWithTitle(QStringLiteral("3"), host.view);
    ASSERT_TRUE(third);
    EXPECT_TRUE(host.window->cancelOperation());  // Escape in the parent window
    EXPECT_TRUE(gone(third));
}

TEST(OverlayView, DontShowThisAgainSuppressesThePlainText) {
    Host host;
    const QString text = QStringLiteral("Output 3 is missing");
    QPointer<OverlayView> overlay = OverlayView::addOverlayViewWithTitle(text, host.view);
    ASSERT_TRUE(overlay);
    overlay->addOkButton();
    overlay->setShowsSuppressionButton(true);
    const QList<HUDButton*> buttons = buttonsOf(overlay);
    ASSERT_EQ(buttons.size(), 2);
    // The suppression button is added after OK but is expected to its left, so it is picked by
    // position and not by child order.
    HUDButton* suppress = buttons[0]->x() < buttons[1]->x() ? buttons[0] : buttons[1];
    EXPECT_EQ(suppress->title(), QStringLiteral("Don't show this again"));
    suppress->click();
    EXPECT_TRUE(gone(overlay));
    EXPECT_TRUE(OverlayView::isSuppressed(text));

    EXPECT_EQ(OverlayView::addOverlayViewWithTitle(text, host.view), nullptr);
    // Suppression goes by the characters and ignores their colour, so the red version is refused
    // too. One more full stop makes it another message, which is shown.
    EXPECT_EQ(OverlayView::addOverlayViewWithTitle(redString(text), host.view), nullptr);
    EXPECT_NE(OverlayView::addOverlayViewWithTitle(text + QLatin1Char('.'), host.view), nullptr);
}

TEST(OverlayView, SetTitleReplacesTheMessageInWhite) {
    Host host;
    OverlayView* overlay = OverlayView::addOverlayViewWithTitle(QStringLiteral("Old"), host.view);
    ASSERT_NE(overlay, nullptr);
    // A new title replaces the text in the existing field and leaves the bubble at its old size,
    // even for a longer text.
    const QSize size = overlay->size();
    overlay->setTitle(QStringLiteral("A new and much longer text"));
    const auto* field = overlay->findChild<OverlayTextField*>();
    EXPECT_EQ(field->attributedStringValue().string(),
              QStringLiteral("A new and much longer text"));
    EXPECT_EQ(field->attributedStringValue().attributesAt(0).foreground, QColor(Qt::white));
    EXPECT_EQ(overlay->size(), size);
}

TEST(OverlayView, BlinksTheBorderForTheFlashCountThenStaysSteady) {
    Host host;
    OverlayView* overlay = OverlayView::addOverlayViewWithTitle(QStringLiteral("!"), host.view);
    ASSERT_NE(overlay, nullptr);
    const QColor dim = OverlayView::sDarkMenuStrokeColor2();
    const QColor bright = OverlayView::sDarkMenuStrokeColor();
    EXPECT_EQ(overlay->borderColor(), bright);
    EXPECT_FALSE(overlay->isFlashing());

    overlay->setFlashCount(3);
    // The count runs 3, 2, 1, 0, 0 over the five rounds. The border is dim while it is odd and
    // bright while it is even, so it ends bright, and a further flash() at zero leaves the count
    // there.
    const QColor expected[] = {dim, bright, dim, bright, bright};
    for (int tick = 0; tick < 5; ++tick) {
        SCOPED_TRACE(tick);
        overlay->startFlashTimerIfNeeded();
        EXPECT_EQ(overlay->borderColor(), expected[tick]);
        EXPECT_EQ(overlay->isFlashing(), tick < 3);
        // Calling flash() by hand stands in for the timer: no events are processed in this loop,
        // so no timer tick can come between two checks.
        overlay->flash();
    }
    EXPECT_EQ(overlay->flashCount(), 0);
    EXPECT_FALSE(overlay->isFlashing());

    // Neither setting the count nor reading the colour starts the timer. After
    // startFlashTimerIfNeeded() the count runs down to zero by itself while events are processed,
    // and the flashing ends with it.
    overlay->setFlashCount(2);
    EXPECT_FALSE(overlay->isFlashing()) << "reading the colour starts nothing";
    overlay->borderColor();
    EXPECT_FALSE(overlay->isFlashing());
    overlay->startFlashTimerIfNeeded();
    EXPECT_TRUE(processUntil([&] { return overlay->flashCount() == 0; }, 3000));
    EXPECT_FALSE(overlay->isFlashing());
}

TEST(OverlayView, DrawsABubbleWithAPointerAtTheTopLeft) {
    Host host;
    // Spaces make the bubble wide without putting any glyphs under the pixels that are sampled.
    OverlayView* overlay =
        OverlayView::addOverlayViewWithTitle(QString(60, QLatin1Char(' ')), host.view);
    ASSERT_NE(overlay, nullptr);
    const auto draw = [&] {
        QImage image(overlay->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // These flags leave out DrawChildren, so the image holds the bubble's own painting without
        // the text field.
        overlay->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        return image;
    };
    QImage image = draw();
    const int w = image.width();
    const QColor middle = image.pixelColor(w / 2, 30);
    // An alpha of 204 is 80 percent of 255; the tolerance of 3 allows for rounding in the
    // premultiplied image.
    EXPECT_NEAR(middle.alpha(), 204, 3);
    EXPECT_LT(middle.red(), 10);
    EXPECT_GT(image.pixelColor(4, 8).alpha(), 100);  // the pointer
    EXPECT_EQ(image.pixelColor(w - 12, 4).alpha(), 0);
    EXPECT_GT(image.pixelColor(w - 3, 40).red(), 150);  // the white border

    // A centred bubble points at nothing, so the pixel where the pointer was turns clear while the
    // body keeps its fill.
    overlay->centerInWindow();
    image = draw();
    EXPECT_EQ(image.pixelColor(4, 8).alpha(), 0);
    EXPECT_NEAR(image.pixelColor(w / 2, 30).alpha(), 204, 3);
}

}  // namespace

KELO_TEST_MAIN_GUI()
