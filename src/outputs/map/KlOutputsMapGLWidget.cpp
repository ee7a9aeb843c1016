#include "outputs/map/KlOutputsMapGLWidget.h"

#include "outputs/map/KlOutputsMapView.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

KlOutputsMapGLWidget::KlOutputsMapGLWidget(KlOutputsMapView* view) : view_(view) {
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setStencilBufferSize(8);
    format.setDepthBufferSize(24);
    format.setAlphaBufferSize(8);
    format.setSwapInterval(1);
    setFormat(format);
    setMouseTracking(true);
}

KlOutputsMapGLWidget::~KlOutputsMapGLWidget() {
    view_->releaseGL(this);
}

void KlOutputsMapGLWidget::initializeGL() {
    if (!QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context()))
        qWarning("outputs map: no OpenGL 2.1 compatibility functions");
}

void KlOutputsMapGLWidget::paintGL() {
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (!gl) return;
    view_->drawRect(*gl);
}
