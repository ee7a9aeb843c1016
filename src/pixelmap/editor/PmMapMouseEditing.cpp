/*
 * Turns presses, drags and releases on the map into selection changes and fixture moves, and fits
 * the view to the selection or context. A press picks the hit fixture, stores where each fixture
 * of the context stands and arms tracking; drag events then either stretch a rubber band or move
 * the selection, and the release applies the band or a Shift toggle and closes the undo step.
 * Drags and releases are ignored unless a press armed tracking. Model edits sit between markUndo
 * and addUndo, and a refused markUndo means nothing is moved.
 */
#include "pixelmap/editor/PmMapMouseEditing.h"

#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/editor/PmEditorHost.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "pixelmap/model/PmFixturePlacement.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "pixelmap/model/PmLogPanel.h"

#include <QScrollBar>

#include <algorithm>
#include <cmath>

PmMapMouseEditing::PmMapMouseEditing(PmEditorHost& editor) : editor_(editor) {}

// The pointers are borrowed: the context keeps ownership, so use them at once rather than storing
// them. The list is empty when no context is selected.
std::vector<PmFixture*> PmMapMouseEditing::selectedFixtures() const {
    std::vector<PmFixture*> out;
    if (PmContext* context = editor_.model().selectedContext())
        for (const auto& f : context->fixtures())
            if (f->mSelected()) out.push_back(f.get());
    return out;
}

void PmMapMouseEditing::editModeMouseDown(QPointF point, bool shift, int clickCount) {
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    if (!context) {
        PmLogPanel::shared().log(kOmLogWarning, "No Context selected");
        return;
    }
    hit_ = nullptr;
    marginal_ = false;
    // The first fixture hit in list order wins. A marginal hit still selects on press, but a drag
    // from it draws a rubber band instead of moving.
    for (const auto& f : context->fixtures()) {
        bool marginal = false;
        if (PmFixtureGeometry::hitTest(*f, point, context, &marginal)) {
            hit_ = f.get();
            marginal_ = marginal;
            break;
        }
    }
    // Pressing an already selected fixture keeps the whole selection, so a group can be dragged by
    // one member. With Shift nothing changes yet, because the release decides between toggle and
    // rubber band.
    if (!shift && (!hit_ || !hit_->mSelected())) {
        for (PmFixture* f : model.mergedFixList()) f->setMSelected(false);
        if (hit_) hit_->setMSelected(true);
    }
    editor_.refreshTableSelection();
    if (hit_) editor_.scrollPatchListTo(hit_);
    OmPixelMapView* view = editor_.pixelMapView();
    view->selectionChanged();
    // Drags add their offset to these stored positions, so they must be refreshed on each press or
    // the fixtures would jump back to an earlier start.
    for (const auto& f : context->fixtures()) f->setMOrigPosition(f->mPosition());
    // Returns before tracking is armed, so the second press starts no drag. The fixture handed
    // over is null when the double click lands on empty map.
    if (clickCount == 2) {
        editor_.editFixture(hit_);
        return;
    }
    tracking_ = true;
    press_ = point;
    moved_ = false;
    refused_ = false;
}

void PmMapMouseEditing::mouseDragged(QPointF point, bool shift) {
    if (!tracking_) return;
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    OmPixelMapView* view = editor_.pixelMapView();
    if (!context) return;
    if (!hit_ || marginal_ || shift) {
        // Taking the minimum and the absolute difference lets the band be drawn in any direction:
        // a press at (50, 40) dragged to (20, 70) gives a box at (20, 40), 30 by 30.
        view->setDragSelectionBox(QRectF(std::min(press_.x(), point.x()), std::min(press_.y(), point.y()),
                                         std::abs(point.x() - press_.x()), std::abs(point.y() - press_.y())));
    } else if (view->documentBounds().contains(point)) {
        // Outside the map the fixtures wait where they were last dragged.
        const bool snap = editor_.fixtureBox()->snap();
        QPointF from = context->pixelForMousePt(press_);
        QPointF to = context->pixelForMousePt(point);
        if (snap) {
            from = PmFixturePlacement::rounded(from);
            to = PmFixturePlacement::rounded(to);
        }
        const QPointF d = to - from;
        for (const auto& f : context->fixtures()) {
            if (!f->mSelected()) continue;
            // The undo state is marked once per drag, just before the first position changes, so a
            // plain click makes no undo step. On refusal tracking ends, and the later release
            // returns at once.
            if (!moved_) {
                if (!model.markUndo()) {
                    refused_ = true;
                    tracking_ = false;
                    return;
                }
                moved_ = true;
            }
            // Measured from the press position, not the last event, so rounding errors don't pile
            // up over a long drag.
            QPointF p = f->mOrigPosition() + d;
            if (snap) p = PmFixturePlacement::rounded(p);
            f->setMPosition(p);
        }
    }
    view->selectionChanged();
}

void PmMapMouseEditing::mouseUp(bool shift) {
    if (!tracking_) return;
    tracking_ = false;
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    OmPixelMapView* view = editor_.pixelMapView();
    if (!context) return;
    const QRectF box = view->dragSelectionBox();
    // Zero width means no band was drawn, so the release counts as a click, which toggles the hit
    // fixture only with Shift.
    if (box.width() == 0) {
        if (hit_ && shift) {
            hit_->setMSelected(!hit_->mSelected());
            editor_.refreshTableSelection();
        }
    } else {
        // A rubber band only adds to the selection.
        for (const auto& f : context->fixtures())
            if (PmFixtureGeometry::getBoundsRect(*f, *context, context->drawableContextRect()).intersects(box))
                f->setMSelected(true);
        editor_.refreshTableSelection();
    }
    // Clearing the box matters for the next release, which would otherwise take the old band for a
    // new one.
    view->setDragSelectionBox(QRectF());
    view->selectionChanged();
    if (moved_) {
        model.updateAllPixelMapData();
        model.addUndo("Move Fixture(s)");
    }
    moved_ = false;
    hit_ = nullptr;
}

// Passing false keeps a lost mouse from toggling the hit fixture; a band already drawn still
// selects, and a move already made is still recorded.
void PmMapMouseEditing::cancelTracking() { mouseUp(false); }

void PmMapMouseEditing::nudgeSelectedFixtures(int step, int direction) {
    PixelMapModel& model = editor_.model();
    if (!model.markUndo()) return;
    std::vector<PmFixture*> fixtures = selectedFixtures();
    pmSortFixtures(fixtures, SortByUniverse);
    int negative = 0;
    for (PmFixture* f : fixtures) {
        QPointF p = f->mPosition();
        // Y grows downwards, so up subtracts. Any direction other than 0 to 2 moves down.
        switch (direction) {
        case 0: p.rx() += step; break;
        case 1: p.rx() -= step; break;
        case 2: p.ry() -= step; break;
        default: p.ry() += step; break;
        }
        if (p.x() < 0 || p.y() < 0) ++negative;
        f->setMPosition(p);
    }
    if (negative > 0)
        editor_.showWarning("Negative X/Y positions",
                            QStringLiteral("Cannot have negative x or y positions.\n%1 fixtures with negative x "
                                           "or y positions were forced to 0.\n(Can undo with Ctrl+Z)")
                                .arg(negative));
    model.setNeedSort(true);
    model.updateAllPixelMapData();
    model.addUndo("Nudge");
    editor_.refreshTableSelection();
}

QRectF PmMapMouseEditing::selectionBoundingBox() const {
    return editor_.pixelMapView()->getSelectionBoundingBox();
}

void PmMapMouseEditing::scrollToShowBox(QRectF box) {
    OmPixelMapView* view = editor_.pixelMapView();
    const QRectF v = view->visibleDocRect().adjusted(100, 100, -100, -100);
    // Each pass grows the box by a fifth about its centre until one side reaches the inset view.
    // With a 400 by 300 inset, a 100 by 50 box stops after 8 passes at about 430 by 215. The cap
    // ends the loop for a box of zero size, which never grows.
    for (int i = 0; i < 100 && box.width() < v.width() && box.height() < v.height(); ++i)
        box.adjust(-0.1 * box.width(), -0.1 * box.height(), 0.1 * box.width(), 0.1 * box.height());
    view->savePersistentFocusPt(box.center());
    view->allowAnimate(true);
    view->scrollRectToVisible(box.adjusted(-25, -80, 25, 5));
}

void PmMapMouseEditing::scrollToSelection() {
    const QRectF b = selectionBoundingBox();
    if (b.width() <= 0) return;
    const QRectF v = editor_.pixelMapView()->visibleDocRect().adjusted(100, 100, -100, -100);
    // Any overlap with the inset view counts as visible enough, so the map stays put.
    if (!b.intersects(v)) scrollToShowBox(b);
}

bool PmMapMouseEditing::zoomToSelection(double zoom) {
    OmPixelMapView* view = editor_.pixelMapView();
    QRectF b = selectionBoundingBox();
    // Both sides must be positive, since the fit below divides by them.
    if (b.width() <= 0 || b.height() <= 0) return false;
    if (zoom == 0) {
        // A tiny selection is enlarged until its smaller side would reach 3: a 1 by 2 box gives
        // max(3, 1.5), a factor of 3.
        if (b.width() < 3 || b.height() < 3) {
            view->zoom(view->zoomFactor() * std::max(3 / b.width(), 3 / b.height()), false, true, false);
            b = selectionBoundingBox();
        }
        const QRectF vis = view->visibleDocRect();
        // This step only zooms out: an 800 by 300 box in a 400 by 300 view halves the zoom factor.
        if (b.width() > vis.width() || b.height() > vis.height())
            view->zoom(view->zoomFactor() * std::min(vis.width() / b.width(), vis.height() / b.height()), false,
                       true, false);
    } else {
        view->zoom(zoom, false, true, false);
    }
    b = selectionBoundingBox();
    if (b.width() > 0) scrollToShowBox(b);
    return true;
}

void PmMapMouseEditing::zoomToContext(bool force) {
    OmPixelMapView* view = editor_.pixelMapView();
    PmContext* context = editor_.model().selectedContext();
    if (!context) {
        view->zoom(1, false, true, false);
        return;
    }
    QRectF d = context->drawableContextRect();
    // An empty drawable area would make the ratios below divide by zero.
    if (d.width() == 0 || d.height() == 0) return;
    const QRectF v = view->visibleDocRect();
    const double rx = (v.width() - 50) / d.width();
    const double ry = (v.height() - 90) / d.height();
    // Unless forced, it zooms only when the context could grow by over 5% both ways. A 500 by 400
    // context in a 1050 by 890 view gives 2 for both ratios, so the zoom doubles. Otherwise a
    // fully visible context is left alone and a partly hidden one is just scrolled to.
    if (force || (rx > 1.05 && ry > 1.05)) {
        view->savePersistentFocusPt(d.center());
        view->zoom(view->zoomFactor() * std::min(rx, ry), false, true, false);
    } else if (v.contains(d)) {
        return;
    }
    d = context->drawableContextRect();
    view->savePersistentFocusPt(d.center());
    view->allowAnimate(true);
    view->scrollRectToVisible(d.adjusted(-25, -80, 25, 5));
}

QStringList PmMapMouseEditing::hoverInfo(QPointF point) const {
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    if (!context) return {};
    int hits = 0;
    PmFixture* described = nullptr;
    for (const auto& f : context->fixtures()) {
        if (!PmFixtureGeometry::hitTest(*f, point, context)) continue;
        ++hits;
        if (!described || f->mSelected()) described = f.get();
    }
    if (!described) return {};
    // Overlapping fixtures give only their count; the details below are for a single hit.
    if (hits >= 2) return {"Info:", QStringLiteral("%1 fixtures under cursor").arg(hits)};
    // A reference without a known profile shows as Unknown, while the other lines still come from
    // the fixture.
    const QVariantMap profile = model.findFixtureProfile(described->mReference());
    return {"Info:",
            "Profile: " + (profile.isEmpty() ? QStringLiteral("Unknown") : described->mReference()),
            "Univ: " + described->mUniverseStr(),
            QStringLiteral("Addr: %1").arg(described->mAddress()),
            QStringLiteral("Group: %1").arg(described->mGroup()),
            "Dest: " + model.destinationForFixture(*described),
            QStringLiteral("Refresh: %1").arg(described->mRefresh())};
}
