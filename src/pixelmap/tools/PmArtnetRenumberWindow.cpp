/*
 * Runs the modal dialog in which the operator re-addresses the selected fixtures. modalDialog()
 * reuses one window: start() creates a PmArtnetRenumber for the call and shows its values, and the
 * fields and buttons then report to actionProc(). That method reads the fields into the renumber
 * object, lets it change its copies and shows the result through showFields(). The outcome is
 * taken from saved() and not from the dialog's result code, and the renumber object lives just as
 * long as the dialog is open.
 */
#include "pixelmap/tools/PmArtnetRenumberWindow.h"

#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/controls/VEditableTextField.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/tools/PmDialogKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

namespace {

// A negative count means that conflicts are not counted for this option.
QString conflictText(int32_t n) { return n < 0 ? QStringLiteral("N/A") : QString::number(n); }

// A highest address past the universe shows in red.
void showAddress(QLabel* label, int32_t address) {
    label->setText(QString::number(address));
    // The DMX and merge ends are already carried into the next universe when they arrive here, but
    // a tracking end is not: a 16-bit address of 512 ends at 513 and turns red. The normal colour
    // is set explicitly so that an earlier red goes away.
    label->setStyleSheet(address >= 513 ? QStringLiteral("color: red;")
                                         : QStringLiteral("color: %1;").arg(dimTextColor().name()));
}

}  // namespace

// The window is created at the first call and kept, so the parent given in later calls has no
// effect.
PmArtnetRenumberWindow& PmArtnetRenumberWindow::shared(QWidget* parent) {
    static PmArtnetRenumberWindow* window = nullptr;
    if (!window) window = new PmArtnetRenumberWindow(parent);
    return *window;
}

bool PmArtnetRenumberWindow::modalDialog(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles,
                                         int32_t option, QWidget* parent) {
    PmArtnetRenumberWindow& window = shared(parent);
    window.start(fixtures, profiles, option);
    PmDialogKit::initDimText(&window);
    window.exec();
    // The answer must be read before the renumber object is dropped. If the dialog is closed
    // without OK or Cancel, saveChanges() has not run, so this is false and the given fixtures are
    // untouched.
    const bool saved = window.renumber_ && window.renumber_->saved();
    // Dropping the object also drops the borrowed fixture pointers, so none are kept between two
    // uses of the window.
    window.renumber_.reset();
    return saved;
}

// Builds the widgets for all three options once; start() later shows those that the chosen option
// needs. Values are filled in by showFields(), so the fields are still empty here.
PmArtnetRenumberWindow::PmArtnetRenumberWindow(QWidget* parent) : QDialog(parent) {
    using namespace PmDialogKit;
    setObjectName("PmArtnetRenumber");
    setModal(true);
    // Light text on the dark panel.
    setStyleSheet("QDialog { background: black; } QLabel, QCheckBox, QGroupBox { color: rgb(220, 220, 220); }");
    auto* top = new QVBoxLayout(this);
    auto* counts = new QHBoxLayout;
    numberOfFixtures_ = valueLabel(this, "numberOfFixtures");
    numberOfAddresses_ = valueLabel(this, "numberOfAddresses");
    counts->addWidget(new QLabel("Fixtures:", this));
    counts->addWidget(numberOfFixtures_);
    counts->addWidget(new QLabel("Addresses:", this));
    counts->addWidget(numberOfAddresses_);
    top->addLayout(counts);

    auto* ranges = new QGridLayout;
    ranges->addWidget(new QLabel("Universe", this), 0, 1);
    ranges->addWidget(new QLabel("Address", this), 0, 2);
    ranges->addWidget(new QLabel("Original From:", this), 1, 0);
    // The widget pointers are assigned inside the calls, here and below. Value labels are for
    // display; number fields can be edited and are connected further down.
    ranges->addWidget(origFromUniv_ = valueLabel(this, "origFromUniv"), 1, 1);
    ranges->addWidget(origFromAddr_ = valueLabel(this, "origFromAddr"), 1, 2);
    ranges->addWidget(new QLabel("Original To:", this), 2, 0);
    ranges->addWidget(origToUniv_ = valueLabel(this, "origToUniv"), 2, 1);
    ranges->addWidget(origToAddr_ = valueLabel(this, "origToAddr"), 2, 2);
    ranges->addWidget(new QLabel("From:", this), 3, 0);
    ranges->addWidget(fromUniv_ = numberField(this, "fromUniv"), 3, 1);
    ranges->addWidget(fromAddr_ = numberField(this, "fromAddr"), 3, 2);
    ranges->addWidget(new QLabel("To:", this), 4, 0);
    ranges->addWidget(toUniv_ = valueLabel(this, "toUniv"), 4, 1);
    ranges->addWidget(toAddr_ = valueLabel(this, "toAddr"), 4, 2);
    ranges->addWidget(new QLabel("Gap between fixtures:", this), 5, 0);
    ranges->addWidget(fixtureOffset_ = numberField(this, "fixtureOffset"), 5, 1);
    top->addLayout(ranges);

    // Builds one box with two counts and hands the labels back through the reference parameters.
    // Both boxes share this layout, so before and after line up for comparison.
    auto conflictBox = [this](const QString& title, const QString& name, QLabel*& within, QLabel*& others) {
        auto* box = new QGroupBox(title, this);
        box->setObjectName(name);
        auto* grid = new QGridLayout(box);
        grid->addWidget(new QLabel("Conflicts within selection:", box), 0, 0);
        grid->addWidget(within = PmDialogKit::valueLabel(box, name + "Within"), 0, 1);
        grid->addWidget(new QLabel("Conflicts with non-selected:", box), 1, 0);
        grid->addWidget(others = PmDialogKit::valueLabel(box, name + "Others"), 1, 1);
        return box;
    };
    origConflictBox_ = conflictBox("Before", "origConflicts", origConflictsWithin_, origConflictsWithOthers_);
    newConflictBox_ = conflictBox("After", "newConflicts", conflictsWithin_, conflictsWithOthers_);
    top->addWidget(origConflictBox_);
    top->addWidget(newConflictBox_);

    trackingBox_ = new QGroupBox("Tracking", this);
    trackingBox_->setObjectName("trackingParams");
    auto* tracking = new QGridLayout(trackingBox_);
    tracking->addWidget(new QLabel("Min:", trackingBox_), 0, 0);
    tracking->addWidget(trackingMin_ = numberField(trackingBox_, "trackingMin"), 0, 1);
    tracking->addWidget(new QLabel("Max:", trackingBox_), 0, 2);
    tracking->addWidget(trackingMax_ = numberField(trackingBox_, "trackingMax"), 0, 3);
    tracking->addWidget(new QLabel("Planes:", trackingBox_), 1, 0);
    // A text field and not a number field, because the text itself is kept and may be empty.
    tracking->addWidget(trackingPlanes_ = textField(trackingBox_, "trackingPlanes"), 1, 1);
    tracking->addWidget(new QLabel("Type:", trackingBox_), 1, 2);
    tracking->addWidget(trackingType_ = numberField(trackingBox_, "trackingType"), 1, 3);
    // The check box has no connection of its own: its state is taken by readEditableFields() at
    // the next action.
    tracking->addWidget(tracking16Bit_ = new QCheckBox("16-bit", trackingBox_), 2, 0, 1, 2);
    tracking16Bit_->setObjectName("tracking16Bit");
    tracking->addWidget(trackingSet_ = new QPushButton("Set", trackingBox_), 2, 3);
    trackingSet_->setObjectName("trackingSet");
    top->addWidget(trackingBox_);

    auto* sortRow = new QHBoxLayout;
    sortOrderLabel_ = new QLabel("Renumber order:", this);
    // The popup also has no connection; its index is read when Auto Renumber is pressed.
    sortOrder_ = sortOrderPopup(this);
    autoRenumber_ = new QPushButton("Auto Renumber", this);
    autoRenumber_->setObjectName("autoRenumber");
    copyUnivAddr_ = new QPushButton("Copy Universe/Address", this);
    copyUnivAddr_->setObjectName("copyUnivAddr");
    sortRow->addWidget(sortOrderLabel_);
    sortRow->addWidget(sortOrder_);
    sortRow->addWidget(autoRenumber_);
    sortRow->addWidget(copyUnivAddr_);
    top->addLayout(sortRow);

    auto* buttons = new QHBoxLayout;
    revert_ = new QPushButton("Revert", this);
    revert_->setObjectName("revert");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("ok");
    ok_->setAutoDefault(false);
    buttons->addWidget(revert_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    top->addLayout(buttons);

    // The names the refusals give the fields.
    fromUniv_->setAccessibleName("From universe");
    fromAddr_->setAccessibleName("From address");
    fixtureOffset_->setAccessibleName("Gap between fixtures");
    trackingMin_->setAccessibleName("Tracking min");
    trackingMax_->setAccessibleName("Tracking max");
    trackingType_->setAccessibleName("Tracking type");
    trackingPlanes_->setAccessibleName("Tracking planes");
    for (VEditableTextField* f : {fromUniv_, fromAddr_, fixtureOffset_, trackingMin_, trackingMax_, trackingPlanes_,
                                  trackingType_})
        QObject::connect(f, &VEditableTextField::action, this, [this, f] { actionProc(f); });
    // Qt makes buttons in a dialog auto-default, so Return in a field could press one of them.
    // Turning that off leaves Return to finish the edit in the field.
    for (QPushButton* b : {trackingSet_, autoRenumber_, copyUnivAddr_, revert_, cancel_, ok_}) {
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [this, b] { actionProc(b); });
    }
}

// Prepares the shared window for one use. Everything that depends on the option is set again each
// time, since the previous use may have had another one.
void PmArtnetRenumberWindow::start(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles,
                                   int32_t option) {
    option_ = option;
    // Creating the object copies the fixtures and works out the range and conflicts, so it must
    // come before showFields().
    renumber_ = std::make_unique<PmArtnetRenumber>(fixtures, profiles, option);
    const bool tracking = option == PmArtnetRenumber::Tracking;
    setWindowTitle(option == PmArtnetRenumber::Dmx     ? "Re-Address Multiple Fixtures"
                   : option == PmArtnetRenumber::Merge ? "Re-Address Merge Univ & Merge Addr for Multiple Fixtures"
                                                       : "Re-Address Tracking for Multiple Fixtures");
    resize(460, tracking ? 650 : 550);
    // Tracking swaps the conflict boxes and the sort order for its own box of parameters.
    origConflictBox_->setVisible(!tracking);
    newConflictBox_->setVisible(!tracking);
    sortOrder_->setVisible(!tracking);
    sortOrderLabel_->setVisible(!tracking);
    trackingBox_->setVisible(tracking);
    copyUnivAddr_->setVisible(option == PmArtnetRenumber::Merge);
    showFields(true);
}

// Copies the values of the renumber object into the widgets and needs that object to exist. A
// fresh call fills everything; otherwise the "before" values, the gap and the tracking fields are
// left alone, since the renumbering does not change them.
void PmArtnetRenumberWindow::showFields(bool fresh) {
    const PmArtnetRenumber& r = *renumber_;
    // Every refresh starts the order over from its first item, after an
    // edit or an auto-renumber as when the dialog opens.
    sortOrder_->setCurrentIndex(0);
    // Nothing selected: nothing to re-address, so nothing may be pressed.
    const bool any = r.numberOfFixtures > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{fromUniv_, fromAddr_, fixtureOffset_, autoRenumber_, trackingSet_,
                                                      copyUnivAddr_, ok_})
        w->setEnabled(any);
    // This part belongs to opening and Revert, the two moments when the renumber object has been
    // filled anew from the given fixtures.
    if (fresh) {
        numberOfFixtures_->setText(QString::number(r.numberOfFixtures));
        numberOfAddresses_->setText(QString::number(r.numberOfAddresses));
        origFromUniv_->setText(QString::number(r.origFromUniv));
        origFromAddr_->setText(QString::number(r.origFromAddr));
        origToUniv_->setText(QString::number(r.origToUniv));
        showAddress(origToAddr_, r.origToAddr);
        origConflictsWithin_->setText(conflictText(r.origConflictsWithinSelection));
        origConflictsWithOthers_->setText(conflictText(r.origConflictsWithNonSelected));
        fixtureOffset_->setText(QString::number(r.fixtureOffset));
        trackingMin_->setText(QString::number(r.trackingMin));
        trackingMax_->setText(QString::number(r.trackingMax));
        trackingType_->setText(QString::number(r.trackingType));
        trackingPlanes_->setText(r.trackingScale);
        tracking16Bit_->setChecked(r.tracking16Bit);
    }
    // These change with every move or renumbering, so they are shown on each refresh.
    fromUniv_->setText(QString::number(r.fromUniv));
    fromAddr_->setText(QString::number(r.fromAddr));
    toUniv_->setText(QString::number(r.toUniv));
    showAddress(toAddr_, r.toAddr);
    conflictsWithin_->setText(conflictText(r.conflictsWithinSelection));
    conflictsWithOthers_->setText(conflictText(r.conflictsWithNonSelected));
}

// Gives the accepted range of a number field, which depends on the option and, for DMX, on the
// protocol. The final return serves the tracking min and max; the planes text has its own reader
// in readEditableFields().
NumberReader PmArtnetRenumberWindow::reader(const VEditableTextField* field) const {
    using R = PmPatchRanges;
    if (field == fromUniv_) {
        if (option_ == PmArtnetRenumber::Merge)
            return NumberReader::integer(0, R::kMaxMergeUniverse);
        if (option_ == PmArtnetRenumber::Tracking)
            return NumberReader::integer(0, R::kMaxTrackingUniverse);
        // The selection's universes are those of its fixtures' protocol.
        const auto& selected = renumber_->selectedFixtures();
        // The first selected fixture stands for the whole selection, and an empty selection falls
        // back to the Art-Net range.
        return R::universeReader(selected.empty()
                                     ? kPmProtocolArtNet
                                     : protocolForString(selected.front()->mProtocol()));
    }
    if (field == fromAddr_) return R::addressReader();
    // A gap of a whole universe or more leaves no fixture in the next one.
    if (field == fixtureOffset_) return NumberReader::integer(0, R::kMaxAddress - 1);
    if (field == trackingType_) return NumberReader::integer(0, R::kMaxTrackingType);
    return NumberReader::integer(0, R::kMaxTrackingLevel);
}

// Takes the texts into the renumber object in two steps: check everything, then store everything.
// It returns false after telling the operator what was refused, and the caller must then stop. It
// does not move any fixture; that is left to the caller.
bool PmArtnetRenumberWindow::readEditableFields() {
    PmArtnetRenumber& r = *renumber_;
    // Every field is read before any is taken: one refused text leaves the
    // copies as they are, the window open, and the field shows its last
    // value again.
    const std::pair<VEditableTextField*, int32_t*> fields[] = {
        {fromUniv_, &r.fromUniv},           {fromAddr_, &r.fromAddr},
        {fixtureOffset_, &r.fixtureOffset}, {trackingMin_, &r.trackingMin},
        {trackingMax_, &r.trackingMax},     {trackingType_, &r.trackingType}};
    // Values wait here until all fields have passed. The order of the table matters: the first
    // three fields count for every option, and those from index 3 on for tracking alone.
    int32_t values[std::size(fields)];
    QStringList refusals, logged;
    const bool tracking = option_ == PmArtnetRenumber::Tracking;
    for (size_t i = 0; i < std::size(fields); ++i) {
        auto [field, value] = fields[i];
        // Starts with the current value, so a field that is skipped below writes back what was
        // already there.
        values[i] = *value;
        // A field that still shows its value is not read again (a document
        // may hold a patch these ranges refuse); the tracking fields only
        // count where they show.
        const bool trackingField = i >= 3;
        if (field->text() == QString::number(*value) || (trackingField && !tracking)) continue;
        const NumberReading reading = PmDialogKit::readNumber(field, reader(field));
        if (reading.ok) {
            values[i] = int32_t(reading.integer());
            continue;
        }
        // Refusals are collected so that one message names all bad fields. The log text is made
        // from the field, so it has to come before the old value is put back.
        refusals << PmDialogKit::refusal(field, reading);
        logged << PmDialogKit::refusalForLog(field, reader(field));
        field->setText(QString::number(*value));
    }
    // The planes text is kept (none is none); its whole part is the
    // tracking scale, as in the patch list.
    QString planes = trackingPlanes_->text().trimmed();
    // An unchanged or empty text is not checked; an empty one is a valid entry and is stored as
    // such.
    if (tracking && planes != r.trackingScale && !planes.isEmpty()) {
        const NumberReader scale = PmPatchRanges::trackingScaleReader();
        const NumberReading reading = PmDialogKit::readNumber(trackingPlanes_, scale);
        if (reading.ok) {
            // The accepted text is replaced by the form that the patch list uses for a scale.
            planes = PmPatchRanges::trackingScaleText(planes, reading.value);
        } else {
            refusals << PmDialogKit::refusal(trackingPlanes_, reading);
            logged << PmDialogKit::refusalForLog(trackingPlanes_, scale);
            trackingPlanes_->setText(r.trackingScale);
        }
    }
    if (!refusals.isEmpty()) {
        // The log writes numbers as files do, whatever the operator's notation.
        for (const QString& line : logged)
            PmLogPanel::shared().log(kOmLogWarning, QStringLiteral("Warning: ") + line);
        PmDialogKit::alert(this, QMessageBox::Warning, QStringLiteral("Invalid Entry"),
                           refusals.join(u'\n'), {"OK"});
        return false;
    }
    // A field shows the value taken, not the sum typed for it.
    for (size_t i = 0; i < std::size(fields); ++i) {
        *fields[i].second = values[i];
        // Hidden tracking fields are left alone, as their values were not read either.
        if (i < 3 || tracking) fields[i].first->setText(QString::number(values[i]));
    }
    if (tracking) trackingPlanes_->setText(planes);
    r.trackingScale = tracking ? planes : trackingPlanes_->text();
    // From here on the width counts for the next automatic tracking renumbering; existing
    // addresses keep their own width digit until then.
    r.tracking16Bit = tracking16Bit_->isChecked();
    return true;
}

// Handles every button and every finished field. Cancel and Revert come first because they must
// work even with a bad text in a field. All other senders need readable fields, then change the
// copies, and end with a refresh unless the dialog closes.
void PmArtnetRenumberWindow::actionProc(QObject* sender) {
    // The window outlives its renumber object, so a signal that arrives between two uses finds
    // none and is ignored.
    if (!renumber_) return;
    PmArtnetRenumber& r = *renumber_;
    if (sender == cancel_) {
        r.saveChanges(false);
        // Cancel closes with accept() as OK does; saveChanges(false) is what makes modalDialog()
        // answer false.
        accept();
        return;
    }
    if (sender == revert_) {
        // Rebuilds the copies from the given fixtures, so all changes since opening are lost and
        // the gap returns to 0.
        r.update(true);
        showFields(true);
        return;
    }
    // The old start is remembered because reading the fields overwrites it, and OK needs to know
    // whether it was changed.
    const int32_t fromUniv = r.fromUniv, fromAddr = r.fromAddr;
    if (!readEditableFields()) return;
    // With a start of universe 1 address 1, typing universe 3 alone moves just the universes;
    // typing address 10 as well moves both in one step. An unchanged start moves nothing.
    if (sender == ok_) {
        // A start typed without Return moves the fixtures all the same (the
        // address delta carries the universe's with it).
        if (r.numberOfFixtures > 0 && (r.fromUniv != fromUniv || r.fromAddr != fromAddr))
            r.applyDelta(r.fromAddr == fromAddr);
    }
    if (sender == fromUniv_ || sender == fromAddr_) {
        // Entering a universe leaves all addresses alone; entering an address shifts them and may
        // carry fixtures into other universes.
        if (r.numberOfFixtures > 0) r.applyDelta(sender == fromUniv_);
    } else if (sender == autoRenumber_) {
        r.autoRenumber(sortOrder_->currentIndex(), [this](const QString& title, const QString& text) {
            // The alert answers with the position of the pressed button, so 0 is "OK" and anything
            // else stops the renumbering.
            return PmDialogKit::alert(this, QMessageBox::Warning, title, text, {"OK", "Cancel"}) == 0;
        });
    } else if (sender == ok_) {
        // Any pending move was applied above, so the copies are final when they are written back.
        // The return skips the refresh, since the copies no longer exist after this call.
        r.saveChanges(true);
        accept();
        return;
    } else if (sender == trackingSet_) {
        r.setTrackingParams();
    } else if (sender == copyUnivAddr_) {
        // The copy also sets the from fields to the new merge start, and the refresh below shows
        // it. The report appears even when nothing could be copied.
        const QString text = r.copyUnivAddrToMergeUnivAddr();
        PmDialogKit::alert(this, QMessageBox::Warning, "Copy Universe/Address", text, {"OK"});
    } else {
        // The gap and the tracking fields end here: their values are stored for a later button
        // press and no fixture moves. Without a refresh the chosen sort order stays selected.
        return;
    }
    // Not a fresh refresh, so the "before" values stay as they were when the dialog opened.
    showFields(false);
}
