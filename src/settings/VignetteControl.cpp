/*
 * Edits a vignette: a source size and, for each of four edges, a switch, a curve, an amount and a
 * power. loadFromDictionary() parses the edge strings through loadEdge(), and updateDictionary()
 * writes them back through stringForEdge(), moving the string of a switched-off edge to a "_bk"
 * key so that its settings survive. User changes reach actionProc() by tag and emit action() only
 * if a value differs. Amounts are measured in units of the source size, so setTexSize() rescales
 * them through scaleAxis() and has to run before edges are loaded.
 */
#include "settings/VignetteControl.h"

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
#include <QRegularExpression>

#include <cmath>
#include <cstdint>

namespace {

// The index here is also the index into edges_, and scaleAxis() treats two neighbours as one axis,
// so left must stay next to right and top next to bottom.
const char* const kEdgeKeys[] = {"left", "right", "top", "bottom"};
const char* const kEdgeTitles[] = {"Left", "Right", "Top", "Bottom"};

// The number a text starts with, as a string's floatValue reads it: 0 when
// there is none.
float leadingFloat(const QString& text) {
    // Takes the longest numeric start and ignores the rest: " 0.5abc" gives 0.5, ".5" works too,
    // and "abc" gives 0. A number too large for a float becomes infinite and is returned as 0.
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const auto m = number.match(text);
    if (!m.hasMatch()) return 0;
    const float v = m.captured(0).trimmed().toFloat();
    return std::isfinite(v) ? v : 0;
}

QString floatText(float v) {
    return QString::number(v, 'g', 7);
}

}  // namespace

VignetteControl::VignetteControl(QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    const auto field = [this] {
        auto* f = new HUDTextField(this);
        f->setEditable(true);
        f->setFixedWidth(64);
        return f;
    };
    toSourceWidth_ = field();
    toSourceHeight_ = field();
    grid->addWidget(new HUDLabel(QStringLiteral("Source:"), this), 0, 0);
    grid->addWidget(toSourceWidth_, 0, 1);
    grid->addWidget(toSourceHeight_, 0, 2);
    setupControl(toSourceWidth_, 1, false);
    setupControl(toSourceHeight_, 2, false);
    for (int i = 0; i < 4; ++i) {
        Edge& e = edges_[size_t(i)];
        e.toEnable = new HUDButton(QString::fromUtf8(kEdgeTitles[i]), this);
        e.toEnable->setButtonType(kSwitchButton);
        e.toCurve = new HUDPopUpButton(this);
        e.toCurve->addItems({"Linear", "Raised Cosine", "Sine"});
        e.toAmount = new KeloJoystickControl(this);
        e.toPower = new KeloJoystickControl(this);
        for (KeloJoystickControl* j : {e.toAmount, e.toPower}) {
            j->setFixedSize(90, 16);
            j->setHText(field());
        }
        // Each edge fills two grid rows below the source row: left has rows 1 and 2, bottom rows 7
        // and 8.
        const int row = 1 + 2 * i;
        grid->addWidget(e.toEnable, row, 0);
        grid->addWidget(e.toCurve, row, 1, 1, 2);
        grid->addWidget(e.toAmount, row + 1, 0);
        grid->addWidget(e.toAmount->hText(), row + 1, 1);
        grid->addWidget(e.toPower, row + 1, 2);
        grid->addWidget(e.toPower->hText(), row + 1, 3);
        // Four tags per edge: left 4 to 7, right 8 to 11, top 12 to 15, bottom 16 to 19.
        // actionProc() undoes this arithmetic to find the edge and the control.
        const int tag = 4 + 4 * i;
        setupControl(e.toEnable, tag, false);
        setupControl(e.toCurve, tag + 1, false);
        setupControl(e.toAmount, tag + 2, false);
        setupControl(e.toPower, tag + 3, true);
    }
}

void VignetteControl::setupControl(QWidget* control, int tag, bool power) {
    control->setProperty("tag", tag);
    if (auto* j = qobject_cast<KeloJoystickControl*>(control)) {
        j->setTag(tag);
        j->loadThumbImage(QStringLiteral("joythumb.png"));
        j->loadTrackImage(QStringLiteral("joytrack.png"));
        j->setRestrictRange(true);
        j->setFormat(QStringLiteral("%0.3f"));
        j->setScale(0.001f);
        j->setResponseFactor(0.005f);
        j->setMinValue(0);
        // At a scale of 0.001 these steps mean 0 to 3 for a power, with 1 as default, and 0 to 1
        // for an amount. The amount's limit is replaced by scaleAxis() once a source size is set;
        // the power's stays.
        j->setMaxValue(power ? 3000 : 1000);
        j->setDefaultValue(power ? 1000 : 0);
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

// Has no edge keys, so loading it switches all four edges off and gives them the defaults of
// loadEdge().
QVariantMap VignetteControl::defaultDictionary() {
    return {{"scale", "1, 1"}, {"type", "rect"}};
}

// Reads a plain number or a quotient: "192/1920" gives 0.1. Only the first slash divides, so
// "1/2/5" is 1 divided by 2. A divisor that is zero, missing or unreadable gives no value, as does
// a quotient that overflows; the caller then chooses what to keep.
std::optional<float> VignetteControl::amountFromString(const QString& text) {
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    if (slash < 0) return leadingFloat(text);
    const float divisor = leadingFloat(text.mid(slash + 1));
    if (divisor == 0) return std::nullopt;
    const float v = leadingFloat(text.left(slash)) / divisor;
    return std::isfinite(v) ? std::optional<float>(v) : std::nullopt;
}

// On a refusal the reason goes to why, if given, and the result is empty, so a typed 0 stays
// distinct from a typo.
std::optional<int> VignetteControl::intValueNoComma(const QString& text, QString* why) {
    static const NumberReader reader = NumberReader::integer(0, INT32_MAX).arithmetic();
    // A grouping separator counts only where the locale puts one: "1,920"
    // is a size, "1,2" a typo rather than 12.
    const NumberReading reading = reader.readTyped(text);
    if (reading.ok) return int(reading.integer());
    if (why) *why = reading.reason;
    return std::nullopt;
}

// Carries the two edges from first on over to a new side length, keeping their share of it. When
// the width goes from 1 to 1920, an amount of 0.1 becomes 192; k is 10, so the jog then reaches
// 19200 steps of 0.1. Limit and scale are set before the value, which has to be shown in the new
// units.
void VignetteControl::scaleAxis(int first, double oldValue, double newValue) {
    const int n = int(newValue);
    const int k = n > 100 ? 10 : n > 10 ? 100 : 1000;
    const QString format = k == 10    ? QStringLiteral("%0.1f")
                           : k == 100 ? QStringLiteral("%0.2f")
                                      : QStringLiteral("%0.3f");
    // A zero size has no ratio: amounts keep their values then.
    const double ratio = oldValue > 0 && newValue > 0 ? newValue / oldValue : 1.0;
    for (int i = first; i < first + 2; ++i) {
        Edge& e = edges_[size_t(i)];
        e.amount = float(e.amount * ratio);
        e.toAmount->setMaxValue(int(std::min<qint64>(qint64(n) * k, 2147483520)));
        e.toAmount->setFormat(format);
        e.toAmount->setScale(1.0f / float(k));
        e.toAmount->setFloatValueX(e.amount);
    }
}

bool VignetteControl::setTexSize(const QSizeF& requested) {
    // The cap of 1e8 keeps the conversion to int in scaleAxis() within range. Infinite, NaN and
    // negative sides become 0 instead.
    const auto sane = [](double v) { return std::isfinite(v) && v > 0 ? std::min(v, 1e8) : 0.0; };
    const QSizeF size(sane(requested.width()), sane(requested.height()));
    bool changed = false;
    // The axes are handled apart, so a new width leaves the top and bottom amounts alone.
    if (size.width() != texSize_.width()) {
        const double old = texSize_.width();
        texSize_.setWidth(size.width());
        scaleAxis(kLeft, old, size.width());
        changed = true;
    }
    if (size.height() != texSize_.height()) {
        const double old = texSize_.height();
        texSize_.setHeight(size.height());
        scaleAxis(kTop, old, size.height());
        changed = true;
    }
    return changed;
}

// Takes "amount, curve, power", as in "0.25, 1, 2" for a quarter, Raised Cosine and power 2. Parts
// left out fall back to curve 0 and power 1; no text at all gives an amount of 0.1 as well. A
// switched-off edge still shows its values, but its controls are disabled.
void VignetteControl::loadEdge(Edge& e, bool enabled, const std::optional<QString>& text) {
    e.enable = enabled;
    float amount = 0.1f;
    int curve = 0;
    float power = 1.0f;
    if (text) {
        // Splitting an empty text still yields one empty part, so parts[0] exists in every case.
        const QStringList parts = text->split(QLatin1Char(','));
        // A quotient by zero keeps the amount the edge had.
        amount = amountFromString(parts[0]).value_or(e.amount);
        if (parts.size() >= 2) curve = int(leadingFloat(parts[1]));
        if (parts.size() >= 3) power = leadingFloat(parts[2]);
    }
    e.amount = amount;
    e.curve = curve;
    e.power = power;
    e.toCurve->setCurrentIndex(curve);
    e.toAmount->setFloatValueX(amount);
    e.toPower->setFloatValueX(power);
    e.toEnable->setState(enabled ? kCellOnState : kCellOffState);
    e.toCurve->setEnabled(enabled);
    e.toAmount->setControlEnabled(enabled);
    e.toPower->setControlEnabled(enabled);
}

// The counterpart of loadEdge(): amount 192, curve 1 and power 1.5 give "192, 1, 1.5". A
// switched-off edge has no string.
std::optional<QString> VignetteControl::stringForEdge(const Edge& e) {
    if (!e.enable) return std::nullopt;
    return QStringLiteral("%1, %2, %3")
        .arg(floatText(e.amount))
        .arg(e.curve)
        .arg(floatText(e.power));
}

void VignetteControl::loadFromDictionary(const std::optional<QVariantMap>& dictionary) {
    loaded_ = dictionary.has_value();
    if (!dictionary) {
        hide();
        return;
    }
    show();
    const QVariantMap& d = *dictionary;
    QSizeF size(1, 1);
    if (d.contains("scale")) {
        size = NSSizeFromString(d.value("scale").toString());
        if (!size.isValid()) size = QSizeF(0, 0);
    }
    // Must precede the edges: it multiplies the amounts still held from before, and would do the
    // same to freshly loaded ones.
    setTexSize(size);
    toSourceWidth_->setText(QString::number(int(texSize_.width())));
    toSourceHeight_->setText(QString::number(int(texSize_.height())));
    for (int i = 0; i < 4; ++i) {
        const QString key = QString::fromUtf8(kEdgeKeys[i]);
        const bool on = d.contains(key);
        const QString bk = key + QStringLiteral("_bk");
        std::optional<QString> text;
        // The plain key alone decides whether the edge is on, and it wins if both are present. The
        // backup only supplies the values to show for an edge that is off.
        if (on)
            text = d.value(key).toString();
        else if (d.contains(bk))
            text = d.value(bk).toString();
        loadEdge(edges_[size_t(i)], on, text);
    }
}

bool VignetteControl::updateDictionary(QVariantMap& d) const {
    if (!loaded_) return false;
    d.insert("scale", QString::asprintf("%d, %d", int(texSize_.width()), int(texSize_.height())));
    for (int i = 0; i < 4; ++i) {
        const QString key = QString::fromUtf8(kEdgeKeys[i]);
        const QString bk = key + QStringLiteral("_bk");
        const Edge& e = edges_[size_t(i)];
        if (e.enable) {
            d.insert(key, *stringForEdge(e));
            d.remove(bk);
        } else {
            // Copies before the key is removed. On the next update the key is gone, value()
            // returns an invalid QVariant, and the backup made earlier is left as it is. A value
            // that is not a string is dropped without a backup.
            if (d.value(key).typeId() == QMetaType::QString) d.insert(bk, d.value(key));
            d.remove(key);
        }
    }
    return true;
}

void VignetteControl::actionProc(QObject* sender, int tag) {
    bool changed = false;
    if (tag == 1 || tag == 2) {
        auto* f = qobject_cast<QLineEdit*>(sender);
        QString why;
        const std::optional<int> side = intValueNoComma(f ? f->text() : QString(), &why);
        if (!side) {
            KlRefusalLine::say(this, why);
            // The field shows the size that is kept.
            if (f)
                f->setText(QString::number(int(tag == 1 ? texSize_.width() : texSize_.height())));
            return;
        }
        changed = setTexSize(tag == 1 ? QSizeF(*side, texSize_.height())
                                      : QSizeF(texSize_.width(), *side));
    } else if (tag >= 4 && tag <= 19) {
        // Tag 14, for example, gives (14 - 4) / 4 = 2, the top edge, and a remainder of 2, its
        // amount.
        Edge& e = edges_[size_t((tag - 4) / 4)];
        switch ((tag - 4) % 4) {
            case 0: {
                const bool on = e.toEnable->state() != kCellOffState;
                changed = on != e.enable;
                e.enable = on;
                break;
            }
            case 1: {
                const int curve = e.toCurve->currentIndex();
                changed = curve != e.curve;
                e.curve = curve;
                break;
            }
            case 2: {
                const float v = e.toAmount->floatX();
                changed = v != e.amount;
                e.amount = v;
                break;
            }
            default: {
                const float v = e.toPower->floatX();
                changed = v != e.power;
                e.power = v;
                break;
            }
        }
    } else {
        kelo::printf("actionProc %d\n", tag);
        return;
    }
    if (changed) emit action(this);
}
