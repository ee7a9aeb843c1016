#pragma once

#include "foundation/NumberReader.h"
#include "pixelmap/tools/PmArtnetRenumber.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class VEditableTextField;

// The re-addressing dialog: shows a PmArtnetRenumber and feeds it the
// operator's entries. One dialog for the process, reused for every run.
class PmArtnetRenumberWindow : public QDialog {
public:
    // Runs the dialog modally over `fixtures` (all of the map; the selected
    // ones are re-addressed) in `option`; true when OK wrote changes back.
    static bool modalDialog(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles,
                            int32_t option, QWidget* parent = nullptr);
    // The dialog of the process, made on first use.
    static PmArtnetRenumberWindow& shared(QWidget* parent = nullptr);

    PmArtnetRenumber* renumber() const { return renumber_.get(); }

private:
    explicit PmArtnetRenumberWindow(QWidget* parent);
    void start(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles, int32_t option);
    // Shows the core's fields; `fresh` also the range before the edit.
    void showFields(bool fresh);
    // What each number field takes, for the option and the selection.
    NumberReader reader(const VEditableTextField* field) const;
    // Takes the fields into the core; false (and said) when one is refused.
    bool readEditableFields();
    void actionProc(QObject* sender);

    std::unique_ptr<PmArtnetRenumber> renumber_;
    int32_t option_ = 0;
    QLabel* numberOfFixtures_;
    QLabel* numberOfAddresses_;
    QPushButton* copyUnivAddr_;
    QLabel *origFromUniv_, *origToUniv_, *origFromAddr_, *origToAddr_;
    QLabel *origConflictsWithin_, *origConflictsWithOthers_;
    VEditableTextField *fromUniv_, *fromAddr_, *fixtureOffset_;
    QLabel *toUniv_, *toAddr_;
    QLabel *conflictsWithin_, *conflictsWithOthers_;
    QGroupBox *newConflictBox_, *origConflictBox_, *trackingBox_;
    VEditableTextField *trackingMin_, *trackingMax_, *trackingPlanes_, *trackingType_;
    QCheckBox* tracking16Bit_;
    QPushButton* trackingSet_;
    QPushButton *autoRenumber_, *revert_, *ok_, *cancel_;
    QComboBox* sortOrder_;
    QLabel* sortOrderLabel_;
};
