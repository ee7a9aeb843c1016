// The auto-place dialog on screen against a simulated server filmed by a
// synthetic camera that delivers frames from its own thread: the automatic
// scan with its result alert, the manual fallback by clicks in the preview,
// and every way of closing, with screenshots.

#include "pixelmap/camera/PmContextCapture.h"
#include "pixelmap/camera/PmFixtureAutoPlace.h"
#include "pixelmap/camera/PmFixtureAutoPlaceView.h"

#include "pixelmap/AutoPlaceStage.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace pmtest;

namespace {

// Seconds from the monotonic clock, handed to the capture as its time source. It counts from an
// arbitrary start, so only differences between two readings mean anything.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Shared stage for the dialog tests. SetUp leaves the dialog open, fed by live frames and filled
// with ten selected fixtures, so each test starts by acting on it. The helpers read the simulated
// server's state or turn a known true placement into a click on the preview.
class AutoPlaceDialog : public ::testing::Test {
protected:
    // The order matters: the camera must be offered and the device list installed before the
    // capture opens its input by name, and the capture must be ready before the dialog is given
    // it.
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        std::vector<Placement> t = tenBars();
        truth = t;
        CameraModel cam;
        // Offset, scale and rotation all differ from identity, so camera coordinates cannot pass
        // for canvas coordinates unnoticed.
        cam.offset = QPointF(24, 16);
        cam.scale = 0.45;
        cam.rotation = 0.1;
        stage.start(62000, 0x7F0B0001, truth, cam);
        // A fatal assertion inside start() only leaves that function, so SetUp has to stop by
        // itself here.
        if (HasFatalFailure()) return;
        stage.camera->setAutoDeliver(std::chrono::milliseconds(25));
        devices.offer(*stage.camera);
        PmCameraDevices::install(&devices);
        context = stage.model.selectedContext();
        ASSERT_TRUE(capture.setupAVCaptureInput(context->avfSourceName()));
        // Frames arrive from the camera's own thread, so readiness is waited for while events are
        // processed.
        ASSERT_TRUE(processUntil([&] { return capture.canUseVideoCaptureForAutoPlace(); }, 3000));
        for (const auto& f : context->fixtures()) {
            f->setMSelected(true);
            // These are borrowed pointers, owned by the context. Their order here is the order of
            // the dialog's table rows, which truthOfRow relies on.
            fixtures.push_back(f.get());
        }
        dialog.update(fixtures, stage.model.profileList(), context, &capture, stage.testing.get());
        dialog.show();
        // The view has no image size until a first frame has reached it, and without one a camera
        // point could not be mapped to a view point.
        ASSERT_TRUE(processUntil([&] { return dialog.previewView()->currentImageSize().width() > 0; }, 3000));
        // Fit: the preview is as wide as the scroll area shows.
        auto* area = dialog.findChild<QScrollArea*>();
        ASSERT_TRUE(processUntil([&] { return dialog.previewView()->width() == area->viewport()->width(); }, 3000));
        EXPECT_GT(area->viewport()->width(), 400);
    }
    // GoogleTest runs this even when SetUp failed half way. The camera is released first, then the
    // global device list is cleared, because it points at a member that dies with the test.
    void TearDown() override {
        capture.releaseAVCaptureDevice();
        PmCameraDevices::install(nullptr);
    }

    // Looks the button up by its Qt object name, not its caption. An unknown name gives null, so
    // the names used in the tests must match the dialog's.
    QPushButton* button(const char* name) { return dialog.findChild<QPushButton*>(name); }
    std::vector<uint32_t> commandCodes() {
        std::vector<uint32_t> codes;
        stage.server.sim->withPixelMapping(0, [&](SimPixelMapping& p) {
            for (const auto& c : p.commands()) codes.push_back(c.command);
        });
        return codes;
    }
    // True while at least one entry is blacked out, so waiting for the opposite means waiting
    // until none is left.
    bool blackedOut() {
        bool out = false;
        stage.server.sim->withPixelMapping(0, [&](SimPixelMapping& p) { out = !p.blackedOut().empty(); });
        return out;
    }
    // Sends a move and then a left press at the same point, with no release, so the press alone
    // has to set the marker. sendEvent is synchronous, and callers can check the result at once.
    void clickPreviewAtCamera(QPointF camera) {
        PmFixtureAutoPlaceView* v = dialog.previewView();
        const QPointF at = v->viewPointFromCameraPoint(camera);
        QMouseEvent move(QEvent::MouseMove, at, v->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(v, &move);
        QMouseEvent press(QEvent::MouseButtonPress, at, v->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(v, &press);
    }
    // The lit spot's centre as the camera sees it.
    QPointF spotOf(size_t truthIndex, bool last) {
        const Placement& t = truth[truthIndex];
        // The first spot is the fixture's origin, which rotation leaves in place. The last lies 7
        // along the fixture's own x axis and turns with it.
        const QPointF p = PmAutoPlaceDetector::rotated(QPointF(last ? 7 : 0, 0), t.rotation);
        // The half pixel moves from a pixel's corner to its centre: an unrotated fixture at (10,
        // 20) has its first spot at (10.5, 20.5) and its last at (17.5, 20.5).
        return stage.camera->cameraPoint(AutoPlaceStage::kContextId, t.position + p + QPointF(0.5, 0.5));
    }
    // A row number indexes fixtures directly, but not truth: the matching placement is looked up
    // from the fixture itself.
    size_t truthOfRow(int row) { return AutoPlaceStage::truthIndex(*fixtures[size_t(row)]); }

    std::vector<Placement> truth;
    // Members are destroyed in reverse order, so the dialog and the capture go before the devices
    // and the stage they were given.
    AutoPlaceStage stage;
    SyntheticCameraDevices devices;
    PmContextCapture capture{steadySeconds, {}};
    PmContext* context = nullptr;
    std::vector<PmFixture*> fixtures;
    PmFixtureAutoPlace dialog;
};

TEST_F(AutoPlaceDialog, AutomaticScanPlacesEveryFixtureAndCommits) {
    ASSERT_TRUE(processUntil([&] { return blackedOut(); }, 2000)) << "237 on opening";
    EXPECT_EQ(dialog.fixtureTable()->rowCount(), 10);
    EXPECT_FALSE(button("commit")->isEnabled());
    dialog.previewView()->grab().save(artefactPath("pixelmap_autoplace_open.png"));

    // The result alert: its picture, text and buttons, then commit.
    ResultAlertWatch alert("End and Commit Successful Fixtures", [&](QMessageBox* box) {
        dialog.grab().save(artefactPath("pixelmap_autoplace_scanned.png"));
        box->grab().save(artefactPath("pixelmap_autoplace_result_alert.png"));
    });
    // The alert watch is already in place, since the result alert comes up while the wait below
    // processes events. It picks the commit button, and that is what hides the dialog.
    button("startScan")->click();
    EXPECT_TRUE(button("stopScan")->isEnabled());
    ASSERT_TRUE(processUntil([&] { return !dialog.isVisible(); }, 60000));
    EXPECT_EQ(alert.message, "Automatic Placement Scan Complete");
    EXPECT_EQ(alert.informative, "Successful fixtures: 10\nFailed fixtures: 0\n");
    EXPECT_EQ(alert.buttons, (QStringList{"End and Commit Successful Fixtures", "End and Discard Result",
                                    "Keep Open and Hold Successful Fixtures"}));
    EXPECT_TRUE(dialog.saveChanges());
    for (PmFixture* f : fixtures) {
        const Placement& t = truth[AutoPlaceStage::truthIndex(*f)];
        EXPECT_LT(std::hypot(f->mPosition().x() - t.position.x(), f->mPosition().y() - t.position.y()), 0.5);
        // Both angles are brought into 0 to 360 before comparing, so -90 and 270 count as equal.
        // There is no tolerance: the scan has to find the exact angle.
        EXPECT_EQ(std::fmod(f->mFreeRotation() + 360.0, 360.0), std::fmod(t.rotation + 360.0, 360.0));
    }
    EXPECT_EQ(capture.autoPlacePreview(), nullptr);
    ASSERT_TRUE(processUntil([&] { return !blackedOut(); }, 2000)) << "238 on closing";
}

TEST_F(AutoPlaceDialog, ManualPlacementByClickingTheLitPixels) {
    QTableWidget* table = dialog.fixtureTable();
    EXPECT_EQ(dialog.manualPlacementLabel(), "No fixture selected");
    EXPECT_FALSE(button("manualFirst")->isEnabled());
    // Selecting a row is what gives the manual buttons a fixture to work on. Last stays disabled
    // until a first point is set.
    table->selectRow(2);
    EXPECT_EQ(dialog.manualPlacementLabel(), "First: not set   Last: not set");
    EXPECT_TRUE(dialog.previewView()->hasDerivedFixtureOverlay());
    EXPECT_FALSE(button("manualLast")->isEnabled());

    button("manualFirst")->click();
    // The light command travels to the simulated server, so the test waits until the server itself
    // reports a lit pixel.
    ASSERT_TRUE(processUntil([&] {
        bool lit = false;
        stage.server.sim->withPixelMapping(0, [&](SimPixelMapping& p) { lit = p.autoPlaceLit().has_value(); });
        return lit;
    }));
    EXPECT_TRUE(dialog.isManualPreviewHoverEnabled());
    const size_t t = truthOfRow(2);
    clickPreviewAtCamera(spotOf(t, false));
    EXPECT_TRUE(dialog.previewView()->hasManualFirstMarker());
    EXPECT_TRUE(dialog.manualPlacementLabel().startsWith("First: ("));
    EXPECT_TRUE(button("manualLast")->isEnabled());
    button("manualLast")->click();
    // The click point is computed from the true placement and not read from a frame, so it need
    // not wait for the last pixel to show.
    clickPreviewAtCamera(spotOf(t, true));
    EXPECT_TRUE(dialog.manualPlacementLabel().contains("Result: x="));
    dialog.grab().save(artefactPath("pixelmap_autoplace_manual.png"));
    ASSERT_TRUE(button("applyManual")->isEnabled());
    button("applyManual")->click();

    const AutoPlaceScanEntry& e = dialog.scan().entries()[2];
    EXPECT_EQ(e.status, 1);
    // A click lands on a whole view point: within a camera pixel.
    EXPECT_LT(std::hypot(e.placedPosition.x() - truth[t].position.x(), e.placedPosition.y() - truth[t].position.y()),
              0.6);
    // The position may be off by the rounding of the clicks, but the rotation has to match
    // exactly.
    EXPECT_EQ(e.placedRotation, truth[t].rotation);
    EXPECT_FALSE(dialog.isManualPreviewHoverEnabled()) << "lighting ended";
    EXPECT_TRUE(button("commit")->isEnabled());
    EXPECT_EQ(table->item(2, 6)->text(), QString::asprintf("%.2f", truth[t].rotation));

    // Nothing reaches the editor's fixture before the commit.
    const QPointF before = fixtures[2]->mPosition();
    // Applying has only filled the scan entry; the fixture still has its starting position of (1,
    // 1).
    EXPECT_EQ(before, QPointF(1, 1));
    button("commit")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_NE(fixtures[2]->mPosition(), before);
    EXPECT_EQ(fixtures[0]->mPosition(), QPointF(1, 1)) << "unplaced fixtures stay";
    EXPECT_EQ(capture.autoPlacePreview(), nullptr);
}

TEST_F(AutoPlaceDialog, EveryWayOfClosingDetachesThePreviewAndChangesNothing) {
    // Escape, the window's close and Cancel: the preview is detached each
    // time and the blackout ends.
    for (int way = 0; way < 3; ++way) {
        // Each pass needs a fresh update and show, because the pass before it closed the dialog.
        // The first pass repeats them on the dialog SetUp opened.
        dialog.update(fixtures, stage.model.profileList(), context, &capture, stage.testing.get());
        dialog.show();
        ASSERT_TRUE(processUntil([&] { return blackedOut(); }, 2000));
        EXPECT_EQ(capture.autoPlacePreview(), dialog.previewView());
        if (way == 0) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dialog, &esc);
        } else if (way == 1) {
            dialog.close();
        } else {
            button("cancel")->click();
        }
        // The pass number is printed on failure: 0 is Escape, 1 the window's close, 2 Cancel.
        EXPECT_FALSE(dialog.isVisible()) << way;
        EXPECT_FALSE(dialog.saveChanges()) << way;
        EXPECT_EQ(capture.autoPlacePreview(), nullptr) << way;
        ASSERT_TRUE(processUntil([&] { return !blackedOut(); }, 2000)) << way;
    }
    for (PmFixture* f : fixtures) EXPECT_EQ(f->mPosition(), QPointF(1, 1));
}

TEST_F(AutoPlaceDialog, PreviewZoomStepsAndFit) {
    EXPECT_EQ(PmFixtureAutoPlace::nearestZoomStep(1.25), 1.0);
    EXPECT_EQ(PmFixtureAutoPlace::nearestZoomStep(0.1), 0.5);
    PmFixtureAutoPlaceView* v = dialog.previewView();
    ASSERT_EQ(v->zoomMode(), PmFixtureAutoPlaceView::Fit);
    // Read before zooming, since the step expected next depends on the fitted scale, which varies
    // with the window.
    const double fit = v->effectiveZoomScale();
    dialog.zoomPreviewIn();
    EXPECT_EQ(v->zoomMode(), PmFixtureAutoPlaceView::Explicit);
    double expected = 4.0;
    // Finds the first step above the fitted scale, which needs the steps in ascending order.
    // Should none be larger, the 4.0 set above stands.
    for (double s : PmFixtureAutoPlace::kPreviewZoomSteps)
        if (s > fit) {
            expected = s;
            break;
        }
    EXPECT_EQ(v->effectiveZoomScale(), expected);
    EXPECT_EQ(v->width(), int(std::round(v->currentImageSize().width() * expected)));
    // Ten more steps run past the end of the list, and the scale has to stay at 4.0.
    for (int i = 0; i < 10; ++i) dialog.zoomPreviewIn();
    EXPECT_EQ(v->effectiveZoomScale(), 4.0);
    dialog.grab().save(artefactPath("pixelmap_autoplace_zoomed.png"));
    QKeyEvent zero(QEvent::KeyPress, Qt::Key_0, Qt::ControlModifier, "0");
    QApplication::sendEvent(&dialog, &zero);
    EXPECT_EQ(v->zoomMode(), PmFixtureAutoPlaceView::Fit);
    dialog.zoomPreviewOut();
    EXPECT_EQ(v->zoomMode(), PmFixtureAutoPlaceView::Fit) << "out from fit does nothing";
    // The scale is set before the mode, so the view enters Explicit already at 0.5.
    v->setExplicitZoomScale(0.5);
    v->setZoomMode(PmFixtureAutoPlaceView::Explicit);
    dialog.zoomPreviewOut();
    EXPECT_EQ(v->zoomMode(), PmFixtureAutoPlaceView::Fit) << "out from 0.5 fits";
    // A negative scale is replaced by 1.0, not raised to the smallest step.
    v->setExplicitZoomScale(-3);
    EXPECT_EQ(v->currentExplicitZoomScale(), 1.0);
    button("cancel")->click();
}

}  // namespace

KELO_TEST_MAIN_GUI()
