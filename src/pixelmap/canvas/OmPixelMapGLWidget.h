#pragma once

#include "hud/views/GLScrollViewport.h"

class OmPixelMapView;

// The canvas's viewport, whose frames the canvas draws.
class OmPixelMapGLWidget : public GLScrollViewport {
public:
    explicit OmPixelMapGLWidget(OmPixelMapView* view);

protected:
    void drawGL(QOpenGLFunctions_2_1& gl) override;

private:
    OmPixelMapView* view_;
};
