/*
 * Puts new fixtures on the map and gives fixtures their universe and address, one after another.
 * The tool buttons choose the editor's mode; a map point then goes to placeFixture,
 * placeMultipleFixtures or resequenceFixture, which take the patch from proposal(), apply it and
 * search for the one after it. The last accepted texts (goodUniv_, goodAddr_) and the reason a
 * search found no room (noRoom_) are shared by all of this and change together in setNextFields.
 * Changes to the document run between markUndo and addUndo.
 */
#include "pixelmap/editor/PmFixtureBox.h"

#include "pixelmap/model/PixelMapProfiles.h"

#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmMapMouseEditing.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/editor/PmEditorHost.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmPatchRanges.h"
#include "pixelmap/session/PmSessionServices.h"
#include "pixelmap/model/PmValueCategory.h"
#include "platform/ParallelWalk.h"
#include "platform/UserDefaults.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <tuple>

namespace {

const QString kSnapKey = QStringLiteral("Snap");
const QString kNoProfile = QStringLiteral("No Profile");
// Used for the label on the panel and by refuseIn, so a refusal names the field just as the panel
// does.
const QString kAddressLabel = QStringLiteral("Address:");

QPushButton* toolButton(const QString& title, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setCheckable(true);
    return b;
}

}  // namespace

PmFixtureBox::PmFixtureBox(PmEditorHost& editor, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      profiles_(new QComboBox(this)),
      place_(toolButton("Place", this)),
      resequence_(toolButton("Resequence", this)),
      placeMultiple_(toolButton("Place Multiple", this)),
      universeLabel_(new QLabel("Universe:", this)),
      nextUniv_(new QLineEdit("16", this)),
      nextAddr_(new QLineEdit("1", this)),
      allowConflicts_(new QCheckBox("Allow conflicts", this)),
      findNext_(new QPushButton("Find Next", this)),
      viewControls_(new QWidget(this)),
      snap_(new QCheckBox("Snap", viewControls_)) {
    setObjectName("fixtureBox");
    viewControls_->setObjectName("mapViewControls");
    profiles_->setObjectName("profilePopUp");
    // Long profile names must not widen the editing pane.
    profiles_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    profiles_->setMinimumContentsLength(12);
    place_->setObjectName("placeButton");
    resequence_->setObjectName("resequenceButton");
    placeMultiple_->setObjectName("placeMultipleButton");
    nextUniv_->setObjectName("nextUniverse");
    nextAddr_->setObjectName("nextAddress");
    snap_->setObjectName("snapCheckBox");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(profiles_, 0, 0, 1, 4);
    grid->addWidget(place_, 1, 0);
    grid->addWidget(placeMultiple_, 1, 1);
    grid->addWidget(resequence_, 1, 2);
    universeLabel_->setObjectName("nextUniverseLabel");
    grid->addWidget(universeLabel_, 2, 0);
    grid->addWidget(nextUniv_, 2, 1);
    grid->addWidget(new QLabel(kAddressLabel, this), 2, 2);
    grid->addWidget(nextAddr_, 2, 3);
    grid->addWidget(allowConflicts_, 3, 0, 1, 2);
    grid->addWidget(findNext_, 3, 2, 1, 2);
    // The nudge buttons (one pixel, ten with the second row) and the map's
    // view controls: they stay in view whichever tab of placement and
    // testing is chosen.
    auto* view = new QGridLayout(viewControls_);
    // These controls have a layout of their own and are not added to the box's grid, which lets
    // them be shown apart from it.
    view->setContentsMargins(4, 0, 4, 4);
    auto* nudges = new QHBoxLayout;
    // Title, step and direction, the direction in the codes of PmEditorHost::nudge. The fifth
    // entry, for example, moves ten pixels left and its button is named "nudge1_10".
    const std::tuple<const char*, int, int> steps[] = {{"\u25C0", 1, 1},  {"\u25B6", 1, 0},  {"\u25B2", 1, 2},
                                                       {"\u25BC", 1, 3},  {"\u25C0 10", 10, 1}, {"\u25B6 10", 10, 0},
                                                       {"\u25B2 10", 10, 2}, {"\u25BC 10", 10, 3}};
    for (const auto& [title, step, direction] : steps) {
        auto* b = new QPushButton(QString::fromUtf8(title), viewControls_);
        b->setMinimumWidth(20);
        // The titles' widths are ignored, so the eight buttons share the row and can shrink down
        // to the minimum of 20.
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        b->setObjectName(QStringLiteral("nudge%1_%2").arg(direction).arg(step));
        // Plain copies, because a lambda cannot portably capture structured bindings before C++20.
        const int s = step, d = direction;
        QObject::connect(b, &QPushButton::clicked, this, [this, s, d] { editor_.nudge(s, d); });
        nudges->addWidget(b);
    }
    view->addLayout(nudges, 0, 0, 1, 4);
    // Reads "zoom to\ncontext" while a context is selected.
    auto* zoomContext = new QPushButton("zoom to\nsource", viewControls_);
    zoomContext->setObjectName("zoomToContext");
    auto* zoomSelection = new QPushButton("zoom to\nselection", viewControls_);
    auto* reveal = new QCheckBox("Reveal obscured", viewControls_);
    reveal->setObjectName("revealObscured");
    QObject::connect(zoomContext, &QPushButton::clicked, this, [this] { editor_.mouseEditing().zoomToContext(true); });
    QObject::connect(zoomSelection, &QPushButton::clicked, this, [this] { editor_.mouseEditing().zoomToSelection(0); });
    QObject::connect(reveal, &QCheckBox::toggled, this,
                     [this](bool on) { editor_.pixelMapView()->setRevealObscuredFixtures(on); });
    view->addWidget(zoomContext, 1, 0);
    view->addWidget(zoomSelection, 1, 1);
    view->addWidget(reveal, 1, 2);
    view->addWidget(snap_, 1, 3);

    // The stored choice is applied before the toggled signal is connected, so loading it does not
    // write it back. A missing key means snapping was never chosen: it then starts on and is
    // stored, whereas a stored "0" keeps it off.
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.contains(kSnapKey))
        snap_->setChecked(defaults.integer(kSnapKey) != 0);
    else {
        snap_->setChecked(true);
        defaults.setObject(kSnapKey, "1");
    }
    QObject::connect(snap_, &QCheckBox::toggled, this, [this](bool on) { setSnap(on); });
    // These three use clicked, not toggled: showFixtureMode sets the buttons' checked state from
    // the mode, and that must not come back here as a new request.
    QObject::connect(place_, &QPushButton::clicked, this, [this](bool on) { onAddPixelFixture(on); });
    QObject::connect(placeMultiple_, &QPushButton::clicked, this, [this](bool on) { onPlaceMultipleFixtures(on); });
    QObject::connect(resequence_, &QPushButton::clicked, this, [this](bool on) { resequenceClicked(on); });
    QObject::connect(findNext_, &QPushButton::clicked, this,
                     [this] { findNextAvailableAddress({}, allowConflicts()); });
    for (QLineEdit* field : {nextUniv_, nextAddr_})
        QObject::connect(field, &QLineEdit::editingFinished, this, [this, field] { nextFieldEdited(field); });
    // activated reports the user's own choices and not changes made in code, so reloading the
    // profiles does not start an item's action.
    QObject::connect(profiles_, &QComboBox::activated, this, [this](int index) { editor_.profilesWillPopup(index); });
    reloadProfiles();
}

// The two fields form a closed loop: with two members, forward and backward lead to the same
// neighbour. Its text is selected so that typing replaces it.
bool PmFixtureBox::focusNextPrevChild(bool next) {
    QWidget* focused = focusWidget();
    if (focused == nextUniv_ || focused == nextAddr_) {
        QLineEdit* other = focused == nextUniv_ ? nextAddr_ : nextUniv_;
        other->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        other->selectAll();
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

// Clearing the pop-up loses the choice, so the chosen title is kept and looked up again by name,
// since its index may have moved. A profile that no longer exists falls back to "No Profile". The
// signals are blocked for the whole rebuild, and a null name in the list stands for a separator.
void PmFixtureBox::reloadProfiles() {
    const QString current = selectedProfileTitle();
    QSignalBlocker block(profiles_);
    profiles_->clear();
    for (const QString& fixed : PmFixtureBox::fixedProfileItems()) profiles_->addItem(fixed);
    profiles_->insertSeparator(profiles_->count());
    for (const QString& name : PixelMapProfiles::popUpNames(editor_.model().profileList())) {
        if (name.isNull())
            profiles_->insertSeparator(profiles_->count());
        else
            profiles_->addItem(name);
    }
    if (!current.isEmpty()) setSelectedProfileTitle(current);
}

const QStringList& PmFixtureBox::fixedProfileItems() {
    static const QStringList items{kNoProfile, QStringLiteral("New Profile..."), QStringLiteral("Edit Profile..."),
                                   QStringLiteral("Import Profiles..."), QStringLiteral("Delete Profiles...")};
    return items;
}

// The fixed items are commands or "No Profile", so any index before the first profile gives an
// empty title.
QString PmFixtureBox::selectedProfileTitle() const {
    return profiles_->currentIndex() >= kFirstProfileItem ? profiles_->currentText() : QString();
}

// findText also finds the fixed items: "New Profile..." sits at index 1, below the first profile,
// and so selects "No Profile", as does an unknown or empty title.
void PmFixtureBox::setSelectedProfileTitle(const QString& title) {
    const int index = title.isEmpty() ? -1 : profiles_->findText(title);
    profiles_->setCurrentIndex(index >= kFirstProfileItem ? index : 0);
}

bool PmFixtureBox::snap() const { return snap_->isChecked(); }

// Changing the check box emits toggled, which calls this method again; by then the box agrees with
// `on`, so the nesting ends there. Both calls store the same value, written out at once.
void PmFixtureBox::setSnap(bool on) {
    if (snap_->isChecked() != on) snap_->setChecked(on);
    UserDefaults::standard().setObject(kSnapKey, on ? "1" : "0");
    UserDefaults::standard().synchronize();
}

bool PmFixtureBox::allowConflicts() const { return allowConflicts_->isChecked(); }
void PmFixtureBox::setAllowConflicts(bool on) { allowConflicts_->setChecked(on); }

// A mode starts when the button went down and both a profile and a context are chosen. In all
// other cases the editor returns to mode 1 (edit/select), with the hint logged only if the user
// was trying to switch the mode on; releasing the button is silent.
void PmFixtureBox::enterPlacingMode(bool on, int mode, const QString& hint) {
    const bool ready = profiles_->currentIndex() >= kFirstProfileItem && editor_.model().selectedContext();
    if (on && ready) {
        editor_.setFixtureMode(mode);
    } else {
        if (on) PmLogPanel::shared().log(kOmLogWarning, hint);
        editor_.setFixtureMode(1);
        // A click that raced the refusal is confirmed once more.
        QTimer::singleShot(100, this, [this] { editor_.setFixtureMode(1); });
    }
    updateFixtureBox();
}

void PmFixtureBox::onAddPixelFixture(bool on) {
    enterPlacingMode(on, 0, "To place new fixtures on the grid, first select a profile and select a context");
}

void PmFixtureBox::onPlaceMultipleFixtures(bool on) {
    // The array is set up in its window first: the button opens it.
    if (on && !editor_.bulkTools().placeMultipleWindowVisible()) {
        editor_.bulkTools().onPlaceMultipleFixturesWindow();
        // The click has already checked the button although no mode was started. setChecked does
        // not emit clicked, so this does not call the handler again.
        placeMultiple_->setChecked(false);
        return;
    }
    enterPlacingMode(on, 3, "To place multiple new fixtures on the grid, first select a profile and select a context");
}

// Unlike placing, this needs no profile: the fixtures exist already, and a selected context is
// enough.
void PmFixtureBox::resequenceClicked(bool on) {
    editor_.setFixtureMode(on && editor_.model().selectedContext() ? 2 : 1);
    updateFixtureBox();
}

// Shows a mode without setting it. The conflicts box is hidden while resequencing because
// resequenceFixture searches with conflicts allowed, whatever the box says.
void PmFixtureBox::showFixtureMode(int mode) {
    place_->setChecked(mode == 0);
    placeMultiple_->setChecked(mode == 3);
    resequence_->setChecked(mode == 2);
    const QString green = QStringLiteral("color: rgb(0, 220, 0);");
    place_->setStyleSheet(mode == 0 ? green : QString());
    placeMultiple_->setStyleSheet(mode == 3 ? green : QString());
    resequence_->setStyleSheet(mode == 2 ? green : QString());
    allowConflicts_->setVisible(mode != 2);
}

void PmFixtureBox::updateUniverseLabel() {
    const int protocol = editor_.model().contextProtocol();
    universeLabel_->setText(protocol == kPmProtocolKinetPortOut   ? QStringLiteral("Dev.port:")
                            : protocol == kPmProtocolKinetDmxOut ? QStringLiteral("Device:")
                                                                 : QStringLiteral("Universe:"));
}

// Runs the first search for a free address once there is something to address: a chosen profile,
// or a context with fixtures in resequence mode. Later calls leave the fields alone, so that what
// the user typed survives a refresh; keepProposalCurrent rearms the search for another document.
void PmFixtureBox::updateFixtureBox() {
    updateUniverseLabel();
    PmContext* context = editor_.model().selectedContext();
    const bool acts = context && ((!context->fixtures().empty() && editor_.fixtureMode() == 2) ||
                                  profiles_->currentIndex() >= kFirstProfileItem);
    if (!acts) return;
    if (!searchedOnce_) {
        searchedOnce_ = true;
        findNextAvailableAddress({}, allowConflicts());
    }
}

void PmFixtureBox::setNextUniv(int32_t universe, int32_t address, int32_t port) {
    setNextFields(PmPatchRanges::universeText(universe, port, editor_.model().contextProtocol()),
                  QString::number(address));
}

QString PmFixtureBox::nextUnivText() const { return nextUniv_->text(); }
QString PmFixtureBox::nextAddrText() const { return nextAddr_->text(); }

// Reads the last accepted text and not the field, so a half-typed universe does not show through.
std::optional<int32_t> PmFixtureBox::nextUniverse() const {
    const PmPatchRanges::Universe u =
        PmPatchRanges::readUniverse(goodUniv_, editor_.model().contextProtocol());
    if (!u.ok) return std::nullopt;
    return u.universe;
}

// Shown and accepted texts must move together: nextFieldEdited takes a difference between them for
// user input. New values also end the "no room" state that makes proposal() refuse. setText does
// not emit editingFinished, so nothing is validated again here.
void PmFixtureBox::setNextFields(const QString& universe, const QString& address) {
    nextUniv_->setText(universe);
    nextAddr_->setText(address);
    goodUniv_ = universe;
    goodAddr_ = address;
    noRoom_.clear();
}

void PmFixtureBox::refuse(const QString& reason, const QString& logReason) const {
    PmSessionServices::shared().showRefusal(reason, logReason);
}

void PmFixtureBox::refuseIn(const QLineEdit* field, const QString& reason, const QString& logReason) const {
    // Said on the status line, far from the field: the sentence names it as
    // its label does for the context's protocol.
    const QString label = field == nextUniv_ ? universeLabel_->text() : kAddressLabel;
    refuse(label + u' ' + reason, logReason.isEmpty() ? QString() : label + u' ' + logReason);
}

// Gives the text to keep for a field, or nothing with the reason in the optional outputs. A KiNET
// port-out entry holds a device and a port, not one number, so an acceptable one is kept exactly
// as typed and its refusal sets no separate text for the log.
std::optional<QString> PmFixtureBox::readNextField(const QLineEdit* field, QString* reason,
                                                   QString* logReason) const {
    const int protocol = editor_.model().contextProtocol();
    const QString text = field->text();
    if (field == nextUniv_ && protocol == kPmProtocolKinetPortOut) {
        const PmPatchRanges::Universe u = PmPatchRanges::readUniverse(text, protocol);
        if (u.ok) return text;
        if (reason) *reason = u.reason;
        return std::nullopt;
    }
    // Typed arithmetic ("16+1") stands for the number it gives.
    const NumberReader reader = (field == nextUniv_ ? PmPatchRanges::universeReader(protocol)
                                                    : PmPatchRanges::addressReader())
                                    .arithmetic();
    const NumberReading r = reader.readTyped(text);
    if (r.ok) return QString::number(r.integer());
    if (reason) *reason = r.reason;
    if (logReason) *logReason = reader.reasonForLog(text);
    return std::nullopt;
}

// editingFinished also comes when the user merely leaves the field. Returning on unchanged text
// matters, because going on would clear noRoom_ without a new address having been typed. With "16"
// accepted, "16+1" leaves "17" in both the field and goodUniv_, while text that cannot be read
// puts "16" back and is refused on the status line.
void PmFixtureBox::nextFieldEdited(QLineEdit* field) {
    const QString& good = field == nextUniv_ ? goodUniv_ : goodAddr_;
    if (field->text() == good) return;
    QString reason, logReason;
    const std::optional<QString> taken = readNextField(field, &reason, &logReason);
    if (!taken) {
        field->setText(good);
        refuseIn(field, reason, logReason);
        return;
    }
    if (*taken != field->text()) field->setText(*taken);
    (field == nextUniv_ ? goodUniv_ : goodAddr_) = *taken;
    noRoom_.clear();
}

// What the fields amount to at this moment, even in the middle of typing: an entry that cannot be
// read yet is replaced by the last accepted one.
std::pair<QString, int32_t> PmFixtureBox::nextFieldsShown() const {
    const QString address = readNextField(nextAddr_).value_or(goodAddr_);
    return {readNextField(nextUniv_).value_or(goodUniv_),
            int32_t(PmPatchRanges::addressReader().read(address).integer())};
}

// The patch for the next fixture, or nothing after telling the user why. An earlier search without
// room is checked first, since the fields then still show an address from before that search. If
// both fields are bad, the universe is the one reported.
std::optional<PmFixturePlacement::Address> PmFixtureBox::proposal() {
    if (!noRoom_.isEmpty()) {
        refuse(noRoom_);
        return std::nullopt;
    }
    const int protocol = editor_.model().contextProtocol();
    const PmPatchRanges::Universe universe = PmPatchRanges::readUniverse(nextUniv_->text(), protocol);
    const NumberReading address = PmPatchRanges::addressReader().read(nextAddr_->text());
    if (!universe.ok || !address.ok) {
        if (universe.ok)
            refuseIn(nextAddr_, address.reason);
        else
            refuseIn(nextUniv_, universe.reason);
        return std::nullopt;
    }
    PmFixturePlacement::Address next;
    next.universe = universe.universe;
    next.address = int32_t(address.integer());
    next.port = universe.port;
    return next;
}

// The port has a meaning for KiNET port-out alone; for other protocols the fixture keeps the port
// it had.
void PmFixtureBox::applyProposal(PmFixture& fixture, const PmFixturePlacement::Address& address) const {
    fixture.setMUniverse(address.universe);
    fixture.setMAddress(address.address);
    if (editor_.model().contextProtocol() == kPmProtocolKinetPortOut) fixture.setMPort(address.port);
}

// How many channels in a row the search must find. While placing, the chosen profile's count
// decides; otherwise, or if that is 0, the first fixture of the basis does. A 12-channel profile
// in mode 0 gives 12, in mode 2 a basis led by a 9-channel fixture gives 9, and with neither the
// answer is 1.
int32_t PmFixtureBox::channelCountForSearch(const std::vector<PmFixture*>& basis) const {
    int32_t n = 0;
    const int mode = editor_.fixtureMode();
    if (mode == 0 || mode == 3)
        n = pmIntValue(editor_.model().findFixtureProfile(selectedProfileTitle()).value("fix_cnt"));
    if (n == 0 && !basis.empty()) n = basis.front()->mDMXCount();
    return n > 0 ? n : 1;
}

// Searches on from a basis, filling an empty one from the narrowest group that has fixtures: the
// selected ones, then the selected context's, then the whole list. The occupied addresses come
// from the full list in any case. On success the fields take the result; without room they stay
// and noRoom_ blocks placing.
void PmFixtureBox::findNextAvailableAddress(std::vector<PmFixture*> basis, bool allowConflicts) {
    PixelMapModel& model = editor_.model();
    if (basis.empty())
        for (PmFixture* f : model.fixList())
            if (f->mSelected()) basis.push_back(f);
    if (basis.empty())
        if (PmContext* context = model.selectedContext())
            for (const auto& f : context->fixtures()) basis.push_back(f.get());
    if (basis.empty()) basis = model.fixList();
    QStringList log;
    const PmFixturePlacement::Address next = PmFixturePlacement::findNextAvailableAddress(
        basis, model.fixList(), channelCountForSearch(basis),
        model.contextProtocol(), allowConflicts, &log);
    for (const QString& line : log) PmLogPanel::shared().log(kOmLogInfo, line);
    if (!next.noRoom.isEmpty()) {
        // The fields keep the last patch that was possible; placing refuses
        // until the operator types another or a search finds room.
        noRoom_ = next.noRoom;
        refuse(noRoom_);
        return;
    }
    setNextUniv(next.universe, next.address, next.port);
}

// Renews the proposal when the document under it has changed, when the accepted universe does not
// read under the context's protocol, or when a fixture has taken the address and conflicts are not
// allowed. Otherwise the fields stay untouched.
void PmFixtureBox::keepProposalCurrent() {
    updateUniverseLabel();
    PixelMapModel& model = editor_.model();
    const QString document = model.pixelMapFile().fileName();
    const bool anotherDocument = document != proposalDocument_;
    if (anotherDocument) {
        proposalDocument_ = document;
        searchedOnce_ = false;
    }
    // With no fixtures there is nothing to search from, so the proposal returns to universe 16,
    // address 1.
    if (model.fixList().empty()) {
        setNextUniv(16, 1, 1);
        return;
    }
    // The fields still hold the last document's proposal, which may be free
    // here but lies far past this document's fixtures; or the last context's,
    // of another protocol, which no click here could place.
    const bool otherProtocol = !PmPatchRanges::readUniverse(goodUniv_, model.contextProtocol()).ok;
    if (anotherDocument || otherProtocol || (!allowConflicts() && proposalInUse()))
        findNextAvailableAddress({}, allowConflicts());
}

// Tests whether the channels the next fixture would need overlap an existing one in the same
// universe, and for KiNET port-out on the same port. Both ends are inclusive: address 10 with 3
// channels covers 10 to 12, so a fixture starting at 12 collides and one starting at 13 does not.
bool PmFixtureBox::proposalInUse() const {
    const PixelMapModel& model = editor_.model();
    const int protocol = model.contextProtocol();
    const bool kinet = protocol == kPmProtocolKinetPortOut;
    const PmPatchRanges::Universe universe = PmPatchRanges::readUniverse(goodUniv_, protocol);
    const NumberReading address = PmPatchRanges::addressReader().read(goodAddr_);
    if (!universe.ok || !address.ok) return false;
    const qint64 first = address.integer();
    const qint64 last = first + channelCountForSearch({}) - 1;
    // Asked at every refresh: in pieces on several threads.
    const auto& list = model.fixList();
    std::atomic<bool> inUse = false;
    ParallelWalk::run(list.size(), ParallelWalk::piecesFor(list.size()), [&](int, size_t begin, size_t end) {
        // The flag lets the other pieces stop early. Relaxed order is enough here, as seeing it
        // late costs a few more comparisons and does not change the answer.
        for (size_t i = begin; i < end && !inUse.load(std::memory_order_relaxed); ++i) {
            pmPrefetchAhead(list, i, &PmFixture::prefetchFront);
            const PmFixture* f = list[i];
            if (f->mUniverse() != universe.universe || (kinet && f->mPort() != universe.port)) continue;
            const PmFixture::Range r = f->addrRange();
            if (r.location <= last && qint64(r.location) + r.length - 1 >= first) inUse = true;
        }
    });
    return inUse;
}

// The outputs are to be used only when this returns true. The point is tested against the context
// before snapping, and the truncation applies to context pixels, not to map coordinates.
bool PmFixtureBox::placementTarget(QPointF point, PmContext*& context, QPointF& pixel) {
    context = editor_.model().selectedContext();
    if (!context) {
        PmLogPanel::shared().log(kOmLogWarning, "No Context selected");
        return false;
    }
    bool inside = false;
    pixel = context->pixelForMousePt(point, &inside);
    if (!inside) {
        PmLogPanel::shared().log(kOmLogWarning, "Warning: Fixture must be placed inside selected context");
        return false;
    }
    if (snap()) pixel = PmFixturePlacement::truncated(pixel);
    return true;
}

// The fixture belongs to the caller until it is moved into PixelMapModel::addFixture. Art-Net is
// written as an empty protocol name, the others by their own.
std::unique_ptr<PmFixture> PmFixtureBox::makeFixture(const QString& profile, PmContext& context,
                                                     QPointF pixel) {
    PixelMapModel& model = editor_.model();
    auto fixture = std::make_unique<PmFixture>(QVariantMap{{"fix_reference", profile}},
                                               model.profileList(), context.unique_id());
    fixture->setMPosition(pixel);
    // The protocol first: it decides the list the fixture joins.
    const int32_t protocol = model.contextProtocol();
    fixture->setMProtocol(protocol == kPmProtocolArtNet ? QString() : stringForProtocol(protocol));
    return fixture;
}

// The fixture must already be in the model. It gets its address before the search, so its own
// channels count as taken and the following proposal continues from it.
void PmFixtureBox::finalizeFixturePlace(PmFixture* fixture, const PmFixturePlacement::Address& address) {
    PixelMapModel& model = editor_.model();
    model.setViewingProtocol(model.contextProtocol());
    applyProposal(*fixture, address);
    fixture->setMSelected(true);
    findNextAvailableAddress({fixture}, allowConflicts());
}

// When a context pixel covers less than one unit of area on screen, the zoom is divided by that
// area. A pixel of 0.5 by 0.5 has area 0.25, so the zoom factor becomes four times as large; an
// area of 0 is left out, which also avoids dividing by it.
void PmFixtureBox::zoomForTinyPixels(PmContext& context) {
    const QSizeF z = context.zoomedPixelSize();
    const float area = float(z.width() * z.height());
    OmPixelMapView* view = editor_.pixelMapView();
    if (area > 0 && area < 1) view->zoom(view->zoomFactor() / area, false, true, true);
}

// Everything that can refuse comes before the first change, so a bad point, patch or profile
// leaves the selection and the document as they were. The search for the next address comes last,
// and finding no room then does not take back the fixture just placed.
void PmFixtureBox::placeFixture(QPointF point) {
    PmContext* context = nullptr;
    QPointF pixel;
    if (!placementTarget(point, context, pixel)) return;
    PixelMapModel& model = editor_.model();
    const QString profile = selectedProfileTitle();
    const auto address = proposal();
    if (!address || !model.markUndo() || model.findFixtureProfile(profile).isEmpty()) return;
    for (PmFixture* f : model.mergedFixList()) f->setMSelected(false);
    auto fixture = makeFixture(profile, *context, pixel);
    // Kept because the unique_ptr is empty once it has been moved into the model.
    PmFixture* placed = fixture.get();
    const int32_t protocol = model.contextProtocol();
    applyProposal(*placed, *address);
    placed->setMSelected(true);
    model.setViewingProtocol(protocol);
    model.addFixture(*context, std::move(fixture));
    editor_.pixelMapView()->selectionChanged();
    zoomForTinyPixels(*context);
    model.setNeedSort(true);
    model.updateAllPixelMapData();
    model.addUndo("Add Fixture");
    editor_.scrollPatchListTo(placed);
    findNextAvailableAddress({placed}, allowConflicts());
}

void PmFixtureBox::placeMultipleFixtures(QPointF point) {
    PmContext* context = nullptr;
    QPointF pixel;
    if (!placementTarget(point, context, pixel)) return;
    PixelMapModel& model = editor_.model();
    const QString profileName = selectedProfileTitle();
    const QVariantMap profile = model.findFixtureProfile(profileName);
    // proposal() is called here for its check alone; the loop below asks again for each fixture,
    // after the one before it has moved the fields on.
    if (!proposal() || !model.markUndo() || profile.isEmpty()) return;
    const QSizeF size(pmDoubleValue(profile.value("fix_width")), pmDoubleValue(profile.value("fix_height")));
    PmFixturePlacement::ArrayError error = PmFixturePlacement::ArrayError::None;
    const std::vector<QPointF> positions =
        PmFixturePlacement::arrayPositions(arrayParams_, size, pixel, &error);
    if (error == PmFixturePlacement::ArrayError::TooFew) {
        editor_.showWarning("The rows and columns values must be at least 1 to place multiple fixtures",
                            "Please make valid entries in these fields.\nNo action taken.");
        return;
    }
    if (error == PmFixturePlacement::ArrayError::TooMany) {
        editor_.showWarning(QStringLiteral("At most %1 fixtures can be placed at once")
                                .arg(PmFixturePlacement::kMaxArrayFixtures),
                            "Please make smaller entries in these fields.\nNo action taken.");
        return;
    }
    for (PmFixture* f : model.mergedFixList()) f->setMSelected(false);
    // The starting patch, put back if the array does not fit, since the fields advance with every
    // fixture placed.
    const QString firstUniv = goodUniv_, firstAddr = goodAddr_;
    std::vector<PmFixture*> placed;
    for (const QPointF& at : positions) {
        const auto address = proposal();
        if (!address) {
            // Half an array, or one patched past its protocol's ranges, is
            // no use: nothing is placed.
            const QString reason = noRoom_;
            model.removeFixtures(placed);
            setNextFields(firstUniv, firstAddr);
            model.updateAllPixelMapData();
            editor_.showWarning("Not enough free addresses for these fixtures",
                                QStringLiteral("Only %1 of the %2 fixtures fit.\n%3\nNo action taken.")
                                    .arg(placed.size())
                                    .arg(positions.size())
                                    .arg(reason));
            return;
        }
        // The fixture joins the model first, as finalizeFixturePlace searches the model's list for
        // the address that follows it.
        placed.push_back(model.addFixture(*context, makeFixture(profileName, *context, at)));
        finalizeFixturePlace(placed.back(), *address);
    }
    editor_.pixelMapView()->selectionChanged();
    zoomForTinyPixels(*context);
    model.setNeedSort(true);
    model.updateAllPixelMapData();
    // One step for the whole array, so a single undo removes all its fixtures.
    model.addUndo("Place Multiple Fixtures");
}

void PmFixtureBox::resequenceFixture(QPointF point) {
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    if (!context) {
        PmLogPanel::shared().log(kOmLogWarning, "No Context selected");
        return;
    }
    for (PmFixture* f : model.mergedFixList()) f->setMSelected(false);
    PmFixture* hit = nullptr;
    // The first hit in the context's order wins when fixtures overlap under the point.
    for (const auto& f : context->fixtures())
        if (PmFixtureGeometry::hitTest(*f, point, context)) {
            hit = f.get();
            break;
        }
    if (!hit) return;
    hit->setMSelected(true);
    editor_.pixelMapView()->selectionChanged();
    model.setNeedSort(true);
    const bool kinet = model.contextProtocol() == kPmProtocolKinetPortOut;
    const auto next = proposal();
    if (!next) return;
    // A fixture that already has the proposed patch makes no undo step: one at universe 16,
    // address 1, clicked while 16 and 1 are proposed, just moves the proposal on. For KiNET
    // port-out the patch is applied without this comparison.
    if (kinet || hit->mUniverse() != next->universe || hit->mAddress() != next->address) {
        if (!model.markUndo()) return;
        applyProposal(*hit, *next);
        model.updateAllPixelMapData();
        model.addUndo("Resequence");
    }
    // Conflicts are allowed whatever the check box says: fixtures still waiting to be resequenced
    // hold their old addresses, and avoiding those would break the run of numbers.
    findNextAvailableAddress({hit}, true);
    editor_.scrollPatchListTo(hit);
}
