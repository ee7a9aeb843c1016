/*
 * Tests an editable text field, its number reading, and the delegate that turns key commands into
 * sending, leaving and moving between fields or table cells. Most tests count the field's action
 * signal, because what matters is when a text is sent and that it is sent just once. Return sends
 * at once, losing the focus sends a changed text, and Escape drops it. Tests that type or click
 * need keyboard focus, so some wait for their window to become active first. Others call the
 * delegate or send events directly and need no such wait.
 */
#include "hud/controls/VEditableTextField.h"
#include "hud/controls/VEditableTextDelegate.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/views/HUDTableView.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

namespace {

KELO_TEMP_DEFAULTS();

// Sets Qt's default locale for the length of a scope. On leaving it goes back to the C locale, not
// to whatever was the default before, so two of these should not be nested.
class Locale {
public:
    explicit Locale(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    ~Locale() { QLocale::setDefault(QLocale::c()); }
};

// A text typed into an arithmetic field means one number in every field and
// locale, as the one number reader takes it, or is refused; it is never read
// half-way ("5*" as 0, "2^" as 1) or with another locale's separators. A
// sum taken shows as its value, in the field's notation.
TEST(VEditableTextField, TypedSumsReadAsTheOneReaderReadsThem) {
    QWidget host;
    auto* field = new VEditableTextField(&host);
    field->setGeometry(0, 0, 120, 20);
    field->setUsesArithmetic(true);
    auto* other = new QLineEdit(&host);
    other->setGeometry(0, 30, 120, 20);
    host.show();
    // What the owner reads: a real number of the size of a spacing, or a
    // whole number of the size of an index.
    const NumberReader* reader = nullptr;
    NumberReading read;
    QObject::connect(field, &VEditableTextField::action,
                     [&] { read = field->readNumber(*reader); });
    const NumberReader spacing = NumberReader::real(-1000, 1000);
    const NumberReader index = NumberReader::integer(0, 999);
    // Cases with a null reason are accepted, and the field then shows the value; refused ones keep
    // the text as typed. A dot counts as a decimal point in both locales, but a comma just in the
    // German one, so "1,2+1" is 2.2 there and refused in en_US. A refusal that comes from the
    // value rather than the spelling quotes the result: 999*2 gives 1998, beyond the limit of
    // 1000.
    const struct {
        const char* locale;
        const NumberReader* reader;
        const char* typed;
        const char* said;  // null: taken
        double value;
        const char* shown;
    } cases[] = {
        {"en_US", &spacing, "5*", "'5*' is not a number.", 0, "5*"},
        {"en_US", &spacing, "*5", "'*5' is not a number.", 0, "*5"},
        {"en_US", &spacing, "2^", "'2^' is not a number.", 0, "2^"},
        {"en_US", &spacing, "1,2+1", "'1,2+1' is not a number.", 0, "1,2+1"},
        {"en_US", &spacing, "1.5+1", nullptr, 2.5, "2.5"},
        {"en_US", &spacing, "0.1+0.2", nullptr, 0.3, "0.3"},
        {"en_US", &spacing, "1.2.3+1", "'1.2.3+1' is not a number.", 0, "1.2.3+1"},
        {"en_US", &spacing, "12.5", nullptr, 12.5, "12.5"},
        {"en_US", &spacing, "999*2", "'999*2' (1998) is outside -1000 to 1000.", 0, "999*2"},
        {"en_US", &index, "7/2", "'7/2' (3.5) is not a whole number.", 0, "7/2"},
        {"en_US", &index, "2^3", nullptr, 8, "8"},
        {"de_DE", &spacing, "5*", "'5*' is not a number.", 0, "5*"},
        {"de_DE", &spacing, "*5", "'*5' is not a number.", 0, "*5"},
        {"de_DE", &spacing, "2^", "'2^' is not a number.", 0, "2^"},
        {"de_DE", &spacing, "1,2+1", nullptr, 2.2, "2,2"},
        {"de_DE", &spacing, "1.5+1", nullptr, 2.5, "2,5"},
        {"de_DE", &spacing, "0.1+0.2", nullptr, 0.3, "0,3"},
        {"de_DE", &spacing, "1.2.3+1", "'1.2.3+1' is not a number.", 0, "1.2.3+1"},
        {"de_DE", &spacing, "12,5", nullptr, 12.5, "12,5"},
        {"de_DE", &spacing, "999*2", "'999*2' (1998) is outside -1000 to 1000.", 0, "999*2"},
        {"de_DE", &index, "2^3", nullptr, 8, "8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
        Locale locale(c.locale);
        reader = c.reader;
        // Clears the last reading, so that a case whose action never fires cannot pass on the
        // result of the one before.
        read = {};
        QTest::mouseClick(field, Qt::LeftButton);
        // Selects the old text so that the typing replaces it; otherwise each case would be added
        // to what the last one left in the field.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(read.ok, c.said == nullptr) << read.reason.toStdString();
        if (c.said) {
            EXPECT_EQ(read.reason, QString::fromLatin1(c.said));
        } else {
            // In binary floating point 0.1+0.2 is not exactly 0.3, so the value is compared with a
            // small tolerance, while the shown text must be the short "0.3".
            EXPECT_DOUBLE_EQ(read.value, c.value);
        }
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));
        // Takes the focus away so that the next case begins a new edit with its click. Anything
        // this sends is wiped when the reading is reset.
        other->setFocus();
    }

    // Every number field takes what the reader takes, a sum included,
    // whether or not it has its sums logged; one with a precision shows a
    // sum taken at it.
    Locale locale("en_US");
    reader = &spacing;
    field->setUsesArithmetic(false);
    field->setText(QStringLiteral("1+2"));
    // Sends without typing or focus, which shows that a text set by code is evaluated in the same
    // way. With arithmetic off, "1+2" is still read as 3 and replaced by it.
    field->sendAction();
    EXPECT_TRUE(read.ok) << read.reason.toStdString();
    EXPECT_EQ(read.value, 3);
    EXPECT_EQ(field->text(), QStringLiteral("3"));
    field->setUsesArithmetic(true);
    // One digit turns 10/3 into "3.3". The precision governs the text shown, and the value itself
    // is not checked here.
    field->setArithmeticPrecisionDigits(1);
    field->setText(QStringLiteral("10/3"));
    field->sendAction();
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(field->text(), QStringLiteral("3.3"));
}

// Sends one wheel event near the field's corner. A precise device reports a pixel distance along
// with the angle; a notched wheel leaves the pixel distance null, and that is how the field can
// tell them apart.
void wheel(VEditableTextField& field, int delta, Qt::KeyboardModifiers modifiers,
           bool precise = true) {
    const QPointF at(5, 5);
    QWheelEvent event(at, field.mapToGlobal(at), precise ? QPoint(0, delta) : QPoint(),
                      QPoint(0, delta * 120), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&field, &event);
}

// The results fit a step of a tenth of the visible width, four times that with Shift and a quarter
// of it with Alt. At 50 points wide the steps are 5, 20 and 1.25. The sum is cut towards zero: 10
// + 1.25 gives 11, and -3 + 1.25 = -1.75 gives -1. The host is never shown, so the visible width
// must come from the geometry and not from what is on screen.
TEST(VEditableTextField, ControlWheelStepsTheValueByTheVisibleWidth) {
    QWidget host;
    host.resize(200, 100);
    VEditableTextField field(&host);
    field.setGeometry(0, 0, 50, 20);
    field.setAllowsCustomValueScrolling(true);
    int sent = 0;
    QObject::connect(&field, &VEditableTextField::action, [&] { ++sent; });
    const struct {
        int start;
        Qt::KeyboardModifiers modifiers;
        int result;
    } cases[] = {
        {10, Qt::ControlModifier, 15},
        {10, Qt::ControlModifier | Qt::ShiftModifier, 30},
        {10, Qt::ControlModifier | Qt::AltModifier, 11},
        {-3, Qt::ControlModifier | Qt::AltModifier, -1},
        {10, Qt::NoModifier, 10},
    };
    for (const auto& c : cases) {
        field.setIntValue(c.start);
        wheel(field, 1, c.modifiers);
        EXPECT_EQ(field.text().toInt(), c.result) << c.start << " " << int(c.modifiers);
    }
    // Five turns but four sends: without Control the wheel changes nothing and sends nothing.
    // Setting the value from code does not send either.
    EXPECT_EQ(sent, 4);
    field.setIntValue(10);
    wheel(field, 1, Qt::ControlModifier, false);
    EXPECT_EQ(field.text().toInt(), 10) << "a notched wheel is not precise";
    // Half the field hidden by its host: half the step.
    field.move(175, 0);
    wheel(field, 1, Qt::ControlModifier);
    EXPECT_EQ(field.text().toInt(), 12);
    // The largest value does not wrap round.
    field.setIntValue(2147483647);
    wheel(field, 1, Qt::ControlModifier);
    EXPECT_EQ(field.text().toInt(), 2147483647);
    // A text that is no number has no value to step: it is not read as 0.
    field.setText(QStringLiteral("12x"));
    wheel(field, 1, Qt::ControlModifier);
    EXPECT_EQ(field.text(), QStringLiteral("12x"));
    // Of the four turns made since the count stood at 4, two have sent.
    EXPECT_EQ(sent, 6);
}

TEST(VEditableTextField, TenthsShowOneDecimalInTheTooltipColour) {
    VEditableTextField field;
    field.resize(40, 20);
    // A whole number is shown without a decimal and without the special styling; the styling comes
    // in just when a tenth is shown.
    field.set10thsPrecisionWithFloat(12.0);
    EXPECT_EQ(field.text(), QStringLiteral("12"));
    EXPECT_FALSE(field.hasCustomAttributedStringValue());
    // 12.25 is exact in binary, so this is a true tie. It must round up to 12.3, where rounding
    // half to even would give 12.2.
    field.set10thsPrecisionWithFloat(12.25);
    EXPECT_EQ(field.text(), QStringLiteral("12.3"));
    EXPECT_TRUE(field.hasCustomAttributedStringValue());
}

TEST(VEditableTextField, ReturnSendsTabMovesOnAndSendsOnlyAChange) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new VEditableTextField;
    auto* second = new VEditableTextField;
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    int sent = 0;
    QObject::connect(first, &VEditableTextField::action, [&] { ++sent; });
    first->setFocus();
    QApplication::processEvents();
    // Tab on an untouched field moves the editing on but sends nothing, so walking through a panel
    // does not trigger its actions.
    VEditableTextDelegate::doCommand(first, VEditableTextDelegate::kTab);
    EXPECT_EQ(sent, 0) << "unchanged";
    EXPECT_TRUE(second->isEditing());
    EXPECT_FALSE(first->isEditing());

    first->setFocus();
    first->insert(QStringLiteral("4"));
    VEditableTextDelegate::doCommand(first, VEditableTextDelegate::kTab);
    // Tab also makes the field lose the focus, which by itself sends a changed text. The count of
    // one shows that the two ways of sending do not add up.
    EXPECT_EQ(sent, 1);
    first->setFocus();
    // Return sends even though nothing was typed since the last send, unlike Tab, and it ends the
    // editing.
    VEditableTextDelegate::doCommand(first, VEditableTextDelegate::kReturn);
    EXPECT_EQ(sent, 2);
    EXPECT_FALSE(first->isEditing());
}

// The keyboard coming to a field that a scroll area shows only in part
// brings the whole field into view: Tab from the field above, and typing
// after the area was scrolled away from it.
TEST(VEditableTextField, TheKeyboardBringsTheWholeFieldIntoView) {
    QScrollArea area;
    area.resize(200, 100);
    auto* content = new QWidget;
    content->resize(180, 400);
    auto* first = new VEditableTextField(content);
    first->setGeometry(0, 10, 180, 20);
    auto* second = new VEditableTextField(content);
    area.setWidget(content);
    area.show();
    area.activateWindow();
    // Key and focus handling depend on an active window, so the test stops here if the window
    // never becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    // Its top 8 points show.
    second->setGeometry(0, area.viewport()->height() - 8, 180, 20);
    // Maps the field into the viewport's coordinates, so the answer follows the scroll position. A
    // field that is cut off by a single row does not count as wholly in view.
    const auto wholly = [&](QWidget* field) {
        const QRect shown(field->mapTo(area.viewport(), QPoint(0, 0)), field->size());
        return area.viewport()->rect().contains(shown);
    };
    ASSERT_FALSE(wholly(second));
    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), second);
    EXPECT_TRUE(wholly(second)) << "Tab";

    // Scrolls the field out of view without touching the focus, so the key press below is the one
    // thing that can bring it back.
    area.verticalScrollBar()->setValue(0);
    ASSERT_FALSE(wholly(second));
    QTest::keyClick(second, Qt::Key_5);
    EXPECT_EQ(second->text(), QStringLiteral("5"));
    EXPECT_TRUE(wholly(second)) << "typing";
}

// A field sends a typed text once when the keyboard leaves it, as Return
// would; Escape, an unchanged text and a menu taking the keys for a while
// send nothing.
TEST(VEditableTextField, LosingTheKeyboardSendsATypedTextOnce) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new VEditableTextField;
    auto* other = new VEditableTextField;
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    QStringList sent;
    // Keeps the text as it was at the moment of sending, so the list shows both how often and with
    // what the field was sent.
    QObject::connect(field, &VEditableTextField::action, [&] { sent << field->text(); });
    // Runs one edit: focus the field, replace its text, do the leaving step, then move the focus
    // to the other field. An empty text inserts nothing and so stands for an edit without a
    // change. The focus always moves at the end, so each step is also checked for a second send.
    const auto typeThen = [&](const char* typed, const std::function<void()>& leave) {
        field->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
        field->selectAll();
        if (*typed) field->insert(QString::fromLatin1(typed));
        leave();
        other->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
    };
    typeThen("12", [] {});
    EXPECT_EQ(sent, QStringList{"12"});
    typeThen("", [] {});
    EXPECT_EQ(sent, QStringList{"12"}) << "unchanged";
    typeThen("13",
             [&] { VEditableTextDelegate::doCommand(field, VEditableTextDelegate::kReturn); });
    // Return has sent "13" and the focus then leaves, but the text has not changed since, so it is
    // not sent again.
    EXPECT_EQ(sent, (QStringList{"12", "13"})) << "Return sent it already";
    // After Escape the loss of focus must not send "14", although it was typed.
    typeThen("14", [&] { VEditableTextDelegate::doCommand(field, VEditableTextDelegate::kEsc); });
    EXPECT_EQ(sent, (QStringList{"12", "13"})) << "Escape";
    typeThen("15", [&] {
        // Only the event is sent; the real focus stays in the field, as when a menu opens above
        // it. The count is checked before the focus really moves, and that later move is what
        // sends "15".
        QFocusEvent menu(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(field, &menu);
        EXPECT_EQ(sent.size(), 2) << "a menu is no end of the edit";
    });
    EXPECT_EQ(sent, (QStringList{"12", "13", "15"}));
}

// A click elsewhere sends what was typed: on another field or a panel's
// button. A button of the field's own dialog settles the text itself, so
// Cancel leaves it unsent; an owner may turn the sending off.
TEST(VEditableTextField, AClickElsewhereSendsTheTypedText) {
    // A button holds back the send just when it is in the field's own dialog; in a plain panel it
    // does not. Another field in the dialog still causes a send, and the last case switches
    // sending off altogether.
    const struct {
        bool dialog;
        bool button;  // else another field
        bool commits;
        bool sent;
    } cases[] = {
        {false, false, true, true}, {false, true, true, true},    {true, false, true, true},
        {true, true, true, false},  {false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dialog ? "dialog" : "panel") +
                     (c.button ? ", button" : ", field") + (c.commits ? "" : ", turned off"));
        // The window owns the layout and the three controls, so each case gets fresh ones and they
        // all go when the pointer leaves scope.
        std::unique_ptr<QWidget> window(c.dialog ? new QDialog : new QWidget);
        auto* layout = new QVBoxLayout(window.get());
        auto* field = new VEditableTextField;
        auto* other = new VEditableTextField;
        auto* button = new QPushButton(QStringLiteral("Cancel"));
        layout->addWidget(field);
        layout->addWidget(other);
        layout->addWidget(button);
        if (!c.commits) field->setCommitsOnFocusLoss(false);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        int sent = 0;
        QObject::connect(field, &VEditableTextField::action, [&] { ++sent; });
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(field->hasFocus());
        QTest::keyClicks(field, "12");
        QTest::mouseClick(c.button ? static_cast<QWidget*>(button) : other, Qt::LeftButton);
        // Checked in the Cancel case too: the field does lose the focus there, so the missing send
        // is a decision and not a click that failed to move the focus.
        EXPECT_FALSE(field->hasFocus());
        EXPECT_EQ(sent, c.sent ? 1 : 0);
    }
}

TEST(VEditableTextDelegate, KeysMoveTheEditingThroughATable) {
    registerKeloThemes();
    HUDTableView table;
    auto* model = new QStandardItemModel(3, 3, &table);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            auto* item = new QStandardItem(QStringLiteral("%1").arg(r * 10 + c));
            // Column 1 cannot be edited, which leaves columns 0 and 2 as the stops for Tab in
            // every row.
            item->setEditable(c != 1);
            model->setItem(r, c, item);
        }
    }
    table.setModel(model);
    table.resize(300, 200);
    table.show();
    const auto at = [&](int r, int c) { return model->index(r, c); };
    const auto current = [&] {
        return std::make_pair(table.currentIndex().row(), table.currentIndex().column());
    };
    using D = VEditableTextDelegate;

    // Navigation starts from the index passed in, not from the table's current one. Later calls
    // rely on this, such as the Tab from (0, 0) made while (0, 2) is current.
    EXPECT_TRUE(D::doCommand(&table, at(0, 2), D::kTab));
    EXPECT_EQ(current(), std::make_pair(1, 0)) << "past the last editable column: next row";
    // While the editing moves, sorting is held back, since re-sorting after an edit could move the
    // rows under the index being stepped from.
    EXPECT_TRUE(D::suppressSortWhileNavigating(&table));
    EXPECT_TRUE(D::doCommand(&table, at(1, 0), D::kBacktab));
    EXPECT_EQ(current(), std::make_pair(0, 2));
    EXPECT_TRUE(D::doCommand(&table, at(0, 0), D::kTab));
    EXPECT_EQ(current(), std::make_pair(0, 2)) << "the uneditable column is skipped";
    // Makes the last cell current first, so that staying there can be told from never having
    // moved.
    table.setCurrentIndex(at(2, 2));
    // The command counts as handled even when there is nowhere to go, so the result does not tell
    // whether the cell changed.
    EXPECT_TRUE(D::doCommand(&table, at(2, 2), D::kTab));
    EXPECT_EQ(current(), std::make_pair(2, 2)) << "nothing after the last row";
    EXPECT_TRUE(D::doCommand(&table, at(2, 2), D::kMoveDown));
    EXPECT_EQ(current(), std::make_pair(2, 2));
    EXPECT_TRUE(D::doCommand(&table, at(2, 0), D::kMoveUp));
    EXPECT_EQ(current(), std::make_pair(1, 0));
    // Moving up or down also selects the row, not just the current cell.
    EXPECT_TRUE(table.selectionModel()->isRowSelected(1, QModelIndex()));
    table.setCurrentIndex(at(0, 0));
    EXPECT_TRUE(D::doCommand(&table, at(0, 0), D::kMoveUp));
    EXPECT_EQ(current(), std::make_pair(0, 0));
    EXPECT_TRUE(D::doCommand(&table, at(0, 0), D::kBacktab));
    EXPECT_EQ(current(), std::make_pair(0, 0));
    // Return is left to the caller, shown by the false result, and it ends the navigation, so
    // sorting is no longer held back.
    EXPECT_FALSE(D::doCommand(&table, at(0, 0), D::kReturn));
    EXPECT_FALSE(D::suppressSortWhileNavigating(&table));
}

// Fields are wired before their panel is laid out: the rectangle follows
// the size the layout gives them, or a wider field would cut its text at
// the width it had when wired. A rectangle set by hand stays as set.
TEST(VEditableTextField, WiringSetsTheEditingRectangle) {
    VEditableTextField tall;
    tall.resize(80, 30);
    VEditableTextDelegate::editableField(&tall, nullptr);
    // The rectangle is inset by 2 on the left and right and reaches down to the lower edge. The
    // top inset is 4 at heights 24 and 30 but 2 at height 20, so 80 by 30 gives a width of 76 and
    // a height of 26.
    EXPECT_EQ(tall.editingAlignmentRect(), QRectF(2, 4, 76, 26));
    // The field is never shown, and Qt holds back resize events for hidden widgets, so the
    // rectangle must be right before any such event arrives.
    tall.resize(300, 20);
    EXPECT_EQ(tall.editingAlignmentRect(), QRectF(2, 2, 296, 18));
    VEditableTextField low;
    low.resize(80, 20);
    VEditableTextDelegate::editableField(&low, nullptr);
    EXPECT_EQ(low.editingAlignmentRect(), QRectF(2, 2, 76, 18));
    low.resize(120, 24);
    EXPECT_EQ(low.editingAlignmentRect(), QRectF(2, 4, 116, 20));
    // From here the rectangle belongs to the caller: the wider size below no longer changes it.
    low.setEditingAlignmentRect(QRectF(2, 0, 60, 24));
    low.resize(200, 24);
    EXPECT_EQ(low.editingAlignmentRect(), QRectF(2, 0, 60, 24));
}

TEST(VEditableTextField, DrawsItsBorderLookWhenNotEdited) {
    registerKeloThemes();
    VEditableTextField field;
    field.resize(80, 24);
    field.setStringValue(QStringLiteral("42"));
    field.setDrawsBorder(true);
    const QImage image = field.grab().toImage();
    int painted = 0;
    // Counts the painted pixels along the middle row of the 24-point field. The two digits cover
    // just a few of them, so more than 40 of 80 needs the look behind the text to be drawn.
    for (int x = 0; x < image.width(); ++x) painted += image.pixelColor(x, 12).alpha() > 0;
    EXPECT_GT(painted, 40);
}

}  // namespace

KELO_TEST_MAIN_GUI()
