/*
 * Drives a HUDTabView through a small fixture and checks both the shapes it reports and the pixels
 * it paints. Shapes come from tabPath, probed just inside a tab's corners. Pixels come either from
 * drawBackground on a canvas or from a grab of the tab bar, sampled at positions taken from the
 * bar's own tab rectangles. The fixture has registered the themes and shown the view before a test
 * body goes on, so colours, visibility and labels are changed on a live view.
 */
#include "hud/views/HUDTabView.h"

#include "hud/theme/HUDThemeKelo.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QPainter>
#include <QTabBar>

#include <vector>

namespace {

KELO_TEMP_DEFAULTS();

// Gives a bool where EXPECT_RGB would assert, so that a test can expect a mismatch or compare the
// result with a flag.
bool near(const QColor& a, const QColor& b) {
    return nearColour(a, b, 4);
}

// Answers alike for every item. The solid green image is what the label test looks for in the
// painted bar.
class Provider : public TabViewItemColorProtocol {
public:
    AttributedString attributedLabel(const HUDTabViewItem&) override {
        return AttributedString(QStringLiteral("Out____"));
    }
    QImage tabImage(const HUDTabViewItem&) override {
        QImage image(6, 6, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::green);
        return image;
    }
};

// The view member is constructed before this constructor's body runs, so the themes are registered
// after the view exists but before it gets tabs or is shown.
struct Tabs {
    explicit Tabs(int count) {
        registerKeloThemes();
        view.resize(400, 300);
        for (int i = 0; i < count; ++i) {
            view.addTabViewItem(std::make_unique<HUDTabViewItem>(QStringLiteral("Tab %1").arg(i)),
                                new QWidget);
        }
        view.show();
    }
    QImage bar() { return view.tabBar()->grab().toImage(); }
    QRect tab(int i) { return view.tabBar()->tabRect(i); }
    HUDTabView view;
};

TEST(HUDTabView, TransparentWithoutBackgroundColour) {
    Tabs tabs(2);
    EXPECT_FALSE(tabs.view.isOpaque());
    QImage image = canvas(400, 300);
    QPainter painter(&image);
    tabs.view.drawBackground(painter, QRectF(0, 0, 400, 300));
    painter.end();
    EXPECT_EQ(image.pixelColor(200, 150).alpha(), 0);
}

TEST(HUDTabView, ContentBoxFlatInsideAndFramedAcrossItsEdge) {
    Tabs tabs(2);
    tabs.view.setBackgroundColor(Qt::blue);
    HUDTheme* t = theme(&tabs.view);
    const QRectF box = tabs.view.contentBox();
    QImage image = canvas(400, 300);
    QPainter painter(&image);
    // This clip starts at the centre of the box, so the sample 5 pixels further in lies inside it
    // and must be plain fill. The frame is checked only after the second, full-size draw.
    tabs.view.drawBackground(painter, QRectF(box.center(), QSizeF(20, 20)));
    EXPECT_RGB(image.pixelColor(box.center().toPoint() + QPoint(5, 5)), t->boxFillColor());
    tabs.view.drawBackground(painter, QRectF(0, 0, 400, 300));
    painter.end();
    EXPECT_RGB(image.pixelColor(2, 2), QColor(Qt::blue));
    EXPECT_RGB(image.pixelColor(int(box.left()), int(box.center().y())), t->darkStrokeColor());
}

TEST(HUDTabView, TabShapesFillsAndOutlines) {
    Tabs one(1);
    // Starts as true so that the EXPECT_FALSE below proves tabPath wrote to it. The middle tab of
    // three then has to turn it back to true.
    bool plain = true;
    const QRectF r(one.tab(0));
    const QPainterPath single = one.view.tabPath(0, r, &plain);
    EXPECT_FALSE(plain);
    // A point one pixel in from a corner lies outside the path when that corner is rounded and
    // inside it when square. With a QRectF, bottomRight is the true outer corner, so the same
    // probe works on all sides.
    EXPECT_FALSE(single.contains(r.topLeft() + QPointF(1, 1))) << "all four corners rounded";
    EXPECT_FALSE(single.contains(r.bottomRight() - QPointF(1, 1)));

    Tabs three(3);
    three.view.tabPath(1, QRectF(three.tab(1)), &plain);
    EXPECT_TRUE(plain);
    const QPainterPath first = three.view.tabPath(0, QRectF(three.tab(0)), &plain);
    const QRectF f(three.tab(0));
    EXPECT_FALSE(first.contains(f.topLeft() + QPointF(1, 1)));
    EXPECT_TRUE(first.contains(f.topRight() + QPointF(-1, 1))) << "square toward the next tab";

    three.view.tabViewItem(0)->setColor(Qt::black);
    three.view.tabViewItem(2)->setColor(Qt::red);
    const QImage bar = three.bar();
    const QRect black = three.tab(0);
    EXPECT_RGB(bar.pixelColor(black.left() + 3, black.center().y()), QColor(Qt::black));
    const QRect last = three.tab(2);
    // QRect::right() is the last pixel column inside the tab, so this samples the outline, while
    // the check below samples the fill near the top.
    EXPECT_RGB(bar.pixelColor(last.right(), last.center().y()), QColor(Qt::red));
    EXPECT_FALSE(near(bar.pixelColor(last.center().x(), last.top() + 2), QColor(Qt::red)))
        << "a red item keeps the gradient fill";
}

// Hidden tabs take no part in the row: the tabs shown are shaped by their
// own ends, and nothing of a hidden one is drawn over them.
TEST(HUDTabView, HiddenTabsTakeNoPartInTheRow) {
    // A corner is rounded where no shown tab lies beyond it. With tab 0 hidden, tab 1 has nothing
    // to its left but tab 2 to its right, hence rounded left and square right.
    const struct {
        std::vector<int> hidden;
        int tab;
        bool leftRounded, rightRounded;
    } cases[] = {
        {{0, 1}, 2, true, true},   // the only one shown
        {{0}, 1, true, false},     // the first shown
        {{2}, 1, false, true},     // the last shown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        Tabs tabs(3);
        for (int i : c.hidden) tabs.view.setTabVisible(i, false);
        // Selected after the hiding, because hiding a current tab can move the selection to
        // another one.
        tabs.view.setCurrentIndex(c.tab);
        const QRectF r(tabs.tab(c.tab));
        bool plain = true;
        const QPainterPath path = tabs.view.tabPath(c.tab, r, &plain);
        EXPECT_FALSE(plain);
        EXPECT_EQ(!path.contains(r.topLeft() + QPointF(1, 1)), c.leftRounded);
        EXPECT_EQ(!path.contains(r.topRight() + QPointF(-1, 1)), c.rightRounded);
        // As drawn: a rounded corner shows the bar's ground, as the bar
        // beyond its last tab does.
        const QImage bar = tabs.bar();
        // Holds only while the shown tabs end before the last two pixels of the bar.
        const QColor ground = bar.pixelColor(bar.width() - 2, bar.height() / 2);
        const QRect t = tabs.tab(c.tab);
        // Checks both ways: a rounded corner must match the ground, and a square one must differ
        // from it.
        EXPECT_EQ(near(bar.pixelColor(t.topLeft()), ground), c.leftRounded)
            << bar.pixelColor(t.topLeft()).name().toStdString();
        EXPECT_EQ(near(bar.pixelColor(t.topRight()), ground), c.rightRounded)
            << bar.pixelColor(t.topRight()).name().toStdString();
    }
}

TEST(HUDTabView, LabelsRememberWhereTheyWereDrawn) {
    Tabs tabs(2);
    Provider provider;
    HUDTabViewItem* item = tabs.view.tabViewItem(1);
    // Showing the view has not filled the rectangle yet; the grab below paints the bar and with it
    // records where the label went.
    EXPECT_TRUE(item->lastKnownLabelRect().isEmpty());
    item->setIdentifier(&provider);
    const QImage bar = tabs.bar();
    const QRectF label = item->lastKnownLabelRect();
    EXPECT_FALSE(label.isEmpty());
    EXPECT_TRUE(QRectF(tabs.tab(1)).contains(label));
    // Three pixels is half of the 6 by 6 image. With a label ending at x 80 the sample is at 75,
    // the middle of an image that covers 72 to 78.
    EXPECT_RGB(bar.pixelColor(int(label.right() - 2 - 3), int(label.top() + 3)), QColor(Qt::green));
}

}  // namespace

KELO_TEST_MAIN_GUI()
