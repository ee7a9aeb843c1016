#pragma once

#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QOpenGLFunctions_2_1;

// One edge of a soft-edge mask, 16 bytes as stored in model files.
struct vignette_params {
    int32_t edge_id = 0;  // 1 top, 2 left, 3 bottom, 4 right; anything else no edge
    int32_t curve = 0;    // 1 linear, 2 raised cosine, 3 delayed sine, 4 offset raised cosine
    float amount = 0;     // ramp length as a fraction of the row; 0 no ramp
    float power = 0;      // the ramp is raised to 1 / (2 power + 1.2), except curve 4
};

// An edge as its text form gives it (the gradient variant's record).
struct edge_rec {
    bool enabled = false;
    int32_t curve = 0;
    float width = 0;
    float power = 0;
    float offset = 0;
};

// Whether rows rendered from now on carry the boundary marks (the ramp's
// full length black, its half green or red). Main thread only.
extern bool gVignette_show_boundaries;

// A soft-edge mask of up to four ramps (top, left, bottom, right) that fade
// an image towards its edges. The ramps are separable: one row across the
// width carries the left and right ramps, one along the height the top and
// bottom ones, and a renderer multiplies the two. Rows are rendered on the
// CPU as 32-bit words for GL_BGRA / GL_UNSIGNED_INT_8_8_8_8 (blue in the most
// significant byte, alpha in the least); a ramp value v is grey v with alpha
// v, the rest of a row opaque white. Index 0 is the left of the width row and
// the bottom of the height row.
//
// The textures live in the owner's GL context; the owner deletes them there
// (deleteTextures) before the context goes. Main thread only.
class MaskTexture {
public:
    // Rows longer than this are cut to it: a mask row is one texture line.
    static constexpr int kMaxRowLength = 16384;

    MaskTexture();
    ~MaskTexture();
    MaskTexture(const MaskTexture&) = delete;
    MaskTexture& operator=(const MaskTexture&) = delete;

    // Takes up to four edges (null for none) and renders the rows whose
    // edges, length or boundary setting changed. A width below 2 with a left
    // or right edge becomes 1024, likewise a height with a top or bottom edge.
    void loadWithEdges(const vignette_params* edges, QSizeF size, bool deferTex = false);
    // Uploads the rows as rectangle textures on unit 4 (GL context current).
    void updateTextures(QOpenGLFunctions_2_1& gl);
    void enableTexture(QOpenGLFunctions_2_1& gl, uint32_t unit);
    void disableTexture(QOpenGLFunctions_2_1& gl, uint32_t unit);
    // For the owner, in the context the textures were made in.
    void deleteTextures(QOpenGLFunctions_2_1& gl);

    float* texMatrix() { return tex_matrix_.data(); }
    void setTexMatrixSize(QSizeF size);
    QSizeF size() const { return size_; }
    uint32_t texname() const { return texname_; }
    uint32_t texYname() const { return x_y_mode_ ? texYname_ : 0; }
    bool x_y_mode() const { return x_y_mode_; }
    bool valid() const { return valid_; }
    bool needsTexUpdate() const { return needsTexUpdate_; }
    bool needsReload() const { return needsReload_; }
    void setNeedsReload(bool on) { needsReload_ = on; }
    bool setMatrix() const { return setMatrix_; }
    void setSetMatrix(bool on) { setMatrix_ = on; }
    bool enableDisable() const { return enableDisable_; }
    void setEnableDisable(bool on) { enableDisable_ = on; }
    const QVariantMap& vignDict() const { return vignDict_; }
    void setVignDict(const QVariantMap& d) { vignDict_ = d; }
    bool isAnimated() const { return false; }
    uint32_t tex_unit() const { return tex_unit_; }
    // The rendered rows (width row: left to right; height row: bottom up).
    const std::vector<uint32_t>& x_buf() const { return x_buf_; }
    const std::vector<uint32_t>& y_buf() const { return y_buf_; }
    // How often each row was rendered (loading skips unchanged rows).
    int xRenders() const { return xRenders_; }
    int yRenders() const { return yRenders_; }

    // The class-wide list of masks by key.
    static std::shared_ptr<MaskTexture> maskForKey(const QString& key);
    static void setMaskForKey(const QString& key, std::shared_ptr<MaskTexture> mask);
    static void clearMaskList();

    // One ramp into a row of n words (exposed for tests).
    static void processEdge(uint32_t* row, int n, const vignette_params& edge, bool showBoundaries);

private:
    void drawMaskEdge(bool widthRow);

    QSizeF size_;
    uint32_t texname_ = 0;
    uint32_t texYname_ = 0;
    bool valid_ = false;
    bool needsReload_ = false;
    bool needsTexUpdate_ = false;
    bool setMatrix_ = false;
    bool enableDisable_ = false;
    bool x_y_mode_ = false;
    uint32_t tex_unit_ = 0;
    QVariantMap vignDict_;
    std::vector<uint32_t> x_buf_, y_buf_, buf_;
    vignette_params vtop_{}, vleft_{}, vbot_{}, vright_{};
    bool showing_boundaries_ = false;
    std::array<float, 16> tex_matrix_{};
    int xRenders_ = 0, yRenders_ = 0;
};

// "%d/%d,%d,%f,%f" (fraction, curve, power, offset) or "%f,%d,%f,%f" (width,
// curve, power, offset; width and offset times `scale`); enabled when the
// width is not 0. An empty text leaves the record disabled.
void setEdgeRecFromString(edge_rec& record, const QString& text, float scale);
// The leading fraction "%d/%d" or number; 0 for none.
float widthFromString(const QString& text);
