/*
 * Turns a plist document of screens and their controls into vertex and index arrays, and has them
 * drawn through OpenGL. A draw call loads the document into the slot's state, compiles the chosen
 * configuration on first use, collects the inputs (record fields and DMX bytes) and lets Builder
 * rebuild the arrays only when those inputs differ from the ones they were built from. The same
 * compile and build steps can run ahead of time: multiscreenAheadInputs takes a copy of the
 * inputs, multiscreenPrepare builds from that copy without touching the state, and
 * multiscreenAdopt moves the result into the state. Loading a document discards the compiled
 * configurations, so pointers and references into them last only until the next load.
 */
#include "imageremap/MultiScreenState.h"

#include "foundation/OmLog.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The numbers are the parameter values that Builder::evaluate switches on, so an entry added here
// does nothing until it has a case there. Readers find the end by the null name, not by the
// number, since 0 is also a real parameter.
const p_desc kParameters[] = {
    {0, "Texture X Pos"},
    {1, "Texture Y Pos"},
    {2, "X Position"},
    {3, "Y Position"},
    {4, "Dimmer"},
    {5, "Opacity"},
    {10, "Tex Rot 90"},
    {11, "Tex Flip"},
    {12, "Enable"},
    {14, "Abort"},
    {16, "Texture Gain"},
    {17, "Position Gain"},
    {18, "Tex Rotate"},
    {19, "X Rotate"},
    {20, "Y Rotate"},
    {21, "Z Rotate"},
    {22, "Tex Scale"},
    {24, "Repeat Count"},
    {25, "Repeat X Dist"},
    {26, "Repeat Y Dist"},
    {27, "Repeat tX Dist"},
    {28, "Repeat tY Dist"},
    {29, "Repeat X/tX"},
    {30, "Repeat Y/tY"},
    {31, "Red"},
    {32, "Green"},
    {33, "Blue"},
    {35, "RGB"},
    {34, "RGBW"},
    {40, "Opacity (Global)"},
    {41, "Origin X"},
    {42, "Origin Y"},
    {43, "Expand"},
    {0, nullptr},
};

constexpr double kTwoPi = 6.283185307179586;
// A Repeat Count control can ask for any number of copies; beyond these a
// frame would take seconds and gigabytes, so the copies stop here.
constexpr int kMaxRepeat = 1024;
// The most vertices one drawing call builds (36 MB of vertex records).
constexpr size_t kMaxVertices = size_t(1) << 20;
constexpr char kDiskFile[] = "MultiScreenData.plist";

// Converts by truncating toward zero and clamping, because casting a double outside the int32
// range is undefined in C++. The first test is written negated so that NaN also lands there and
// becomes 0. For example 3.9 gives 3, and 1e12 gives 2147483647.
int32_t toInt(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : std::numeric_limits<int32_t>::min();
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

// Bytes a format reads; 0 for formats outside the table.
int formatWidth(int32_t format) {
    switch (format) {
        case 0:
            return 4;
        case 1:
        case 5:
            return 2;
        case 2:
        case 3:
        case 4:
            return 1;
        default:
            return 0;
    }
}

// The raw value evaluate uses when a control's bytes cannot be read. It still goes through scale,
// offset and limits, so for the formats that give 0 here the control falls back to its offset.
int32_t fixedRaw(int32_t format) {
    switch (format) {
        case 1:
            return 32512;
        case 3:
            return 128;
        case 4:
            return 127;
        default:
            return 0;
    }
}

// Multi-byte values have their high byte first. Formats 1, 3 and 4 subtract a midpoint to give
// signed values: in format 1 the bytes 128, 0 give 32768 - 32768 = 0, and 0, 0 gives -32768. The
// caller must have checked that the bytes exist.
int32_t decode(int32_t format, const uint8_t* p) {
    switch (format) {
        case 0:
            return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                           uint32_t(p[3]));
        case 1:
            return int32_t(uint32_t(p[0]) << 8 | p[1]) - 32768;
        case 2:
            return p[0];
        case 3:
            return int32_t(p[0]) - 128;
        case 4:
            return int32_t(p[0]) - 127;
        case 5:
            return int32_t(uint32_t(p[0]) << 8 | p[1]);
        default:
            return 0;
    }
}

// Asks the host for a folder with operation 13 and reads the document from there. No folder or a
// file that cannot be opened gives null silently; a file that opens but does not parse or validate
// is logged as well. loadConfigs takes null as an empty document.
PlistNode::Ptr readDiskDocument(void* host, multiscreen_callback callback) {
    QString folder;
    if (callback) callback(host, &folder, 13);
    if (folder.isEmpty()) return nullptr;
    QFile file(folder + QLatin1Char('/') + QLatin1String(kDiskFile));
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    QString why;
    PlistNode::Ptr doc = PlistNode::read(file.readAll(), &why);
    if (!doc || !doc->isDictionary() || !MultiScreenDocument::validate(*doc, &why)) {
        OmLogNoFlood(kOmLogError, "[ImageRemap] %s refused: %s", qPrintable(file.fileName()),
                     qPrintable(why));
        return nullptr;
    }
    return doc;
}

// One pass over the control's entries: thousands of controls are read on
// every load, and a lookup per key would be most of that time.
MultiScreenControl compileControl(const PlistNode& c) {
    MultiScreenControl k;
    for (const auto& entry : c.entries()) {
        const auto& key = entry.first;
        const auto& node = entry.second;
        // By length first: most keys are then told apart without a compare.
        auto is = [&key](QLatin1String name) { return key == name; };
        // A new key must go under the case for its exact length or it is never matched. Keys
        // missing from the entry leave the defaults of MultiScreenControl in place.
        switch (key.size()) {
            case 5:
                if (is(QLatin1String("scale"))) k.scale = node->toDouble();
                break;
            case 6:
                if (is(QLatin1String("format")))
                    k.format = toInt(double(node->toInteger()));
                else if (is(QLatin1String("offset")))
                    k.offset = float(node->toDouble());
                break;
            case 7:
                if (is(QLatin1String("address"))) {
                    k.address = node->toInteger();
                } else if (is(QLatin1String("min_max"))) {
                    // The pair is stored as a point: x is the lower limit and y the upper one.
                    // Both being 0 means no limits to evaluate.
                    const QPointF mm = MultiScreenDocument::pointFromNode(node);
                    k.min = mm.x();
                    k.max = mm.y();
                }
                break;
            case 8:
                if (is(QLatin1String("universe"))) k.universe = toInt(double(node->toInteger()));
                break;
            case 9:
                if (is(QLatin1String("parameter"))) k.parameter = toInt(double(node->toInteger()));
                break;
            case 11:
                if (is(QLatin1String("layerstride"))) k.layerstride = node->toInteger();
                break;
            default:
                break;
        }
    }
    return k;
}

// A node with a vertices array becomes a polygon, any other a rectangle with activeRect, texRect
// and z-position. Only the fields of the chosen kind are filled in.
MultiScreenScreen compileScreen(const PlistNode::Ptr& node) {
    MultiScreenScreen s;
    // A borrowed pointer that serves as the screen's identity: addScreen compares it with the
    // record's highlight. Highlighting therefore works only if the screen was compiled from the
    // very node the host points to, not from an equal copy.
    s.node = node.get();
    const PlistNode& d = *node;
    s.ortho = d.integerValue(QStringLiteral("ortho"), 0) != 0;
    if (const PlistNode::Ptr vertices = d.value(QStringLiteral("vertices"));
        vertices && vertices->isArray()) {
        s.polygon = true;
        s.tmode = toInt(double(d.integerValue(QStringLiteral("tmode"), 0)));
        s.vertices.reserve(size_t(vertices->count()));
        // Entries that are not strings or do not parse are skipped, so s.vertices can be shorter
        // than the array and its positions can differ from the document's. The marked vertex is
        // therefore looked up in the node itself.
        for (const PlistNode::Ptr& v : vertices->items())
            if (v->isString())
                if (auto vx = MultiScreenDocument::vertexFromString(v->toString()))
                    s.vertices.push_back(*vx);
        if (const PlistNode::Ptr index = d.value(QStringLiteral("vertexindex")))
            s.marked = MultiScreenDocument::vertexAt(d, toInt(double(index->toInteger())));
    } else {
        s.activeRect = MultiScreenDocument::rectFromNode(d.value(QStringLiteral("activeRect")));
        s.texRect = MultiScreenDocument::rectFromNode(d.value(QStringLiteral("texRect")));
        s.z = float(d.doubleValue(QStringLiteral("z-position"), 0));
    }
    // The centres stay unset when their keys are absent, which is different from a centre at 0, 0:
    // rotation() and polygon() then choose a centre of their own.
    if (d.contains(QStringLiteral("tcentre")))
        s.tcentre = MultiScreenDocument::pointFromNode(d.value(QStringLiteral("tcentre")));
    if (d.contains(QStringLiteral("pcentre")))
        s.pcentre = MultiScreenDocument::pointFromNode(d.value(QStringLiteral("pcentre")));
    if (const PlistNode::Ptr controls = d.value(QStringLiteral("controls"));
        controls && controls->isArray()) {
        s.controls.reserve(size_t(controls->count()));
        for (const PlistNode::Ptr& c : controls->items())
            if (c->isDictionary()) s.controls.push_back(compileControl(*c));
    }
    return s;
}

// Compiles a configuration without needing the state, the host or any DMX bytes, so its result
// depends on the node alone. The geometry is left empty and unbuilt.
std::unique_ptr<MultiScreenConfiguration> compileConfiguration(const PlistNode& config) {
    auto out = std::make_unique<MultiScreenConfiguration>();
    out->texSize = MultiScreenDocument::sizeFromNode(config.value(QStringLiteral("texSize")));
    out->displaySize =
        MultiScreenDocument::sizeFromNode(config.value(QStringLiteral("displaySize")));
    // A display size with either side 0 is replaced as a whole by the texture size, because
    // addScreen halves it to centre the perspective screens.
    if (out->displaySize.width() == 0 || out->displaySize.height() == 0)
        out->displaySize = out->texSize;
    if (const PlistNode::Ptr screens = config.value(QStringLiteral("screens"));
        screens && screens->isArray()) {
        out->screens.reserve(size_t(screens->count()));
        for (const PlistNode::Ptr& s : screens->items())
            if (s->isDictionary()) out->screens.push_back(compileScreen(s));
    }
    // Sizes for the reserves in build(). A shape of n corners makes n - 2 triangles: a rectangle
    // needs 3 * (4 - 2) = 6 indices, a five-cornered polygon 9. Repeat copies are not counted, so
    // the arrays may still grow while building.
    for (const MultiScreenScreen& s : out->screens) {
        const size_t n = s.polygon ? s.vertices.size() : 4;
        out->vertexEstimate += n;
        (s.ortho ? out->orthoIndexEstimate : out->perspectiveIndexEstimate) +=
            n >= 3 ? 3 * (n - 2) : 0;
        // evaluate reads bytes only for a control whose scale is not 0. If there is no such
        // control, DMX changes cannot alter the geometry, and inputsOf leaves the bytes out of the
        // comparison.
        for (const MultiScreenControl& c : s.controls)
            if (c.scale != 0) out->readsUniverses = true;
    }
    return out;
}

// Values that one screen's controls set, from their defaults.
struct ScreenValues {
    // Offsets start at 0 because evaluate adds to them, so several controls can move the same
    // screen.
    double texX = 0, texY = 0, posX = 0, posY = 0;
    int32_t flip = 0, rot90 = 0;
    double stepX = 0, stepY = 0, texStepX = 0, texStepY = 0;
    double dimmer = 1, opacity = 1, red = 1, green = 1, blue = 1;
    // A screen without a Repeat Count control is drawn once; a count of 0 or less draws no
    // rectangle at all.
    int32_t repeat = 1;
    bool enable = true;
    double texScale = 1;
    // Set by a nonzero Tex Rotate or Tex Scale; while it is false, rotation() returns a record
    // that rot_vert ignores.
    bool texRotate = false;
    double texAngle = 0;
    double rotX = 0, rotY = 0, rotZ = 0;
};

// Values that carry from screen to screen within one drawing call.
struct CallValues {
    // A screen's controls change these for itself and for the screens after it, never for those
    // already added, so the order of screens in the document matters.
    double globalOpacity = 1, originX = 0, originY = 0, expand = 0;
    bool abort = false;
    double texGain = 1, posnGain = 1;
};

// Fills one MultiScreenGeometry from a compiled configuration, the record and a table of universe
// bytes. It keeps references to its arguments, so they must outlive it, and it is meant for a
// single build() because call_ and capped_ are not reset.
class Builder {
public:
    Builder(MultiScreenGeometry& out, const multiscreen_rec& rec,
            const std::vector<multiscreen_universe>& universes, double texGain, double posnGain,
            const MultiScreenConfiguration& config)
        : out_(out), universes_(universes), rec_(rec), config_(config) {
        call_.texGain = texGain;
        call_.posnGain = posnGain;
        tw_ = rec.textureWidth;
        th_ = rec.textureHeight;
        // Layer words come in pairs: 2 and 3 give layer 0, 4 and 5 give layer 1. Below 2 there is
        // no layer, and evaluate then adds no stride to addresses.
        layerIndex_ = rec.layerWord >= 2 ? rec.layerWord / 2 - 1 : -1;
    }

    void build() {
        // Clearing keeps the capacity, so a rebuild of about the same size, as happens when DMX
        // values move, allocates nothing new.
        out_.vertices.clear();
        out_.orthoIndices.clear();
        out_.perspectiveIndices.clear();
        out_.report.reset();
        // Grown once rather than doubled and copied through a quarter of a
        // million corners.
        out_.vertices.reserve(std::min(config_.vertexEstimate, kMaxVertices));
        out_.orthoIndices.reserve(config_.orthoIndexEstimate);
        out_.perspectiveIndices.reserve(config_.perspectiveIndexEstimate);
        for (const MultiScreenScreen& s : config_.screens) {
            ScreenValues v;
            // All controls of a screen are evaluated before its shape is added, since gains,
            // origin and opacity may come from any of them. If several Abort controls are present
            // the last one decides; an abort drops this screen and all later ones but keeps those
            // already added.
            for (const MultiScreenControl& c : s.controls) evaluate(c, v);
            if (call_.abort) break;
            addScreen(s, v);
        }
        if (capped_)
            OmLogNoFlood(kOmLogWarning,
                         "[ImageRemap] configuration %d asks for more than %zu vertices; cut",
                         rec_.configuration, kMaxVertices);
    }

private:
    // Turns one control into a value, raw * scale + offset held within the limits, and stores it
    // by parameter number. With scale 0 nothing is read and the value is the constant offset. For
    // example raw 200, scale 0.5 and offset 10 give 110, which limits of 0 and 100 cut to 100.
    void evaluate(const MultiScreenControl& c, ScreenValues& v) {
        const uint8_t* bytes = nullptr;
        int32_t raw = 0;
        if (c.scale != 0) {
            const bool rgb = c.parameter == 34 || c.parameter == 35;
            // For a colour control this is the number of bytes colour() reads: format 5 has two
            // bytes per component and the others one, so RGBW in format 5 needs 2 * 4 = 8.
            const int64_t need = rgb ? int64_t(c.format == 5 ? 2 : 1) * (c.parameter == 34 ? 4 : 3)
                                     : formatWidth(c.format);
            // The control's universe is a position in the table, not a DMX universe number; the
            // number sits in the table entry and is not looked at here.
            const multiscreen_universe* u =
                c.universe >= 0 && size_t(c.universe) < universes_.size()
                    ? &universes_[size_t(c.universe)]
                    : nullptr;
            // Moves the address on by one stride per layer, so that one configuration can serve
            // several layers. With address 10, stride 16 and layer index 2 the control reads at 10
            // + 32 = 42.
            const int64_t layer =
                layerIndex_ >= 0 && c.layerstride != 0 ? c.layerstride * layerIndex_ : 0;
            const int64_t at = c.address + layer;
            // Reads past either end of the universe's bytes read nothing.
            if (u && u->bytes && at >= 0 && at + std::max<int64_t>(need, 1) <= int64_t(u->size)) {
                bytes = u->bytes + at;
                raw = decode(c.format, bytes);
            } else {
                raw = fixedRaw(c.format);
            }
        }
        double value = c.scale * raw + c.offset;
        if (c.min != 0 || c.max != 0) value = std::min(std::max(value, c.min), c.max);
        switch (c.parameter) {
            case 0:
                v.texX += value;
                break;
            case 1:
                v.texY += value;
                break;
            case 2:
                v.posX += value;
                break;
            case 3:
                v.posY += value;
                break;
            case 4:
                v.dimmer = value;
                break;
            case 5:
                v.opacity = value;
                break;
            case 40:
                call_.globalOpacity = value;
                break;
            case 10:
                v.rot90 = toInt(value);
                break;
            case 11:
                v.flip = toInt(value);
                break;
            case 12:
                // Tests the raw reading and not the value, so offset and limits have no say here.
                // A control with scale 0 reads nothing, leaves raw at 0 and so turns the screen
                // off.
                v.enable = raw != 0;
                break;
            case 14:
                call_.abort = value > 0.5;
                break;
            case 16:
                // Gains multiply into the document's own gain and stay in force for later screens.
                // addScreen applies them after the screen's last control, so their order among
                // that screen's controls does not matter.
                call_.texGain *= value;
                break;
            case 17:
                call_.posnGain *= value;
                break;
            case 18:
                // Zero counts as not set for the rotations and the scale: it does not undo a
                // nonzero value from an earlier control of the same screen.
                if (value != 0) {
                    v.texAngle = value;
                    v.texRotate = true;
                }
                break;
            case 19:
                if (value != 0) v.rotX = value;
                break;
            case 20:
                if (value != 0) v.rotY = value;
                break;
            case 21:
                if (value != 0) v.rotZ = value;
                break;
            case 22:
                if (value != 0) {
                    // An exponential scale: 0 would be no change, and each step of 0.693 halves
                    // the distance of the texture corners from their centre. The smaller piece of
                    // texture fills the same shape, so the picture looks twice as large.
                    v.texScale = 1 / std::exp(value);
                    v.texRotate = true;
                }
                break;
            case 24:
                v.repeat = toInt(value);
                break;
            case 25:
                v.stepX = value;
                break;
            case 26:
                v.stepY = value;
                break;
            case 27:
                v.texStepX = value;
                break;
            case 28:
                v.texStepY = value;
                break;
            case 29:
                // One control sets both the screen step and the texture step, so each copy shows
                // the part of the texture that lies as far along as the copy itself.
                v.stepX = v.texStepX = value;
                break;
            case 30:
                v.stepY = v.texStepY = value;
                break;
            case 31:
                v.red = value;
                break;
            case 32:
                v.green = value;
                break;
            case 33:
                v.blue = value;
                break;
            case 34:
            case 35:
                // Colour controls take their components straight from the bytes, ignoring value
                // and limits. When nothing could be read, the colour keeps what it had.
                if (bytes) colour(c, bytes, v);
                break;
            case 41:
                call_.originX = value;
                break;
            case 42:
                call_.originY = value;
                break;
            case 43:
                call_.expand = value;
                break;
            default:
                break;
        }
    }

    // Maps each component to 0..1, dividing by 65535 for two-byte and by 255 for one-byte
    // components. For RGBW the white part is added to all three and capped at 1: red 0.8 with
    // white 0.5 gives 1.0.
    static void colour(const MultiScreenControl& c, const uint8_t* p, ScreenValues& v) {
        const bool wide = c.format == 5;
        auto component = [&](int i) {
            return wide ? double(uint32_t(p[2 * i]) << 8 | p[2 * i + 1]) / 65535.0 : p[i] / 255.0;
        };
        v.red = component(0);
        v.green = component(1);
        v.blue = component(2);
        if (c.parameter == 34) {
            const double w = component(3);
            v.red = std::min(1.0, v.red + w);
            v.green = std::min(1.0, v.green + w);
            v.blue = std::min(1.0, v.blue + w);
        }
    }

    // Keeps the report with the geometry, so multiscreen can hand it to the host again on calls
    // that reuse the arrays.
    void report(const multiscreen_report& r) { out_.report = r; }

    // Callers ask before pushing a whole copy or polygon and skip it entirely when refused, so no
    // index ever points at a vertex that was left out.
    bool room(size_t more) {
        if (out_.vertices.size() + more <= kMaxVertices) return true;
        capped_ = true;
        return false;
    }

    // Works out the colour and gains all corners of the screen share, then hands over to polygon()
    // or rectangle(). It sets col_, list_, dw2_ and dh2_, which those two and push() rely on. The
    // offsets in v are scaled in place, so it must run once per evaluated screen.
    void addScreen(const MultiScreenScreen& s, ScreenValues& v) {
        const bool highlighted = rec_.highlight && rec_.highlight == s.node;
        double opacity = v.opacity * call_.globalOpacity;
        double dimmer = v.dimmer;
        // The highlighted screen keeps an opacity and dimmer of at least 0.1 so that it can still
        // be seen when faded out. Enable and a master alpha of 0 still hide it.
        if (highlighted) {
            opacity = std::max(opacity, 0.1);
            dimmer = std::max(dimmer, 0.1);
        }
        const double alpha = rec_.masterAlpha * opacity;
        if (alpha == 0 || !v.enable || call_.abort) return;
        // While a highlight is set, every other screen is drawn at half brightness; its alpha is
        // unchanged.
        const double half = rec_.highlight && !highlighted ? 0.5 : 1.0;
        // The colour is already multiplied by opacity, but not by the master alpha. With red 1,
        // dimmer 0.5, opacity 0.5 and no tint, red becomes 0.25, while alpha is 0.5 at a master
        // alpha of 1.
        col_[0] = float(v.red * dimmer * opacity * rec_.tintRed * half);
        col_[1] = float(v.green * dimmer * opacity * rec_.tintGreen * half);
        col_[2] = float(v.blue * dimmer * opacity * rec_.tintBlue * half);
        col_[3] = float(alpha);
        v.texX *= call_.texGain;
        v.texY *= call_.texGain;
        v.posX *= call_.posnGain;
        v.posY *= call_.posnGain;
        list_ = s.ortho ? &out_.orthoIndices : &out_.perspectiveIndices;
        // Perspective screens are moved by half the display size so that the middle of the display
        // is at 0, 0; ortho screens keep the document's coordinates.
        dw2_ = s.ortho ? 0 : config_.displaySize.width() / 2;
        dh2_ = s.ortho ? 0 : config_.displaySize.height() / 2;
        if (s.polygon)
            polygon(s, v, highlighted);
        else
            rectangle(s, v, highlighted);
    }

    // Builds the record for rot_vert. Angles are in turns, so 0.25 is a quarter turn, and the
    // scale is folded into the sine and cosine so that each corner is turned and scaled in one
    // step.
    rotation_rec rotation(const ScreenValues& v, const QPointF& fallbackCentre,
                          const MultiScreenScreen& s) const {
        rotation_rec r;
        if (!v.texRotate) {
            r.flags = 0;
            return r;
        }
        r.flags = 1;
        r.angle = float(v.texAngle);
        r.scale = float(v.texScale);
        const double theta = v.texAngle * kTwoPi;
        r.sinScale = float(std::sin(theta) * v.texScale);
        r.cosScale = float(std::cos(theta) * v.texScale);
        r.hasCentre = s.tcentre.has_value();
        // The document's centre is brought into the same space as the corners (middle of the
        // texture at 0, 0, y upward) and follows the texture offset; otherwise the turn would
        // swing the texture around a different point.
        const QPointF c = s.tcentre ? QPointF(s.tcentre->x() + v.texX - tw_ / 2.0,
                                              th_ / 2.0 + v.texY - s.tcentre->y())
                                    : fallbackCentre;
        r.centreX = float(c.x());
        r.centreY = float(c.y());
        return r;
    }

    void push(double s, double t, double x, double y, double z) {
        out_.vertices.push_back(
            {float(s), float(t), col_[0], col_[1], col_[2], col_[3], float(x), float(y), float(z)});
    }

    // Adds a rectangle and its repeat copies. An active rectangle with no width or height adds
    // nothing and makes no report; an empty texture rectangle means the texture area equals the
    // active one.
    void rectangle(const MultiScreenScreen& s, const ScreenValues& v, bool highlighted) {
        const QRectF ar = s.activeRect;
        if (ar.width() == 0 || ar.height() == 0) return;
        const QRectF tr = s.texRect.width() == 0 || s.texRect.height() == 0 ? ar : s.texRect;
        // Texture coordinates are measured from the middle of the texture with y upward. For a
        // 1920 by 1080 texture shown whole without offsets, L is -960, R 960, T 540 and B -540.
        const double L = tr.x() + v.texX - tw_ / 2.0, R = L + tr.width();
        const double T = th_ / 2.0 + v.texY - tr.y(), B = T - tr.height();
        QPointF c[4];
        // The corners go top left, bottom left, bottom right, top right, the order of xs and ys
        // below. Bit 1 of flip swaps left and right and bit 2 top and bottom; the mask keeps any
        // other value within the four cases.
        switch (v.flip & 3) {
            case 0:
                c[0] = {L, T};
                c[1] = {L, B};
                c[2] = {R, B};
                c[3] = {R, T};
                break;
            case 1:
                c[0] = {R, T};
                c[1] = {R, B};
                c[2] = {L, B};
                c[3] = {L, T};
                break;
            case 2:
                c[0] = {L, B};
                c[1] = {L, T};
                c[2] = {R, T};
                c[3] = {R, B};
                break;
            default:
                c[0] = {R, B};
                c[1] = {R, T};
                c[2] = {L, T};
                c[3] = {L, B};
                break;
        }
        const rotation_rec rot = rotation(v, QPointF((L + R) / 2, (T + B) / 2), s);
        // Turned once, before the copies are made: the texture step is then added to turned
        // corners, so the step itself is not rotated.
        for (QPointF& p : c) rot_vert(&rot, &p);
        double x0 = ar.x() - dw2_ + v.posX, y0 = ar.y() - dh2_ + v.posY;
        if (highlighted) {
            multiscreen_report r;
            r.flags = s.ortho ? 0 : 1;
            r.x = float(x0);
            r.y = float(y0);
            r.z = s.z;
            r.textureX = float(tr.x() + v.texX);
            r.textureY = float(tr.y() + v.texY);
            report(r);
        }
        const double E = call_.expand;
        x0 = x0 + call_.originX + E;
        double x1 = x0 + ar.width() + 2 * E;
        y0 = y0 + call_.originY - E;
        double y1 = y0 + ar.height() + 2 * E;
        const int repeat = std::min(v.repeat, kMaxRepeat);
        if (v.repeat > kMaxRepeat)
            OmLogNoFlood(kOmLogWarning, "[ImageRemap] Repeat Count %d cut to %d", v.repeat,
                         kMaxRepeat);
        for (int r = 0; r < repeat; ++r) {
            if (!room(4)) return;
            const uint32_t b = uint32_t(out_.vertices.size());
            const double xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y1, y0};
            for (int k = 0; k < 4; ++k) {
                // Shifts which texture corner goes to which screen corner, a quarter turn per
                // step. With rot90 at 1, the top left of the screen shows the bottom left of the
                // texture. The mask wraps the sum, so -1 works like 3.
                const QPointF& t = c[(k + v.rot90) & 3];
                push(t.x(), t.y(), xs[k], ys[k], s.z);
            }
            // Two triangles sharing the diagonal from b to b + 2; for b = 8 they are 8, 9, 10 and
            // 8, 10, 11.
            list_->insert(list_->end(), {b, b + 1, b + 2, b, b + 2, b + 3});
            x0 += v.stepX;
            x1 += v.stepX;
            y0 += v.stepY;
            y1 += v.stepY;
            for (QPointF& p : c) p += QPointF(v.texStepX, -v.texStepY);
        }
    }

    // Adds a polygon whole or not at all. Flip, quarter turns, repeat and expand have no effect on
    // it. The check for no vertices must come first, because front() is taken below.
    void polygon(const MultiScreenScreen& s, const ScreenValues& v, bool highlighted) {
        if (s.vertices.empty() || !room(s.vertices.size())) return;
        const double ox = v.posX + call_.originX - dw2_, oy = v.posY + call_.originY - dh2_;
        int axis = 0;
        double angle = 0;
        // Only one axis is used: Z goes before Y, and Y before X. Nonzero angles on several axes
        // are not combined.
        if (v.rotZ != 0)
            axis = 3, angle = v.rotZ;
        else if (v.rotY != 0)
            axis = 2, angle = v.rotY;
        else if (v.rotX != 0)
            axis = 1, angle = v.rotX;
        const MultiScreenVertex& first = s.vertices.front();
        // The centre gets the same shift as the vertices, so moving the screen does not change how
        // it turns. Its depth comes from the first vertex even when the document gives a centre.
        const double cx = s.pcentre ? s.pcentre->x() + ox : first.x + ox;
        const double cy = s.pcentre ? s.pcentre->y() + oy : first.y + oy;
        const double cz = first.z;
        const double sn = std::sin(angle * kTwoPi), cs = std::cos(angle * kTwoPi);
        const QPointF firstTex(first.u + v.texX - tw_ / 2.0, th_ / 2.0 + v.texY - first.v);
        const rotation_rec rot = rotation(v, firstTex, s);
        const uint32_t start = uint32_t(out_.vertices.size());
        for (size_t k = 0; k < s.vertices.size(); ++k) {
            const MultiScreenVertex& p = s.vertices[k];
            double x = p.x + ox, y = p.y + oy, z = p.z;
            if (axis) {
                // The distances are taken before x, y and z change, because each formula below
                // needs the unturned values of both coordinates. With rotZ at 0.25, a vertex 10 to
                // the right of the centre, dx = 10 and dy = 0, ends up at dx = 0 and dy = 10.
                const double dx = x - cx, dy = y - cy, dz = z - cz;
                if (axis == 3)
                    x = cx + cs * dx - sn * dy, y = cy + sn * dx + cs * dy;
                else if (axis == 2)
                    x = cx + cs * dx + sn * dz, z = cz - sn * dx + cs * dz;
                else
                    y = cy + cs * dy - sn * dz, z = cz + sn * dy + cs * dz;
            }
            QPointF t(p.u + v.texX - tw_ / 2.0, th_ / 2.0 + v.texY - p.v);
            rot_vert(&rot, &t);
            if (highlighted && k == 0) {
                multiscreen_report r;
                r.flags = s.ortho ? 0 : 1;
                // The marked vertex is reported where it lies before the 3D turn, whereas x, y and
                // z below are those of the first vertex after it.
                if (s.marked) {
                    r.markX = float(s.marked->x + ox);
                    r.markY = float(s.marked->y + oy);
                }
                r.x = float(x);
                r.y = float(y);
                r.z = float(z);
                r.textureX = float(t.x() + tw_ / 2.0);
                r.textureY = float(th_ / 2.0 - t.y());
                report(r);
            }
            const uint32_t i = uint32_t(out_.vertices.size());
            push(t.x(), t.y(), x, y, z);
            // A triangle needs three vertices, so the first two only add corners.
            if (k < 2) continue;
            // Mode 0 is a strip: each vertex forms a triangle with the two before it, and odd ones
            // swap those two so that all triangles wind the same way. Vertices 0 to 3 give 0, 1, 2
            // and 2, 1, 3. Other modes are a fan around the first vertex.
            if (s.tmode == 0) {
                if (k % 2 == 0)
                    list_->insert(list_->end(), {i - 2, i - 1, i});
                else
                    list_->insert(list_->end(), {i - 1, i - 2, i});
            } else {
                list_->insert(list_->end(), {start, i - 1, i});
            }
        }
    }

    MultiScreenGeometry& out_;
    const std::vector<multiscreen_universe>& universes_;
    const multiscreen_rec& rec_;
    const MultiScreenConfiguration& config_;
    CallValues call_;
    double tw_ = 0, th_ = 0;
    int32_t layerIndex_ = -1;
    float col_[4] = {1, 1, 1, 1};
    std::vector<uint32_t>* list_ = nullptr;
    double dw2_ = 0, dh2_ = 0;
    bool capped_ = false;
};

// Clears the slot as well, so the next draw starts with a fresh state instead of a deleted one; an
// empty slot is fine.
void freeState(multi_vars** slot) {
    delete *slot;
    *slot = nullptr;
}

}  // namespace

// Turns and scales a point about the record's centre in place; a null record or one with flags 0
// leaves it as it was. With scale 1 and a quarter turn, a point 10 to the right of the centre
// moves to 10 above it in texture space.
void rot_vert(const rotation_rec* r, QPointF* p) {
    if (!r || !r->flags) return;
    const double dx = p->x() - r->centreX, dy = p->y() - r->centreY;
    const double a = r->sinScale, b = r->cosScale;
    *p = QPointF(r->centreX + (b * dx - a * dy), r->centreY + (a * dx + b * dy));
}

// Replaces what the state holds with the given document, or with the disk file when document is
// null. It empties the state first, so a document that cannot be read leaves no configurations to
// draw. The caller records the document version.
void loadConfigs(multi_vars* state, void* host, multiscreen_callback callback,
                 const PlistNode::Ptr& document) {
    state->configurations.reset();
    state->configurationCount = 0;
    state->universes.clear();
    state->universeCount = 0;
    state->compiled.clear();
    // The geometry this pointed to was freed with the compiled configurations just above.
    state->drawn = nullptr;
    state->reportVertex = 0;
    state->drawFlags = 3;
    state->fromDisk = !document;
    const PlistNode::Ptr doc = document ? document : readDiskDocument(host, callback);
    if (!doc) return;
    if (const PlistNode::Ptr configs = doc->value("configurations");
        configs && configs->isArray()) {
        state->configurations = configs;
        state->configurationCount = configs->count();
        // One empty place per configuration; compiledFor or multiscreenAdopt fills each when it is
        // needed.
        state->compiled.resize(size_t(configs->count()));
    }
    if (const PlistNode::Ptr universes = doc->value("universes");
        universes && universes->isArray()) {
        for (const PlistNode::Ptr& u : universes->items())
            state->universes.push_back({toInt(double(u->toInteger())), nullptr, 0});
        state->universeCount = int32_t(state->universes.size());
    }
    state->scale3D = float(MultiScreenDocument::gain(*doc, "scale3D") / 240.0);
    state->texGain = MultiScreenDocument::gain(*doc, "texGain");
    state->posnGain = MultiScreenDocument::gain(*doc, "posnGain");
}

namespace {

// The slot's state, made on first use and loaded again whenever the record
// holds another version of the document.
multi_vars*& stateFor(multiscreen_rec* rec, multi_vars** slot, void* host,
                      multiscreen_callback callback) {
    multi_vars*& st = *slot;
    if (!st) {
        st = new multi_vars;
        // Differs from the record's version unless that is also -1, so the check below loads the
        // document into a new state.
        st->documentVersion = -1;
    }
    if (st->documentVersion != rec->documentVersion) {
        loadConfigs(st, host, callback, rec->document);
        st->documentVersion = rec->documentVersion;
    }
    return st;
}

// Configuration `rec` draws (its index in `*index`), compiled on first use;
// null when it has no screens to draw.
MultiScreenConfiguration* compiledFor(multi_vars& st, const multiscreen_rec* rec, int* index) {
    if (st.configurationCount == 0 || !st.configurations) return nullptr;
    *index = rec->configuration >= 0 && rec->configuration < st.configurationCount
                 ? rec->configuration
                 : 0;
    std::unique_ptr<MultiScreenConfiguration>& compiled = st.compiled[size_t(*index)];
    if (!compiled) {
        const PlistNode::Ptr config = st.configurations->at(*index);
        if (!config || !config->isDictionary()) return nullptr;
        compiled = compileConfiguration(*config);
    }
    return compiled->screens.empty() ? nullptr : compiled.get();
}

// The host's DMX bytes in the state's universe table, as they are now.
void askUniverses(multi_vars& st, void* host, multiscreen_callback callback) {
    // Cleared before asking, so a universe the host does not answer for has no bytes, and its
    // controls fall back to fixedRaw instead of reading last call's pointer.
    for (multiscreen_universe& u : st.universes) {
        u.bytes = nullptr;
        u.size = 0;
        if (callback) callback(host, &u, 12);
    }
}

// Gathers what the arrays depend on, to be compared with the inputs of the last build. The
// document's gains are not copied, as they change only along with the document version.
MultiScreenInputs inputsOf(const multi_vars& st, const multiscreen_rec& rec, int index,
                           bool withUniverses) {
    MultiScreenInputs in;
    in.documentVersion = st.documentVersion;
    in.index = index;
    in.layerWord = rec.layerWord;
    in.textureWidth = rec.textureWidth;
    in.textureHeight = rec.textureHeight;
    in.tintRed = rec.tintRed;
    in.tintGreen = rec.tintGreen;
    in.tintBlue = rec.tintBlue;
    in.masterAlpha = rec.masterAlpha;
    in.highlight = rec.highlight;
    if (withUniverses)
        for (const multiscreen_universe& u : st.universes)
            in.universes.emplace_back(u.bytes, u.bytes + (u.bytes ? u.size : 0));
    return in;
}

MultiScreenInputs currentInputs(multi_vars& st, const multiscreen_rec& rec, void* host,
                                multiscreen_callback callback, int index,
                                const MultiScreenConfiguration& compiled) {
    // The host is asked even if no control reads DMX, so the table holds no pointers from an
    // earlier call; only the comparison leaves the bytes out.
    askUniverses(st, host, callback);
    return inputsOf(st, rec, index, compiled.readsUniverses);
}

// Arrays that once held a large configuration hand their memory back when a
// much smaller one follows.
void fitCapacity(MultiScreenGeometry& g) {
    constexpr size_t kKeptBytes = size_t(1) << 20;
    auto fit = [](auto& v) {
        using T = typename std::decay_t<decltype(v)>::value_type;
        // Both conditions must hold: more than 1 MB reserved and less than a quarter of it in use.
        // A 2 MB array holding 100 KB shrinks, one holding 1 MB does not, so sizes that vary a
        // little do not cause a new allocation on every build.
        if (v.capacity() * sizeof(T) > kKeptBytes && v.capacity() > 4 * v.size()) v.shrink_to_fit();
    };
    fit(g.vertices);
    fit(g.orthoIndices);
    fit(g.perspectiveIndices);
}

}  // namespace

const void* multiscreen(multiscreen_rec* rec, multi_vars** slot, void* host,
                        multiscreen_callback callback, double, int operation) {
    // Answered before the slot is looked at, so the parameter table can be asked for without any
    // state.
    if (operation == kMultiScreenParameters) return kParameters;
    if (!slot) return nullptr;
    if (operation == kMultiScreenFree) {
        freeState(slot);
        return nullptr;
    }
    if (operation != kMultiScreenDraw || !rec) return nullptr;
    multi_vars*& st = stateFor(rec, slot, host, callback);
    // Configuration 255 stands for the disk file. The file is read on the change to 255, not on
    // every call, so it stays in use until the number or the document version changes.
    if (rec->configuration != st->lastConfiguration) {
        const bool wasDisk = st->lastConfiguration == 255 && st->fromDisk;
        st->lastConfiguration = rec->configuration;
        // Leaving the disk file goes back to the record's document, which
        // the disk load had put aside.
        if (rec->configuration == 255)
            loadConfigs(st, host, callback, nullptr);
        else if (wasDisk)
            loadConfigs(st, host, callback, rec->document);
    }
    int index = 0;
    MultiScreenConfiguration* compiled = compiledFor(*st, rec, &index);
    st->drawn = compiled ? &compiled->geometry : nullptr;
    if (!compiled) return nullptr;

    MultiScreenGLScope gl(rec);
    const MultiScreenInputs inputs = currentInputs(*st, *rec, host, callback, index, *compiled);
    // Arrays built for these very inputs (ahead on a worker, or by the last
    // call) are drawn again as they are.
    MultiScreenGeometry& geometry = compiled->geometry;
    // built is empty until the first build and then differs from any inputs, so new configurations
    // always get built.
    if (compiled->built != inputs) {
        Builder(geometry, *rec, st->universes, st->texGain, st->posnGain, *compiled).build();
        compiled->built = inputs;
        fitCapacity(geometry);
    }
    // Sent on every draw, also when the arrays are reused. Building does not depend on the GL
    // scope being active, so the vertices can be read even when nothing is drawn.
    if (geometry.report && callback) callback(host, &*geometry.report, 16);
    if (gl.active) multiscreenDrawGL(st, rec);
    return nullptr;
}

std::unique_ptr<MultiScreenConfiguration> multiscreenCompile(const PlistNode& configuration) {
    return compileConfiguration(configuration);
}

// Only looks: it neither loads nor compiles. The version must match, since places compiled from
// another document would describe other screens.
bool multiscreenHasCompiled(const multi_vars* state, int32_t documentVersion, int index) {
    return state && state->documentVersion == documentVersion && index >= 0 &&
           size_t(index) < state->compiled.size() && state->compiled[size_t(index)];
}

// Takes the copy that multiscreenPrepare works from; it uses the state and the host, so it belongs
// with the draw calls and not on a worker. All universes are copied, because whether the
// configuration reads them is known only once it is compiled.
MultiScreenAhead multiscreenAheadInputs(multiscreen_rec* rec, multi_vars** slot, void* host,
                                        multiscreen_callback callback) {
    MultiScreenAhead ahead;
    if (!rec || !slot) return ahead;
    multi_vars*& st = stateFor(rec, slot, host, callback);
    askUniverses(*st, host, callback);
    ahead.inputs = inputsOf(*st, *rec, rec->configuration, true);
    ahead.texGain = st->texGain;
    ahead.posnGain = st->posnGain;
    return ahead;
}

// Compiles and builds using only its arguments, with no state and no host callback, which is what
// lets it run on a worker. The configuration node must not change meanwhile.
std::unique_ptr<MultiScreenConfiguration> multiscreenPrepare(const PlistNode& configuration,
                                                             const MultiScreenAhead& ahead) {
    std::unique_ptr<MultiScreenConfiguration> compiled = compileConfiguration(configuration);
    if (compiled->screens.empty()) return compiled;
    const MultiScreenInputs& in = ahead.inputs;
    multiscreen_rec rec;
    rec.configuration = in.index;
    rec.layerWord = in.layerWord;
    rec.textureWidth = in.textureWidth;
    rec.textureHeight = in.textureHeight;
    rec.tintRed = in.tintRed;
    rec.tintGreen = in.tintGreen;
    rec.tintBlue = in.tintBlue;
    rec.masterAlpha = in.masterAlpha;
    rec.highlight = in.highlight;
    std::vector<multiscreen_universe> table;
    // The entries point into the bytes held by ahead, which must stay unchanged during the build.
    // The universe number is left at 0 because evaluate goes by position only.
    for (const std::vector<uint8_t>& bytes : in.universes)
        table.push_back({0, bytes.empty() ? nullptr : bytes.data(), bytes.size()});
    Builder(compiled->geometry, rec, table, ahead.texGain, ahead.posnGain, *compiled).build();
    compiled->built = in;
    // Matches what inputsOf records for such a configuration. With the bytes left in, the
    // comparison in multiscreen would fail and the prepared arrays would be built again.
    if (!compiled->readsUniverses) compiled->built->universes.clear();
    return compiled;
}

// Tells whether a draw with this record could use the held arrays as they are. It makes no new
// state, but may load a changed document and asks the host for its current bytes.
bool multiscreenHasGeometry(multiscreen_rec* rec, multi_vars** slot, void* host,
                            multiscreen_callback callback) {
    if (!rec || !slot || !*slot || rec->configuration == 255) return false;
    multi_vars*& st = stateFor(rec, slot, host, callback);
    if (st->fromDisk || rec->configuration < 0 || rec->configuration >= st->configurationCount)
        return false;
    const std::unique_ptr<MultiScreenConfiguration>& compiled =
        st->compiled[size_t(rec->configuration)];
    return compiled && compiled->built &&
           *compiled->built ==
               currentInputs(*st, *rec, host, callback, rec->configuration, *compiled);
}

bool multiscreenFollowsUniverses(const multi_vars* state, int32_t documentVersion, int index) {
    return multiscreenHasCompiled(state, documentVersion, index) &&
           state->compiled[size_t(index)]->readsUniverses;
}

// Takes ownership of a prepared configuration; one that no longer fits the state, because the disk
// file is in use or the index is out of range, is simply dropped.
void multiscreenAdopt(multiscreen_rec* rec, multi_vars** slot, void* host,
                      multiscreen_callback callback, int index,
                      std::unique_ptr<MultiScreenConfiguration> compiled) {
    if (!rec || !slot || !compiled) return;
    multi_vars*& st = stateFor(rec, slot, host, callback);
    if (st->fromDisk || index < 0 || size_t(index) >= st->compiled.size()) return;
    // Arrays built for another version or configuration would be drawn for
    // inputs they were not built from.
    if (compiled->built && (compiled->built->documentVersion != st->documentVersion ||
                            compiled->built->index != index))
        compiled->built.reset();
    // With an entry already there, only the arrays and their inputs move into it. The entry itself
    // must stay, because st->drawn may point at its geometry and would be left dangling if it were
    // replaced.
    std::unique_ptr<MultiScreenConfiguration>& held = st->compiled[size_t(index)];
    if (!held) {
        held = std::move(compiled);
    } else if (compiled->built) {
        std::swap(held->geometry, compiled->geometry);
        held->built = std::move(compiled->built);
    }
}

// Gives the arrays of the last draw, or an empty vector when nothing was drawn. The reference is
// to live storage: a later draw, adopt or load can change or free it.
const std::vector<multiscreen_vertex>& multiscreenVertices(const multi_vars* state) {
    static const std::vector<multiscreen_vertex> none;
    return state && state->drawn ? state->drawn->vertices : none;
}

const std::vector<uint32_t>& multiscreenOrthoIndices(const multi_vars* state) {
    static const std::vector<uint32_t> none;
    return state && state->drawn ? state->drawn->orthoIndices : none;
}

const std::vector<uint32_t>& multiscreenPerspectiveIndices(const multi_vars* state) {
    static const std::vector<uint32_t> none;
    return state && state->drawn ? state->drawn->perspectiveIndices : none;
}
