#include "outputs/panel/KlChangeMixIndexDialog.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/windows/WindowUtilities.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlMixPanelServices.h"
#include "outputs/panel/KlOutputsIFDEFs.h"

#include <QColorDialog>
#include <QFontMetrics>
#include <QGridLayout>

KlChangeMixIndexDialog::KlChangeMixIndexDialog(KlMixPanelServices& panel, KlMixCommands& commands,
                                               QWidget* parent)
    : QDialog(parent), panel_(panel), commands_(commands) {
    setObjectName("toChangeMixIndexWindow");
    // A panel of its own over the list, darker than the window behind it.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, darkStrokeColor());
    setPalette(dark);
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    toNewMixIndex_ = new VEditableTextField(this);
    toNewMixIndex_->setObjectName("toNewMixIndex");
    toNewMixIndex_->setFixedWidth(70);
    toCustomColorWell_ = new HUDButton("colour...", this);
    toCustomColorWell_->setObjectName("toCustomColorWell");
    toCustomColorEnableCheckbox_ = new HUDButton("custom colour", this);
    toCustomColorEnableCheckbox_->setObjectName("toCustomColorEnableCheckbox");
    toCustomColorEnableCheckbox_->setButtonType(kSwitchButton);
    toOKChangeMixIndex_ = new HUDButton("OK", this);
    toOKChangeMixIndex_->setObjectName("toOKChangeMixIndex");
    toCancelChangeMixIndex_ = new HUDButton("Cancel", this);
    toCancelChangeMixIndex_->setObjectName("toCancelChangeMixIndex");
    grid->addWidget(new HUDLabel("new index:", this), 0, 0);
    grid->addWidget(toNewMixIndex_, 0, 1);
    grid->addWidget(toCustomColorEnableCheckbox_, 1, 0);
    grid->addWidget(toCustomColorWell_, 1, 1);
    grid->addWidget(toCancelChangeMixIndex_, 2, 0);
    grid->addWidget(toOKChangeMixIndex_, 2, 1);
    panel_.editableField(toNewMixIndex_);
    QObject::connect(toNewMixIndex_, &VEditableTextField::action, this, [this] { editMixIndex(); });
    QObject::connect(toOKChangeMixIndex_, &QAbstractButton::clicked, this, [this] { editMixIndex(); });
    QObject::connect(toCancelChangeMixIndex_, &QAbstractButton::clicked, this, [this] { reject(); });
    QObject::connect(toCustomColorEnableCheckbox_, &QAbstractButton::clicked, this,
                     [this] { customColorAction(toCustomColorEnableCheckbox_); });
    QObject::connect(toCustomColorWell_, &QAbstractButton::clicked, this, [this] {
        MixRectangle* m = MixRectangle::mixRectangleAtIndex(mixIndex_);
        const QColor c = QColorDialog::getColor(m ? m->customColor() : QColor(Qt::white), this);
        if (c.isValid()) setCustomColor(c);
    });
}

void KlChangeMixIndexDialog::run(MixRectangle* mix, QWidget* over) {
    if (!mix || mix->mixIndex() == 0 || (!panel_.isOutputsUI() && mix->isOutput())) return;
    mixIndex_ = mix->mixIndex();
    toNewMixIndex_->setText(QString::number(mixIndex_));
    setWindowTitle(cFormat("Change Mix Index %03d", mixIndex_));
    toCustomColorEnableCheckbox_->setState(mix->customColorEnable() ? 1 : 0);
    showCustomColor(mix->customColor());
    // The fields alone make a window narrower than its title, which the
    // window manager then cuts.
    QFont titleFont = font();
    titleFont.setBold(true);
    setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(windowTitle()) + kTitleBarRoom);
    adjustSize();
    if (over) {
        // Over what shows of the list, never past the screen's edge: the
        // list itself runs on far above it once scrolled.
        move(over->mapToGlobal(QPoint(0, 0)));
        placeWindowOnScreen(this);
    }
    // The index is what the operator came to type.
    toNewMixIndex_->setFocus(Qt::OtherFocusReason);
    toNewMixIndex_->selectAll();
    exec();
}

void KlChangeMixIndexDialog::editMixIndex() {
    // 0 keeps the index (the dialog then only applies its colour); a text
    // past the last index could only be refused as a taken one.
    // OK takes the field as Return does.
    const NumberReading reading =
        toNewMixIndex_->readNumber(NumberReader::integer(0, MixRectangle::kMaxMixIndex));
    if (!reading.ok) {
        panel_.alert(QStringLiteral("Cannot change mix index"), reading.reason);
        retypeIndex();
        return;
    }
    switch (commands_.editMixIndex(int(reading.integer()))) {
        case KlMixCommands::IndexChange::Closed: accept(); break;
        case KlMixCommands::IndexChange::Refused: retypeIndex(); break;
        case KlMixCommands::IndexChange::NotMarked: break;
    }
}

// After a refusal the alert has had the keyboard: the operator types the
// next index straight over the old one shown again.
void KlChangeMixIndexDialog::retypeIndex() {
    toNewMixIndex_->setText(QString::number(mixIndex_));
    toNewMixIndex_->takeKeyboardBackLater();
}

void KlChangeMixIndexDialog::showCustomColor(const QColor& colour) {
    toCustomColorWell_->cell()->setBackgroundColor(colour);
    toCustomColorWell_->update();
}

void KlChangeMixIndexDialog::setCustomColor(const QColor& colour) {
    if (MixRectangle* m = MixRectangle::mixRectangleAtIndex(mixIndex_)) m->setCustomColor(colour);
    showCustomColor(colour);
    customColorAction(toCustomColorWell_);
}

void KlChangeMixIndexDialog::customColorAction(QObject* sender) {
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(mixIndex_);
    if (!m) return;
    if (sender == toCustomColorEnableCheckbox_) m->setCustomColorEnable(toCustomColorEnableCheckbox_->state() != 0);
    // The next poll takes the server's copy over any change it has not
    // heard of: the colour is sent as it is shown.
    KlOutputsIFDEFs::remoteUpdate();
    panel_.rereadMixes();
}
