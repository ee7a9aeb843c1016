/*
 * Drives the placement dialog: it shows the selected fixtures in a table beside the camera
 * preview, runs the scan from a timer, and offers manual placement by lighting a pixel and
 * clicking it in the preview. update() prepares the state for each opening, results gather in the
 * scan entries and the working copies, and closeSaving() writes them to the caller's fixtures. A
 * table row, a scan entry and a working copy share one index. Manual points are stored in context
 * coordinates but drawn in view coordinates, so marks have to be placed again after a zoom.
 */
#include "pixelmap/camera/PmFixtureAutoPlace.h"

#include "foundation/KeloPrintfLog.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/camera/PmContextCapture.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/camera/PmFixtureAutoPlaceView.h"
#include "pixelmap/model/PmFixtureTesting.h"
#include "hud/windows/KeloAlert.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kSetGreen = QColor::fromRgbF(0.0, 0.55, 0.0);
const QColor kLitGreen = QColor::fromRgbF(0.15, 1.0, 0.15);
const QColor kFailedRed = QColor::fromRgbF(0.7, 0.0, 0.0);
const QColor kOrange(255, 165, 0);

// Stored as user data on the cells, in the order of the header labels and of `values` in
// reloadRow(); a new column has to be added in these three places and to the two column counts of
// 7.
const char* kColumns[] = {"index", "reference", "universe", "address", "x", "y", "rotation"};

void setTitleColour(QPushButton* b, const QColor& c) {
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(c.name()));
}

}  // namespace

PmFixtureAutoPlace::PmFixtureAutoPlace(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Pixel Map Fixture Auto-Place"));
    setObjectName(QStringLiteral("PmFixtureAutoPlace"));
    setStyleSheet(QStringLiteral("QDialog#PmFixtureAutoPlace { background: black; } QLabel { color: white; }"));
    auto button = [this](const char* title, const char* name) {
        auto* b = new QPushButton(QString::fromLatin1(title), this);
        b->setObjectName(QString::fromLatin1(name));
        // In a dialog Qt makes push buttons auto-default, and Enter would then press one of them,
        // possibly one that starts a scan or ends the dialog.
        b->setAutoDefault(false);
        return b;
    };
    numberOfFixtures_ = new QLabel(QStringLiteral("0"), this);
    manualLabel_ = new QLabel(this);
    manualLabel_->setObjectName(QStringLiteral("manualPlacementLabel"));
    commit_ = button("End and Commit", "commit");
    cancel_ = button("Cancel", "cancel");
    start_ = button("Start Automatic Scan", "startScan");
    stop_ = button("Stop Scan", "stopScan");
    discard_ = button("Discard Results", "discard");
    detect_ = button("Detect", "detect");
    captureOff_ = button("Capture LED Off", "captureOff");
    manualFirst_ = button("Light First Pixel", "manualFirst");
    manualLast_ = button("Light Last Pixel", "manualLast");
    applyManual_ = button("Apply Manual Placement", "applyManual");
    // brightness() reads this label, not the slider. The text has to match the slider's first
    // value, because valueChanged is connected after that value is set and so does not correct it.
    brightnessLabel_ = new QLabel(QStringLiteral("50%"), this);
    brightnessSlider_ = new QSlider(Qt::Horizontal, this);
    brightnessSlider_->setRange(1, 100);
    brightnessSlider_->setValue(50);
    table_ = new QTableWidget(0, 7, this);
    table_->setObjectName(QStringLiteral("fixtureTable"));
    table_->setHorizontalHeaderLabels({"#", "Reference", "Universe", "Address", "X", "Y", "Rotation"});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setMinimumWidth(360);
    scroll_ = new QScrollArea(this);
    scroll_->setBackgroundRole(QPalette::Dark);
    preview_ = new PmFixtureAutoPlaceView;
    scroll_->setWidget(preview_);
    // The view gets its size from the current zoom, so the scroll area must not stretch it.
    scroll_->setWidgetResizable(false);
    scroll_->setMinimumSize(480, 300);
    scroll_->viewport()->installEventFilter(this);

    auto* left = new QVBoxLayout;
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Fixtures:"), this));
    countRow->addWidget(numberOfFixtures_);
    countRow->addStretch();
    left->addLayout(countRow);
    left->addWidget(table_, 1);
    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(start_);
    scanRow->addWidget(stop_);
    scanRow->addWidget(discard_);
    left->addLayout(scanRow);
    auto* levelRow = new QHBoxLayout;
    levelRow->addWidget(new QLabel(QStringLiteral("Brightness"), this));
    levelRow->addWidget(brightnessSlider_, 1);
    levelRow->addWidget(brightnessLabel_);
    left->addLayout(levelRow);
    auto* manualRow = new QHBoxLayout;
    manualRow->addWidget(manualFirst_);
    manualRow->addWidget(manualLast_);
    manualRow->addWidget(applyManual_);
    left->addLayout(manualRow);
    left->addWidget(manualLabel_);
    auto* diagRow = new QHBoxLayout;
    diagRow->addWidget(captureOff_);
    diagRow->addWidget(detect_);
    diagRow->addStretch();
    left->addLayout(diagRow);
    auto* endRow = new QHBoxLayout;
    endRow->addStretch();
    endRow->addWidget(cancel_);
    endRow->addWidget(commit_);
    left->addLayout(endRow);
    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addWidget(scroll_, 1);
    resize(1100, 560);

    commit_->setEnabled(false);
    discard_->setEnabled(false);
    stop_->setEnabled(false);
    connect(start_, &QPushButton::clicked, this, [this] { runAutoPlaceScan(); });
    connect(stop_, &QPushButton::clicked, this, [this] { cancelAutoPlaceScan(); });
    connect(discard_, &QPushButton::clicked, this, [this] { discardCurrentScanOrPlacementResults(); });
    connect(manualFirst_, &QPushButton::clicked, this, [this] { manualLightFirstPixel(); });
    connect(manualLast_, &QPushButton::clicked, this, [this] { manualLightLastPixel(); });
    connect(applyManual_, &QPushButton::clicked, this, [this] { applyManualPlacement(); });
    connect(captureOff_, &QPushButton::clicked, this, [this] { captureReferenceFrame(); });
    connect(detect_, &QPushButton::clicked, this, [this] { detectBrightBlob(); });
    connect(commit_, &QPushButton::clicked, this, [this] { closeSaving(true); });
    connect(cancel_, &QPushButton::clicked, this, [this] { closeSaving(false); });
    connect(brightnessSlider_, &QSlider::valueChanged, this,
            [this](int v) { brightnessLabel_->setText(QStringLiteral("%1%").arg(v)); });
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    // The scan counts its limits in ticks, so this interval sets their length: 60 frame-wait ticks
    // are 3 s and 40 detect ticks 2 s. Changing it changes the timeouts.
    autoPlaceTimer_.setInterval(50);
    connect(&autoPlaceTimer_, &QTimer::timeout, this, [this] {
        // A camera unplugged mid-scan sends no more frames: the scan would
        // only wait them out fixture by fixture.
        if (scan_.isRunning() && !(capture_ && capture_->isRunning())) {
            cancelAutoPlaceScan();
            QMessageBox::warning(this, QStringLiteral("Auto-Place"),
                                 QStringLiteral("The camera was disconnected; the scan has stopped."));
            return;
        }
        // Read at each tick, so a moved slider takes effect with the next highlight the scan
        // sends.
        scan_.setBrightness(brightness());
        scan_.tick();
        // When the alert was answered with Keep Open the state is still Finished and the timer
        // stops here; the other answers have already stopped it through closeSaving().
        if (scan_.state() == PmAutoPlaceScan::Finished) autoPlaceTimer_.stop();
    });
    // Repeats the light command five times a second while a manual light is on, which also carries
    // slider changes to the fixture.
    manualLightTimer_.setInterval(200);
    connect(&manualLightTimer_, &QTimer::timeout, this, [this] { sendManualLight(); });
}

PmFixtureAutoPlace::~PmFixtureAutoPlace() {
    // The capture calls the preview from the camera's thread; detaching waits for a call in
    // progress, so the preview can be destroyed afterwards.
    if (capture_) capture_->setAutoPlacePreview(nullptr);
}

bool PmFixtureAutoPlace::modalDialog(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles,
                                     PmContext* context, PmContextCapture* capture, PmFixtureTesting* testing,
                                     QWidget* parent) {
    // One dialog for the life of the process, as its scan state.
    static PmFixtureAutoPlace* shared = new PmFixtureAutoPlace(parent);  // deliberately kept
    // Has to run before exec(), because the dialog is reused and still holds the closed state of
    // its last use. `parent` counts in the first call only.
    shared->update(fixtures, profiles, context, capture, testing);
    shared->exec();
    return shared->saveChanges();
}

void PmFixtureAutoPlace::update(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles,
                                PmContext* context, PmContextCapture* capture, PmFixtureTesting* testing) {
    // Lets closeSaving() work again. The flag stays set after a closing, and while it is set
    // closeSaving() returns at once and done() goes straight to QDialog.
    closing_ = false;
    testing_ = testing;
    origFixtures_ = fixtures;
    profiles_ = profiles;
    resetScanState();
    preview_->clearDebugPoint();
    buildWorkingSet();
    resetManualPlacement();
    updateManualControls();
    // Set before the blackout command below, which takes the context's id from this member.
    selectedContext_ = context;
    // A different capture must stop calling the preview before its pointer is replaced, as nothing
    // here would remember it to detach it later.
    if (capture_ && capture_ != capture) capture_->setAutoPlacePreview(nullptr);
    capture_ = capture;
    if (capture_) {
        capture_->setAutoPlacePreview(preview_);
        // The newest frame at once, so that the preview is not empty.
        const QImage now = capture_->avfCaptureImage();
        if (!now.isNull()) preview_->setCGImage(now, now.size());
    }
    if (context) sendAutoPlaceScanCommand(PmFixtureTesting::kCmdBlackoutOn, {}, nullptr, 1.0f);
    preview_->setController(this);
    preview_->setZoomMode(PmFixtureAutoPlaceView::Fit);
    preview_->updateFrameForCurrentZoom();
    sourceRect_ = context ? context->source_rect() : QRectF();
    contextSize_ = context ? context->context_size() : QSizeF();
    // The detector and the grid get the same mapping, so that converted points and the drawn grid
    // agree; without a context it is empty.
    scan_.detector().setMapping(sourceRect_, contextSize_);
    preview_->setContextGridSourceRect(sourceRect_, contextSize_);
    preview_->setShowsContextGrid(true);
    saveChanges_ = false;
    commit_->setEnabled(false);
    discard_->setEnabled(false);
}

// Makes a copy of each selected fixture, so that trial placements leave the caller's fixtures as
// they are until a commit. With fixtures 1 and 4 of six selected, rows 0 and 1 hold those copies
// and their entries have fixtureIndex 1 and 4. The indices come from the list itself, so build()
// drops none and the rows stay aligned.
void PmFixtureAutoPlace::buildWorkingSet() {
    selectedFixtures_.clear();
    selectedFixtureIndices_.clear();
    for (size_t i = 0; i < origFixtures_.size(); ++i) {
        if (!origFixtures_[i]->mSelected()) continue;
        selectedFixtures_.push_back(origFixtures_[i]->copyWithProfiles(profiles_));
        selectedFixtureIndices_.push_back(int(i));
    }
    numberOfFixtures_->setText(QString::number(selectedFixtures_.size()));
    scan_.build(origFixtures_, selectedFixtureIndices_, profiles_);
    reloadTable();
}

void PmFixtureAutoPlace::resetScanState() {
    autoPlaceTimer_.stop();
    scan_.reset();
    reloadTable();
    endManualLighting();
    updateManualControls();
    // Cleared after endManualLighting(), which may draw the derived overlay again when a light was
    // on.
    preview_->clearDerivedFixtureOverlay();
    preview_->clearManualMarkers();
    preview_->clearDebugPoint();
}

// Turns the label text into a level: "50%" gives 0.5. The slider's range of 1 to 100 keeps the
// result between 0.01 and 1.
float PmFixtureAutoPlace::brightness() const {
    return float(brightnessLabel_->text().remove(QLatin1Char('%')).toInt()) / 100.0f;
}

void PmFixtureAutoPlace::reloadTable() {
    const std::vector<AutoPlaceScanEntry>& entries = scan_.entries();
    // Changing the row count can change the selection; blocked signals keep that from running
    // selectionChanged(), which would end a manual light and drop its points.
    const QSignalBlocker block(table_);
    table_->setRowCount(int(entries.size()));
    for (int row = 0; row < int(entries.size()); ++row) reloadRow(row);
}

void PmFixtureAutoPlace::reloadRow(int row) {
    const std::vector<AutoPlaceScanEntry>& entries = scan_.entries();
    if (row < 0 || row >= int(entries.size()) || size_t(row) >= selectedFixtures_.size()) return;
    const AutoPlaceScanEntry& e = entries[size_t(row)];
    const PmFixture& f = *selectedFixtures_[size_t(row)];
    // A computed placement takes precedence over the working copy, so a row shows a scan result
    // before it is copied or committed.
    const QPointF pos = e.hasPlacement ? e.placedPosition : f.mPosition();
    const double rot = e.hasPlacement ? e.placedRotation : f.mFreeRotation();
    const QString values[] = {QString::number(row + 1), f.mReference(), QString::number(f.mUniverse()),
                              QString::number(f.mAddress()), QString::asprintf("%.2f", pos.x()),
                              QString::asprintf("%.2f", pos.y()), QString::asprintf("%.2f", rot)};
    // Status 1 is placed and 2 is failed; 0, not scanned, keeps the normal text colour.
    const QColor colour = e.status == 1 ? kSetGreen : e.status == 2 ? kFailedRed : palette().color(QPalette::Text);
    for (int c = 0; c < 7; ++c) {
        auto* item = new QTableWidgetItem(values[c]);
        item->setData(Qt::UserRole, QString::fromLatin1(kColumns[c]));
        item->setForeground(colour);
        table_->setItem(row, c, item);
    }
}

QImage PmFixtureAutoPlace::currentImage() {
    return preview_->currentCGImage();
}

// Serves the scan, the manual light and the blackout alike. With no testing_ it only logs, so the
// dialog can still be used without one.
void PmFixtureAutoPlace::sendAutoPlaceScanCommand(int code, const std::vector<PmFixture*>& fixtures,
                                                  const PmFixture* active, float level) {
    if (!testing_) {
        kelo::puts(code == PmFixtureTesting::kCmdTesting ? "AutoPlace: PixelMapUI instance unavailable for clear"
                                                         : "AutoPlace: PixelMapUI instance unavailable");
        return;
    }
    if (code == PmFixtureTesting::kCmdBlackoutOn || code == PmFixtureTesting::kCmdBlackoutOff) {
        // Blackout commands address a context rather than fixtures. Switching off without a
        // context sends nothing; switching on would go out with id 0.
        if (selectedContext_ || code == PmFixtureTesting::kCmdBlackoutOn)
            testing_->sendAutoPlaceBlackoutCommand(
                code, selectedContext_ ? uint32_t(selectedContext_->unique_id()) : 0, true);
        return;
    }
    testing_->sendAutoPlaceScanCommand(code, fixtures, active, level);
}

void PmFixtureAutoPlace::scanRowVisible(int row) {
    if (row < table_->rowCount()) table_->scrollToItem(table_->item(row, 0));
}

void PmFixtureAutoPlace::scanRowChanged(int row) {
    reloadRow(row);
}

void PmFixtureAutoPlace::detectedAtCameraPoint(QPointF camera) {
    preview_->setDebugPoint(preview_->viewPointFromCameraPoint(camera));
}

void PmFixtureAutoPlace::runAutoPlaceScan() {
    // start() refuses to run without a frame; testing here first keeps the timer and the Stop
    // button from being switched on for nothing.
    const QSize size = preview_->currentImageSize();
    if (size.width() <= 0 || size.height() <= 0) return;
    scan_.setBrightness(brightness());
    scan_.start();
    preview_->clearDerivedFixtureOverlay();
    if (!autoPlaceTimer_.isActive()) autoPlaceTimer_.start();
    stop_->setEnabled(true);
}

void PmFixtureAutoPlace::cancelAutoPlaceScan() {
    stop_->setEnabled(false);
    if (!scan_.isRunning()) return;
    autoPlaceTimer_.stop();
    scan_.cancel();
    endManualLighting();
    updateManualControls();
    updateDerivedOverlay();
    reloadTable();
}

void PmFixtureAutoPlace::scanEnded(bool aborted) {
    (void)aborted;
    stop_->setEnabled(false);
    // Runs inside the scan's last tick, so the alert, and a closing it leads to, happen before
    // tick() returns.
    showScanResultAlert();
}

void PmFixtureAutoPlace::showScanResultAlert() {
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Auto-Place"));
    box.setText(scan_.resultMessage());
    box.setInformativeText(scan_.resultInformativeText());
    KeloAlert::showTextsPlainly(&box);
    QPushButton* commit = box.addButton(QStringLiteral("End and Commit Successful Fixtures"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("End and Discard Result"), QMessageBox::RejectRole);
    QPushButton* keep = box.addButton(QStringLiteral("Keep Open and Hold Successful Fixtures"), QMessageBox::ActionRole);
    box.setDefaultButton(commit);
    // Escape and the alert's close button count as Discard, and the last branch below treats
    // whatever is not Commit or Keep the same way.
    box.setEscapeButton(discard);
    box.exec();
    if (box.clickedButton() == commit) {
        closeSaving(true);
    } else if (box.clickedButton() == keep) {
        if (scan_.abortedForFailures()) {
            const std::vector<AutoPlaceScanEntry>& entries = scan_.entries();
            for (size_t i = 0; i < entries.size() && i < selectedFixtures_.size(); ++i)
                if (entries[i].hasPlacement) {
                    selectedFixtures_[i]->setMPosition(entries[i].placedPosition);
                    selectedFixtures_[i]->setMFreeRotation(float(entries[i].placedRotation));
                }
            reloadTable();
            updateDerivedOverlay();
            discard_->setEnabled(true);
        } else {
            commit_->setEnabled(true);
            discard_->setEnabled(true);
        }
    } else {
        closeSaving(false);
    }
}

void PmFixtureAutoPlace::closeSaving(bool save) {
    // Several routes lead here: the buttons, the alert, Escape and the window's close button. The
    // flag lets the first one through and stays set until update().
    if (closing_) return;
    closing_ = true;
    // Must come before the lists are emptied: ending a manual light sends a clear that names the
    // scan's fixtures. The placements read below survive it.
    resetScanState();
    saveChanges_ = save;
    if (save) {
        for (const AutoPlaceScanEntry& e : scan_.entries()) {
            // An entry without a placement leaves its fixture as it was, so a partly successful
            // scan can be committed.
            if (!e.hasPlacement || e.fixtureIndex < 0 || size_t(e.fixtureIndex) >= origFixtures_.size()) continue;
            PmFixture* f = origFixtures_[size_t(e.fixtureIndex)];
            f->setMPosition(e.placedPosition);
            f->setMFreeRotation(float(e.placedRotation));
        }
    }
    // Sent while selectedContext_ is still set; once that is null the command would be dropped and
    // no blackout-off would go out.
    sendAutoPlaceScanCommand(PmFixtureTesting::kCmdBlackoutOff, {}, nullptr, 1.0f);
    origFixtures_.clear();
    selectedFixtures_.clear();
    // Empties the scan too, as its entries point to fixtures that belong to the caller and may be
    // gone by the next opening.
    scan_.build({}, {}, {});
    preview_->setController(nullptr);
    // However the dialog ends, the context stops handing frames to it.
    if (capture_) capture_->setAutoPlacePreview(nullptr);
    capture_ = nullptr;
    selectedContext_ = nullptr;
    QDialog::done(save ? Accepted : Rejected);
}

void PmFixtureAutoPlace::done(int result) {
    // Escape and the window's close button end the dialog as Cancel does.
    if (!closing_) {
        // closeSaving() calls QDialog::done() itself, so the base version must not run a second
        // time here.
        closeSaving(false);
        return;
    }
    QDialog::done(result);
}

void PmFixtureAutoPlace::discardCurrentScanOrPlacementResults() {
    kelo::puts("AutoPlace: discarding all current auto-place (scanned or manual) results, restoring inital "
               "dialog state");
    autoPlaceTimer_.stop();
    scan_.sendClear();
    endManualLighting();
    scan_.reset();
    manualSelectedRow_ = -1;
    resetManualPlacement();
    // Rebuilding from the caller's fixtures is what drops the placements; reset() above leaves
    // them in the entries.
    buildWorkingSet();
    table_->clearSelection();
    preview_->clearDerivedFixtureOverlay();
    preview_->clearManualMarkers();
    preview_->clearDebugPoint();
    preview_->clearHoverPoint();
    updateManualControls();
    reloadTable();
    commit_->setEnabled(false);
    discard_->setEnabled(false);
}

void PmFixtureAutoPlace::captureReferenceFrame() {
    const QImage image = preview_->currentCGImage();
    if (image.isNull()) {
        kelo::puts("No image for reference capture");
        return;
    }
    // Uses the scan's own detector, so a scan replaces this frame with its next reference, and a
    // reset or a cancelled scan clears it.
    if (scan_.detector().captureReferenceFrame(image))
        kelo::printf("Reference frame captured (%zu x %zu)\n", size_t(image.width()), size_t(image.height()));
    else
        kelo::puts("Reference bitmap context failed");
}

void PmFixtureAutoPlace::detectBrightBlob() {
    QString why;
    const auto blob = scan_.detector().detectBrightBlob(preview_->currentCGImage(), &why);
    if (!blob) {
        kelo::puts(why.toUtf8().constData());
        return;
    }
    preview_->setDebugPoint(preview_->viewPointFromCameraPoint(blob->centroid));
}

// --- Manual placement

AutoPlaceScanEntry* PmFixtureAutoPlace::selectedEntry() {
    // The pointer leads into the scan's vector and holds only until the next scan_.build();
    // callers fetch it afresh instead of keeping it.
    std::vector<AutoPlaceScanEntry>& entries = scan_.entries();
    if (manualSelectedRow_ < 0 || manualSelectedRow_ >= int(entries.size())) return nullptr;
    return &entries[size_t(manualSelectedRow_)];
}

void PmFixtureAutoPlace::resetManualPlacement() {
    manualFirstPointValid_ = manualLastPointValid_ = false;
    manualFirstPoint_ = manualLastPoint_ = QPointF();
    preview_->clearManualMarkers();
}

void PmFixtureAutoPlace::selectionChanged() {
    // Switches off the old row's light first, because the repeat timer would otherwise go on with
    // the newly selected fixture.
    endManualLighting();
    preview_->clearHoverPoint();
    const QList<QTableWidgetItem*> items = table_->selectedItems();
    const int row = items.isEmpty() ? -1 : items.first()->row();
    manualSelectedRow_ = row >= 0 && row < int(scan_.entries().size()) ? row : -1;
    resetManualPlacement();
    AutoPlaceScanEntry* e = selectedEntry();
    if (e && e->fixture) {
        updateManualControls();
        updateDerivedOverlay();
        const size_t r = size_t(manualSelectedRow_);
        const QPointF pos = e->hasPlacement ? e->placedPosition
                                            : (r < selectedFixtures_.size() ? selectedFixtures_[r]->mPosition() : QPointF());
        scrollPreviewTo(pos);
        preview_->clearDebugPoint();
    } else {
        preview_->clearDerivedFixtureOverlay();
        updateManualControls();
    }
}

void PmFixtureAutoPlace::sendManualLight() {
    AutoPlaceScanEntry* e = selectedEntry();
    // Modes are 0 for off, 1 for the first pixel and 2 for the last; a row without a fixture sends
    // nothing.
    if (!e || !e->fixture || manualLightMode_ == 0) return;
    sendAutoPlaceScanCommand(manualLightMode_ == 1 ? PmFixtureTesting::kCmdAutoPlaceFirstPixel
                                                   : PmFixtureTesting::kCmdAutoPlaceLastPixel,
                             scan_.selectedScanFixturesInOrder(), e->fixture, brightness());
}

void PmFixtureAutoPlace::manualLightFirstPixel() {
    AutoPlaceScanEntry* e = selectedEntry();
    if (!e) {
        kelo::puts("AutoPlace: no selected row for manual first-pixel light");
        return;
    }
    if (!e->fixture) {
        kelo::puts("AutoPlace: selected manual fixture is NULL");
        return;
    }
    // Lighting the first pixel starts the measurement over, so both points are dropped;
    // manualLightLastPixel() keeps the first one.
    resetManualPlacement();
    preview_->clearDebugPoint();
    preview_->clearDerivedFixtureOverlay();
    // The mode has to be set before sendManualLight(), which does nothing in mode 0. The direct
    // call lights the pixel at once instead of after the first 200 ms.
    manualLightMode_ = 1;
    manualLightTimer_.start();
    sendManualLight();
    kelo::printf("AutoPlace: manual first-pixel light row=%ld fixtureIndex=%d fixture=%p\n", long(manualSelectedRow_),
                 int(e->fixtureIndex), static_cast<void*>(e->fixture));
    updateManualControls();
}

void PmFixtureAutoPlace::manualLightLastPixel() {
    AutoPlaceScanEntry* e = selectedEntry();
    if (!e) {
        kelo::puts("AutoPlace: no selected row for manual last-pixel light");
        return;
    }
    if (!e->fixture) {
        kelo::puts("AutoPlace: selected manual fixture is NULL");
        return;
    }
    preview_->clearDebugPoint();
    preview_->clearDerivedFixtureOverlay();
    manualLightMode_ = 2;
    manualLightTimer_.start();
    sendManualLight();
    kelo::printf("AutoPlace: manual last-pixel light row=%ld fixtureIndex=%d fixture=%p\n", long(manualSelectedRow_),
                 int(e->fixtureIndex), static_cast<void*>(e->fixture));
    updateManualControls();
}

void PmFixtureAutoPlace::manualPreviewClickedAtCameraPoint(QPointF camera) {
    AutoPlaceScanEntry* e = selectedEntry();
    if (!e) {
        kelo::puts("AutoPlace: manual preview click ignored, no selected row");
        return;
    }
    if (manualLightMode_ != 1 && manualLightMode_ != 2) {
        kelo::puts("AutoPlace: manual preview click ignored, no manual light mode active");
        return;
    }
    // The click is kept in context coordinates for the placement, while the marker is drawn in
    // view coordinates. The light stays on, so another click replaces the point.
    const QPointF point = scan_.detector().contextPointFromCameraPoint(camera);
    const QPointF view = preview_->viewPointFromCameraPoint(camera);
    if (manualLightMode_ == 1) {
        manualFirstPoint_ = point;
        manualFirstPointValid_ = true;
        preview_->setManualFirstMarker(view);
        kelo::printf("AutoPlace: manual FIRST point row=%ld fixtureIndex=%d context=(%.2f, %.2f)\n",
                     long(manualSelectedRow_), int(e->fixtureIndex), point.x(), point.y());
    } else {
        manualLastPoint_ = point;
        manualLastPointValid_ = true;
        preview_->setManualLastMarker(view);
        kelo::printf("AutoPlace: manual LAST point row=%ld fixtureIndex=%d context=(%.2f, %.2f)\n",
                     long(manualSelectedRow_), int(e->fixtureIndex), point.x(), point.y());
    }
    updateManualControls();
}

void PmFixtureAutoPlace::applyManualPlacement() {
    if (manualSelectedRow_ < 0) {
        kelo::puts("AutoPlace: apply manual placement ignored, no selected row");
        return;
    }
    AutoPlaceScanEntry* e = selectedEntry();
    if (!e) {
        kelo::puts("AutoPlace: apply manual placement ignored, invalid selected row");
        return;
    }
    if (!e->fixture) {
        kelo::puts("AutoPlace: apply manual placement ignored, selected fixture is NULL");
        return;
    }
    // Two or more pixels need both points; a smaller fixture needs just the first, and its last
    // point is then marked absent.
    const bool multi = e->pixelCount > 1;
    if (multi && (!manualFirstPointValid_ || !manualLastPointValid_)) {
        kelo::puts("AutoPlace: apply manual placement ignored, multi-pixel fixture needs FIRST and LAST points");
        return;
    }
    if (!multi && !manualFirstPointValid_) {
        kelo::puts("AutoPlace: apply manual placement ignored, single-pixel fixture needs FIRST point");
        return;
    }
    e->detectedFirst = manualFirstPoint_;
    e->hasFirst = true;
    e->detectedLast = multi ? manualLastPoint_ : QPointF();
    e->hasLast = multi;
    // Cleared first, so a failed computation does not leave the previous placement standing beside
    // the new points.
    e->hasPlacement = false;
    const int row = manualSelectedRow_;
    if (PmAutoPlaceDetector::computePlacementForScanFixture(e)) {
        e->status = 1;
        if (size_t(row) < selectedFixtures_.size()) {
            // The working copy takes the placement as well; the caller's fixture changes only when
            // closeSaving(true) runs.
            selectedFixtures_[size_t(row)]->setMPosition(e->placedPosition);
            selectedFixtures_[size_t(row)]->setMFreeRotation(float(e->placedRotation));
        }
        kelo::printf("AutoPlace: manual placement applied row=%ld fixtureIndex=%d origin=(%.2f, %.2f) rotation=%.2f\n",
                     long(row), int(e->fixtureIndex), e->placedPosition.x(), e->placedPosition.y(), e->placedRotation);
        discard_->setEnabled(true);
        commit_->setEnabled(true);
    } else {
        e->status = 2;
        kelo::printf("AutoPlace: manual placement failed row=%ld fixtureIndex=%d\n", long(row), int(e->fixtureIndex));
    }
    reloadRow(row);
    endManualLighting();
    preview_->clearHoverPoint();
    updateManualControls();
    updateDerivedOverlay();
}

void PmFixtureAutoPlace::endManualLighting() {
    // Remembered before the lines below erase it. The clear command is sent only if a light was
    // on, so a call without one sends nothing.
    const bool wasActive = manualLightMode_ != 0 || manualLightTimer_.isActive();
    manualLightTimer_.stop();
    manualLightMode_ = 0;
    preview_->clearHoverPoint();
    if (wasActive) {
        scan_.sendClear();
        updateManualControls();
        updateDerivedOverlay();
    }
}

// Orange asks for a click, bright green shows that the point for the lit pixel is set, and white
// means that no manual light is on.
QColor PmFixtureAutoPlace::manualPreviewHoverColor() {
    if (manualLightMode_ == 1) return manualFirstPointValid_ ? kLitGreen : kOrange;
    if (manualLightMode_ == 2) return manualLastPointValid_ ? kLitGreen : kOrange;
    return Qt::white;
}

QString PmFixtureAutoPlace::manualPlacementLabel() const {
    return manualLabel_->text();
}

void PmFixtureAutoPlace::updateManualControls() {
    AutoPlaceScanEntry* e = selectedEntry();
    const bool multi = e && e->pixelCount >= 2;
    const bool canApply = e && (multi ? manualFirstPointValid_ && manualLastPointValid_ : manualFirstPointValid_);
    manualFirst_->setEnabled(e != nullptr);
    // The last pixel comes after the first: it needs a multi-pixel fixture and a first point. A
    // fixture of 12 pixels enables the button after the first click, one with a single pixel does
    // not enable it at all.
    manualLast_->setEnabled(multi && manualFirstPointValid_);
    applyManual_->setEnabled(canApply);
    // Two choices make four colours: lit and unset is orange, lit and set bright green, unlit and
    // set dark green, unlit and unset white.
    auto colour = [&](bool set, bool lit) {
        if (lit) return set ? kLitGreen : kOrange;
        return set ? kSetGreen : QColor(Qt::white);
    };
    setTitleColour(manualFirst_, colour(manualFirstPointValid_, manualLightMode_ == 1));
    setTitleColour(manualLast_, colour(manualLastPointValid_, manualLightMode_ == 2));
    setTitleColour(applyManual_, canApply ? kLitGreen : QColor(Qt::white));
    if (!e) {
        manualLabel_->setText(QStringLiteral("No fixture selected"));
        return;
    }
    QString text = manualFirstPointValid_
                       ? QString::asprintf("First: (%.2f, %.2f)", manualFirstPoint_.x(), manualFirstPoint_.y())
                       : QStringLiteral("First: not set");
    if (multi)
        text += QStringLiteral("   ") +
                (manualLastPointValid_ ? QString::asprintf("Last: (%.2f, %.2f)", manualLastPoint_.x(), manualLastPoint_.y())
                                       : QStringLiteral("Last: not set"));
    if (canApply) {
        // The result is worked out on a copy, so showing it leaves the entry, and with it the
        // table and a commit, unchanged until Apply.
        AutoPlaceScanEntry trial = *e;
        trial.detectedFirst = manualFirstPoint_;
        trial.hasFirst = true;
        trial.detectedLast = manualLastPoint_;
        trial.hasLast = multi;
        trial.hasPlacement = false;
        if (PmAutoPlaceDetector::computePlacementForScanFixture(&trial))
            text += QString::asprintf("   Result: x=%.2f y=%.2f rot=%.2f", trial.placedPosition.x(),
                                      trial.placedPosition.y(), trial.placedRotation);
    }
    manualLabel_->setText(text);
}

std::optional<QPointF> PmFixtureAutoPlace::previewPointFromContextPoint(QPointF contextPoint) const {
    const std::optional<QPointF> camera = scan_.detector().cameraPointFromContextPoint(contextPoint);
    // The detector may be unable to map the point back to the camera; callers then leave out the
    // mark rather than draw it in a wrong place.
    if (!camera) return std::nullopt;
    return preview_->viewPointFromCameraPoint(*camera);
}

void PmFixtureAutoPlace::updateDerivedOverlay() {
    AutoPlaceScanEntry* e = selectedEntry();
    const size_t row = size_t(manualSelectedRow_);
    if (!e || row >= selectedFixtures_.size()) {
        preview_->clearDerivedFixtureOverlay();
        return;
    }
    const PmFixture& f = *selectedFixtures_[row];
    const QPointF pos = e->hasPlacement ? e->placedPosition : f.mPosition();
    const double rot = e->hasPlacement ? e->placedRotation : f.mFreeRotation();
    // The marks sit on the pixels' centres, where the camera sees them.
    const QPointF centre = PmAutoPlaceDetector::kPixelCentre;
    // A profile gives pixel positions relative to the fixture, so each is turned by the rotation,
    // moved to the fixture's origin and shifted to the pixel's centre before it is mapped through
    // the camera to the view.
    const auto first = previewPointFromContextPoint(pos + PmAutoPlaceDetector::rotated(e->firstPixel, rot) + centre);
    const auto last = previewPointFromContextPoint(pos + PmAutoPlaceDetector::rotated(e->lastPixel, rot) + centre);
    if (!first || !last) {
        preview_->clearDerivedFixtureOverlay();
        return;
    }
    preview_->setDerivedFixtureOverlayFirstPoint(*first, *last, e->pixelCount >= 2);
}

void PmFixtureAutoPlace::placeMarkers() {
    updateDerivedOverlay();
    const auto first = previewPointFromContextPoint(manualFirstPoint_);
    const auto last = previewPointFromContextPoint(manualLastPoint_);
    // Clears first, because a marker whose point is unset or cannot be mapped is not set again
    // below.
    preview_->clearManualMarkers();
    if (manualFirstPointValid_ && first) preview_->setManualFirstMarker(*first);
    if (manualLastPointValid_ && last) preview_->setManualLastMarker(*last);
}

void PmFixtureAutoPlace::scrollPreviewTo(QPointF contextPoint) {
    const auto p = previewPointFromContextPoint(contextPoint);
    // Margins of half the viewport ask for the point in the middle: in a viewport 480 wide it is
    // kept 240 from either side, as far as the scroll range allows.
    if (p) scroll_->ensureVisible(int(p->x()), int(p->y()), scroll_->viewport()->width() / 2,
                                  scroll_->viewport()->height() / 2);
}

// --- Zoom

double PmFixtureAutoPlace::nearestZoomStep(double scale) {
    double best = kPreviewZoomSteps[0];
    // The result is a value from the table itself, so callers can look it up with ==. On a tie the
    // earlier step stays, as the comparison is strict.
    for (double step : kPreviewZoomSteps)
        if (std::fabs(step - scale) < std::fabs(best - scale)) best = step;
    return best;
}

void PmFixtureAutoPlace::setZoom(int mode, double scale) {
    QScrollBar* h = scroll_->horizontalScrollBar();
    QScrollBar* v = scroll_->verticalScrollBar();
    const QPointF centre(h->value() + scroll_->viewport()->width() / 2.0,
                         v->value() + scroll_->viewport()->height() / 2.0);
    // Remembers which camera point is in the middle of the viewport before the zoom changes the
    // mapping. Scrolled to 200 in a viewport 480 wide, the middle is at 440; if that point lies at
    // 880 after the zoom, the new scroll value is 880 - 240 = 640.
    const QPointF camera = preview_->cameraPointFromViewPoint(centre);
    if (mode == PmFixtureAutoPlaceView::Explicit) preview_->setExplicitZoomScale(scale);
    preview_->setZoomMode(mode);
    preview_->updateFrameForCurrentZoom();
    const QPointF back = preview_->viewPointFromCameraPoint(camera);
    h->setValue(int(back.x() - scroll_->viewport()->width() / 2.0));
    v->setValue(int(back.y() - scroll_->viewport()->height() / 2.0));
    placeMarkers();
}

void PmFixtureAutoPlace::zoomPreviewIn() {
    const double current = preview_->effectiveZoomScale();
    double next = kPreviewZoomSteps[7];
    if (preview_->zoomMode() == PmFixtureAutoPlaceView::Fit) {
        // The fitted scale can lie between two steps. Taking the first larger one makes the
        // picture grow, while a step up from the nearest could pass one over.
        for (double step : kPreviewZoomSteps)
            if (step > current) {
                next = step;
                break;
            }
    } else {
        const double nearest = nearestZoomStep(current);
        for (int i = 0; i < 8; ++i)
            if (kPreviewZoomSteps[i] == nearest) next = kPreviewZoomSteps[std::min(i + 1, 7)];
    }
    setZoom(PmFixtureAutoPlaceView::Explicit, next);
}

void PmFixtureAutoPlace::zoomPreviewOut() {
    if (preview_->zoomMode() == PmFixtureAutoPlaceView::Fit) return;
    const double nearest = nearestZoomStep(preview_->effectiveZoomScale());
    // Fit comes below the first step, so zooming out from there returns to it, and the loop below
    // can begin at 1 with i - 1 in range.
    if (nearest == kPreviewZoomSteps[0]) {
        setZoom(PmFixtureAutoPlaceView::Fit, 1.0);
        return;
    }
    for (int i = 1; i < 8; ++i)
        if (kPreviewZoomSteps[i] == nearest) setZoom(PmFixtureAutoPlaceView::Explicit, kPreviewZoomSteps[i - 1]);
}

void PmFixtureAutoPlace::zoomPreviewToFit() {
    setZoom(PmFixtureAutoPlaceView::Fit, 1.0);
}

bool PmFixtureAutoPlace::eventFilter(QObject* watched, QEvent* event) {
    // Fit follows the visible width as the window is resized.
    // Queued: a grab delivers stale resizes of the viewport on its way.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(
            this,
            [this] {
                preview_->updateFrameForCurrentZoom();
                placeMarkers();
            },
            Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void PmFixtureAutoPlace::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        const QString t = event->text();
        // On many keyboards + is Shift with =, so both keys count, and the text is tested as well
        // for layouts that report another key.
        if (event->key() == Qt::Key_Equal || event->key() == Qt::Key_Plus || t == "=" || t == "+") {
            zoomPreviewIn();
            return;
        }
        if (event->key() == Qt::Key_Minus || t == "-") {
            zoomPreviewOut();
            return;
        }
        if (event->key() == Qt::Key_0 || t == "0") {
            zoomPreviewToFit();
            return;
        }
    }
    // The rest goes to QDialog, which turns Escape into a rejection and so reaches done().
    QDialog::keyPressEvent(event);
}
