#pragma once

// The GL objects of one outputs map, made lazily in its widget's context
// and deleted there by the map (KlOutputsMapView::releaseGL).

#include "graphics/GLStringUnscaled.h"
#include "outputs/KlOutputsMapView.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct KlOutputsMapView::GLState {
    uint32_t globalDisplaylist = 0;
    uint32_t ctxDisplayList = 0;
    // One texture per colour number holding the labels of every item of that
    // colour, stacked; loaded outside the item list so that replaying it only
    // binds. `labelsIn` is what each texture holds, to load it again only when
    // a text or the set of labels changed.
    std::array<uint32_t, 256> glNameTextures{};
    std::array<std::vector<const GLStringUnscaled*>, 256> labelsIn;
    int labelTextureLoads = 0;
    std::array<uint32_t, 4> flipTextures{};
    std::array<std::unique_ptr<GLStringUnscaled>, 4> flipLabels;
    std::unique_ptr<GLStringUnscaled> glTitle;
    uint32_t glTitleTex = 0;
    std::unique_ptr<GLStringUnscaled> glSnapHelp, glSnapHelp2;
    uint32_t glSnapHelpTex = 0, glSnapHelpTex2 = 0;
};
