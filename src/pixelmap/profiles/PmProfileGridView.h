#pragma once

#include <QCursor>
#include <QOpenGLWidget>
#include <QRectF>
#include <QSizeF>

class PmProfileUI;

// The profile editor's picture of a profile's pixel grid: grid lines every
// cell, tenth and hundredth cell, the profile drawn as a selected preview
// fixture with the editor's selected pixels marked, and the rubber band.
// Flipped (y down). Mouse presses, drags and releases go to the editor,
// which keeps the drag's state. Main thread only.
class PmProfileGridView : public QOpenGLWidget {
public:
    explicit PmProfileGridView(PmProfileUI& editor, QWidget* parent = nullptr);

    // Recomputes where the grid sits (the fitted, centred rectangle) and the
    // size of one cell.
    void updateContext();
    QRectF drawableMetaRect() const { return drawableMetaRect_; }
    QSizeF zoomedPixelSize() const { return zoomedPixelSize_; }
    QSizeF gridSize() const { return gridSize_; }
    QRectF dragSelectionBox() const { return dragSelectionBox_; }
    void setDragSelectionBox(const QRectF& box);
    void setOverlayViewMargin(int margin) { overlayViewMargin_ = margin; }

    // A view point in cells (fractional); false outside the grid.
    QPointF pixelForMousePt(QPointF point, bool* isInGrid) const;
    // A pixel's cell in view coordinates.
    QRectF boundsForPixel(double x, double y) const;
    // The cell under the mouse as the cursor shows it ("x\ny", written
    // beside the crosshair), empty outside the grid.
    QString cursorCellText() const { return cursorCellText_; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setCursorFor(QPointF point);
    static QCursor cellCursor(const QString& cellText);

    PmProfileUI& editor_;
    QRectF drawableMetaRect_;
    QSizeF zoomedPixelSize_{1, 1};
    QSizeF gridSize_{1, 1};
    QRectF dragSelectionBox_;
    int overlayViewMargin_ = 0;
    QString cursorCellText_;
};
