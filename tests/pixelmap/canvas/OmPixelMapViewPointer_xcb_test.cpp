// The map's pointer as the operator meets it: the cursor is the program's
// shared crosshair (with its plus while placing) with the pixel written
// beside it; the wheel zooms at once over the overview or with Control, and
// a trackpad's touch scrolls by its own deltas; only the left button drags
// the overview.

#include "hud/controls/VNSCursorCategory.h"
#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/PixMapSource.h"
#include "pixelmap/model/PixelMapModel.h"
#include "support/MouseEvents.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QPointingDevice>
#include <QTouchEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

KELO_TEMP_DEFAULTS();

class MapPointer : public ::testing::Test {
protected:
    void SetUp() override {
        ui_ = pmtest::launchedEditor(900, 620);
        ASSERT_TRUE(ui_->finishedLaunching());
        const QVariantMap doc = pmtest::document({pmtest::context(qint64(1), {})});
        ASSERT_EQ(ui_->model().loadPixelMapData(&doc), QString());
        ui_->selectContextNum(1, true);
        ASSERT_TRUE(processUntil([&] { return view().glWidget() != nullptr; }, 5000));
        runFor(300);
    }

    OmPixelMapView& view() { return *ui_->pixelMapView(); }
    QWidget* viewport() { return view().viewport(); }
    // A viewport point inside the map, left of the overview.
    QPoint onTheMap() {
        const OmPixelMapGeometry& g = view().geometryState();
        const QRectF meta = g.drawableMetaRect.intersected(view().visibleDocRect());
        const QPointF doc(meta.left() + meta.width() / 3, meta.top() + meta.height() * 2 / 3);
        EXPECT_FALSE(g.miniMapRect.contains(doc));
        return (doc - view().visibleDocRect().topLeft()).toPoint();
    }
    QPoint onTheOverview() {
        const QRectF mini = view().geometryState().miniMapRect;
        return (mini.center() - view().visibleDocRect().topLeft()).toPoint();
    }
    void wheel(QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers) {
        QWheelEvent e(QPointF(at), QPointF(viewport()->mapToGlobal(at)), QPoint(), angle, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport(), &e);
    }

    std::unique_ptr<PixelMapUI> ui_;
};

// The pixels of a cursor's image where its crosshair lies.
QImage crosshairPart(const QCursor& cursor) {
    // The text beside it starts at the crosshair's right edge; its shadows
    // may reach a column to the left.
    const QPixmap pixmap = cursor.pixmap();
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(0, 0, 23, 25);
}

TEST_F(MapPointer, TheCursorIsTheSharedCrosshairWithThePixelBesideIt) {
    const QPoint at = onTheMap();
    for (const int mode : {1, 0, 4}) {
        SCOPED_TRACE(mode);
        ui_->setFixtureMode(mode);
        sendMouse(viewport(), QEvent::MouseMove, at + QPoint(mode, 0), Qt::NoButton, Qt::NoButton);
        const QCursor shown = viewport()->cursor();
        const QCursor& shared = mode == 0 ? klCrosshairAddCursor() : klCrosshairCursor();
        EXPECT_EQ(crosshairPart(shown), crosshairPart(shared));
        EXPECT_EQ(shown.hotSpot(), klCrosshairCursor().hotSpot());
        EXPECT_FALSE(view().cursorText().isEmpty());
        // The pixels written beside it, white.
        const QImage image = shown.pixmap().toImage();
        int written = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 25; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) > 200) ++written;
        EXPECT_GT(written, 10);
    }
}

// Both lines of "x\ny" are written, and they follow the pointer: a move
// straight down changes the lower line and leaves the upper one alone.
TEST_F(MapPointer, TheCursorWritesBothLinesOfItsPixelAndFollowsThePointer) {
    ui_->setFixtureMode(1);
    const PixMapSource* source = ui_->model().currentPixMapSource();
    ASSERT_NE(source, nullptr);
    const QPoint at = onTheMap();
    // Whiter than the context's coloured text: the source pixel's own.
    auto whiteRows = [](const QImage& image, int from, int to) {
        int written = 0;
        for (int y = from; y < to; ++y)
            for (int x = 25; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) > 200 && qAlpha(image.pixel(x, y)) > 200) ++written;
        return written;
    };
    auto shownAt = [&](QPoint p) {
        sendMouse(viewport(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        return viewport()->cursor().pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage before = shownAt(at);
    const QStringList lines = view().cursorText().split('\n');
    ASSERT_GE(lines.size(), 2);
    const int half = before.height() / 2;
    EXPECT_GT(whiteRows(before, 0, half), 10) << "the x line";
    EXPECT_GT(whiteRows(before, half, before.height()), 10) << "the y line";

    const QPoint below = at + QPoint(0, int(std::ceil(3 * source->zoomedPixelSize.height())) + 1);
    const QImage after = shownAt(below);
    const QStringList moved = view().cursorText().split('\n');
    ASSERT_GE(moved.size(), 2);
    EXPECT_EQ(moved[0], lines[0]);
    EXPECT_GT(moved[1].toInt(), lines[1].toInt());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after.copy(0, 0, after.width(), half - 1) == before.copy(0, 0, before.width(), half - 1))
        << "the x line changed";
    EXPECT_TRUE(after.copy(0, half, after.width(), after.height() - half) !=
                before.copy(0, half, before.width(), before.height() - half))
        << "the y line stayed";
}

TEST_F(MapPointer, TheWheelZoomsAtOnceAndATouchScrollsByItsDeltas) {
    view().zoom(4, false, true, false);
    runFor(300);
    // With Control, and over the overview: a zoom about the pointer that no
    // scroll animation follows.
    for (const bool overview : {false, true}) {
        SCOPED_TRACE(overview);
        view().allowAnimate(true);
        const double before = view().zoomFactor();
        if (overview)
            wheel(onTheOverview(), QPoint(0, 120), Qt::NoModifier);
        else
            wheel(onTheMap(), QPoint(0, 120), Qt::ControlModifier);
        EXPECT_GT(view().zoomFactor(), before);
        EXPECT_FALSE(view().animator().allowAnimate);
        runFor(200);
    }

    // A wheel's notch moves the view a tenth of its width; a trackpad's
    // touch moves it by its deltas, a notch's worth being an 80th.
    view().scrollRectToVisible(QRectF(QPointF(0, 0), view().visibleDocRect().size()));
    runFor(200);
    const QPoint at = onTheMap();
    QRectF vis = view().visibleDocRect();
    wheel(at, QPoint(0, -120), Qt::NoModifier);
    EXPECT_NEAR(view().visibleDocRect().y() - vis.y(), vis.width() / 10, 1.5);
    QPointingDevice pad(QStringLiteral("pad"), 7, QInputDevice::DeviceType::TouchPad,
                        QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 2, 0);
    const QList<QEventPoint> points{QEventPoint(0, QEventPoint::Pressed, QPointF(at), QPointF(viewport()->mapToGlobal(at)))};
    QTouchEvent begin(QEvent::TouchBegin, &pad, Qt::NoModifier, points);
    QApplication::sendEvent(viewport(), &begin);
    ASSERT_TRUE(view().isTouchEventActive());
    vis = view().visibleDocRect();
    wheel(at, QPoint(0, -120), Qt::NoModifier);
    EXPECT_NEAR(view().visibleDocRect().y() - vis.y(), vis.height() / 80, 1.5);
    // The touch ends: the wheel moves by notches again.
    const QList<QEventPoint> lifted{
        QEventPoint(0, QEventPoint::Released, QPointF(at), QPointF(viewport()->mapToGlobal(at)))};
    QTouchEvent end(QEvent::TouchEnd, &pad, Qt::NoModifier, lifted);
    QApplication::sendEvent(viewport(), &end);
    EXPECT_FALSE(view().isTouchEventActive());
    vis = view().visibleDocRect();
    wheel(at, QPoint(0, -120), Qt::NoModifier);
    EXPECT_NEAR(view().visibleDocRect().y() - vis.y(), vis.width() / 10, 1.5);
}

TEST_F(MapPointer, OnlyTheLeftButtonDragsTheOverview) {
    view().zoom(4, false, true, false);
    runFor(300);
    // Away from where the overview would take the view.
    view().scrollRectToVisible(QRectF(QPointF(0, 0), view().visibleDocRect().size()));
    runFor(200);
    const QRectF before = view().visibleDocRect();
    const QPoint at = onTheOverview() + QPoint(view().geometryState().miniMapRect.width() / 4, 0);
    sendMouse(viewport(), QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    sendMouse(viewport(), QEvent::MouseButtonRelease, at, Qt::RightButton, {});
    runFor(200);
    EXPECT_EQ(view().visibleDocRect(), before);
    sendMouse(viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(viewport(), QEvent::MouseButtonRelease, at, Qt::LeftButton, {});
    runFor(200);
    EXPECT_NE(view().visibleDocRect(), before);
}

}  // namespace

KELO_TEST_MAIN_GUI()
