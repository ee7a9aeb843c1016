#pragma once

#include <QOpenGLWidget>

class KlOutputsMapView;

// The outputs map's viewport: a compatibility-profile OpenGL 2.1 surface
// with an 8-bit stencil, whose frames the map draws with fixed-function
// calls and display lists.
class KlOutputsMapGLWidget : public QOpenGLWidget {
public:
    explicit KlOutputsMapGLWidget(KlOutputsMapView* view);
    ~KlOutputsMapGLWidget() override;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    KlOutputsMapView* view_;
};
