#pragma once

// The GL objects of one outputs map, made lazily in its widget's context
// and deleted there by the map (KlOutputsMapView::releaseGL).

#include "graphics/GLStringUnscaled.h"
#include "outputs/KlOutputsMapView.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>

struct KlOutputsMapView::GLState {
    uint32_t globalDisplaylist = 0;
    uint32_t ctxDisplayList = 0;
    std::array<uint32_t, 256> glNameTextures{};
    // Which label each colour texture holds, so that a label whose texture
    // another label loaded since loads it again.
    std::array<const GLStringUnscaled*, 256> textureHolder{};
    std::array<uint32_t, 4> flipTextures{};
    std::array<std::unique_ptr<GLStringUnscaled>, 4> flipLabels;
    std::unique_ptr<GLStringUnscaled> glTitle;
    uint32_t glTitleTex = 0;
    std::unique_ptr<GLStringUnscaled> glSnapHelp, glSnapHelp2;
    uint32_t glSnapHelpTex = 0, glSnapHelpTex2 = 0;
    // Items that share a colour number in the list being built.
    std::map<int, int> colourUse;
};
