#include "settings/KeloJoystickImages.h"

#include "graphics/ImageUtilCategory.h"

#include "hud/theme/HUDGradient.h"
#include "hud/theme/HUDTheme.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// Drawn at the controls' usual size and stretched to each: a dark box with a
// groove along its middle, the slider's track in the HUD.
QImage joyTrack(const HUDTheme& t) {
    QImage image = blankImage({120, 18});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(0.5, 0.5, 119, 17), 3, 3);
    p.fillPath(box, t.sliderTrackColor().darker(140));
    p.setPen(QPen(t.darkerStrokeColor(), 1));
    p.drawPath(box);
    QPainterPath groove;
    groove.addRoundedRect(QRectF(4.5, 7.5, 111, 3), 1.5, 1.5);
    p.fillPath(groove, t.darkerStrokeColor());
    p.setPen(QPen(t.sliderTrackColor(), 1));
    p.drawLine(QPointF(5, 11.5), QPointF(115, 11.5));
    return image;
}

// The slider's knob in its gradient, upright, with a light grip line down its
// middle so that its place reads at a glance.
QImage joyThumb(const HUDTheme& t) {
    QImage image = blankImage({11, 14});
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(0, 0, 11, 14), 3, 3);
    p.fillPath(outer, t.darkerStrokeColor());
    QPainterPath inner;
    inner.addRoundedRect(QRectF(1, 1, 9, 12), 2, 2);
    const HUDGradient gradient = t.knobColor();
    if (gradient.isNull())
        p.fillPath(inner, t.strokeColor());
    else
        gradient.drawInBezierPath(p, inner, 90);
    p.setPen(QPen(t.textColor(), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5.5, 4), QPointF(5.5, 10));
    return image;
}

QPixmap drawnJoyImage(const QString& name) {
    const HUDTheme& t = *theme();
    if (name == u"joytrack.png") return QPixmap::fromImage(joyTrack(t));
    if (name == u"joythumb.png") return QPixmap::fromImage(joyThumb(t));
    return {};
}

}  // namespace

QPixmap KeloJoystickImages::imageNamed(const QString& name) {
    static QHash<QString, QPixmap> cache;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.insert(name, drawnJoyImage(name));
    return it.value();
}
