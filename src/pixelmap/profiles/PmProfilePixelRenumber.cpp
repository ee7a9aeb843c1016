/*
 * Gives a profile's chosen pixels consecutive addresses in a modal dialog that works on copies.
 * modalDialog() points target_ at the caller's list, has update() fill two copies and the labels,
 * and then blocks in exec(). A new start runs through autoRenumber(), which tests the whole run of
 * addresses before applyDelta() writes into editedPixels_. The buttons end in saveChanges(), which
 * copies addresses back through target_ and leaves its outcome in saveChanges_ for modalDialog()
 * to return.
 */
#include "pixelmap/profiles/PmProfilePixelRenumber.h"

#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/controls/VEditableTextField.h"
#include "pixelmap/model/PmPixelArray.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/tools/PmDialogKit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <limits>
#include <numeric>

namespace {

constexpr qint64 kMaxProfileAddress = PmPixelArray::kMaxChannels;

qint64 address(const QVariant& pixel) { return pmIntValue(pixel.toMap().value("pix_addr")); }
qint64 count(const QVariant& pixel) { return pmIntValue(pixel.toMap().value("pix_cnt")); }

// The limit itself is still drawn dimmed and only a higher end turns red. The original range can
// be red too, since update() shows it without checking it.
void showHigh(QLabel* label, qint64 high) {
    label->setText(QString::number(high));
    label->setStyleSheet(high > kMaxProfileAddress ? QStringLiteral("color: red;")
                                         : QStringLiteral("color: %1;").arg(dimTextColor().name()));
}

}  // namespace

// One dialog is made on the first call and reused, so the parent given by a later call has no
// effect.
PmProfilePixelRenumber& PmProfilePixelRenumber::shared(QWidget* parent) {
    static PmProfilePixelRenumber* dialog = nullptr;
    if (!dialog) dialog = new PmProfilePixelRenumber(parent);
    return *dialog;
}

bool PmProfilePixelRenumber::modalDialog(QVariantList& pixels, QWidget* parent) {
    PmProfilePixelRenumber& dialog = shared(parent);
    // The pointer is valid only while exec() runs, because the list belongs to the caller. It is
    // set back to null afterwards, and saveChanges() tests it before writing.
    dialog.target_ = &pixels;
    dialog.update(pixels, true);
    // Must be cleared before exec(): a dialog closed without either button never reaches
    // saveChanges(), and would otherwise return the answer of the previous use.
    dialog.saveChanges_ = false;
    PmDialogKit::initDimText(&dialog);
    dialog.exec();
    dialog.target_ = nullptr;
    return dialog.saveChanges_;
}

PmProfilePixelRenumber::PmProfilePixelRenumber(QWidget* parent) : QDialog(parent) {
    using namespace PmDialogKit;
    setObjectName("PmProfilePixelRenumber");
    setModal(true);
    setWindowTitle("Re-Address Multiple Pixels");
    // Light text on the dark panel.
    setStyleSheet("QDialog { background: black; } QLabel, QCheckBox, QGroupBox { color: rgb(220, 220, 220); }");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Pixels:", this), 0, 0);
    grid->addWidget(numberOfPixels_ = valueLabel(this, "numberOfPixels"), 0, 1);
    grid->addWidget(new QLabel("Addresses:", this), 0, 2);
    grid->addWidget(numberOfAddresses_ = valueLabel(this, "numberOfAddresses"), 0, 3);
    grid->addWidget(new QLabel("Original:", this), 1, 0);
    grid->addWidget(origFromAddr_ = valueLabel(this, "origFromAddr"), 1, 1);
    grid->addWidget(new QLabel("to", this), 1, 2);
    grid->addWidget(origToAddr_ = valueLabel(this, "origToAddr"), 1, 3);
    grid->addWidget(new QLabel("From:", this), 2, 0);
    grid->addWidget(fromAddr_ = numberField(this, "fromAddr"), 2, 1);
    fromAddr_->setAccessibleName("From address");
    grid->addWidget(new QLabel("to", this), 2, 2);
    grid->addWidget(toAddr_ = valueLabel(this, "toAddr"), 2, 3);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("ok");
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    grid->addLayout(buttons, 3, 0, 1, 4);
    QObject::connect(fromAddr_, &VEditableTextField::action, this, [this] { autoRenumber(); });
    // Without autoDefault off, Return in the address field would also press a button of the
    // QDialog, and so could close it while the number is only being taken.
    for (QPushButton* b : {cancel_, ok_}) {
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [this, b] {
            // An address typed without Return is taken by OK, or refused
            // with the dialog left open.
            if (b == ok_ && fromAddr_->text() != presentStart() && !autoRenumber()) return;
            saveChanges(b == ok_ && changed());
        });
    }
}

// Sorts indexes instead of the pixels, so the copies stay parallel to the caller's list. Addresses
// 10, 1, 4 give the order 1, 2, 0. Pixels sharing an address keep their list order.
std::vector<int> PmProfilePixelRenumber::addressOrder() const {
    std::vector<int> order(size_t(editedPixels_.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [this](int a, int b) { return address(editedPixels_[a]) < address(editedPixels_[b]); });
    return order;
}

void PmProfilePixelRenumber::update(const QVariantList& pixels, bool fresh) {
    // Only a fresh call replaces the copies and the "Original" labels. The call from
    // autoRenumber() passes editedPixels_ itself and leaves both alone.
    if (fresh) {
        origPixels_ = pixels;
        editedPixels_ = pixels;
    }
    const std::vector<int> order = addressOrder();
    qint64 total = 0;
    for (const QVariant& p : editedPixels_) total += count(p);
    // No pixels: there is no range to show or renumber.
    const bool any = !order.empty();
    fromAddr_->setEnabled(any);
    ok_->setEnabled(any);
    // The range ends at the last channel of the pixel with the highest start: a pixel at 10 with 3
    // channels ends at 12.
    const qint64 low = any ? address(editedPixels_[order.front()]) : 0;
    const qint64 high = any ? address(editedPixels_[order.back()]) + count(editedPixels_[order.back()]) - 1 : 0;
    if (fresh) {
        numberOfPixels_->setText(QString::number(editedPixels_.size()));
        numberOfAddresses_->setText(QString::number(total));
        fromAddr_->setText(QString::number(low));
        origFromAddr_->setText(QString::number(low));
        showHigh(origToAddr_, high);
    }
    showHigh(toAddr_, high);
}

QString PmProfilePixelRenumber::presentStart() const {
    const std::vector<int> order = addressOrder();
    return order.empty() ? QString() : QString::number(address(editedPixels_[order.front()]));
}

bool PmProfilePixelRenumber::autoRenumber() {
    const std::vector<int> order = addressOrder();
    if (order.empty()) return true;
    const QString present = presentStart();
    // Where the pixels would land decides about a number (the alerts
    // below), so any whole number is taken as far as that; a text that is
    // none is refused as it is.
    const NumberReading typed = PmDialogKit::readNumber(
        fromAddr_, NumberReader::integer(std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max())
                       .clamping());
    if (!typed.ok) {
        PmDialogKit::alert(this, QMessageBox::Warning, "Cannot Readdress",
                           PmDialogKit::refusal(fromAddr_, typed), {"OK"});
        fromAddr_->setText(present);
        return false;
    }
    const qint64 start = typed.integer();
    // The sum is kept in 64 bits, so a start near the 32-bit maximum plus the counts cannot wrap
    // round before the range test.
    qint64 v = start;
    // After each pixel v is the next free address and v - 1 the pixel's last one. With start 2040
    // and three pixels of 4 channels the ends are 2043, 2047 and 2051, so the third is refused.
    // Nothing has been written by then, so a refusal only has to restore the field.
    for (int i : order) {
        v += count(editedPixels_[i]);
        // The first pixel's own start counts too: a pixel of several
        // channels must not begin at 0 because it ends at 1 or above.
        if (v - 1 < 1 || v - 1 > kMaxProfileAddress || start < 1) {
            PmDialogKit::alert(this, QMessageBox::Warning, "Cannot Readdress",
                               v - 1 < 1 || start < 1 ? "The readdressing operation results in pixels using addresses below 1"
                                         : "The readdressing operation results in pixels using addresses above 2048",
                               {"OK"});
            fromAddr_->setText(present);
            return false;
        }
    }
    fromAddr_->setText(QString::number(start));
    update(editedPixels_, false);
    applyDelta(start);
    return true;
}

// The order is worked out once, before the first write, so changing addresses cannot disturb the
// walk. Start 5 with counts 3, 3, 4 gives 5, 8 and 11 and shows 14 as the end. Gaps between the
// old addresses disappear.
void PmProfilePixelRenumber::applyDelta(qint64 start) {
    qint64 a = start;
    for (int i : addressOrder()) {
        QVariantMap pixel = editedPixels_[i].toMap();
        pixel.insert("pix_addr", a);
        a += count(pixel);
        editedPixels_[i] = pixel;
    }
    showHigh(toAddr_, a - 1);
}

bool PmProfilePixelRenumber::changed() const {
    for (qsizetype i = 0; i < origPixels_.size() && i < editedPixels_.size(); ++i)
        if (origPixels_[i] != editedPixels_[i]) return true;
    return false;
}

void PmProfilePixelRenumber::saveChanges(bool save) {
    saveChanges_ = save;
    // Pixels are matched by index, so the caller's list must keep its order while the dialog is
    // open. Only "pix_addr" is written; the other entries of the caller's maps stay as they are.
    if (save && target_)
        for (qsizetype i = 0; i < target_->size() && i < editedPixels_.size(); ++i) {
            QVariantMap pixel = (*target_)[i].toMap();
            pixel.insert("pix_addr", address(editedPixels_[i]));
            (*target_)[i] = pixel;
        }
    origPixels_.clear();
    editedPixels_.clear();
    // Cancel also ends in accept(), so the dialog's result code does not tell the two buttons
    // apart; saveChanges_ does.
    accept();
}
