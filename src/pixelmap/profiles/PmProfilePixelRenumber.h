#pragma once

#include <QDialog>
#include <QVariantList>

class QLabel;
class QPushButton;
class VEditableTextField;

// The profile editor's renumber dialog: gives the chosen pixels of a profile
// consecutive addresses from a new lowest one, in address order, each pixel
// taking its channel count. Addresses within a profile run from 1 to 2048.
// Works on copies; OK writes "pix_addr" back only when something changed.
class PmProfilePixelRenumber : public QDialog {
public:
    // `pixels` are pixel dictionaries; true when their addresses changed.
    static bool modalDialog(QVariantList& pixels, QWidget* parent = nullptr);
    static PmProfilePixelRenumber& shared(QWidget* parent = nullptr);

    void update(const QVariantList& pixels, bool fresh);
    // The action of the from field: refused (with the alert) when its text
    // is no whole number (a sum included) or a pixel would leave 1..2048.
    bool autoRenumber();
    // OK: true when a copy differs from its original.
    bool changed() const;
    void saveChanges(bool save);
    const QVariantList& editedPixels() const { return editedPixels_; }

private:
    explicit PmProfilePixelRenumber(QWidget* parent);
    void applyDelta(qint64 start);
    // Indexes of the copies in address order.
    std::vector<int> addressOrder() const;
    // The lowest address of the copies, as the from field shows it.
    QString presentStart() const;

    QVariantList origPixels_;
    QVariantList editedPixels_;
    QVariantList* target_ = nullptr;
    bool saveChanges_ = false;
    QLabel *numberOfPixels_, *numberOfAddresses_, *origFromAddr_, *origToAddr_, *toAddr_;
    VEditableTextField* fromAddr_;
    QPushButton *ok_, *cancel_;
};
