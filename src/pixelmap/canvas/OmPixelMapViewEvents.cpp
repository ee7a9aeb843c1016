// OmPixelMapView's mouse, wheel and keys: the overview map's drag, the
// presses and drags handed to the editor, the context menu, the crosshair
// cursor with its pixel texts, scrolling and zooming with the wheel.
#include "pixelmap/canvas/OmPixelMapView.h"

#include "hud/controls/VNSCursorCategory.h"
#include "pixelmap/canvas/PmCanvasHost.h"
#include "pixelmap/canvas/PmContextColours.h"
#include "pixelmap/canvas/PmCrosshairCursor.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

// Takes its point from miniMapMouseCurrPt_, which callers must first set relative to the
// overview's top-left corner. Multiplying by 5 and the zoom factor turns it into a document point:
// at zoom 2, (100, 60) becomes (1000, 600). In an 800 by 600 viewport the rectangle asked for then
// starts at (600, 300), which puts that point in the middle.
void OmPixelMapView::focusOnMiniMap() {
    mouseFocusPt_ = miniMapMouseCurrPt_ * 5 * geo_.zoomFactor;
    savePersistentFocusPt(mouseFocusPt_);
    const QSizeF v = viewport()->size();
    scrollToShow(QRectF(mouseFocusPt_ - QPointF(v.width() / 2, v.height() / 2), v));
}

void OmPixelMapView::mousePressEvent(QMouseEvent* event) {
    // Drops an overview drag whose release never arrived, so that this press starts from a clean
    // state.
    resetMouseInfo();
    const QPointF doc = event->position() + visibleDocRect().topLeft();
    calculateDrawableRects();
    if (geo_.miniMapRect.contains(doc)) {
        // Only the left button drags the overview; the right one asks for
        // the menu, which the overview has none of.
        if (event->button() != Qt::LeftButton) return;
        // From here mouseMoveEvent sends moves to the overview instead of the editor, until a
        // release or another press clears the flag.
        miniMapMouseDown_ = true;
        viewport()->setCursor(Qt::ClosedHandCursor);
        miniMapMouseCurrPt_ = doc - geo_.miniMapRect.topLeft();
        focusOnMiniMap();
        return;
    }
    setCursorFor(doc);
    if (event->button() == Qt::LeftButton) editor_->handleMainMapMouseDown(doc, event);
}

void OmPixelMapView::contextMenuEvent(QContextMenuEvent* event) {
    resetMouseInfo();
    const QPointF doc = QPointF(event->pos()) + visibleDocRect().topLeft();
    calculateDrawableRects();
    if (geo_.miniMapRect.contains(doc)) return;
    QMenu* menu = editor_->menuForMapEvent(doc, event->modifiers() & Qt::ShiftModifier, this);
    if (!menu) return;
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void OmPixelMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: the editor sees its click count.
    mousePressEvent(event);
}

void OmPixelMapView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF doc = event->position() + visibleDocRect().topLeft();
    // An overview drag swallows every move. Outside the overview the last point stays in force,
    // and the drag goes on once the mouse comes back.
    if (miniMapMouseDown_) {
        if (geo_.miniMapRect.contains(doc)) {
            miniMapMouseCurrPt_ = doc - geo_.miniMapRect.topLeft();
            focusOnMiniMap();
        }
        return;
    }
    if (editor_->isTrackingMouse() && (event->buttons() & Qt::LeftButton)) {
        editor_->mapMouseDragged(doc, event->modifiers() & Qt::ShiftModifier);
        return;
    }
    setCursorFor(doc);
}

void OmPixelMapView::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before setCursorFor, which would otherwise still pick the closed hand over the
    // overview.
    resetMouseInfo();
    const QPointF doc = event->position() + visibleDocRect().topLeft();
    if (editor_->isTrackingMouse()) editor_->mapMouseUp(event->modifiers() & Qt::ShiftModifier);
    setCursorFor(doc);
}

void OmPixelMapView::leaveEvent(QEvent* event) {
    editor_->setMouseInfoBox(-1, -1, QPointF());
    QAbstractScrollArea::leaveEvent(event);
}

// A focus event carries no modifiers, so the drag ends as if Shift were not held.
void OmPixelMapView::focusOutEvent(QFocusEvent* event) {
    // A drag that loses the mouse to an alert or another window ends there.
    if (editor_->isTrackingMouse()) editor_->mapMouseUp(false);
    QAbstractScrollArea::focusOutEvent(event);
}

void OmPixelMapView::setCursorFor(QPointF doc) {
    calculateDrawableRects();
    const QRectF vis = visibleDocRect();
    if (geo_.miniMapRect.contains(doc)) {
        viewport()->setCursor(miniMapMouseDown_ ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        cursorText_.clear();
        // No position on the map yields a negative pixel, so this value defeats the comparison
        // below. Without it, coming back to the same pixel would return early and leave the hand
        // in place of the crosshair.
        cursorPixel_ = {-2, -2};
        editor_->setMouseInfoBox(-1, -1, doc);
        return;
    }
    PixMapSource* src = editor_->model().currentPixMapSource();
    if (!src || !geo_.drawableMetaRect.contains(doc) || !vis.contains(doc)) {
        viewport()->setCursor(Qt::ArrowCursor);
        cursorText_.clear();
        cursorPixel_ = {-2, -2};
        editor_->setMouseInfoBox(-1, -1, doc);
        return;
    }
    const QSizeF z = src->zoomedPixelSize;
    // The offset is never negative here, so the cast rounds down: 20 units into the map at 8 units
    // a pixel is 2.5, hence pixel 2. A size of zero counts as 1 to avoid dividing by it.
    const QPoint pixel(int((doc.x() - geo_.drawableMetaRect.x()) / (z.width() > 0 ? z.width() : 1)),
                       int((doc.y() - geo_.drawableMetaRect.y()) / (z.height() > 0 ? z.height() : 1)));
    QPoint contextPixel(-1, -1);
    PmContext* sel = editor_->model().selectedContext();
    if (sel) {
        bool inside = false;
        const QPointF p = sel->pixelForMousePt(doc, &inside);
        if (inside) contextPixel = QPoint(int(p.x()), int(p.y()));
    }
    // Sent on every move, ahead of the early return, because the box follows the mouse even within
    // one pixel. (-1, -1) stands for no context pixel.
    editor_->setMouseInfoBox(contextPixel.x(), contextPixel.y(), doc);
    const int mode = editor_->fixtureMode();
    // The cursor image is rebuilt only when what it shows changes.
    if (pixel == cursorPixel_ && contextPixel == cursorContextPixel_ && mode == cursorMode_) return;
    cursorPixel_ = pixel;
    cursorContextPixel_ = contextPixel;
    cursorMode_ = mode;
    const bool adding = mode == 0 || mode == 2 || mode == 3;
    const QString sourceText = QStringLiteral("%1\n%2").arg(pixel.x()).arg(pixel.y());
    const QString contextText =
        contextPixel.x() >= 0 ? QStringLiteral("%1\n%2").arg(contextPixel.x()).arg(contextPixel.y()) : QString();
    cursorText_ = contextText.isEmpty() ? sourceText : sourceText + "\n" + contextText;
    QColor colour;
    if (!contextText.isEmpty()) {
        // A context text exists only when a context is selected, so sel is not null here. Qt
        // reports a hue of -1 for greys, which becomes 0; with no saturation and full value, a
        // grey context's colour turns white.
        const QColor c = PmContextColours::forContext(sel->unique_id());
        colour = QColor::fromHsvF(c.hsvHueF() < 0 ? 0 : c.hsvHueF(), c.hsvSaturationF(), 1.0);
    }
    viewport()->setCursor(PmCrosshairCursor::make(adding ? klCrosshairAddCursor() : klCrosshairCursor(),
                                                  sourceText, contextText, colour));
}

void OmPixelMapView::wheelEvent(QWheelEvent* event) {
    // A wheel notch is 120 angle units, hence a delta of 1; pixel deltas are divided by 10
    // instead.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) / 10.0
                                  : QPointF(event->angleDelta()) / 120.0;
    const double sum = delta.x() + delta.y();
    // Events that carry no movement, such as those that only mark a gesture's phase, end here.
    if (sum == 0) return;
    const QPointF doc = event->position() + visibleDocRect().topLeft();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (geo_.miniMapRect.contains(doc) || (mods & (Qt::AltModifier | Qt::ControlModifier))) {
        // A zoom by the wheel lands at once: no scroll animation follows it.
        allowAnimate(false);
        zoom(sum, false, false, true);
        return;
    }
    QRectF vis = visibleDocRect();
    // Momentum events leave the rectangle as it is, so the view does not coast on after the
    // fingers lift.
    if (event->phase() != Qt::ScrollMomentum) {
        // A fixed step for each event, whatever the size of its delta: 80 units in a view 800
        // wide, vertically as well.
        const double step = vis.width() / 10;
        const double v = sum > 0 ? -step : step;
        // A trackpad's touch moves by its deltas even when the event carries
        // no pixel deltas.
        if (!precise && !isTouchEventActive_) {
            if (mods & Qt::ShiftModifier)
                vis.translate(v, 0);
            else
                vis.translate(0, v);
        } else if (mods & Qt::ShiftModifier) {
            vis.translate(v, 0);
        } else {
            // Movement grows with the view: a pixel delta of 16 is 1.6 here, which moves a view
            // 800 wide by -16 and one 1600 wide by -32.
            vis.translate(delta.x() * vis.width() / -80, delta.y() * vis.height() / -80);
        }
    }
    scrollToShow(vis);
    // Read again after scrolling, so the saved point is the centre of what is shown rather than of
    // what was asked for.
    savePersistentFocusPt(visibleDocRect().center());
}

void OmPixelMapView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Enter || key == Qt::Key_Return || key == Qt::Key_Escape) {
        // Already in mode 1, these keys fall through to the base class.
        if (editor_->fixtureMode() != 1) {
            editor_->setFixtureMode(1);
            // Makes the next setCursorFor over the map rebuild the cursor even if the mouse has
            // not changed pixel.
            cursorMode_ = -1;
            return;
        }
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        editor_->deleteKeyPressed();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}
