#pragma once

#include "outputs/model/MaskTexture.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class MixRectangle;

// Corner handle of the keystone editor: which control point it moves and
// which cell of the 3 x 3 grid (row 0 at the top) it names.
struct KeloVertexInfo {
    int cPointIndex = 0;
    int cornerNumber = 0;
    int column = 0;
    int row = 0;
    int cell = 1;  // column + row x 3 + 1
};
// Handles 1, 2, 4, 8 are the four corners; anything else the first cell.
KeloVertexInfo vertexInfo(int handle);

// A grid mesh of 12 x 12 cells with texture and grid coordinates, warped by a
// biquadratic surface through nine control points. In the outputs editor it
// turns a mix's projection dictionary into `c_points`, the offsets of the
// 3 x 3 warp grid (index 0 bottom left, 2 bottom right, 6 top left, 8 top
// right; y up, full width and height span 2), which place the keystone
// corners of the mix on the map. Vertex records are seven floats: x, y, z,
// s, t (texture) and p, q (grid). Main thread only.
class Kelo3DObject {
public:
    static constexpr int kRows = 12, kCols = 12;
    static constexpr int kStride = 28;  // bytes per vertex

    Kelo3DObject();
    ~Kelo3DObject();
    Kelo3DObject(const Kelo3DObject&) = delete;
    Kelo3DObject& operator=(const Kelo3DObject&) = delete;

    // The keystone model of a mix, kept on the mix and made again only when
    // its projection dictionary changed; null without a projection.
    static std::shared_ptr<Kelo3DObject> uiKeystoneForMix(MixRectangle& mix);
    // out[i] = in[i] moved by control point (0, 6, 8, 2)[i], scaled to half the
    // rectangle's size (y down in the item's corners).
    void uiAdjustKeystoneVerts(QPointF* out, const QPointF* in, const QRectF& itemRect) const;

    // Builds the model once; later calls do nothing.
    void configureWithDictionary(const QVariantMap& d);
    // Corners top left, bottom left, bottom right, top right; false when equal.
    bool updateTexCoords(const std::array<QPointF, 4>& corners);
    // Warps the working vertices through the control points (null: the
    // current c_points).
    void doBuilderWarp(const std::array<QPointF, 9>* offsets);
    // False when equal to c_points; else warps from the source vertices.
    bool updateWarp(const std::array<QPointF, 9>& offsets);
    void createStandardMesh();
    void setCalPoints();

    bool initDone() const { return initDone_; }
    const QString& typeName() const { return typeName_; }
    const std::array<QPointF, 9>& c_points() const { return c_points_; }
    const std::array<QPointF, 4>& texverts() const { return texverts_; }
    const std::array<uint32_t, 9>& calPoints() const { return calPoints_; }
    int vertexCount() const { return vertexCount_; }
    int indexCount() const { return indexCount_; }
    int meshIndexCount() const { return int(mesh_indices_.size()); }
    uint32_t list_type() const { return list_type_; }
    const std::vector<float>& raw_verts() const { return raw_verts_; }
    const std::vector<float>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }
    const std::vector<uint32_t>& mesh_indices() const { return mesh_indices_; }
    MaskTexture* vignette() const { return vignette_.get(); }
    // The bounding box of the grid as built.
    QRectF boundingBox() const { return {mmX_[0], mmY_[0], mmX_[1] - mmX_[0], mmY_[1] - mmY_[0]}; }
    // What the model was built from (for the mix's cache).
    const QVariantMap& sourceDict() const { return sourceDict_; }

private:
    QString typeName_;
    QVariantMap sourceDict_;
    QVariantMap projection_;  // the mix's projection the model was made from
    std::unique_ptr<MaskTexture> vignette_;
    bool initDone_ = false;
    bool canRender_ = false;
    std::vector<float> raw_verts_, vertices_;
    std::vector<uint32_t> indices_, mesh_indices_;
    int vertexCount_ = 0, indexCount_ = 0;
    uint32_t list_type_ = 0;
    std::array<uint32_t, 9> calPoints_{};
    std::array<QPointF, 4> texverts_{};
    std::array<QPointF, 9> c_points_{};
    double mmX_[2] = {0, 0}, mmY_[2] = {0, 0}, mmZ_[2] = {0, 0};
    double position_[3] = {0, 0, 0};
    double objectsize_[3] = {1, 1, 1};
    int origin_ = 0;
    int org_vertex_ = -1;
};
