/*
 * Checks text field cells, the fields that host them, the secure cell and the label: their setup
 * from archives, the rectangles they lay text and editors in, and the theme colours they draw.
 * Cells are rendered into small images, and the view handed to a call steers the outcome: a table
 * or a view with its own editing rectangle changes it. Several checks read the state of a cell or
 * an editor after a draw, so those render calls must stay ahead of them. The fields are driven by
 * presses, focus changes and menu actions.
 */
#include "hud/controls/HUDTextField.h"
#include "hud/views/EditingAlignmentProtocol.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/VNSControlCategory.h"
#include "hud/cells/HUDSecureTextFieldCell.h"
#include "hud/cells/HUDTextFieldCell.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "platform/UserDefaults.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessScratchFolder.h"
#include "support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

class TextFieldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const QDir dir(kelo::test::processScratchFolder());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        registerKeloThemes();
    }
    static HUDTheme* t() { return theme(); }
};

// The view is passed on to the cell, which may look at its type and state and may also change it:
// the secure cell sets the palette of a line edit.
template <typename Cell>
QImage renderField(Cell& cell, int w, int h, QWidget* view) {
    QImage image = canvas(w, h);
    QPainter p(&image);
    cell.drawWithFrame(p, QRectF(0, 0, w, h), view);
    return image;
}

// Some edge and glyph pixels are blended with what lies around them, so callers widen the
// tolerance of 3 to 40, 60 or 80 there.
bool nearText(const QColor& a, const QColor& b, int tolerance = 3) {
    return nearColour(a, b, tolerance);
}

bool blank(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return false;
    return true;
}

// The rectangle holding every drawn pixel.
QRect inkBounds(const QImage& image) {
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) r |= QRect(x, y, 1, 1);
    return r;
}

// A cell whose text needs 24 points.
class TallCell : public HUDTextFieldCell {
public:
    // Fixed, whatever the font and the bounds, so the heights expected from it do not vary with
    // the machine.
    QSizeF cellSizeForBounds(const QRectF&) const override { return {50, 24}; }
};

// A number-field-like control with its own editing rectangle.
class AlignedView : public QWidget, public EditingAlignmentProtocol {
public:
    QRectF editingAlignmentRect() const override { return {40, 5, 50, 20}; }
    bool hasActiveFieldEditor() const override { return editing; }
    bool editing = false;
};

TEST_F(TextFieldTest, CellsAndFieldsSetUpFromArchivesAndPlainCells) {
    auto cell =
        HUDTextFieldCell::initWithCoder({{"stringValue", "abc"}, {"drawsBackground", true}});
    EXPECT_EQ(cell->themeKey(), "gradientTheme");
    EXPECT_EQ(cell->defaultTextColor(), t()->textColor());
    EXPECT_EQ(cell->textColor(), t()->textColor());
    EXPECT_TRUE(cell->fillsBackground());
    EXPECT_FALSE(cell->drawsBackground());
    EXPECT_EQ(cell->encodeWithCoder().value("themeKey").toString(), "gradientTheme");
    EXPECT_EQ(HUDTextFieldCell::initWithCoder({{"themeKey", "flatTheme"}})->themeKey(),
              "flatTheme");

    auto secure = HUDSecureTextFieldCell::initWithCoder({{"drawsBackground", true}});
    EXPECT_EQ(secure->themeKey(), "gradientTheme");
    EXPECT_TRUE(secure->fillsBackground());
    EXPECT_FALSE(secure->drawsBackground());

    auto plain = std::make_unique<TextFieldCell>("from file");
    plain->setEditable(true);
    // The field takes over the cell and puts a themed one in its place, so plain is empty
    // afterwards and the cell must be fetched from the field.
    HUDTextField field(std::move(plain));
    auto* hud = dynamic_cast<HUDTextFieldCell*>(field.cell());
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->themeKey(), "gradientTheme");
    // The replacement starts from defaults; only the text is kept.
    EXPECT_FALSE(hud->isEditable());
    EXPECT_EQ(field.stringValue(), "from file");
}

TEST_F(TextFieldTest, EditableTurnsOnTheThemeFillAndKeepsIt) {
    HUDTextField field;
    ASSERT_FALSE(field.drawsBackground());
    field.setEditable(true);
    EXPECT_TRUE(field.drawsBackground());
    EXPECT_EQ(field.backgroundColor(), t()->textFillColor());
    EXPECT_FALSE(field.isReadOnly());
    // The fill is switched on by setEditable(true) and not taken back here, so a background does
    // not tell that a field is editable.
    field.setEditable(false);
    EXPECT_TRUE(field.drawsBackground());
    EXPECT_TRUE(field.isReadOnly());
}

// Records the presses that reach the view behind the field.
class Behind : public QWidget {
public:
    void mousePressEvent(QMouseEvent* e) override {
        buttons << e->button();
        e->accept();
    }
    QList<Qt::MouseButton> buttons;
};

// Sends a press without its release, straight to the widget, so neither a shown window nor a hit
// test is involved.
void press(QWidget* w, Qt::MouseButton button, QPoint at = {5, 5}) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), w->mapToGlobal(QPointF(at)), button,
                  button, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(TextFieldTest, IgnoringTheMouseDisablesAndPassesClicksOn) {
    Behind behind;
    // A child of the recording view, as a press the field does not take is passed on to its
    // parent.
    auto* field = new HUDTextField(&behind);
    field->setGeometry(0, 0, 80, 20);
    EXPECT_FALSE(field->mouseDownCanMoveWindow());
    field->setIgnoreMouseEvents(true);
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(field->mouseDownCanMoveWindow());
    press(field, Qt::RightButton);
    press(field, Qt::LeftButton);
    EXPECT_EQ(behind.buttons, (QList<Qt::MouseButton>{Qt::RightButton, Qt::LeftButton}));
    field->setIgnoreMouseEvents(false);
    // Turning the flag off does not enable the field again; a caller has to do that itself.
    EXPECT_FALSE(field->isEnabled());
}

TEST_F(TextFieldTest, CopyOnlyFieldOffersCopyAndCopiesOnlyText) {
    HUDTextField field;
    EXPECT_EQ(field.menuForEvent({}), nullptr);
    field.allowCopyToClipboardOnly();
    // The caller owns the menu. It is kept over the changes below, which shows that the copy
    // action reads the field when triggered and not when the menu is built.
    std::unique_ptr<QMenu> menu(field.menuForEvent({}));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "Table Menu");
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy To Clipboard");
    EXPECT_TRUE(menu->actions()[0]->shortcut().isEmpty());

    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without this, an action that did nothing would pass, as the clipboard might already be
    // empty.
    clipboard->setText("stale");
    menu->actions()[0]->trigger();
    EXPECT_EQ(clipboard->text(), "");

    field.setStringValue("10.0.0.7");
    menu->actions()[0]->trigger();
    EXPECT_EQ(clipboard->text(), "10.0.0.7");
    field.setAttributedStringValue(AttributedString("attributed"));
    EXPECT_TRUE(field.hasCustomAttributedStringValue());
    menu->actions()[0]->trigger();
    EXPECT_EQ(clipboard->text(), "attributed");
    field.setAttributedStringValue(std::nullopt);
    EXPECT_FALSE(field.hasCustomAttributedStringValue());

    // A click opens the menu instead of starting an edit.
    field.setEditable(true);
    field.resize(80, 20);
    field.show();
    // The press returns with the menu still open, so the menu has to be closed before the test
    // goes on.
    press(&field, Qt::LeftButton);
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->title(), "Table Menu");
    popup->close();
    EXPECT_TRUE(field.description().endsWith(", {80, 20}}")) << field.description().toStdString();
}

TEST_F(TextFieldTest, DrawingRectangleMakesRoomForTallText) {
    TallCell cell;
    cell.setBezeled(true);
    // The standard rectangle of a 22-high bezeled cell is 18 high.
    ASSERT_EQ(cell.TextFieldCell::drawingRectForBounds({0, 0, 80, 22}, nullptr).height(), 18);
    // Too high for the frame, the rectangle starts at the frame's top, 0 here and 100 in the row
    // below, and overhangs the bottom by 30 - 22 = 8.
    const QRectF tall = cell.drawingRectForBounds({0, 0, 80, 22}, nullptr);
    EXPECT_EQ(tall.y(), 0);
    EXPECT_EQ(tall.height(), 30);
    // In a table row the rectangle stays in the row.
    EXPECT_EQ(cell.drawingRectForBounds({0, 100, 80, 22}, nullptr).y(), 100);

    // An edit uses the standard rectangle; a selection still the tall one.
    QWidget view;
    auto* editor = new QLineEdit(&view);
    cell.setStringValue("12345");
    EXPECT_EQ(cell.editWithFrame({0, 0, 80, 22}, &view, editor), QRectF(2, 2, 76, 18));
    EXPECT_EQ(editor->geometry(), QRect(2, 2, 76, 18));
    EXPECT_EQ(editor->text(), "12345");
    EXPECT_EQ(cell.selectWithFrame({0, 0, 80, 22}, &view, editor, 1, 3), QRectF(2, 0, 76, 30));
    EXPECT_EQ(editor->selectedText(), "234");
    // The standard rectangle held for the edit call only; asked again, the cell gives the tall
    // one.
    EXPECT_EQ(cell.drawingRectForBounds({0, 0, 80, 22}, nullptr).height(), 30);

    HUDTextFieldCell small;
    small.setBezeled(true);
    EXPECT_EQ(small.drawingRectForBounds({0, 0, 80, 40}, nullptr), QRectF(2, 2, 76, 36));
}

TEST_F(TextFieldTest, VerticalCentringInsetsByHalfTheSpareHeight) {
    HUDTextFieldCell cell;
    const QFontMetricsF m(cell.font());
    const double text = m.ascent() + m.descent();
    // The lower height is meant to be less than the text, so that d is negative and the frame
    // grows. With a text of 15, a height of 40 gives d = 12, y = 19 and a height of 16; a height
    // of 10 gives floor(-2.5) = -3, y = 4 and again 16, where rounding towards zero would give 14
    // and cut the text.
    for (double h : {40.0, 10.0}) {
        const double d = std::floor((h - text) / 2);
        EXPECT_EQ(cell.adjustFrameToVerticallyCenterText({3, 7, 60, h}),
                  QRectF(3, 7 + d, 60, h - 2 * d));
    }
}

TEST_F(TextFieldTest, BezelBackgroundAndBorderFollowStyleAndState) {
    QWidget view;
    HUDTextFieldCell square;
    square.setEditable(true);
    square.setBezeled(true);
    EXPECT_TRUE(blank(renderField(square, 80, 22, &view)));

    square.setFillsBackground(true);
    EXPECT_TRUE(nearText(renderField(square, 80, 22, &view).pixelColor(1, 1), t()->textFillColor()));

    HUDTextFieldCell round;
    round.setEditable(true);
    round.setBezeled(true);
    // The rounded bezel fills its capsule without setFillsBackground() having been called.
    round.setBezelStyle(kRoundedTextFieldBezel);
    QImage image = renderField(round, 80, 22, &view);
    EXPECT_TRUE(nearText(image.pixelColor(40, 11), t()->textFillColor()));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);  // outside the capsule
    EXPECT_TRUE(nearText(image.pixelColor(40, 0), t()->darkStrokeColor(), 40));
    round.setEnabled(false);
    image = renderField(round, 80, 22, &view);
    EXPECT_TRUE(nearText(image.pixelColor(40, 0), t()->disabledStrokeColor(), 40));

    // Non-editable, unfilled, no border: only the text.
    HUDTextFieldCell label("Hi");
    const QRect ink = inkBounds(renderField(label, 80, 22, &view));
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.right(), 40);

    HUDTextFieldCell hint;
    hint.setPlaceholderString("name");
    // The image is dropped: the draw comes first since the placeholder's colour is read from the
    // cell after it.
    renderField(hint, 80, 22, &view);
    ASSERT_TRUE(hint.placeholderAttributedString().has_value());
    EXPECT_EQ(hint.placeholderAttributedString()->attributesAt(0).foreground,
              t()->placeholderTextColor());

    HUDTextFieldCell tip("tip");
    QImage expansion = canvas(60, 20);
    QPainter p(&expansion);
    tip.drawWithExpansionFrame(p, {0, 0, 60, 20}, &view);
    p.end();
    EXPECT_TRUE(nearText(expansion.pixelColor(58, 18), t()->darkStrokeColor()));
}

TEST_F(TextFieldTest, NumberFieldsDrawTheirTextInTheirEditingRectangle) {
    AlignedView view;
    view.resize(100, 30);
    HUDTextFieldCell cell("888");
    // The view's rectangle wins over the frame passed in. The focus ring goes round the whole
    // view, and round the frame where there is no view.
    EXPECT_EQ(cell.drawingRectForBounds({0, 0, 10, 10}, &view), view.editingAlignmentRect());
    EXPECT_EQ(cell.focusRingFrameForFrame({1, 1, 5, 5}, {}, &view), QRectF(0, 0, 100, 30));
    EXPECT_EQ(cell.focusRingFrameForFrame({1, 1, 5, 5}, {}, nullptr), QRectF(1, 1, 5, 5));

    const QRect ink = inkBounds(renderField(cell, 100, 30, &view));
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GE(ink.left(), 40);
    EXPECT_GE(ink.top(), 5);
    EXPECT_LE(ink.bottom(), 25);

    // The open editor shows the text itself, so the cell must leave it out or it would be seen
    // twice.
    view.editing = true;
    EXPECT_TRUE(blank(renderField(cell, 100, 30, &view)));

    // The editor's parent is another widget: its place comes from the view passed in, neither from
    // the parent nor from the frame.
    QWidget plain;
    auto* editor = new QLineEdit(&plain);
    cell.editWithFrame({0, 0, 5, 5}, &view, editor);
    EXPECT_EQ(editor->geometry(), QRect(40, 5, 50, 20));
}

TEST_F(TextFieldTest, NoHighlightColourInsideTables) {
    QTableWidget table(2, 2);
    QWidget outside;
    HUDTextFieldCell cell;
    // The viewport is passed, not the table, so the cell has to find the table among the view's
    // parents. An invalid colour stands for no highlight.
    EXPECT_FALSE(cell.highlightColorWithFrame({}, table.viewport()).isValid());
    EXPECT_TRUE(cell.highlightColorWithFrame({}, &outside).isValid());
}

TEST_F(TextFieldTest, AttributedColourAndItsDefaults) {
    HUDTextFieldCell cell("v");
    cell.setAttributedColor(Qt::red);
    EXPECT_EQ(cell.textColor(), QColor(Qt::red));
    EXPECT_EQ(cell.attributedStringValue().attributesAt(0).foreground, QColor(Qt::red));
    EXPECT_EQ(cell.attributedStringValue().attributesAt(0).font, cell.font());
    // An invalid colour means the default, and the attribute is removed. Which default depends on
    // whether the cell is editable at the time of the call, so the colour is set once more after
    // setEditable().
    cell.setAttributedColor(QColor());
    EXPECT_EQ(cell.textColor(), dimTextColor());
    EXPECT_FALSE(cell.attributedStringValue().attributesAt(0).foreground.has_value());
    cell.setEditable(true);
    cell.setAttributedColor(QColor());
    EXPECT_EQ(cell.textColor(), defaultTextColor());
}

TEST_F(TextFieldTest, SecureCellOutlinesHidesTextAndColoursSelection) {
    // The line edit serves as the view, so that a draw can set its selection colours; it is given
    // the size of the frame.
    QLineEdit editor;
    editor.resize(80, 22);
    HUDSecureTextFieldCell cell("secret");
    cell.setBezeled(true);
    cell.setShowsFirstResponder(true);
    QImage image = renderField(cell, 80, 22, &editor);
    EXPECT_TRUE(nearText(image.pixelColor(40, 0), t()->strokeColor(), 80));
    // The window is not key: inactive selection colours.
    EXPECT_EQ(editor.palette().color(QPalette::Highlight), t()->selectionHighlightInActiveColor());
    EXPECT_EQ(editor.palette().color(QPalette::HighlightedText), t()->selectionTextInActiveColor());
    EXPECT_EQ(cell.textColor(), t()->textColor());

    cell.setEnabled(false);
    // The disabled colour is read from the cell after a draw in the new state, so the image itself
    // is not needed.
    renderField(cell, 80, 22, &editor);
    EXPECT_EQ(cell.textColor(), t()->disabledTextColor());

    // Bullets, not the text, are drawn: equal lengths look the same.
    HUDSecureTextFieldCell other("WWWWWW");
    // Without the bezel only the bullets are left in the images; W and i differ so much in width
    // that drawn letters could not match.
    other.setBezeled(false);
    HUDSecureTextFieldCell same("iiiiii");
    same.setBezeled(false);
    QWidget view;
    EXPECT_EQ(renderField(other, 80, 22, &view), renderField(same, 80, 22, &view));
}

TEST_F(TextFieldTest, LabelIsThemedAndInert) {
    HUDLabel label("Name");
    EXPECT_EQ(label.themeKey(), "gradientTheme");
    EXPECT_EQ(label.textColor(), t()->textColor());
    EXPECT_EQ(label.textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(label.frameShape(), QFrame::NoFrame);
    std::unique_ptr<HUDLabel> loaded(
        HUDLabel::initWithCoder({{"stringValue", "x"}, {"themeKey", "flatTheme"}}));
    EXPECT_EQ(loaded->themeKey(), "flatTheme");
    EXPECT_EQ(loaded->encodeWithCoder().value("themeKey").toString(), "flatTheme");
    EXPECT_EQ(std::unique_ptr<HUDLabel>(HUDLabel::initWithCoder({}))->themeKey(), "gradientTheme");
}

// The colour a control is given reaches the text the field draws, shown and
// while it is typed over; the default colour, or a value without
// attributes, takes it away. A HUD field ignored it and stayed grey.
TEST_F(TextFieldTest, ControlColourIsDrawnShownAndWhileEdited) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new HUDTextField;
    auto* other = new HUDTextField;
    for (HUDTextField* f : {field, other}) {
        f->setEditable(true);
        f->setFixedSize(160, 22);
        layout->addWidget(f);
    }
    window.show();
    // Focus is only given in an active window, and edit() below checks hasFocus().
    window.activateWindow();
    field->setStringValue(QStringLiteral("WWWW WWWW"));
    // Waiting events are handled first, so the grab shows the latest state. One pixel near yellow
    // is enough, as glyph edges are blended.
    const auto yellowShown = [&] {
        QApplication::processEvents();
        const QImage image = field->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (nearText(image.pixelColor(x, y), QColor(Qt::yellow), 60)) return true;
        return false;
    };
    // Moves the focus to field or away from it and reports whether it went there, so a case does
    // not run in the wrong state.
    const auto edit = [&](bool on) {
        (on ? field : other)->setFocus();
        QApplication::processEvents();
        return field->hasFocus() == on;
    };
    // The cases run in order on the same field, each from where the last one left it. The empty
    // actions check that the yellow set before survives the start and the end of an edit; the
    // third case takes it away during the edit, the fourth gives it back, and the last drops the
    // attributed value and sets plain text.
    const struct {
        bool edited;
        std::function<void()> colour;
        bool yellow;
    } cases[] = {
        {false, [&] { setAttributedColor(field, Qt::yellow); }, true},
        {true, [] {}, true},
        {true, [&] { setAttributedColor(field, QColor()); }, false},
        {true, [&] { setAttributedColor(field, Qt::yellow); }, true},
        {false, [] {}, true},
        {false, [&] { field->setAttributedStringValue(std::nullopt); field->setStringValue("WWWW"); },
         false},
    };
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        ASSERT_TRUE(edit(c.edited));
        c.colour();
        EXPECT_EQ(yellowShown(), c.yellow);
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
