/*
 * Holds what the server cells share: thumbnail layers, the aspect ratio, redraw requests, drag
 * images and information text. Changing the server or calling setAllDirty sets a flag, and the
 * next drawInteriorWithFrame turns it into an empty current size before the base class draws.
 * Thumbnail sizes decide the aspect ratio; a whole-server cell stores it by server name in one map
 * shared by the cells and in the user defaults, where isAspect_16x9 finds it again. The server
 * object is held by plain pointer and may be null.
 */
#include "status/KeloRemoteCell.h"

#include "foundation/OmLog.h"
#include "hud/theme/KeloUIAttributes.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/keloLayerProgressRec.h"
#include "status/KeloCellHost.h"
#include "status/ServersUI.h"
#include "status/StatusConstants.h"
#include "status/StatusTabServices.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QVariantMap>

#include <cmath>
#include <cstring>

namespace {

// Server name -> 16:9, read once from the user defaults and written back whole.
QVariantMap& aspectRatios() {
    static QVariantMap ratios =
        UserDefaults::standard().object(QString::fromLatin1(kAspectRatioForKeloKey)).toMap();
    return ratios;
}

// The length is capped at the array's capacity, so a name that fills the array without a closing
// zero is still read within bounds.
QString cString(const char* bytes, size_t capacity) {
    return QString::fromUtf8(bytes, qsizetype(strnlen(bytes, capacity)));
}

}  // namespace

KeloRemoteCell::KeloRemoteCell() = default;
KeloRemoteCell::~KeloRemoteCell() = default;

// A layer belongs to a part through the address of its CellRect. The part's own layer is used
// first, then one without an owner, and only then is a new one made, so the host's list grows only
// when no layer is free.
void KeloRemoteCell::drawThumbnailInCellRect(const thumbref* thumb, const CellRect* cellRect,
                                             const QColor& fill, const QColor& square) {
    KeloCellHost* host = view();
    if (!host || !cellRect) return;
    auto& layers = host->thumbLayers();
    KeloThumbLayer* layer = nullptr;
    for (const auto& candidate : layers)
        if (candidate->owningCellRect() == cellRect) layer = candidate.get();
    if (!layer) {
        for (auto it = layers.rbegin(); it != layers.rend(); ++it)
            if (!(*it)->owningCellRect()) {
                layer = it->get();
                break;
            }
        if (!layer) {
            OmLogNoFlood(kOmLogDebug, "  creating new sublayer index %d, prev layer count %lu\n",
                         int(layers.size()), (unsigned long)layers.size());
            layers.push_back(std::make_unique<KeloThumbLayer>(int32_t(layers.size())));
            layer = layers.back().get();
        }
        // A reused layer may still hold another part's picture, so it is hidden and emptied before
        // it changes owner.
        layer->setHidden(true);
        layer->setContents(QImage());
        layer->setOwningCellRect(cellRect);
    }
    const QRectF r = cellRect->rect();
    QRectF frame = viewRect(r);
    if (square.isValid()) {
        const double side = 0.6 * r.height();
        frame = QRectF(frame.center().x() - side / 2, frame.center().y() - side / 2, side, side);
    }
    if (layer->frame() != frame) layer->setFrame(frame);
    layer->setBackgroundColor(fill);
    layer->setHidden(false);
    if (!square.isValid() && thumb && !thumb->image.isNull()) {
        layer->setContents(thumb->image);
    } else {
        // No picture: neither contents nor background, so the place stays empty.
        layer->setContents(QImage());
        layer->setBackgroundColor(QColor());
    }
}

// Invalidates the view's whole visible area, not just this cell's frame. Without a view only the
// flags are set, and they take effect at the next draw.
void KeloRemoteCell::setAllDirty() {
    makeDirty();
    for (const auto& r : rectlist()) r->makeDirty();
    forceTotalRedraw_ = true;
    if (view()) view()->setNeedsDisplayInRect(view()->visibleRect());
}

// Each thumbnail with a picture and a usable size votes. The limit of 1.4 lies between the two
// shapes: 640 x 480 gives 1.33 and votes 4:3, 1920 x 1080 gives 1.78 and votes 16:9. One wide vote
// outweighs a narrow one, and without votes the ratio stays as it was.
void KeloRemoteCell::updateAspectRatio() {
    bool vote16x9 = false;
    bool vote4x3 = false;
    for (const thumbref* thumb : {getThumbNail(), getThumbNail2()}) {
        // A size the server cannot mean (negative, not a number) does not vote.
        const QSizeF& original = thumb ? thumb->originalSize : QSizeF();
        // Written as !(x > 0) because every comparison with NaN is false, so this form rejects NaN
        // too.
        if (!thumb || thumb->image.isNull() || !(original.height() > 0) || !(original.width() > 0))
            continue;
        const float r = float(original.width() / original.height());
        if (double(r) > 1.4)
            vote16x9 = true;
        else
            vote4x3 = true;
    }
    bool changed = false;
    if (vote16x9) {
        if (!isAspect_16x9_) {
            setIsAspect_16x9(true);
            thumbAspect_ = 16.0f / 9.0f;
            changed = true;
        }
    } else if (vote4x3 && isAspect_16x9_) {
        setIsAspect_16x9(false);
        thumbAspect_ = 4.0f / 3.0f;
        changed = true;
    }
    if (!changed) return;
    setAllDirty();
    if (isWholeServer() && view()) view()->setNeedsLayout(true);
}

// Also refreshes the cached flag that updateAspectRatio and setIsAspect_16x9 compare against. A
// cell without a server, or a server with no stored ratio, counts as 4:3.
bool KeloRemoteCell::isAspect_16x9() {
    isAspect_16x9_ = keloObject_ && aspectRatios().value(keloObject_->name()).toBool();
    return isAspect_16x9_;
}

void KeloRemoteCell::setIsAspect_16x9(bool is16x9) {
    // Only a real change in a whole-server cell reaches the user defaults; a layer cell changes
    // just its own flag. The test needs the old flag, so the assignment comes last.
    if (is16x9 != isAspect_16x9_ && isWholeServer() && keloObject_) {
        QVariantMap& ratios = aspectRatios();
        ratios.insert(keloObject_->name(), is16x9);
        UserDefaults::standard().setObject(QString::fromLatin1(kAspectRatioForKeloKey), ratios);
        UserDefaults::standard().synchronize();
    }
    isAspect_16x9_ = is16x9;
}

// The result is the thumbnail width plus the larger of that width and the sample time text, plus
// 60. Height 90 gives a thumbnail width of 160: a text of 150 makes 380, one of 200 makes 420. The
// font grows at heights 55 and 80.
int KeloRemoteCell::widthForThumbHeight(int height, float aspect) {
    (void)aspect;  // the cell is as wide as a 16:9 thumbnail, whatever the aspect
    const KeloUIAttributes* attributes = KeloUIAttributes::attributes();
    const int size = height < 55   ? attributes->tinyFontSize()
                     : height < 80 ? attributes->smallFontSize()
                                   : attributes->mediumFontSize();
    const int w = int(std::trunc(double(height) * 16.0 / 9.0));
    QFont font = qGuiApp ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont();
    font.setPixelSize(size);
    const int t = int(std::trunc(QFontMetricsF(font).horizontalAdvance(
        QStringLiteral("Len:  88:88:88:88   Pos: 88:88:88:88 "))));
    return (t > w ? t + w : 2 * w) + 60;
}

void KeloRemoteCell::drawInteriorWithFrame(QPainter& view, const QRectF& frame,
                                           KeloCellHost* host) {
    if (forceTotalRedraw_) {
        // Cleared before drawing, so a request made during the draw is kept for the next one.
        forceTotalRedraw_ = false;
        setCurrSize(QSizeF());
    }
    KeloImageCell::drawInteriorWithFrame(view, frame, host);
}

void KeloRemoteCell::setKeloObject(KeloObject* kelo) {
    keloObject_ = kelo;
    labelText_ = StatusTabServices::instance()->screenNameForKeloObject(kelo);
    forceTotalRedraw_ = true;
    redisplay(view(), frame());
}

// A part without a positive width means the whole cell. The image is at least 1 x 1, because
// QPainter cannot paint on a null image, and it stays transparent when the cell has no drawn layer
// yet.
QImage KeloRemoteCell::imageForDragging(float alpha, const QRectF& part) const {
    const bool whole = !(part.width() > 0);
    const QSizeF size = whole ? currSize() : part.size();
    const QSize pixels = size.toSize();
    QImage image(pixels.isEmpty() ? QSize(1, 1) : pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (layer().isNull()) return image;
    QPainter painter(&image);
    // NaN would pass through std::clamp unchanged, so an alpha that is not finite is replaced by
    // full opacity first.
    painter.setOpacity(std::isfinite(alpha) ? std::clamp(double(alpha), 0.0, 1.0) : 1.0);
    // Shifts the drawn layer so that the part's corner falls on the image's origin: a part at (40,
    // 10) in the layer draws it from (-40, -10).
    const QPointF origin = whole ? QPointF(0, 0) : -layerRect(part).topLeft();
    painter.drawImage(QRectF(origin, currSize()), layer());
    return image;
}

QString KeloRemoteCell::appendLayerInfo(const keloLayerProgressRec* rec,
                                        const QString& text) const {
    QString result = text;
    // A layer counts as idle without a record, at level 0 or with bit 0x100 clear; nothing more is
    // said about it then.
    if (!rec || rec->level == 0 || !(rec->flags & 0x100)) return result + QStringLiteral("\n-Idle");
    const QString media = cString(rec->texname, sizeof rec->texname);
    // The media number is shown as its two low bytes, high byte first: 0x0203 reads "002.003".
    if (!media.isEmpty())
        result += QString::asprintf("\n-Media: %03d.%03d\n  ", int((rec->media >> 8) & 255),
                                    int(rec->media & 255)) +
                  media;
    // With the low seven bits clear the flags section is left out. Flags 0x144 give "Playing
    // Audio" and "Had Error", while 0x101 gives "Not Playing Audio" and "No Errors".
    if ((rec->flags & 127) == 0) return result;
    result += QStringLiteral("\n-Flags:");
    if ((rec->flags & 0x1) && (rec->flags & 0x4))
        result += QStringLiteral("\n ✓\tCannot play audio due to playmode!");
    else if (rec->flags & 0x4)
        result += QStringLiteral("\n ✓\tPlaying Audio");
    else
        result += QStringLiteral("\n\tNot Playing Audio");
    result +=
        (rec->flags & 0x40) ? QStringLiteral("\n ✓\tHad Error") : QStringLiteral("\n\tNo Errors");
    return result;
}

QString KeloRemoteCell::appendServerInfo(const QString& text) {
    QString result = text;
    if (!keloObject_) return result + QStringLiteral("\n• Not Found on Network");
    QString version = ServersUI::daemonVersionForKelo(keloObject_, false);
    if (version.isNull()) version = QStringLiteral("Kelo Daemon version unknown");
    // A server that is not running but has an address still gets its variant and daemon version;
    // address 0 is reported like a missing server.
    if (!isRunning_) {
        if (keloObject_->address() == 0) return result + QStringLiteral("\n• Not Found on Network");
        return result +
               QStringLiteral("\n- %1\n• Not Running\n%2").arg(keloObject_->keloVariant(), version);
    }
    if (keloObject_->isInWindow()) result += QStringLiteral("\n• Window Mode");
    result += QStringLiteral("\n- %1\n- %2 profile")
                  .arg(keloObject_->keloVariant(), keloObject_->profileName());
    result += QStringLiteral("\n- Layers: %1").arg(keloObject_->layerCount());
    // Stands in until the polled preference carries a "_value", which then replaces it.
    int universe = keloObject_->valueFor(3).toInt();
    const auto polled = keloObject_->addPolledPref(QStringLiteral("DMX_Univ"), nullptr, 1);
    if (polled && polled->contains(QStringLiteral("_value")))
        universe = polled->value(QStringLiteral("_value")).toInt();
    result += QStringLiteral("\n- Universe: %1").arg(universe);
    return result + QStringLiteral("\n") + version;
}

// A DMX master number wins over a mix number, and both over the layer. A whole-server cell
// therefore yields "layer" with 0. Either pointer may be null if the caller needs only the other
// value.
void KeloRemoteCell::getTypeKey(QString* key, int* number) const {
    QString k;
    int n = 0;
    if (DMX_MasterNumber_ != 0) {
        k = QStringLiteral("DMX_Master");
        n = DMX_MasterNumber_;
    } else if (mixNumber_ != 0) {
        k = QStringLiteral("mix");
        n = mixNumber_;
    } else {
        k = QStringLiteral("layer");
        n = layerNumber_;
    }
    if (key) *key = k;
    if (number) *number = n;
}

bool KeloRemoteCell::isVisibleInView() const {
    KeloCellHost* host = view();
    return host && host->hasWindow() && frame().intersects(host->visibleRect());
}
