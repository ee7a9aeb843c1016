/*
 * Checks view helpers by what they leave behind: pixels of a painted QImage or a grabbed widget,
 * colours and positions of small widget trees, dump text, and the values written to UserDefaults.
 * Top widgets live on the stack and own the children made with new, so a tree goes away with its
 * test. The expected theme colours are read from HUDThemeKelo and KeloUIAttributes at run time, so
 * a change of theme does not break the comparisons. gNSViewDumpDepth is a global that outlives the
 * test which changes it.
 */
#include "hud/theme/HUDThemeKelo.h"
#include "hud/views/KeloBlankView.h"
#include "hud/views/KeloRemoteScrollView.h"
#include "hud/theme/KeloUIAttributes.h"
#include "hud/cells/MitreRect.h"
#include "hud/views/ScrollViewEventDelegate.h"
#include "hud/views/VNSViewCategory.h"
#include "hud/views/ViewInterface.h"
#include "platform/UserDefaults.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

KELO_TEMP_DEFAULTS();

// Stands in for a view that takes part in the colour search. Until a test sets colour it is a
// default QColor, which is invalid, and that is how a view "without a colour" is made here.
struct ColouredView : QWidget, BackgroundColorProtocol {
    using QWidget::QWidget;
    QColor backgroundColor() const override { return colour; }
    void setBackgroundColor(const QColor& c) override { colour = c; }
    void setDrawsBackground(bool d) override { draws = d; }
    QColor colour;
    bool draws = false;
};

// Alpha is forced to 0xff because pixel() on a Format_RGB32 image reports opaque pixels; the
// comparison then rests on red, green and blue.
QRgb rgbValue(const QColor& c) {
    return c.rgb() | 0xff000000u;
}

TEST(MitreRect, BezelStylesPutEachColourOnItsEdges) {
    const QColor lit(250, 0, 0), side(0, 250, 0), dark(0, 0, 250), blank(Qt::white);
    struct Case {
        int style;
        bool flipped;
        // Row 0 of a QImage is its top, so these are the edges as looked at, whatever flipped says
        // about the drawing's own y axis.
        QColor top, bottom, left, right;  // as seen in the y-down image
    };
    // Styles 0 and 1 use lit and dark on all four edges, with opposite corners lit; 2, 3 and 4
    // give left and right the side colour. The two rows for style 2 show what flipped does: lit is
    // on top when true and at the bottom when false. Style 5 draws nothing.
    const Case cases[] = {
        {0, true, dark, lit, lit, dark},       {1, true, lit, dark, dark, lit},
        {2, true, lit, dark, side, side},      {2, false, dark, lit, side, side},
        {4, true, dark, lit, side, side},      {3, false, lit, dark, side, side},
        {5, true, blank, blank, blank, blank},
    };
    for (const Case& c : cases) {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(blank);
        QPainter painter(&image);
        drawBezelForRect(painter, QRectF(0, 0, 20, 20), lit, side, dark, 1.0, c.style, c.flipped);
        painter.end();
        SCOPED_TRACE(testing::Message() << "style " << c.style << " flipped " << c.flipped);
        // Edges are probed at their middle, well away from the corners where two colours meet. The
        // image is 20 pixels wide and high, so the last row and column are 19.
        EXPECT_EQ(image.pixel(10, 0), rgbValue(c.top));
        EXPECT_EQ(image.pixel(10, 19), rgbValue(c.bottom));
        EXPECT_EQ(image.pixel(0, 10), rgbValue(c.left));
        EXPECT_EQ(image.pixel(19, 10), rgbValue(c.right));
        EXPECT_EQ(image.pixel(10, 10), rgbValue(blank)) << "the bevel is only its width deep";
        // A width of 1.0 covers row 0 alone, so row 1 is already blank.
        EXPECT_EQ(image.pixel(10, 1), rgbValue(blank));
    }
}

TEST(MitreRect, CornersAreMitred) {
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The strip along the top is 4 deep and loses length at both ends as it goes inward. In row 3
    // the middle is still black while x = 0 is already outside the slanted end; row 5 lies below
    // the strip.
    MitreRect(painter, QRectF(0, 0, 20, 20), MitreEdgeMinY, 4, Qt::black);
    painter.end();
    EXPECT_EQ(image.pixel(10, 3), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(0, 3), qRgb(255, 255, 255)) << "inner side is shortened at the ends";
    EXPECT_EQ(image.pixel(10, 5), qRgb(255, 255, 255));
}

TEST(ViewCategory, SuperviewColourSearch) {
    QWidget plainTop;
    QWidget* plain = new QWidget(&plainTop);
    QWidget* leaf = new QWidget(plain);
    // No ancestor here has a background colour to offer, so the search runs out of parents and
    // yields the header colour.
    EXPECT_EQ(getSuperviewColor(leaf), HUDThemeKelo::instance()->headerFillColor());

    ColouredView top;
    top.colour = QColor(10, 20, 30);
    auto* uncoloured = new ColouredView(&top);
    auto* inner = new QWidget(uncoloured);
    EXPECT_EQ(getSuperviewColor(inner), QColor(10, 20, 30)) << "views without a colour are passed";

    auto* target = new ColouredView(uncoloured);
    // Beyond returning the colour it found, useSuperviewColor() stores it in the view and turns
    // background drawing on.
    EXPECT_EQ(useSuperviewColor(target), QColor(10, 20, 30));
    EXPECT_EQ(target->colour, QColor(10, 20, 30));
    EXPECT_TRUE(target->draws);

    // With nothing found above, the fallback is normalSolidFill(), whereas getSuperviewColor()
    // falls back on headerFillColor().
    auto* lonely = new ColouredView(&plainTop);
    EXPECT_EQ(useSuperviewColor(lonely), HUDThemeKelo::instance()->normalSolidFill());
}

TEST(ViewCategory, UseSuperviewColourReachesOnlyAPlainViewport) {
    // Without Q_OBJECT its meta-object still reports QWidget, so a check of the class name through
    // metaObject() could not tell this viewport from a plain one.
    struct OwnClip : QWidget {
        using QWidget::QWidget;
    };
    ColouredView top;
    top.colour = QColor(40, 50, 60);
    auto* plainArea = new QScrollArea(&top);
    auto* customArea = new QScrollArea(&top);
    customArea->setViewport(new OwnClip);
    // Read after setViewport(), so the later check is that useSuperviewColor() changed nothing,
    // whatever the fill flag was to begin with.
    const bool customFilledBefore = customArea->viewport()->autoFillBackground();
    useSuperviewColor(plainArea);
    useSuperviewColor(customArea);
    EXPECT_TRUE(plainArea->viewport()->autoFillBackground());
    EXPECT_EQ(plainArea->viewport()->palette().color(QPalette::Window), QColor(40, 50, 60));
    EXPECT_EQ(customArea->viewport()->autoFillBackground(), customFilledBefore);
    EXPECT_NE(customArea->viewport()->palette().color(QPalette::Window), QColor(40, 50, 60));
}

TEST(ViewCategory, AdjustYMovesDirectChildrenOnly) {
    QWidget parent;
    auto* a = new QWidget(&parent);
    a->setGeometry(5, 30, 10, 10);
    auto* grandchild = new QWidget(a);
    grandchild->setGeometry(1, 2, 3, 3);
    auto* b = new QWidget(&parent);
    b->setGeometry(0, 50, 10, 10);
    // The offset is added to y: 30 becomes 20 and 50 becomes 40. Despite the function's name the
    // grandchild keeps its position, which is relative to its parent; moving it too would shift it
    // twice on screen.
    adjustYpositionRecursively(&parent, -10);
    EXPECT_EQ(a->pos(), QPoint(5, 20));
    EXPECT_EQ(b->pos(), QPoint(0, 40));
    EXPECT_EQ(grandchild->pos(), QPoint(1, 2));
}

TEST(ViewCategory, RectStringsRoundTrip) {
    EXPECT_EQ(NSStringFromRect(QRectF(1, 2.5, 30, 40)), "{{1, 2.5}, {30, 40}}");
    EXPECT_EQ(NSRectFromString("{{1, 2.5}, {30, 40}}"), QRectF(1, 2.5, 30, 40));
    EXPECT_EQ(NSSizeFromString(NSStringFromSize(QSizeF(-3, 7))), QSizeF(-3, 7));
    // Text that cannot be read in full gives a null rect or an invalid size rather than a partly
    // filled one. A negative width, as in the line above, is still kept.
    EXPECT_TRUE(NSRectFromString("{{1, 2}}").isNull());
    EXPECT_FALSE(NSSizeFromString("garbage").isValid());
    // maxXY is origin plus size, 1 + 3 and 2 + 4, with one decimal place.
    EXPECT_EQ(StrFromRect(QRectF(1, 2, 3, 4)), "{{1, 2}, {3, 4}} maxXY 4.0,6.0");
}

TEST(ViewCategory, DumpDescribesTreeOverlapsAndLimits) {
    EXPECT_EQ(doDump(nullptr, 5, "x"), "!!! attempt to dump nil layer\n");

    QWidget root;
    root.setGeometry(0, 0, 100, 100);
    auto* field = new QLineEdit("hello", &root);
    // The field spans x 0 to 50 and y 0 to 20, the box x 40 to 90 and y 10 to 30, so they share
    // {{40, 10}, {10, 10}}. The hidden view covers both and would add more overlaps if it were
    // counted.
    field->setGeometry(0, 0, 50, 20);
    auto* box = new QCheckBox("Loop", &root);
    box->setGeometry(40, 10, 50, 20);
    box->setChecked(true);
    auto* hidden = new QWidget(&root);
    hidden->setGeometry(0, 0, 100, 100);
    hidden->hide();

    const QString all = doDump(&root, 50, "   ");
    EXPECT_TRUE(
        all.startsWith("   class: 'QWidget' frame: {{0, 0}, {100, 100}} maxXY 100.0,100.0 "))
        << qPrintable(all);
    EXPECT_TRUE(all.contains("    - class: 'QLineEdit' ")) << qPrintable(all);
    EXPECT_TRUE(all.contains("text: 'hello' \n"));
    EXPECT_TRUE(all.contains("title: 'Loop' state: 1 \n"));
    EXPECT_TRUE(all.contains(" HIDDEN "));
    // The field and the box overlap, reported for both orders; the hidden view is left out.
    EXPECT_EQ(all.count("    SIBLING OVERLAP RECT {{40, 10}, {10, 10}}"), 2) << qPrintable(all);
    EXPECT_EQ(all.count("    SIBLING1 OVERLAP: class:"), 2);

    // The limit counts views, the root included. Even a limit of 0 yields one line.
    const QString limited = doDump(&root, 2, "");
    EXPECT_EQ(limited.count(" - class:"), 1) << "a limit of 2 shows one child";
    EXPECT_EQ(doDump(&root, 0, "").count('\n'), 1);
    // recursiveDumpViews() takes its limit from this global: 3 allows the root and two of its
    // three children. It is set back to 1 so that later dumps are not affected.
    gNSViewDumpDepth = 3;
    EXPECT_EQ(recursiveDumpViews(&root).count("    - class:"), 2);
    gNSViewDumpDepth = 1;
}

TEST(ViewInterface, SavesAndRestoresFrameAndMonitorSize) {
    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    auto* first = new QWidget(&window);
    first->resize(80, 60);
    QTableView table;
    // Passing a table makes saveState() record a monitor size as well, taken from the window's
    // child `first`.
    ViewInterface withMonitor(&window, &table);
    withMonitor.setName("statusPane");
    withMonitor.saveState();
    const QVariantMap saved = UserDefaults::standard().object("statusPane").toMap();
    EXPECT_EQ(saved.value("windowframe").toString(), "{{100, 120}, {300, 200}}");
    EXPECT_EQ(saved.value("monitorsize").toString(), "{80, 60}");

    // Both sizes are changed first, so a restore that did nothing would fail the checks.
    window.setGeometry(0, 0, 50, 50);
    first->resize(10, 10);
    withMonitor.restoreState(&window);
    EXPECT_EQ(window.geometry(), QRect(100, 120, 300, 200));
    EXPECT_EQ(first->size(), QSize(80, 60));

    ViewInterface plain(&window, nullptr);
    plain.setName("plainPane");
    plain.saveState();
    EXPECT_FALSE(UserDefaults::standard().object("plainPane").toMap().contains("monitorsize"));
    first->resize(10, 10);
    window.setGeometry(5, 5, 60, 60);
    plain.restoreState(&window);
    EXPECT_EQ(window.geometry(), QRect(100, 120, 300, 200));
    EXPECT_EQ(first->size(), QSize(10, 10)) << "no monitor size stored, none applied";

    // A zero width, a negative width and unreadable text are each refused, and the window keeps
    // the frame it had.
    for (const char* frame : {"{{1, 2}, {0, 50}}", "{{1, 2}, {-5, 50}}", "junk"}) {
        UserDefaults::standard().setObject(
            "badPane", QVariantMap{{"windowframe", QString::fromLatin1(frame)}});
        ViewInterface bad(&window, nullptr);
        bad.setName("badPane");
        bad.restoreState(&window);
        EXPECT_EQ(window.geometry(), QRect(100, 120, 300, 200)) << frame;
    }

    QWidget empty;
    // A table is given but the window has no child to measure, so the key is left out instead of
    // holding an empty size.
    ViewInterface childless(&empty, &table);
    childless.setName("childless");
    childless.saveState();
    EXPECT_FALSE(UserDefaults::standard().object("childless").toMap().contains("monitorsize"));
}

TEST(KeloRemoteScrollView, DrawsCornersAndBevel) {
    KeloRemoteScrollView view;
    view.resize(60, 50);
    // The corner exists only while both scroll bars show, so they are forced on; the view is shown
    // so that their sizes are laid out before they are read.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view.show();
    const QImage image = view.grab().toImage();
    const KeloUIAttributes* a = KeloUIAttributes::attributes();
    const int v = view.verticalScrollBar()->width(), h = view.horizontalScrollBar()->height();
    EXPECT_EQ(image.pixel(60 - 2 - v / 2, 50 - 2 - h / 2), rgbValue(a->bgColour()))
        << "the corner between the scroll bars";
    // Style 4 in a y-down view: dark along the top, lit along the bottom.
    EXPECT_EQ(image.pixel(30, 0), rgbValue(a->drkColour()));
    EXPECT_EQ(image.pixel(30, 49), rgbValue(a->litColour()));
    EXPECT_EQ(image.pixel(0, 25), rgbValue(a->angColour()));
    EXPECT_EQ(image.pixel(59, 25), rgbValue(a->angColour()));
}

TEST(KeloRemoteScrollView, ClicksGoToTheDelegate) {
    struct Clicks : ScrollViewEventDelegate {
        bool mouseDown(QMouseEvent*) override {
            ++count;
            return true;
        }
        int count = 0;
    } delegate;
    KeloRemoteScrollView view;
    view.resize(60, 50);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // A scroll area receives its mouse events through the viewport, so the press is sent there.
    // Without a delegate it must pass without harm.
    QCoreApplication::sendEvent(view.viewport(), &press);
    EXPECT_EQ(delegate.count, 0);
    view.setEventDelegate(&delegate);
    QCoreApplication::sendEvent(view.viewport(), &press);
    EXPECT_EQ(delegate.count, 1);
}

TEST(KeloBlankView, FillsWithTheTextFieldColour) {
    KeloBlankView view;
    view.resize(8, 8);
    EXPECT_EQ(view.grab().toImage().pixel(4, 4), rgbValue(HUDThemeKelo::instance()->textFieldColour()));
}

// A name that looks like markup shows in a tooltip as written; any other
// text is left as it is.
TEST(ViewUtilities, ToolTipsShowNamesAsWritten) {
    EXPECT_EQ(plainToolTip("Stage 1"), "Stage 1");
    EXPECT_EQ(plainToolTip(""), "");
    // Such names come back as rich text that renders to the original characters, "&" included. If
    // the tip did not look rich to Qt, its escapes would be shown literally, hence the assertion
    // before rendering.
    for (const QString& name : {QString("<b>Bold</b> <font color=red>RED</font>"), QString("<i>a & b</i>")}) {
        const QString tip = plainToolTip(name);
        ASSERT_TRUE(Qt::mightBeRichText(tip));
        QTextDocument shown;
        shown.setHtml(tip);
        EXPECT_EQ(shown.toPlainText().trimmed(), name);
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
