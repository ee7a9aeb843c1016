/*
 * Draws a fixture pixel by pixel in immediate-mode OpenGL, as one or more stacked squares or
 * discs, each smaller than the one below, so that the lower colour shows as a border. Squares can
 * share one primitive that the caller opens with beginQuadRun and closes with endQuadRun;
 * sQuadRunOpen tells quad whether to join it. Discs need their own primitive and matrix, so
 * drawInContext closes the run around them. The caller's overlaps set carries the taken cells from
 * one call to the next.
 */
#include "pixelmap/PmFixtureDrawing.h"

#include "hud/theme/FPColorPalette.h"
#include "pixelmap/PmContext.h"
#include "pixelmap/PmFixture.h"
#include "pixelmap/PmFixtureGeometry.h"

#include <QOpenGLFunctions_2_1>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using Rgba = std::array<float, 4>;

constexpr Rgba kGray90{0.9f, 0.9f, 0.9f, 1.0f};
constexpr Rgba kGray65{0.65f, 0.65f, 0.65f, 1.0f};
constexpr Rgba kGray60Alpha50{0.6f, 0.6f, 0.6f, 0.5f};
constexpr Rgba kGray50Alpha50{0.5f, 0.5f, 0.5f, 0.5f};
constexpr Rgba kRed{1, 0, 0, 1};
constexpr Rgba kGreen{0, 1, 0, 1};
constexpr Rgba kLightGrey{0.8f, 0.8f, 0.8f, 1};
constexpr Rgba kLightYellow{1, 1, 0.6f, 1};
constexpr Rgba kDarkGrey{0.2f, 0.2f, 0.2f, 0.9f};

Rgba fromColour(const QColor& c) {
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

// Converted once: drawing runs for thousands of pixels per frame.
const Rgba& selFloats() {
    static const Rgba c = fromColour(kFPColorLightHighColorAmber);
    return c;
}
const Rgba& selPrimaryFloats() {
    static const Rgba c = fromColour(kFPColorHighlightAmber);
    return c;
}

// The factor scales alpha only. glColor4f is legal between glBegin and glEnd, so the colour can
// change inside an open run of quads.
void colour(QOpenGLFunctions_2_1& gl, const Rgba& c, float alphaFactor = 1) {
    gl.glColor4f(c[0], c[1], c[2], c[3] * alphaFactor);
}

// Main thread only: whether a run of quads is open (see beginQuadRun).
bool sQuadRunOpen = false;

void quad(QOpenGLFunctions_2_1& gl, const QRectF& r) {
    // Inside an open run only the vertices are sent, since OpenGL rejects a glBegin within
    // another.
    if (!sQuadRunOpen) gl.glBegin(GL_QUADS);
    gl.glVertex3f(float(r.left()), float(r.top()), 0);
    gl.glVertex3f(float(r.left()), float(r.bottom()), 0);
    gl.glVertex3f(float(r.right()), float(r.bottom()), 0);
    gl.glVertex3f(float(r.right()), float(r.top()), 0);
    if (!sQuadRunOpen) gl.glEnd();
}

void disc(QOpenGLFunctions_2_1& gl, double radius, int slices) {
    if (radius <= 0) return;
    gl.glBegin(GL_TRIANGLE_FAN);
    gl.glVertex2f(0, 0);
    // The loop includes i == slices, which repeats the first rim point and closes the fan.
    for (int i = 0; i <= slices; ++i) {
        const double a = 2 * M_PI * i / slices;
        gl.glVertex2f(float(radius * std::cos(a)), float(radius * std::sin(a)));
    }
    gl.glEnd();
}

QRectF insetBy(const QRectF& r, double d) { return r.adjusted(d, d, -d, -d); }

}  // namespace

void PmFixtureDrawing::beginQuadRun(QOpenGLFunctions_2_1& gl) {
    // Runs do not nest: a second begin is ignored and the first end closes the run.
    if (sQuadRunOpen) return;
    gl.glBegin(GL_QUADS);
    sQuadRunOpen = true;
}

void PmFixtureDrawing::endQuadRun(QOpenGLFunctions_2_1& gl) {
    if (!sQuadRunOpen) return;
    gl.glEnd();
    sQuadRunOpen = false;
}

void PmFixtureDrawing::drawInContext(QOpenGLFunctions_2_1& gl, PmFixture& fixture,
                                     const PmContext& context, const QRectF& rect,
                                     bool isSelectedCtx, const std::set<int>* selPix,
                                     std::set<long long>& overlaps) {
    const auto& pixels = fixture.pixels();
    if (pixels.empty()) return;
    const bool soloed = fixture.isSoloed();
    // Drawing can change the fixture: when it is not soloed, a nonzero cookie that differs from
    // the current static one is cleared.
    if (!soloed && fixture.testingSoloCookie() != 0 &&
        fixture.testingSoloCookie() != PmFixture::sTestingSoloCookie())
        fixture.clearTestingSoloCookie();

    const float ghost = context.hasBgImage() ? 1 - context.dmx_ghost() : 1;
    const double w = context.basePixelSize().width();
    const double h = context.basePixelSize().height();
    const float fill = fixture.mPixelFill();
    // f is the unfilled share of the cell, and fills below 0.125 are drawn as 0.125 so that the
    // pixel stays visible. With w = h = 10 and fill 0.5, dx and dy are 2.5, the square is 5 wide
    // and the radius is 5 - 2.5 = 2.5.
    const double f = fill < 0.125f ? 0.875 : 1 - fill;
    const double dx = f * w / 2;
    const double dy = f * h / 2;
    const double radius = std::min(w, h) / 2 - std::min(dx, dy);
    const int slices = std::clamp(int(context.zoomedPixelSize().width()) + 30, 8, 200);
    const bool selectedFixture = isSelectedCtx && fixture.mSelected();

    // Going from last to first paints lower indices over higher ones; when two pixels share a
    // cell, the lower index gets the overlap mark.
    for (int i = int(pixels.size()) - 1; i >= 0; --i) {
        const OmFixturePixel& pixel = pixels[size_t(i)];
        int shape = pixel.shape;
        int typeShape = 0;
        dmxCountForPixType(pixel.type, &typeShape);
        if (typeShape == -1 || shape == -1) continue;
        const QPointF o = PmFixtureGeometry::originForPixel(fixture, {pixel.x, pixel.y}, {w, h}, rect);
        const QPointF c(o.x() + w / 2, o.y() + h / 2);
        const bool inside = rect.contains(c);
        if (inside) {
            // The cell number comes from the truncated corner: (5.6, 2.3) in a rectangle 100 wide
            // gives 5 + 2 * 100 = 205. The first pixel there records the cell and keeps its shape;
            // a later one becomes 11 for a disc or 10 for a square, which selects the marked
            // drawing below.
            const long long cell = (long long)o.x() + (long long)o.y() * (long long)rect.width();
            if (overlaps.count(cell))
                shape = shape == 1 ? 11 : 10;
            else if (cell >= 0)
                overlaps.insert(cell);
        }
        const bool first = i == fixture.firstDrawnPix();
        Rgba pc;
        // Selected pixel indices count whatever the context, a selected fixture only in the
        // selected context.
        if ((selPix && selPix->count(i)) || selectedFixture)
            pc = first ? selPrimaryFloats() : selFloats();
        else if (isSelectedCtx)
            pc = first ? kGray90 : kGray65;
        else
            pc = first ? kGray60Alpha50 : kGray50Alpha50;

        if (shape == 1 || shape == 11) {
            // Matrix calls are not allowed inside a run of quads.
            const bool reopen = sQuadRunOpen;
            endQuadRun(gl);
            gl.glPushMatrix();
            gl.glTranslatef(float(c.x()), float(c.y()), 0);
            // The disc is drawn round the origin and stretched in x: with w 20 and h 10, the
            // factor 2 turns radius 5 into an ellipse 20 wide and 10 high.
            if (h != 0) gl.glScalef(float(w / h), 1, 1);
            double rho = radius;
            float alpha = ghost;
            if (!inside) {
                colour(gl, kRed);
                disc(gl, rho, slices);
                rho = 0.875 * radius;
                // The marked pixel itself shows at full strength.
                alpha = 1;
            }
            if (soloed) {
                colour(gl, fixture.testingSoloGreen() != 0 ? kGreen : kLightGrey);
                disc(gl, rho, slices);
                rho *= 0.875;
            }
            colour(gl, pc, alpha);
            disc(gl, rho, slices);
            // For rho 8 the three radii are 8, 7 and 6, leaving a yellow and a dark ring.
            if (isSelectedCtx && shape == 11) {
                colour(gl, kLightYellow);
                disc(gl, rho, slices);
                colour(gl, kDarkGrey);
                disc(gl, rho - rho / 8, slices);
                colour(gl, pc, alpha);
                disc(gl, rho - rho / 4, slices);
            }
            gl.glPopMatrix();
            if (reopen) beginQuadRun(gl);
        } else if (shape == 0 || shape == 10) {
            QRectF q = QRectF(o, QSizeF(w, h)).adjusted(dx, dy, -dx, -dy);
            if (!inside) {
                colour(gl, kRed);
                quad(gl, q);
                // The inset applies to all four sides, so a square 15 wide leaves one 13 wide
                // inside a red border.
                q = insetBy(q, q.width() / 15);
            }
            if (soloed) {
                colour(gl, fixture.testingSoloGreen() != 0 ? kGreen : kLightGrey);
                quad(gl, q);
                q = insetBy(q, q.width() / 15);
            }
            colour(gl, pc, ghost);
            quad(gl, q);
            if (isSelectedCtx && shape == 10) {
                const double t = q.width() / 15;
                colour(gl, kLightYellow);
                quad(gl, q);
                colour(gl, kDarkGrey);
                quad(gl, insetBy(q, t));
                colour(gl, pc, ghost);
                quad(gl, insetBy(q, 2 * t));
            }
        }
    }
}
