/*
 * Hands the drawing of a GL frame to the canvas view, with the device pixel ratio.
 */
#include "pixelmap/canvas/OmPixelMapGLWidget.h"

#include "pixelmap/canvas/OmPixelMapView.h"

OmPixelMapGLWidget::OmPixelMapGLWidget(OmPixelMapView* view) : GLScrollViewport("pixel map canvas"), view_(view) {}

void OmPixelMapGLWidget::drawGL(QOpenGLFunctions_2_1& gl) {
    view_->drawScene(gl, devicePixelRatioF());
}
