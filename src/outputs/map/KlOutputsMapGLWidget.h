#pragma once

#include "hud/views/GLScrollViewport.h"

class KlOutputsMapView;

// The outputs map's viewport, whose frames the map draws.
class KlOutputsMapGLWidget : public GLScrollViewport {
public:
    explicit KlOutputsMapGLWidget(KlOutputsMapView* view);
    ~KlOutputsMapGLWidget() override;
    // The view is going: as the scroll area's child, this viewport is
    // destroyed after it, and must not call back into it.
    void forgetView();

protected:
    void drawGL(QOpenGLFunctions_2_1& gl) override;

private:
    KlOutputsMapView* view_;
};
