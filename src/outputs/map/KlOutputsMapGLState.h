#pragma once

// The GL objects of one outputs map, made lazily in its widget's context
// and deleted there by the map (KlOutputsMapView::releaseGL).

#include "graphics/GLStringUnscaled.h"
#include "outputs/map/KlOutputsMapBatches.h"
#include "outputs/map/KlOutputsMapView.h"

#include <QColor>
#include <QOpenGLFramebufferObject>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// How one item looks this frame; the batched and the single drawing share it.
struct KlOutputsMapView::ItemLook {
    KlOutputsMapViewItem* item = nullptr;
    std::array<QPointF, 4> Q;
    QColor colour;
    std::array<float, 4> fill{};
    // Null when the label is drawn as it is.
    std::optional<std::array<float, 4>> multiplier;
    std::array<float, 4> outline{};
    bool selected = false;
    bool outsideParent = false;
    bool outsideSurface = false;
    bool clipping() const { return outsideParent || outsideSurface; }
};

struct KlOutputsMapView::GLState {
    uint32_t globalDisplaylist = 0;
    // The items drawn alone, one display list each from `aloneLists`.
    uint32_t aloneLists = 0;
    int aloneListCount = 0;
    // The item list is flushed to the rasteriser in this many parts.
    static constexpr int kItemListParts = 4;
    // The margin the item list keeps between footprints in the main view.
    double itemMargin = 0;
    // One texture holding the labels of every item, stacked in columns;
    // loaded outside the item list so that replaying it only binds, and the
    // item list draws all labels of a level at once. `labelsIn` is what it
    // holds, to load it again only when a text or the set of labels changed.
    uint32_t labelAtlas = 0;
    std::vector<const GLStringUnscaled*> labelsIn;
    // Where each label is in it, and the image each was loaded from
    // (QImage::cacheKey).
    std::unordered_map<const GLStringUnscaled*, QPoint> labelAt;
    std::vector<qint64> imagesIn;
    int labelTextureLoads = 0;
    std::array<uint32_t, 4> flipTextures{};
    std::array<std::unique_ptr<GLStringUnscaled>, 4> flipLabels;
    std::unique_ptr<GLStringUnscaled> glTitle;
    uint32_t glTitleTex = 0;
    std::unique_ptr<GLStringUnscaled> glSnapHelp, glSnapHelp2;
    uint32_t glSnapHelpTex = 0, glSnapHelpTex2 = 0;

    // What the item list was last built from, drawn from in every frame and
    // in the overview map: the items that share draws, those drawn alone
    // (their looks hold the items, so they are read only while the list is
    // built; frames call their display lists), any label texture, and
    // whether the surface is marked in the stencil.
    std::optional<KlOutputsMapBatches> batches;
    std::vector<ItemLook> alone;
    uint32_t firstTexture = 0;
    bool markSurface = false;
    // The overview map drawn once into a texture and copied into each
    // frame until the list or the overview's layout change.
    std::unique_ptr<QOpenGLFramebufferObject> overview;
    std::array<double, 22> overviewKey{};
    bool overviewDrawn = false;
};
