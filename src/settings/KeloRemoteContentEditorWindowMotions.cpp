// The motions box of the content editor: the motion records of the model
// info, listed, reordered, added and deleted, and the selected one edited
// field by field.

#include "settings/KeloRemoteContentEditorWindow.h"

#include "foundation/NumberReader.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDStepper.h"
#include "hud/controls/VEditableTextDelegate.h"
#include "hud/controls/VEditableTextField.h"
#include "settings/KlRefusalLine.h"
#include "settings/controlValueField.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QLocale>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <optional>
#include <tuple>

namespace {

// Shows the motions kept by editor_ and turns changes in the controls into edits of them.
// buildMotionsBox creates the controls once and connects them to motionAction, which tells them
// apart by tag. motionAction works on selectedMotion_, and when an edit changes something it sends
// the item and rescans. showMotions goes the other way, from editor_.motions() to the list and
// fields, blocking the list's signals and sparing a focused field so that a refresh does not act
// as an edit. The box must be built before showMotions runs.
const QStringList kParameters{"position", "rotation", "texposition", "opacity", "intensity"};
const QStringList kSources{"CONST", "DMX"};
const QStringList kDmxTypes{"u8", "o8", "s8", "u16", "o16", "s16", "s32"};

// A typed number as the server reads it: no grouping, "." for decimals.
QString wholeText(const QString& typed) {
    const QLocale locale;
    QString text = typed.trimmed();
    // Grouping goes first. With a German locale "1.234,5" becomes "1234,5" and then "1234.5"; in
    // the other order the new decimal point would be taken for grouping and removed.
    text.remove(locale.groupSeparator());
    return text.replace(locale.decimalPoint(), QStringLiteral("."));
}

// A typed number in the server's notation; nothing, with the reason said,
// for text that is no number of the kind the motion keeps.
std::optional<QString> numberText(const QString& typed, const NumberReader& reader,
                                  const QWidget* field) {
    const NumberReading reading = reader.readTyped(typed);
    if (!reading.ok) {
        KlRefusalLine::say(field, reading.reason);
        return std::nullopt;
    }
    return reader.isInteger() ? QString::number(reading.integer()) : QString::number(reading.value);
}

const NumberReader kAnyMotionNumber = NumberReader::real(-FLT_MAX, FLT_MAX);
const NumberReader kAnyMotionInteger = NumberReader::integer(INT32_MIN, INT32_MAX);
// A DMX512 universe has at most 512 channels, counted from 1, so 0 is no address.
const NumberReader kMotionAddress = NumberReader::integer(1, 512);
const NumberReader kMotionUniverse = NumberReader::integer(0, 63999);

// Passes -1 when no entry has the title, as with the empty text of a missing key, so the previous
// motion's choice is not kept. If a title occurred twice, the last one would win.
void showItemInPopup(HUDPopUpButton* popup, const QString& title) {
    int index = -1;
    for (int i = 0; i < popup->cell()->numberOfItems(); ++i)
        if (popup->cell()->itemAtIndex(i).title == title) index = i;
    popup->setCurrentIndex(index);
}

}  // namespace

void KeloRemoteContentEditorWindow::buildMotionsBox() {
    auto* row = new QHBoxLayout(toModelMotionsBox_);
    auto* left = new QVBoxLayout;
    motionList_ = new QListWidget(toModelMotionsBox_);
    motionList_->setFixedWidth(160);
    tagged(111, motionList_);
    connect(motionList_, &QListWidget::currentRowChanged, this,
            [this] { motionAction(111, motionList_); });
    left->addWidget(motionList_, 1);
    auto* buttons = new QHBoxLayout;
    for (const auto& [title, tag] : {std::pair{"+", 113}, std::pair{"-", 114}}) {
        auto* b = new HUDButton(QString::fromLatin1(title), toModelMotionsBox_);
        b->setFixedWidth(28);
        // A structured binding cannot be captured by a lambda before C++20, so the tag is copied
        // first.
        const int t = tag;
        tagged(t, b);
        connect(b, &HUDButton::clicked, this, [this, b, t] { motionAction(t, b); });
        buttons->addWidget(b);
    }
    // Held in the middle: a step up or down is one move, however often.
    motionStepper_ = new HUDStepper(toModelMotionsBox_);
    // Resting at 1 leaves room for a step on both sides: 2 means up and 0 means down.
    motionStepper_->setMaxValue(2);
    motionStepper_->setValue(1);
    tagged(112, motionStepper_);
    connect(motionStepper_, &HUDStepper::valueChanged, this,
            [this] { motionAction(112, motionStepper_); });
    buttons->addWidget(motionStepper_);
    buttons->addStretch();
    left->addLayout(buttons);
    row->addLayout(left);

    currentMotionBox_ = new QWidget(toModelMotionsBox_);
    auto* grid = new QGridLayout(currentMotionBox_);
    const auto label = [this](const QString& text) {
        return new HUDLabel(text, currentMotionBox_);
    };
    const auto popUp = [this](int tag, const QStringList& titles) {
        auto* p = new HUDPopUpButton(currentMotionBox_);
        p->addItems(titles);
        tagged(tag, p);
        connect(p, &HUDPopUpButton::activated, this, [this, p, tag] { motionAction(tag, p); });
        return p;
    };
    // Creation order is the Tab order of the fields.
    const auto field = [this](int tag, QWidget* parent) {
        auto* f = new VEditableTextField(parent);
        f->setFixedWidth(64);
        f->setUsesArithmetic(true);
        VEditableTextDelegate::editableField(f, nullptr);
        tagged(tag, f);
        connect(f, &VEditableTextField::action, this, [this, f, tag] { motionAction(tag, f); });
        return f;
    };
    // The keyed fields share tag 119 and are told apart by key(), the name of the value they edit.
    // They are collected in keyedFields_ for showMotions, since a lookup by tag could not single
    // one out. dflt is what an emptied field stores.
    const auto keyed = [this](const char* key, int ident, const char* caption, const char* dflt) {
        auto* f = new controlValueField(currentMotionBox_);
        f->setFixedWidth(64);
        f->setLabel(new HUDLabel(currentMotionBox_));
        f->setLabelText(QString::fromUtf8(caption));
        f->setKey(QString::fromLatin1(key));
        f->setDflt(QString::fromLatin1(dflt));
        f->setIdent(ident);
        f->setProperty("tag", 119);
        VEditableTextDelegate::editableField(f, nullptr);
        connect(f, &VEditableTextField::action, this, [this, f] { motionAction(119, f); });
        keyedFields_.push_back(f);
        return f;
    };

    grid->addWidget(label(QStringLiteral("Parameter:")), 0, 0);
    grid->addWidget(popUp(118, kParameters), 0, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("Source:")), 1, 0);
    grid->addWidget(popUp(115, kSources), 1, 1, 1, 3);
    controlValueField* travel = keyed("scale", 0, "Travel:", "0");
    grid->addWidget(travel->label(), 2, 0);
    grid->addWidget(travel, 2, 1);
    grid->addWidget(label(QStringLiteral("Delay:")), 2, 2);
    grid->addWidget(field(117, currentMotionBox_), 2, 3);
    int at = 3;
    // Each pass fills one grid row with caption, field, caption, field in columns 0 to 3. Stride
    // and counts land in row 3, min and max in row 4.
    for (const auto& [first, second] :
         {std::pair{std::tuple{"stride", 1, "Stride"}, std::tuple{"counts", 1, "Counts:"}},
          std::pair{std::tuple{"min", 2, "Min"}, std::tuple{"max", 3, "Max"}}}) {
        int column = 0;
        for (const auto& [key, ident, caption] : {first, second}) {
            controlValueField* f = keyed(key, ident, caption, "");
            grid->addWidget(f->label(), at, column);
            grid->addWidget(f, at, column + 1);
            column += 2;
        }
        ++at;
    }
    for (const auto& [caption, firstTag] : {std::pair{"Vector:", 120}, std::pair{"Origin:", 123}}) {
        grid->addWidget(label(QString::fromLatin1(caption)), at, 0);
        auto* xyz = new QHBoxLayout;
        // The fields take consecutive tags, 120 to 122 for the vector and 123 to 125 for the
        // origin. motionAction works out the component from the tag, so these runs must stay
        // unbroken.
        for (int i = 0; i < 3; ++i) xyz->addWidget(field(firstTag + i, currentMotionBox_));
        grid->addLayout(xyz, at++, 1, 1, 3);
    }

    // The DMX controls have a container of their own so that showMotions can hide them together
    // when the source is not DMX.
    dmxBox_ = new QWidget(currentMotionBox_);
    auto* dmx = new QGridLayout(dmxBox_);
    dmx->setContentsMargins(0, 0, 0, 0);
    dmx->addWidget(new HUDLabel(QStringLiteral("DMX Type:"), dmxBox_), 0, 0);
    auto* type = new HUDPopUpButton(dmxBox_);
    type->addItems(kDmxTypes);
    tagged(129, type);
    connect(type, &HUDPopUpButton::activated, this, [this, type] { motionAction(129, type); });
    dmx->addWidget(type, 0, 1);
    const std::pair<const char*, int> dmxFields[] = {
        {"Ident:", 126}, {"Address:", 127}, {"Universe:", 128}};
    int dmxRow = 1;
    for (const auto& [caption, tag] : dmxFields) {
        dmx->addWidget(new HUDLabel(QString::fromLatin1(caption), dmxBox_), dmxRow, 0);
        dmx->addWidget(field(tag, dmxBox_), dmxRow++, 1);
    }
    grid->addWidget(dmxBox_, at++, 0, 1, 4);
    grid->setRowStretch(at, 1);
    row->addWidget(currentMotionBox_, 1);
}

void KeloRemoteContentEditorWindow::showMotions() {
    const QVariantList motions = editor_.motions();
    // No motions gives -1; otherwise the selection is pulled into range: when three motions become
    // two, a selected 2 turns into 1, and -1 turns into 0. The empty case is split off because
    // std::clamp must not get an upper bound below its lower one.
    selectedMotion_ =
        motions.isEmpty() ? -1 : std::clamp(selectedMotion_, 0, int(motions.size()) - 1);
    {
        // Clearing and refilling change the current row. Unblocked, that would call motionAction
        // with 111, overwrite selectedMotion_ and enter showMotions again.
        const QSignalBlocker block(motionList_);
        motionList_->clear();
        for (int i = 0; i < motions.size(); ++i)
            motionList_->addItem(KeloRemoteContentEditor::motionTitle(i, motions[i].toMap()));
        motionList_->setCurrentRow(selectedMotion_);
    }
    currentMotionBox_->setVisible(selectedMotion_ >= 0);
    const QVariantMap motion =
        selectedMotion_ >= 0 ? motions[selectedMotion_].toMap() : QVariantMap();
    const auto text = [&](const char* key) {
        return motion.value(QString::fromLatin1(key)).toString();
    };
    showItemInPopup(static_cast<HUDPopUpButton*>(controls_[118]), text("parameter"));
    showItemInPopup(static_cast<HUDPopUpButton*>(controls_[115]), text("source"));
    showItemInPopup(static_cast<HUDPopUpButton*>(controls_[129]), text("type"));
    // A field being typed in keeps its text; refreshing it would throw away the unfinished entry.
    for (controlValueField* f : keyedFields_)
        if (!f->hasFocus()) f->setStringValue(motion.value(f->key()).toString());
    const auto show = [this](int tag, const QString& value) {
        auto* f = static_cast<VEditableTextField*>(controls_[tag]);
        if (!f->hasFocus()) f->setStringValue(value);
    };
    show(117, text("delay"));
    const QStringList vector = text("vector").split(QLatin1Char(','));
    const QStringList origin = text("origin").split(QLatin1Char(','));
    for (int i = 0; i < 3; ++i) {
        show(120 + i, QString::number(vector.value(i).toDouble()));
        show(123 + i, QString::number(origin.value(i).toDouble()));
    }
    show(126, text("ident"));
    show(127, text("address"));
    show(128, text("universe"));
    dmxBox_->setVisible(text("source") == QLatin1String("DMX"));
}

void KeloRemoteContentEditorWindow::motionAction(int tag, QWidget* sender) {
    showRefusal(QString());
    // Moving and adding replace selectedMotion_ but still need the index the action started from.
    const int index = selectedMotion_;
    const auto fieldText = [sender] {
        auto* f = qobject_cast<QLineEdit*>(sender);
        return f ? f->text() : QString();
    };
    const auto title = [sender] {
        auto* p = qobject_cast<HUDPopUpButton*>(sender);
        return p ? p->currentText() : QString();
    };
    // The motion as stored is shown again over a refused text; the edit of
    // the field ends, so that it shows it too.
    const auto refused = [this, sender] {
        // Must come before showMotions, which skips a field that has focus.
        if (sender) sender->clearFocus();
        showMotions();
    };
    // On a refusal the display has already been restored, so callers just return.
    const auto typed = [&](const NumberReader& reader) {
        const std::optional<QString> number = numberText(fieldText(), reader.arithmetic(), this);
        if (!number) refused();
        return number;
    };
    bool changed = false;
    switch (tag) {
        case 111:
            selectedMotion_ = motionList_->currentRow();
            showMotions();
            return;
        case 112: {
            const bool up = motionStepper_->value() != 0;
            {
                // The step is read above, before this reset. Unblocked, going back to 1 would
                // arrive here as another step, and since any value but 0 means up, it would move
                // the motion up.
                const QSignalBlocker block(motionStepper_);
                motionStepper_->setValue(1);
            }
            // The result is the motion's new index; the same index back means it did not move, and
            // nothing is sent.
            const int moved = editor_.moveMotion(index, up);
            changed = moved != index;
            selectedMotion_ = moved;
            break;
        }
        case 113: {
            const int before = int(editor_.motions().size());
            editor_.addMotion(index);
            changed = editor_.motions().size() > before;
            // The selection goes to the place after the old one, say from 1 to 2. With nothing
            // selected it goes to the old count, the last place of the grown list: index 3 if
            // there were 3 motions.
            selectedMotion_ = index >= 0 && index < before ? index + 1 : before;
            break;
        }
        case 114:
            // Judged before the deletion, while the index still refers to the old list.
            // selectedMotion_ is left alone; the next showMotions clamps it if the last motion
            // went.
            changed = index >= 0 && index < editor_.motions().size();
            editor_.deleteMotion(index);
            break;
        case 115:
            changed = editor_.setMotionValue(index, QStringLiteral("source"), title());
            break;
        case 118:
            changed = editor_.setMotionValue(index, QStringLiteral("parameter"), title());
            break;
        case 129:
            changed = editor_.setMotionValue(index, QStringLiteral("type"), title());
            break;
        case 117: {
            const std::optional<QString> delay = typed(kAnyMotionNumber);
            if (!delay) return;
            changed = editor_.setMotionElement(index, QStringLiteral("delay"), 0, *delay,
                                               QStringLiteral("0"));
            break;
        }
        case 119: {
            auto* f = qobject_cast<controlValueField*>(sender);
            if (!f) return;
            QString text = wholeText(f->text());
            // Of the keyed fields only the scale has to pass a number check here, and an empty one
            // skips it to take its default "0".
            if (!text.isEmpty() && f->key() == QLatin1String("scale")) {
                const std::optional<QString> scale = numberText(text, kAnyMotionNumber.arithmetic(), this);
                if (!scale) return refused();
                text = *scale;
            }
            // An emptied field falls back to its default. Where that is empty too, as for stride,
            // the editor gets an invalid QVariant instead of an empty string.
            const QString value = text.isEmpty() ? f->dflt() : text;
            changed = editor_.setMotionValue(index, f->key(),
                                             value.isEmpty() ? QVariant() : QVariant(value));
            break;
        }
        case 120:
        case 121:
        case 122:
        case 123:
        case 124:
        case 125:
        case 126:
        case 127:
        case 128: {
            // Tags below 126 are vector and origin components, read as reals; ident, address and
            // universe are whole numbers with ranges of their own.
            const std::optional<QString> number = typed(tag < 126    ? kAnyMotionNumber
                                                        : tag == 126 ? kAnyMotionInteger
                                                        : tag == 127 ? kMotionAddress
                                                                     : kMotionUniverse);
            if (!number) return;
            // Tag 124, for example, is the origin's second component: it is not below 123, and
            // (124 - 120) % 3 is 1.
            if (tag < 126)
                changed = editor_.setMotionElement(
                    index, tag < 123 ? QStringLiteral("vector") : QStringLiteral("origin"),
                    (tag - 120) % 3, *number, QStringLiteral("0,0,0"));
            else
                changed = editor_.setMotionValue(index,
                                                 tag == 126   ? QStringLiteral("ident")
                                                 : tag == 127 ? QStringLiteral("address")
                                                              : QStringLiteral("universe"),
                                                 *number);
            break;
        }
        default:
            return;
    }
    // An edit without effect is neither sent nor followed by a rescan. Selecting a row and refused
    // input have returned before this point.
    if (!changed) return;
    editor_.sendItem(false);
    rescanCurrentItem();
}
