// OmPixelMapView's mouse, wheel and keys: the overview map's drag, the
// presses and drags handed to the editor, the context menu, the crosshair
// cursor with its pixel texts, scrolling and zooming with the wheel.
#include "pixelmap/canvas/OmPixelMapView.h"

#include "pixelmap/canvas/PmCanvasHost.h"
#include "pixelmap/canvas/PmContextColours.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

void OmPixelMapView::focusOnMiniMap() {
    mouseFocusPt_ = miniMapMouseCurrPt_ * 5 * geo_.zoomFactor;
    savePersistentFocusPt(mouseFocusPt_);
    const QSizeF v = viewport()->size();
    scrollToShow(QRectF(mouseFocusPt_ - QPointF(v.width() / 2, v.height() / 2), v));
}

void OmPixelMapView::mousePressEvent(QMouseEvent* event) {
    resetMouseInfo();
    const QPointF doc = event->position() + visibleDocRect().topLeft();
    calculateDrawableRects();
    if (geo_.miniMapRect.contains(doc)) {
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
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void OmPixelMapView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click: the editor sees its click count.
    mousePressEvent(event);
}

void OmPixelMapView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF doc = event->position() + visibleDocRect().topLeft();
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
    resetMouseInfo();
    const QPointF doc = event->position() + visibleDocRect().topLeft();
    if (editor_->isTrackingMouse()) editor_->mapMouseUp(event->modifiers() & Qt::ShiftModifier);
    setCursorFor(doc);
}

void OmPixelMapView::leaveEvent(QEvent* event) {
    editor_->setMouseInfoBox(-1, -1, QPointF());
    QAbstractScrollArea::leaveEvent(event);
}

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
    const QPoint pixel(int((doc.x() - geo_.drawableMetaRect.x()) / (z.width() > 0 ? z.width() : 1)),
                       int((doc.y() - geo_.drawableMetaRect.y()) / (z.height() > 0 ? z.height() : 1)));
    QPoint contextPixel(-1, -1);
    PmContext* sel = editor_->model().selectedContext();
    if (sel) {
        bool inside = false;
        const QPointF p = sel->pixelForMousePt(doc, &inside);
        if (inside) contextPixel = QPoint(int(p.x()), int(p.y()));
    }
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
    QFont font = this->font();
    font.setPointSize(10);
    const QFontMetrics fm(font);
    const int base = 24;
    const QRect sourceBox = fm.boundingRect(QRect(0, 0, 200, 100), Qt::AlignLeft, sourceText);
    const QRect contextBox = contextText.isEmpty() ? QRect()
                                                   : fm.boundingRect(QRect(0, 0, 200, 100), Qt::AlignLeft, contextText);
    const int width = base + sourceBox.width() + (contextText.isEmpty() ? 0 : 8 + contextBox.width());
    const int height = std::max({base, sourceBox.height(), contextBox.height()});
    QPixmap image(width, height);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setFont(font);
        const int c = base / 2;
        // White over a dark outline, readable on any map colour.
        for (const auto& [pen, w] : {std::pair{QColor(0, 0, 0), 3}, std::pair{QColor(255, 255, 255), 1}}) {
            painter.setPen(QPen(pen, w));
            painter.drawLine(c, 2, c, base - 3);
            painter.drawLine(2, c, base - 3, c);
            if (adding) painter.drawLine(base - 7, 4, base - 3, 4), painter.drawLine(base - 5, 2, base - 5, 6);
        }
        painter.fillRect(QRect(base, 0, sourceBox.width(), sourceBox.height()), QColor(0, 0, 0, 13));
        painter.setPen(Qt::white);
        painter.drawText(QRect(base, -1, sourceBox.width(), sourceBox.height()), Qt::AlignLeft, sourceText);
        if (!contextText.isEmpty()) {
            QColor colour = PmContextColours::forContext(sel->unique_id());
            colour = QColor::fromHsvF(colour.hsvHueF() < 0 ? 0 : colour.hsvHueF(), colour.hsvSaturationF(), 1.0);
            const int x = base + sourceBox.width() + 8;
            painter.fillRect(QRect(x, 0, contextBox.width(), contextBox.height()), QColor(0, 0, 0, 13));
            painter.setPen(colour);
            painter.drawText(QRect(x, -1, contextBox.width(), contextBox.height()), Qt::AlignLeft, contextText);
        }
    }
    viewport()->setCursor(QCursor(image, base / 2, base / 2));
}

void OmPixelMapView::wheelEvent(QWheelEvent* event) {
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta = precise ? QPointF(event->pixelDelta()) / 10.0
                                  : QPointF(event->angleDelta()) / 120.0;
    const double sum = delta.x() + delta.y();
    if (sum == 0) return;
    const QPointF doc = event->position() + visibleDocRect().topLeft();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (geo_.miniMapRect.contains(doc) || (mods & (Qt::AltModifier | Qt::ControlModifier))) {
        zoom(sum, false, false, true);
        return;
    }
    QRectF vis = visibleDocRect();
    if (event->phase() != Qt::ScrollMomentum) {
        const double step = vis.width() / 10;
        const double v = sum > 0 ? -step : step;
        if (!precise) {
            if (mods & Qt::ShiftModifier)
                vis.translate(v, 0);
            else
                vis.translate(0, v);
        } else if (mods & Qt::ShiftModifier) {
            vis.translate(v, 0);
        } else {
            vis.translate(delta.x() * vis.width() / -80, delta.y() * vis.height() / -80);
        }
    }
    scrollToShow(vis);
    savePersistentFocusPt(visibleDocRect().center());
}

void OmPixelMapView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Enter || key == Qt::Key_Return || key == Qt::Key_Escape) {
        if (editor_->fixtureMode() != 1) {
            editor_->setFixtureMode(1);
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
