/*
 * Lays a list of controls end to end within one 512-address universe, working on copies that reach
 * the document in a single step. setControls takes the copies and fills the fields, autoRenumber
 * measures the run before it writes any address, and commit carries the outcome to the original
 * nodes. Stored addresses count from 0 and shown ones from 1. Copies and originals are matched by
 * position, so the document's array must keep its length and order while the dialog is open.
 * appliedStart_ remembers the start text last used, which lets OK and a lost focus skip a
 * numbering already done.
 */
#include "imageremap/ImageRemapControlsRenumber.h"

#include "foundation/OmLog.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "imageremap/ImageRemapAlert.h"
#include "imageremap/ImageRemapDialogKit.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kUniverseSize = 512;
// What a window manager's title bar takes beside the title: its buttons
// and margins.
constexpr int kTitleBarRoom = 120;

// Null and non-scalar entries give an empty title, and update leaves those out of the popup. A
// popup row therefore need not match the universe's position, which is why commit searches by
// title.
QString universeTitle(const PlistNode::Ptr& u) {
    if (!u || !u->isScalar()) return QString();
    return u->toString();
}

// What the dialog only shows stands in the dim text colour; a last address
// past the universe in red.
void setInk(QLabel* label, bool red) {
    label->setStyleSheet(
        QStringLiteral("color: %1").arg((red ? QColor(Qt::red) : dimTextColor()).name()));
}

}  // namespace

ImageRemapControlsRenumber::ImageRemapControlsRenumber(QWidget* parent)
    : QDialog(parent),
      toNumberOfControls_(new QLabel(this)),
      toNumberOfAddresses_(new QLabel(this)),
      toOrigFromAddr_(new QLabel(this)),
      toOrigToAddr_(new QLabel(this)),
      toFromAddr_(new VEditableTextField(this)),
      toToAddr_(new QLabel(this)),
      toSortOrderPopup_(new QComboBox(this)),
      toUniverseAssignPopup_(new QComboBox(this)),
      toOkayButton_(new QPushButton(QStringLiteral("OK"), this)),
      toCancelButton_(new QPushButton(QStringLiteral("Cancel"), this)) {
    setWindowTitle(QStringLiteral("Re-Address Screen Controls"));
    setObjectName(QStringLiteral("ImageRemapControlsRenumber"));
    ImageRemapDialogKit::setUpBlackPanel(this);
    toFromAddr_->setObjectName(QStringLiteral("toFromAddr"));
    // Typed as the other address fields are: "1+2" is a start of 3.
    toFromAddr_->setUsesArithmetic(true);
    toFromAddr_->setFocusPolicy(Qt::StrongFocus);
    // textEdited comes from the user's typing only, not from setText, so the resets in update and
    // autoRenumber do not run the preview.
    connect(toFromAddr_, &QLineEdit::textEdited, this, [this] { previewLast(); });
    toToAddr_->setObjectName(QStringLiteral("toToAddr"));
    toNumberOfControls_->setObjectName(QStringLiteral("toNumberOfControls"));
    toNumberOfAddresses_->setObjectName(QStringLiteral("toNumberOfAddresses"));
    toOrigFromAddr_->setObjectName(QStringLiteral("toOrigFromAddr"));
    toOrigToAddr_->setObjectName(QStringLiteral("toOrigToAddr"));
    for (QLabel* shown : {toNumberOfControls_, toNumberOfAddresses_, toOrigFromAddr_, toOrigToAddr_, toToAddr_})
        setInk(shown, false);
    toSortOrderPopup_->addItems({QStringLiteral("By address"), QStringLiteral("By screen order")});
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Controls:"), toNumberOfControls_);
    form->addRow(QStringLiteral("Addresses needed:"), toNumberOfAddresses_);
    form->addRow(QStringLiteral("Now from:"), toOrigFromAddr_);
    form->addRow(QStringLiteral("Now to:"), toOrigToAddr_);
    form->addRow(QStringLiteral("Renumber from:"), toFromAddr_);
    form->addRow(QStringLiteral("To:"), toToAddr_);
    form->addRow(QStringLiteral("Order:"), toSortOrderPopup_);
    form->addRow(QStringLiteral("Universe:"), toUniverseAssignPopup_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(toCancelButton_);
    buttons->addWidget(toOkayButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    toOkayButton_->setDefault(true);
    // The fields alone make a window narrower than its title, which the
    // window manager then cuts.
    QFont titleFont = font();
    titleFont.setBold(true);
    setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarRoom);
    // A click on OK or Cancel leaves the start field its focus: taking it
    // would end the field's edit first, and OK would then act on a start
    // the refusal had already put back.
    toOkayButton_->setFocusPolicy(Qt::TabFocus);
    toCancelButton_->setFocusPolicy(Qt::TabFocus);
    // Return in the start field renumbers and stays: passed on to the dialog
    // it would press OK right after a refusal, closing over the alert.
    toFromAddr_->installEventFilter(this);
    // Closing the dialog ends the field's edit too; nothing is applied then.
    connect(toFromAddr_, &QLineEdit::editingFinished, this, [this] {
        if (isVisible() && !refusing_) applyShownStart();
    });
    connect(toSortOrderPopup_, &QComboBox::activated, this, [this](int i) { autoRenumber(i); });
    connect(toOkayButton_, &QPushButton::clicked, this, [this] {
        // What the field shows is what gets written, or nothing is.
        if (applyShownStart()) done(commit() ? Accepted : Rejected);
    });
    connect(toCancelButton_, &QPushButton::clicked, this, [this] { done(Rejected); });
}

// Return and Enter go straight to autoRenumber rather than through applyShownStart, so they lay
// the controls out again even when the start text has not changed. Returning true keeps the key
// from the field, which then sends no editingFinished for it.
bool ImageRemapControlsRenumber::eventFilter(QObject* watched, QEvent* event) {
    if (watched == toFromAddr_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            autoRenumber(toSortOrderPopup_->currentIndex());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The text is compared, not the number. After setControls the lowest address counts as applied, so
// OK pressed straight away keeps the addresses and their gaps as they are.
bool ImageRemapControlsRenumber::applyShownStart() {
    return toFromAddr_->text() == appliedStart_ || autoRenumber(toSortOrderPopup_->currentIndex());
}

// The result is true only when commit found a difference: OK over unchanged controls closes the
// dialog as rejected.
bool ImageRemapControlsRenumber::modalDialog(const PlistNode::Ptr& controls,
                                             const PlistNode::Ptr& universes, QWidget* parent) {
    ImageRemapControlsRenumber dialog(parent);
    dialog.setControls(controls, universes);
    return dialog.exec() == Accepted;
}

// The byte width of the format times the number of components of the parameter. Format 1 with
// parameter 35 takes 2 * 3 = 6 addresses; a format and parameter not named here take 1.
int ImageRemapControlsRenumber::requiredAddresses(qint64 format, qint64 parameter) {
    const int bytes = format == 0 ? 4 : (format == 1 || format == 5) ? 2 : 1;
    const int components = parameter == 34 ? 4 : parameter == 35 ? 3 : 1;
    return bytes * components;
}

// A missing key reads as 0, and format 0 is four wide, so a control with neither key takes 4
// addresses.
static int needs(const PlistNode& control) {
    return ImageRemapControlsRenumber::requiredAddresses(control.integerValue("format", 0),
                                                         control.integerValue("parameter", 0));
}

void ImageRemapControlsRenumber::setControls(const PlistNode::Ptr& controls,
                                             const PlistNode::Ptr& universes) {
    origControls_ = controls;
    universes_ = universes;
    editedControls_.clear();
    totalAddresses_ = 0;
    if (controls && controls->isArray())
        for (const PlistNode::Ptr& c : controls->items()) {
            // A shallow copy is enough because only its own address and universe keys are set. An
            // entry that is not a dictionary gets an empty one in its place, so that index i still
            // means the same control in both lists.
            const PlistNode::Ptr copy = c->isDictionary() ? c->shallowCopy() : PlistNode::dictionary();
            editedControls_.push_back(copy);
            totalAddresses_ += needs(*copy);
        }
    update(true);
}

ImageRemapControlsRenumber::~ImageRemapControlsRenumber() {
    // Destroyed while shown (the program quits over it), the start field
    // loses the keyboard as the children go, after this dialog's controls
    // are gone: its edit must not renumber them then.
    toFromAddr_->disconnect(this);
}

// Gives positions in editedControls_, not the controls, so the list itself keeps the document's
// order. The sort is stable: addresses 10, 0, 10 give 1, 0, 2, with the two at 10 in screen order.
std::vector<int> ImageRemapControlsRenumber::order(int sortChoice) const {
    std::vector<int> idx(editedControls_.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = int(i);
    if (sortChoice != 1)
        std::stable_sort(idx.begin(), idx.end(), [this](int a, int b) {
            return editedControls_[a]->integerValue("address", 0) <
                   editedControls_[b]->integerValue("address", 0);
        });
    return idx;
}

void ImageRemapControlsRenumber::showLast(int address) {
    toToAddrRed_ = address > kUniverseSize;
    toToAddr_->setText(QString::number(address));
    setInk(toToAddr_, toToAddrRed_);
}

void ImageRemapControlsRenumber::update(bool setup) {
    const std::vector<int> idx = order(0);
    int lowest = 1, highest = 0;
    if (!idx.empty()) {
        lowest = int(editedControls_[idx.front()]->integerValue("address", 0)) + 1;
        const PlistNode& last = *editedControls_[idx.back()];
        // The stored address counts from 0, so adding the width gives the last address counted
        // from 1: stored 10 and 4 wide covers 11 to 14.
        highest = int(last.integerValue("address", 0)) + needs(last);
    }
    if (setup) {
        toNumberOfControls_->setText(QString::number(editedControls_.size()));
        toNumberOfAddresses_->setText(QString::number(totalAddresses_));
        toFromAddr_->setText(QString::number(lowest));
        appliedStart_ = toFromAddr_->text();
        toOrigFromAddr_->setText(QString::number(lowest));
        toOrigToAddr_->setText(QString::number(highest));
        setInk(toOrigToAddr_, highest > kUniverseSize);
        toUniverseAssignPopup_->clear();
        // commit depends on these places: the first row leaves the universes alone and the last
        // one stores -1.
        toUniverseAssignPopup_->addItem(QStringLiteral("Don't change"));
        if (universes_ && universes_->isArray())
            for (const PlistNode::Ptr& u : universes_->items())
                if (const QString t = universeTitle(u); !t.isEmpty()) toUniverseAssignPopup_->addItem(t);
        toUniverseAssignPopup_->addItem(QStringLiteral("No universe"));
    }
    showLast(highest);
}

QLineEdit* ImageRemapControlsRenumber::fromAddress() const {
    return toFromAddr_;
}

NumberReading ImageRemapControlsRenumber::typedStart() const {
    return toFromAddr_->readNumber(NumberReader::integer(1, kUniverseSize));
}

// Only the total width matters here, not the order: start 10 with 6 addresses ends at 15. Text
// that is no valid start leaves the last value showing.
void ImageRemapControlsRenumber::previewLast() {
    const NumberReading typed = typedStart();
    if (typed.ok) showLast(int(typed.integer()) - 1 + totalAddresses_);
}

bool ImageRemapControlsRenumber::autoRenumber(int sortChoice) {
    const std::vector<int> idx = order(sortChoice);
    const NumberReading typed = typedStart();
    const int start = int(typed.integer()) - 1;
    // running counts from 0 and ends one past the last address used, which is that address counted
    // from 1. Start 509 with 4 addresses gives 508 + 4 = 512 and fits; start 510 gives 513 and is
    // refused.
    int running = start;
    for (int i : idx) running += needs(*editedControls_[i]);
    if (!typed.ok || running > kUniverseSize) {
        // The alert takes the focus, which ends the field's edit again.
        const QScopedValueRollback<bool> saying(refusing_, true);
        ImageRemapAlert::show(
            this, ImageRemapAlert::Warning, QStringLiteral("Cannot Readdress"),
            typed.ok ? QStringLiteral("The readdressing operation results in controls using "
                                      "addresses above 512")
                     : QStringLiteral("Renumber from: %1").arg(typed.reason));
        // Nothing has been written yet, so the copies still hold their former addresses, and the
        // field goes back to the first of them in the chosen order.
        const int first = idx.empty() ? 0 : int(editedControls_[idx.front()]->integerValue("address", 0));
        toFromAddr_->setText(QString::number(first + 1));
        update(false);
        return false;
    }
    // A sum typed as the start shows as the address it made, which is what
    // "applied" compares against later.
    toFromAddr_->setText(QString::number(start + 1));
    update(false);
    appliedStart_ = toFromAddr_->text();
    running = start;
    for (int i : idx) {
        editedControls_[i]->setValue("address", qint64(running));
        running += needs(*editedControls_[i]);
    }
    showLast(running);
    return true;
}

bool ImageRemapControlsRenumber::commit() {
    const int choice = toUniverseAssignPopup_->currentIndex();
    if (choice > 0) {
        const QString title = toUniverseAssignPopup_->currentText();
        // -2 stands for no match, -1 is the value stored for no universe, and 0 or more is a
        // position in universes_.
        qint64 index = -2;
        if (choice == toUniverseAssignPopup_->count() - 1) {
            index = -1;
        } else if (universes_ && universes_->isArray()) {
            // The first of several equal titles wins. The loop further down compares the title as
            // a number, and takes effect only when no title matched.
            for (int i = 0; i < universes_->count() && index < -1; ++i)
                if (universeTitle(universes_->at(i)) == title) index = i;
            bool ok = false;
            const qint64 number = title.toLongLong(&ok);
            for (int i = 0; ok && i < universes_->count() && index < -1; ++i)
                if (universes_->at(i)->toInteger() == number) index = i;
        }
        // Without a match the universes stay as they are, while the addresses are still written
        // below.
        if (index < -1) {
            OmLog log;
            log.setLoggingTag("ImageRemap");
            log.w("ImageRemapControlRenumber Commit Button, no universe match by title");
        } else {
            for (const PlistNode::Ptr& c : editedControls_) c->setValue("universe", index);
        }
    }
    // The whole list is compared before anything is written, so an OK that changes nothing leaves
    // the document's nodes untouched.
    bool changed = false;
    const int n = origControls_ ? origControls_->count() : 0;
    for (int i = 0; i < n && i < int(editedControls_.size()); ++i)
        changed |= !origControls_->at(i)->equals(*editedControls_[i]);
    if (changed)
        for (int i = 0; i < n && i < int(editedControls_.size()); ++i) {
            const PlistNode::Ptr& original = origControls_->at(i);
            if (!original->isDictionary()) continue;
            original->setValue("address", editedControls_[i]->integerValue("address", 0));
            original->setValue("universe", editedControls_[i]->integerValue("universe", 0));
        }
    // The copies are spent: another commit without setControls finds nothing to compare and
    // returns false.
    editedControls_.clear();
    return changed;
}

QString ImageRemapControlsRenumber::lastAddressText() const {
    return toToAddr_->text();
}
