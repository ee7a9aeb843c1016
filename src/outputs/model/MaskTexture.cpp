/*
 * Renders soft-edge ramps into two one-line rows of pixels on the CPU, uploads them as rectangle
 * textures, and reads edge settings from text. loadWithEdges compares the edges and lengths it
 * gets with the stored ones and redraws a row through drawMaskEdge and processEdge when they
 * differ; it makes no GL call. updateTextures then sends the rows to the current GL context, and
 * enableTexture and disableTexture bracket a draw. The text parsers at the end stand apart from
 * the class.
 */
#include "outputs/model/MaskTexture.h"

#include <QOpenGLFunctions_2_1>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

bool gVignette_show_boundaries = false;

namespace {

constexpr float kPi = 3.14159265359f;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;
constexpr uint32_t kGreenMark = 0x00FF0000u;  // B G R A: green only
constexpr uint32_t kRedMark = 0x0000FF00u;    // red only

std::map<QString, std::shared_ptr<MaskTexture>>& maskList() {
    static std::map<QString, std::shared_ptr<MaskTexture>> list;
    return list;
}

// Comparing bytes lets a NaN amount equal itself, so that it does not force a redraw at each load.
bool same(const vignette_params& a, const vignette_params& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The negated test turns NaN into 0 as well, and the cap comes before the cast to stay in int
// range: 0.5 gives 0, 20000 gives 16384.
int rowLength(double v) {
    if (!(v > 0)) return 0;
    return int(std::min(std::trunc(v), double(MaskTexture::kMaxRowLength)));
}

void setupRectangleTexture(QOpenGLFunctions_2_1& gl, uint32_t name, int width, const uint32_t* pixels,
                           int length, int height) {
    gl.glBindTexture(GL_TEXTURE_RECTANGLE, name);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    gl.glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, length, height, 0, GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8, pixels);
    // The row length is context state; left set, it would skew later uploads.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

}  // namespace

MaskTexture::MaskTexture() {
    tex_matrix_[0] = tex_matrix_[5] = tex_matrix_[10] = tex_matrix_[15] = 1;
}

MaskTexture::~MaskTexture() = default;

void MaskTexture::setTexMatrixSize(QSizeF size) {
    tex_matrix_.fill(0);
    tex_matrix_[0] = float(size.width());
    tex_matrix_[5] = float(size.height());
    tex_matrix_[10] = tex_matrix_[15] = 1;
}

// Reads four entries whenever `edges` is not null, in any order, since edge_id picks the slot; of
// two with the same id the later wins. An edge missing from the call keeps its stored ramp, so
// removing one takes an entry with amount 0.
void MaskTexture::loadWithEdges(const vignette_params* edges, QSizeF size, bool) {
    vignette_params top{}, left{}, bottom{}, right{};
    bool hasTop = false, hasLeft = false, hasBottom = false, hasRight = false;
    if (edges) {
        for (int i = 0; i < 4; ++i) {
            const vignette_params& e = edges[i];
            switch (e.edge_id) {
            case 1: top = e, hasTop = true; break;
            case 2: left = e, hasLeft = true; break;
            case 3: bottom = e, hasBottom = true; break;
            case 4: right = e, hasRight = true; break;
            default: break;
            }
        }
    }
    double width = size.width(), height = size.height();
    if ((hasLeft || hasRight) && !(width >= 2)) width = 1024;
    if ((hasTop || hasBottom) && !(height >= 2)) height = 1024;
    const int w = rowLength(width), h = rowLength(height);

    // A row also counts as new while its texture has no name, so it is redrawn at each load until
    // updateTextures has run, and again after deleteTextures.
    const bool reallocX = !texname_ || x_buf_.empty() || w != int(x_buf_.size());
    const bool reallocY = !texYname_ || y_buf_.empty() || h != int(y_buf_.size());
    bool xChanged = (hasLeft && !same(left, vleft_)) || (hasRight && !same(right, vright_));
    bool yChanged = (hasTop && !same(top, vtop_)) || (hasBottom && !same(bottom, vbot_));
    if (gVignette_show_boundaries != showing_boundaries_) {
        showing_boundaries_ = gVignette_show_boundaries;
        xChanged = yChanged = true;
    }
    size_ = QSizeF(w, h);
    if (hasLeft) vleft_ = left;
    if (hasRight) vright_ = right;
    if (reallocX || xChanged) {
        if (reallocX) x_buf_.assign(size_t(w), kOpaqueWhite);
        drawMaskEdge(true);
        valid_ = true;
    }
    if (hasTop) vtop_ = top;
    if (hasBottom) vbot_ = bottom;
    if (reallocY || yChanged) {
        if (reallocY) y_buf_.assign(size_t(h), kOpaqueWhite);
        drawMaskEdge(false);
        valid_ = true;
    }
    needsTexUpdate_ = true;
    x_y_mode_ = true;
}

// Starts from white because a ramp shorter than the last one would leave old pixels behind. Where
// two ramps overlap, the second overwrites the first: right over left, bottom over top.
void MaskTexture::drawMaskEdge(bool widthRow) {
    std::vector<uint32_t>& row = widthRow ? x_buf_ : y_buf_;
    if (row.empty()) return;
    ++(widthRow ? xRenders_ : yRenders_);
    std::fill(row.begin(), row.end(), kOpaqueWhite);
    const int n = int(row.size());
    processEdge(row.data(), n, widthRow ? vleft_ : vtop_, showing_boundaries_);
    processEdge(row.data(), n, widthRow ? vright_ : vbot_, showing_boundaries_);
}

// Walks from the border inward and stops where the ramp ends, leaving the rest of the row alone.
// With n 5 and amount 0.5 the length is 2, so x runs 0, 0.5, 1 and two pixels are written.
void MaskTexture::processEdge(uint32_t* row, int n, const vignette_params& edge, bool showBoundaries) {
    // A negative or NaN amount is no ramp, like 0.
    if (!(edge.amount > 0) || edge.edge_id < 1 || edge.edge_id > 4 || n < 1) return;
    const bool forward = edge.edge_id == 2 || edge.edge_id == 3;
    const float length = edge.amount * float(n - 1);
    const float e = 1.0f / (2.0f * edge.power + 1.2f);
    for (int i = 0; i < n; ++i) {
        // The position from the count, not a running sum, so that a ramp of
        // amount 1 ends exactly at the row's last pixel; a one-pixel row is
        // all ramp start.
        const float x = length > 0 ? float(i) / length : (i == 0 ? 0.0f : 1.0f);
        if (!(x < 1)) break;
        float v;
        switch (edge.curve) {
        case 2: v = std::pow((1 - std::cos(kPi * x)) / 2, e); break;
        case 3: {
            // Black for the first quarter; the factor then takes the remaining 0.75 to 1.5708, a
            // quarter turn, so the sine reaches 1 as x does.
            const float shifted = x - 0.25f;
            v = shifted < 0 ? 0.0f : std::pow(std::sin(shifted * 2.094395112865309f), e);
            break;
        }
        case 4: v = (1 - std::cos(kPi * (0.95f * x + 0.028f))) / 2; break;
        default: v = std::pow(x, e); break;
        }
        // A power of -1 gives exponent -1.25 and infinity at x 0, which clamp alone would turn
        // white; NaN would pass through clamp.
        if (!std::isfinite(v)) v = 0;
        v = std::clamp(v, 0.0f, 1.0f);
        const uint32_t b = uint32_t(v * 255 + 0.5f);
        row[forward ? i : n - 1 - i] = b * 0x01010101u;
    }
    if (!showBoundaries) return;
    // Marks are placed from the full count n: n 100 and amount 0.25 give i1 25 and i2 13, so
    // forward marks fall on 25 and 13, backward ones on 75 and 87.
    const float a = float(n) * edge.amount;
    const long i1 = long(std::trunc(a + 0.5f)), i2 = long(std::trunc(a / 2 + 0.5f));
    auto mark = [&](long index, uint32_t value) {
        if (index >= 0 && index < n) row[index] = value;
    };
    if (forward) {
        mark(i1, 0);
        mark(i2, kGreenMark);
    } else {
        mark(n - i1, 0);
        mark(n - i2, kRedMark);
    }
}

// Works on unit 4 so that the texture bound on unit 0 stays bound.
void MaskTexture::updateTextures(QOpenGLFunctions_2_1& gl) {
    gl.glActiveTexture(GL_TEXTURE4);
    if (!texname_) gl.glGenTextures(1, &texname_);
    const int w = int(size_.width()), h = int(size_.height());
    if (x_y_mode_) {
        if (!x_buf_.empty()) setupRectangleTexture(gl, texname_, w, x_buf_.data(), w, 1);
        if (!texYname_) gl.glGenTextures(1, &texYname_);
        if (!y_buf_.empty()) setupRectangleTexture(gl, texYname_, h, y_buf_.data(), h, 1);
    } else if (!buf_.empty()) {
        setupRectangleTexture(gl, texname_, w, buf_.data(), w, h);
    }
    gl.glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    valid_ = true;
    needsTexUpdate_ = false;
}

// `unit` is a GL enum such as GL_TEXTURE4. Only the width row's texture is bound here; the height
// row's name comes from texYname().
void MaskTexture::enableTexture(QOpenGLFunctions_2_1& gl, uint32_t unit) {
    if (!valid_) return;
    gl.glActiveTexture(unit);
    if (enableDisable_) gl.glEnable(GL_TEXTURE_RECTANGLE);
    gl.glBindTexture(GL_TEXTURE_RECTANGLE, texname_);
    if (setMatrix_) {
        gl.glMatrixMode(GL_TEXTURE);
        gl.glLoadIdentity();
        gl.glScalef(float(size_.width()), float(size_.height()), 1);
        gl.glMatrixMode(GL_MODELVIEW);
    }
    gl.glActiveTexture(GL_TEXTURE0);
    tex_unit_ = unit;
}

void MaskTexture::disableTexture(QOpenGLFunctions_2_1& gl, uint32_t unit) {
    if (!valid_) return;
    gl.glActiveTexture(unit);
    if (enableDisable_) gl.glDisable(GL_TEXTURE_RECTANGLE);
    gl.glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    tex_unit_ = 0;
}

// Zeroed names make updateTextures create new ones, and the CPU rows are kept for that upload.
void MaskTexture::deleteTextures(QOpenGLFunctions_2_1& gl) {
    for (uint32_t* name : {&texname_, &texYname_}) {
        if (*name) gl.glDeleteTextures(1, name);
        *name = 0;
    }
    needsTexUpdate_ = true;
}

std::shared_ptr<MaskTexture> MaskTexture::maskForKey(const QString& key) {
    const auto it = maskList().find(key);
    return it == maskList().end() ? nullptr : it->second;
}

void MaskTexture::setMaskForKey(const QString& key, std::shared_ptr<MaskTexture> mask) {
    maskList()[key] = std::move(mask);
}

// The destructor makes no GL call, so the textures of masks held only here must go through
// deleteTextures first.
void MaskTexture::clearMaskList() {
    maskList().clear();
}

namespace {

// The numbers a text starts with, separated by commas (spaces allowed).
std::vector<double> leadingNumbers(const QString& text, int most) {
    std::vector<double> out;
    // The comma is optional, so "1 2" reads as two numbers, while "0.5,,3" stops after the first.
    static const QRegularExpression number(
        QStringLiteral("\\s*([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)\\s*,?"));
    qsizetype at = 0;
    while (int(out.size()) < most) {
        const auto m = number.match(text, at, QRegularExpression::NormalMatch,
                                    QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch()) break;
        out.push_back(m.captured(1).toDouble());
        at = m.capturedEnd(0);
    }
    return out;
}

// A leading "%d/%d" with a non-zero denominator, and where it ends.
bool leadingFraction(const QString& text, double* value, qsizetype* end) {
    static const QRegularExpression fraction(QStringLiteral("^\\s*([-+]?\\d+)/([-+]?\\d+)"));
    const auto m = fraction.match(text);
    if (!m.hasMatch()) return false;
    // "3/0" is refused here; both callers then fall back to leadingNumbers, which reads the 3.
    const int den = m.captured(2).toInt();
    if (den == 0) return false;
    *value = double(m.captured(1).toInt()) / den;
    *end = m.capturedEnd(0);
    return true;
}

}  // namespace

// A null text clears only `enabled` and keeps the other fields. `scale` applies to the plain form
// alone: with scale 100, "0.1,2,1,0.5" gives width 10 and offset 50, while "1/4,2,1,0.5" gives
// 0.25 and 0.5.
void setEdgeRecFromString(edge_rec& record, const QString& text, float scale) {
    record.enabled = false;
    if (text.isNull()) return;
    record.curve = 0;
    record.width = 0;
    record.power = 1;
    record.offset = 0;
    double fraction = 0;
    qsizetype end = 0;
    if (leadingFraction(text, &fraction, &end)) {
        record.width = float(fraction);
        QString rest = text.mid(end);
        if (rest.startsWith(',')) {
            const auto n = leadingNumbers(rest.mid(1), 3);
            if (n.size() > 0) record.curve = int32_t(n[0]);
            if (n.size() > 1) record.power = float(n[1]);
            if (n.size() > 2) record.offset = float(n[2]);
        }
    } else {
        const auto n = leadingNumbers(text, 4);
        if (n.size() > 0) record.width = float(n[0]) * scale;
        if (n.size() > 1) record.curve = int32_t(n[1]);
        if (n.size() > 2) record.power = float(n[2]);
        if (n.size() > 3) record.offset = float(n[3]) * scale;
    }
    // Infinity and NaN would pass the non-zero test below, so they become 0 and the edge stays
    // off.
    if (!std::isfinite(record.width)) record.width = 0;
    record.enabled = record.width != 0;
}

float widthFromString(const QString& text) {
    if (text.isNull()) return 0;
    double fraction = 0;
    qsizetype end = 0;
    if (leadingFraction(text, &fraction, &end)) return float(fraction);
    const auto n = leadingNumbers(text, 1);
    return n.empty() ? 0.0f : float(n[0]);
}
