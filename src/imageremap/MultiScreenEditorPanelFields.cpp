// The field editors of the selected configuration, screen or control: each
// field writes one key of the selection and queues it as an edit.

#include "foundation/KlStatusLine.h"
#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "hud/controls/NumberField.h"
#include "hud/controls/VEditableTextDelegate.h"
#include "hud/windows/NSWindow_Additions.h"
#include "imageremap/ImageRemapAlert.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// A rectangle field's tag is its base plus 0 to 3, so texture width is 6 + 2 = 8. Top comes before
// left, which is why the code below lists y ahead of x.
constexpr int kRectFields[2] = {2, 6};  // top, left, width, height follow
constexpr double kMaxSize = MultiScreenDocument::kMaxTextureSize;

// The screen box's keys go round its rectangles left, top, width, height,
// then the texture centre, and back; the control box's from the scale down
// to the address, and back.
constexpr int kScreenKeyLoop[] = {3, 2, 4, 5, 7, 6, 8, 9, 52, 53};
// Layer stride (28) is not in this round, so Tab there follows the window's own order.
constexpr int kControlKeyLoop[] = {27, 29, 30, 31, 26};

// Lets commitValue compare an integer with a float by value. Text does not count as a number here,
// even when it spells one, and neither does a missing node.
bool isNumber(const PlistNode::Ptr& node) {
    if (!node || !node->isScalar()) return false;
    switch (node->scalarValue().typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// Counts mode shows and takes the number of steps, the reciprocal of the
// stored scale; 0 stays 0 either way.
double convertControlScale(double value, int scalemode) {
    // One function serves both directions: in Counts mode a stored 0.25 shows as 4, and a typed 4
    // is stored as 0.25.
    return scalemode == 1 && value != 0 ? 1.0 / value : value;
}

}  // namespace

// Sets up one field so that `command` runs through its action signal, whether the field sends it
// itself or editingFinished below asks for it.
void MultiScreenEditorPanel::wireNumberField(VEditableTextField* field, int tag, std::function<void()> command) {
    field->setProperty(kTagProperty, tag);
    field->setUsesArithmetic(true);
    field->setArithmeticPrecisionDigits(1);
    field->setAllowsCustomValueScrolling(true);
    connect(field, &VEditableTextField::action, this, [field, command = std::move(command)] {
        // Only a typed value counts once: a sheet taking the focus ends the
        // editing a second time.
        field->setModified(false);
        command();
    });
    connect(field, &QLineEdit::editingFinished, this, [field] {
        // QLineEdit::setText clears the modified flag, so a field the program filled sends nothing
        // when it is merely left.
        if (field->isModified()) field->sendAction();
    });
    // The keypad's Enter (Return moves on, see fieldKey) ends the edit by
    // taking the focus away; the operator's next keys would then reach
    // nothing. The field takes them again, its text
    // selected, unless the edit brought up a dialog or hid the field.
    connect(field, &QLineEdit::returnPressed, this, [field] {
        if (QApplication::activeModalWidget() || !field->isVisible() || !field->isEnabled()) return;
        field->setIsSettingUpFieldEditor(true);
        field->setFocus(Qt::OtherFocusReason);
        field->setIsSettingUpFieldEditor(false);
    });
}

// What each field sets, from the document's one table of ranges, which
// the imports read their files with too.
NumberReader MultiScreenEditorPanel::fieldReader(int tag) {
    using Range = MultiScreenDocument::Range;
    // Tags not listed, such as the scale (27), the offset (29) and the gains (33 to 35), fall to
    // Range::Value. A new field needs a case here unless that range suits it.
    const Range range = [tag] {
        switch (tag) {
            case 26:
                return Range::Address;
            case 28:
                return Range::Stride;
            case 10:
                return Range::Depth;
            case 4:
            case 5:
            case 8:
            case 9:
                return Range::Extent;
            case 12:
            case 13:
            case 14:
            case 15:
                return Range::Size;
            case 30:
            case 31:
                return Range::Limit;
            case 2:
            case 3:
            case 6:
            case 7:
            case 52:
            case 53:
            case 54:
            case 55:
            case 56:
            case 57:
                return Range::Place;
            default:
                return Range::Value;
        }
    }();
    return MultiScreenDocument::reader(range).arithmetic();
}

// Reads the field's current text against its range without changing anything. The configuration's
// size fields, tags 12 to 15, are kept in their own array and not looked up in fields_.
NumberReading MultiScreenEditorPanel::fieldReading(int tag) const {
    const auto f = fields_.find(tag);
    VEditableTextField* field = tag >= 12 && tag <= 15 ? toConfigSize_[tag - 12]
                                : f != fields_.end()   ? f->second
                                                       : nullptr;
    if (!field) return {};
    const NumberReader reader = fieldReader(tag);
    const NumberReading reading = field->readNumber(reader);
    // A texture or output size, or a control's limit, past the largest
    // texture is taken as that, and the size-limit sheet says so.
    const bool limited =
        (tag >= 8 && tag <= 9) || (tag >= 12 && tag <= 15) || tag == 30 || tag == 31;
    // The second reading below is tried only for a limited field whose text the normal range
    // refused.
    if (reading.ok || !limited) return reading;
    // Starts at the largest size, so only a number that was too big passes. The result then
    // carries the number as typed, and the commit must clamp it, as commitRect does for a texture
    // width. Text that is no number, or is too small, fails here too and keeps the first reading's
    // reason.
    const NumberReader past =
        reader.isInteger()
            ? NumberReader::integer(int64_t(kMaxSize), int64_t(MultiScreenDocument::kMaxInt))
            : NumberReader::real(kMaxSize, MultiScreenDocument::kMaxInt);
    const NumberReading beyond = field->readNumber(past.arithmetic());
    return beyond.ok ? beyond : reading;
}

// A stored 1/3 shows as 0.333333; without this test, committing a neighbouring field of the same
// rectangle would store the rounded number. The tag must be in fields_, since at() throws
// otherwise.
bool MultiScreenEditorPanel::showsStored(int tag, double stored) const {
    // A field shows at most six decimals: one left as shown, not typed
    // into, stands for the stored value rather than for its rounding.
    const VEditableTextField* field = fields_.at(tag);
    // The undo history tells whether the field was typed into, because wireNumberField has already
    // cleared the modified flag when the command runs. setText clears that history too, so the
    // text is compared as well, which catches a value set by enterField.
    return !field->isUndoAvailable() && field->text() == NumberField::shownReal(stored);
}

// An unreadable field and a typed 0 both give 0. A caller that must tell them apart passes `ok`,
// or runs refuseNonNumber first as fieldCommand does.
double MultiScreenEditorPanel::fieldNumber(int tag, bool* ok) const {
    const NumberReading reading = fieldReading(tag);
    if (ok) *ok = reading.ok;
    return reading.ok ? reading.value : 0;
}

// Goes down through the children until it meets a tagged field. The event filter installed here is
// what brings the field's keys to eventFilter and so to fieldKey.
void MultiScreenEditorPanel::recursiveInitEditableTextFields(QWidget* view) {
    for (QObject* child : view->children()) {
        auto* subview = qobject_cast<QWidget*>(child);
        if (!subview) continue;
        const QVariant tag = subview->property(kTagProperty);
        auto* field = qobject_cast<VEditableTextField*>(subview);
        if (field && tag.isValid()) {
            VEditableTextDelegate::editableField(field, this);
            field->installEventFilter(this);
            if (tag.toInt() == 1) {
                // The name is text, not a number.
                field->setUsesArithmetic(false);
                field->setAllowsCustomValueScrolling(false);
            }
        } else if (qobject_cast<QLineEdit*>(subview) && tag.isValid()) {
            const QString description =
                QStringLiteral("<%1: %2>").arg(QString::fromLatin1(subview->metaObject()->className()),
                                               subview->objectName());
            // Such a field gets neither the delegate nor the event filter, so its keys do not go
            // round the boxes.
            editor_.log().w("IB bug subv not VEditableTextField %s tag %d", qPrintable(description), tag.toInt());
        } else {
            recursiveInitEditableTextFields(subview);
        }
    }
}

void MultiScreenEditorPanel::keyFocusEnding(VEditableTextField* field) {
    (void)field;
    dismissOverlay(window());
}

bool MultiScreenEditorPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* field = qobject_cast<VEditableTextField*>(watched);
        // Returning true keeps the key from the field itself, so fieldKey has to do all of the
        // work: send the value and move the focus.
        if (field && fieldKey(field, *static_cast<QKeyEvent*>(event))) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Commits the field, then moves on. The order is: find the neighbour, clear refused_, send the
// action, and only then decide where the focus goes, since the command may refuse the value or
// change what is shown.
bool MultiScreenEditorPanel::fieldKey(VEditableTextField* field, const QKeyEvent& key) {
    // Return moves on as Tab does, so that a column of values is typed
    // without reaching for the mouse. The keypad's Enter ends the edit in
    // place.
    const bool plain =
        !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool ret = key.key() == Qt::Key_Return && plain;
    const bool back = key.key() == Qt::Key_Backtab ||
                      (key.key() == Qt::Key_Tab && key.modifiers() & Qt::ShiftModifier);
    if (!ret && !back && key.key() != Qt::Key_Tab) return false;
    // Found before the command runs, so its visibility is tested again further down.
    VEditableTextField* next = nextKeyField(field, !back);
    // The command sets this again through refuse(). Left over from an earlier refusal, it would
    // hold the keys in a field whose value was taken.
    refused_ = false;
    if (!next) {
        // Outside the boxes' rounds the fields keep the window's order.
        VEditableTextDelegate::doCommand(field, back ? VEditableTextDelegate::kBacktab
                                                     : VEditableTextDelegate::kTab);
    } else {
        // Tabbing out of an unchanged field sends nothing.
        if (field->isUndoAvailable()) field->sendAction();
        VEditableTextDelegate::keypressEndedEditing(field);
    }
    // A refused value is mended where it was typed, not left behind.
    if (refused_) next = field;
    // A sheet or a new selection may have changed what shows.
    if (!next || QApplication::activeModalWidget() || !next->isVisible() || !next->isEnabled()) return true;
    next->setIsSettingUpFieldEditor(true);
    next->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    next->setIsSettingUpFieldEditor(false);
    // The key counts as handled even when the focus stays where it is, or Qt would go on to treat
    // it as a Tab of its own.
    return true;
}

// Finds the round that holds `field` and walks it from there. The result is null when the field is
// in neither round, and also when every other field of its round is hidden.
VEditableTextField* MultiScreenEditorPanel::nextKeyField(VEditableTextField* field,
                                                         bool forward) const {
    for (const auto& loop :
         {std::vector<int>(std::begin(kScreenKeyLoop), std::end(kScreenKeyLoop)),
          std::vector<int>(std::begin(kControlKeyLoop), std::end(kControlKeyLoop))}) {
        const int n = int(loop.size());
        int at = -1;
        // at() throws for a tag that was not built, so each tag named in the two rounds must have
        // its field in buildFieldEditors.
        for (int i = 0; i < n; ++i)
            if (fields_.at(loop[size_t(i)]) == field) at = i;
        if (at < 0) continue;
        // A vertex screen hides its rectangles: the round skips them.
        for (int step = 1; step < n; ++step) {
            // Backwards is done by adding n - step, which keeps the index from going negative. In
            // the control round of five, from the offset at index 1, one step back is (1 + 4) % 5
            // = 0, the scale; one step forward is 2, the minimum. As step stays below n, the field
            // itself is not offered.
            VEditableTextField* next =
                fields_.at(loop[size_t((at + (forward ? step : n - step)) % n)]);
            if (next->isVisible()) return next;
        }
        return nullptr;
    }
    return nullptr;
}

// Builds the rows and enters each field under its tag in fields_ and fieldTitles_. The other
// methods here find fields only through those maps, so this has to run before any of them.
void MultiScreenEditorPanel::buildFieldEditors(QFormLayout* top, QFormLayout* screen, QFormLayout* control) {
    const auto field = [this](QFormLayout* form, int tag, const char* name, const char* title) {
        auto* edit = new VEditableTextField(form->parentWidget());
        edit->setObjectName(QString::fromLatin1(name));
        form->addRow(QString::fromLatin1(title), edit);
        fields_[tag] = edit;
        fieldTitles_[tag] = QString::fromLatin1(title);
        // All of these fields end in the same fieldCommand, which tells them apart by tag.
        wireNumberField(edit, tag, [this, tag] { fieldCommand(tag); });
    };
    screenForm_ = screen;
    field(top, 1, "toObjectName", "Name");
    // Bounds what can be typed for the name; the numeric fields are bounded by their readers
    // instead.
    fields_[1]->setMaxLength(MultiScreenDocument::kMaxNameLength);
    // Shown in the order the keys go through them.
    const struct {
        int tag;
        const char* name;
        const char* title;
    } screenFields[] = {
        {3, "toActLeft", "Active left"},
        {2, "toActTop", "Active top"},
        {4, "toActWidth", "Active width"},
        {5, "toActHeight", "Active height"},
        {7, "toTexLeft", "Texture left"},
        {6, "toTexTop", "Texture top"},
        {8, "toTexWidth", "Texture width"},
        {9, "toTexHeight", "Texture height"},
        {52, "toTexCntrX", "Texture centre x"},
        {53, "toTexCntrY", "Texture centre y"},
        {10, "toZ_Position", "Z position"},
        {54, "toPosCntrX", "Position centre x"},
        {55, "toPosCntrY", "Position centre y"},
        {56, "toTexCntrX_3D", "3-D texture centre x"},
        {57, "toTexCntrY_3D", "3-D texture centre y"},
    };
    for (const auto& f : screenFields) field(screen, f.tag, f.name, f.title);
    const char* gainNames[3] = {"toTextureGain", "toPositionGain", "to3DScale"};
    const char* gainTitles[3] = {"Texture gain", "Position gain", "3-D scale"};
    // Tags 33, 34 and 35 in this order must match gainKey and the key list in showFields.
    for (int i = 0; i < 3; ++i) field(top, 33 + i, gainNames[i], gainTitles[i]);
    toOrtho_ = new QCheckBox(QStringLiteral("Orthographic"), screen->parentWidget());
    toOrtho_->setObjectName("toOrtho");
    screen->addRow(toOrtho_);
    // `clicked` is not sent by setChecked, so showing a screen's stored state does not commit it
    // again.
    connect(toOrtho_, &QCheckBox::clicked, this, [this] { fieldCommand(11); });
    toLinkButton_ = new QPushButton(QStringLiteral("Link"), screen->parentWidget());
    toLinkButton_->setObjectName("toLinkButton");
    // The link is nothing but this button's state, which commitRect reads at each commit.
    // Switching it on does not by itself make the two rectangles equal.
    toLinkButton_->setCheckable(true);
    auto* copies = new QHBoxLayout;
    copies->addWidget(toLinkButton_);
    for (int tag : {64, 65}) {
        auto* b = new QPushButton(tag == 64 ? QStringLiteral("Copy Active to Texture")
                                            : QStringLiteral("Copy Texture to Active"),
                                  screen->parentWidget());
        copies->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, tag] { copyRect(tag); });
    }
    screen->addRow(copies);

    field(control, 26, "toAddress", "Address");
    field(control, 27, "toScale", "Scale");
    field(control, 28, "toLayerStride", "Layer stride");
    field(control, 29, "toOffset", "Offset");
    field(control, 30, "toMinValue", "Minimum");
    field(control, 31, "toMaxValue", "Maximum");
    toScaleMode_ = new QComboBox(control->parentWidget());
    toScaleMode_->setObjectName("toScaleMode");
    toScaleMode_->addItems({QStringLiteral("Scale"), QStringLiteral("Counts")});
    control->addRow(QStringLiteral("Scale mode"), toScaleMode_);
    connect(toScaleMode_, &QComboBox::activated, this, [this] { fieldCommand(32); });
    // Comes after the address row was added, because the pop-ups take their places relative to it.
    control->addRow(buildControlPopUps(control));
}

// Copies the document into the fields and sends nothing. It overwrites whatever is being typed,
// which is how a refused value gets replaced by the stored one. editItem_ must be set whenever
// editType_ is 2 or 3.
void MultiScreenEditorPanel::showFields() {
    const PlistNode::Ptr doc = editor_.document();
    // In the order of tags 33 to 35.
    const char* gainKeys[3] = {"texGain", "posnGain", "scale3D"};
    for (int i = 0; i < 3; ++i) {
        // A gain of 0 would collapse every screen; it reads as 1.
        const double gain = doc ? doc->doubleValue(gainKeys[i], 0) : 0;
        fields_[33 + i]->setText(NumberField::shownReal(gain == 0 ? 1.0 : gain));
        fields_[33 + i]->setEnabled(doc != nullptr);
        // The document's settings show while nothing is selected.
        if (auto* form = qobject_cast<QFormLayout*>(fields_[33 + i]->parentWidget()->layout()))
            form->setRowVisible(fields_[33 + i], editType_ == 0);
    }
    fields_[1]->setEnabled(editType_ != 0);
    // Only a configuration, screen or control has a name.
    if (auto* form = qobject_cast<QFormLayout*>(fields_[1]->parentWidget()->layout()))
        form->setRowVisible(fields_[1], editType_ != 0);
    fields_[1]->setText(editItem_ ? editItem_->stringValue("name") : QString());
    if (editType_ == 2) {
        // A screen with "vertices" is edited through its vertex table, so the rows of both
        // rectangles and of the z position are hidden. Their fields are filled all the same.
        const bool rectangle = !editItem_->contains("vertices");
        for (int texture = 0; texture < 2; ++texture) {
            const QRectF r =
                MultiScreenDocument::rectFromNode(editItem_->value(texture ? "texRect" : "activeRect"));
            // In tag order: top, left, width, height.
            const double values[4] = {r.y(), r.x(), r.width(), r.height()};
            for (int i = 0; i < 4; ++i) {
                fields_[kRectFields[texture] + i]->setText(NumberField::shownReal(values[i]));
                screenForm_->setRowVisible(fields_[kRectFields[texture] + i], rectangle);
            }
        }
        // Pairs 0 and 2 (tags 52, 53 and 56, 57) both show "tcentre"; pair 1 (54, 55) shows
        // "pcentre". A centre that is absent shows as "nil", which differs from a centre at 0, 0.
        for (int pair = 0; pair < 3; ++pair) {
            const PlistNode::Ptr centre = editItem_->value(pair == 1 ? "pcentre" : "tcentre");
            const QPointF p = MultiScreenDocument::pointFromNode(centre);
            fields_[52 + 2 * pair]->setText(centre ? NumberField::shownReal(p.x())
                                                   : QStringLiteral("nil"));
            fields_[53 + 2 * pair]->setText(centre ? NumberField::shownReal(p.y())
                                                   : QStringLiteral("nil"));
        }
        fields_[10]->setText(NumberField::shownReal(editItem_->doubleValue("z-position", 0)));
        screenForm_->setRowVisible(fields_[10], rectangle);
        const PlistNode::Ptr ortho = editItem_->value("ortho");
        toOrtho_->setChecked(ortho && ortho->isScalar() && ortho->scalarValue().toBool());
    } else if (editType_ == 3) {
        const int mode = int(editItem_->integerValue("scalemode", 0));
        toScaleMode_->setCurrentIndex(mode == 1 ? 1 : 0);
        // Addresses are stored from 0 and shown from 1, so a stored 0 shows as 1 and 511 as 512.
        // fieldCommand takes the 1 off again.
        fields_[26]->setText(QString::number(editItem_->integerValue("address", 0) + 1));
        fields_[27]->setText(
            NumberField::shownReal(convertControlScale(editItem_->doubleValue("scale", 0), mode)));
        fields_[28]->setText(QString::number(editItem_->integerValue("layerstride", 0)));
        fields_[29]->setText(NumberField::shownReal(editItem_->doubleValue("offset", 0)));
        // The two limits are kept as one size: the width is the minimum, the height the maximum.
        const QSizeF minMax = MultiScreenDocument::sizeFromNode(editItem_->value("min_max"));
        fields_[30]->setText(NumberField::shownReal(minMax.width()));
        fields_[31]->setText(NumberField::shownReal(minMax.height()));
        showControlPopUps();
    }
    toControlEditor_->setVisible(editType_ == 3);
}

// Sets the widget, then runs the command directly. The check box and the combo box do not send
// `clicked` or `activated` for a change made by code, so the command runs once. A tag without a
// field does nothing.
void MultiScreenEditorPanel::enterField(int tag, const QString& text) {
    if (tag == 11) {
        toOrtho_->setChecked(text.toInt() != 0);
    } else if (tag == 32) {
        toScaleMode_->setCurrentIndex(text.toInt() == 1 ? 1 : 0);
    } else {
        const auto f = fields_.find(tag);
        if (f == fields_.end()) return;
        f->second->setText(text);
    }
    fieldCommand(tag);
}

// The check box and the scale mode answer in the same notation enterField takes, so a text read
// here can be entered again. A tag without a field gives an empty text.
QString MultiScreenEditorPanel::fieldText(int tag) const {
    if (tag == 11) return toOrtho_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    if (tag == 32) return QString::number(toScaleMode_->currentIndex());
    const auto f = fields_.find(tag);
    return f == fields_.end() ? QString() : f->second->text();
}

void MultiScreenEditorPanel::setLinked(bool on) {
    toLinkButton_->setChecked(on);
}

// Returns true when the command must stop. fieldCommand calls it before it opens an undo step or
// touches the document, so a refusal leaves no trace in either.
bool MultiScreenEditorPanel::refuseNonNumber(int tag) {
    const NumberReading reading = fieldReading(tag);
    if (reading.ok) return false;
    // Read as 0 it would move a screen or a control on the server.
    const QString& title = fieldTitles_.at(tag);
    // Has to be read before refuse(), which puts the stored value back into the field.
    const QString typed = tag >= 12 && tag <= 15 ? toConfigSize_[tag - 12]->text() : fieldText(tag);
    refuse(tag, QStringLiteral("%1: %2").arg(title, reading.reason),
           QStringLiteral("%1: %2").arg(title, fieldReader(tag).reasonForLog(typed)));
    return true;
}

// Setting refused_ makes fieldKey keep the focus in this field. The modified flag is cleared so
// that leaving the field later does not send the refused text a second time.
void MultiScreenEditorPanel::refuse(int tag, const QString& said, const QString& logged) {
    refused_ = true;
    sayRefusal(said, logged);
    if (tag >= 12 && tag <= 15)
        toConfigSize_[tag - 12]->setModified(false);
    else
        fields_.at(tag)->setModified(false);
    showSelection();
    QApplication::beep();
}

void MultiScreenEditorPanel::sayRefusal(const QString& said, const QString& logged) {
    editor_.log().w("Image Remap field refused: %s", qPrintable(logged.isEmpty() ? said : logged));
    KlStatusLine::shared().showStatusText(said, Qt::red);
    // Kept so that refusalTaken can withdraw exactly this message.
    refusal_ = said;
}

// Reads `typed` once more only to obtain the reason, so `reader` must be the one that refused it.
void MultiScreenEditorPanel::sayRefusal(const QString& name, const NumberReader& reader, const QString& typed) {
    sayRefusal(QStringLiteral("%1: %2").arg(name, reader.readTyped(typed).reason),
               QStringLiteral("%1: %2").arg(name, reader.reasonForLog(typed)));
}

// Does nothing when no refusal is standing. The commits call it before they compare values, so
// entering the stored value again also clears the message.
void MultiScreenEditorPanel::refusalTaken() {
    // Left for its full time it would stand beside the value just taken.
    if (!refusal_.isEmpty()) KlStatusLine::shared().withdrawStatusText(std::exchange(refusal_, {}));
}

// The single entry for every field, typed, scrolled or set through enterField. It checks the
// number, opens the undo step, then hands over by tag and by the kind of item selected; a tag that
// does not belong to the selected kind changes nothing.
void MultiScreenEditorPanel::fieldCommand(int tag) {
    if (tag != 1 && tag != 11 && tag != 32) {
        const auto f = fields_.find(tag);
        // In a centre field "nil" is a valid entry that removes the centre, so it must get past
        // the number check. In other numeric fields it is refused like any other text.
        const bool nil = tag >= 52 && tag <= 57 && f != fields_.end() && f->second->text().trimmed() == u"nil";
        if (f != fields_.end() && !nil && refuseNonNumber(tag)) return;
    }
    // The mark lives until the function returns, so it encloses the commit called in each return
    // statement below and sees the document already changed when it closes.
    UndoMark mark(*this, tag == 1 ? QStringLiteral("Name") : QStringLiteral("Field Edit"));
    // The gains belong to the document and are shown while nothing is selected, so they are
    // handled before the test for a selected item.
    if (tag >= 33 && tag <= 35) return commitGain(tag);
    if (!editItem_) return;
    const auto text = [this](int t) { return fields_[t]->text(); };
    const auto value = [this](int t) { return fieldNumber(t); };
    if (tag == 1) {
        // A nameless item shows its number; an empty name would show nothing.
        if (text(1).trimmed().isEmpty()) {
            editor_.log().w("Image Remap empty name refused");
            // Keeps the empty text from being sent again when the field is left; showSelection
            // then puts the old name back.
            fields_[1]->setModified(false);
            showSelection();
            QApplication::beep();
            return;
        }
        // Only the test for emptiness trims: the name is stored with its spaces as typed.
        return commitValue(QStringLiteral("name"), PlistNode::scalar(text(1)), false);
    }
    if (editType_ == 2) {
        if (tag >= 2 && tag <= 9) return commitRect(tag);
        if (tag >= 52 && tag <= 57) return commitCentre(tag);
        if (tag == 10) {
            const double z = editItem_->doubleValue("z-position", 0);
            return commitValue(QStringLiteral("z-position"),
                               PlistNode::scalar(float(showsStored(10, z) ? z : value(10))), false);
        }
        if (tag == 11) return commitValue(QStringLiteral("ortho"), PlistNode::scalar(toOrtho_->isChecked()), false);
    }
    // A configuration gets no further than its name here; the tags below belong to controls.
    if (editType_ != 3) return;
    const int mode = toScaleMode_->currentIndex();
    switch (tag) {
    case 26:
        // The test value is read at currAddress_, so it has to follow the document before
        // showTestValue runs. A typed 1 gives 0, the buffer's first byte.
        currAddress_ = int(value(26)) - 1;
        commitValue(QStringLiteral("address"), PlistNode::scalar(qint64(currAddress_)), false);
        return showTestValue();
    case 27: {
        // The comparison is made in the notation shown, the result is stored in the other. In
        // Counts mode a stored 0.3 shows as 3.333333; left untouched it stays 0.3 instead of
        // becoming the reciprocal of the rounded number.
        const double scale = editItem_->doubleValue("scale", 0);
        return commitValue(QStringLiteral("scale"),
                           PlistNode::scalar(showsStored(27, convertControlScale(scale, mode))
                                                 ? scale
                                                 : convertControlScale(value(27), mode)),
                           false);
    }
    case 28: {
        const qint64 stride = qint64(value(28));
        // Replaces a typed expression with its result.
        fields_[28]->setText(QString::number(stride));
        return commitValue(QStringLiteral("layerstride"), PlistNode::scalar(stride), false);
    }
    case 29: {
        const double offset = editItem_->doubleValue("offset", 0);
        return commitValue(QStringLiteral("offset"),
                           PlistNode::scalar(float(showsStored(29, offset) ? offset : value(29))),
                           false);
    }
    case 30:
    case 31: {
        // Both limits share one key, so changing one writes the other again; an untouched one
        // keeps its stored precision.
        const QSizeF stored = MultiScreenDocument::sizeFromNode(editItem_->value("min_max"));
        const QSizeF size(showsStored(30, stored.width()) ? stored.width() : value(30),
                          showsStored(31, stored.height()) ? stored.height() : value(31));
        // Has to be asked before the clamping, since the clamped size is no longer beyond the
        // limit.
        const bool beyond = checkForSizeBeyondLimit(size, MultiScreenDocument::kMaxTextureSize);
        const QSizeF clamped = limitSizeToValue(size, MultiScreenDocument::kMaxTextureSize);
        return commitValue(QStringLiteral("min_max"),
                           PlistNode::scalar(MultiScreenDocument::stringFromSize(clamped)), beyond);
    }
    case 32: {
        // Changing the mode leaves the stored scale alone and only shows it differently: 0.25 in
        // Scale mode becomes 4 in Counts mode.
        const double scale = editItem_->doubleValue("scale", 0);
        commitValue(QStringLiteral("scalemode"), PlistNode::scalar(qint64(mode)), false);
        fields_[27]->setText(NumberField::shownReal(convertControlScale(scale, mode)));
        return;
    }
    default:
        return;
    }
}

// A rectangle is one key in the document, so an edit of one side gathers all four fields and
// writes them together. The refusal of the typed side has already happened in fieldCommand; what
// can still be refused here is a linked copy.
void MultiScreenEditorPanel::commitRect(int tag) {
    const bool texture = tag >= kRectFields[1];
    // `texture` serves as the index: tag 8 gives true and a first tag of 6, tag 4 gives false and
    // 2.
    const int first = kRectFields[texture];
    // The fields not typed into show what is stored; one that does not read
    // (a file's screen past what a field takes) keeps it rather than
    // becoming 0.
    const QRectF stored =
        MultiScreenDocument::rectFromNode(editItem_->value(texture ? "texRect" : "activeRect"));
    const auto value = [&](int tag, double was) {
        // Covers the three sides that were not edited, which so keep more decimals than their
        // fields show.
        if (showsStored(tag, was)) return was;
        bool ok = false;
        const double typed = fieldNumber(tag, &ok);
        return ok ? typed : was;
    };
    // x is read from first + 1 and y from first, because the tags run top, left.
    QRectF r(value(first + 1, stored.x()), value(first, stored.y()),
             value(first + 2, stored.width()), value(first + 3, stored.height()));
    bool beyond = false;
    if (texture) {
        // Only a texture rectangle can arrive here past the limit, through the second reading in
        // fieldReading for tags 8 and 9. The check must come before the size is cut down.
        beyond = checkForSizeBeyondLimit(r.size(), MultiScreenDocument::kMaxTextureSize);
        r.setSize(limitSizeToValue(r.size(), MultiScreenDocument::kMaxTextureSize));
    }
    const QString text = MultiScreenDocument::stringFromRect(r);
    if (toLinkButton_->isChecked()) {
        // The index turned round: the active fields when a texture side was typed, and the other
        // way about.
        const int other = kRectFields[!texture];
        const double values[4] = {r.y(), r.x(), r.width(), r.height()};
        // Linked, a texture rectangle becomes the active one as well, and
        // is held to what the active fields take.
        for (int i = 0; texture && i < 4; ++i) {
            // All four sides are checked before either rectangle is written, so a refusal at the
            // last one still leaves both as they were.
            const NumberReader reader = fieldReader(other + i);
            const NumberReading taken = reader.take(NumberField::shownReal(values[i]), values[i]);
            if (!taken.ok) {
                const QString& title = fieldTitles_.at(other + i);
                const QString logged =
                    reader.take(NumberField::shownReal(values[i], QLocale::c()), values[i]).reason;
                return refuse(tag, QStringLiteral("%1: %2").arg(title, taken.reason),
                              QStringLiteral("%1: %2").arg(title, logged));
            }
        }
        for (int i = 0; i < 4; ++i) fields_[other + i]->setText(NumberField::shownReal(values[i]));
        const QString otherKey = texture ? QStringLiteral("activeRect") : QStringLiteral("texRect");
        // The linked rectangle is stored and queued under its own key; commitValue below does the
        // same for the one typed. Both happen inside fieldCommand's undo mark, so one undo takes
        // back the pair.
        editItem_->setValue(otherKey, text);
        editor_.sendEditForItem(editItem_, editType_, PlistNode::scalar(text), otherKey);
    }
    commitValue(texture ? QStringLiteral("texRect") : QStringLiteral("activeRect"), PlistNode::scalar(text), beyond);
}

// Handles both fields of a pair at once, since a centre is stored as one point and is either there
// or absent as a whole.
void MultiScreenEditorPanel::commitCentre(int tag) {
    // 52, 53 and 56, 57 are the 2-D and 3-D views of the texture centre.
    const int first = tag < 54 ? 52 : tag < 56 ? 54 : 56;
    const QString key = first == 54 ? QStringLiteral("pcentre") : QStringLiteral("tcentre");
    if (fields_[tag]->text().trimmed() == u"nil") {
        refusalTaken();
        // Picks the partner field: for tag 52 the comparison adds 1 and gives 53, for 53 it adds 0
        // and gives 52. Half a centre cannot be kept, so both read "nil".
        fields_[first + (tag == first)]->setText(QStringLiteral("nil"));
        // The editor removes the centre and sends the whole document.
        return editor_.sendEditForItem(editItem_, 4, PlistNode::scalar(QString()), QStringLiteral("__delete_") + key);
    }
    const PlistNode::Ptr stored = editItem_->value(key);
    const QPointF was = MultiScreenDocument::pointFromNode(stored);
    // Without a stored centre there is nothing to preserve and only the fields count: 0.5 typed
    // into x while y reads "nil" creates the centre 0.5, 0.
    const auto component = [&](int t, double storedValue) {
        if (stored && showsStored(t, storedValue)) return storedValue;
        bool ok = false;
        const double typed = fieldNumber(t, &ok);
        // The other field of a pair that had no centre still reads "nil".
        return ok ? typed : 0.0;
    };
    const QPointF centre(component(first, was.x()), component(first + 1, was.y()));
    // Both are written back so that a partner that read "nil" now shows the 0 it was given.
    fields_[first]->setText(NumberField::shownReal(centre.x()));
    fields_[first + 1]->setText(NumberField::shownReal(centre.y()));
    commitValue(key, PlistNode::scalar(MultiScreenDocument::stringFromPoint(centre)), false);
}

QString MultiScreenEditorPanel::gainKey(int tag) {
    return tag == 33   ? QStringLiteral("texGain")
           : tag == 34 ? QStringLiteral("posnGain")
                       : QStringLiteral("scale3D");
}

// Writes to the document itself, not to the selection, and therefore does not go through
// commitValue.
void MultiScreenEditorPanel::commitGain(int tag) {
    const PlistNode::Ptr doc = editor_.document();
    if (!doc) return;
    refusalTaken();
    const QString key = gainKey(tag);
    // A stored gain of 0 is displayed as 1, so it does not match its field; the field's 1 is then
    // read and replaces the 0.
    const double value = doc->value(key) && showsStored(tag, doc->doubleValue(key))
                             ? doc->doubleValue(key)
                             : fieldNumber(tag);
    // Unlike commitValue, an unchanged gain is not queued at all. A gain missing from the document
    // is written even when the field still shows the default 1.
    if (doc->value(key) && doc->doubleValue(key) == value) return;
    // Gains are stored as text with six decimals: 1.5 becomes "1.500000".
    const QString text = QString::asprintf("%f", value);
    doc->setValue(key, text);
    editor_.sendEditForItem(doc, 0, PlistNode::scalar(text), key);
    structureTail();
}

// For a screen with vertices this copies between the coordinates of the selected table row,
// otherwise between the two rectangles. In either case the source stays as it is, and tag 64 means
// towards the texture.
void MultiScreenEditorPanel::copyRect(int tag) {
    if (editType_ != 2) return;
    UndoMark mark(*this, tag == 64 ? QStringLiteral("Copy Active to Texture") : QStringLiteral("Copy Texture to Active"));
    const bool toTexture = tag == 64;
    if (const PlistNode::Ptr vertices = editItem_->value("vertices")) {
        const QList<QTableWidgetItem*> chosen = toVertexTable_->selectedItems();
        if (chosen.isEmpty()) {
            ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Image Remap Copy Error"),
                                  QStringLiteral("A row in the vertex array table must be selected to perform this "
                                                 "action"));
            return;
        }
        const int row = chosen.first()->row();
        std::optional<MultiScreenVertex> v = MultiScreenDocument::vertexAt(*editItem_, row);
        // A row that does not read as a vertex ends the command with nothing changed.
        if (!v || !vertices->isArray()) return;
        // x pairs with u and y with v; z is not touched.
        if (toTexture) v->u = v->x, v->v = v->y;
        else v->x = v->u, v->y = v->v;
        // The new vertex goes in front of the old one, which thereby moves to row + 1 and is
        // removed there. Swapping the two calls would need different indexes.
        vertices->insert(row, PlistNode::scalar(MultiScreenDocument::stringFromVertex(*v)));
        vertices->removeAt(row + 1);
        return verticesChanged();
    }
    const QString from = toTexture ? QStringLiteral("activeRect") : QStringLiteral("texRect");
    const QString to = toTexture ? QStringLiteral("texRect") : QStringLiteral("activeRect");
    // Goes through a rectangle and back to text, so the two keys end up with separate values, and
    // a later edit of one does not reach the other.
    const QString text = MultiScreenDocument::stringFromRect(MultiScreenDocument::rectFromNode(editItem_->value(from)));
    editItem_->setValue(to, text);
    editor_.sendEditForItem(editItem_, editType_, PlistNode::scalar(text), to);
    editor_.documentChanged();
}

// The common end of the commits that write to the selection. The value must already be clamped;
// `beyond` only says that it had to be. editItem_ must not be null, which fieldCommand and
// choosePopUp have tested.
void MultiScreenEditorPanel::commitValue(const QString& key, const PlistNode::Ptr& value, bool beyond) {
    refusalTaken();
    const PlistNode::Ptr old = editItem_->value(key);
    // Numbers are compared by value, so a stored integer 1 and a new float 1 count as the same and
    // the stored node stays. Anything else is compared as nodes.
    const bool same = old && (isNumber(old) && isNumber(value) ? old->toDouble() == value->toDouble()
                                                                : old->equals(*value));
    if (!same) editItem_->setValue(key, value);
    editor_.sendEditForItem(editItem_, editType_, value, key);
    if (beyond) {
        // Puts the clamped value into the fields before the sheet comes up, so they do not go on
        // showing the number that was too large.
        showSelection();
        showSizeLimitSheet();
    }
    // Left out for an unchanged value, as the document then holds what it held before.
    if (!same) structureTail();
}

void MultiScreenEditorPanel::showSizeLimitSheet() {
    ImageRemapAlert::show(this, ImageRemapAlert::Critical, QStringLiteral("The value you entered is too large!"),
                          QStringLiteral("Image Remapping has a limit of 16384px x 16384px for Global Surface "
                                         "Width & Height and 16384px x 16384px for Texture Width & Height."));
}
