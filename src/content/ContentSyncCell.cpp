/*
 * Draws the sync arrows of a table row, choosing opacity, rotation and a hover glow from the row's
 * state. The cell fetches its row from the delegate at each paint, picks a rotated image fitted to
 * the row height, centres it and hands it to drawWithHoverGlow(). Glows and scaled images are kept
 * in static hashes that are not locked, so painting has to stay on one thread.
 */
#include "content/ContentSyncCell.h"

#include "content/ContentUIPanel.h"
#include "graphics/ImageGeometry.h"
#include "hud/theme/VNSColorCategory.h"
#include "status/KeloStatusImages.h"

#include <QHash>
#include <QPainter>

namespace {

// Made once: a blurred white copy of the image, drawn under it as the glow.
QImage glowOf(const QImage& image) {
    static QHash<qint64, QImage> glows;
    // The cache key stays the same for copies sharing the same pixels, so passing the image by
    // value or from a cache still finds its glow.
    const qint64 key = image.cacheKey();
    const auto it = glows.constFind(key);
    if (it != glows.constEnd()) return *it;
    const int pad = 3;
    QImage mask(image.size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    // Stamps the image at 49 offsets, fainter with distance: opacity 1 at the centre, 1/2 one
    // pixel aside, 1/19 at the corners (3, 3).
    for (int dx = -pad; dx <= pad; ++dx)
        for (int dy = -pad; dy <= pad; ++dy) {
            p.setOpacity(1.0 / (1 + dx * dx + dy * dy));
            p.drawImage(pad + dx, pad + dy, image);
        }
    p.setOpacity(1);
    // SourceIn keeps the alpha gathered so far and replaces the colour, which turns the smear
    // white.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(mask.rect(), Qt::white);
    p.end();
    glows.insert(key, mask);
    return mask;
}

}  // namespace

void drawWithHoverGlow(QPainter& painter, bool hovering, const QRectF& rect, const QImage& image,
                       double opacity) {
    painter.save();
    // The offset of 3 must match the padding in glowOf(). The glow is drawn before the opacity is
    // set, so a faint image does not dim it.
    if (hovering) painter.drawImage(rect.topLeft() - QPointF(3, 3), glowOf(image));
    painter.setOpacity(opacity);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(rect, image);
    painter.restore();
}

QImage ContentSyncCell::syncImage(int angle) {
    return rotatedSyncImage(angle);
}

QImage ContentSyncCell::syncImage(int angle, int height) {
    const QImage whole = syncImage(angle);
    if (height <= 0 || whole.height() <= height) return whole;
    static QHash<qint64, QImage> fitted;
    // Height goes above bit 16 and the angle, brought into 0 to 359, below it, so keys cannot
    // collide: -30 becomes 330, the same entry as 330 itself.
    const qint64 key = (qint64(height) << 16) | (((angle % 360) + 360) % 360);
    const auto it = fitted.constFind(key);
    if (it != fitted.constEnd()) return *it;
    const QImage image = whole.scaledToHeight(height, Qt::SmoothTransformation);
    fitted.insert(key, image);
    return image;
}

void ContentSyncCell::drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view) {
    drawInteriorWithFrame(painter, frame, view);
}

void ContentSyncCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame, QWidget*) {
    if (!delegate_) return;
    ContentTableRow* row = delegate_->contentTableRow(row_, isFolder_);
    if (!row) return;
    if (!row->isMasterSelected && !row->isSeparatorRow)
        painter.fillRect(frame, colorWithContrastWhite(32.0 / 255.0, 0.5));
    const bool canSync = row->canTakeSyncAction(false);
    double opacity = 1.0;
    int angle = 0;
    bool glow = false;
    // An unwatched row shows arrows only when hovered and syncable; a watched row in step shows
    // them at 0.15, or not at all when conflicted.
    if (!row->isWatched) {
        if (!mouseInside_ || !canSync) return;
        glow = true;
    } else if (row->needsSync()) {
        glow = canSync;
    } else {
        if (row->parsedName.isConflicted()) return;
        opacity = 0.15;
        // Each animation step turns the arrows by 30 degrees, so step 13 gives 390 and wraps to
        // 30.
        if (row->syncProgress > 0 && row->syncAnimatingStep != 0 && !row->syncComplete)
            angle = (row->syncAnimatingStep * 30) % 360;
    }
    // Leaves 2 pixels of the row height free; a frame of 2 pixels or less gets the image unscaled.
    const QImage image = syncImage(angle, int(frame.height()) - 2);
    const QRectF at = getCenteredRectNoScaling(frame, image.width(), image.height());
    drawWithHoverGlow(painter, glow && mouseInside_, at, image, opacity);
}
