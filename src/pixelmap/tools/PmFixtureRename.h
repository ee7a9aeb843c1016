#pragma once

#include "foundation/NumberReader.h"

#include <QDialog>
#include <QVariantList>

#include <memory>
#include <optional>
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
    // The start number: the pattern stripped of non-digits at both ends,
    // 0 without digits; refused (with the reason) when what remains is not
    // one whole number.
    static NumberReading startNumber(const QString& pattern);
    QString renameOneFixture(QString name, qint64 numPrefix, int prefixPadCount, qint64 numSuffix,
                             int suffixPadCount) const;

    // Fills the dialog from the given fixtures (fresh copies).
    void update(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles);
    // False, said and nothing renamed when a number pattern in use is refused.
    bool renameSelectedFixtures(int sortIndex);
    void updateExampleText();
    void resetName();
    void saveChanges(bool save);
    bool saved() const { return saveChanges_; }
    QString exampleText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Patterns {
        qint64 prefixStart = 0, suffixStart = 0;
        int prefixWidth = 0, suffixWidth = 0;
    };
    explicit PmFixtureRename(QWidget* parent);
    // The two number patterns; a pattern counts while its box is on.
    std::optional<Patterns> readPatterns(QString* reason) const;
    // What the example line says: the first fixture renamed (its two sides
    // kept for showing), or why not.
    QString example();
    // The example as the line has room for it.
    void showExample();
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
    QString exampleFull_;
    // Null unless the example is a preview.
    QString previewName_, previewRenamed_;
    QPushButton *ok_, *cancel_, *resetName_;
    QString goodPrefix_, goodSuffix_;
};
