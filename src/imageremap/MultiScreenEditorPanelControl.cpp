// The control box's pop-ups (universe, format, parameter) and the DMX test
// value, which drives the preview through one 512-byte buffer per universe.

#include "imageremap/MultiScreen.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "imageremap/openGLview.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSlider>

namespace {

// Every buffer in universes_ has this length, so stored addresses run from 0 to 511; the address
// field shows them one higher.
constexpr int kUniverseBytes = 512;

// The position in this table is the number kept under "format" and the data of the pop-up's item,
// so reordering the titles would change what existing documents mean. twoBytes and formatTestValue
// rely on the same numbers.
const char* const kFormatTitles[6] = {"32-bit signed", "16-bit offset", "8-bit unsigned",
                                      "8-bit 128",     "8-bit 127",     "16-bit unsigned"};

// The one place that decides how wide a test value is. setDMXvalue, getDMXvalue and the slider's
// range in showTestValue all ask here, so that what is written is read back with the same width.
bool twoBytes(int format) {
    return format == 1 || format == 5;
}

// The value the slider takes when a format is chosen: the format's zero.
int formatTestValue(int format) {
    switch (format) {
        case 1:
            return 32768;
        case 3:
            return 128;
        case 4:
            return 127;
        default:
            return 0;
    }
}

// Pads to at least five digits: universe 7 gets "00007". Storing, selecting and looking up a
// buffer must all build the key here, or the lookup would miss.
QString bufferKey(qint64 number) {
    return QString::asprintf("%05lld", number);
}

// A tag outside 23 to 25 gives null, which the callers that take a tag from outside check for.
QComboBox* popUpOf(int tag, QComboBox* format, QComboBox* parameter, QComboBox* universe) {
    return tag == 23 ? format : tag == 24 ? parameter : tag == 25 ? universe : nullptr;
}

}  // namespace

// Needs preview_ to exist already, since the parameter titles come from it. The three pop-ups go
// into `control` itself; the returned widget holds only the test slider and its labels, and the
// caller places it.
QWidget* MultiScreenEditorPanel::buildControlPopUps(QFormLayout* control) {
    QWidget* parent = control->parentWidget();
    toUniverse_ = new QComboBox(parent);
    toUniverse_->setObjectName("toUniverse");
    toFormat_ = new QComboBox(parent);
    toFormat_->setObjectName("toFormat");
    for (int tag = 0; tag < 6; ++tag) toFormat_->addItem(QString::fromLatin1(kFormatTitles[tag]), tag);
    toParameter_ = new QComboBox(parent);
    toParameter_->setObjectName("toParameter");
    // The table has no count: it ends at an entry without a name. Each item carries the engine's
    // number rather than its row, and that number is what choosePopUp stores.
    for (const p_desc* d = preview_->getParamDescriptions(); d && d->name; ++d)
        toParameter_->addItem(QString::fromLatin1(d->name), d->parameter);
    // The fixed rows count on the address being the form's first row at this point: universe goes
    // above it, parameter and format below it, and the scale and the rest follow.
    control->insertRow(0, QStringLiteral("Universe"), toUniverse_);
    control->insertRow(2, QStringLiteral("Parameter"), toParameter_);
    control->insertRow(3, QStringLiteral("Format"), toFormat_);
    for (const int tag : {23, 24, 25}) {
        QComboBox* box = popUpOf(tag, toFormat_, toParameter_, toUniverse_);
        // `activated` comes only from the operator's choice, not from setCurrentIndex, so filling
        // or showing the boxes does not commit anything.
        connect(box, &QComboBox::activated, this,
                [this, tag, box](int index) { choosePopUp(tag, box->itemData(index).toInt()); });
    }

    auto* test = new QWidget(parent);
    auto* grid = new QGridLayout(test);
    grid->setContentsMargins(0, 0, 0, 0);
    toControlSlider_ = new QSlider(Qt::Horizontal, test);
    toControlSlider_->setObjectName("toControlSlider");
    toControlSlider_->setTracking(true);
    toMinLabel_ = new QLabel(QStringLiteral("0"), test);
    toMaxLabel_ = new QLabel(QStringLiteral("255"), test);
    toSliderLabel_ = new QLabel(test);
    toMinLabel_->setObjectName("toMinLabel");
    toMaxLabel_->setObjectName("toMaxLabel");
    toSliderLabel_->setObjectName("toSliderLabel");
    grid->addWidget(toSliderLabel_, 0, 0, 1, 3);
    grid->addWidget(toMinLabel_, 1, 0);
    grid->addWidget(toControlSlider_, 1, 1);
    grid->addWidget(toMaxLabel_, 1, 2);
    // Unlike `activated`, this signal also comes when the program moves the slider or changes its
    // range. Without the flag, showing a control would write the slider's value into its buffer.
    connect(toControlSlider_, &QSlider::valueChanged, this, [this](int value) {
        if (!rebuilding_) setTestValue(value);
    });
    return test;
}

// Refills the pop-up from the document and makes a zeroed buffer for each number not seen before;
// a known number keeps its bytes, and two entries with the same number share one buffer. The items
// carry the position in "universes", not the number.
void MultiScreenEditorPanel::updateUniverses() {
    const bool was = rebuilding_;
    rebuilding_ = true;
    const int chosen = toUniverse_->currentData().isValid() ? toUniverse_->currentData().toInt() : -1;
    toUniverse_->clear();
    const PlistNode::Ptr doc = editor_.document();
    const PlistNode::Ptr universes = doc ? doc->value("universes") : nullptr;
    for (int i = 0; universes && universes->isArray() && i < universes->count(); ++i) {
        const qint64 number = universes->at(i)->toInteger();
        toUniverse_->addItem(QStringLiteral("(%1) Universe %2").arg(i).arg(number), i);
        const QString key = bufferKey(number);
        if (!universes_.contains(key)) universes_.insert(key, QByteArray(kUniverseBytes, '\0'));
    }
    toUniverse_->addItem(QStringLiteral("No Universe"), -1);
    const int at = toUniverse_->findData(chosen);
    // When the position chosen before no longer exists, the last item, "No Universe", is taken.
    toUniverse_->setCurrentIndex(at >= 0 ? at : toUniverse_->count() - 1);
    rebuilding_ = was;
    preview_->setUniverseData(universes_);
}

// Turns a position into the buffer's key. Position -1, or one past the end, leaves the key empty,
// and then setDMXvalue writes nothing and getDMXvalue returns 0.
void MultiScreenEditorPanel::selectUniverse(int index) {
    const PlistNode::Ptr doc = editor_.document();
    const PlistNode::Ptr universes = doc ? doc->value("universes") : nullptr;
    currUniverse_ = universes && universes->isArray() && index >= 0 && index < universes->count()
                        ? bufferKey(universes->at(index)->toInteger())
                        : QString();
}

// Depends on currUniverse_, dmxFormat_ and currAddress_ being set for the selected control. A
// value that would not fit whole is dropped: a two-byte format needs an address of at most 510.
// 32768 is written as 0x80, then 0x00.
void MultiScreenEditorPanel::setDMXvalue(int value) {
    const auto buffer = universes_.find(currUniverse_);
    if (currUniverse_.isEmpty() || buffer == universes_.end()) return;
    QByteArray& bytes = buffer.value();
    if (twoBytes(dmxFormat_)) {
        if (currAddress_ < 0 || currAddress_ > kUniverseBytes - 2) return;
        bytes[currAddress_] = char((value >> 8) & 0xFF);
        bytes[currAddress_ + 1] = char(value & 0xFF);
    } else {
        if (currAddress_ < 0 || currAddress_ > kUniverseBytes - 1) return;
        bytes[currAddress_] = char(value & 0xFF);
    }
    preview_->setUniverseData(universes_);
}

int MultiScreenEditorPanel::getDMXvalue() const {
    const auto buffer = universes_.constFind(currUniverse_);
    if (currUniverse_.isEmpty() || buffer == universes_.constEnd()) return 0;
    const QByteArray& bytes = buffer.value();
    // The casts matter where char is signed: a byte of 0x80 would otherwise widen to -128 and
    // spoil the sum.
    if (twoBytes(dmxFormat_))
        return currAddress_ < 0 || currAddress_ > kUniverseBytes - 2
                   ? 0
                   : (uint8_t(bytes[currAddress_]) << 8) | uint8_t(bytes[currAddress_ + 1]);
    return currAddress_ < 0 || currAddress_ > kUniverseBytes - 1 ? 0 : uint8_t(bytes[currAddress_]);
}

// Shows what the buffer holds rather than what was asked for, so a value that setDMXvalue dropped
// does not stay on the slider.
void MultiScreenEditorPanel::showTestValue() {
    const bool was = rebuilding_;
    rebuilding_ = true;
    const int maximum = twoBytes(dmxFormat_) ? 65535 : 255;
    toMaxLabel_->setText(QString::number(maximum));
    // The range goes first because setValue clamps to it: 40000 would end as 255 while the range
    // of an 8-bit format still stood.
    toControlSlider_->setRange(0, maximum);
    const int value = getDMXvalue();
    toControlSlider_->setValue(value);
    toSliderLabel_->setText(QStringLiteral("Control Test Value: %1").arg(value));
    rebuilding_ = was;
}

// Expects editItem_ to be a control. Format, address and universe key are all taken from it before
// showTestValue, which reads the buffer through them.
void MultiScreenEditorPanel::showControlPopUps() {
    const bool was = rebuilding_;
    rebuilding_ = true;
    // A control without a universe has the first one, as the engine and
    // the outline read it.
    const qint64 universe = editItem_->integerValue("universe", 0);
    const int u = toUniverse_->findData(int(universe));
    toUniverse_->setCurrentIndex(u >= 0 ? u : toUniverse_->count() - 1);
    dmxFormat_ = int(editItem_->integerValue("format", 0));
    // An unknown format shows as the first title while dmxFormat_ keeps the stored number; an
    // unknown parameter leaves its box blank.
    toFormat_->setCurrentIndex(std::max(0, toFormat_->findData(dmxFormat_)));
    toParameter_->setCurrentIndex(toParameter_->findData(int(editItem_->integerValue("parameter", 0))));
    currAddress_ = int(editItem_->integerValue("address", 0));
    selectUniverse(int(universe));
    rebuilding_ = was;
    showTestValue();
}

// Ignores a tag that was not offered and any call without a control selected. The box is set here
// as well, since a caller need not have come through it.
void MultiScreenEditorPanel::choosePopUp(int tag, int itemTag) {
    QComboBox* box = popUpOf(tag, toFormat_, toParameter_, toUniverse_);
    if (!box || editType_ != 3) return;
    const int index = box->findData(itemTag);
    if (index < 0) return;
    box->setCurrentIndex(index);
    UndoMark mark(*this, box == toFormat_ ? QStringLiteral("Format") : box == toParameter_ ? QStringLiteral("Parameter")
                                                                                            : QStringLiteral("Universe"));
    if (tag == 23) {
        dmxFormat_ = itemTag;
        // dmxFormat_ has to change first, as it decides how many bytes are written: format 1 puts
        // 32768 into two bytes, format 3 puts 128 into one.
        setDMXvalue(formatTestValue(itemTag));
        commitValue(QStringLiteral("format"), PlistNode::scalar(qint64(itemTag)), false);
    } else if (tag == 24) {
        commitValue(QStringLiteral("parameter"), PlistNode::scalar(qint64(itemTag)), false);
    } else {
        // What is stored is the position in "universes", with -1 for none; selectUniverse looks up
        // the number behind it.
        selectUniverse(itemTag);
        commitValue(QStringLiteral("universe"), PlistNode::scalar(qint64(itemTag)), false);
    }
    showTestValue();
    preview_->update();
}

QString MultiScreenEditorPanel::popUpText(int tag) const {
    QComboBox* box = popUpOf(tag, toFormat_, toParameter_, toUniverse_);
    return box ? box->currentText() : QString();
}

QStringList MultiScreenEditorPanel::popUpTitles(int tag) const {
    QStringList out;
    if (QComboBox* box = popUpOf(tag, toFormat_, toParameter_, toUniverse_))
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// Changes only the preview's buffer. The document is not touched, so there is no undo step and
// nothing is queued for the server.
void MultiScreenEditorPanel::setTestValue(int value) {
    if (editType_ != 3) return;
    setDMXvalue(value);
    showTestValue();
    preview_->update();
}

int MultiScreenEditorPanel::testValue() const {
    return toControlSlider_->value();
}

int MultiScreenEditorPanel::testValueMaximum() const {
    return toControlSlider_->maximum();
}

QString MultiScreenEditorPanel::testValueLabel() const {
    return toSliderLabel_->text();
}

// Gives a copy, so changing the result does not reach the preview's buffers.
QByteArray MultiScreenEditorPanel::universeBuffer(int number) const {
    return universes_.value(bufferKey(number));
}
