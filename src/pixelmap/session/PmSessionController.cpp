/*
 * Builds the pixel map editor's session bar, testing pane and source pane, and carries what the
 * operator does there to the document model, the live session and the fixture tester. The session
 * and the tester call back through the delegate methods near the end, many of which pass straight
 * on to the editor or to PmSessionServices. Between such calls, tick() keeps the test running and
 * the displays in step with states that change by themselves. updatingDisplay_ is set while code
 * fills the widgets, so that their handlers do not take this for an edit. A document edit runs in
 * a fixed order: markUndo, the change, updateAllPixelMapData, then addUndo.
 */
#include "pixelmap/session/PmSessionController.h"

#include "pixelmap/session/PmDesktopEditors.h"

#include "foundation/NumberReader.h"
#include "graphics/ImageUtilCategory.h"
#include "foundation/VTaskManager.h"

#include "hud/views/OverlayView.h"
#include "hud/controls/HUDMenuItemText.h"
#include "hud/controls/NumberField.h"
#include "pixelmap/model/PmDocumentCheck.h"
#include "hud/windows/KeloAlert.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/session/PmSessionHost.h"
#include "pixelmap/session/PmBeginSessionSheet.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmFileReveal.h"
#include "pixelmap/session/PmInterfaceMenu.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmSessionServices.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "hud/views/VNSViewCategory.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// Also marks the missing fixture selection and refused edits, so a new value here changes more
// than the offline mode.
const QColor kOfflineColour(Qt::yellow);
// Shared by the live mode, the green progress texts, a matching dimensions button and the testing
// sign, which also draws it half transparent.
const QColor kLiveColour(0, 200, 0);

// Replaces the widget's whole style sheet, so a widget coloured here must not carry other style
// rules of its own. An invalid QColor clears the sheet and gives back the theme's colour.
// QColor(0, 200, 0) becomes "color: #00c800;": name() leaves out the alpha, which is why
// updateTestingSign writes its own sheets.
void setTextColour(QWidget* widget, const QColor& colour) {
    // The new sheet is compared with the present one because setting a sheet makes Qt work out the
    // widget's style again, even when the text is the same.
    const QString sheet = colour.isValid() ? QStringLiteral("color: %1;").arg(colour.name()) : QString();
    // The tick sets the progress colours ten times a second.
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// Wall-clock seconds with a millisecond fraction, the scale in which liveEditGreenTime_ holds its
// deadline.
double secondsNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// One colour component. The reader's range of 0 to 255 is what lets readColours narrow the value
// to a uint8_t without loss.
NumberField* colourField(QWidget* parent, const QString& objectName, const QString& name, int value) {
    auto* field = new NumberField(name, NumberReader::integer(0, 255), parent);
    field->setObjectName(objectName);
    field->setValue(value);
    field->setMinimumWidth(50);
    // The field is also the connection's context object, so the connection ends with the field.
    // The handler captures nothing and reports through the shared services.
    QObject::connect(field, &NumberField::refused, field, [](const QString& why, const QString& logged) {
        PmSessionServices::shared().showRefusal(why, logged);
    });
    return field;
}

}  // namespace

// The panes are built before updateSessionDisplay, which writes to widgets of both the session bar
// and the testing pane. buildTestingPane in turn reads the tester's colours, so testing_ has to
// exist by then. As a child of the editor's widget, the controller is deleted with it unless it is
// deleted earlier.
PmSessionController::PmSessionController(PmSessionHost& editor)
    : QObject(editor.editorWidget()),
      editor_(editor),
      session_(editor.model(), PmSessionServices::shared().link(), this),
      testing_(editor.model(), PmSessionServices::shared().link(), this),
      matcher_(PmSessionServices::shared().link()) {
    buildSessionBar();
    buildTestingPane();
    buildSourcePane();
    updateSessionDisplay();
}

// The sheet's parent is the editor's window, not this controller, and it was handed session_. It
// is deleted here because the destructor's body runs before the members are destroyed, so session_
// still exists while the sheet goes. No sheet exists if none was ever asked for.
PmSessionController::~PmSessionController() {
    if (sheet_) delete sheet_.data();
}

// --- Widgets

void PmSessionController::buildSessionBar() {
    sessionBar_ = new QWidget(editor_.editorWidget());
    sessionBar_->setObjectName("sessionBar");
    auto* row = new QHBoxLayout(sessionBar_);
    row->setContentsMargins(2, 2, 2, 2);
    configButton_ = new QToolButton(sessionBar_);
    configButton_->setObjectName("toConfigActionMenu");
    configButton_->setToolTip(QStringLiteral("Pixel mapping session"));
    // The gear the testing help sends the operator to, beside the mode; a
    // border only while the mouse is over it.
    // Drawn at its own size: scaled, its small arrow blurs away.
    const QImage gear = gearWithDownArrow();
    configButton_->setIcon(QIcon(QPixmap::fromImage(gear)));
    configButton_->setIconSize(gear.size());
    configButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    configButton_->setAutoRaise(true);
    // The menu is built anew for each click, so its items show the present state. It has no
    // parent, hence the unique_ptr. exec returns null when the menu is dismissed, and an item
    // without a tag carries no valid data, so neither reaches configMenuAction.
    QObject::connect(configButton_, &QToolButton::clicked, this, [this] {
        std::unique_ptr<QMenu> menu(buildConfigMenu());
        if (QAction* chosen = menu->exec(QCursor::pos()))
            if (chosen->data().isValid()) configMenuAction(chosen->data().toInt());
    });
    pmFileContent_ = new QComboBox(sessionBar_);
    pmFileContent_->setObjectName("toPmFileContent");
    // QComboBox emits activated for the operator's choices, not for setCurrentIndex. The file is
    // identified by the index text within the title, not by the row, and a title that yields no
    // index text starts no switch.
    QObject::connect(pmFileContent_, &QComboBox::activated, this, [this](int index) {
        if (updatingDisplay_ || index < 0) return;
        const QString indexText = PmLiveSession::indexTextFromTitle(pmFileContent_->itemText(index));
        if (!indexText.isEmpty()) session_.switchToFile(indexText);
        // A refused switch shows the server's file again.
        updateSessionDisplay();
    });
    pmFileOffline_ = new QLabel(sessionBar_);
    pmFileOffline_->setObjectName("toPmFileOffline");
    // A path, named by whoever named the file: never markup.
    pmFileOffline_->setTextFormat(Qt::PlainText);
    pmFileOffline_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // However long the path, the header takes the room it is given.
    pmFileOffline_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label's text depends on its width, so eventFilter has to hear of each resize to shorten
    // the path again.
    pmFileOffline_->installEventFilter(this);
    progress_ = new QProgressBar(sessionBar_);
    progress_->setObjectName("toProgress");
    // No range: the bar runs to and fro for as long as it shows.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 10);
    progress_->hide();
    progressText_ = new QLabel(sessionBar_);
    progressText_->setObjectName("toProgressText");
    // Status texts may name a server or a file: never markup.
    progressText_->setTextFormat(Qt::PlainText);
    row->addWidget(configButton_);
    // The pop-up and the offline label have the same stretch and take turns in the same room:
    // updateSessionDisplay shows the first during a session and the second without one.
    row->addWidget(pmFileContent_, 1);
    row->addWidget(pmFileOffline_, 1);
    row->addWidget(progress_);
    row->addWidget(progressText_);
}

// The pane holds two parts that exclude each other: the controls, shown during a live session, and
// the text telling how to begin one. updateSessionDisplay chooses between them.
void PmSessionController::buildTestingPane() {
    testingPane_ = new QWidget(editor_.editorWidget());
    testingPane_->setObjectName("toTestingTabView");
    auto* outer = new QVBoxLayout(testingPane_);
    outer->setContentsMargins(0, 0, 0, 0);
    testingControls_ = new QGroupBox(QStringLiteral("Testing"), testingPane_);
    testingControls_->setObjectName("toTestingControls");
    auto* grid = new QGridLayout(testingControls_);
    testButton_ = new QPushButton(QStringLiteral("Test"), testingControls_);
    testButton_->setObjectName("toTest");
    testButton_->setCheckable(true);
    // Pushed in is hard to tell from out on this theme: testing shows in the
    // green the tab's other "on" buttons use.
    testButton_->setStyleSheet(QStringLiteral("QPushButton:checked { color: rgb(0, 220, 0); font-weight: bold; }"));
    testFlash_ = new QCheckBox(QStringLiteral("Flash"), testingControls_);
    testFlash_->setObjectName("toTestFlash");
    testPrev_ = new QPushButton(QStringLiteral("Previous"), testingControls_);
    testPrev_->setObjectName("toTestPrev");
    testNext_ = new QPushButton(QStringLiteral("Next"), testingControls_);
    testNext_->setObjectName("toTestNext");
    grid->addWidget(testButton_, 0, 0);
    grid->addWidget(testFlash_, 0, 1);
    grid->addWidget(testPrev_, 0, 2);
    grid->addWidget(testNext_, 0, 3);
    // The tester owns the colours. The fields start from its values and later write back into the
    // same struct through readColours.
    const PmTestingPayload::Colours& colours = testing_.colours();
    const char* const letters = "RGBA";
    // The position in "RGBA" is also the index into the colour arrays and the grid column: i = 0
    // makes toHighlightR and toLowlightR in column 0, i = 3 the alpha fields in column 3.
    for (int i = 0; i < 4; ++i) {
        highlight_[i] = colourField(testingControls_, QStringLiteral("toHighlight%1").arg(letters[i]),
                                    QStringLiteral("Highlight %1").arg(letters[i]), colours.highlight[i]);
        lowlight_[i] = colourField(testingControls_, QStringLiteral("toLowlight%1").arg(letters[i]),
                                   QStringLiteral("Lowlight %1").arg(letters[i]), colours.lowlight[i]);
        grid->addWidget(highlight_[i], 1, i);
        grid->addWidget(lowlight_[i], 2, i);
    }
    // Row 0 is a caption, not a colour. The handler below depends on that: it skips index 0 and
    // returns to it after each choice. The other texts are passed as they stand to
    // applyColourPreset, so their form has to suit it.
    const QStringList presets{QStringLiteral("Presets"), QStringLiteral("255,255,255"),
                              QStringLiteral("255,0,0"), QStringLiteral("0,255,0"),
                              QStringLiteral("0,0,255"), QStringLiteral("0,0,0")};
    highlightPopup_ = new QComboBox(testingControls_);
    highlightPopup_->setObjectName("toHighlightPopup");
    highlightPopup_->addItems(presets);
    lowlightPopup_ = new QComboBox(testingControls_);
    lowlightPopup_->setObjectName("toLowlightPopup");
    lowlightPopup_->addItems(presets);
    // The pane beside the map has a fixed width: the buttons and pop-ups
    // fit it.
    for (QPushButton* b : {testButton_, testPrev_, testNext_}) b->setMinimumWidth(60);
    for (QComboBox* box : {highlightPopup_, lowlightPopup_}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(7);
    }
    grid->addWidget(highlightPopup_, 1, 4);
    grid->addWidget(lowlightPopup_, 2, 4);
    noSelectionWarning_ = new QLabel(QStringLiteral("No fixtures selected"), testingControls_);
    noSelectionWarning_->setObjectName("toTestingNoSelection");
    setTextColour(noSelectionWarning_, kOfflineColour);
    noSelectionWarning_->hide();
    grid->addWidget(noSelectionWarning_, 3, 0, 1, 5);
    outer->addWidget(testingControls_);
    testingNoSessionWarning_ = new QLabel(
        QStringLiteral("\nCurrently Offline.\nTesting requires a Live Session.\n  - select an Kelo from the "
                       "servers list\n  - click the gear button (at top left),\n  - choose 'Begin "
                       "session...' from the popup menu"),
        testingPane_);
    testingNoSessionWarning_->setObjectName("testingNoSessionWarning");
    testingNoSessionWarning_->setContentsMargins(20, 10, 0, 0);
    outer->addWidget(testingNoSessionWarning_);

    // The fields are read before the tester hears of the button, so a test starts with the colours
    // they hold. Code that sets the button's state blocks its signals, which keeps this handler
    // for the operator's own clicks.
    QObject::connect(testButton_, &QPushButton::toggled, this, [this](bool on) {
        readColours();
        testing_.onTestButton(on);
    });
    QObject::connect(testFlash_, &QCheckBox::toggled, this, [this](bool on) { testing_.setFlash(on); });
    QObject::connect(testNext_, &QPushButton::clicked, this, [this] { testing_.onNext(); });
    QObject::connect(testPrev_, &QPushButton::clicked, this, [this] { testing_.onPrevious(); });
    for (int i = 0; i < 4; ++i) {
        QObject::connect(highlight_[i], &NumberField::committed, this, [this] { readColours(); });
        QObject::connect(lowlight_[i], &NumberField::committed, this, [this] { readColours(); });
    }
    for (QComboBox* popup : {highlightPopup_, lowlightPopup_})
        QObject::connect(popup, &QComboBox::activated, this, [this, popup](int index) {
            // The popup pointer tells which of the two sets is meant. By the time the fields are
            // filled, applyColourPreset has accepted the text, and the fields take the values now
            // in the tester's colours.
            const bool high = popup == highlightPopup_;
            if (index > 0 && testing_.applyColourPreset(high, popup->itemText(index))) {
                const PmTestingPayload::Colours& c = testing_.colours();
                NumberField* const* fields = high ? highlight_ : lowlight_;
                const uint8_t* values = high ? c.highlight : c.lowlight;
                // Three components, because a preset such as "255,0,0" names no alpha. The fourth
                // field keeps its value.
                for (int i = 0; i < 3; ++i) fields[i]->setValue(values[i]);
            }
            popup->setCurrentIndex(0);
        });
    // Begins with Previous and Next disabled and the Test button out, the same state that the end
    // of a test leaves.
    testingChanged(false);
}

// Copies all eight fields, whichever one was committed, into the tester's own struct through the
// reference. The casts rely on the range that colourField gave the fields.
void PmSessionController::readColours() {
    PmTestingPayload::Colours& c = testing_.colours();
    for (int i = 0; i < 4; ++i) {
        c.highlight[i] = uint8_t(highlight_[i]->intValue());
        c.lowlight[i] = uint8_t(lowlight_[i]->intValue());
    }
}

// All the editing widgets of this pane lead to onEditSource, which tells them apart by the pointer
// it is given. A widget added here therefore needs a branch there or in onEditOutputSetting, or
// its edits are ignored.
void PmSessionController::buildSourcePane() {
    sourcePane_ = new QGroupBox(editor_.editorWidget());
    sourcePane_->setObjectName("sourceConfigPane");
    auto* grid = new QGridLayout(sourcePane_);
    // The upper limit is PmDocumentCheck's own constant, so the fields and that check cannot drift
    // apart. Zero and negative sizes are refused.
    const NumberReader size = NumberReader::integer(1, PmDocumentCheck::kMaxSourceSize);
    sourceWidth_ = new NumberField(QStringLiteral("Source width"), size, sourcePane_);
    sourceWidth_->setObjectName("sourceWidth");
    sourceHeight_ = new NumberField(QStringLiteral("Source height"), size, sourcePane_);
    sourceHeight_->setObjectName("sourceHeight");
    for (NumberField* field : {sourceWidth_, sourceHeight_}) {
        QObject::connect(field, &NumberField::committed, this, [this, field] { onEditSource(field); });
        QObject::connect(field, &NumberField::refused, this,
                         [](const QString& why, const QString& logged) {
                             PmSessionServices::shared().showRefusal(why, logged);
                         });
    }
    sourceAuto_ = new QCheckBox(QStringLiteral("auto"), sourcePane_);
    sourceAuto_->setObjectName("sourceAuto");
    // Uses clicked, not toggled: setupSourceConfigPane calls setChecked to show the stored state,
    // and that emits toggled but not clicked.
    QObject::connect(sourceAuto_, &QCheckBox::clicked, this, [this] { onEditSource(sourceAuto_); });
    // Title and enabled state for the time before the matcher has reported anything.
    // updateSourceUseKeloDimensions replaces both.
    useKeloDimensions_ = new QPushButton(QStringLiteral("Use Kelo Dimensions:\n(Offline)"), sourcePane_);
    useKeloDimensions_->setObjectName("toSourceUseKeloDimensions");
    useKeloDimensions_->setEnabled(false);
    QObject::connect(useKeloDimensions_, &QPushButton::clicked, this,
                     [this] { onEditSource(useKeloDimensions_); });
    sourceWarning_ = new QLabel(sourcePane_);
    sourceWarning_->setObjectName("toSourceWarning");
    // It names the server's sources: never markup.
    sourceWarning_->setTextFormat(Qt::PlainText);
    setTextColour(sourceWarning_, Qt::red);
    sourceWarning_->hide();
    grid->addWidget(new QLabel(QStringLiteral("Width"), sourcePane_), 0, 0);
    grid->addWidget(sourceWidth_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Height"), sourcePane_), 1, 0);
    grid->addWidget(sourceHeight_, 1, 1);
    grid->addWidget(sourceAuto_, 0, 2);
    grid->addWidget(useKeloDimensions_, 2, 0, 1, 3);
    grid->addWidget(sourceWarning_, 3, 0, 1, 3);
    // The document's output settings, shown with the sources.
    // Numbers past the ends are held to them; text that is no number is
    // refused and the field shows the stored value again.
    sacnPriority_ = new NumberField(QStringLiteral("sACN Priority"),
                                    NumberReader::integer(0, 200).clamping(), sourcePane_);
    sacnPriority_->setObjectName("sacnPriority");
    // With clamping, 70000 typed here becomes 63999, where the width field above would refuse a
    // number beyond its limit.
    sacnSyncUniverse_ = new NumberField(QStringLiteral("Sync Universe"),
                                        NumberReader::integer(0, 63999).clamping(), sourcePane_);
    sacnSyncUniverse_->setObjectName("sacnSyncUniverse");
    for (NumberField* field : {sacnPriority_, sacnSyncUniverse_}) {
        QObject::connect(field, &NumberField::committed, this,
                         [this, field] { onEditSource(field); });
        QObject::connect(field, &NumberField::refused, this,
                         [](const QString& why, const QString& logged) {
                             PmSessionServices::shared().showRefusal(why, logged);
                         });
    }
    artSync_ = new QCheckBox(QStringLiteral("Art-Net Sync"), sourcePane_);
    artSync_->setObjectName("artSync");
    sacnSync_ = new QCheckBox(QStringLiteral("sACN Sync"), sourcePane_);
    sacnSync_->setObjectName("sacnSync");
    for (QCheckBox* box : {artSync_, sacnSync_})
        QObject::connect(box, &QCheckBox::clicked, this, [this, box] { onEditSource(box); });
    grid->addWidget(new QLabel(QStringLiteral("sACN Priority"), sourcePane_), 4, 0);
    grid->addWidget(sacnPriority_, 4, 1);
    grid->addWidget(artSync_, 5, 0);
    grid->addWidget(sacnSync_, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("Sync Universe"), sourcePane_), 6, 0);
    grid->addWidget(sacnSyncUniverse_, 6, 1);
    // Stays hidden until setupSourceConfigPane finds a selected source to show.
    sourcePane_->hide();
}

// --- Sources

void PmSessionController::setupSourceConfigPane() {
    // Fills the pane from the model and never writes to it. The edit handlers also call it after a
    // refused undo mark, to replace what the operator entered with the stored values.
    PixelMapModel& model = editor_.model();
    const auto& sources = model.pixMapSources();
    const int32_t selected = model.selectedSource();
    // A selected context takes precedence over its source: the pane shows when a source is
    // selected and no context is.
    const bool shown = selected >= 0 && !sources.empty() && model.selectedContext() == nullptr;
    sourcePane_->setVisible(shown);
    if (!shown) return;
    // A selected index beyond the list falls back to the first source: with two sources and index
    // 5, source 0 is shown. The list cannot be empty here, as that would have made shown false.
    const PixMapSource& s = *sources[size_t(selected) < sources.size() ? size_t(selected) : 0];
    // Stays set until all fields are filled, so that onEditSource returns at once should a setter
    // below emit a signal.
    updatingDisplay_ = true;
    sourcePane_->setTitle(
        QStringLiteral("Source '%1' Configuration").arg(PmSourceMatcher::stringForSource(s.source_id)));
    sourceWidth_->setValue(s.source_width);
    sourceHeight_->setValue(s.source_height);
    sourceAuto_->setChecked(s.source_auto);
    // The size is locked while the server supplies it. An automatic source in Live Editing with
    // server dimensions 1920 x 1080 cannot be edited. If either dimension is 0, or the mode is
    // another one, the fields stay open.
    const bool editable = !(s.source_auto && model.pmFileMode() == PmLiveSession::LiveEditing &&
                            s.keloDimensions.width() > 0 && s.keloDimensions.height() > 0);
    sourceWidth_->setEnabled(editable);
    sourceHeight_->setEnabled(editable);
    // Red marks a size that differs from the server's and that the operator can correct here.
    // Without a session, or with locked fields, the difference is not coloured.
    const bool red = editable && !session_.sessionKelo().isEmpty() && s.diff;
    setTextColour(sourceWidth_, red ? QColor(Qt::red) : QColor());
    setTextColour(sourceHeight_, red ? QColor(Qt::red) : QColor());
    sacnPriority_->setValue(model.sACNPriority());
    artSync_->setChecked(model.artSyncEnable());
    sacnSync_->setChecked(model.sACNSyncEnable());
    sacnSyncUniverse_->setValue(model.sACNSyncUniverse());
    updatingDisplay_ = false;
}

// Handles the four settings that belong to the document rather than to one source. True means that
// the sender was one of them, even if nothing changed or the edit was refused; false tells
// onEditSource to go on with its own widgets.
bool PmSessionController::onEditOutputSetting(QObject* sender) {
    PixelMapModel& model = editor_.model();
    // The change is prepared here and run after markUndo has agreed, so a refused edit leaves the
    // model untouched. It captures the new value by copy and runs within this call, so the
    // reference to the model stays valid.
    std::function<void()> change;
    QString step;
    if (sender == sacnPriority_) {
        const int value = sacnPriority_->intValue();
        // A field can be committed with its old value. Returning before markUndo keeps such a
        // commit from adding an undo step.
        if (value == model.sACNPriority()) return true;
        change = [&model, value] { model.setSACNPriority(value); };
        step = QStringLiteral("Edit sACN Priority");
    } else if (sender == sacnSyncUniverse_) {
        const int value = sacnSyncUniverse_->intValue();
        if (value == model.sACNSyncUniverse()) return true;
        change = [&model, value] { model.setSACNSyncUniverse(value); };
        step = QStringLiteral("Edit sACN Sync Universe");
    } else if (sender == artSync_) {
        // No comparison with the stored value as for the numbers: a click on a check box changes
        // its state.
        change = [&model, on = artSync_->isChecked()] { model.setArtSyncEnable(on); };
        step = QStringLiteral("Edit ArtSync Enable");
    } else if (sender == sacnSync_) {
        change = [&model, on = sacnSync_->isChecked()] { model.setSACNSyncEnable(on); };
        step = QStringLiteral("Edit sACN Sync Enable");
    } else {
        return false;
    }
    // The widget already shows the operator's entry at this point, so a refusal has to fill the
    // pane from the model again.
    if (!model.markUndo()) {
        setupSourceConfigPane();
        return true;
    }
    // Noted before the update and selected again after it, so the operator stays on the same
    // source.
    const int32_t selected = model.selectedSource();
    change();
    model.updateAllPixelMapData();
    model.selectPreviousSelectedSource(selected);
    setupSourceConfigPane();
    model.addUndo(step);
    return true;
}

// Handles an edit from any widget of the source pane. The output settings are tried first; what
// remains changes the current source. Each branch marks the undo step itself, after checking that
// there is something to change, and the common tail updates the model, restores the selection and
// names the step.
void PmSessionController::onEditSource(QObject* sender) {
    if (updatingDisplay_) return;
    PixelMapModel& model = editor_.model();
    PixMapSource* s = model.currentPixMapSource();
    const int32_t selected = model.selectedSource();
    // The call to onEditOutputSetting carries out the edit when the sender is its own. It comes
    // last in the condition, so the output settings, too, need a current source.
    if (!s || selected < 0 || onEditOutputSetting(sender)) return;
    QString step;
    if (sender == sourceWidth_ || sender == sourceHeight_) {
        const bool width = sender == sourceWidth_;
        const int value = width ? sourceWidth_->intValue() : sourceHeight_->intValue();
        // The order matters: an unchanged value returns before markUndo is called, so no step is
        // begun that addUndo would not complete.
        if ((width ? s->source_width : s->source_height) == value || !model.markUndo()) return;
        // The source is looked up again after markUndo in each branch, so that the write does not
        // depend on a pointer taken before that call.
        s = model.currentPixMapSource();
        (width ? s->source_width : s->source_height) = value;
        step = width ? QStringLiteral("Edit Source Width") : QStringLiteral("Edit Source Height");
    } else if (sender == useKeloDimensions_) {
        // Without a known width from the server there is nothing to take over, and the document is
        // left as it is.
        if (s->keloDimensions.width() <= 0 || !model.markUndo()) return;
        s = model.currentPixMapSource();
        s->source_width = int32_t(s->keloDimensions.width());
        s->source_height = int32_t(s->keloDimensions.height());
        step = QStringLiteral("Edit Source Width x Height");
    } else if (sender == sourceAuto_) {
        // The click has already flipped the check box, so a refusal must set it back from the
        // model.
        if (!model.markUndo()) {
            setupSourceConfigPane();
            return;
        }
        s = model.currentPixMapSource();
        s->source_auto = sourceAuto_->isChecked();
        step = QStringLiteral("Edit Source Auto Dimensions");
    } else {
        return;
    }
    // Worked out while s is still at hand, before the model is updated, and used after the edit is
    // complete. Say source 3 is switched to automatic: one context using source 3 with its own
    // automatic flag set is enough to keep the hint away. With no contexts at all none_of is true
    // and the hint appears. Switching automatic off never shows it.
    const bool autoWithoutContext = sender == sourceAuto_ && s->source_auto &&
                                    std::none_of(model.contextList().begin(), model.contextList().end(),
                                                 [id = s->source_id](const auto& context) {
                                                     return context->source_id() == id && context->source_auto();
                                                 });
    // The new size or automatic flag can change how the source compares with the server's, so the
    // match is renewed before the model and the pane are updated.
    updateSourceUseKeloDimensions();
    model.setSourcesChanged();
    model.updateAllPixelMapData();
    model.selectPreviousSelectedSource(selected);
    setupSourceConfigPane();
    model.addUndo(step);
    // The source follows the server only through its automatic contexts.
    if (autoWithoutContext)
        if (OverlayView* overlay = OverlayView::addOverlayViewWithTitle(
                QStringLiteral("No context which uses this source has 'Automatic Source Dimensions' enabled.\nTo "
                               "enable, select the context and toggle the 'Automatic Source Dimensions' item in "
                               "the 'Sample:' popup."),
                sourceAuto_))
            overlay->addOkButton();
}

// Lets the matcher compare the document's sources with the session server's, then shows its result
// on the button, in the warning and in the pane. Called after a source edit and when the matcher's
// tick asks for it.
void PmSessionController::updateSourceUseKeloDimensions() {
    const QString kelo = session_.sessionKelo();
    const bool changed = matcher_.update(editor_.model(), kelo, displayName(kelo));
    // Dealt with before the early return below, so a warning about an old version appears even
    // when the rest of the display has not changed.
    const QString oldVersion = matcher_.takeOldVersionWarning();
    if (!oldVersion.isEmpty()) runAlert(QStringLiteral("Old Software Version"), oldVersion, {QStringLiteral("OK")});
    if (!changed) return;
    const PmSourceMatcher::Display& d = matcher_.display();
    useKeloDimensions_->setText(d.buttonTitle);
    useKeloDimensions_->setEnabled(d.buttonEnabled);
    // Any colour other than red or green gives an invalid QColor, and with it the theme's own.
    setTextColour(useKeloDimensions_, d.buttonColour == PmSourceMatcher::Display::Colour::Red ? QColor(Qt::red)
                                      : d.buttonColour == PmSourceMatcher::Display::Colour::Green
                                          ? kLiveColour
                                          : QColor());
    sourceWarning_->setText(d.warning);
    sourceWarning_->setVisible(!d.warning.isEmpty());
    setupSourceConfigPane();
    editor_.updateContextTabs();
}

// --- Session display

void PmSessionController::updateSessionDisplay() {
    // Brings the session bar and the testing pane in line with the session and the model. It reads
    // their state afresh and can be called after any change, including one that was refused.
    const int mode = editor_.model().pmFileMode();
    // "Test Only" refuses every edit, offline too: the gear says why.
    const bool testOnly = session_.desiredFileMode() == PmLiveSession::TestOnly;
    // The title and the colour follow different things: the wish for "Test Only" wins in the
    // title, while the colour shows the actual mode. With "Test Only" chosen and no session, the
    // button reads as test only, in yellow.
    configButton_->setText(PmLiveSession::modeTitle(testOnly ? PmLiveSession::TestOnly : mode));
    setTextColour(configButton_, mode == PmLiveSession::Offline ? kOfflineColour : kLiveColour);
    const bool live = !session_.sessionKelo().isEmpty();
    updatingDisplay_ = true;
    const QStringList titles = session_.pmFileList();
    // The box's rows are compared with the session's list first and rebuilt if they differ, so
    // repeated calls leave the items alone.
    QStringList shown;
    for (int i = 0; i < pmFileContent_->count(); ++i) shown << pmFileContent_->itemText(i);
    if (shown != titles) {
        pmFileContent_->clear();
        pmFileContent_->addItems(titles);
    }
    // indexOf gives -1 for a title that is not in the list. The box then keeps the row it has.
    const int current = titles.indexOf(session_.selectedFileTitle());
    if (current >= 0) pmFileContent_->setCurrentIndex(current);
    pmFileContent_->setToolTip(live ? plainToolTip(editor_.model().sessionPath()) : QString());
    updatingDisplay_ = false;
    pmFileContent_->setVisible(live);
    pmFileOffline_->setVisible(!live);
    // Brought up to date even while the pop-up hides the label, so the right path is there when
    // the session ends.
    showDocumentPath(editor_.model().pixelMapFile().fileName());
    updateProgress();
    testingControls_->setVisible(live);
    testingNoSessionWarning_->setVisible(!live);
    if (isBeginSessionSheetShown()) sheet_->update();
}

// The session learns of the write first, then the bar shows "Saving". The deadline of 0.2 seconds
// is a minimum: updateProgress moves it on while a save is running. Set at 10.0 it ends at 10.2,
// but if the save still runs at 10.1 it becomes 10.3.
void PmSessionController::liveSaveStarted() {
    session_.noteWriteStarted(editor_.model().pixelMapFile().fileName());
    greenText_ = QStringLiteral("Saving");
    liveEditGreenTime_ = secondsNow() + 0.2;
    updateProgress();
    // A save made on the main thread keeps the event loop away until it is
    // written: the indication is painted now.
    sessionBar_->repaint();
}

void PmSessionController::notifySaveSuccessful(const QDateTime& modificationDate) {
    // Announced to the session's server, dated, no longer unsaved, watched
    // again.
    editor_.model().notifySaveSuccessful(modificationDate);
    if (isBeginSessionSheetShown()) sheet_->update();
    // The sheet filled while the save was still being written found the
    // document unsaved: it looks again, once this report is over.
    QTimer::singleShot(0, this, [this] {
        // Asked again here because the sheet can be closed between the posting of this call and
        // its run.
        if (isBeginSessionSheetShown()) session_.requestBeginSessionRefresh();
    });
    updateProgress();
}

void PmSessionController::writeLanded(const QString& path) { session_.writeLanded(path); }

// For a write that ends after the wait for it was given up. Unlike writeLanded it goes to the
// model, with the file's date, and a sheet on show is refreshed to take account of the late file.
void PmSessionController::givenUpWriteLanded(const QString& path, const QDateTime& modificationDate) {
    editor_.model().givenUpWriteLanded(path, modificationDate);
    if (isBeginSessionSheetShown()) session_.requestBeginSessionRefresh();
}

// The session is first told that the wait was given up and then ended, in both cases. With saveAs
// the document is offered for saving elsewhere, which has to wait for the file manager and so
// happens after this method has returned.
void PmSessionController::notifyAbort(bool saveAs) {
    session_.fileManagerWaitGivenUp();
    session_.endSession();
    if (!saveAs) return;
    // Once the wait the operator gave up has ended: from inside it, the
    // panel and the new save would run within that wait, and editing is
    // refused while the file manager is busy.
    // The panel starts in the documents folder, under the file's name: its
    // own folder is on the share that does not answer, and a panel looking
    // into it would hang with it.
    auto* poll = new QTimer(editor_.editorWidget());
    // Looks every 50 ms until the file manager is free. The document's name is read at that
    // moment, not when the wait was given up. A document at "/share/a/show.pmap" is offered as
    // "show.pmap" in the default folder, and one without a path under the untitled name.
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll] {
        if (isFileManagerBusy()) return;
        poll->deleteLater();
        const QString name = QFileInfo(editor_.model().pixelMapFile().fileName()).fileName();
        editor_.fileCommands().saveAsPath(
            QDir(PmFileCommands::defaultFolder()).filePath(name.isEmpty() ? PmFileCommands::kUntitledName : name));
    });
    poll->start(50);
}

// Chooses one text for the bar, in this order: refused edits, a green text whose time has not run
// out, "Loading", and then "Live" or nothing. liveEditGreenTime_ is the moment the green ends,
// with 0 for none. A "Live" shown at 20.0 for half a second turns to the theme's colour at the
// first call from 20.5 on.
void PmSessionController::updateProgress() {
    const double now = secondsNow();
    // Two kinds of writing count: the document's own background saves and the file manager's. Each
    // call during either renews the deadline, so the text outlasts the last write by up to 0.2
    // seconds or until the next call after that.
    if (editor_.model().pixelMapFile().backgroundSavesRunning() > 0 ||
        PmSessionServices::shared().isFileManagerWriting()) {
        greenText_ = QStringLiteral("Saving");
        liveEditGreenTime_ = now + 0.2;
    }
    if (liveEditGreenTime_ != 0 && liveEditGreenTime_ <= now) liveEditGreenTime_ = 0;
    const bool green = liveEditGreenTime_ != 0;
    // The green text may also be "Live", which must not start the running bar.
    const bool saving = green && greenText_ == u"Saving";
    // What remains when nothing is going on: "Live" during a session, otherwise an empty text.
    const QString idle = session_.sessionKelo().isEmpty() ? QString() : QStringLiteral("Live");
    // A session beginning or switching files runs the bar under "Loading".
    const bool loading = !green && session_.isLoading();
    progress_->setVisible(saving || loading);
    // The server left the session's file: the tab says that edits are
    // refused, and why, unless a switch of our own is under way.
    const QString left = session_.isLoading() ? QString() : session_.serverLeftFile();
    progressText_->setText(!left.isEmpty() ? QStringLiteral("Edits refused")
                           : green         ? greenText_
                           : loading       ? QStringLiteral("Loading")
                                           : idle);
    progressText_->setToolTip(plainToolTip(left));
    setTextColour(progressText_, !left.isEmpty() ? kOfflineColour : green ? kLiveColour : QColor());
}

// The warning concerns a running test, so without one it is hidden whatever the selection. While
// testing, an empty fixture list counts as nothing selected, because none_of is true for an empty
// range.
void PmSessionController::updateNoSelectionWarning() {
    bool none = testing_.isTesting();
    if (none) {
        const auto& list = editor_.model().fixList();
        none = std::none_of(list.begin(), list.end(), [](const PmFixture* f) { return f->mSelected(); });
    }
    // Returns if the label is already right: hidden with none false, or not hidden with none true.
    // isHidden is used because isVisible would also be false whenever the pane around the label is
    // hidden.
    if (noSelectionWarning_->isHidden() != none) return;
    noSelectionWarning_->setHidden(!none);
    // Flashing has nothing to flash without a selection.
    testFlash_->setHidden(none);
}

// documentPath_ keeps the full text, since the label may hold a shortened one that could not be
// widened again. The full path is also in the tool tip, which a document without a path does not
// get.
void PmSessionController::showDocumentPath(const QString& path) {
    documentPath_ = path.isEmpty() ? QStringLiteral("<Untitled>") : path;
    pmFileOffline_->setToolTip(path.isEmpty() ? QString() : plainToolTip(path));
    elideDocumentPath();
}

// Before the first layout the label may have no width, and the full text is set until a resize
// brings one. The label's ignored width hint keeps the new text from asking for another width, so
// a resize does not lead to the next.
void PmSessionController::elideDocumentPath() {
    const int room = pmFileOffline_->contentsRect().width();
    pmFileOffline_->setText(
        room <= 0 ? documentPath_
                  : pmFileOffline_->fontMetrics().elidedText(documentPath_, Qt::ElideMiddle, room));
}

// The label already has its new size when the event arrives. The event is not consumed, so the
// label handles it as usual.
bool PmSessionController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pmFileOffline_ && event->type() == QEvent::Resize) elideDocumentPath();
    return QObject::eventFilter(watched, event);
}

// A test goes on when the session's own file is opened and ends when any other document is. The
// button's signals are blocked so that the stop does not come back through its toggled handler as
// an operator's click.
void PmSessionController::documentOpened(const QString& path) {
    if (testing_.isTesting() && path != editor_.model().sessionPath()) {
        const QSignalBlocker block(testButton_);
        testing_.setTesting(false);
    }
    showDocumentPath(path);
}

void PmSessionController::freshDatabaseFolder(const QVariantMap& listing, const QString& kelo) {
    session_.freshDatabaseFolder(listing, kelo);
}

// --- The begin-session sheet

void PmSessionController::showBeginSessionSheet() {
    // The sheet is made at the first use and then kept, hidden between uses. It is updated before
    // it is shown, so it does not come up with its earlier contents.
    if (!sheet_) sheet_ = new PmBeginSessionSheet(editor_, session_, editor_.editorWidget()->window());
    sheet_->update();
    if (!sheet_->isVisible()) sheet_->show();
}

PmBeginSessionSheet* PmSessionController::beginSessionSheet() const { return sheet_.data(); }

// A sheet that exists but is hidden counts as not shown, so callers do not refresh what nobody
// sees.
bool PmSessionController::isBeginSessionSheetShown() { return sheet_ && sheet_->isVisible(); }

void PmSessionController::closeBeginSessionSheet() {
    if (sheet_) sheet_->hide();
}

int PmSessionController::shownContextTab() {
    return editor_.shownContextTab();
}

// tabAtBegin is the tab that was on show when the begin started. If the operator has gone to
// another tab since, the selection is left alone, as it is when there is no context to select.
void PmSessionController::selectFirstContext(int tabAtBegin) {
    if (editor_.model().contextList().empty() || shownContextTab() != tabAtBegin) return;
    // An operator typing in the pane shown keeps it.
    if (const auto* typing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        typing && editor_.editorWidget()->isAncestorOf(typing))
        return;
    editor_.selectContextNum(1, true);
}

QString PmSessionController::keloForPath(const QString& path) {
    return PmSessionServices::shared().keloForPath(path);
}

// --- The gear menu

QMenu* PmSessionController::buildConfigMenu(bool fromDestinationTable) {
    // The menu has no parent, so the caller owns it. Items carry a tag that configMenuAction
    // understands. From the destination table the menu gets a heading, and it ends before the file
    // items.
    auto* menu = new QMenu(QStringLiteral("Config Menu"));
    if (fromDestinationTable) {
        PmInterfaceMenu::addHeading(menu);
        menu->addSeparator();
    }
    // A negative tag leaves the item without data. The session bar's handler tests for that, so
    // headings and notes cannot trigger an action.
    auto add = [menu](const QString& title, int tag, bool enabled = true) {
        QAction* item = menu->addAction(HUDMenuItemText::fromName(title));
        if (tag >= 0) item->setData(tag);
        item->setEnabled(enabled);
        return item;
    };
    add(QStringLiteral("Pixel Mapping Session Type:"), -1, false);
    // The ticks and the "Begin" item follow the desired mode, while the "End" item below names the
    // mode the running session has. The two can differ after the choice is changed during a
    // session.
    const int desired = session_.desiredFileMode();
    QAction* live = add(QStringLiteral("Live Editing"), kTagLiveEditing);
    live->setCheckable(true);
    live->setChecked(desired == PmLiveSession::LiveEditing);
    QAction* test = add(QStringLiteral("Test Only"), kTagTestOnly);
    test->setCheckable(true);
    test->setChecked(desired == PmLiveSession::TestOnly);
    menu->addSeparator();
    const QString sessionKelo = session_.sessionKelo();
    const QString selected = selectedServerName();
    KlE_Control_Status* link = PmSessionServices::shared().link();
    // The server selected in the list, not the session's. It is null without a link or a
    // selection, and each later use of link stands behind a test of kelo, which covers both.
    KeloObject* kelo = link && !selected.isEmpty() ? link->keloObjectForName(selected) : nullptr;
    const QString modeWord = PmLiveSession::modeTitle(desired);
    // One item from five states. A running session comes first and offers its end, whichever
    // server is selected. Otherwise the selected server decides: with its prefs known a session
    // can begin, and the other three give a disabled note with the reason.
    if (!sessionKelo.isEmpty()) {
        add(QStringLiteral("End %1 session for '%2'")
                .arg(PmLiveSession::modeTitle(editor_.model().pmFileMode()), displayName(sessionKelo)),
            kTagEnd);
    } else if (kelo && kelo->hasPrefsDict()) {
        add(QStringLiteral("Begin %1 session for '%2'...").arg(modeWord, displayName(selected)), kTagBegin);
    } else if (kelo && kelo->isRunning()) {
        add(QStringLiteral("(Kelo Prefs Unavailable, Offline Editing...)"), -1, false);
    } else if (kelo) {
        add(QStringLiteral("(Kelo Not Running, Offline Editing...)"), -1, false);
        // The note has been chosen by now, so an answer to this request can show at the earliest
        // when the menu is next built.
        link->getPrefValue(QStringLiteral("pixmap_file_index"), kelo);
    } else {
        add(QStringLiteral("(No Kelo Selected, Offline Editing...)"), -1, false);
    }
    // Mounting depends on the selected server alone and is offered during a session too. The
    // interface list requested here is the pref that buildInterfaceMenu reads.
    if (kelo) {
        link->getPrefValue(QStringLiteral("daemon_interface"), kelo);
        add(QStringLiteral("Mount '%1' Volume...").arg(displayName(selected)), kTagMount);
    }
    if (fromDestinationTable) return menu;
    menu->addSeparator();
    // The desktop's answer as last known: asking it takes seconds. It is
    // asked again now, and the item follows its answer while the menu is up.
    const bool hasDocument = !editor_.model().pixelMapFile().fileName().isEmpty();
    PmDesktopEditors& desktop = PmDesktopEditors::shared();
    // While the desktop has not answered yet, known() is empty and the item starts disabled. The
    // refresh below can enable it.
    QAction* external = add(QStringLiteral("Edit .pmap file using external editor"), kTagExternalEditor,
                            hasDocument && desktop.known() && !desktop.known()->plist.isEmpty());
    // The answer may come after the menu has been deleted, so the action is held by a QPointer and
    // tested first. hasDocument is the state at the opening of the menu.
    desktop.refresh([external = QPointer<QAction>(external), hasDocument](const PmDesktopEditors::Editors& editors) {
        if (external) external->setEnabled(hasDocument && !editors.plist.isEmpty());
    });
    // Goes by the path stored in the defaults, not by the open document. configMenuAction reads
    // the same key when the item is chosen, so the two must stay together.
    add(QStringLiteral("Show in File Manager..."), kTagReveal,
        !UserDefaults::standard().string(kPixMapPatchFileKey).isEmpty());
    QMenu* advanced = menu->addMenu(QStringLiteral("Advanced..."));
    auto addChecked = [advanced](const QString& title, int tag, bool checked) {
        QAction* item = advanced->addAction(title);
        item->setData(tag);
        item->setCheckable(true);
        item->setChecked(checked);
    };
    // Enabled even without a document; configMenuAction opens nothing if the path is empty.
    QAction* text = advanced->addAction(QStringLiteral("Edit .pmap file using text editor"));
    text->setData(int(kTagTextEditor));
    UserDefaults& defaults = UserDefaults::standard();
    addChecked(QStringLiteral("Compress .pmap files"), kTagCompress, defaults.boolValue(kPixelMapCompress));
    addChecked(QStringLiteral("When using the file manager, open .pmap with external editor"), kTagFinderPlistEdit,
               defaults.boolValue(QStringLiteral("kPixelMapFinderPlistEdit")));
    // A value never set counts as on. The toggle in configMenuAction must use the same fallback:
    // the first click on the ticked item then stores false.
    const QVariant remote = defaults.object(QStringLiteral("kPixelMapFinderRemoteEdit"));
    addChecked(QStringLiteral("When using the file manager, open .pmap with Kelo Verozo"), kTagFinderRemoteEdit,
               remote.isValid() ? remote.toBool() : true);
    return menu;
}

// Three outcomes. The two KiNET protocols get their menu without any server. Another protocol
// needs the session's server for its interfaces, and without one the operator gets the session
// menu instead, from which a session can be begun. The caller owns the menu in each case.
QMenu* PmSessionController::buildInterfaceMenu(int protocol) {
    const bool kinet = protocol == kPmProtocolKinetPortOut || protocol == kPmProtocolKinetDmxOut;
    KlE_Control_Status* link = PmSessionServices::shared().link();
    const QString sessionKelo = session_.sessionKelo();
    KeloObject* kelo = link && !sessionKelo.isEmpty() ? link->keloObjectForName(sessionKelo) : nullptr;
    if (!kinet && !kelo) return buildConfigMenu(true);
    auto* menu = new QMenu(QStringLiteral("Contextual Menu"));
    QVariantMap interfaces;
    if (kelo && !kinet) {
        // Asked again so that the next opening shows the server's present list.
        link->getPrefValue(QStringLiteral("daemon_interface"), kelo);
        // Uses the list as known now, since the request above is answered later. If the pref is
        // absent, toMap gives an empty map, and populate gets no interfaces.
        interfaces = kelo->prefsDict().value(QStringLiteral("daemon_interface")).toMap();
    }
    PmInterfaceMenu::populate(menu, protocol, interfaces);
    return menu;
}

// Carries out the item with the given tag. The cases leave by break, so updateSessionDisplay runs
// at the end for each, also after a begin or a save that did not go through.
void PmSessionController::configMenuAction(int tag) {
    UserDefaults& defaults = UserDefaults::standard();
    // Stores the opposite of the value in effect, where an unset key counts as the fallback. With
    // nothing stored, a fallback of true gives false and a fallback of false gives true.
    auto toggle = [&defaults](const QString& key, bool fallback) {
        const QVariant v = defaults.object(key);
        defaults.setObject(key, !(v.isValid() ? v.toBool() : fallback));
    };
    switch (tag) {
        case kTagLiveEditing:
            session_.setDesiredFileMode(PmLiveSession::LiveEditing);
            break;
        case kTagTestOnly:
            session_.setDesiredFileMode(PmLiveSession::TestOnly);
            break;
        case kTagBegin:
        case 6:
        case kTagMount:
            // The begin's own step waits for what of the server's folder is
            // still pending, and goes on once it ends.
            session_.beginSessionOrMount(tag);
            break;
        case kTagEnd:
            session_.endSession();
            break;
        case kTagExternalEditor:
        case kTagTextEditor: {
            // If preCloseFile answers false, the editor is not opened. The path is read after that
            // question, as a save made there may be what gives the document its path.
            if (!preCloseFile(QStringLiteral("Save changes before opening with external editor?"))) break;
            const QString path = editor_.model().pixelMapFile().fileName();
            if (!path.isEmpty())
                editor_.applicationOpenFile(path, tag == kTagExternalEditor, tag == kTagTextEditor);
            break;
        }
        case kTagReveal:
            PmFileReveal::reveal(defaults.string(kPixMapPatchFileKey));
            break;
        case kTagCompress:
            toggle(kPixelMapCompress, false);
            break;
        case kTagFinderPlistEdit:
            toggle(QStringLiteral("kPixelMapFinderPlistEdit"), false);
            break;
        case kTagFinderRemoteEdit:
            toggle(QStringLiteral("kPixelMapFinderRemoteEdit"), true);
            break;
        default:
            PmLogPanel::shared().log(kOmLogError, QStringLiteral("ERROR: unhandled configMenuAction"));
    }
    updateSessionDisplay();
}

// Returns true without a word when editing is allowed, and otherwise tells the operator why not,
// so it belongs at the start of an operator's edit and not in a periodic check. "Test Only" goes
// by the desired mode, so it holds without a session too.
bool PmSessionController::isEditingAllowedDialog() {
    if (session_.desiredFileMode() == PmLiveSession::TestOnly) {
        PmLogPanel::shared().log(kOmLogWarning,
                                 QStringLiteral("Warning: Editing & Saving is disabled in 'Test Only' mode"));
        runAlert(QStringLiteral("Test Only"),
                 QStringLiteral("Your session type is 'Test Only'\nPixel Map file editing not allowed."),
                 {QStringLiteral("OK")});
        return false;
    }
    if (isFileManagerBlocking()) {
        showFileManagerAlert();
        return false;
    }
    return true;
}

// A running session is ended before the new begin. Without one, a begin is started if the session
// has a candidate server; with neither, nothing happens.
void PmSessionController::restartSession() {
    if (!session_.sessionKelo().isEmpty()) {
        session_.endSession();
        session_.beginSessionOrMount(PmLiveSession::Begin);
    } else if (!session_.sessionKeloOrCandidate().isEmpty()) {
        session_.beginSessionOrMount(PmLiveSession::Begin);
    }
}

// True means that the opening may go on: there is no session, the path is the session's own file,
// or the operator agreed. This method asks but does not end the session, which is left to the
// caller.
bool PmSessionController::askToEndSessionBeforeOpening(const QString& path) {
    if (session_.sessionKelo().isEmpty() || path == editor_.model().sessionPath()) return true;
    // 1000 is the first button, "End Session and Open". Cancel gives 1001, and so does an alert
    // closed without a choice, see runAlert.
    return runAlert(QStringLiteral("Live Session Active"), QStringLiteral("End current live session before opening file?"),
                    {QStringLiteral("End Session and Open"), QStringLiteral("Cancel")}, false) == 1000;
}

// The periodic step. The test advances before the sign is drawn, because updateTestingSign reads
// the phase that testing() leaves.
void PmSessionController::tick() {
    {
        // The tester can stop by itself, so the button follows it. With signals blocked, this does
        // not reach onTestButton as if the operator had clicked.
        const QSignalBlocker block(testButton_);
        testButton_->setChecked(testing_.isTesting());
    }
    testing_.testing();
    session_.checkServerIndex();
    updateTestingSign();
    if (matcher_.tick(session_.sessionKeloObject())) updateSourceUseKeloDimensions();
    // Runs while something on the bar can still change: a green text to expire, a load under way,
    // or a bar still showing after the load has ended, which this call then hides.
    if (liveEditGreenTime_ != 0 || progress_->isVisible() || session_.isLoading()) updateProgress();
    updateNoSelectionWarning();
}

// Makes the pane's title and the gear button blink while a test runs, and puts both back once it
// ends.
void PmSessionController::updateTestingSign() {
    if (!testing_.isTesting()) {
        // The exchange lets the restoring below run once, at the first tick after the test,
        // instead of at each idle tick. The style sheets are cleared first, then
        // updateSessionDisplay gives the gear its mode and colour back.
        if (!std::exchange(testingSignShown_, false)) return;
        testingSignColour_ = QColor();
        testingControls_->setStyleSheet(QString());
        configButton_->setStyleSheet(QString());
        updateSessionDisplay();
        return;
    }
    // The testing tick sends once a second, at phase 1.
    const bool second = testing_.testingPhase() == 1;
    // The first tick of a test goes on at once, whatever the phase; after that the sign changes at
    // phase 1.
    if (testingSignShown_ && !second) return;
    // A test begins lit. After that the sign follows the tester's flash if flashing is ticked and
    // its box is not hidden for want of a selection. Otherwise it alternates by itself: lit,
    // dimmed, lit, a second each.
    if (!testingSignShown_)
        testingSignLit_ = true;
    else
        testingSignLit_ = testFlash_->isChecked() && !testFlash_->isHidden()
                              ? testing_.testingFlash()
                              : !testingSignLit_;
    testingSignShown_ = true;
    QColor colour = kLiveColour;
    if (!testingSignLit_) colour.setAlpha(128);
    testingSignColour_ = colour;
    // HexArgb keeps the alpha that tells the two states apart: #ff00c800 when lit, #8000c800 when
    // dimmed.
    const QString name = colour.name(QColor::HexArgb);
    testingControls_->setStyleSheet(QStringLiteral("QGroupBox::title { color: %1; }").arg(name));
    // The gear shows the group's title in place of the mode, so the test can be seen with the
    // testing pane out of view.
    configButton_->setText(testingControls_->title());
    configButton_->setStyleSheet(QStringLiteral("color: %1;").arg(name));
}

// Returns 1000 plus the index of the button. A negative answer, with no button chosen, counts as
// the last one, so the button that changes nothing has to come last. With {"End Session and Open",
// "Cancel"} the results are 1000 and 1001, and no choice gives 1000 + 2 - 1 = 1001.
int PmSessionController::runAlert(const QString& title, const QString& text, const QStringList& buttons,
                                  bool critical) {
    KeloAlert box(critical ? KeloAlert::kCritical : KeloAlert::kInformational, title, text, buttons,
                  editor_.editorWidget()->window());
    box.setWindowTitle(title);
    const int chosen = box.runModal();
    return 1000 + (chosen < 0 ? int(buttons.size()) - 1 : chosen);
}

// --- PmLiveSessionDelegate

QString PmSessionController::selectedServerName() { return PmSessionServices::shared().selectedServerName(); }

void PmSessionController::selectServer(const QString& name) { PmSessionServices::shared().selectServer(name); }

QString PmSessionController::displayName(const QString& kelo) {
    return PmSessionServices::shared().displayName(kelo);
}

int PmSessionController::alert(const QString& title, const QString& text, const QStringList& buttons) {
    return runAlert(title, text, buttons);
}

// Two texts are special. "Live" is held in green for half a second, and "Loading" is not set at
// all but left to updateProgress, which derives it from the session. Any other text stands until
// the next updateProgress replaces it. All of them go on to the shared services as well, with no
// colour of their own.
void PmSessionController::showStatusText(const QString& text) {
    if (text == u"Live") {
        // A session that just began shows so in green for a moment.
        greenText_ = text;
        liveEditGreenTime_ = secondsNow() + 0.5;
        updateProgress();
    } else if (text == u"Loading") {
        updateProgress();
    } else {
        progressText_->setText(text);
    }
    PmSessionServices::shared().showStatusText(text, QColor());
}

void PmSessionController::requestPixelMapFiles(const QStringList& kelos) {
    PmSessionServices::shared().requestPixelMapFiles(kelos);
}

void PmSessionController::setPixelMapWantsSession(bool wants) {
    PmSessionServices::shared().setPixelMapWantsSession(wants);
}

QString PmSessionController::pixelMappingFolder(KeloObject* kelo, bool* canceled) {
    return PmSessionServices::shared().pixelMappingFolder(kelo, canceled);
}

std::optional<QStringList> PmSessionController::mountedVolumes(KeloObject* kelo, bool* canceled) {
    return PmSessionServices::shared().mountedVolumes(kelo, canceled);
}

bool PmSessionController::isFileManagerBusy() { return PmSessionServices::shared().isFileManagerBusy(); }

PmSessionController::FolderWork PmSessionController::fileManagerWorkWith(const QString& kelo, QString* what) {
    return PmSessionServices::shared().fileManagerWorkWith(kelo, what);
}

bool PmSessionController::finishFileManagerWritesInto(const QString& kelo) {
    return PmSessionServices::shared().finishFileManagerWritesInto(kelo);
}

bool PmSessionController::fileManagerWouldCutALookShort() {
    return PmSessionServices::shared().fileManagerWouldCutALookShort();
}

bool PmSessionController::isFileManagerBlocking() { return PmSessionServices::shared().isFileManagerBlocking(); }

void PmSessionController::showFileManagerAlert() {
    PmLogPanel::shared().log(kOmLogWarning, QStringLiteral("Warning: File system is taking a long time.  Cannot edit yet."));
    PmSessionServices::shared().showFileManagerAlert();
}

bool PmSessionController::hasContentDatabase(KeloObject* kelo) {
    return PmSessionServices::shared().hasContentDatabase(kelo);
}

// The delay is cut to whole milliseconds: 0.25 seconds becomes 250.
void PmSessionController::performAfter(double seconds, std::function<void()> block) {
    // Tied to the controller: a retry never outlives the editor.
    QTimer::singleShot(int(seconds * 1000), this, std::move(block));
}

bool PmSessionController::openPixelMap(const QString& path) { return editor_.fileCommands().openPixelMap(path); }

bool PmSessionController::preCloseFile(const QString& question) {
    return editor_.fileCommands().preCloseFile(question);
}

void PmSessionController::closeDocument() { editor_.model().pixelMapFile().close(); }

// The matcher starts afresh when the session's server is a new one. A file switch on server A
// leaves it alone, but ending the session empties sessionKeloShown_, so a second session on A
// counts as new.
void PmSessionController::sessionChanged() {
    const QString kelo = session_.sessionKelo();
    if (!kelo.isEmpty() && kelo != sessionKeloShown_) matcher_.sessionBegan();
    sessionKeloShown_ = kelo;
    PmSessionServices::shared().sessionServerChanged();
    updateSessionDisplay();
}

// --- PmFixtureTestingDelegate

bool PmSessionController::isEditorVisible() { return editor_.isVisible(); }

// Without an open document file nothing is saved, and no save dialogue is started on the tester's
// behalf.
void PmSessionController::saveDocument() {
    if (editor_.model().pixelMapFile().isOpen())
        editor_.fileCommands().doPixelMapSave(QStringLiteral("Save Modified Pixel Map File"));
}

// The rows are positions in fixList, in ascending order, and hold good as long as that list does
// not change.
QList<int> PmSessionController::patchListSelection() {
    QList<int> rows;
    const auto& list = editor_.model().fixList();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->mSelected()) rows << int(i);
    return rows;
}

void PmSessionController::selectAllPatchListRows() { editor_.selectAll(); }

void PmSessionController::setSoloRows(const QList<int>& rows, int flashRow) { editor_.setSoloRows(rows, flashRow); }

void PmSessionController::setNeedsFullRedraw() { editor_.pixelMapView()->setNeedsFullRedraw(); }

// A machine that slept or a stopped process tells the operator why the test
// stopped better than the time away from the tab does.
bool PmSessionController::wasRecentlyStuckOnBreakpoint() { return VTaskManager::wasRecentlyStuckOnBreakpoint(); }

// Previous and Next make sense during a test and are disabled outside it. The button is set with
// its signals blocked, since its toggled handler would otherwise call the tester again.
void PmSessionController::testingChanged(bool on) {
    testNext_->setEnabled(on);
    testPrev_->setEnabled(on);
    const QSignalBlocker block(testButton_);
    testButton_->setChecked(on);
}
