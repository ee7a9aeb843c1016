// Camera auto-place from the Pixel Map tab: a context whose background is a
// synthetic camera filming the simulated server's lit pixels shows the
// camera behind its fixtures, and the tab's auto-place places every selected
// fixture where the scene hangs it, as one undo step.

#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/canvas/PmContextBackgrounds.h"
#include "pixelmap/editor/PmContextPane.h"

#include "pixelmap/AutoPlaceStage.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>

using namespace pmtest;

namespace {

KELO_TEMP_DEFAULTS();

// The tab shown and launched, the stage's document open, its context chosen.
void showStage(PixelMapUI& ui, const QString& path, PmContext** context) {
    // The assertions here return only from this helper, so callers must check HasFatalFailure
    // before using the context, which stays unset when a step before the selection fails.
    ui.resize(1000, 700);
    ui.show();
    waitForExposure(ui);
    ui.appFinishedLaunching();
    // Launching completes through the event loop, so events are processed until the flag is set,
    // for at most five seconds.
    ASSERT_TRUE(processUntil([&] { return ui.finishedLaunching(); }, 5000));
    // An empty string means the document opened; any other text fails the test and is printed with
    // it.
    ASSERT_EQ(ui.model().openPixelMap(path), "");
    ui.updateContextTabs();
    ui.selectContextNum(1, true);
    *context = ui.model().selectedContext();
    ASSERT_TRUE(*context);
}

TEST(PixelMapAutoPlaceTab, NoCameraOnTheMachineOffersNoCameraBackground) {
    PixelMapUI ui;
    ui.show();
    ui.contextPane()->updateBgImagePopUp();
    QComboBox* popUp = ui.contextPane()->backgroundPopUp();
    // Guards the lookups of entry 2 below.
    ASSERT_GT(popUp->count(), 2);
    EXPECT_EQ(popUp->itemText(2), "AVFoundation");
    // The camera entry is hidden in the pop-up's list, not removed, so it stays at index 2 whether
    // or not a camera is offered. The other tests rely on that index too.
    auto* list = qobject_cast<QListView*>(popUp->view());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isRowHidden(2));
    // Nothing to place with: refused at once, nothing waits.
    EXPECT_FALSE(ui.autoPlaceFixtures(nullptr, false));
}

TEST(PixelMapAutoPlaceTab, TheCameraShowsBehindTheFixturesAndAutoPlaceCommitsOneUndoStep) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const std::vector<Placement> truth = tenBars();
    CameraModel cam;
    cam.offset = QPointF(20, 30);
    cam.scale = 0.45;
    AutoPlaceStage stage;
    stage.start(63000, 0x7F0C0001, truth, cam);
    // A fatal failure inside start() ends only start(), so the test has to stop itself here.
    if (::testing::Test::HasFatalFailure()) return;
    stage.camera->setAutoDeliver(std::chrono::milliseconds(25));
    SyntheticCameraDevices devices;
    devices.offer(*stage.camera);
    // The devices are installed by pointer and belong to this test. They are declared outside the
    // block below, so the UI in it is destroyed while they still exist, and they are uninstalled
    // after it.
    PmCameraDevices::install(&devices);
    {
        PixelMapUI ui;
        PmContext* context = nullptr;
        showStage(ui, stage.path, &context);
        if (::testing::Test::HasFatalFailure()) return;
        ui.contextPane()->updateBgImagePopUp();
        auto* list = qobject_cast<QListView*>(ui.contextPane()->backgroundPopUp()->view());
        EXPECT_FALSE(list->isRowHidden(2)) << "a camera is offered";
        EXPECT_EQ(ui.contextPane()->backgroundPopUp()->currentIndex(), 2);

        // The canvas starts the camera and shows it behind the fixtures.
        OmPixelMapView& view = *ui.pixelMapView();
        // Each try grabs the framebuffer because painting is what gets the capture going;
        // processing events without painting might never produce one. The capture may be null on
        // the first tries.
        ASSERT_TRUE(processUntil([&] {
            view.glWidget()->grabFramebuffer();
            PmContextCapture* c = view.backgrounds().capture(context->unique_id());
            return c && c->canUseVideoCaptureForAutoPlace() && context->hasBgImage();
        }, 5000));
        const QImage withCamera = view.glWidget()->grabFramebuffer();
        withCamera.save(artefactPath("pixelmap_tab_camera_background.png"));
        const PmContextBackground* bg = view.backgrounds().background(context->unique_id());
        ASSERT_TRUE(bg && bg->isReady());
        // The texture is measured against the context's source rectangle, so picture and fixtures
        // share the same extent.
        EXPECT_EQ(bg->textureImage().size(), context->source_rect().size().toSize());

        PmFixtureTesting testing(ui.model(), stage.server.link.get(), &stage);
        // Auto-place works on the selection; selecting every fixture lets the loop at the end
        // check them all.
        for (const auto& f : context->fixtures()) f->setMSelected(true);
        // Counted beforehand, so the check below is for exactly one step more, however many
        // fixtures were moved.
        const int undoSteps = ui.model().undoManager().count();
        ResultAlertWatch alert("End and Commit Successful Fixtures", [](QMessageBox* box) {
            box->parentWidget()->window()->grab().save(artefactPath("pixelmap_tab_autoplace_done.png"));
        });
        // The dialog is up: start its scan once.
        QTimer poll;
        // autoPlaceFixtures returns only once its dialog is done, so the dialog has to be driven
        // from a timer firing meanwhile. Start is clicked only while no scan runs and no result
        // message has come; without the message condition, a finished scan would be started again.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "PmFixtureAutoPlace" && w->isVisible())
                    if (auto* start = w->findChild<QPushButton*>("startScan"); start && start->isEnabled() &&
                        !w->findChild<QPushButton*>("stopScan")->isEnabled() && alert.message.isEmpty())
                        start->click();
        });
        poll.start(50);
        EXPECT_TRUE(ui.autoPlaceFixtures(&testing, true));
        poll.stop();
        EXPECT_EQ(alert.message, "Automatic Placement Scan Complete");
        EXPECT_EQ(ui.model().undoManager().count(), undoSteps + 1);
        EXPECT_EQ(ui.model().undoManager().undoText(), "Fixture Auto-Place");
        for (const auto& f : context->fixtures()) {
            // The expected placement is looked up from the fixture itself, not from its position
            // in the loop.
            const Placement& t = truth[AutoPlaceStage::truthIndex(*f)];
            // The limit is on the straight distance: 0.3 off both ways is about 0.42 and passes,
            // 0.4 off both ways is about 0.57 and fails.
            EXPECT_LT(std::hypot(f->mPosition().x() - t.position.x(), f->mPosition().y() - t.position.y()), 0.5);
            // Both angles are brought into 0 to 360 first, so -90 and 270 compare equal: -90 + 360
            // is 270, and 270 + 360 is 630, which leaves 270.
            EXPECT_EQ(std::fmod(f->mFreeRotation() + 360.0, 360.0), std::fmod(t.rotation + 360.0, 360.0));
        }
        view.setNeedsFullRedraw();
        view.glWidget()->grabFramebuffer().save(artefactPath("pixelmap_tab_autoplaced.png"));
    }
    PmCameraDevices::install(nullptr);
}

// The camera's cable pulled while the scan runs: the plug watch lets the
// context's capture go, the scan ends at once with a message instead of
// waiting out every fixture, the pop-up no longer offers the camera, and
// nothing is placed.
TEST(PixelMapAutoPlaceTab, ACameraUnpluggedMidScanEndsTheScanWithAMessage) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    AutoPlaceStage stage;
    stage.start(63100, 0x7F0C0002, tenBars(), CameraModel{});
    if (::testing::Test::HasFatalFailure()) return;
    stage.camera->setAutoDeliver(std::chrono::milliseconds(25));
    SyntheticCameraDevices devices;
    devices.offer(*stage.camera);
    PmCameraDevices::install(&devices);
    {
        PixelMapUI ui;
        PmContext* context = nullptr;
        showStage(ui, stage.path, &context);
        if (::testing::Test::HasFatalFailure()) return;
        OmPixelMapView& view = *ui.pixelMapView();
        ASSERT_TRUE(processUntil([&] {
            view.glWidget()->grabFramebuffer();
            PmContextCapture* c = view.backgrounds().capture(context->unique_id());
            return c && c->canUseVideoCaptureForAutoPlace();
        }, 5000));
        PmFixtureTesting testing(ui.model(), stage.server.link.get(), &stage);
        for (const auto& f : context->fixtures()) f->setMSelected(true);
        const int undoSteps = ui.model().undoManager().count();
        ResultAlertWatch alert("OK");
        // Invalid until started, so it tells whether the scan was begun as well as for how long it
        // has run.
        QElapsedTimer scanning;
        QTimer poll;
        // Each tick takes at most one step per visible dialog: start the scan, unplug once it has
        // run for over 300 ms and can still be stopped, then cancel after the message has come and
        // the scan has ended. Without the cancel the dialog would stay open and the call below
        // would not return.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() != "PmFixtureAutoPlace" || !w->isVisible()) continue;
                auto* start = w->findChild<QPushButton*>("startScan");
                auto* stop = w->findChild<QPushButton*>("stopScan");
                if (!scanning.isValid() && start->isEnabled() && !stop->isEnabled()) {
                    QTest::mouseClick(start, Qt::LeftButton);
                    scanning.start();
                } else if (devices.plugged && stop->isEnabled() && scanning.elapsed() > 300) {
                    devices.unplug();
                } else if (!alert.message.isEmpty() && !stop->isEnabled()) {
                    QTest::mouseClick(w->findChild<QPushButton*>("cancel"), Qt::LeftButton);
                }
            }
        });
        poll.start(50);
        // A wait for a processor on a busy machine is not the code's time.
        kelo::test::AnsweringClock took;
        EXPECT_FALSE(ui.autoPlaceFixtures(&testing, true));
        poll.stop();
        EXPECT_FALSE(devices.plugged);
        EXPECT_EQ(alert.message, "The camera was disconnected; the scan has stopped.");
        EXPECT_LT(took.elapsed(), 10000) << "no waiting out the fixtures";
        EXPECT_EQ(ui.model().undoManager().count(), undoSteps);
        // Either outcome is right: the capture is gone, or it is still there but stopped.
        PmContextCapture* c = view.backgrounds().capture(context->unique_id());
        EXPECT_FALSE(c && c->isRunning());
        // The test does not refresh the pop-up after unplugging, so the row must have been hidden
        // in response to the unplugging itself.
        auto* list = qobject_cast<QListView*>(ui.contextPane()->backgroundPopUp()->view());
        EXPECT_TRUE(list->isRowHidden(2)) << "the camera is no longer offered";
    }
    PmCameraDevices::install(nullptr);
}

}  // namespace

KELO_TEST_MAIN_GUI()
