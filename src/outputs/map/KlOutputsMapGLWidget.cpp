#include "outputs/map/KlOutputsMapGLWidget.h"

#include "outputs/map/KlOutputsMapView.h"

KlOutputsMapGLWidget::KlOutputsMapGLWidget(KlOutputsMapView* view) : GLScrollViewport("outputs map"), view_(view) {}

KlOutputsMapGLWidget::~KlOutputsMapGLWidget() {
    view_->releaseGL(this);
}

void KlOutputsMapGLWidget::drawGL(QOpenGLFunctions_2_1& gl) {
    view_->drawRect(gl);
}
