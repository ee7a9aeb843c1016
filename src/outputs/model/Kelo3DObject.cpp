/*
 * Turns a mix's projection dictionary into a 13 x 13 vertex mesh bent by nine control points, and
 * uses those points to place the mix's keystone corners. uiKeystoneForMix reuses the model cached
 * on the mix or builds one through configureWithDictionary, which lays out a flat grid, then
 * textures, warps and indexes it. Two buffers share one vertex layout: raw_verts_ keeps the flat
 * positions and vertices_ the warped ones. updateTexCoords writes to both, while updateWarp
 * restores the flat positions before it warps again.
 */
#include "outputs/model/Kelo3DObject.h"

#include "foundation/OmLog.h"
#include "outputs/model/MixRectangle.h"

#include <QRegularExpression>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr int kVertexFloats = 7;
const QPointF kDefaultGrid[9] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0},
                                 {1, 0},   {-1, 1}, {0, 1},  {1, 1}};

// The numbers in a text ("%f , %f , %f", "{w, h}", "x,y"); non-finite ones
// make the whole text unreadable.
std::vector<double> numbersIn(const QVariant& v) {
    // The words nan and inf are matched so that they are seen and rejected; if they were skipped,
    // "1,nan,2" would pass for a valid pair of numbers.
    static const QRegularExpression number(
        QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?|(?i:nan|inf)"));
    std::vector<double> out;
    for (auto it = number.globalMatch(v.toString()); it.hasNext();) {
        const double d = it.next().captured().toDouble();
        if (!std::isfinite(d)) return {};
        out.push_back(d);
    }
    return out;
}

// Writes `out` only when the text holds exactly two numbers, so on failure the caller's default
// stays in place.
bool pointOf(const QVariant& v, QPointF* out) {
    const auto n = numbersIn(v);
    if (n.size() != 2) return false;
    *out = QPointF(n[0], n[1]);
    return true;
}

// The value under `key` in the dictionary, then in its "modelinfo", then in
// its "topo" (the dictionary itself when it has none).
QVariant lookUp(const QVariantMap& d, const QString& key) {
    // Presence decides, not validity: a key stored with a null value still ends the search here.
    if (d.contains(key)) return d.value(key);
    const QVariantMap info = d.value("modelinfo").toMap();
    if (info.contains(key)) return info.value(key);
    const QVariantMap topo = d.contains("topo") ? d.value("topo").toMap() : d;
    return topo.value(key);
}

// Quadratic Bernstein weight of control point i (0 to 2) at t. The three weights add up to 1; at t
// = 0.5 they are 0.25, 0.5 and 0.25.
double weight(int i, double t) {
    return i == 0 ? (1 - t) * (1 - t) : i == 1 ? 2 * t * (1 - t) : t * t;
}

}  // namespace

// For the four corner handles the control point is (2 - row) x 3 + column, because control points
// count rows from the other end than cells do. Handle 8 is column 2, row 2: control point 2, cell
// 9.
KeloVertexInfo vertexInfo(int handle) {
    switch (handle) {
    case 1: return {0, 0, 0, 2, 7};
    case 2: return {6, 1, 0, 0, 1};
    case 4: return {8, 2, 2, 0, 3};
    case 8: return {2, 3, 2, 2, 9};
    default: return {0, 0, 0, 0, 1};
    }
}

Kelo3DObject::Kelo3DObject() = default;
Kelo3DObject::~Kelo3DObject() = default;

std::shared_ptr<Kelo3DObject> Kelo3DObject::uiKeystoneForMix(MixRectangle& mix) {
    if (!mix.hasProjection()) {
        mix.keystoneModel.reset();
        return nullptr;
    }
    const QVariantMap& P = mix.projection();
    // The sharing test comes first because it is cheap; the deep comparison runs only when the
    // maps do not share their data.
    if (mix.keystoneModel && (mix.keystoneModel->projection_.isSharedWith(P) ||
                              mix.keystoneModel->projection_ == P))
        return mix.keystoneModel;
    const QVariantList heads = P.value("multihead").toList();
    const bool hasHead = !heads.isEmpty() && heads.first().typeId() == QMetaType::QVariantMap;
    const QVariantMap H = hasHead ? heads.first().toMap() : QVariantMap();
    // With several heads only the first is used; without a head the projection dictionary itself
    // describes the model.
    QVariantMap D = hasHead ? H : P;
    const std::array<QPointF, 4> tex = mix.texVerts();
    auto text = [](QPointF p) { return QStringLiteral("{%1, %2}").arg(p.x()).arg(p.y()); };
    // configureWithDictionary prefers "texverts" to "texrect", so the mix's own corners win over a
    // rectangle in the projection.
    D.insert("texverts", QVariantMap{{"topleft", text(tex[0])}, {"botleft", text(tex[1])},
                                     {"botright", text(tex[2])}, {"topright", text(tex[3])}});
    if (hasHead) {
        QVariantMap topo = H.value("topo").toMap();
        for (const char* key : {"type", "size", "vertical", "texrect", "texsize"}) topo.remove(key);
        D.insert("topo", topo);
    }
    auto model = std::make_shared<Kelo3DObject>();
    model->projection_ = P;
    model->configureWithDictionary(D);
    mix.keystoneModel = model;
    return model;
}

// Control offsets span 2 over the full size, hence the factor 0.5, and their y points up while the
// corners' y points down, hence the minus. An offset of (0.1, 0.1) on a 200 x 100 rectangle moves
// a corner by (10, -5).
void Kelo3DObject::uiAdjustKeystoneVerts(QPointF* out, const QPointF* in, const QRectF& r) const {
    static const int k[4] = {0, 6, 8, 2};
    for (int i = 0; i < 4; ++i) {
        const QPointF c = c_points_[size_t(k[i])];
        out[i] = QPointF(in[i].x() + c.x() * r.width() * 0.5, in[i].y() - c.y() * r.height() * 0.5);
    }
}

void Kelo3DObject::configureWithDictionary(const QVariantMap& d) {
    if (initDone_) return;
    sourceDict_ = d;
    const int rows = kRows, cols = kCols;
    vertexCount_ = (rows + 1) * (cols + 1);
    // Each strip row takes 2 x 13 indices plus one repeated at either end, 28 in all, so 12 rows
    // give 336.
    indexCount_ = (2 * cols + 4) * rows;
    typeName_ = d.contains("type") ? d.value("type").toString() : QStringLiteral("rect");
    const QVariant vign = lookUp(d, "vign");
    const QVariant warp = lookUp(d, "warp");
    // The bounds start inverted so that the first vertex sets both ends.
    mmX_[0] = mmY_[0] = mmZ_[0] = FLT_MAX;
    mmX_[1] = mmY_[1] = mmZ_[1] = -FLT_MAX;
    const auto pos = numbersIn(d.value("position"));
    for (size_t i = 0; i < 3; ++i) position_[i] = pos.size() == 3 ? pos[i] : 0;
    const auto scale = numbersIn(d.value("scale"));
    for (size_t i = 0; i < 3; ++i) objectsize_[i] = scale.size() == 3 ? scale[i] : 1;
    origin_ = d.value("origin").toInt();

    const auto size = numbersIn(d.value("size"));
    double w = size.size() == 2 ? size[0] : 0, h = size.size() == 2 ? size[1] : 0;
    // A missing, unreadable or zero size becomes 2, which makes the flat grid run from -1 to 1.
    if (w == 0) w = 2;
    if (h == 0) h = 2;
    raw_verts_.assign(size_t(vertexCount_) * kVertexFloats, 0.0f);
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c) {
            float* v = &raw_verts_[size_t(r * (cols + 1) + c) * kVertexFloats];
            v[0] = float(c * w / cols - w / 2);
            v[1] = float(r * h / rows - h / 2);
            v[2] = 0;
            v[5] = float(c) / cols;
            v[6] = 1 - float(r) / rows;
            mmX_[0] = std::min(mmX_[0], double(v[0]));
            mmX_[1] = std::max(mmX_[1], double(v[0]));
            mmY_[0] = std::min(mmY_[0], double(v[1]));
            mmY_[1] = std::max(mmY_[1], double(v[1]));
            mmZ_[0] = std::min(mmZ_[0], 0.0);
            mmZ_[1] = std::max(mmZ_[1], 0.0);
        }
    // The copy must precede the texture and warp steps: the first fills both buffers, and the
    // second changes vertices_ in place.
    vertices_ = raw_verts_;
    if (vign.isValid()) vignette_ = std::make_unique<MaskTexture>();

    std::array<QPointF, 4> tex{};
    const QVariantMap texverts = d.value("texverts").toMap();
    if (!texverts.isEmpty()) {
        const char* keys[4] = {"topleft", "botleft", "botright", "topright"};
        // A corner that is missing or unreadable stays at (0, 0).
        for (size_t i = 0; i < 4; ++i) pointOf(texverts.value(keys[i]), &tex[i]);
    } else {
        const auto n = numbersIn(d.value("texrect"));
        // The rectangle is x, y, width, height with its y upward, so the top corners take y +
        // height.
        if (n.size() == 4)
            tex = {QPointF(n[0], n[1] + n[3]), QPointF(n[0], n[1]), QPointF(n[0] + n[2], n[1]),
                   QPointF(n[0] + n[2], n[1] + n[3])};
    }
    texverts_ = {QPointF(NAN, NAN), {}, {}, {}};  // so that the first update applies
    updateTexCoords(tex);

    c_points_ = {};
    if (warp.typeId() == QMetaType::QVariantMap) {
        std::array<QPointF, 9> points{};
        const QVariantMap cells = warp.toMap();
        static const QRegularExpression key(QStringLiteral("^(\\d+)\\.(\\d+)$"));
        for (auto it = cells.constBegin(); it != cells.constEnd(); ++it) {
            const auto m = key.match(it.key());
            const int column = m.hasMatch() ? m.captured(1).toInt() : -1;
            const int row = m.hasMatch() ? m.captured(2).toInt() : -1;
            QPointF p;
            if (column < 0 || column > 2 || row < 0 || row > 2) {
                OmLogNoFlood(kOmLogWarning, "KeloTopoObject: warp key '%s' ignored\n", qPrintable(it.key()));
            } else if (!pointOf(it.value(), &p)) {
                OmLogNoFlood(kOmLogWarning, "KeloTopoObject: warp point %s '%s' is not two numbers\n",
                             qPrintable(it.key()), qPrintable(it.value().toString().left(40)));
            } else {
                // Keys read "column.row" with row 0 on top, while points are stored from the
                // bottom row: "000.002" goes to index 0 and "002.000" to index 8.
                points[size_t((2 - row) * 3 + column)] = p;
            }
        }
        doBuilderWarp(&points);
    } else {
        // Needed even without a warp, since this step also applies the scale, the position and the
        // change of sign in y.
        doBuilderWarp(nullptr);
    }

    // One strip covers the whole grid. The first and last index of each row are repeated, so the
    // triangles that link two rows have no area: row 0 reads 0, 0, 13, 1, 14 and so on to 12, 25,
    // 25.
    indices_.clear();
    for (int r = 0; r < rows; ++r) {
        indices_.push_back(uint32_t(r * (cols + 1)));
        for (int c = 0; c <= cols; ++c) {
            indices_.push_back(uint32_t(r * (cols + 1) + c));
            indices_.push_back(uint32_t((r + 1) * (cols + 1) + c));
        }
        indices_.push_back(indices_.back());
    }
    list_type_ = 5;  // triangle strip
    org_vertex_ = -1;
    createStandardMesh();
    initDone_ = canRender_ = true;
    setCalPoints();
}

// Spreads the four corners over the grid by bilinear interpolation: first down the left and right
// edges by row, then across by column.
bool Kelo3DObject::updateTexCoords(const std::array<QPointF, 4>& corners) {
    if (corners == texverts_) return false;
    texverts_ = corners;
    const QPointF TL = corners[0], BL = corners[1], BR = corners[2], TR = corners[3];
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kCols; ++c) {
            const double t = double(r) / kRows, u = double(c) / kCols;
            const QPointF L = TL + (BL - TL) * t, R = TR + (BR - TR) * t;
            const QPointF st = L + (R - L) * u;
            const size_t at = size_t(r * (kCols + 1) + c) * kVertexFloats;
            for (auto* buffer : {&raw_verts_, &vertices_}) {
                // Skips a buffer that has not been built yet.
                if (buffer->size() <= at + 4) continue;
                (*buffer)[at + 3] = float(st.x());
                (*buffer)[at + 4] = float(st.y());
            }
        }
    return true;
}

// Moves the control points from grid units into the mesh's own bounds, then replaces each vertex
// by their weighted sum. Zero offsets reproduce the flat grid. The corner points are met exactly,
// but the others only pull: moving the centre point by 0.2 shifts the middle vertex by 0.05, its
// weight there being 0.5 x 0.5. The result overwrites vertices_, so a second run needs flat
// positions again.
void Kelo3DObject::doBuilderWarp(const std::array<QPointF, 9>* offsets) {
    if (offsets) c_points_ = *offsets;
    if (vertices_.empty()) return;
    double lo[2] = {DBL_MAX, DBL_MAX}, hi[2] = {-DBL_MAX, -DBL_MAX};
    for (size_t i = 0; i < vertices_.size(); i += kVertexFloats)
        for (int a = 0; a < 2; ++a) {
            lo[a] = std::min(lo[a], double(vertices_[i + size_t(a)]));
            hi[a] = std::max(hi[a], double(vertices_[i + size_t(a)]));
        }
    const double sx = hi[0] - lo[0], sy = hi[1] - lo[1];
    QPointF cp[9];
    for (int i = 0; i < 9; ++i) {
        // The offset's y is negated here because the written y is negated below; with a positive
        // scale, a positive offset therefore raises the final y.
        const QPointF g = kDefaultGrid[i] + QPointF(c_points_[size_t(i)].x(), -c_points_[size_t(i)].y());
        cp[i] = QPointF((g.x() + 1) * (sx / 2) + mmX_[0], (g.y() + 1) * (sy / 2) + mmY_[0]);
    }
    for (size_t i = 0; i < vertices_.size(); i += kVertexFloats) {
        // A mesh with no extent on an axis uses 0 there instead of dividing by zero.
        const double u = sx != 0 ? (vertices_[i] - lo[0]) / sx : 0;
        const double v = sy != 0 ? (vertices_[i + 1] - lo[1]) / sy : 0;
        QPointF P;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) P += cp[row * 3 + col] * (weight(col, u) * weight(row, v));
        vertices_[i] = float(P.x() * objectsize_[0] + position_[0]);
        vertices_[i + 1] = float(-(P.y() * objectsize_[1] + position_[1]));
        vertices_[i + 2] = float(vertices_[i + 2] * objectsize_[2] + position_[2]);
    }
}

bool Kelo3DObject::updateWarp(const std::array<QPointF, 9>& offsets) {
    if (offsets == c_points_) return false;
    // Only x, y and z are restored. Without this the new warp would bend the already warped mesh
    // and apply scale and position twice; the texture and grid coordinates stay as they are.
    for (size_t i = 0; i + 2 < vertices_.size() && i + 2 < raw_verts_.size(); i += kVertexFloats)
        for (size_t a = 0; a < 3; ++a) vertices_[i + a] = raw_verts_[i + a];
    doBuilderWarp(&offsets);
    return true;
}

// Lists every vertex twice in back-and-forth order, first along the rows, then along the columns,
// so that successive indices are neighbours. The one jump is from vertex 168 to vertex 12, both in
// the last column.
void Kelo3DObject::createStandardMesh() {
    const int rows = kRows, cols = kCols;
    mesh_indices_.clear();
    for (int r = 0; r <= rows; ++r)
        for (int i = 0; i <= cols; ++i) {
            const int c = r % 2 == 0 ? i : cols - i;
            mesh_indices_.push_back(uint32_t(r * (cols + 1) + c));
        }
    for (int i = 0; i <= cols; ++i) {
        const int c = cols - i;
        for (int j = 0; j <= rows; ++j) {
            const int r = i % 2 == 0 ? j : rows - j;
            mesh_indices_.push_back(uint32_t(r * (cols + 1) + c));
        }
    }
}

// The centre vertex comes first, then the eight border points in a ring from the middle of row 0:
// 84, 6, 0, 78, 156, 162, 168, 90, 12.
void Kelo3DObject::setCalPoints() {
    const uint32_t R = kRows, C = kCols;
    calPoints_ = {(R / 2) * (C + 1) + C / 2, C / 2, 0, (R / 2) * (C + 1), (C + 1) * R,
                  (C + 1) * R + C / 2, (C + 1) * R + C, (R / 2) * (C + 1) + C, C};
}
