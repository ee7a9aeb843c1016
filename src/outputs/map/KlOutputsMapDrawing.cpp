// One frame of the outputs map: the surface and item display lists, item
// fills with stencil clipping, labels, outlines, snap lines, the title and
// the overview map.

#include "foundation/OmLog.h"
#include "graphics/GLStringUnscaled.h"
#include "graphics/VertGeometry.h"
#include "hud/theme/VNSColorCategory.h"
#include "outputs/map/KlOutputsMapBatches.h"
#include "outputs/map/KlOutputsMapDelegate.h"
#include "outputs/map/KlOutputsMapGLState.h"
#include "outputs/map/KlOutputsMapGLWidget.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixRectangle.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#ifndef GL_MAX_RECTANGLE_TEXTURE_SIZE
#define GL_MAX_RECTANGLE_TEXTURE_SIZE 0x84F8
#endif

namespace {

using Rgba = std::array<float, 4>;
// Components are red, green, blue and alpha from 0 to 1, the order in which setColour passes them
// on.
constexpr Rgba kSelectionStroke{1.0f, 0.5696498f, 0.0126345f, 1.0f};
constexpr Rgba kWhite{1, 1, 1, 1};
// Lighter than pure blue, which all but vanishes on the dark map.
constexpr Rgba kSurfaceBlue{0.35f, 0.45f, 1, 1};
constexpr Rgba kDeselected{0.35f, 0.35f, 0.35f, 0.35f};
constexpr Rgba kDeselectedChild{0.35f, 0.35f, 0.35f, 0.1f};
constexpr Rgba kTextGrey{0.8509804f, 0.8509804f, 0.8509804f, 1};
constexpr Rgba kFlashDim{0.6666667f, 0.6666667f, 0.6666667f, 1};
constexpr Rgba kMultiMixGreen{0, 1, 0, 1};
constexpr Rgba kMultiMixDimGreen{0, 0.6666667f, 0, 1};
constexpr Rgba kSnapSibling{0, 1, 0, 0.8f};
constexpr Rgba kSnapParent{0.3f, 0.7f, 1.0f, 1.0f};
constexpr Rgba kSnapNear{1.0f, 0.5f, 0.1f, 0.8f};
constexpr Rgba kOutsideRed{0.8f, 0, 0, 0.5f};
// Pixels a line lights lie within half a pixel of it, so items whose
// footprints are more than a pixel apart never share one: each footprint is
// grown by a little over half a pixel before items are put into levels.
constexpr double kSharedPixelMargin = 0.51;

void setColour(QOpenGLFunctions_2_1& gl, const Rgba& c) {
    gl.glColor4f(c[0], c[1], c[2], c[3]);
}

void quad(QOpenGLFunctions_2_1& gl, const QPointF* q) {
    gl.glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) gl.glVertex2d(q[i].x(), q[i].y());
    gl.glEnd();
}

void rectQuad(QOpenGLFunctions_2_1& gl, const QRectF& r) {
    const QPointF q[4] = {{r.left(), r.top()}, {r.left(), r.bottom()}, {r.right(), r.bottom()},
                          {r.right(), r.top()}};
    quad(gl, q);
}

// The stencil set to 1 inside the rectangle, with no colour written; writing
// to it is left off. `clear`: the rest set to 0 first; without it the caller
// has cleared the stencil (a stencil-only clear of a combined depth-stencil
// buffer rewrites all of it, keeping the depth).
void markStencil(QOpenGLFunctions_2_1& gl, const QRectF& r, bool clear = true) {
    // The mask has to be opened before the clear, as glClear obeys it. The caller must have the
    // stencil test enabled: with the test off GL writes nothing to the stencil, and the REPLACE
    // below would have no effect.
    gl.glStencilMask(0xFF);
    if (clear) gl.glClear(GL_STENCIL_BUFFER_BIT);
    gl.glStencilFunc(GL_ALWAYS, 1, 0xFF);
    gl.glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    rectQuad(gl, r);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glStencilMask(0);
}

// The given buffers cleared in one call (the stencil to 0); writing to the
// stencil is left off again.
void clearBuffers(QOpenGLFunctions_2_1& gl, GLbitfield buffers) {
    // With the stencil mask at 0, where drawing leaves it, glClear would skip the stencil without
    // any error.
    gl.glStencilMask(0xFF);
    gl.glClearStencil(0);
    gl.glClear(buffers);
    gl.glStencilMask(0);
}

void lineLoop(QOpenGLFunctions_2_1& gl, const QRectF& r) {
    gl.glBegin(GL_LINE_LOOP);
    gl.glVertex2d(r.left(), r.bottom());
    gl.glVertex2d(r.left(), r.top());
    gl.glVertex2d(r.right(), r.top());
    gl.glVertex2d(r.right(), r.bottom());
    gl.glEnd();
}

void outline(QOpenGLFunctions_2_1& gl, const std::array<QPointF, 4>& corners, bool dashed) {
    const MixOutline o = showRectInUI(corners, dashed);
    gl.glBegin(o.loop ? GL_LINE_LOOP : GL_LINES);
    for (const QPointF& p : o.points) gl.glVertex2d(p.x(), p.y());
    gl.glEnd();
}

// Orthographic over the rectangle, top at its y, each edge cut to an integer.
void orthoOver(QOpenGLFunctions_2_1& gl, const QRectF& A) {
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    // The bottom is given as y plus height and the top as y, so y grows downwards. A rectangle at
    // 10.7, 5.2 of size 100 x 50 gives left 10, right 110, bottom 55 and top 5. The model-view is
    // reset too, so a caller has to translate and scale after this call.
    gl.glOrtho(std::trunc(A.x()), std::trunc(A.x() + A.width()), std::trunc(A.y() + A.height()),
               std::trunc(A.y()), -1, 1);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
}

// "{{x, y}, {w, h}}" or any text with four numbers; false otherwise.
bool rectFromString(const QString& text, QRectF* out) {
    static const QRegularExpression number(QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    double v[4];
    int n = 0;
    // "{{1, 2}, {3, 4}}" gives x 1, y 2, width 3 and height 4. Numbers after the fourth are
    // ignored; with fewer than four the result is false and out is left untouched.
    for (auto it = number.globalMatch(text); it.hasNext() && n < 4;) v[n++] = it.next().captured().toDouble();
    if (n != 4) return false;
    // A number with a huge exponent matches the pattern but converts to infinity, which would
    // spoil the unions of snap lines.
    for (double d : v)
        if (!std::isfinite(d)) return false;
    *out = QRectF(v[0], v[1], v[2], v[3]);
    return true;
}

// The colour's own alpha is dropped in favour of the one given.
Rgba rgba(const QColor& c, float alpha) {
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), alpha};
}

bool contains(const QRectF& outer, const QRectF& inner) {
    return nsContainsRect(outer, inner);
}

// The labels stacked in columns of at most `maxSide` texels, two apart so
// that filtering never reaches a neighbour, below an opaque white block that
// untextured shapes of the batched item list sample; each label learns where
// it is.
std::vector<QPoint> loadLabelTexture(QOpenGLFunctions_2_1& gl, uint32_t texture,
                                     const std::vector<GLStringUnscaled*>& labels, int maxSide) {
    constexpr int white = KlOutputsMapBatches::kWhiteBlock;
    std::vector<QPoint> at(labels.size());
    const int top = white + 2;
    // The first column starts out as wide as the white block, so that a second column clears the
    // block even if the labels are narrower.
    int x = 0, y = top, columnWidth = white, width = white, height = white;
    for (size_t i = 0; i < labels.size(); ++i) {
        const QImage& image = labels[i]->textureImage();
        if (image.isNull()) continue;
        // With maxSide 100, labels 40, 30 and 50 high go to y 6, to y 48 and, as 80 + 50 is over
        // 100, to y 6 of a new column. If the first two are 60 and 80 wide, that column starts at
        // x 82. The test y > top keeps a label that is too tall by itself from leaving an empty
        // column behind.
        if (y > top && y + image.height() > maxSide) {
            x += columnWidth + 2;
            y = top;
            columnWidth = 0;
        }
        at[i] = QPoint(x, y);
        y += image.height() + 2;
        columnWidth = std::max(columnWidth, image.width());
        width = std::max(width, x + image.width());
        // y has already moved past the gap, so y - 2 is the lower edge of the label just placed.
        height = std::max(height, y - 2);
    }
    if (width > maxSide || height > maxSide)
        OmLogNoFlood(kOmLogWarning, "Outputs UI: %d x %d of labels exceed a texture", width, height);
    QImage sheet(width, height, QImage::Format_RGBA8888_Premultiplied);
    // A new QImage holds undefined pixels, and the gaps between labels must be transparent because
    // filtering may reach into them.
    sheet.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the sheet is read for the upload.
        QPainter painter(&sheet);
        // Source mode copies each label's pixels with their alpha instead of blending them onto
        // the sheet.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(0, 0, white, white, Qt::white);
        for (size_t i = 0; i < labels.size(); ++i)
            if (!labels[i]->textureImage().isNull()) painter.drawImage(at[i], labels[i]->textureImage());
    }
    uploadRectangleTexture(texture, sheet);
    // The sampling the labels are drawn with, set once here rather than in
    // the display list.
    gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    for (GLStringUnscaled* label : labels) label->setTextureLoaded();
    return at;
}

// The item's quad pushed `d` past each edge of `clip` that its bounds `b`
// reach, so that the red overhang drawn outside the clip covers its border.
std::array<QPointF, 4> overhangQuad(std::array<QPointF, 4> w, const QRectF& clip, const QRectF& b, double d) {
    // With clip.left 0, d 3 and b.left -2 the edge counts as near, and corners at x <= 0 move from
    // -2 to -5. With b.left -50 nothing moves, as such an overhang is wider than d by itself. With
    // b.left 2 the edge is near, but no corner has crossed it, so nothing moves either.
    auto near = [d](double a, double c) { return std::fabs(a - c) <= d; };
    for (QPointF& p : w) {
        if (near(b.left(), clip.left()) && p.x() <= clip.left()) p.rx() -= d;
        if (near(b.right(), clip.right()) && p.x() >= clip.right()) p.rx() += d;
        if (near(b.top(), clip.top()) && p.y() <= clip.top()) p.ry() -= d;
        if (near(b.bottom(), clip.bottom()) && p.y() >= clip.bottom()) p.ry() += d;
    }
    return w;
}

// The part of a label over the red overhang: a light red, which stays
// readable there.
std::array<float, 4> overhangLabelColour(const std::optional<std::array<float, 4>>& multiplier) {
    std::array<float, 4> red{1, 0.65f, 0.65f, 1};
    if (multiplier)
        for (size_t i = 0; i < 4; ++i) red[i] *= (*multiplier)[i];
    return red;
}

}  // namespace

int KlOutputsMapView::labelTextureLoads() const {
    return glState_ ? glState_->labelTextureLoads : 0;
}

int KlOutputsMapView::labelTextureCount() const {
    if (!glState_) return 0;
    return glState_->labelAtlas ? 1 : 0;
}

void KlOutputsMapView::releaseGL(KlOutputsMapGLWidget* widget) {
    // A call for a widget other than the one this view draws in is ignored, so it can't drop state
    // that belongs to the current one.
    if (!glState_ || widget != gl_) return;
    // List and texture names mean something only in the context that made them, so it has to be
    // current for the deletes.
    widget->makeCurrent();
    if (auto* gl = QOpenGLContext::currentContext()
                       ? QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(
                             QOpenGLContext::currentContext())
                       : nullptr) {
        GLState& s = *glState_;
        if (s.globalDisplaylist) gl->glDeleteLists(s.globalDisplaylist, 1);
        if (s.aloneLists) gl->glDeleteLists(s.aloneLists, s.aloneListCount);
        if (s.labelAtlas) gl->glDeleteTextures(1, &s.labelAtlas);
        for (uint32_t t : s.flipTextures)
            if (t) gl->glDeleteTextures(1, &t);
        for (uint32_t t : {s.glTitleTex, s.glSnapHelpTex, s.glSnapHelpTex2})
            if (t) gl->glDeleteTextures(1, &t);
        // The framebuffer object frees its GL names in its destructor, so it goes while the
        // context is still current; glState_ itself is reset only after doneCurrent.
        s.overview.reset();
    }
    widget->doneCurrent();
    // The next drawRect creates a fresh state. Its empty batches and list then force the surface,
    // the labels and the items to be built again.
    glState_.reset();
    gl_ = widget == gl_ ? nullptr : gl_;
}

// Returns 0 for an item that is left out, 1 for one drawn normally and 2 for one drawn as related
// to the selection. drawItems stores the result in the item, and itemLook reads the 2 back to dim
// it.
int KlOutputsMapView::drawFlag(KlOutputsMapViewItem* item, KlOutputsMapViewItem* sel) const {
    MixRectangle* m = MixRectangle::mixRectangleAtIndex(item->mixIndex());
    if (!m) return 0;
    // On map type 0 a mix with child outputs is shown only while its children share one rotation.
    if (layout_.mapType == 0 && m->hasChildOutputs())
        return m->allChildOutputsHaveSameRotation() ? 1 : 0;
    if (layout_.mapType != 1 || !sel || sel == item) return 1;
    MixRectangle* S = MixRectangle::mixRectangleAtIndex(sel->mixIndex());
    if (!S) return 0;
    const std::vector<MixRectangle*>* candidates = nullptr;
    // A selection without a parent relates to its children, one with a parent to its siblings. If
    // the selected mix is 5 and its parent 2, item 2 gets 1, the other children of 2 get 2 and
    // unrelated items get 0.
    if (S->parent() == 0) {
        candidates = &S->children();
    } else if (int(S->parent()) == item->mixIndex()) {
        return 1;
    } else if (MixRectangle* P = MixRectangle::mixRectangleAtIndex(int(S->parent()))) {
        candidates = &P->children();
    }
    if (candidates)
        for (MixRectangle* c : *candidates)
            if (c->mixIndex() == item->mixIndex()) return 2;
    return 0;
}

std::vector<KlOutputsMapViewItem*> KlOutputsMapView::drawingOrder(KlOutputsMapViewItem* sel) const {
    // Works on a copy, so the panel's own order is unaffected. The delegate is used without a
    // test; drawItems calls this only when there is one.
    std::vector<KlOutputsMapViewItem*> order = delegate_->mapViewItems();
    auto moveToEnd = [&order](auto pred) {
        // The partition is stable, so both groups keep their inner order. What ends up last is
        // drawn last and lies on top.
        std::stable_partition(order.begin(), order.end(), [&](KlOutputsMapViewItem* i) { return !pred(i); });
    };
    if (sel) moveToEnd([sel](KlOutputsMapViewItem* i) { return i == sel; });
    MixRectangle* S = sel ? MixRectangle::mixRectangleAtIndex(sel->mixIndex()) : nullptr;
    if (S && layout_.mapType == 2 && S->multiMix())
        moveToEnd([](KlOutputsMapViewItem* i) { return i->isMultiMixMember(); });
    // Runs after the selection was moved, so the children come to lie above it. With the list A,
    // S, B, C and the children in the order C, B, the steps are A B C S, then A B S C, then A S C
    // B.
    if (S && layout_.mapType == 1)
        for (MixRectangle* child : S->children()) {
            const int index = child->mixIndex();
            moveToEnd([index](KlOutputsMapViewItem* i) { return i->mixIndex() == index; });
        }
    return order;
}

void KlOutputsMapView::buildSurfaceList(QOpenGLFunctions_2_1& gl) {
    GLState& s = *glState_;
    if (!s.globalDisplaylist) s.globalDisplaylist = gl.glGenLists(1);
    // GL_COMPILE only records, so drawRect still has to call the list. Compiling under the same
    // name again replaces the old content.
    gl.glNewList(s.globalDisplaylist, GL_COMPILE);
    gl.glDisable(GL_LIGHTING);
    gl.glDisable(GL_DEPTH_TEST);
    // On map type 1 the list holds state changes alone and no surface, but it still exists, so
    // drawRect can call it without a test.
    if (layout_.mapType != 1) {
        const QRectF W = MixRectangle::worldRect();
        // Opaque: blending it would only read back what it covers.
        gl.glDisable(GL_BLEND);
        setColour(gl, {0, 0, 0, 1});
        rectQuad(gl, W);
        setColour(gl, kSurfaceBlue);
        std::array<QPointF, 4> corners{QPointF(W.left(), W.top()), QPointF(W.left(), W.bottom()),
                                       QPointF(W.right(), W.bottom()), QPointF(W.right(), W.top())};
        outline(gl, corners, false);
    }
    gl.glEndList();
}

// Paints one frame in a fixed order: clear, snap help, surface list, item batches, then the title
// and overview in view coordinates. The item data is rebuilt only on request; otherwise the frame
// replays what drawItems prepared earlier.
void KlOutputsMapView::drawRect(QOpenGLFunctions_2_1& gl) {
    if (!glState_) glState_ = std::make_unique<GLState>();
    GLState& s = *glState_;
    gl.glClearColor(0.15f, 0.15f, 0.15f, 1);
    // The stencil too: the item list marks the surface in a clear stencil.
    clearBuffers(gl, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    const QRectF V = visibleRect();
    calculateDrawableRects();
    const double dpr = gl_ ? gl_->devicePixelRatioF() : 1.0;
    gl.glViewport(0, 0, int(V.width() * dpr), int(V.height() * dpr));
    const QRectF A = animateVisRect(V);
    // A changed rectangle recompiles the surface list below but not the items: their vertices
    // cover the whole map and are cut to the view when drawn. Panning therefore replays them.
    const bool sameRect = A == animatedVisRect_;
    animatedVisRect_ = A;
    orthoOver(gl, A);

    // Has to come before the translation and scaling below, because it resets the matrices through
    // orthoOver.
    drawSnapLineHelp(gl, A);
    const QRectF meta = layout_.drawableMetaRect;
    gl.glTranslated(meta.x(), meta.y(), 0);
    // The batches hold vertices already multiplied by the scale factors, so new factors make them
    // stale.
    if (layout_.updateScaleFactors()) needsFullRedraw_ = true;
    gl.glScalef(layout_.scaleFactorX, layout_.scaleFactorY, 1);
    gl.glDisable(GL_LIGHTING);
    gl.glDisable(GL_DEPTH_TEST);
    KlOutputsMapViewItem* sel = delegate_ ? delegate_->selectedItem(0) : nullptr;

    // Without a selection this map shows its title alone. The items get flag 0, as drawItems gives
    // to those it leaves out. The return comes before needsFullRedraw_ is cleared, so a pending
    // request is kept for a later frame.
    if (layout_.mapType == 1 && !sel) {
        if (delegate_)
            for (KlOutputsMapViewItem* item : delegate_->mapViewItems()) item->setDidDraw(0, 1);
        drawTitle(gl, A);
        gl.glFlush();
        return;
    }
    // A new layout of the overview map asks for the items again, as the
    // overview is drawn from what the item list was compiled from.
    KlOutputsMapLayout next = layout_;
    // Worked out on a copy, as drawMiniMap calculates it in layout_ itself later in the frame.
    next.calculateMiniMapRect(V);
    if (s.overviewDrawn && s.overviewKey != overviewKey(next)) needsFullRedraw_ = true;
    if (!s.globalDisplaylist || needsFullRedraw_ || !sameRect) buildSurfaceList(gl);
    gl.glCallList(s.globalDisplaylist);
    // The rasteriser threads clear and fill the surface while this thread
    // sorts the items into tiles.
    gl.glFlush();
    if (!s.batches || needsFullRedraw_) {
        // Cleared before the rebuild rather than after it, so that a request raised while
        // drawItems runs would hold for the next frame.
        needsFullRedraw_ = false;
        drawItems(gl, sel);
        ++itemListBuilds_;
    } else {
        ++itemListReplays_;
    }
    {
        // Only the items that reach into the view (and a few pixels more)
        // are sent; each part is handed to the rasteriser threads while the
        // next one is put into tiles.
        const double sx = layout_.scaleFactorX, sy = layout_.scaleFactorY;
        // Goes from view to world units: take off the drawable's origin, then divide by the scale.
        // With A.x 100, meta.x 20 and sx 2 the left edge is (100 - 20 - 2) / 2 = 39. The 4 added
        // to the size makes up for the 2 taken off the origin and leaves 2 pixels on the far side.
        const QRectF inView = sx > 0 && sy > 0 ? QRectF((A.x() - meta.x() - 2) / sx, (A.y() - meta.y() - 2) / sy,
                                                         (A.width() + 4) / sx, (A.height() + 4) / sy)
                                               : QRectF();
        // With a scale that isn't positive there is no usable rectangle, so null is passed and
        // nothing is left out.
        drawItemList(gl, s.itemMargin, GLState::kItemListParts, [&] { gl.glFlush(); },
                     sx > 0 && sy > 0 ? &inView : nullptr);
    }

    // Drops the item translation and scale; the frame, handles and title are placed in view units.
    orthoOver(gl, A);
    if (animatingNudgeCountDown_ != 0) {
        gl.glColor4f(0.33f, 0.33f, 0.33f, 1);
        lineLoop(gl, A.adjusted(2, 2, -2, -2));
    }
    if (layout_.mapType == 1 && editKeystoneWarpMode_ == 2 && sel) drawKeystoneHandles(gl, *sel);
    drawTitle(gl, A);
    drawMiniMap(gl, V);
    // drawMiniMap leaves the viewport on the small overview, so the full one is put back.
    gl.glViewport(0, 0, int(V.width() * dpr), int(V.height() * dpr));
    gl.glFlush();
    OmLogGLErrors("Outputs UI");
    // The timer is made once and ticks every 50 ms; the test on animateTimer_ keeps later frames
    // of the same animation from starting a second one.
    if (layout_.animatingVisibleRect && !animateTimer_) {
        animateTimer_ = new QTimer(this);
        animateTimer_->setInterval(50);
        connect(animateTimer_, &QTimer::timeout, this, [this] { animateTimer(); });
        animateTimer_->start();
    }
}

KlOutputsMapView::ItemLook KlOutputsMapView::itemLook(KlOutputsMapViewItem* I, KlOutputsMapViewItem* sel) const {
    ItemLook look;
    look.item = I;
    const int type = layout_.mapType;
    if (type == 1) {
        const QRectF r = I->mix_worldrect();
        // The corners run top left, bottom left, bottom right, top right, the order rectQuad uses
        // as well.
        look.Q = {r.topLeft(), r.bottomLeft(), r.bottomRight(), r.topRight()};
    } else {
        std::copy(I->mix_worldVerts(), I->mix_worldVerts() + 4, look.Q.begin());
    }
    const bool selected = I == sel;
    const bool plain = !sel || selected;
    // Reads the flag that drawItems stored with setDidDraw for this map type, so the flags must be
    // set before any look is worked out.
    const bool related = sel && !selected && I->didDraw(type) == 2;
    const bool outputInMixes = I->isOutput() && type == 2;
    look.selected = selected;
    const QRectF P = I->mix_parent_worldrect();
    // A parent rectangle of width 0 counts as no parent, so such an item isn't clipped. This flag
    // arises on map type 1 only and outsideSurface on the other types, so an item never has both.
    look.outsideParent = type == 1 && P.width() != 0 && !contains(P, I->mix_worldrect());
    look.outsideSurface = type != 1 && !contains(MixRectangle::worldRect(), I->mix_world_bounds());

    look.colour = I->customColorEnable()
                      ? I->customColor()
                      : (delegate_ ? delegate_->colorForMix(I->unique_ui_color_id()) : QColor(Qt::gray));
    const QSizeF zp = I->zoomedPixelSize(type);
    // Later lines override earlier ones. An output on map type 2 starts at 0.82 or 0.94, goes to
    // 0.6, and ends at 0.1 once another item is selected; an unrelated item that is no output ends
    // at 0.35 then.
    float alpha = zp.width() > 40 && zp.height() > 40 && layout_.zoomedSize.width() > 4 ? 0.82f : 0.94f;
    if (outputInMixes) alpha = 0.6f;
    if (!plain) alpha = related || outputInMixes ? 0.1f : 0.35f;
    look.fill = rgba(look.colour, alpha);

    // Dimmed labels stay readable: related items and outputs on the Mixes
    // map are set apart by their fill alone.
    if (!plain || outputInMixes) look.multiplier = std::array<float, 4>{0.7f, 0.7f, 0.7f, 0.7f};

    Rgba line = kDeselected;
    // Membership in a multi-mix outranks selection and relation here; the flash below outranks
    // both for the selected item.
    if (I->isMultiMixMember())
        line = delegate_ && delegate_->multiMixEditMode() ? kMultiMixGreen : kMultiMixDimGreen;
    else if (plain)
        line = kTextGrey;
    else if (related)
        line = kDeselectedChild;
    // While the countdown runs, the outline is white at 10 and grey at the other positive values.
    if (selected && animatingNudgeCountDown_ > 0) line = animatingNudgeCountDown_ == 10 ? kWhite : kFlashDim;
    look.outline = line;
    return look;
}

// Rebuilds what later frames replay: the items' flags, the label texture, the batches and one
// display list for each item drawn alone. It draws nothing visible itself; drawItemList does that
// afterwards.
void KlOutputsMapView::drawItems(QOpenGLFunctions_2_1& gl, KlOutputsMapViewItem* sel) {
    GLState& s = *glState_;
    const int type = layout_.mapType;
    std::vector<std::pair<KlOutputsMapViewItem*, int>> shown;
    if (delegate_) {
        // Every flag is cleared first, and the loop below then stores each item's result. itemLook
        // depends on these values further down.
        for (KlOutputsMapViewItem* item : delegate_->mapViewItems()) item->setDidDraw(0, type);
        for (KlOutputsMapViewItem* item : drawingOrder(sel)) {
            const int f = drawFlag(item, sel);
            MixRectangle* m = MixRectangle::mixRectangleAtIndex(item->mixIndex());
            const bool never = !m || m->multiMix() || m->mix_hide();
            item->setDidDraw(never ? 0 : f, type);
            if (!never && f != 0) shown.emplace_back(item, f);
        }
    }
    // Labels are loaded before the list is compiled, so that replaying it
    // uploads nothing.
    std::vector<GLStringUnscaled*> labels;
    // Cut to their items, the labels keep what tells them from the other
    // mixes' (also on the selected-output map, which shows one).
    if (delegate_) {
        // Labels of items that aren't shown take part in the comparison too. The vector is then
        // emptied and filled again with only the labels that go into the texture.
        for (KlOutputsMapViewItem* item : delegate_->mapViewItems())
            if (GLStringUnscaled* label = item->nameGLString(type)) labels.push_back(label);
        tellLabelsApart(labels);
        labels.clear();
    }
    const double sx = layout_.scaleFactorX, sy = layout_.scaleFactorY;
    // Runs parallel to shown. An item skipped below keeps four zero points, which is why the label
    // test further down repeats these conditions.
    std::vector<std::array<QPointF, 4>> scaledQuads(shown.size());
    for (size_t n = 0; n < shown.size(); ++n) {
        KlOutputsMapViewItem* item = shown[n].first;
        const int id = item->unique_ui_color_id();
        GLStringUnscaled* label = item->nameGLString(type);
        if (id < 0 || id > 255 || !label) continue;
        const QRectF r = type == 1 ? item->mix_worldrect() : item->mix_world_bounds();
        std::array<QPointF, 4>& q = scaledQuads[n];
        const QPointF* w = item->mix_worldVerts();
        if (type == 1) {
            const QRectF wr = item->mix_worldrect();
            const QPointF c[4] = {wr.topLeft(), wr.bottomLeft(), wr.bottomRight(), wr.topRight()};
            for (int i = 0; i < 4; ++i) q[size_t(i)] = QPointF(c[i].x() * sx, c[i].y() * sy);
        } else {
            for (int i = 0; i < 4; ++i) q[size_t(i)] = QPointF(w[i].x() * sx, w[i].y() * sy);
        }
        // Placed before the texture check, so that the check compares the image the label has for
        // its present size.
        label->placeForTexture(q.data(), QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy));
        labels.push_back(label);
    }
    GLint maxSide = 0;
    gl.glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &maxSide);
    if (!labels.empty()) {
        if (!s.labelAtlas) gl.glGenTextures(1, &s.labelAtlas);
        // Compares the pointers in order. Passing both ends also makes a different length count as
        // different.
        const bool sameLabels = std::equal(labels.begin(), labels.end(), s.labelsIn.begin(), s.labelsIn.end());
        // The labels are shared with the other maps, which load them into
        // their own textures: what this texture holds is known by the
        // images it was loaded from, not by the labels' flags alone.
        std::vector<size_t> stale;
        for (size_t i = 0; i < labels.size(); ++i)
            if (labels[i]->glTextureUpdateNeeded() || !sameLabels ||
                labels[i]->textureImage().cacheKey() != s.imagesIn[i])
                stale.push_back(i);
        // One stale label reloads the whole sheet, since each position depends on the sizes of the
        // labels stacked before it. The side is capped at 4096, or set to 2048 when GL reports no
        // limit.
        if (!stale.empty()) {
            s.labelsIn.assign(labels.begin(), labels.end());
            // Columns no taller than needed keep the sheet near square.
            const std::vector<QPoint> at =
                loadLabelTexture(gl, s.labelAtlas, labels, maxSide > 0 ? std::min(int(maxSide), 4096) : 2048);
            s.labelAt.clear();
            for (size_t i = 0; i < labels.size(); ++i) s.labelAt[labels[i]] = at[i];
            ++s.labelTextureLoads;
        }
        s.imagesIn.clear();
        for (GLStringUnscaled* label : labels) s.imagesIn.push_back(label->textureImage().cacheKey());
    }
    // Items clipped against their parent or carrying the flip mark are
    // drawn one by one; all others go into shared draws.
    KlOutputsMapBatches& batches = s.batches.emplace(sx, sy);
    uint32_t& firstTexture = s.firstTexture;
    firstTexture = labels.empty() ? 0 : s.labelAtlas;
    std::vector<ItemLook>& alone = s.alone;
    alone.clear();
    const bool scaled = sx > 0 && sy > 0;
    const QRectF W = MixRectangle::worldRect();
    // Three view units expressed in world units and cut to a whole number: a zoom of 0.25 gives
    // 12, a zoom of 2 gives 1, and a zoom above 3 gives 0.
    const double overhang = layout_.realSourceZoomFactor > 0 ? std::trunc(3 / layout_.realSourceZoomFactor) : 0;
    bool anyOutsideSurface = false;
    for (size_t n = 0; n < shown.size(); ++n) {
        KlOutputsMapViewItem* item = shown[n].first;
        ItemLook look = itemLook(item, sel);
        // Items drawn alone count too, as drawItem relies on the same stencil mark when the
        // selected item hangs over the surface.
        anyOutsideSurface = anyOutsideSurface || look.outsideSurface;
        // Without a positive scale everything goes this way, which also keeps the label footprint
        // below from dividing by zero.
        if (look.selected || look.outsideParent || !scaled) {
            // The id is the index the look is about to get in alone, and later the offset of its
            // display list, so the barrier must be added before the push.
            batches.addBarrier(int(alone.size()));
            alone.push_back(std::move(look));
            continue;
        }
        QRectF footprint = nsGetBounds(look.Q.data());
        std::optional<KlOutputsMapBatches::Outside> outside;
        if (look.outsideSurface) {
            outside = KlOutputsMapBatches::Outside{overhangQuad(look.Q, W, item->mix_world_bounds(), overhang),
                                                   kOutsideRed, overhangLabelColour(look.multiplier)};
            // The footprint has to enclose everything drawn, here the pushed-out quad and below
            // the label. Anything outside it could share a level with an item it overlaps, or
            // vanish when that footprint is out of view.
            footprint |= nsGetBounds(outside->quad.data());
        }
        const int id = item->unique_ui_color_id();
        GLStringUnscaled* name = item->nameGLString(type);
        KlOutputsMapBatches::Label label;
        // Repeats the tests under which scaledQuads[n] was filled and the label was loaded, so
        // both it and the entry in s.labelAt exist here. A null image takes up no place in the
        // texture.
        const bool hasLabel = id >= 0 && id <= 255 && name && !name->textureImage().isNull();
        if (hasLabel) {
            const QPointF offset = name->placeUnscaled(scaledQuads[n].data(), 0, QPointF());
            const QSizeF size = name->currentSize();
            const QPointF origin = s.labelAt[name];
            label.texture = s.labelAtlas;
            // Truncated on both sides alike, so that a texel covers one unit: at origin 82 with a
            // width of 60.6, the texels run from 82 to 142 and the quad is 60 wide.
            label.dest = QRectF(offset.x(), offset.y(), std::trunc(size.width()), std::trunc(size.height()));
            const double s0 = std::trunc(origin.x()), t0 = std::trunc(origin.y());
            label.texels = QRectF(s0, t0, std::trunc(origin.x() + size.width()) - s0,
                                  std::trunc(origin.y() + size.height()) - t0);
            if (look.multiplier) label.colour = *look.multiplier;
            footprint |= QRectF(label.dest.x() / sx, label.dest.y() / sy, label.dest.width() / sx,
                                label.dest.height() / sy);
        }
        batches.addItem(footprint, look.Q, look.fill, hasLabel ? &label : nullptr,
                        showRectInUI(look.Q, true).points, look.outline, outside ? &*outside : nullptr);
    }

    s.markSurface = type != 1 && anyOutsideSurface;
    // Makes drawMiniMap draw the overview anew in this same frame, from the batches just built.
    s.overviewDrawn = false;

    // Lines are a pixel wide however far the map is zoomed.
    const double margin = scaled ? kSharedPixelMargin / sx : 0;
    s.itemMargin = margin;
    // The items drawn alone are compiled once, so that a frame that only
    // replays the list never reaches back to the items.
    if (s.aloneLists) gl.glDeleteLists(s.aloneLists, s.aloneListCount);
    s.aloneListCount = int(alone.size());
    // glGenLists hands out consecutive names, so list n is the first name plus n. drawItemList
    // uses the same sum.
    s.aloneLists = alone.empty() ? 0 : gl.glGenLists(s.aloneListCount);
    for (size_t n = 0; n < alone.size(); ++n) {
        gl.glNewList(s.aloneLists + uint32_t(n), GL_COMPILE);
        drawItem(gl, alone[n]);
        gl.glEndList();
    }
    itemListDraws_ = batches.drawCount(margin);
    itemListLevels_ = batches.levelCount(margin);
}

// Expects the model-view at the drawable's origin with the world scale on it, as both the main
// view and the overview set it up. The snap lines come last and so lie over the items.
void KlOutputsMapView::drawItemList(QOpenGLFunctions_2_1& gl, double margin, int parts,
                                    const std::function<void()>& nextPart, const QRectF* visible) {
    GLState& s = *glState_;
    // Every item that reaches past the surface clips against the same
    // rectangle, so the stencil is marked once for all of them rather than
    // cleared and filled over the whole view for each. The stencil is clear
    // here: the frame's clear, or the overview's, cleared it.
    if (s.markSurface) {
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glEnable(GL_STENCIL_TEST);
        markStencil(gl, MixRectangle::worldRect(), false);
        gl.glDisable(GL_STENCIL_TEST);
    }
    // Grown by this much, any two footprints overlap, so each entry gets a level of its own and
    // the items are drawn strictly one after another. No item counts as out of view then.
    if (itemsDrawnInOrder_) margin = 1e12;
    if (s.batches)
        s.batches->draw(gl, s.firstTexture, [&](int n) { gl.glCallList(s.aloneLists + uint32_t(n)); }, margin,
                        parts, nextPart, visible);
    const std::pair<const QStringList*, Rgba> snaps[] = {
        {&snapLines_, kSnapSibling}, {&snapParentLines_, kSnapParent}};
    for (const auto& [lines, colour] : snaps) {
        setColour(gl, colour);
        drawSnapLines(gl, *lines, true);
    }
    setColour(gl, kSnapNear);
    drawSnapLines(gl, snapOrangeLines_, false);
}

// Runs while a display list is being compiled, so its GL drawing is recorded for replay. The order
// is fill, label, flip mark, outline and, for an item that hangs over, the red part beyond the
// clip.
void KlOutputsMapView::drawItem(QOpenGLFunctions_2_1& gl, const ItemLook& look) {
    KlOutputsMapViewItem* I = look.item;
    const int type = layout_.mapType;
    const QRectF W = MixRectangle::worldRect();
    const std::array<QPointF, 4>& Q = look.Q;

    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const QRectF P = I->mix_parent_worldrect();
    const bool clipping = look.clipping();
    if (clipping) {
        gl.glEnable(GL_STENCIL_TEST);
        // A parent's rectangle is marked for this item alone. The clear can't wipe the surface
        // mark made by drawItemList, because outsideParent and outsideSurface never occur on the
        // same map type. For the surface the mark is already there.
        if (look.outsideParent) markStencil(gl, P);
        gl.glStencilFunc(GL_EQUAL, 1, 0xFF);
    }
    setColour(gl, look.fill);
    quad(gl, Q.data());
    // The label is drawn whole, without clipping; its outer part is drawn over again in light red
    // at the end.
    if (clipping) gl.glDisable(GL_STENCIL_TEST);

    const float* multiplier = look.multiplier ? look.multiplier->data() : nullptr;
    drawItemText(gl, I, multiplier, Q.data());

    if (look.selected) {
        GLState& s = *glState_;
        const int o = I->mix_orientation();
        // Orientation 1 flips the mark horizontally, 2 vertically and 3 both ways. Any other value
        // uses slot 0, whose label is flipped in no direction.
        const size_t pick = o >= 1 && o <= 3 ? size_t(o) : 0;
        if (I->drawable_mix_worldrect(type).height() > 51) {
            auto& label = s.flipLabels[pick];
            // Each slot's label and texture are made at first use and kept; only the text, colour
            // and rotation are set again each time.
            if (!label) {
                label = std::make_unique<GLStringUnscaled>();
                label->setFlipHorizontal(pick == 1);
                label->setFlipVertical(pick == 2);
                label->setFlipHorizontalAndVertical(pick == 3);
            }
            const GLStringUnscaled* name = I->nameGLString(type);
            label->updateWithString(QStringLiteral("Flip"), look.colour, QColor(), name ? name->rotation() : 0.0);
            // glGenTextures is carried out at once even while a list is being compiled, so the
            // name is valid for the drawing that follows.
            if (!s.flipTextures[pick]) gl.glGenTextures(1, &s.flipTextures[pick]);
            drawUnscaled(gl, *label, s.flipTextures[pick], I->mix_world_bounds(), Q.data(), 6, nullptr);
        }
    }

    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.glDisable(GL_LINE_STIPPLE);
    setColour(gl, look.outline);
    if (clipping) gl.glEnable(GL_STENCIL_TEST);
    outline(gl, Q, true);
    gl.glDisable(GL_LINE_STIPPLE);

    if (!clipping) return;
    // The same formula as in drawItems, so that an item drawn alone shows the same overhang as a
    // batched one.
    const double d = layout_.realSourceZoomFactor > 0 ? std::trunc(3 / layout_.realSourceZoomFactor) : 0;
    auto pass = [&](const QRectF& clip, const QRectF& b) {
        // NOTEQUAL turns the clip round: what follows, the label included, shows only where the
        // stencil doesn't hold 1.
        gl.glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
        setColour(gl, kOutsideRed);
        quad(gl, overhangQuad(Q, clip, b, d).data());
    };
    if (look.outsideSurface) pass(W, I->mix_world_bounds());
    if (look.outsideParent) pass(P, I->mix_worldrect());
    // The colour is a temporary array that lives until the call ends, so its pointer must not be
    // kept beyond that.
    drawItemText(gl, I, overhangLabelColour(look.multiplier).data(), Q.data());
    gl.glDisable(GL_STENCIL_TEST);
}

void KlOutputsMapView::drawItemText(QOpenGLFunctions_2_1& gl, KlOutputsMapViewItem* I,
                                    const float* multiplier, const QPointF* verts) {
    const int id = I->unique_ui_color_id();
    GLStringUnscaled* label = I->nameGLString(layout_.mapType);
    if (id < 0 || id > 255 || !label) return;
    GLState& s = *glState_;
    // A reference, so that a name created here is stored in the shared state and used by later
    // labels as well.
    uint32_t& tex = s.labelAtlas;
    if (!tex) gl.glGenTextures(1, &tex);
    // Where this map's texture holds it; another map may have set another.
    if (const auto at = s.labelAt.find(label); at != s.labelAt.end()) label->setTextureOrigin(at->second);
    const QRectF r = layout_.mapType == 1 ? I->mix_worldrect() : I->mix_world_bounds();
    drawUnscaled(gl, *label, tex, r, verts, 0, multiplier);
}

void KlOutputsMapView::drawUnscaled(QOpenGLFunctions_2_1& gl, GLStringUnscaled& label, uint32_t tex,
                                    const QRectF& worldRect, const QPointF* worldVerts,
                                    int constraints, const float* multiplier) {
    // Labels are placed in zoomed units from the drawable origin: the
    // world scale comes off the model-view for them and goes into their
    // rectangle and corners instead.
    const double sx = layout_.scaleFactorX, sy = layout_.scaleFactorY;
    // Written as a negation so that a NaN scale is turned away along with zero and negative ones,
    // before the divisions below.
    if (!(sx > 0) || !(sy > 0)) return;
    QPointF q[4];
    for (int i = 0; i < 4; ++i) q[i] = QPointF(worldVerts[i].x() * sx, worldVerts[i].y() * sy);
    const QRectF r(worldRect.x() * sx, worldRect.y() * sy, worldRect.width() * sx,
                   worldRect.height() * sy);
    gl.glPushMatrix();
    // At a scale of 0.5 a corner at world x 50 becomes 25, and the factor 2 here cancels the 0.5
    // on the model-view, so the label lands at 25 view units at its own size.
    gl.glScalef(float(1 / sx), float(1 / sy), 1);
    label.drawGLunscaled(tex, r, q, constraints, QPointF(), 1, 1, multiplier);
    gl.glPopMatrix();
}

void KlOutputsMapView::drawSnapLines(QOpenGLFunctions_2_1& gl, const QStringList& lines, bool isGreen) {
    if (lines.isEmpty()) return;
    std::vector<QRectF> rects;
    for (const QString& text : lines) {
        QRectF r;
        if (rectFromString(text, &r)) rects.push_back(r);
    }
    for (size_t i = 0; i < rects.size(); ++i) {
        // A width of exactly 1 marks a vertical line; any other rectangle is taken as horizontal.
        const bool vertical = rects[i].width() == 1;
        for (size_t j = 0; j < rects.size(); ++j) {
            if (i == j || (rects[j].width() == 1) != vertical) continue;
            const QRectF a = rects[i], b = rects[j];
            const bool touch = a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
                               b.top() <= a.bottom();
            if (!touch) continue;
            QRectF u = a.united(b);
            // Lines at x 10 and 11 touch as well; resetting the width keeps the union a line, at x
            // 10, instead of a rectangle 2 wide.
            if (vertical) u.setWidth(1);
            else u.setHeight(1);
            // Touching lines of one direction grow to their union, but neither is removed.
            // Vertical lines from y 0 to 20 and from 20 to 50 both become 0 to 50. Since GL
            // restarts the stipple for each segment of GL_LINES, their dashes coincide instead of
            // filling each other's gaps.
            rects[i] = u;
        }
    }
    // The enable bit saves the blend and stipple switches and the line bit the stipple pattern, so
    // the pop leaves later outlines solid.
    gl.glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
    gl.glEnable(GL_BLEND);
    gl.glLineStipple(1, isGreen ? 0x3333 : 0x7777);
    gl.glEnable(GL_LINE_STIPPLE);
    gl.glBegin(GL_LINES);
    for (const QRectF& r : rects) {
        const double x = std::trunc(r.x()), y = std::trunc(r.y());
        if (r.width() == 1) {
            gl.glVertex2d(x, std::trunc(r.y() + r.height()));
            gl.glVertex2d(x, y);
        } else {
            gl.glVertex2d(x, y);
            gl.glVertex2d(std::trunc(r.x() + r.width()), y);
        }
    }
    gl.glEnd();
    gl.glPopAttrib();
}

void KlOutputsMapView::drawSnapLineHelp(QOpenGLFunctions_2_1& gl, const QRectF& A) {
    if (snapLines_.isEmpty() && snapParentLines_.isEmpty() && snapOrangeLines_.isEmpty()) return;
    GLState& s = *glState_;
    // The two labels and their textures are made once for each GL state; later frames only place
    // and draw them.
    if (!s.glSnapHelp) {
        const QColor bg = QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1);
        s.glSnapHelp = std::make_unique<GLStringUnscaled>();
        s.glSnapHelp->setFontSize(GLStringUnscaled::kMiniFontSize);
        s.glSnapHelp->updateWithString(QStringLiteral("snapped:\t   parent:"), bg, QColor(), 0);
        s.glSnapHelp2 = std::make_unique<GLStringUnscaled>();
        s.glSnapHelp2->setFontSize(GLStringUnscaled::kMiniFontSize);
        s.glSnapHelp2->updateWithString(QStringLiteral("not snapped:"), bg, QColor(), 0);
        gl.glGenTextures(1, &s.glSnapHelpTex);
        gl.glGenTextures(1, &s.glSnapHelpTex2);
    }
    // The sizes are known once the labels were drawn; draw first, then place.
    QSizeF size1 = s.glSnapHelp->currentSize();
    // Below the controls that float over the map's top, whatever their height.
    const double top = layout_.mapType == 1 ? 17 : std::max(32.0, layout_.overlayViewMargin + 6.0);
    snapHelpRect_ = QRectF(A.x() + 4, A.y() + top, size1.width(), size1.height());
    s.glSnapHelp->drawGLunscaled(s.glSnapHelpTex, snapHelpRect_, nullptr, 0, QPointF(), 1, 1, nullptr);
    size1 = s.glSnapHelp->currentSize();
    snapHelpRect_.setSize(size1);
    const QSizeF size2 = s.glSnapHelp2->currentSize();
    // The gap of 20 leaves room for the parent line's sample, which is 18 long and starts at the
    // first label's right edge.
    const QRectF second(snapHelpRect_.right() + 20, snapHelpRect_.y(), size2.width(), size2.height());
    s.glSnapHelp2->drawGLunscaled(s.glSnapHelpTex2, second, nullptr, 0, QPointF(), 1, 1, nullptr);
    orthoOver(gl, A);
    const double y = snapHelpRect_.bottom() - 4;
    auto sample = [&](double x, const Rgba& c, bool green) {
        setColour(gl, c);
        gl.glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT);
        gl.glLineStipple(1, green ? 0x3333 : 0x7777);
        gl.glEnable(GL_LINE_STIPPLE);
        gl.glBegin(GL_LINES);
        gl.glVertex2d(x, y);
        gl.glVertex2d(x + 18, y);
        gl.glEnd();
        gl.glPopAttrib();
    };
    // The sibling sample runs from 41 to 59 units after the first label's left edge; the other two
    // follow the right edges of their labels.
    sample(snapHelpRect_.x() + 41, kSnapSibling, true);
    sample(snapHelpRect_.right(), kSnapParent, true);
    sample(second.x() + s.glSnapHelp2->currentSize().width(), kSnapNear, false);
    // drawRect translates and scales right after this, so the model-view must be left at identity.
    orthoOver(gl, A);
}

void KlOutputsMapView::drawKeystoneHandles(QOpenGLFunctions_2_1& gl, const KlOutputsMapViewItem& sel) {
    // The shape a corner drag changes, and where each corner can be picked.
    const std::array<QPointF, 4> c = keystoneHandles(sel);
    gl.glColor4f(1, 0.8f, 0.2f, 1);
    gl.glBegin(GL_LINE_LOOP);
    for (const QPointF& p : c) gl.glVertex2d(p.x(), p.y());
    gl.glEnd();
    const double h = kKeystoneHandleSize / 2;
    for (const QPointF& p : c) {
        // The square is h wide and centred on the corner: a handle size of 16 would give h 8 and a
        // reach of 4 to each side.
        const QRectF handle(p.x() - h / 2, p.y() - h / 2, h, h);
        gl.glColor4f(1, 0.8f, 0.2f, 1);
        rectQuad(gl, handle);
        gl.glColor4f(0, 0, 0, 1);
        lineLoop(gl, handle);
    }
}

void KlOutputsMapView::drawTitle(QOpenGLFunctions_2_1& gl, const QRectF& A) {
    GLState& s = *glState_;
    orthoOver(gl, A);
    // Made once for each GL state, so the text follows the map type the view had at that first
    // call.
    if (!s.glTitle) {
        s.glTitle = std::make_unique<GLStringUnscaled>();
        if (layout_.mapType == 1) {
            const QChar down(0x2B07);
            s.glTitle->updateWithString(QStringLiteral("%1 selected output %1").arg(down),
                                        colorWithContrastWhite(0.15, 0.7), QColor(), 0);
        } else {
            const QChar up(0x2B06);
            s.glTitle->setEmbossedColor(QColor::fromRgbF(0, 0, 1, 1));
            s.glTitle->updateWithString(QStringLiteral("%1 global surface %1").arg(up),
                                        colorWithContrastWhite(0.15, 0.1), QColor(), 0);
        }
        gl.glGenTextures(1, &s.glTitleTex);
    }
    // Brought up to date first, because the size read next decides where the title goes.
    s.glTitle->updateGLTextureIfNeeded(s.glTitleTex, nullptr, A);
    const QSizeF size = s.glTitle->currentSize();
    // Centred across the view: a title 100 wide in a view 400 wide starts 150 from the left. The y
    // of 0 is a placeholder until moveTop puts it at the top edge on map type 1 and at the bottom
    // edge on the others.
    QRectF r(A.x() + (A.width() - size.width()) / 2, 0, size.width(), size.height());
    r.moveTop(layout_.mapType == 1 ? A.y() : A.y() + A.height() - size.height());
    titleRect_ = r;
    s.glTitle->drawGLunscaled(s.glTitleTex, titleRect_, nullptr, 0, QPointF(), 1, 1, nullptr);
    orthoOver(gl, A);
}

std::array<double, 22> KlOutputsMapView::overviewKey(const KlOutputsMapLayout& L) const {
    const double dpr = gl_ ? gl_->devicePixelRatioF() : 1.0;
    // Holds two cut rectangles, two exact ones and six single values, 8 + 8 + 6 = 22. A value
    // added here needs a larger array, or the writes run past its end.
    std::array<double, 22> key{};
    size_t n = 0;
    for (const QRectF& r : {L.miniViewPort, L.miniViewPortActual})
        for (double v : {r.x(), r.y(), r.width(), r.height()}) key[n++] = std::trunc(v);
    for (const QRectF& r : {L.miniExpandedRect, L.adjBounds})
        for (double v : {r.x(), r.y(), r.width(), r.height()}) key[n++] = v;
    for (double v : {L.drawableMetaRect.x(), L.drawableMetaRect.y(), double(L.scaleFactorX),
                     double(L.scaleFactorY), dpr, double(L.mapType)})
        key[n++] = v;
    return key;
}

bool KlOutputsMapView::drawOverview(QOpenGLFunctions_2_1& gl) {
    GLState& s = *glState_;
    const KlOutputsMapLayout& L = layout_;
    const double dpr = gl_ ? gl_->devicePixelRatioF() : 1.0;
    const QRectF vp = L.miniViewPort, act = L.miniViewPortActual;
    const QSize size(int(vp.width() * dpr), int(vp.height() * dpr));
    // Nothing can be drawn at such a size, and the pixel size below would divide by zero. The
    // caller falls back to drawing directly.
    if (size.isEmpty() || !(act.width() > 0) || !(act.height() > 0)) return false;
    // Kept as long as the pixel size stays the same. The stencil attachment is needed because the
    // items clip against it here too.
    if (!s.overview || s.overview->size() != size)
        s.overview = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
    if (!s.overview->isValid() || !s.overview->bind()) {
        s.overview.reset();
        return false;
    }
    gl.glViewport(0, 0, size.width(), size.height());
    // The colour isn't cleared, as the grey rectangle below fills the whole viewport.
    clearBuffers(gl, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    orthoOver(gl, L.miniExpandedRect);
    gl.glColor4f(0.1f, 0.1f, 0.1f, 1);
    rectQuad(gl, L.miniExpandedRect);
    // The position is relative to the overview's own origin. Each term is cut separately, as the
    // window viewports are: at 105 and 100 with a ratio of 1.5 this is 157 - 150 = 7, the same
    // offset as on screen.
    gl.glViewport(int(act.x() * dpr) - int(vp.x() * dpr), int(act.y() * dpr) - int(vp.y() * dpr),
                  int(act.width() * dpr), int(act.height() * dpr));
    gl.glColor4f(0, 0, 0, 1);
    rectQuad(gl, L.adjBounds);
    gl.glTranslated(L.drawableMetaRect.x(), L.drawableMetaRect.y(), 0);
    gl.glScalef(L.scaleFactorX, L.scaleFactorY, 1);
    if (s.globalDisplaylist) gl.glCallList(s.globalDisplaylist);
    // Items far apart on the main map may share an overview pixel.
    const double pixel = std::max(L.miniExpandedRect.width() / (act.width() * dpr),
                                  L.miniExpandedRect.height() / (act.height() * dpr));
    drawItemList(gl, L.scaleFactorX > 0 ? kSharedPixelMargin * pixel / L.scaleFactorX : 0);
    if (QOpenGLContext* ctx = QOpenGLContext::currentContext())
        ctx->functions()->glBindFramebuffer(GL_FRAMEBUFFER, gl_ ? gl_->defaultFramebufferObject()
                                                                : ctx->defaultFramebufferObject());
    // Recorded only after a complete drawing, so a failed attempt leaves the overview marked as
    // not drawn.
    s.overviewKey = overviewKey(L);
    s.overviewDrawn = true;
    return true;
}

void KlOutputsMapView::drawMiniMap(QOpenGLFunctions_2_1& gl, const QRectF& V) {
    GLState& s = *glState_;
    KlOutputsMapLayout& L = layout_;
    L.calculateMiniMapRect(V);
    const double dpr = gl_ ? gl_->devicePixelRatioF() : 1.0;
    // Takes the rectangle by reference and stores the cut values back into layout_, so later users
    // see the same whole numbers as the viewport.
    auto viewport = [&](QRectF& r) {
        r = QRectF(std::trunc(r.x()), std::trunc(r.y()), std::trunc(r.width()), std::trunc(r.height()));
        gl.glViewport(int(r.x() * dpr), int(r.y() * dpr), int(r.width() * dpr), int(r.height() * dpr));
    };
    viewport(L.miniViewPort);
    viewport(L.miniViewPortActual);
    // The overview is drawn only in a frame that compiled the item list (a
    // change of its layout asks for one), while the items it keeps are alive.
    const bool copied = (s.overviewDrawn && s.overviewKey == overviewKey(L)) || (!s.overviewDrawn && drawOverview(gl));
    viewport(L.miniViewPort);
    if (copied) {
        // Texel for pixel, as it was drawn.
        const QSize size = s.overview->size();
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        // One unit is one texel, and the viewport set above has the same pixel size, so the quad
        // maps texels to pixels one to one.
        gl.glOrtho(0, size.width(), 0, size.height(), -1, 1);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT);
        // Blending the items also changed the alpha stored in the overview: a fill of 0.35 over 1
        // leaves 0.35 x 0.35 + 0.65 = 0.7725. Blending the copy would let the main map show
        // through there.
        gl.glDisable(GL_BLEND);
        gl.glEnable(GL_TEXTURE_2D);
        gl.glBindTexture(GL_TEXTURE_2D, s.overview->texture());
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // REPLACE takes the texel as it is; under MODULATE the current colour, left over from
        // earlier drawing, would tint it.
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        gl.glBegin(GL_QUADS);
        const double w = size.width(), h = size.height();
        const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners) {
            gl.glTexCoord2d(c[0], c[1]);
            gl.glVertex2d(c[0] * w, c[1] * h);
        }
        gl.glEnd();
        gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glPopAttrib();
        // Both branches end with this viewport, which the two outlines below are drawn in.
        viewport(L.miniViewPortActual);
    } else {
        // The same steps as in drawOverview, but drawn straight into the window and without
        // keeping the result.
        orthoOver(gl, L.miniExpandedRect);
        gl.glColor4f(0.1f, 0.1f, 0.1f, 1);
        rectQuad(gl, L.miniExpandedRect);
        viewport(L.miniViewPortActual);
        gl.glColor4f(0, 0, 0, 1);
        rectQuad(gl, L.adjBounds);
        gl.glTranslated(L.drawableMetaRect.x(), L.drawableMetaRect.y(), 0);
        gl.glScalef(L.scaleFactorX, L.scaleFactorY, 1);
        if (s.globalDisplaylist) gl.glCallList(s.globalDisplaylist);
        // The main view marked the surface in the stencil where it lies there.
        clearBuffers(gl, GL_STENCIL_BUFFER_BIT);
        drawItemList(gl, s.itemMargin);
    }
    // Needed after either branch: the copy leaves a projection in texels, and the direct drawing
    // leaves the item translation and scale.
    orthoOver(gl, L.miniExpandedRect);
    setColour(gl, kWhite);
    lineLoop(gl, L.adjBounds.adjusted(1, 1, -1, -1));
    QRectF v = V;
    if (v.y() < L.adjBounds.y()) {
        // Cuts off the part of the view above the bounds. With the bounds at y 0 and the view at y
        // -30 and 200 high, the height becomes 170 and the top 0. The height goes first because it
        // needs the old y, which moveTop changes while keeping the size.
        v.setHeight(v.height() - (L.adjBounds.y() - v.y()));
        v.moveTop(L.adjBounds.y());
    }
    setColour(gl, kSelectionStroke);
    lineLoop(gl, v.adjusted(1, 1, -1, -1));
}
