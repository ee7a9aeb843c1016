#pragma once

// The Pixel Map tab shown and launched, with two contexts side by side and a
// row of fixtures in the first, for the tab's tests of several files.

#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureGeometry.h"

#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "support/PixelTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

class PixelMapTab : public ::testing::Test {
protected:
    void SetUp() override {
        ui_ = pmtest::launchedEditor(900, 620);
        ASSERT_TRUE(ui_->finishedLaunching());
        ASSERT_FALSE(ui_->model().contextList().empty());
        // Two contexts side by side, the first with a row of fixtures.
        QVariantList fixtures;
        for (int i = 0; i < 6; ++i)
            fixtures << pmtest::fixture("Bar3", 1, 1 + 24 * i, "Art-Net", 10, 10 + 12 * i);
        QVariantMap left = pmtest::context(QVariant(), fixtures);
        QVariantMap right = pmtest::context(QVariant(), {});
        QVariantMap l = left["context"].toMap();
        l["source_rect"] = "{{0, 0}, {960, 1080}}";
        l["context_size"] = "{96, 108}";
        left["context"] = l;
        QVariantMap r = right["context"].toMap();
        r["source_rect"] = "{{960, 0}, {960, 1080}}";
        r["context_size"] = "{96, 108}";
        right["context"] = r;
        const QVariantMap doc = pmtest::document({left, right});
        ASSERT_EQ(ui_->model().loadPixelMapData(&doc), QString());
        ui_->selectContextNum(1, true);
    }

    OmPixelMapView& view() { return *ui_->pixelMapView(); }

    // A frame drawn now, read back from the canvas's framebuffer, once an
    // animated scroll has reached its goal.
    QImage frame() {
        QApplication::processEvents();
        for (int i = 0; i < 10 && view().animating(); ++i) view().glWidget()->grabFramebuffer();
        return view().glWidget()->grabFramebuffer();
    }

    // The first pixel's centre of `fixture`, in viewport coordinates.
    QPoint pixelCentre(PmFixture& fixture, PmContext& context) {
        const QSizeF z = context.zoomedPixelSize();
        const auto& p = fixture.pixels().front();
        const QPointF o = PmFixtureGeometry::originForPixel(fixture, {p.x, p.y}, z,
                                                            context.drawableContextRect());
        return (o + QPointF(z.width() / 2, z.height() / 2) - view().visibleDocRect().topLeft())
            .toPoint();
    }

    // A real mouse event on the canvas at a document point.
    void mouse(QEvent::Type type, QPointF doc, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* vp = view().viewport();
        const QPointF local = doc - view().visibleDocRect().topLeft();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, vp->mapToGlobal(local), button, buttons, mods);
        QApplication::sendEvent(vp, &event);
    }
    // The centre of a fixture's first pixel, in document coordinates.
    QPointF docCentre(PmFixture& fixture, PmContext& context) {
        return QPointF(pixelCentre(fixture, context)) + view().visibleDocRect().topLeft();
    }
    // A context pixel's position in document coordinates.
    QPointF docOf(PmContext& context, QPointF pixel) {
        const QSizeF z = context.zoomedPixelSize();
        return context.drawableContextRect().topLeft() + QPointF(pixel.x() * z.width(), pixel.y() * z.height());
    }

    std::unique_ptr<PixelMapUI> ui_;
};
