#pragma once

// The engine's private state block and its compiled form of a
// configuration; shared by the engine's builder and its GL drawing.

#include "imageremap/MultiScreen.h"

#include <memory>
#include <optional>

struct MultiScreenControl {
    int32_t universe = 0;
    int64_t address = 0;
    int64_t layerstride = 0;
    int32_t parameter = 0;
    int32_t format = 0;
    double scale = 0;
    double offset = 0;
    double min = 0, max = 0;
};

struct MultiScreenScreen {
    const PlistNode* node = nullptr;  // identity, for the highlight
    bool polygon = false;
    bool ortho = true;
    QRectF activeRect, texRect;
    float z = 0;
    std::optional<QPointF> tcentre, pcentre;
    int32_t tmode = 1;
    std::vector<MultiScreenVertex> vertices;  // the readable ones, in order
    std::optional<MultiScreenVertex> marked;  // the "vertexindex" row
    std::vector<MultiScreenControl> controls;
};

// What one drawing call builds: the vertex and index arrays the GL draws,
// and the report on the highlighted screen when it was drawn.
struct MultiScreenGeometry {
    std::vector<multiscreen_vertex> vertices;
    std::vector<uint32_t> orthoIndices;
    std::vector<uint32_t> perspectiveIndices;
    std::optional<multiscreen_report> report;
};

// What a geometry was built from besides its compiled configuration: equal
// inputs build equal arrays, so a drawing call with the inputs of the
// arrays it holds draws them again without building them anew.
struct MultiScreenInputs {
    int32_t documentVersion = -1;
    int index = -1;
    int32_t layerWord = 0;
    uint32_t textureWidth = 0, textureHeight = 0;
    float tintRed = 1, tintGreen = 1, tintBlue = 1, masterAlpha = 1;
    const PlistNode* highlight = nullptr;
    // The DMX bytes of each universe of the table, only for a configuration
    // whose controls read them.
    std::vector<std::vector<uint8_t>> universes;
    bool operator==(const MultiScreenInputs&) const = default;
};

// What building a configuration's arrays ahead takes from the state.
struct MultiScreenAhead {
    MultiScreenInputs inputs;  // with the DMX bytes of every universe
    double texGain = 1, posnGain = 1;
};

struct MultiScreenConfiguration {
    std::vector<MultiScreenScreen> screens;
    QSizeF texSize, displaySize;
    // Some control reads DMX bytes: the geometry follows the universes.
    bool readsUniverses = false;
    // The corners and indices its geometry has without repeats, to reserve.
    size_t vertexEstimate = 0, orthoIndexEstimate = 0, perspectiveIndexEstimate = 0;
    // Its arrays as last built (by a drawing call, or ahead with the
    // compile), and what from; kept while it is not drawn, so that showing
    // it again draws them as they are.
    MultiScreenGeometry geometry;
    std::optional<MultiScreenInputs> built;
};

struct multi_vars {
    int32_t configurationCount = 0;
    int32_t universeCount = 0;
    int32_t lastConfiguration = -1;
    float scale3D = 1.0f / 240;
    double texGain = 1, posnGain = 1;
    PlistNode::Ptr configurations;
    // The arrays of the configuration the last drawing call drew, or none.
    const MultiScreenGeometry* drawn = nullptr;
    std::vector<multiscreen_universe> universes;
    int64_t reportVertex = 0;
    int64_t drawFlags = 3;
    int32_t documentVersion = -1;
    // Read from the disk file rather than the record's document.
    bool fromDisk = false;
    // The compiled configurations, by index, made on first use after a load.
    std::vector<std::unique_ptr<MultiScreenConfiguration>> compiled;
};

// Draws the buffers with the current GL context; false when there is none.
bool multiscreenDrawGL(multi_vars* state, const multiscreen_rec* rec);
// Sets and restores the texture matrix and attributes around the build.
struct MultiScreenGLScope {
    MultiScreenGLScope(const multiscreen_rec* rec);
    ~MultiScreenGLScope();
    bool active = false;
    bool textureMatrix = false;
};
