/*
 * Draws a profile's pixel grid with fixed-function OpenGL and hands mouse and delete-key input to
 * the editor. updateContext works out the geometry from the editor's profile and the widget's
 * size, and painting, hit testing and the cursor text all read that stored result. A resize
 * refreshes it, but a change of the profile's size or of the overlay margin needs another call.
 * Painting fetches the profile itself, so a plain repaint shows changed pixels on the old
 * geometry.
 */
#include "pixelmap/profiles/PmProfileGridView.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/controls/VNSCursorCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/canvas/PmCrosshairCursor.h"
#include "pixelmap/canvas/PmFixtureDrawing.h"
#include "pixelmap/model/PmPixelArray.h"
#include "pixelmap/profiles/PmProfileUI.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QSurfaceFormat>

#include <algorithm>
#include <cmath>

PmProfileGridView::PmProfileGridView(PmProfileUI& editor, QWidget* parent)
    : QOpenGLWidget(parent), editor_(editor) {
    setObjectName("editProfPixelGrid");
    QSurfaceFormat format;
    format.setVersion(2, 1);
    // paintGL uses the matrix stack and glBegin, which a core profile does not have.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(24);
    format.setAlphaBufferSize(8);
    format.setSamples(4);
    // Has to be set before the widget is first shown, when its context is made.
    setFormat(format);
    // Without tracking, moves arrive only while a button is held and the cell text would not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(240, 160);
}

void PmProfileGridView::setDragSelectionBox(const QRectF& box) {
    dragSelectionBox_ = box;
    update();
}

void PmProfileGridView::updateContext() {
    // Before the widget is created its size means little; the first resizeGL computes the
    // geometry.
    if (!isVisible() && !testAttribute(Qt::WA_WState_Created)) return;
    const QVariantMap profile = editor_.profileToDraw();
    // At least one cell each way, because a missing size reads as 0 and both values are divisors
    // below.
    double w = std::max(1, pmIntValue(profile.value("fix_width")));
    double h = std::max(1, pmIntValue(profile.value("fix_height")));
    for (const QVariant& entry : profile.value("pixels").toList()) {
        const PmPixelArray::Pixel p = PmPixelArray::fromDict(entry);
        // A pixel at x = 9.5 lies in cell 9 and needs a width of 10. Pixels beyond the stated size
        // widen the grid and are not cut off.
        w = std::max(w, std::floor(p.x) + 1);
        h = std::max(h, std::floor(p.y) + 1);
    }
    gridSize_ = QSizeF(w, h);
    // Room for the overlay controls above and below.
    const double bh = height();
    // The full height over the height left between the margins: 400 with a margin of 50 gives 400
    // / 300 = 1.333, and the fitted grid shrinks by that in both directions. Margins that would
    // use up the whole height are ignored, which also keeps the divisor above zero.
    const double marginPct = bh > 2 * overlayViewMargin_ ? bh / (bh - 2 * overlayViewMargin_) : 1.0;
    const double scale = std::min(width() / w, height() / h);
    const QSizeF fitted(w * scale, h * scale);
    const QSizeF drawable(std::ceil(fitted.width() / marginPct), std::ceil(fitted.height() / marginPct));
    // Cells are square and their side is cut to thousandths, so 500 / 300 becomes 1.666; rounding
    // up could make the grid wider than the room for it.
    const double cell = std::floor(drawable.width() / w * 1000) / 1000;
    zoomedPixelSize_ = QSizeF(cell, cell);
    const QSizeF size(std::floor(cell * w), std::floor(cell * h));
    drawableMetaRect_ = QRectF(std::floor((width() - size.width()) / 2), std::floor((height() - size.height()) / 2),
                               size.width(), size.height());
    update();
}

QPointF PmProfileGridView::pixelForMousePt(QPointF point, bool* isInGrid) const {
    const bool inside = drawableMetaRect_.contains(point);
    if (isInGrid) *isInGrid = inside;
    // Outside the grid the answer is (0, 0), the same as for its top left corner, so only isInGrid
    // tells them apart. The edges count as inside: a point on the right edge can give an x of
    // about the grid's width, one past the last cell.
    if (!inside) return {};
    return {(point.x() - drawableMetaRect_.x()) / zoomedPixelSize_.width(),
            (point.y() - drawableMetaRect_.y()) / zoomedPixelSize_.height()};
}

QRectF PmProfileGridView::boundsForPixel(double x, double y) const {
    // The inverse of pixelForMousePt, without a range check: a cell outside the grid gives a
    // rectangle outside it.
    return {drawableMetaRect_.x() + zoomedPixelSize_.width() * x,
            drawableMetaRect_.y() + zoomedPixelSize_.height() * y, zoomedPixelSize_.width(),
            zoomedPixelSize_.height()};
}

void PmProfileGridView::initializeGL() {
    if (!QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context()))
        qWarning("profile grid: no OpenGL 2.1 compatibility functions");
}

void PmProfileGridView::resizeGL(int, int) { updateContext(); }

void PmProfileGridView::paintGL() {
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (!gl) return;
    const double ratio = devicePixelRatioF();
    // The viewport is in device pixels and the projection below in widget units: at a ratio of 2,
    // a widget 800 wide needs 1600.
    gl->glViewport(0, 0, GLsizei(width() * ratio), GLsizei(height() * ratio));
    gl->glClearColor(0.15f, 0.15f, 0.15f, 1.0f);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    // Bottom and top are swapped so that y runs down, as in mouse positions.
    gl->glOrtho(0, width(), height(), 0, -1, 1);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    gl->glPushMatrix();
    gl->glTranslated(drawableMetaRect_.x(), drawableMetaRect_.y(), 0);
    // From here one unit is one cell. The scale comes from the rounded rectangle, so the last line
    // meets its edge exactly.
    gl->glScaled(drawableMetaRect_.width() / gridSize_.width(), drawableMetaRect_.height() / gridSize_.height(), 1);
    const double w = gridSize_.width(), h = gridSize_.height();
    gl->glColor4f(0.25f, 0.25f, 0.25f, 1);
    gl->glRectd(0, 0, w, h);
    auto lines = [&](int every, float grey) {
        gl->glColor4f(grey, grey, grey, 1);
        gl->glBegin(GL_LINES);
        for (int x = every; x < w; x += every) {
            gl->glVertex2d(x, 0);
            gl->glVertex2d(x, h);
        }
        for (int y = every; y < h; y += every) {
            gl->glVertex2d(0, y);
            gl->glVertex2d(w, y);
        }
        gl->glEnd();
    };
    // Coarser lines go over finer ones, so the order matters: the line at 100 is drawn three times
    // and keeps the lightest grey.
    lines(1, 0.0f);
    lines(10, 0.35f);
    lines(100, 0.5f);
    gl->glColor4f(0.5f, 0.5f, 0.5f, 1);
    gl->glBegin(GL_LINE_LOOP);
    gl->glVertex2d(0, 0);
    gl->glVertex2d(w, 0);
    gl->glVertex2d(w, h);
    gl->glVertex2d(0, h);
    gl->glEnd();

    const QVariantMap profile = editor_.profileToDraw();
    if (!profile.isEmpty()) {
        auto fixture = PmFixture::initDummyFixtureForProfile(profile);
        fixture->setMFreeRotation(0);
        auto context = PmContext::initDummyWithPixelSize({1, 1}, {1, 1});
        std::set<long long> overlaps;
        PmFixtureDrawing::beginQuadRun(*gl);
        PmFixtureDrawing::drawInContext(*gl, *fixture, *context, QRectF(0, 0, w, h), true,
                                        &editor_.selectedPixels(), overlaps);
        PmFixtureDrawing::endQuadRun(*gl);
    }
    gl->glPopMatrix();

    // The box is in view coordinates, so it is drawn after the pop has removed the cell scale.
    if (dragSelectionBox_.width() > 0) {
        gl->glColor4fv(gl_selectstroke);
        const QRectF r = dragSelectionBox_.toAlignedRect();
        gl->glBegin(GL_LINE_LOOP);
        // The half unit puts the lines on pixel centres at a device ratio of 1.
        gl->glVertex2d(r.left() + 0.5, r.top() + 0.5);
        gl->glVertex2d(r.right() + 0.5, r.top() + 0.5);
        gl->glVertex2d(r.right() + 0.5, r.bottom() + 0.5);
        gl->glVertex2d(r.left() + 0.5, r.bottom() + 0.5);
        gl->glEnd();
    }
}

void PmProfileGridView::setCursorFor(QPointF point) {
    // The visible region is tested too, so a clipped or covered part of the grid keeps the arrow.
    if (!drawableMetaRect_.contains(point) || !visibleRegion().contains(point.toPoint())) {
        setCursor(Qt::ArrowCursor);
        // Forgetting the text matters: otherwise a return to the same cell would match it below
        // and leave the arrow in place.
        cursorCellText_.clear();
        return;
    }
    const QPointF cell = (point - drawableMetaRect_.topLeft());
    const QString text = QStringLiteral("%1\n%2")
                             .arg(int(cell.x() / zoomedPixelSize_.width()))
                             .arg(int(cell.y() / zoomedPixelSize_.height()));
    // Moves within one cell end here, without building another cursor.
    if (text == cursorCellText_) return;
    cursorCellText_ = text;
    setCursor(cellCursor(text));
}

QCursor PmProfileGridView::cellCursor(const QString& cellText) {
    return PmCrosshairCursor::make(klCrosshairCursor(), cellText);
}

void PmProfileGridView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setCursorFor(event->position());
    editor_.editModeMouseDown(event->position(), event->modifiers() & Qt::ShiftModifier);
}

void PmProfileGridView::mouseMoveEvent(QMouseEvent* event) {
    setCursorFor(event->position());
    // A move event reports no button of its own, so the held buttons are tested.
    if (event->buttons() & Qt::LeftButton) editor_.editModeMouseDragged(event->position());
}

void PmProfileGridView::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go of another button must not end a drag made with the left one.
    if (event->button() != Qt::LeftButton) return;
    setCursorFor(event->position());
    editor_.editModeMouseUp();
}

void PmProfileGridView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        editor_.deleteKeyPressed();
        return;
    }
    // The base class ignores other keys, which lets them travel on to the parent widget.
    QOpenGLWidget::keyPressEvent(event);
}

void PmProfileGridView::leaveEvent(QEvent* event) {
    setCursor(Qt::ArrowCursor);
    cursorCellText_.clear();
    QOpenGLWidget::leaveEvent(event);
}
