// Presses, drags and moves on the outputs maps, and the panel's side of
// edge snapping.

#include "foundation/OmLog.h"
#include "hud/controls/HUDButton.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "outputs/panel/KlMixBaseUI.h"

#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>
#include <functional>

namespace {

// The keys of the drag, as this desktop has them: the platform key (Ctrl)
// halves the drag; Meta inverts snapping; Shift inverts orthogonal
// dragging.
constexpr Qt::KeyboardModifier kHalfDragKey = Qt::ControlModifier;
constexpr Qt::KeyboardModifier kInvertSnapKey = Qt::MetaModifier;
constexpr Qt::KeyboardModifier kInvertOrthoKey = Qt::ShiftModifier;

QRectF simpleIntegralRect(const QRectF& r) {
    // Origin and size are rounded apart, so the size does not flicker by a unit as a rectangle
    // moves. An x of 0.4 with a width of 10.4 becomes 0 and 10, although the right edge at 10.8
    // would round to 11.
    return QRectF(std::round(r.x()), std::round(r.y()), std::round(r.width()), std::round(r.height()));
}

// Top left, bottom left, bottom right, top right, with y growing downwards. This matches the
// corner values 1, 2, 4 and 8 in applyDeltasToMix.
std::array<QPointF, 4> corners(const QRectF& r) {
    return {r.topLeft(), QPointF(r.x(), r.y() + r.height()),
            QPointF(r.x() + r.width(), r.y() + r.height()), QPointF(r.x() + r.width(), r.y())};
}

// The foot of the perpendicular from `p` onto the line through `base` at
// `degrees`, and its distance.
QPointF closestPointOnLine(QPointF base, double degrees, QPointF p, double* distance) {
    double ux = std::cos(degrees * M_PI / 180), uy = std::sin(degrees * M_PI / 180);
    // At multiples of 90 the cosine or sine comes out as a tiny remainder instead of 0. Rounding
    // makes the direction exact, so the foot keeps the base's coordinate on the fixed axis.
    const double whole = std::fmod(degrees, 90.0);
    if (whole == 0) {
        ux = std::round(ux);
        uy = std::round(uy);
    }
    // t is the signed distance along the line. With the base at (0, 0), 90 degrees and p at (3,
    // 4), t is 4, the foot is (0, 4) and the distance 3.
    const double t = (p.x() - base.x()) * ux + (p.y() - base.y()) * uy;
    const QPointF foot(base.x() + t * ux, base.y() + t * uy);
    if (distance) *distance = std::hypot(p.x() - foot.x(), p.y() - foot.y());
    return foot;
}

// Hands the drag every modifier key pressed or released in the program:
// the keyboard need not be on the map being dragged on.
class DragKeyWatch : public QObject {
public:
    explicit DragKeyWatch(std::function<void(Qt::KeyboardModifiers)> changed)
        : changed_(std::move(changed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Installed on the application, the filter may see one key press more than once on its way
        // through windows and widgets. The callback sets state and does not toggle it, so repeats
        // do no harm.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
                case Qt::Key_Shift:
                case Qt::Key_Control:
                case Qt::Key_Meta:
                case Qt::Key_Alt:
                    // The key's own modifier is already counted in or out.
                    changed_(key->modifiers());
                    break;
                default:
                    break;
            }
        }
        // The base class returns false, so the key goes on to the widget it was meant for.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(Qt::KeyboardModifiers)> changed_;
};

}  // namespace

// --- Snap state and buttons ------------------------------------------------------------

bool KlMixBaseUI::updateShouldSnapState(bool reset, bool forceRedraw) {
    // Brings the two buttons up to date and returns whether snapping applies. With reset, held
    // keys are ignored and the stored choices are shown; otherwise modifiers_ is read, so callers
    // must store the event's modifiers first.
    if (reset) {
        if (snapButtonState_ != int(permanentSnapPref_) ||
            orthoButtonState_ != int(permanentSnapOrtho_) || forceRedraw)
            updateSnapButton(permanentSnapPref_, permanentSnapOrtho_);
        return permanentSnapPref_;
    }
    const bool invertSnap = modifiers_ & kInvertSnapKey;
    const bool invertOrtho = modifiers_ & kInvertOrthoKey;
    const int snap = invertSnap ? -1 : int(permanentSnapPref_);
    const int ortho = invertOrtho ? -1 : int(permanentSnapOrtho_);
    if (snap != snapButtonState_ || ortho != orthoButtonState_ || forceRedraw)
        updateSnapButton(snap, ortho);
    // The key inverts the stored choice: stored on with the key held gives false, stored off with
    // the key held gives true.
    return permanentSnapPref_ != invertSnap;
}

void KlMixBaseUI::updateSnapButton(int snap, int ortho) {
    // Remembered so that updateShouldSnapState can skip the redraw while nothing changes.
    snapButtonState_ = snap;
    orthoButtonState_ = ortho;
    auto look = [this](HUDButton* b, int state, bool stored) {
        if (!b) return;
        // -1: a held key inverts the stored choice for now.
        if (state == -1) b->cell()->setAllowsMixedState(true);
        b->setState(state);
        // Lit means in force at this moment. In state -1 the button is lit when the stored choice
        // is off, because the held key has turned it on.
        showButtonOn(b, state == 1 || (state == -1 && !stored));
    };
    look(toSnapButton_, snap, permanentSnapPref_);
    look(toSnapOrtho_, ortho, permanentSnapOrtho_);
}

// --- Presses and drags -------------------------------------------------------------------

KlOutputsMapView* KlMixBaseUI::otherMap(KlOutputsMapView* view) const {
    if (view == toMapView_) return toSelectedOutputMapView_;
    if (view == toSelectedOutputMapView_) return toMapView_;
    return nullptr;
}

void KlMixBaseUI::clearSnapLines() {
    for (KlOutputsMapView* map : {toMapView_, toSelectedOutputMapView_})
        if (map) map->clearSnapLines();
}

// Returns 1, 2, 4 or 8 for the handle under the point and 0 for none. A bit is used, not the
// index, so that the first handle differs from a miss.
int KlMixBaseUI::keystoneMeshVertexForMousePt(QPointF point, bool* isInside,
                                              KlOutputsMapViewItem* item, int mapType) const {
    if (isInside) *isInside = false;
    if (!item) return 0;
    const double hx = KlOutputsMapView::kKeystoneHandleSize / 2, hy = hx;
    // Elsewhere a press near a corner moves the whole mix as before.
    if (mapType != 1 || editKeystoneWarpMode_ != 2) return 0;
    const std::array<QPointF, 4> c = KlOutputsMapView::keystoneHandles(*item);
    for (int k = 0; k < 4; ++k) {
        // Distances are measured in half handle sizes, so below 1 means within the round handle.
        // For a handle of size 10, a point 3 and 3 off the centre gives 0.85 and hits; 4 and 4
        // gives 1.13 and misses. If handles overlap, the first one wins.
        const double dx = (point.x() - c[size_t(k)].x()) / hx, dy = (point.y() - c[size_t(k)].y()) / hy;
        if (std::sqrt(dx * dx + dy * dy) < 1) {
            if (isInside) *isInside = true;
            return 1 << k;
        }
    }
    return 0;
}

// A press either starts a drag of the selected mix or changes the selection, not both: a newly
// selected mix needs a second press to be dragged.
void KlMixBaseUI::handleMainMapMouseDown(QPointF point, QMouseEvent* event, KlOutputsMapView* view) {
    if (!view) return;
    if (event) modifiers_ = event->modifiers();
    redrawMaps(false);
    toMapView_->contextSizeChanged();
    const int mapType = view->mapType();
    MixRectangle* mix = nullptr;
    KlOutputsMapViewItem* sel = selectedItem(&mix);
    bool hit = false;
    const int vertex = keystoneMeshVertexForMousePt(point, &hit, sel, mapType);
    if (vertex) {
        selectedVertices_ = vertex;
    } else {
        // The selected item is tested before the others, so it can be dragged even where another
        // item lies over it.
        if (sel) sel->pixelForMousePt(point, &hit, mapType);
        selectedVertices_ = 0;
    }
    // Outside the Outputs tab an output can be selected but not dragged. The press falls through
    // to the search below.
    if (hit && !isOutputsUI_ && mix && mix->isOutput()) hit = false;
    clearSnapLines();
    updateShouldSnapState(false, true);
    if (!hit || !mix) {
        KlOutputsMapViewItem* found = nullptr;
        // Searched from the end, so the later item wins where several overlap. Items not drawn on
        // this map are passed over.
        for (auto it = itemPointers_.rbegin(); it != itemPointers_.rend() && !found; ++it) {
            if ((*it)->didDraw(mapType) == 0) continue;
            bool inside = false;
            (*it)->pixelForMousePt(point, &inside, mapType);
            if (inside) found = *it;
        }
        if (found && multiMixEditMode_ && multiMixSelected_ != 0) {
            multiMixToggleClickedMix(MixRectangle::mixRectangleAtIndex(found->mixIndex()));
        } else if (found || mapType != 1) {
            // On the selected-output map a press on nothing keeps the selection; on the other maps
            // it clears it. The flag holds only during setSelectedItem and is lowered straight
            // after.
            sIsSelectingOnGlobalSurface = mapType == 0;
            setSelectedItem(found);
            sIsSelectingOnGlobalSurface = false;
        }
        // Clears snap lines and restores buttons and cursors. It records an undo step only if a
        // drag was still active.
        endDrag(nullptr);
        return;
    }
    // With warp mode 0, the selected-output map lets a top-level mix be dragged only when it has
    // child outputs whose rotations differ.
    if (mapType == 1 && editKeystoneWarpMode_ == 0 && mix->parent() == 0 &&
        !(mix->hasChildOutputs() && !mix->allChildOutputsHaveSameRotation()))
        return;
    // Must come before the first change, and a refusal means no drag. The matching addUndo is in
    // endDrag.
    if (!markUndo()) return;
    trackingState_ = 1;
    services_->keystone().trackingState = 1;
    drag_ = DragState();
    drag_.active = true;
    drag_.mixIndex = mix->mixIndex();
    drag_.dragVertex = selectedVertices_;
    drag_.pressPoint = point;
    // Each move is worked out anew from this start and the whole way from the press point, so
    // rounding and snapping do not add up. If the press was at x 100 and the pointer goes to 130
    // and back to 120, the distances are 30 and then 20.
    drag_.start = {sel->mix_worldrect(), sel->mix_world_bounds(), sel->mix_offset(), {}};
    drag_.start.verts = mix->worldVerts();
    drag_.lastSnap = updateShouldSnapState(false, false);
    drag_.view = view;
    dragKeyWatch_ = std::make_unique<DragKeyWatch>(
        [this](Qt::KeyboardModifiers modifiers) { dragModifiersChanged(modifiers); });
    qApp->installEventFilter(dragKeyWatch_.get());
}

// Refreshes the buttons at once, but does not move the mix: the new keys act on its position at
// the next mouse move.
void KlMixBaseUI::dragModifiersChanged(Qt::KeyboardModifiers modifiers) {
    if (!drag_.active) return;
    modifiers_ = modifiers;
    drag_.lastSnap = updateShouldSnapState(false, true);
    // Shift let go ends orthogonal dragging now: the axis mark goes with it,
    // not at the next move.
    if (permanentSnapOrtho_ == bool(modifiers_ & kInvertOrthoKey)) showOrthoResting();
}

void KlMixBaseUI::handleMainMapMouseDragged(QPointF point, QMouseEvent* event, KlOutputsMapView* view) {
    // Moves reported by the other map are ignored while this one holds the drag.
    if (!drag_.active || view != drag_.view) return;
    if (event) modifiers_ = event->modifiers();
    updateShouldSnapState(false, true);
    drag_.position = point;
    drag_.hasPosition = true;
    applyDragMove(modifiers_);
}

// The release point is not used: the mix stays where the last drag move put it.
void KlMixBaseUI::handleMainMapMouseUp(QPointF, QMouseEvent* event, KlOutputsMapView* view) {
    if (!drag_.active || view != drag_.view) return;
    if (event) modifiers_ = event->modifiers();
    endDrag(view);
}

void KlMixBaseUI::applyDragMove(Qt::KeyboardModifiers modifiers) {
    KlOutputsMapView* view = drag_.view;
    // Looked up by index at each move, not kept as a pointer, because the table can change during
    // a drag. If the index finds no mix, the drag ends.
    MixRectangle* mix = MixRectangle::mixRectangleAtIndex(drag_.mixIndex);
    if (!view || !mix) {
        endDrag(view);
        return;
    }
    if (!view->visibleRect().contains(drag_.position)) {
        // Leaving the map ends the drag; what was moved so far is one step.
        view->viewport()->setCursor(Qt::ForbiddenCursor);
        endDrag(view);
        return;
    }
    view->viewport()->setCursor(Qt::ClosedHandCursor);
    double divisor = 1.0;
    // The half-drag key replaces the zoom and is not combined with it. At a zoom of 0.5, 30 pixels
    // move the mix by 60 units; with the key they move it by 15. A zoom of 0 is skipped to avoid
    // dividing by it.
    if (modifiers & kHalfDragKey)
        divisor = 2.0;
    else if (view->realSourceZoomFactor() != 0)
        divisor = view->realSourceZoomFactor();
    double dx = (drag_.position.x() - drag_.pressPoint.x()) / divisor;
    double dy = (drag_.position.y() - drag_.pressPoint.y()) / divisor;
    const bool ortho = permanentSnapOrtho_ != bool(modifiers & kInvertOrthoKey);
    if (ortho) {
        bool axisRule = true;
        // A mix turned by other than a multiple of 90 slides along its own sides: the pointer is
        // projected on both directions and the nearer foot wins. At 45 degrees, a pointer (10, 8)
        // from the press is 1.41 from one line and 12.73 from the other, so the move is (9, 9)
        // before division.
        if (std::fmod(double(mix->mix_rotation()), 90.0) != 0) {
            double d1 = 0, d2 = 0;
            const QPointF p1 =
                closestPointOnLine(drag_.pressPoint, mix->mix_rotation(), drag_.position, &d1);
            const QPointF p2 =
                closestPointOnLine(drag_.pressPoint, mix->mix_rotation() - 90, drag_.position, &d2);
            // While snapping applies, even a turned mix follows the world axes through the rule
            // below.
            if (!updateShouldSnapState(false, true)) {
                const QPointF p = d2 < d1 ? p2 : p1;
                dx = (p.x() - drag_.pressPoint.x()) / divisor;
                dy = (p.y() - drag_.pressPoint.y()) / divisor;
                axisRule = false;
            }
        }
        if (axisRule) {
            // The longer distance survives and a tie goes to the vertical: (5, 5) becomes (0, 5).
            // The choice is made afresh at each move, so the axis can change during a drag.
            const bool horizontal = std::abs(dx) > std::abs(dy);
            if (horizontal)
                dy = 0;
            else
                dx = 0;
            if (toSnapOrtho_) {
                retitleShownButton(toSnapOrtho_, horizontal ? "X" : "Y");
                toSnapOrtho_->setDown(horizontal);
            }
        }
    } else {
        showOrthoResting();
    }
    applyDeltasToMix(mix, dx, dy, drag_.dragVertex, drag_.start, view, view, view->mapType());
    sendDuringDrag();
    redrawMaps(true);
}

void KlMixBaseUI::showOrthoResting() {
    if (!toSnapOrtho_) return;
    toSnapOrtho_->setDown(false);
    retitleShownButton(toSnapOrtho_, "orth");
}

void KlMixBaseUI::sendDuringDrag() {
    // Moves come faster than the link sends: the first goes at once, later
    // ones wait for the tick and the tick carries the latest.
    if (dragSendTimer_->isActive()) {
        dragSendPending_ = true;
        return;
    }
    // This send covers whatever was waiting, so the mark is dropped before the timer starts again.
    dragSendPending_ = false;
    ++dragSends_;
    KlOutputsIFDEFs::remoteUpdate();
    dragSendTimer_->start(kDragSendIntervalMs);
}

void KlMixBaseUI::endDrag(KlOutputsMapView* view) {
    // Deleting the watch takes it off the program's events.
    dragKeyWatch_.reset();
    if (drag_.active) {
        // Lowered before addUndo, so a nested call finds no drag and records no second step.
        drag_.active = false;
        trackingState_ = 0;
        services_->keystone().trackingState = 0;
        addUndo("Change Output Origin", view);
    }
    clearSnapLines();
    showOrthoResting();
    // Drops any inversion by held keys, so the buttons show the stored choices again.
    updateShouldSnapState(true, true);
    redrawMaps(true);
    for (KlOutputsMapView* map : {toMapView_, toSelectedOutputMapView_})
        if (map) map->resetViewCursor();
}

// --- Moves ---------------------------------------------------------------------------------

void KlMixBaseUI::applyDeltasToKeystone(MixRectangle* mix, double deltaX, double deltaY, int dragVertex,
                                        const MoveStart& start) {
    if (mix) services_->keystone().applyDeltasToKeystone(*mix, deltaX, deltaY, dragVertex, start.worldrect);
}

// rect, deltaX and deltaY are changed in place. After rounding and limiting, the deltas hold the
// move that was really granted: from x 100, a delta of 10.4 gives x 110 and a delta of 10. A null
// string means the rectangle is valid.
QString KlMixBaseUI::applyDeltasToRect(QRectF& rect, const QRectF& maxRect,
                                       const QRectF& worldBoundsOrig, double& deltaX, double& deltaY) {
    rect.moveTo(std::round(float(rect.x() + deltaX)), std::round(float(rect.y() + deltaY)));
    rect = MixRectangle::constrainRectOrigin(rect, MixRectangle::minSize(), maxRect);
    rect = MixRectangle::constrainRectSize(rect, MixRectangle::minSize(), maxRect);
    const QString invalid = MixRectangle::isRectInvalid(rect, MixRectangle::minSize(), maxRect);
    deltaX = rect.x() - worldBoundsOrig.x();
    deltaY = rect.y() - worldBoundsOrig.y();
    return invalid;
}

QString KlMixBaseUI::carryRect(QRectF& rect, const QRectF& worldBoundsOrig, double& deltaX,
                               double& deltaY) {
    rect.moveTo(std::round(float(rect.x() + deltaX)), std::round(float(rect.y() + deltaY)));
    // Unlike applyDeltasToRect, this only shifts the rectangle into the map's extent and leaves
    // its size alone. One wider than the extent is aligned to the left edge, because the outer max
    // has the last word; height and top work the same way.
    const QRectF& e = KlMixFieldEditing::kMapExtent;
    rect.moveTo(std::max(e.left(), std::min(rect.x(), e.right() - rect.width())),
                std::max(e.top(), std::min(rect.y(), e.bottom() - rect.height())));
    deltaX = rect.x() - worldBoundsOrig.x();
    deltaY = rect.y() - worldBoundsOrig.y();
    return MixRectangle::isRectInvalid(rect, MixRectangle::minSize(), e);
}

void KlMixBaseUI::adjustOffset(MixRectangle* mix, QPointF offsetOrig, double deltaX, double deltaY,
                               bool inverse) {
    QPointF d(deltaX, deltaY);
    // The delta comes in world axes while the offset is kept in the mix's own, so a turned mix
    // needs the conversion.
    if (mix->mix_rotation() != 0) d = mix->transformFromWorld(d);
    // Counted from the offset at the start, not the present one, so a second call replaces the
    // first instead of adding to it. From 20, a delta of 5 gives 25, or 15 when inverse.
    QPointF offset = inverse ? offsetOrig - d : offsetOrig + d;
    const QRectF bounds = mix->mix_world_bounds();
    const QRectF maxRect = MixRectangle::uiMaxRect();
    // A mix 100 wide under a maximum 1000 wide may be offset by up to 1102 either way.
    const double lx = std::trunc(bounds.width() + maxRect.width() + 2.0);
    const double ly = std::trunc(bounds.height() + maxRect.height() + 2.0);
    offset.setX(std::clamp(offset.x(), -lx, lx));
    offset.setY(std::clamp(offset.y(), -ly, ly));
    mix->setMix_offset(offset);
    // Recalculated at once, because applyDeltasToMix reads the world corners and bounds right
    // after its first call in order to snap them.
    mix->recalculate();
    mix->forceUpdate();
}

// Takes the whole move since start and applies it in one of three ways: to the keystone, to the
// mix's rectangle, or to its offset from the parent. The configuration is then updated and the
// rows are reread.
void KlMixBaseUI::applyDeltasToMix(MixRectangle* mix, double deltaX, double deltaY, int dragVertex,
                                   const MoveStart& start, KlOutputsMapView* view, QObject* sender,
                                   int mapType) {
    (void)sender;
    if (!mix) return;
    if (mapType == 1 && editKeystoneWarpMode_ == 2) {
        applyDeltasToKeystone(mix, deltaX, deltaY, dragVertex, start);
        return;
    }
    const QRectF& bounds = start.worldBounds;
    const double m = std::max(bounds.width(), bounds.height());
    const QRectF ui = MixRectangle::uiMaxRect();
    // The allowed area reaches beyond the maximum by the mix's longer side. For a maximum of 1000
    // by 800 at the origin and a mix of 200 by 100, it runs from (-200, -200) to (1200, 1000).
    const QRectF maxRect = nsUnionRect(QRectF(ui.x(), ui.y(), ui.width() + m, ui.height() + m),
                                       QRectF(-m, -m, bounds.width(), bounds.height()));
    MixRectangle* parent = nullptr;
    if (mix->parent() != 0) {
        parent = MixRectangle::mixRectangleAtIndex(int(mix->parent()));
        if (!parent) return;
    }
    QRectF working = bounds;
    double dx = deltaX, dy = deltaY;
    // Resizes the working bounds by the dragged corner and drops the delta of an axis whose origin
    // stays put. For corner 2, bounds of 100 by 50 and a move of (10, 5), the size becomes 90 by
    // 55, x still shifts by 10 and dy becomes 0.
    switch (dragVertex) {
    case 1: working.setSize({bounds.width() - dx, bounds.height() - dy}); break;
    case 2: working.setSize({bounds.width() - dx, bounds.height() + dy}); dy = 0; break;
    case 4: working.setSize({bounds.width() + dx, bounds.height() + dy}); dx = dy = 0; break;
    case 8: working.setSize({bounds.width() + dx, bounds.height() - dy}); dx = 0; break;
    default: break;
    }
    // From here on dx and dy are the granted whole-unit move, no longer the pointer's.
    const QString invalid = start.carried ? carryRect(working, bounds, dx, dy)
                                          : applyDeltasToRect(working, maxRect, bounds, dx, dy);
    const bool snapping = view && updateShouldSnapState(false, false);
    // A child is otherwise moved through its offset and its rectangle is left as it is.
    const bool rectanglePath = mapType == 1 || !parent || (mapType == 2 && !mix->children().empty());
    if (rectanglePath) {
        QRectF newRect;
        if (mapType == 1) {
            newRect = simpleIntegralRect(start.worldrect.translated(dx, dy));
            // This map snaps the plain rectangle by its corners; the others snap the mix's real,
            // possibly turned, corners together with its bounds.
            if (snapping)
                newRect = simpleIntegralRect(snapMix(mix, parent, corners(newRect), newRect, view));
        } else {
            if (dragVertex == 0 && snapping) {
                std::array<QPointF, 4> moved = start.verts;
                for (QPointF& p : moved) p += QPointF(dx, dy);
                working = snapMix(mix, parent, moved, working, view);
                // The snapped place is turned back into a delta so that the rectangle gets the
                // same shift: bounds at 100 snapped to 150 make dx 50, even if the pointer asked
                // for 47.
                dx = working.x() - bounds.x();
                dy = working.y() - bounds.y();
            }
            newRect = simpleIntegralRect(start.worldrect.translated(dx, dy));
        }
        // Checked before anything is written on this path, so a refused move leaves the mix
        // unchanged.
        if (!invalid.isNull()) {
            omLog_->e("Invalid rectangle: %s", qPrintable(invalid));
            return;
        }
        if (!parent) {
            mix->setRect(newRect);
        } else {
            // Relative to the parent's place in the world, which is its own
            // rectangle only when the parent is at the top level.
            newRect.translate(-parent->worldrect().topLeft());
            mix->setRect(newRect);
            // The offset takes the opposite shift: moving the rectangle by 10 takes 10 off an
            // unturned mix's offset.
            if (mapType == 1) adjustOffset(mix, start.offset, dx, dy, true);
        }
    } else if (dragVertex == 0) {
        adjustOffset(mix, start.offset, dx, dy, false);
        if (snapping) {
            // The mix had to be moved first, since its present world corners are what is snapped.
            // The second adjustOffset starts again from start.offset with the full snapped
            // distance.
            const QRectF snapped = snapMix(mix, parent, mix->worldVerts(), mix->mix_world_bounds(), view);
            adjustOffset(mix, start.offset, snapped.x() - bounds.x(), snapped.y() - bounds.y(), false);
        }
    }
    // Runs once the mix has its new place. A failure is logged and the update below still goes
    // ahead.
    const QString resized = MixRectangle::performAutoresizeGlobalSurfaceIfNeeded();
    if (!resized.isNull()) omLog_->e("Invalid rectangle: %s", qPrintable(resized));
    // Raised only across the update and the reread, marking them as the result of a move.
    applyingDeltasOnly_ = true;
    MixRectangle::updateConfiguration();
    rereadMixes();
    applyingDeltasOnly_ = false;
    if (view) showSnapLinesForMix(mix, parent);
}

// --- Snapping ------------------------------------------------------------------------------

QRectF KlMixBaseUI::coreSnapOp(int operation, MixRectangle* mix, MixRectangle* parent,
                               const std::array<QPointF, 4>& verts, const QRectF& rect,
                               KlOutputsMapView* view) {
    if (!view) return rect;
    // While a nudge is being animated on the other map and not on this one, this map shows no snap
    // lines.
    if (operation == KlMixSnapping::kShowLines) {
        KlOutputsMapView* other = otherMap(view);
        if (other && other->animatingNudgeCountDown() != 0 && view->animatingNudgeCountDown() == 0) {
            view->clearSnapLines();
            return rect;
        }
    }
    // The context keeps a pointer to this list, so the list has to live until the snapping call is
    // over.
    const std::vector<MixRectangle*> list = mixes();
    const KlMixSnapping::Context context{snapMode_, view->mapType(), view->realSourceZoomFactor(), &list};
    KlSnapLines lines;
    const QRectF result = KlMixSnapping::coreSnapOp(operation, context, mix, parent, verts, rect,
                                                    operation == KlMixSnapping::kShowLines ? &lines
                                                                                           : nullptr);
    // Only the line-drawing operation touches the view. A plain snap returns the rectangle and
    // leaves the lines shown as they are.
    if (operation == KlMixSnapping::kShowLines) {
        view->setSnapLines(lines.snapLines);
        view->setSnapParentLines(lines.snapParentLines);
        view->setSnapOrangeLines(lines.snapOrangeLines);
    }
    return result;
}

QRectF KlMixBaseUI::snapMix(MixRectangle* mix, MixRectangle* parent,
                            const std::array<QPointF, 4>& verts, const QRectF& rect,
                            KlOutputsMapView* view) {
    return coreSnapOp(KlMixSnapping::kSnap, mix, parent, verts, rect, view);
}

void KlMixBaseUI::showSnapLinesForMix(MixRectangle* mix, MixRectangle* parent) {
    if (!mix) return;
    coreSnapOp(KlMixSnapping::kShowLines, mix, parent, mix->worldVerts(), mix->mix_world_bounds(),
               toMapView_);
    if (toSelectedOutputMapView_) {
        const QRectF r = mix->worldrect();
        // The second map gets the unturned rectangle, the same shape applyDeltasToMix snaps there,
        // so the lines agree with the snapping.
        coreSnapOp(KlMixSnapping::kShowLines, mix, parent, corners(r), r, toSelectedOutputMapView_);
    }
}

void KlMixBaseUI::updateShowSnapLines(bool show, KlOutputsMapView* view) {
    (void)view;
    // Held keys are disregarded here: the buttons return to the stored choices. Without a selected
    // mix the lines are cleared even when show is true.
    updateShouldSnapState(true, false);
    MixRectangle* mix = nullptr;
    selectedItem(&mix);
    if (show && mix) {
        showSnapLinesForMix(mix, mix->parent() ? MixRectangle::mixRectangleAtIndex(int(mix->parent()))
                                               : nullptr);
    } else {
        clearSnapLines();
    }
    redrawMaps(true);
}
