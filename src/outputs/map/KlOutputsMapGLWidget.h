#pragma once

#include "hud/views/GLScrollViewport.h"

class KlOutputsMapView;

// The outputs map's viewport, whose frames the map draws.
class KlOutputsMapGLWidget : public GLScrollViewport {
public:
    explicit KlOutputsMapGLWidget(KlOutputsMapView* view);
    ~KlOutputsMapGLWidget() override;

protected:
    void drawGL(QOpenGLFunctions_2_1& gl) override;

private:
    KlOutputsMapView* view_;
};
