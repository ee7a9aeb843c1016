/*
 * Sets up an OpenGL 2.1 surface and hands each frame to the subclass's drawGL() with the matching
 * function table.
 */
#include "hud/views/GLScrollViewport.h"

#include <QEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

GLScrollViewport::GLScrollViewport(const char* name, QWidget* parent) : QOpenGLWidget(parent), name_(name) {
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setStencilBufferSize(8);
    format.setDepthBufferSize(24);
    format.setSwapInterval(1);
    setFormat(format);
    setMouseTracking(true);
}

bool GLScrollViewport::ownsEvent(const QEvent* event) {
    switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::Resize:
        return true;
    default:
        return false;
    }
}

void GLScrollViewport::initializeGL() {
    // A failed lookup is only logged; paintGL() looks again and skips drawGL() when it gets null,
    // so drawGL() can rely on a valid table.
    if (!QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context()))
        qWarning("%s: no OpenGL 2.1 compatibility functions", name_);
}

void GLScrollViewport::paintGL() {
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (gl) drawGL(*gl);
}
