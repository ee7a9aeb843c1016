#pragma once

#include <QDialog>
#include <QVariantList>

#include <memory>
#include <vector>

class PmFixture;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class VEditableTextField;

// The rename dialog: gives the selected fixtures new names in one go (a
// text removed, a text appended, a running number in front and/or behind,
// zero-padded to the width of a '#' pattern). Works on copies; OK writes the
// names back. One dialog for the process; its fields keep their text between
// runs.
class PmFixtureRename : public QDialog {
public:
    // True when OK (or reset) wrote names back to the selected fixtures.
    static bool modalDialog(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles,
                            QWidget* parent = nullptr);
    static PmFixtureRename& shared(QWidget* parent = nullptr);

    // The pad width: the number of '#' in a pattern.
    static int countInstanceInString(const QString& pattern);
    // The start number: the pattern stripped of non-digits at both ends.
    static int startNumber(const QString& pattern);
    QString renameOneFixture(QString name, int numPrefix, int prefixPadCount, int numSuffix, int suffixPadCount) const;

    // Fills the dialog from the given fixtures (fresh copies).
    void update(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles);
    void renameSelectedFixtures(int sortIndex);
    void updateExampleText();
    void resetName();
    void saveChanges(bool save);
    bool saved() const { return saveChanges_; }
    QString exampleText() const;

private:
    explicit PmFixtureRename(QWidget* parent);
    void actionProc(QObject* sender);

    std::vector<PmFixture*> origFixtures_;
    std::vector<std::unique_ptr<PmFixture>> editedFixtures_;
    std::vector<PmFixture*> selectedFixtures_;
    bool saveChanges_ = false;
    QLabel* numberOfFixtures_;
    QComboBox* sortOrder_;
    VEditableTextField *removeText_, *appendText_, *prefixPattern_, *suffixPattern_;
    QCheckBox *prefixBox_, *suffixBox_;
    QLabel* example_;
    QPushButton *ok_, *cancel_, *resetName_;
};
