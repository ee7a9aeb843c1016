#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "pixelmap/model/PmControl.h"

class OverlayView;
class PmProfilesHost;
class PmFixture;
class PmFixtureOverrides;
class PmProfileGridView;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QWidget;

// The fixture-profile editor of the Pixel Map tab, one window in four modes:
// 0 a new profile, 1 a copy of a built-in profile, 2 a custom profile, 3 the
// fixtures selected on the map (their attributes and overrides; the profile
// stays as it is). It edits copies and hands results back to the editor
// (PmProfilesHost); it never writes a document. Application-modal while open.
// Main thread only.
class PmProfileUI : public QDialog {
public:
    enum Mode : int32_t { kNewProfile = 0, kCopyBuiltIn = 1, kEditCustom = 2, kEditFixtures = 3 };

    explicit PmProfileUI(PmProfilesHost& editor, QWidget* parent = nullptr);
    ~PmProfileUI() override;

    // Entry points.
    void onAddNewFixProfile();
    // The named profile, or the chooser when there is no such profile.
    void onEditFixProfile(const QVariantList& profiles, const QString& selectedProfile);
    void onEditFixtures(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles);

    int32_t editMode() const { return editMode_; }
    bool changesMade() const { return changesMade_; }
    // The profile the grid and table show: the edited one, or in fixture
    // mode the one the fixtures share (empty when none).
    QVariantMap profileToDraw() const;
    const QVariantMap& editProfile() const { return editProfile_; }
    const QVariantMap& origProfile() const { return origProfile_; }
    const std::set<int>& selectedPixels() const { return selectedPixels_; }
    PmFixtureOverrides* fixtures() const { return fixtures_.get(); }
    const std::vector<PmControl>& pmControls() const { return pmControls_; }
    PmControl* pmControlForKey(const QString& key);
    PmProfileGridView* grid() const { return grid_; }
    QTableWidget* pixelTable() const { return table_; }

    // Closing by tag: 0 commit, 1 cancel, 2 save as new profile.
    void onCloseDialog(int tag, bool byKey = false);
    // The check before a profile is handed back, with its alert; true when
    // it may be saved.
    bool sanityCheckProfile(const QVariantMap& profile);

    // Pixel generation and single pixels.
    void onGeneratePixelArray();
    void addPixel();
    void deletePixel();
    // The delete key in the pixel table or the grid.
    void deleteKeyPressed();
    // The grid's mouse: a press (view point), the drag and the release.
    void editModeMouseDown(QPointF point, bool shift);
    void editModeMouseDragged(QPointF point);
    void editModeMouseUp();
    void changePixelType(int32_t type);
    // The pixel-type menu of the table's "type" cells, rebuilt from the
    // generator's pixel-type pop-up each time it opens; its items change
    // every selected pixel. Shown under the row's cell.
    QMenu* showPixelTypeMenu(int row);
    QMenu* pixelTypeMenu() const { return typeMenu_; }
    // Table cells by column ("addr", "label", "park") for a row.
    void setPixelCell(int row, const QString& column, const QString& text);
    void revertPixelRow(int row);
    // A double click on the "addr" column over several selected rows:
    // renumbers those pixels through PmProfilePixelRenumber.
    void runPixelRenumberDialog(const std::set<int>& rows);
    // Whether the editor's window is running modally.
    bool isRunning() const { return running_; }

    // Every alert goes through here: the title, the text and the buttons in
    // order; answers the index chosen.
    int alert(const QString& title, const QString& text, const QStringList& buttons, bool critical = true);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The pixel table's mouse: pop-up "type" cells and the renumbering
    // double click.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildFixtureBox();
    QWidget* buildProfileBox();
    QWidget* buildGeneratorBox();
    QWidget* buildPixelBox();
    void addControl(QWidget* control, const QString& key, int type, QLabel* label);
    void clearAll();
    void enterEditProfileWithMode(int32_t mode, bool revert);
    void startEditMode(int32_t mode, bool revert);
    int32_t startEditingProfile(QVariantMap& profile);
    void populateEditProfile();
    void showValuesForProfile();
    void updatePmControlForKey(const QString& key);
    void showValue(PmControl& c, const QVariant& value, bool found);
    void styleControl(PmControl& c, bool changed, bool mixed, bool overridden);
    void onFieldEdited(QWidget* control);
    void clearButtonClicked(PmControl& c);
    void revertProfileToOriginal();
    void revertFixturesToOriginal();
    void updateFixtureMode();
    void fixtureSettingChanged(QWidget* control);
    void editProfileButtonClicked();
    void fixtureReAddressClicked(int option);
    void saveFixtureChanges();
    void updateChangesMade(bool changed);
    void updateAll();
    // After a renumber: total channels grow by what the last channel grew.
    void updateAllPixelData();
    void reloadTable();
    void updateTableSelection();
    void refitGrid(bool allowShrinkage);
    void setEnabledControl(QWidget* w, bool on);
    // The grid and its overlay (the snap box) show and hide together.
    void showGrid(bool shown);
    // The value a control sets; null for a number field whose text is no
    // value of it (a text still being typed), which then changes nothing.
    QVariant controlValue(const PmControl& c) const;
    void close();

    // Typed numbers. The value a number field's text sets (a universe as its
    // stored text, a tuning value as "r,g,b"); null, with the reason, when
    // the text is not one; `logReason` gets the reason as the log writes it
    // (a sum's result in C notation). Null too for a field that takes no
    // number.
    QVariant typedValue(QLineEdit* field, QString* reason = nullptr, QString* logReason = nullptr) const;
    bool readsNumbers(const QLineEdit* field) const;
    // The end of an edit of a field: a text its number field cannot take is
    // said on screen and the field shows its last good text again, and the
    // edit goes no further (false).
    bool acceptTyped(QLineEdit* field);
    // Says why a text was refused: in the note line and, for a field, in a
    // pop-over at the field, since the note line lies far below most of
    // them. `logReason`, when given, is what the log writes.
    void refuse(const QString& reason, QWidget* field = nullptr, const QString& logReason = QString());
    // The refusal goes once a value is taken, or the window closes.
    void withdrawRefusal();
    // What the operator reads beside a number field ("Universe").
    QString fieldName(const QLineEdit* field) const;
    // The text a field shows for a value it took: a sum as the number it
    // made, a number past its limit as the limit.
    QString shownText(const QLineEdit* field, const QVariant& value) const;
    // A number field's last good text is what the editor last showed in it
    // or last took from it.
    void watchNumberField(QLineEdit* field);
    // A grid side from its field; 0 while the field holds no value.
    int32_t gridSide(QLineEdit* field) const;

    PmProfilesHost& editor_;
    int32_t editMode_ = 0;
    QVariantMap origProfile_;
    QVariantMap editProfile_;
    bool changesMade_ = false;
    std::set<int> selectedPixels_;
    std::unique_ptr<PmFixtureOverrides> fixtures_;
    std::vector<PmControl> pmControls_;
    int32_t preRenumberLastAddr_ = 0;
    bool updating_ = false;
    bool open_ = false;
    bool running_ = false;
    // The table's selection when a press landed on it, for a double click
    // that the press would otherwise have narrowed to one row.
    std::set<int> pressSelection_;
    QElapsedTimer pressTime_;
    QPointer<QMenu> typeMenu_;
    // A press on OK or Save As New that ended a field's editing with a
    // refusal leaves the window open for the refusal to be read. Whoever
    // ended the editing (the focus moving to the button, or the program's
    // click-elsewhere, which takes the focus from the field first), the
    // refusal came while that press was being handled: `refusedThisEvent_`
    // holds until control returns to the event loop.
    bool closeHeld_ = false;
    bool refusedThisEvent_ = false;

    // Drag state of the grid.
    bool dragging_ = false;
    bool dragHit_ = false;
    QPointF downPoint_;
    std::vector<QPointF> notedPositions_;

    // Fixture box.
    QLineEdit* fixtureName_ = nullptr;
    QLineEdit* fixtureGroup_ = nullptr;
    QLineEdit* fixtureUniverse_ = nullptr;
    QLabel* fixtureUniverseLabel_ = nullptr;
    QLineEdit* fixtureAddress_ = nullptr;
    QPushButton* fixtureReAddressButton_ = nullptr;
    QLineEdit* editProfRotation_ = nullptr;
    QComboBox* fixtureMergeType_ = nullptr;
    QLineEdit* fixtureMergeUniv_ = nullptr;
    QLineEdit* fixtureMergeAddr_ = nullptr;
    QPushButton* fixtureMergeReAddressButton_ = nullptr;
    QWidget* fixtureBox_ = nullptr;
    // Profile box.
    QStackedWidget* nameStack_ = nullptr;
    QLineEdit* editProfName_ = nullptr;
    QComboBox* editProfReference_ = nullptr;
    QLineEdit* editProfLevel_ = nullptr;
    QLineEdit* editProfCieFactor_ = nullptr;
    QComboBox* editProfCieWhitePoint_ = nullptr;
    QComboBox* editProfCieLinearFunc_ = nullptr;
    QCheckBox* enableProfRgbw2WhiteTuning_ = nullptr;
    QCheckBox* enableProfAmberWhitePoint_ = nullptr;
    QCheckBox* enableProfLimeWhitePoint_ = nullptr;
    QLineEdit* editProfRgbw2WhiteTuning_ = nullptr;
    QLineEdit* editProfAmberWhitePoint_ = nullptr;
    QLineEdit* editProfLimeWhitePoint_ = nullptr;
    QComboBox* editProfMask_ = nullptr;
    QComboBox* editProfRefresh_ = nullptr;
    QComboBox* editProfSlewRate_ = nullptr;
    // Generator.
    QWidget* generatorBox_ = nullptr;
    QLineEdit* editProfFixtureWidth_ = nullptr;
    QLineEdit* editProfFixtureHeight_ = nullptr;
    QLineEdit* editProfPixelWidth_ = nullptr;
    QLineEdit* editProfPixelHeight_ = nullptr;
    QComboBox* editProfPixelType_ = nullptr;
    QComboBox* editProfShape_ = nullptr;
    QLineEdit* editProfStartAddress_ = nullptr;
    QLineEdit* editProfAddedPixelOffset_ = nullptr;
    QComboBox* editProfScanOrigin_ = nullptr;
    QComboBox* editProfScanDir_ = nullptr;
    QComboBox* editProfSequence_ = nullptr;
    QLineEdit* editProfTotalChannels_ = nullptr;
    QLineEdit* editProfFill_ = nullptr;
    QPushButton* generate_ = nullptr;
    // Pixel data.
    QGroupBox* pixelDataBox_ = nullptr;
    QLabel* editProfPixelDataTitle_ = nullptr;
    QTableWidget* table_ = nullptr;
    PmProfileGridView* grid_ = nullptr;
    QHash<const QLineEdit*, QString> goodText_;
    QPushButton* addPixel_ = nullptr;
    QPushButton* deletePixel_ = nullptr;
    QPushButton* modeProfile_ = nullptr;
    QPushButton* modeOverrides_ = nullptr;
    QWidget* pixelMode_ = nullptr;
    QCheckBox* toSnapButton_ = nullptr;
    // Buttons.
    QPushButton* editProfileButton_ = nullptr;
    QPushButton* clearOverrides_ = nullptr;
    QPushButton* revert_ = nullptr;
    QPushButton* commit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* saveAsNew_ = nullptr;
    // Why the last typed text was refused.
    QLabel* note_ = nullptr;
    QPointer<OverlayView> refusalPopOver_;
};
