#pragma once

#include "foundation/NumberReader.h"
#include "platform/PlistNode.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class VEditableTextField;

// The "Re-Address Screen Controls" dialog: packs a screen's DMX controls
// into consecutive addresses from a chosen start and can move them all to
// one universe. Only copies change until OK, so Cancel leaves the document
// as it was. Main thread only.
class ImageRemapControlsRenumber : public QDialog {
public:
    explicit ImageRemapControlsRenumber(QWidget* parent = nullptr);
    ~ImageRemapControlsRenumber() override;

    // Runs the dialog over a screen's "controls"; true when OK changed them.
    static bool modalDialog(const PlistNode::Ptr& controls, const PlistNode::Ptr& universes,
                            QWidget* parent = nullptr);

    // Addresses a control of this format and parameter occupies.
    static int requiredAddresses(qint64 format, qint64 parameter);

    // Sets the dialog up for `controls` (the document's own array).
    void setControls(const PlistNode::Ptr& controls, const PlistNode::Ptr& universes);
    // Renumbers the copies from the start field (1-based) in address order
    // (sort choice 0) or the screen's order (1); false, with an alert and the
    // start field reset, when they would run past address 512.
    bool autoRenumber(int sortChoice);
    // OK: writes the copies' addresses and universes back when any changed;
    // returns whether they did.
    bool commit();

    QLineEdit* fromAddress() const;
    QComboBox* sortOrder() const { return toSortOrderPopup_; }
    QComboBox* universeChoice() const { return toUniverseAssignPopup_; }
    QString lastAddressText() const;
    bool lastAddressInRed() const { return toToAddrRed_; }
    int numberOfAddresses() const { return totalAddresses_; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Renumbers from the start field unless that start is already applied;
    // false, with the alert, when the field holds no start that fits.
    bool applyShownStart();
    std::vector<int> order(int sortChoice) const;
    void update(bool setup);
    void showLast(int address);
    // The start field's text after its arithmetic, read as a start address.
    NumberReading typedStart() const;
    // "To:" follows the start as it is typed, before it is applied.
    void previewLast();

    PlistNode::Ptr origControls_;
    PlistNode::Ptr universes_;
    std::vector<PlistNode::Ptr> editedControls_;
    int totalAddresses_ = 0;
    // The start field's text the copies were last numbered from.
    QString appliedStart_;
    bool refusing_ = false;
    bool toToAddrRed_ = false;

    QLabel* toNumberOfControls_;
    QLabel* toNumberOfAddresses_;
    QLabel* toOrigFromAddr_;
    QLabel* toOrigToAddr_;
    VEditableTextField* toFromAddr_;
    QLabel* toToAddr_;
    QComboBox* toSortOrderPopup_;
    QComboBox* toUniverseAssignPopup_;
    QPushButton* toOkayButton_;
    QPushButton* toCancelButton_;
};
