/*
 * Draws each frame through the map view and has it release its GL objects on destruction, unless
 * forgetView has cut the link.
 */
#include "outputs/map/KlOutputsMapGLWidget.h"

#include "outputs/map/KlOutputsMapView.h"

KlOutputsMapGLWidget::KlOutputsMapGLWidget(KlOutputsMapView* view)
    : GLScrollViewport("outputs map"), view_(view) {}

KlOutputsMapGLWidget::~KlOutputsMapGLWidget() {
    if (view_) view_->releaseGL(this);
}

void KlOutputsMapGLWidget::forgetView() {
    view_ = nullptr;
}

void KlOutputsMapGLWidget::drawGL(QOpenGLFunctions_2_1& gl) {
    if (view_) view_->drawRect(gl);
}
