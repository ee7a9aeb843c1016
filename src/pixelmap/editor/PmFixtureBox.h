#pragma once

#include "pixelmap/model/PmFixturePlacement.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PmEditorHost;
class PmContext;
class PmFixture;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The editor's fixture box: the profile to place, the tool buttons of the
// placing modes, the patch address the next fixture gets with its search,
// and the placing operations the map's clicks run (one fixture, an array,
// resequencing). Main thread only.
class PmFixtureBox : public QWidget {
public:
    explicit PmFixtureBox(PmEditorHost& editor, QWidget* parent = nullptr);

    // The profile pop-up: five fixed items (no profile, new, edit, import,
    // delete), a separator, the custom profiles, a separator, the stock ones.
    void reloadProfiles();
    static const QStringList& fixedProfileItems();
    static constexpr int kFirstProfileItem = 6;
    QString selectedProfileTitle() const;
    void setSelectedProfileTitle(const QString& title);
    // Whole-pixel placement and dragging, kept in the user default "Snap".
    bool snap() const;
    void setSnap(bool on);
    bool allowConflicts() const;
    void setAllowConflicts(bool on);

    // Tool buttons: enter their mode when a profile and a context are chosen,
    // else fall back to edit mode with a hint.
    void onAddPixelFixture(bool on);
    void onPlaceMultipleFixtures(bool on);
    void resequenceClicked(bool on);
    // The buttons show the mouse mode.
    void showFixtureMode(int mode);

    void updateFixtureBox();
    void setNextUniv(int32_t universe, int32_t address, int32_t port);
    QString nextUnivText() const;
    QString nextAddrText() const;
    // The universe of the last good next-universe text; nothing when it is
    // no universe of the context's protocol.
    std::optional<int32_t> nextUniverse() const;
    // The universe text and the address the fields stand for, as an undo
    // step keeps them: a text still being typed as the patch it reads as (a
    // sum as the number it makes), one that is no patch as the last good one.
    std::pair<QString, int32_t> nextFieldsShown() const;
    // The fields as an undo step found them.
    void setNextFields(const QString& universe, const QString& address);
    // Sets the box to the address after `basis` (the selection, the context
    // or the whole list when empty).
    void findNextAvailableAddress(std::vector<PmFixture*> basis, bool allowConflicts);
    // After the fixtures changed: another document's fixtures give the
    // proposal at once (and the next placement searches again), an empty map
    // proposes 16/1, and a proposal that a fixture now holds (unless
    // conflicts are allowed) is searched again.
    void keepProposalCurrent();

    // The array the next mode-3 click places.
    void setArrayParams(const PmFixturePlacement::ArrayParams& params) { arrayParams_ = params; }
    const PmFixturePlacement::ArrayParams& arrayParams() const { return arrayParams_; }

    // The map's clicks, at canvas points.
    void placeFixture(QPointF point);
    void placeMultipleFixtures(QPointF point);
    void resequenceFixture(QPointF point);

    QComboBox* profilePopUp() const { return profiles_; }
    QLineEdit* nextUnivField() const { return nextUniv_; }
    QLineEdit* nextAddrField() const { return nextAddr_; }
    // The nudge buttons, the zoom buttons, "Reveal obscured" and "Snap": the
    // map's own controls, which the page lays out apart from the box.
    QWidget* viewControls() const { return viewControls_; }

protected:
    // The next universe and the next address are typed as a pair: Tab goes
    // from one to the other and back, not on to the check box.
    bool focusNextPrevChild(bool next) override;

private:
    // Mode 0 or 3 when a profile and a context are chosen, else edit mode
    // with the hint.
    void enterPlacingMode(bool on, int mode, const QString& hint);
    // The selected profile and the context pixel under `point`; false (with
    // the log line) when there is no context or the point is outside it.
    bool placementTarget(QPointF point, PmContext*& context, QPointF& pixel);
    std::unique_ptr<PmFixture> makeFixture(const QString& profile, PmContext& context, QPointF pixel);
    // The patch address the universe and address fields give, or nothing
    // (said on screen) when they hold no address of the context's protocol
    // or the last search found no room.
    std::optional<PmFixturePlacement::Address> proposal();
    void applyProposal(PmFixture& fixture, const PmFixturePlacement::Address& address) const;
    void finalizeFixturePlace(PmFixture* fixture, const PmFixturePlacement::Address& address);
    // A typed universe or address that is no patch of the context's protocol
    // gives way to the last good one, and the reason is shown.
    void nextFieldEdited(QLineEdit* field);
    // The patch text `field` holds, as its field takes it; nothing, with
    // why, when it is no universe or address of the context's protocol.
    std::optional<QString> readNextField(const QLineEdit* field, QString* reason = nullptr,
                                         QString* logReason = nullptr) const;
    void refuse(const QString& reason, const QString& logReason = QString()) const;
    // A refusal of what was typed into `field`, under the field's label.
    void refuseIn(const QLineEdit* field, const QString& reason, const QString& logReason = QString()) const;
    // Very small context pixels are zoomed in on, so that the fixture just
    // placed can be seen and clicked.
    void zoomForTinyPixels(PmContext& context);
    int32_t channelCountForSearch(const std::vector<PmFixture*>& basis) const;
    bool proposalInUse() const;
    // The next-universe label names what the context's protocol patches to.
    void updateUniverseLabel();

    PmEditorHost& editor_;
    QComboBox* profiles_;
    QPushButton* place_;
    QPushButton* resequence_;
    QPushButton* placeMultiple_;
    QLabel* universeLabel_;
    QLineEdit* nextUniv_;
    QLineEdit* nextAddr_;
    QCheckBox* allowConflicts_;
    QPushButton* findNext_;
    QWidget* viewControls_;
    QCheckBox* snap_;
    PmFixturePlacement::ArrayParams arrayParams_;
    bool searchedOnce_ = false;
    QString goodUniv_ = QStringLiteral("16");
    QString goodAddr_ = QStringLiteral("1");
    QString noRoom_;
    QString proposalDocument_;
};
