#pragma once

#include "pixelmap/camera/PmAutoPlaceScan.h"
#include "pixelmap/camera/PmFixtureAutoPlaceViewController.h"

#include <QDialog>
#include <QTimer>
#include <QVariantList>

#include <memory>
#include <vector>

class PmContext;
class PmContextCapture;
class PmFixture;
class PmFixtureAutoPlaceView;
class PmFixtureTesting;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QTableWidget;

// The "Pixel Map Fixture Auto-Place" dialog: finds where the selected
// fixtures of a context hang by lighting their first and last pixels on the
// session server and watching them through the context's camera, or lets the
// operator click the lit pixel in the preview. Nothing changes in the
// document until the operator commits; then the editor's fixtures take the
// placements and the dialog answers true. The context's preview pointer is
// cleared however the dialog closes. Main thread only.
class PmFixtureAutoPlace : public QDialog,
                           public PmAutoPlaceScanDelegate,
                           public PmFixtureAutoPlaceViewController {
public:
    static constexpr double kPreviewZoomSteps[8] = {0.5, 0.67, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};

    explicit PmFixtureAutoPlace(QWidget* parent = nullptr);
    ~PmFixtureAutoPlace() override;

    // Runs the dialog modally over `fixtures` (the editor's list; the
    // selected ones are placed), `profiles`, the context and its camera;
    // commands go through `testing` (none: nothing is lit). True when the
    // operator committed.
    static bool modalDialog(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles,
                            PmContext* context, PmContextCapture* capture, PmFixtureTesting* testing,
                            QWidget* parent = nullptr);
    // The same without running a loop: the caller shows the dialog.
    void update(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles, PmContext* context,
                PmContextCapture* capture, PmFixtureTesting* testing);
    bool saveChanges() const { return saveChanges_; }

    // The controls' actions.
    void runAutoPlaceScan();
    void cancelAutoPlaceScan();
    void discardCurrentScanOrPlacementResults();
    void manualLightFirstPixel();
    void manualLightLastPixel();
    void applyManualPlacement();
    void captureReferenceFrame();
    void detectBrightBlob();
    // Ends the dialog, writing the placements when `save`.
    void closeSaving(bool save);

    // Zoom (also Ctrl + "=", "+", "-", "0").
    void zoomPreviewIn();
    void zoomPreviewOut();
    void zoomPreviewToFit();
    static double nearestZoomStep(double scale);

    PmAutoPlaceScan& scan() { return scan_; }
    PmFixtureAutoPlaceView* previewView() const { return preview_; }
    QTableWidget* fixtureTable() const { return table_; }
    QString manualPlacementLabel() const;
    const std::vector<std::unique_ptr<PmFixture>>& selectedFixtures() const { return selectedFixtures_; }

    // PmAutoPlaceScanDelegate
    void sendAutoPlaceScanCommand(int code, const std::vector<PmFixture*>& fixtures, const PmFixture* active,
                                  float level) override;
    QImage currentImage() override;
    void scanRowVisible(int row) override;
    void scanRowChanged(int row) override;
    void detectedAtCameraPoint(QPointF camera) override;
    void scanEnded(bool aborted) override;

    // PmFixtureAutoPlaceViewController
    bool isManualPreviewHoverEnabled() override { return manualLightMode_ == 1 || manualLightMode_ == 2; }
    bool shouldHideCursorForManualPreview() override { return isManualPreviewHoverEnabled(); }
    QColor manualPreviewHoverColor() override;
    void manualPreviewClickedAtCameraPoint(QPointF camera) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void buildWorkingSet();
    void resetScanState();
    void reloadTable();
    void reloadRow(int row);
    void endManualLighting();
    void resetManualPlacement();
    void updateManualControls();
    void updateDerivedOverlay();
    void placeMarkers();
    void scrollPreviewTo(QPointF contextPoint);
    void selectionChanged();
    void sendManualLight();
    void showScanResultAlert();
    float brightness() const;
    void setZoom(int mode, double scale);
    // Context pixels → preview coordinates; nothing without sizes.
    std::optional<QPointF> previewPointFromContextPoint(QPointF contextPoint) const;
    AutoPlaceScanEntry* selectedEntry();

    QLabel* numberOfFixtures_;
    QLabel* manualLabel_;
    QPushButton* commit_;
    QPushButton* cancel_;
    QPushButton* start_;
    QPushButton* stop_;
    QPushButton* discard_;
    QPushButton* detect_;
    QPushButton* captureOff_;
    QLabel* brightnessLabel_;
    QSlider* brightnessSlider_;
    QPushButton* manualFirst_;
    QPushButton* manualLast_;
    QPushButton* applyManual_;
    QTableWidget* table_;
    QScrollArea* scroll_;
    PmFixtureAutoPlaceView* preview_;

    QVariantList profiles_;
    std::vector<PmFixture*> origFixtures_;
    std::vector<std::unique_ptr<PmFixture>> selectedFixtures_;
    std::vector<int> selectedFixtureIndices_;
    PmContext* selectedContext_ = nullptr;
    PmContextCapture* capture_ = nullptr;
    PmFixtureTesting* testing_ = nullptr;
    QRectF sourceRect_;
    QSizeF contextSize_;
    bool saveChanges_ = false;
    PmAutoPlaceScan scan_{this};
    QTimer autoPlaceTimer_;
    QTimer manualLightTimer_;
    int manualSelectedRow_ = -1;
    QPointF manualFirstPoint_;
    QPointF manualLastPoint_;
    bool manualFirstPointValid_ = false;
    bool manualLastPointValid_ = false;
    int manualLightMode_ = 0;
    bool closing_ = false;
};
