/*
 * Holds how a texture is placed as plain fields, next to the widgets that edit them.
 * loadFromDictionary() fills both from a map of strings and sets loaded_, without which
 * updateDictionary() writes nothing back. In between, each widget wired by setupControl() reports
 * to actionProc() under its tag, and action() goes out only when the stored value really changed.
 * The source size governs the rest: setTexSize() stretches the rectangle with it and has
 * calibrateJoystick() derive the jogs' limits again, so a load has to set the size before the
 * rectangle.
 */
#include "settings/TopoTextureControl.h"

#include "foundation/KeloPrintfLog.h"
#include "foundation/NumberReader.h"
#include "hud/cells/HUDButtonCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "hud/views/VNSViewCategory.h"
#include "settings/KeloJoystickControl.h"
#include "settings/KlRefusalLine.h"

#include <QGridLayout>

#include <cmath>
#include <cstdint>
#include <optional>

namespace {

// A text of a float as a number's description gives it.
QString floatText(double v) {
    // Seven significant digits are about what a float holds, so 0.1 is written as 0.1 without
    // trailing noise. QString::number ignores the locale; a decimal comma would be mistaken for
    // the commas between the numbers of "texrect".
    return QString::number(float(v), 'g', 7);
}

// Source sizes and the grid delay, as typed: whole and not negative.
const NumberReader kTypedCount = NumberReader::integer(0, INT32_MAX);

// A QSizeF is valid only when both sides are zero or more, so one negative side turns the whole
// size into 0 x 0.
QSizeF sizeOrZero(const QString& text) {
    const QSizeF s = NSSizeFromString(text);
    return s.isValid() ? s : QSizeF(0, 0);
}

}  // namespace

TopoTextureControl::TopoTextureControl(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    const auto field = [this] {
        auto* f = new HUDTextField(this);
        f->setEditable(true);
        f->setFixedWidth(64);
        return f;
    };
    // Takes the pointer by reference because it fills the member itself. The jog's text field is
    // reached through hText() for the layout below; only the jog, not that field, is wired to
    // actionProc().
    const auto jog = [this, &field](KeloJoystickControl*& j) {
        j = new KeloJoystickControl(this);
        j->setFixedSize(90, 16);
        j->setHText(field());
    };
    toSourceWidth_ = field();
    toSourceHeight_ = field();
    toTexOrient_ = new HUDPopUpButton(this);
    toOutputGridDelay_ = field();
    jog(toRectOriginX_);
    jog(toRectOriginY_);
    jog(toRectSizeW_);
    jog(toRectSizeH_);
    jog(toTopoTexRotn_);
    toTopoTexFlip_ = new HUDButton(QStringLiteral("Flip"), this);
    toTopoTexFlip_->setButtonType(kSwitchButton);

    int row = 0;
    const auto addRow = [&](const char* label, QWidget* a, QWidget* b = nullptr) {
        grid->addWidget(new HUDLabel(QString::fromUtf8(label), this), row, 0);
        grid->addWidget(a, row, 1);
        if (b) grid->addWidget(b, row, 2);
        ++row;
    };
    addRow("Source:", toSourceWidth_, toSourceHeight_);
    addRow("Orientation:", toTexOrient_, toTopoTexFlip_);
    addRow("Origin X:", toRectOriginX_, toRectOriginX_->hText());
    addRow("Origin Y:", toRectOriginY_, toRectOriginY_->hText());
    addRow("Width:", toRectSizeW_, toRectSizeW_->hText());
    addRow("Height:", toRectSizeH_, toRectSizeH_->hText());
    addRow("Rotation:", toTopoTexRotn_, toTopoTexRotn_->hText());
    addRow("Show Grid:", toOutputGridDelay_);

    // These tags are the numbers that joystick(), calibrateJoystick() and actionProc() switch on;
    // a renumbering has to reach all of them.
    setupControl(toSourceWidth_, 1);
    setupControl(toSourceHeight_, 2);
    setupControl(toTexOrient_, 3);
    setupControl(toRectOriginX_, 4);
    setupControl(toRectOriginY_, 5);
    setupControl(toRectSizeW_, 6);
    setupControl(toRectSizeH_, 7);
    setupControl(toTopoTexRotn_, 8);
    setupControl(toTopoTexFlip_, 9);
    setupControl(toOutputGridDelay_, 10);
    // The index of an item is the number stored as "texorient", so the order of this list is part
    // of the saved data: 2 means "Rotate 180".
    toTexOrient_->addItems({"Normal", "Rotate 90", "Rotate 180", "Rotate 270", "H-Flip", "Flip 90",
                            "V-Flip", "Flip 270"});
    toTexOrient_->setCurrentIndex(0);
}

KeloJoystickControl* TopoTextureControl::joystick(int tag) const {
    switch (tag) {
        case 4:
            return toRectOriginX_;
        case 5:
            return toRectOriginY_;
        case 6:
            return toRectSizeW_;
        case 7:
            return toRectSizeH_;
        case 8:
            return toTopoTexRotn_;
        default:
            return nullptr;
    }
}

void TopoTextureControl::setupControl(QWidget* control, int tag) {
    control->setProperty("tag", tag);
    if (auto* j = qobject_cast<KeloJoystickControl*>(control)) {
        j->setTag(tag);
        j->loadThumbImage(QStringLiteral("joythumb.png"));
        j->loadTrackImage(QStringLiteral("joytrack.png"));
        // Needs the tag set above, which selects the limits. The source size is still 0 x 0 during
        // construction, so the rectangle jogs begin with an empty range until setTexSize() runs;
        // rotation has its full range at once.
        calibrateJoystick(j);
        connect(j, &KeloJoystickControl::action, this,
                [this, tag](KeloJoystickControl* s) { actionProc(s, tag); });
    } else if (auto* f = qobject_cast<HUDTextField*>(control)) {
        connect(f, &QLineEdit::editingFinished, this, [this, f, tag] { actionProc(f, tag); });
    } else if (auto* p = qobject_cast<HUDPopUpButton*>(control)) {
        connect(p, &HUDPopUpButton::activated, this, [this, p, tag] { actionProc(p, tag); });
    } else if (auto* b = qobject_cast<HUDButton*>(control)) {
        connect(b, &QAbstractButton::clicked, this, [this, b, tag] { actionProc(b, tag); });
    }
}

void TopoTextureControl::calibrateJoystick(KeloJoystickControl* joystick) {
    const double w = texSize_.width(), h = texSize_.height();
    double lower = 0, upper = 0, def = 0;
    switch (joystick->tag()) {
        case 4:
            lower = -w, upper = w;
            break;
        case 5:
            lower = -h, upper = h;
            break;
        case 6:
            upper = w, def = w;
            break;
        case 7:
            upper = h, def = h;
            break;
        case 8:
            lower = -180, upper = 180;
            break;
        default:
            break;
    }
    // k is the number of jog steps per unit, fewer for larger ranges. A source width of 1920 gives
    // k = 10, so the width jog runs from 0 to 19200 steps at a scale of 0.1. A width of 1 gives k
    // = 1000 and 1000 steps. Rotation, with an upper limit of 180, moves in tenths of a degree.
    const float u = float(upper);
    const int k = u > 100 ? 10 : u > 10 ? 100 : 1000;
    joystick->setRestrictRange(true);
    joystick->setFormat(k == 10    ? QStringLiteral("%0.1f")
                        : k == 100 ? QStringLiteral("%0.01f")
                                   : QStringLiteral("%0.001f"));
    joystick->setScale(1.0f / float(k));
    joystick->setResponseFactor(0.05f / float(k));
    const auto steps = [k](double v) {
        // The bound is 2^31 - 128, the largest float below 2^31. Converting a double outside the
        // range of int is undefined, so very large sizes are cut off first.
        return int(std::clamp(v * k, -2147483520.0, 2147483520.0));
    };
    joystick->setMinValue(steps(lower));
    joystick->setMaxValue(steps(upper));
    joystick->setDefaultValue(steps(def));
}

// Keeps the rectangle on the same part of the source when the size changes: going from 1920 to 960
// wide turns x 480 and width 960 into 240 and 480. Returns whether the size changed, which
// actionProc() uses to decide on emitting action().
bool TopoTextureControl::setTexSize(const QSizeF& requested) {
    // A size that is not a finite, non-negative number is taken as 0.
    const auto sane = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    const QSizeF size(sane(requested.width()), sane(requested.height()));
    const bool changed = size != texSize_;
    if (changed) {
        // From or to a zero size there is no ratio: the rectangle stays.
        const auto ratio = [](double from, double to) {
            return from > 0 && to > 0 ? to / from : 1.0;
        };
        const double rx = ratio(texSize_.width(), size.width());
        const double ry = ratio(texSize_.height(), size.height());
        texRect_ = QRectF(texRect_.x() * rx, texRect_.y() * ry, texRect_.width() * rx,
                          texRect_.height() * ry);
    }
    texSize_ = size;
    for (KeloJoystickControl* j :
         {toRectSizeW_, toRectSizeH_, toRectOriginX_, toRectOriginY_, toTopoTexRotn_})
        calibrateJoystick(j);
    return changed;
}

void TopoTextureControl::loadFromDictionary(const std::optional<QVariantMap>& dictionary) {
    // Without a dictionary the panel hides and the fields keep their old values; the cleared flag
    // is what stops updateDictionary() from writing those out.
    loaded_ = dictionary.has_value();
    if (!dictionary) {
        hide();
        return;
    }
    show();
    topo_ = *dictionary;
    const QVariantMap& d = topo_;
    // The size goes first for two reasons: setTexSize() rescales whatever rectangle is present,
    // which would distort one just loaded, and the jogs need their new limits before their values
    // are set further down.
    setTexSize(d.contains("texsize") ? sizeOrZero(d.value("texsize").toString()) : QSizeF(1, 1));
    texRect_ = d.contains("texrect") ? NSRectFromString(d.value("texrect").toString())
                                     : QRectF(0, 0, 1, 1);
    // A missing key or a text that is not a whole number reads as 0, even "1.0", because toInt()
    // accepts integers only.
    texorient_ = d.value("texorient").toString().toInt();
    texRotn_ = d.value("texrotation").toString().toFloat();
    texFlip_ = d.value("texflipped").toString().toInt();
    toSourceWidth_->setText(QString::number(int(texSize_.width())));
    toSourceHeight_->setText(QString::number(int(texSize_.height())));
    toTexOrient_->setCurrentIndex(texorient_);
    toRectOriginX_->setFloatValueX(float(texRect_.x()));
    toRectOriginY_->setFloatValueX(float(texRect_.y()));
    toRectSizeW_->setFloatValueX(float(texRect_.width()));
    toRectSizeH_->setFloatValueX(float(texRect_.height()));
    toTopoTexRotn_->setFloatValueX(texRotn_);
    toTopoTexFlip_->setState(texFlip_ ? kCellOnState : kCellOffState);
    gridDelay_ = d.value("showgrid").toString().toInt();
    toOutputGridDelay_->setText(d.contains("showgrid") ? d.value("showgrid").toString()
                                                       : QStringLiteral("0"));
}

bool TopoTextureControl::updateDictionary(QVariantMap& d) const {
    if (!loaded_) return false;
    // Fractions of the size are dropped here: 10.7 is written as 10. Keys the panel does not
    // handle stay in the caller's map untouched.
    d.insert("texsize", QString::asprintf("%d, %d", int(texSize_.width()), int(texSize_.height())));
    d.insert("texrect", QStringLiteral("%1, %2, %3, %4")
                            .arg(floatText(texRect_.x()), floatText(texRect_.y()),
                                 floatText(texRect_.width()), floatText(texRect_.height())));
    // Orientation 0 is stored as an absent key, which loadFromDictionary() reads back as 0.
    if (texorient_ == 0)
        d.remove("texorient");
    else
        d.insert("texorient", QString::number(texorient_));
    d.insert("texrotation", QString::asprintf("%.1f", double(texRotn_)));
    d.insert("texflipped", QString::number(texFlip_));
    d.insert("showgrid", QString::number(gridDelay_));
    return true;
}

void TopoTextureControl::actionProc(QObject* sender, int tag) {
    bool changed = false;
    // A typo is said and the field shows what is kept; nothing changes.
    const auto intOf = [this, sender]() -> std::optional<int> {
        auto* f = qobject_cast<QLineEdit*>(sender);
        const NumberReading typed = kTypedCount.arithmetic().readTyped(f ? f->text() : QString());
        if (typed.ok) return int(typed.integer());
        KlRefusalLine::say(this, typed.reason);
        if (f)
            f->setText(QString::number(f == toOutputGridDelay_ ? gridDelay_
                                       : f == toSourceWidth_   ? int(texSize_.width())
                                                               : int(texSize_.height())));
        return std::nullopt;
    };
    const auto jogValue = [sender] {
        const auto* j = qobject_cast<const KeloJoystickControl*>(sender);
        return j ? j->valueX() : 0.0;
    };
    const auto store = [&changed](auto& field, auto value) {
        changed = field != value;
        field = value;
    };
    switch (tag) {
        case 1:
        case 2: {
            // editingFinished also arrives when the field merely loses focus; an unchanged size
            // then returns false and nothing is emitted. The side that was not typed is passed on
            // as it is, so its axis keeps a ratio of 1.
            const std::optional<int> side = intOf();
            if (!side) return;
            changed = setTexSize(tag == 1 ? QSizeF(*side, texSize_.height())
                                          : QSizeF(texSize_.width(), *side));
            break;
        }
        case 3:
            store(texorient_, toTexOrient_->currentIndex());
            break;
        case 4: {
            double x = texRect_.x();
            store(x, jogValue());
            // moveLeft() shifts the rectangle and keeps its width, whereas setLeft() would hold
            // the right edge and alter the width. The same goes for moveTop() below.
            texRect_.moveLeft(x);
            break;
        }
        case 5: {
            double y = texRect_.y();
            store(y, jogValue());
            texRect_.moveTop(y);
            break;
        }
        case 6: {
            double w = texRect_.width();
            store(w, jogValue());
            texRect_.setWidth(w);
            break;
        }
        case 7: {
            double h = texRect_.height();
            store(h, jogValue());
            texRect_.setHeight(h);
            break;
        }
        case 8:
            // Narrowed so that two floats are compared. Against the raw double, a stored 12.3f
            // would differ from 12.3 and count as a change every time.
            store(texRotn_, float(jogValue()));
            break;
        case 9:
            store(texFlip_, toTopoTexFlip_->state());
            break;
        case 10: {
            const std::optional<int> delay = intOf();
            if (!delay) return;
            store(gridDelay_, *delay);
            break;
        }
        default:
            kelo::printf("actionProc %d\n", tag);
            return;
    }
    if (changed) emit action(this);
}
