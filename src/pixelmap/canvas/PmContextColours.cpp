/*
 * Hands out one lasting colour per context id from a table shared by the whole process. The first
 * nine ids take the palette as it is; a higher id makes the table grow up to it, each new colour
 * being a palette entry shifted further with each round through the palette. The same call can
 * also find the context's position in a model's list.
 */
#include "pixelmap/canvas/PmContextColours.h"

#include "foundation/OmLog.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The palette the context colours start from; later ids vary its hues.
const QColor kContextPalette[] = {
    QColor::fromRgbF(0.047f, 0.212f, 0.337f), QColor::fromRgbF(65 / 255.f, 42 / 255.f, 70 / 255.f),
    QColor::fromRgbF(0.09f, 0.173f, 0.122f),  QColor::fromRgbF(37 / 255.f, 41 / 255.f, 70 / 255.f),
    QColor::fromRgbF(77 / 255.f, 42 / 255.f, 58 / 255.f), QColor::fromRgbF(0.137f, 0.29f, 0.259f),
    QColor::fromRgbF(0.031f, 0.133f, 0.212f), QColor::fromRgbF(82 / 255.f, 42 / 255.f, 52 / 255.f),
    QColor::fromRgbF(0.353f, 0.239f, 0.114f)};
constexpr int kPaletteSize = 9;
// Bounds the table at 1001 colours.
constexpr int kMaxColourId = 1000;

// Main thread only; grows on demand and never shrinks, so a context keeps
// its colour whatever is added or removed around it.
std::vector<QColor>& contextColours() {
    static std::vector<QColor> colours(std::begin(kContextPalette), std::end(kContextPalette));
    return colours;
}

}  // namespace

QColor PmContextColours::forContext(int32_t uniqueId, int32_t* tabNum, const PixelMapModel* contexts) {
    if (uniqueId < 0 || uniqueId > kMaxColourId) uniqueId = 0;
    auto& colours = contextColours();
    for (int i = int(colours.size()); i <= uniqueId; ++i) {
        const QColor base = kContextPalette[i % kPaletteSize];
        const int k = i / kPaletteSize;
        // Id 9 has k = 1 and the first palette colour as base: its hue goes from about 0.57 to
        // 0.59, and its saturation, 0.86 + 0.04, is clamped to 0.8.
        float h = base.hsvHueF() + 0.02f * k;
        while (h > 0.95f) h -= 0.8f;
        const float s = std::clamp(float(base.hsvSaturationF()) + 0.04f * k, 0.4f, 0.8f);
        // A value that gets too dark is lifted in steps of 0.1: id 11 comes to about 0.153, then
        // 0.253.
        float v = base.valueF() - 0.02f * k;
        while (v < 0.18f) v += 0.1f;
        colours.push_back(QColor::fromHsvF(std::max(0.0f, h), s, std::min(1.0f, v), 1.0f));
    }
    if (tabNum) {
        *tabNum = 0;
        if (contexts) {
            const auto& list = contexts->contextList();
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i]->unique_id() == uniqueId) *tabNum = int32_t(i) + 1;
        }
        if (*tabNum == 0) OmLogNoFlood(kOmLogError, "ERROR: not found color for context %d\n", uniqueId);
    }
    // Returned as a copy, since a later call may grow the vector and move its elements.
    return colours[size_t(uniqueId)];
}
