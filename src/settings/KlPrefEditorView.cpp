/*
 * Builds the inline editor of one preference row and carries values both ways between its controls
 * and the remote control list. The constructor lays out the controls for one editor kind and
 * registers each under an integer tag; load() then fills them from the list and keeps the row's
 * entry for the handlers that run later. A change by the operator goes out as a tag and a value
 * through editorAction() of the list view, except while loading_ is set, when the change comes
 * from load() itself. Item pop-ups show the item texts only while their menu is open, and edits
 * still uncommitted when the application quits are committed from an event filter.
 */
#include "settings/KlPrefEditorView.h"

#include "foundation/KlStatusLine.h"
#include "hud/cells/HUDButtonCell.h"
#include "hud/cells/HUDPopUpButtonCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDColorWell.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/controls/VNSControlCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/VNSViewCategory.h"
#include "settings/KeloCameraSetupView.h"
#include "settings/KlRemoteControlListView.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

using EditorView = KlRemoteControlList::EditorView;

// Each tag serves twice: it finds a control inside this editor, and it tells the list view's
// editorAction() what was changed. The number fields are not listed here; they take five
// consecutive tags from KlRemoteControlList::kFirstEditValueTag.
constexpr int kItemPopUp = 1000;
constexpr int kItemText = 1001;
constexpr int kCommit = 1002;
constexpr int kAddRemove = 1003;
constexpr int kColour = 1004;
constexpr int kRightSide = 1005;
constexpr int kGroup = 1006;
constexpr int kItemName = 1007;
constexpr int kCross = 1008;
constexpr int kChoice = 1009;
constexpr int kSuggestions = 1100;
constexpr int kSuggestionText = 1101;
constexpr int kEffectLabel = 999;
constexpr int kCameraView = 998;
const QString kChoose = QStringLiteral("Choose...");

// Base height of an editor whose number fields, if it has them, fit on one line; the constructor
// adds a FieldGrid line for each further one. The controls are placed at fixed offsets within
// these heights, so a height and its layout have to change together.
int heightOf(EditorView kind) {
    switch (kind) {
        case EditorView::ListSelector:
            return kListRowHeight;
        case EditorView::StringList:
            // The item pop-up is at 2, the text at 28, the suggestions at 52 and the buttons at
            // 100 - 26 = 74.
            return 100;
        case EditorView::Effect:
            return 60;
        case EditorView::Alignment:
            return 124;
        case EditorView::CameraSettings:
            return 200;
        case EditorView::None:
            break;
    }
    return kListRowHeight;
}

// The five number fields of the effect and alignment editors, each wide
// enough for the widest 32-bit number so that a field shows the whole number
// it sends; what does not fit beside the row's name goes on further lines.
struct FieldGrid {
    static constexpr int kCount = 5;
    static constexpr int kLeft = 40;
    static constexpr int kGap = 6;
    static constexpr int kLine = 24;
    int fieldWidth = 56;
    int perLine = kCount;

    // With a column of 300 and fields 80 wide, (300 - 40) / 86 gives 3 fields a line. The lower
    // bound of 1 keeps a very narrow column from making perLine zero, by which extraLines() and
    // frame() divide.
    FieldGrid(int columnWidth, const QFontMetrics& fm)
        : fieldWidth(std::max(56, fm.horizontalAdvance(QStringLiteral("-2147483648")) + 12)),
          perLine(std::clamp((columnWidth - kLeft) / (fieldWidth + kGap), 1, kCount)) {}
    // Lines needed, rounded up, less the one already in the base height: 3 fields a line give (5 +
    // 2) / 3 - 1 = 1 extra line, 5 a line give none.
    int extraLines() const { return (kCount + perLine - 1) / perLine - 1; }
    // Fills line by line from the left: with 3 fields a line, field 4 is in column 1 of the second
    // line, 24 below top.
    QRect frame(int i, int top) const {
        return {kLeft + (i % perLine) * (fieldWidth + kGap), top + (i / perLine) * kLine,
                fieldWidth, 20};
    }
};

// The labels of an editor (the effect's "SEL", the suggestions' description)
// are read, never typed in: they stand back from the fields in the dim colour.
void dimLabel(HUDLabel* label) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, dimTextColor());
    label->setPalette(p);
}

// A reload from the server comes on its own time: a number typed and not yet
// sent stays in its field until the operator returns or leaves it.
void showStored(VEditableTextField* f, int value) {
    // The window's focus widget is asked instead of hasFocus(), because it stays the same while
    // another window is active; a half-typed number thus survives a reload that comes in
    // meanwhile.
    if (f->window()->focusWidget() == f && f->isModified()) return;
    f->setText(QString::number(value));
}

// The numbers of the value the list holds, as loading the editor puts them
// in its fields: the effect's five, or the alignment item's rectangle and
// line width.
std::array<int, FieldGrid::kCount> heldNumbers(EditorView kind, const KlRemoteControlList& list) {
    // Starts at zero, so numbers missing from the stored value count as 0 and are compared as such
    // by takeHeldEdits().
    std::array<int, FieldGrid::kCount> held{};
    if (kind == EditorView::Effect) {
        const QByteArray text = prefValueText(list.selectedPrefValues()).toLatin1();
        // Reading stops at the first part that does not match, so a text of "10,20" gives 10, 20,
        // 0, 0, 0.
        std::sscanf(text.constData(), "%d,%d,%d,%d,%d", &held[0], &held[1], &held[2], &held[3],
                    &held[4]);
        return held;
    }
    const QVariantList items = list.selectedPrefValues().toList();
    const int i = list.selectedItemIndex();
    // No item selected, or an index past the end, gives five zeros.
    if (i < 0 || i >= items.size()) return held;
    const QVariantMap item = items[i].toMap();
    const QRectF rect = NSRectFromString(item.value(QStringLiteral("rect")).toString());
    // The order is that of the field tags and of the names in fieldName(). The casts drop
    // fractions: an x of 10.7 is held as 10.
    return {int(rect.x()), int(rect.y()), int(rect.width()), int(rect.height()),
            prefIntValue(item.value(QStringLiteral("linewidth")))};
}

}  // namespace

KlPrefEditorView::KlPrefEditorView(EditorView kind, KlRemoteControlListView* listView,
                                   QWidget* parent)
    : QWidget(parent), kind_(kind), listView_(listView) {
    const int width = setupLayout().columnWidth;
    // The grid depends on this widget's font and on the column width at construction; the frames
    // are not worked out again afterwards.
    const FieldGrid grid(width, fontMetrics());
    const bool numbers = kind == EditorView::Effect || kind == EditorView::Alignment;
    const int height = heightOf(kind) + (numbers ? grid.extraLines() * FieldGrid::kLine : 0);
    resize(width, height);
    // Every control reports through this one function, so the loading_ test here is enough to keep
    // values set by load() from going back to the list as edits. It is copied into the
    // connections, which outlive the constructor.
    const auto send = [this](int tag, const QVariant& value) {
        if (!loading_) listView_->editorAction(tag, value);
    };
    // This helper and the two after it capture the constructor's locals by reference. They may be
    // called only while it runs; what they connect must capture by value, as the lambdas inside
    // them do.
    const auto popUp = [&](int tag, int x, int y, int w) {
        auto* p = new HUDPopUpButton(this);
        p->setGeometry(x, y, w, kListPopUpHeight);
        add(tag, p);
        return p;
    };
    const auto button = [&](int tag, const QString& title, int x, int y, int w, const QVariant& value) {
        auto* b = new HUDButton(title, this);
        b->setGeometry(x, y, w, 22);
        add(tag, b);
        connect(b, &HUDButton::clicked, this, [send, tag, value] { send(tag, value); });
        return b;
    };
    // A number field sends only what reads as a whole 32-bit number. Anything else is refused with
    // a message, and the field goes back to the number the list holds for its tag.
    const auto numberField = [&](int tag, const QRect& frame) {
        auto* f = new VEditableTextField(this);
        f->setGeometry(frame);
        f->setUsesArithmetic(true);
        // Leaving the field acts like Return; takeHeldEdits() relies on this when it clears the
        // focus.
        f->setCommitsOnFocusLoss(true);
        add(tag, f);
        connect(f, &VEditableTextField::action, this, [this, send, f, tag] {
            static const NumberReader reader = NumberReader::integer(INT32_MIN, INT32_MAX);
            const NumberReading typed = f->readNumber(reader);
            if (typed.ok) {
                // The field shows the whole number it sends, not "1e9" or a sum.
                f->setText(QString::number(typed.integer()));
                // The status line is shared, so it is cleared only when this editor put a refusal
                // there; other messages stay. The clearing and the text above come before the
                // send, since sending may rebuild the pane.
                if (refusalShown_) KlStatusLine::shared().showStatusText(QString(), QColor());
                refusalShown_ = false;
                return send(tag, int(typed.integer()));
            }
            KlStatusLine::shared().showStatusText(
                QStringLiteral("%1: %2").arg(fieldName(tag), typed.reason), Qt::red);
            refusalShown_ = true;
            f->setText(QString::number(listView_->list()->getEditValueForTag(tag)));
        });
    };

    // Qt closes the windows only after the quit event: the fields are still
    // there to read.
    if (numbers || kind == EditorView::StringList) qApp->installEventFilter(this);

    switch (kind) {
        case EditorView::ListSelector: {
            const int w = listPopUpWidth();
            HUDPopUpButton* p = popUp(kChoice, width - w - 1, 1, w);
            // The row index means nothing to the list, so the value stored for that row by
            // loadPopupValues() is sent in its place.
            connect(p, &HUDPopUpButton::activated, this,
                    [this, send](int i) { send(kChoice, choiceValues_.value(i)); });
            break;
        }
        case EditorView::StringList:
        case EditorView::Alignment: {
            // The first line beside the row's name (and its disclosure mark)
            // holds the item pop-up alone; adding, removing and committing
            // share the last line.
            HUDPopUpButton* items = popUp(kItemPopUp, width - 146, 2, 140);
            connect(items, &HUDPopUpButton::activated, this, [send](int i) { send(kItemPopUp, i); });
            // These two signals work as a pair: the item texts are added to the titles before the
            // menu opens and taken off again after it closes.
            connect(items, &HUDPopUpButton::aboutToPopUp, this, &KlPrefEditorView::popupWillPopUp);
            connect(items, &HUDPopUpButton::menuClosed, this, &KlPrefEditorView::menuDidClose);
            // Counted from the bottom so that the buttons move down with extra number lines: an
            // alignment editor 124 high has them at 98, one with an extra line, 148 high, at 122.
            const int last = height - 26;
            // Both buttons share one tag and differ by the value sent, 0 for "-" and 1 for "+".
            // Only the first is found by tag, so code that concerns both has to search the
            // children, as load() does.
            button(kAddRemove, QStringLiteral("-"), width - 140, last, 24, 0);
            button(kAddRemove, QStringLiteral("+"), width - 112, last, 24, 1);
            button(kCommit, QStringLiteral("Commit"), width - 80, last, 74, {});
            if (kind == EditorView::StringList) {
                // The item's text is typed here; it goes into the item as
                // the field is left, and to the server with Commit.
                auto* text = new HUDTextField(this);
                text->setEditable(true);
                text->setGeometry(40, 28, width - 46, 20);
                add(kItemText, text);
                connect(text, &HUDTextField::editingFinished, this, [this, send, text] {
                    send(kItemText, text->text());
                    warnIfNotFound(entry_);
                });
                // A name that is none of the suggestions shows so as it is typed.
                connect(text, &HUDTextField::textEdited, this, [this] { warnIfNotFound(entry_); });
                HUDPopUpButton* s = popUp(kSuggestions, 40, 52, 150);
                // The suggestion's text is sent, not its index, as the item itself is a text.
                connect(s, &HUDPopUpButton::activated, this,
                        [send, s](int) { send(kSuggestions, s->currentText()); });
                auto* desc = new HUDLabel(this);
                desc->setGeometry(196, 52, width - 200, 20);
                dimLabel(desc);
                add(kSuggestionText, desc);
            } else {
                for (int i = 0; i < FieldGrid::kCount; ++i)
                    numberField(KlRemoteControlList::kFirstEditValueTag + i, grid.frame(i, 30));
                // The item's colour, side, group and cross under its numbers,
                // its name beside the buttons.
                const int y = 30 + (grid.extraLines() + 1) * FieldGrid::kLine;
                auto* well = new HUDColorWell(this);
                well->setGeometry(40, y, 44, 20);
                add(kColour, well);
                connect(well, &HUDColorWell::colorChanged, this,
                        [send](const QColor& c) { send(kColour, c); });
                HUDPopUpButton* side = popUp(kRightSide, 90, y, 90);
                side->addItems({QStringLiteral("Left Side"), QStringLiteral("Right Side")});
                connect(side, &HUDPopUpButton::activated, this, [send](int i) { send(kRightSide, i); });
                HUDPopUpButton* group = popUp(kGroup, 186, y, 90);
                // Groups 0 to 7 are offered from the start, and the index sent is the group
                // number; loadAlignmentItem() adds titles when an item has a higher one.
                for (int i = 0; i < 8; ++i) group->addItems({QStringLiteral("Group %1").arg(i)});
                connect(group, &HUDPopUpButton::activated, this, [send](int i) { send(kGroup, i); });
                auto* cross = new HUDButton(QStringLiteral("Cross"), this);
                cross->setButtonType(kSwitchButton);
                cross->setGeometry(282, y, 70, 20);
                add(kCross, cross);
                connect(cross, &HUDButton::clicked, this,
                        [send, cross] { send(kCross, cross->state() != kCellOffState); });
                auto* name = new HUDTextField(this);
                name->setEditable(true);
                name->setPlaceholderText(QStringLiteral("Name"));
                // Ends at width - 150, ten short of the "-" button, unless the minimum width of 60
                // applies.
                name->setGeometry(40, last, std::max(60, width - 190), 20);
                add(kItemName, name);
                connect(name, &HUDTextField::editingFinished, this,
                        [send, name] { send(kItemName, name->text()); });
            }
            break;
        }
        case EditorView::Effect: {
            auto* label = new HUDLabel(this);
            label->setGeometry(40, 6, 60, 20);
            dimLabel(label);
            add(kEffectLabel, label);
            for (int i = 0; i < FieldGrid::kCount; ++i)
                numberField(KlRemoteControlList::kFirstEditValueTag + i, grid.frame(i, 32));
            button(kCommit, QStringLiteral("Commit"), width - 80, 6, 74, {});
            break;
        }
        case EditorView::CameraSettings: {
            camera_ = new KeloCameraSetupView(this);
            camera_->setGeometry(0, 0, width, height);
            add(kCameraView, camera_);
            // The camera view reports its whole dictionary on each action, not the one setting
            // that changed.
            connect(camera_, &KeloCameraSetupView::action, this,
                    [send](KeloCameraSetupView* v) { send(kCameraView, v->dictionary()); });
            break;
        }
        case EditorView::None:
            break;
    }
}

bool KlPrefEditorView::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed: the base class result is returned, so quitting goes on as usual.
    if (watched == qApp && event->type() == QEvent::Quit) takeHeldEdits();
    return QWidget::eventFilter(watched, event);
}

// Commits at quit what was typed or staged but not yet sent. It first ends the typing, which moves
// the text into the list, and then compares the list with its stored value.
void KlPrefEditorView::takeHeldEdits() {
    const KlRemoteControlList* list = listView_->list();
    // Goes on only if this editor is the one on display and the list's selected preference is of
    // the same kind. Otherwise the commit would apply to some other row's values.
    if (kind_ == EditorView::ListSelector || kind_ == EditorView::CameraSettings || !list ||
        listView_->selectedEditorView() != this || list->selectedPrefControlView() != kind_)
        return;
    // A field still being typed in takes its text as leaving it does. Taking
    // it may rebuild the pane, so no other field is touched after it.
    const QList<QLineEdit*> fields = findChildren<QLineEdit*>();
    const auto typing = std::find_if(fields.begin(), fields.end(), [](QLineEdit* f) { return f->hasFocus(); });
    // Losing the focus fires the field's own handler, so the text passes the same reading and
    // refusal as in normal use.
    if (typing != fields.end()) (*typing)->clearFocus();
    // The item texts and the alignment item's colour, side, group, name and
    // cross wait for the commit too.
    bool staged = kind_ != EditorView::Effect && list->flashCommitButton() != 0;
    // The five edit values are compared with the stored ones: with "1,2,3,4,5" stored and a third
    // edit value of 9, 9 differs from 3 and a commit follows. For the effect editor this
    // comparison alone decides. A string list has no number fields and is left out.
    if (kind_ != EditorView::StringList) {
        const std::array<int, FieldGrid::kCount> held = heldNumbers(kind_, *list);
        for (int i = 0; i < FieldGrid::kCount; ++i)
            staged = staged || list->getEditValueForTag(KlRemoteControlList::kFirstEditValueTag + i) !=
                                   held[size_t(i)];
    }
    // The same action as a press of the Commit button, sent only when something differs.
    if (staged) listView_->editorAction(kCommit, {});
}

// The status line is far from the field: a refusal names the row and the
// field's place in it.
QString KlPrefEditorView::fieldName(int tag) const {
    // In the order of the field tags, which is also the order in which heldNumbers() returns the
    // rectangle and line width.
    static const QStringList kAlignment{QStringLiteral("X"), QStringLiteral("Y"),
                                        QStringLiteral("Width"), QStringLiteral("Height"),
                                        QStringLiteral("Line width")};
    // The fifth field gives i = 4: "Line width" in an alignment editor, "value 5" in an effect
    // editor.
    const int i = tag - KlRemoteControlList::kFirstEditValueTag;
    const QString place = kind_ == EditorView::Alignment && i < kAlignment.size()
                              ? kAlignment[i]
                              : QStringLiteral("value %1").arg(i + 1);
    const KlRemoteControlList* list = listView_->list();
    const QString row =
        list && list->dictionary()
            ? prefDisplayName(list->dictionary()->value(list->selectedPrefName()).toMap())
            : QString();
    // Both texts go in with one arg() call, so a percent sign and digit in a row's name is not
    // taken for a placeholder.
    return row.isEmpty() ? place : QStringLiteral("%1 %2").arg(row, place);
}

// Every control gets the tag as a property, but only the first of each tag is kept for lookup; a
// later one with the same tag does not replace it.
void KlPrefEditorView::add(int tag, QWidget* control) {
    control->setProperty("tag", tag);
    if (!controls_.contains(tag)) controls_.insert(tag, control);
}

void KlPrefEditorView::setCommitFlash(bool green) {
    if (auto* b = qobject_cast<HUDButton*>(controlWithTag(kCommit)))
        b->cell()->setAttributedColor(green ? QColor(Qt::green) : QColor());
    // The colour was set on the cell, so the widget itself is asked to repaint.
    if (QWidget* w = controlWithTag(kCommit)) w->update();
}

// Rebuilds the item pop-up with its plain titles and, where the row has them, the suggestions. It
// serves both load() and the return from the titles with texts.
void KlPrefEditorView::reloadArrayItemSelector(const KlRemoteControlList& list,
                                               const QVariantMap& entry) {
    auto* items = qobject_cast<HUDPopUpButton*>(controlWithTag(kItemPopUp));
    if (!items) return;
    // The titles made below carry no texts, so the flag has to be cleared for popupWillPopUp() to
    // add them at the next opening.
    showingTexts_ = false;
    const QVariant values = list.selectedPrefValues();
    // A value that is not a list counts as no items and leaves the pop-up empty.
    const int count = values.typeId() == QMetaType::QVariantList ? int(values.toList().size()) : 0;
    const QString format = entry.value(QStringLiteral("_format"), QStringLiteral("Item %d")).toString();
    const int first = prefIntValue(entry.value(QStringLiteral("_1_based")));
    QStringList titles;
    for (int i = 0; i < count; ++i) {
        QString title = format;
        // With the format "Item %d" and a "_1_based" of 1, three items become Item 1, Item 2 and
        // Item 3. The pop-up index stays 0-based, whatever the titles show.
        title.replace(QLatin1String("%d"), QString::number(first + i));
        titles << title;
    }
    items->cell()->removeAllItems();
    items->cell()->addItems(titles);
    items->cell()->selectItemAtIndex(list.selectedItemIndex());
    items->update();

    auto* suggestions = qobject_cast<HUDPopUpButton*>(controlWithTag(kSuggestions));
    QWidget* description = controlWithTag(kSuggestionText);
    // The alignment editor has no suggestion controls, so its reload ends here.
    if (!suggestions || !description) return;
    // A suggestion replaces the selected item's text, so none are offered without a selected item.
    const bool offer = list.selectedItemIndex() >= 0 && entry.contains(QStringLiteral("_s_array_list"));
    suggestions->setVisible(offer);
    description->setVisible(offer);
    if (!offer) return;
    QStringList choices{kChoose};
    for (const QVariant& s : entry.value(QStringLiteral("_s_array_list")).toList()) choices << s.toString();
    suggestions->cell()->removeAllItems();
    suggestions->cell()->addItems(choices);
    // Each reload goes back to the "Choose..." row: the pop-up is a way to fill in the text, not a
    // display of the current one.
    suggestions->cell()->selectItemAtIndex(0);
    static_cast<HUDLabel*>(description)->setText(entry.value(QStringLiteral("_list_desc")).toString());
}

// Adds each item's text to its title for the time the menu is open: "Item 1" with the text "Front"
// becomes "Item 1 : Front".
void KlPrefEditorView::popupWillPopUp() {
    auto* items = qobject_cast<HUDPopUpButton*>(controlWithTag(kItemPopUp));
    const QVariant values = listView_->list()->selectedPrefValues();
    // With showingTexts_ already set, the titles still carry their texts and a second pass would
    // append them twice.
    if (!items || showingTexts_ || values.typeId() != QMetaType::QVariantList) return;
    const QVariantList texts = values.toList();
    if (texts.isEmpty()) return;
    // One item that is not a string leaves all titles plain; this covers alignment items, which
    // are dictionaries.
    for (const QVariant& v : texts)
        if (v.typeId() != QMetaType::QString) return;
    // Read before the rows are removed and selected again afterwards, so that opening the menu
    // does not change the selection.
    const int selected = items->currentIndex();
    QStringList titles;
    for (int i = 0; i < items->cell()->numberOfItems(); ++i)
        titles << items->cell()->itemAtIndex(i).title +
                      (i < texts.size() ? QStringLiteral(" : ") + texts[i].toString() : QString());
    items->cell()->removeAllItems();
    items->cell()->addItems(titles);
    items->cell()->selectItemAtIndex(selected);
    showingTexts_ = true;
}

void KlPrefEditorView::menuDidClose() {
    // The timer is bound to this object, so nothing is called if the editor is destroyed within
    // the 100 ms.
    if (showingTexts_) QTimer::singleShot(100, this, &KlPrefEditorView::revertMenu);
}

void KlPrefEditorView::revertMenu() {
    // Opened again meanwhile, the texts stay until that menu closes.
    auto* items = qobject_cast<HUDPopUpButton*>(controlWithTag(kItemPopUp));
    // A reload during the wait has already restored the plain titles and cleared the flag, which
    // leaves nothing to do.
    if (!showingTexts_ || (items && items->menu())) return;
    reloadArrayItemSelector(*listView_->list(), entry_);
}

// Colours the item text yellow when the row has a suggestion list and the text is not in it. The
// match is exact, including case: with "Wash" suggested, "wash" turns yellow. An empty text is
// never marked.
void KlPrefEditorView::warnIfNotFound(const QVariantMap& entry) {
    auto* text = qobject_cast<HUDTextField*>(controlWithTag(kItemText));
    if (!text) return;
    QStringList suggestions;
    for (const QVariant& s : entry.value(QStringLiteral("_s_array_list")).toList()) suggestions << s.toString();
    const bool unknown = entry.contains(QStringLiteral("_s_array_list")) && !text->text().isEmpty() &&
                         !suggestions.contains(text->text());
    setAttributedColor(text, unknown ? QColor(Qt::yellow) : QColor());
}

// Shows the list's current values in the controls. It may come at any time, also while the
// operator types, so text fields with the focus are spared as described at each.
void KlPrefEditorView::load(const KlRemoteControlList& list, const QVariantMap& entry) {
    // Silences the send function until the end of this method. Each case leaves the switch by
    // break; a return from within it would keep the editor from reporting further changes.
    loading_ = true;
    // Kept for handlers that run without an entry of their own: the check of typed text and
    // revertMenu().
    entry_ = entry;
    switch (kind_) {
        case EditorView::ListSelector:
            if (auto* p = qobject_cast<HUDPopUpButton*>(controlWithTag(kChoice))) {
                // The values are kept in row order, so that the index of the activated row finds
                // its value.
                choiceValues_ = loadPopupValues(*p->cell(), entry);
                p->update();
            }
            break;
        case EditorView::StringList:
        case EditorView::Alignment: {
            reloadArrayItemSelector(list, entry);
            const bool readOnly = prefBoolValue(entry.value(QStringLiteral("_readonly")));
            // Goes through all children since the add and remove buttons share a tag and a lookup
            // would find only one. Children without the property read as tag 0, which matches
            // neither.
            for (QWidget* w : findChildren<QWidget*>()) {
                const int tag = w->property("tag").toInt();
                if (tag == kCommit || tag == kAddRemove) w->setVisible(!readOnly);
            }
            if (auto* text = qobject_cast<HUDTextField*>(controlWithTag(kItemText))) {
                const QVariantList items = list.selectedPrefValues().toList();
                const int i = list.selectedItemIndex();
                const bool has = i >= 0 && i < items.size();
                // Text typed for an item that cannot be held or committed
                // would be lost.
                text->setEnabled(has);
                text->setEditable(!readOnly);
                // Text being typed is kept; an unmodified field takes the new text even while it
                // has the focus.
                if (!(text->hasFocus() && text->isModified()))
                    text->setText(has ? items[i].toString() : QString());
                warnIfNotFound(entry);
            }
            // Concerns the alignment editor only; a string list registers no control under these
            // tags.
            for (int i = 0; i < 5; ++i) {
                const int tag = KlRemoteControlList::kFirstEditValueTag + i;
                if (auto* f = qobject_cast<VEditableTextField*>(controlWithTag(tag)))
                    showStored(f, list.getEditValueForTag(tag));
            }
            if (kind_ == EditorView::Alignment) loadAlignmentItem(list);
            break;
        }
        case EditorView::Effect: {
            const QString label = entry.value(QStringLiteral("_label")).toString();
            if (auto* l = qobject_cast<HUDLabel*>(controlWithTag(kEffectLabel)))
                l->setText(label.isEmpty() ? QStringLiteral("SEL") : label);
            for (int i = 0; i < 5; ++i) {
                const int tag = KlRemoteControlList::kFirstEditValueTag + i;
                if (auto* f = qobject_cast<VEditableTextField*>(controlWithTag(tag)))
                    showStored(f, list.getEditValueForTag(tag));
            }
            break;
        }
        case EditorView::CameraSettings:
            // The constructor creates camera_ for this same kind, so it is set whenever this case
            // is reached.
            camera_->setTitle(prefDisplayName(entry));
            camera_->setDictionary(list.selectedPrefValues().toMap());
            break;
        case EditorView::None:
            break;
    }
    loading_ = false;
}

// Fills the alignment controls that are not numbers. Without a selected item they are disabled and
// filled from an empty dictionary, so nothing of the previous item stays in view.
void KlPrefEditorView::loadAlignmentItem(const KlRemoteControlList& list) {
    const QVariantList items = list.selectedPrefValues().toList();
    const int i = list.selectedItemIndex();
    const bool has = i >= 0 && i < items.size();
    const QVariantMap item = has ? items[i].toMap() : QVariantMap();
    for (int tag : {kColour, kRightSide, kGroup, kItemName, kCross})
        if (QWidget* w = controlWithTag(tag)) w->setEnabled(has);
    if (auto* well = qobject_cast<HUDColorWell*>(controlWithTag(kColour)))
        well->setColor(alignmentItemColour(item));
    // An index past the titles gets titles up to it, so that it shows.
    const auto choose = [this](int tag, const QString& key, const QVariantMap& it,
                               const QString& more) {
        auto* p = qobject_cast<HUDPopUpButton*>(controlWithTag(tag));
        if (!p) return;
        // A negative index is shown as the first row.
        const int index = std::max(0, prefIntValue(it.value(key)));
        // A group of 10 with eight titles adds Group 8, Group 9 and Group 10, then selects the
        // last. The limit keeps a stray large number from filling the menu; from 1000 on no titles
        // are added.
        while (p->cell()->numberOfItems() <= index && index < 1000)
            p->addItems({more.arg(p->cell()->numberOfItems())});
        p->setCurrentIndex(index);
    };
    choose(kRightSide, QStringLiteral("rhs"), item, QStringLiteral("Side %1"));
    choose(kGroup, QStringLiteral("group"), item, QStringLiteral("Group %1"));
    // The name is left alone whenever it has the focus, modified or not, unlike the item text of a
    // string list.
    if (auto* name = qobject_cast<HUDTextField*>(controlWithTag(kItemName)); name && !name->hasFocus())
        name->setText(item.value(QStringLiteral("name")).toString());
    if (auto* cross = qobject_cast<HUDButton*>(controlWithTag(kCross)))
        cross->setState(prefBoolValue(item.value(QStringLiteral("has_cross"))) ? kCellOnState
                                                                               : kCellOffState);
}
