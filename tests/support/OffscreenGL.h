#pragma once

// A GL 2.1 compatibility context made current on an offscreen surface, the
// kind the program's GL views ask for, for tests that draw without a window.

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

class OffscreenGL {
public:
    // The context's functions, or null when no such context could be made
    // current.
    QOpenGLFunctions_2_1* open() {
        QSurfaceFormat format;
        format.setVersion(2, 1);
        format.setProfile(QSurfaceFormat::CompatibilityProfile);
        context.setFormat(format);
        if (!context.create()) return nullptr;
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface)) return nullptr;
        return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(&context);
    }

    QOpenGLContext context;
    QOffscreenSurface surface;
};
