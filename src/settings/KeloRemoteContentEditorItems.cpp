// The content editor's keys by kind: model info, motions, new topographies,
// the camera's orbit and x/y link, and the multihead set-up.

#include "settings/KeloRemoteContentEditor.h"

#include "serverlink/KeloObject.h"

#include <QtMath>

#include <cmath>

namespace {

// An absent value gives one empty part, not an empty list, so callers test the size before they
// take an element.
QStringList numberParts(const QVariant& v) {
    return v.toString().split(QLatin1Char(','));
}

}  // namespace

// In kind 1 the key "mask" becomes "modelinfo/mask"; in the other kinds it stays "mask" at the top
// of the item.
QString KeloRemoteContentEditor::modelInfoPath(const QString& key) const {
    return currentDomain_ == 1 ? QStringLiteral("modelinfo/") + key : key;
}

// A camera record at the top of the item wins over one inside "modelinfo". Only the record is
// looked for, not the key, so a path comes back even for a value that is not set yet. Without a
// record the path is empty, which setValueAtPath refuses.
QString KeloRemoteContentEditor::cameraPath(const QString& key) const {
    if (currentObject_.value(QStringLiteral("camera")).typeId() == QMetaType::QVariantMap)
        return QStringLiteral("camera/") + key;
    const QVariantMap info = currentObject_.value(QStringLiteral("modelinfo")).toMap();
    if (info.value(QStringLiteral("camera")).typeId() == QMetaType::QVariantMap)
        return QStringLiteral("modelinfo/camera/") + key;
    return {};
}

// Goes on only while the value in hand is a map, so a missing record or a plain text on the way
// ends in an invalid value.
QVariant KeloRemoteContentEditor::valueAtPath(const QString& path) const {
    QVariant v = currentObject_;
    for (const QString& part : path.split(QLatin1Char('/'))) {
        if (v.typeId() != QMetaType::QVariantMap) return {};
        v = v.toMap().value(part);
    }
    return v;
}

// Maps are values, so the records on the path are copied into a chain, the innermost copy is
// changed, and each is put back into the one above it. For "modelinfo/camera/fov" the chain is
// item, modelinfo, camera. Sending the item is left to the callers.
bool KeloRemoteContentEditor::setValueAtPath(const QString& path, const QVariant& value) {
    if (!hasCurrentObject_ || path.isEmpty()) return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    std::vector<QVariantMap> chain{currentObject_};
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QVariant next = chain.back().value(parts[i]);
        // An intermediate record is made empty on first write.
        if (next.isValid() && next.typeId() != QMetaType::QVariantMap) return false;
        chain.push_back(next.toMap());
    }
    // An invalid value means removal; a valid but empty text is stored.
    if (value.isValid())
        chain.back().insert(parts.last(), value);
    else
        chain.back().remove(parts.last());
    for (size_t i = chain.size() - 1; i > 0; --i)
        chain[i - 1].insert(parts[qsizetype(i - 1)], chain[i]);
    // Reached only once the chain is complete, so a false return leaves the item as it was.
    currentObject_ = chain.front();
    refreshText();
    return true;
}

// True when "no_depth" is present and reads as 0; without the key the answer is false.
bool KeloRemoteContentEditor::noDepth() const {
    const QVariant v = valueAtPath(modelInfoPath(QStringLiteral("no_depth")));
    return v.isValid() && v.toString().toInt() == 0;
}

// Writes the two states noDepth() tells apart: "0" for on, no key for off.
void KeloRemoteContentEditor::setNoDepth(bool on) {
    setValueAtPath(modelInfoPath(QStringLiteral("no_depth")),
                   on ? QVariant(QStringLiteral("0")) : QVariant());
}

// A text that validateMediaNumber accepts is stored in the form it returned; a refused one ends
// here before anything is written.
bool KeloRemoteContentEditor::setMask(const QString& text) {
    const auto index = text.isEmpty() ? std::nullopt : validateMediaNumber(text);
    if (!text.isEmpty() && !index) return false;
    return setValueAtPath(modelInfoPath(QStringLiteral("mask")),
                          index ? QVariant(*index) : QVariant());
}

// The new motion goes right after the selected one, or to the end when the selection is out of
// range: with three motions, 0 gives place 1 and -1 gives place 3.
void KeloRemoteContentEditor::addMotion(int selected) {
    const QString path = modelInfoPath(QStringLiteral("controls"));
    QVariantList motions = valueAtPath(path).toList();
    const QVariantMap motion{
        {"parameter", "position"}, {"source", "CONST"}, {"scale", "1.0"}, {"vector", "0,0,0"}};
    const qsizetype at = selected >= 0 && selected < motions.size() ? selected + 1 : motions.size();
    motions.insert(at, motion);
    setValueAtPath(path, motions);
}

// Once the last motion is gone the "controls" key is removed too, so no empty list stays behind.
void KeloRemoteContentEditor::deleteMotion(int index) {
    const QString path = modelInfoPath(QStringLiteral("controls"));
    QVariantList motions = valueAtPath(path).toList();
    if (index < 0 || index >= motions.size()) return;
    motions.removeAt(index);
    setValueAtPath(path, motions.isEmpty() ? QVariant() : QVariant(motions));
}

QVariantList KeloRemoteContentEditor::motions() const {
    return valueAtPath(modelInfoPath(QStringLiteral("controls"))).toList();
}

// Titles count from 1: a record from addMotion at index 0 reads "1: position". The number is
// filled in first, so a percent sign in the parameter is not taken for a place marker.
QString KeloRemoteContentEditor::motionTitle(int index, const QVariantMap& motion) {
    const QVariant parameter = motion.value(QStringLiteral("parameter"));
    return QStringLiteral("%1: %2").arg(index + 1).arg(
        parameter.isValid() ? parameter.toString() : QStringLiteral("unknown"));
}

// At either end nothing is written and the index comes back unchanged: 0 moved up would be -1, so
// 0 is returned.
int KeloRemoteContentEditor::moveMotion(int index, bool up) {
    QVariantList list = motions();
    if (index < 0 || index >= list.size()) return index;
    const int to = up ? index - 1 : index + 1;
    if (to < 0 || to >= list.size()) return index;
    list.move(index, to);
    setValueAtPath(modelInfoPath(QStringLiteral("controls")), list);
    return to;
}

// Answers false without writing when the key already has this value, or when the key to remove is
// not there.
bool KeloRemoteContentEditor::setMotionValue(int index, const QString& key, const QVariant& value) {
    QVariantList list = motions();
    if (index < 0 || index >= list.size()) return false;
    QVariantMap motion = list[index].toMap();
    if (motion.contains(key) == value.isValid() && motion.value(key) == value) return false;
    if (value.isValid())
        motion.insert(key, value);
    else
        motion.remove(key);
    list[index] = motion;
    return setValueAtPath(modelInfoPath(QStringLiteral("controls")), list);
}

// Existing text wins over `initial`, and a short list is filled up with "0": element 2 set to "5"
// in an empty text gives "0,0,5".
bool KeloRemoteContentEditor::setMotionElement(int index, const QString& key, int element,
                                               const QString& value, const QString& initial) {
    const QVariantList list = motions();
    if (index < 0 || index >= list.size() || element < 0 || element > 2) return false;
    const QVariant old = list[index].toMap().value(key);
    const QString text = old.isValid() ? old.toString() : initial;
    QStringList parts = text.isEmpty() ? QStringList() : text.split(QLatin1Char(','));
    while (parts.size() <= element) parts.append(QStringLiteral("0"));
    parts[element] = value;
    return setMotionValue(index, key, parts.join(QLatin1Char(',')));
}

// The names in `types` stand in the order of the case numbers below. `cols` and `rows` count for
// the mesh only: 4 and 3 give "meshsize" "4,3".
QVariantMap KeloRemoteContentEditor::newTopographyItem(int typeIndex, int cols, int rows,
                                                       bool vertical) {
    static const char* const types[] = {"rect", "disc",   "cylinder", "multimodel",
                                        "mesh", "sphere", "pixrect"};
    if (typeIndex < 0 || typeIndex > 6) return {};
    QVariantMap info{{"emissive", "1"}, {"fixed", "1"}};
    QVariantMap item{{"type", types[typeIndex]}};
    switch (typeIndex) {
        case 0:
            item.insert("size", "1,1,0");
            break;
        case 1:
            item.insert("angle", "360,0");
            item.insert("size", "1,1,0");
            break;
        case 2:
            item.insert("angle", "360,0");
            item.insert("size", "1,1,1");
            break;
        case 3:
            item.insert("models", QVariantList());
            break;
        case 4:
            item.insert("size", "1,1,0");
            item.insert("meshsize", QStringLiteral("%1,%2").arg(cols).arg(rows));
            item.insert("mesh", QVariantMap());
            break;
        case 5:
            item.insert("size", "1,1,1");
            break;
        case 6:
            item.insert("position", "0,0");
            item.insert("origin", "4");
            item.insert("size", "100,100,0");
            info.insert("no_depth", "0");
            break;
    }
    item.insert("modelinfo", info);
    if (vertical && typeIndex != 3) item.insert("vertical", "1");
    return item;
}

// The bearing runs from the z axis towards x: x = 3 and z = 4 give about 36.87 degrees and
// distance 5. setOrbit goes the other way.
QPointF KeloRemoteContentEditor::orbitForEye(double x, double z) {
    // atan2 keeps the quadrant and answers 0 for an eye on the axis, where
    // atan(x / z) would divide by zero.
    return {qRadiansToDegrees(std::atan2(x, z)), std::hypot(x, z)};
}

// Keeps the eye's height y, or takes 0 when there is none. Bearing 90 and distance 5 at height 1
// give "5.000000,1.000000,0.000000".
void KeloRemoteContentEditor::setOrbit(double bearing, double distance) {
    const QString path = cameraPath(QStringLiteral("camera"));
    if (path.isEmpty() || !std::isfinite(bearing) || !std::isfinite(distance)) return;
    const QStringList eye = numberParts(valueAtPath(path));
    const double y = eye.size() > 1 ? eye[1].toDouble() : 0;
    const double r = qDegreesToRadians(bearing);
    // QString::asprintf writes a decimal point whatever the locale; a decimal comma would break
    // the comma list.
    setValueAtPath(
        path, QString::asprintf("%f,%f,%f", distance * std::sin(r), y, distance * std::cos(r)));
    sendItem(false);
}

// The link is the eye's offset from the look-at point in x and y: eye "1,2,5" and look-at
// "0,0.5,0" store "1.000000,1.500000".
void KeloRemoteContentEditor::setXYLink(bool on) {
    const QString link = cameraPath(QStringLiteral("xy_link"));
    if (link.isEmpty()) return;
    if (!on) {
        setValueAtPath(link, QVariant());
    } else {
        const QStringList eye = numberParts(valueAtPath(cameraPath(QStringLiteral("camera"))));
        const QStringList at = numberParts(valueAtPath(cameraPath(QStringLiteral("lookat"))));
        const auto n = [](const QStringList& l, int i) {
            return i < l.size() ? l[i].toDouble() : 0.0;
        };
        setValueAtPath(link,
                       QString::asprintf("%f,%f", n(eye, 0) - n(at, 0), n(eye, 1) - n(at, 1)));
    }
    sendItem(false);
}

void KeloRemoteContentEditor::moveCameraAxis(bool eye, int axis, double value) {
    if (axis < 0 || axis > 1 || cameraPath(QStringLiteral("camera")).isEmpty()) return;
    const QString moved = eye ? QStringLiteral("camera/camera") : QStringLiteral("camera/lookat");
    setEditValue(QString::asprintf("%f", value), axis, moved, QStringLiteral("0,0,0"));
    const QStringList link = numberParts(valueAtPath(cameraPath(QStringLiteral("xy_link"))));
    bool ok0 = false, ok1 = false;
    const double d[2] = {link.size() >= 2 ? link[0].toDouble(&ok0) : 0,
                         link.size() >= 2 ? link[1].toDouble(&ok1) : 0};
    // Both link numbers must parse, or the other point stays. With an x link of 1, an eye moved to
    // 3 asks for look-at 2, and a look-at moved to 3 asks for eye 4.
    if (link.size() >= 2 && ok0 && ok1) {
        const QString other =
            eye ? QStringLiteral("camera/lookat") : QStringLiteral("camera/camera");
        setEditValue(QString::asprintf("%f", eye ? value - d[axis] : value + d[axis]), axis, other,
                     QStringLiteral("0,0,0"));
    }
    sendItem(false);
}

// The texture takes the size in "mix_size", trimmed so that "1920, 1080" reads too. Without a
// positive width there, both numbers come from the server's screen 0.
void KeloRemoteContentEditor::setupMultihead() {
    KeloObject* k = kelo();
    if (!k || !k->isRunning() || !hasCurrentObject_) return;
    const QStringList mix = numberParts(currentObject_.value(QStringLiteral("mix_size")));
    int w = mix.size() >= 2 ? mix[0].trimmed().toInt() : 0;
    int h = mix.size() >= 2 ? mix[1].trimmed().toInt() : 0;
    if (w <= 0) {
        const QSize screen = k->sizeOfScreen(0);
        w = screen.width();
        h = screen.height();
    }
    const QVariantMap topo{{"type", "rect"},
                           {"vertical", "1"},
                           {"size", "2,2"},
                           {"texsize", QString::asprintf("%d, %d", w, h)},
                           {"texrect", QStringLiteral("0, 0, %1, %2").arg(w).arg(h)}};
    setEditItemForKey(QStringLiteral("multihead"), QVariantList{QVariantMap{{"topo", topo}}});
    sendItem(false);
}
