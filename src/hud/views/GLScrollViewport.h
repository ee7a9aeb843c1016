#pragma once

#include <QOpenGLWidget>

class QOpenGLFunctions_2_1;

// A scroll area's OpenGL viewport: a compatibility-profile OpenGL 2.1
// surface with depth and an 8-bit stencil, drawn with fixed-function calls
// and display lists. The window composes its frames as an opaque texture:
// it asks for no alpha buffer. Main thread only.
class GLScrollViewport : public QOpenGLWidget {
public:
    // `name` tells whose surface it is in the log.
    explicit GLScrollViewport(const char* name, QWidget* parent = nullptr);

    // Whether the scroll area must leave `event` of this viewport to the
    // viewport alone. Paints and resizes are: handed to the scroll area
    // first, a resize leaves the composed texture black on screen.
    static bool ownsEvent(const QEvent* event);

protected:
    virtual void drawGL(QOpenGLFunctions_2_1& gl) = 0;
    void initializeGL() override;
    void paintGL() override;

private:
    const char* name_;
};
