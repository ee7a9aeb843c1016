#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <vector>

class KlOutputsMapViewItem;

// The layout arithmetic of an outputs map, apart from any widget so that it
// runs headless: how the union rectangle (world coordinates) is fitted into
// the visible part of the document at a zoom factor, the margins kept for
// the panel's floating controls and the overview map, where the overview map
// sits, how items land in drawable coordinates, the zoom steps and the eased
// scrolling of the drawn rectangle. Document and drawable coordinates: points
// of the full-size document, origin top left, y down. Main thread only.
class KlOutputsMapLayout {
public:
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 10.0;
    // Bounds the margin search: 1.025^400 shrinks anything to nothing.
    static constexpr int kMaxMarginSteps = 400;

    // --- Inputs ----------------------------------------------------------------------
    int mapType = 0;
    double zoomFactor = 1.0;
    int overlayViewMargin = 0;
    // As the panel gives it; an empty one is replaced by worldRect (see
    // setMetaUnionRect).
    QRectF metaUnionRect;

    // --- Results of updateContext ----------------------------------------------------
    double marginPct = 1.0;
    double topMarginPercent = 0;
    double realSourceZoomFactor = 0;
    QSizeF zoomedSize;
    QSizeF drawableSize;
    QSizeF drawableSizeWithMargins;
    QRectF fullsizeFrame;
    int marginSteps = 0;  // how often the margin grew in the last layout

    // --- Results of calculateDrawableRects -------------------------------------------
    QRectF adjBounds;
    QRectF drawableMetaRect;
    float scaleFactorX = 1, scaleFactorY = 1;

    // --- The overview map (calculateMiniMapRect) --------------------------------------
    QRectF miniMapRect, miniMapRectActual, miniViewPort, miniExpandedRect, miniViewPortActual;
    int miniWidth = 0, miniHeight = 0;
    double miniMapDivisorX = 4, miniMapDivisorY = 4;

    // --- Eased scrolling (animateVisRect) ---------------------------------------------
    bool allowAnimate = false;
    bool animatingVisibleRect = false;
    bool animInitialized = false;
    QSizeF animGoalSize, animPrevZoomSize;
    QPointF animCurrTranslateVal, animGoalTranslateVal, animDeltaTranslateVal;
    int animNumAnimateFrames = 0;

    // Takes the panel's union rectangle; an empty or non-finite one falls back
    // to `world`, and an empty world to 800 x 600, so that the scale never
    // divides by zero.
    void setMetaUnionRect(const QRectF& unionRect, const QRectF& world);
    // Lays out for the viewport size C and the visible document rectangle V.
    // False (nothing changed) when V is under 1 x 1 or not finite. Sets
    // `zoomedSizeChanged` when the zoomed size moved (a full redraw is due).
    bool updateContext(QSizeF C, const QRectF& V, bool* zoomedSizeChanged = nullptr);
    void calculateMiniMapRect(const QRectF& V);
    void calculateDrawableRects();
    // Each item's drawable bounds, mix rectangle and corners for this map.
    void placeItems(const std::vector<KlOutputsMapViewItem*>& items) const;
    // The drawing scale of the last calculateDrawableRects; true when it
    // changed (the item list must be rebuilt).
    bool updateScaleFactors();

    // The rectangle to draw this frame for the visible rectangle R.
    QRectF animateVisRect(const QRectF& R);

    // The zoom a wheel, pinch or slider asks for (not yet clamped to 1..10).
    static double zoomTarget(double value, bool isAbsolute, double current);
    // The scroll origin that keeps `focus` where it was in the window: `vis`
    // before, `newVis` the visible size after; `h0`/`d0` and `h1`/`d1` the
    // full-size and drawable-with-margins heights before and after. At least 1
    // on each axis.
    static QPointF zoomScrollOrigin(QPointF focus, const QRectF& vis, QSizeF newVis,
                                    double oldZoom, double newZoom, double h0, double d0,
                                    double h1, double d1);
    // The overview map's point for a document point, and the factors that
    // turn an overview point back into a document point.
    QPointF miniMapMousePt(QPointF p) const;
    double miniMapMouseFactorX() const;
    double miniMapMouseFactorY() const;
};
