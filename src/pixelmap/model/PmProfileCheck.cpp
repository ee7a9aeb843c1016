/*
 * Turns a profile into two texts, errors that block saving and warnings that do not. The map
 * overload converts the pixels and the three numbers, then hands them to the compact overload,
 * which does the checking. That walks the pixels once, marking each channel they cover in a bitset
 * and noting the highest, then holds the result against the total and lists the channels left
 * unmarked. The alert functions read the finished texts.
 */
#include "pixelmap/model/PmProfileCheck.h"

#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QVariantList>

#include <algorithm>
#include <bitset>

namespace {

// The bitset has one bit more than this so that an address is its own index; bit 0 stays unused.
// The messages below spell out 2048, so they have to change along with it.
constexpr int kMaxAddress = 2048;
// The listing of unpatched addresses stops once the warnings reach this size.
constexpr qsizetype kWarningListLimit = 501;

const QString kUnpatchedNote = QStringLiteral(
    "\nUnpatched addresses will output a value of 0.\n\nIf you use the Merge feature, unpatched "
    "addresses are treated as non-pixels.  When merging with the output of a console, the "
    "console's data will be passed through non-pixels if the fixture merge type is set to either "
    "'Full Profile' or 'Profile Non-Pixels Force'.\n");

}  // namespace

QString PmProfileCheck::Result::alertTitle() const {
    if (!errors.isEmpty()) return QStringLiteral("Cannot Save Profile");
    if (!warnings.isEmpty()) return QStringLiteral("Profile Warnings");
    return {};
}

QString PmProfileCheck::Result::alertText() const {
    if (!errors.isEmpty()) {
        QString text = QStringLiteral("ERRORS:\n%1\n\n").arg(errors);
        if (!warnings.isEmpty()) text += QStringLiteral("WARNINGS:\n%1").arg(warnings);
        return text;
    }
    return warnings.isEmpty() ? QString() : QStringLiteral("WARNINGS:\n%1").arg(warnings);
}

PmProfileCheck::Result PmProfileCheck::check(const QVariantMap& profile) {
    const QVariantList pixels = profile.value(QStringLiteral("pixels")).toList();
    std::vector<PmPixelArray::Pixel> compact;
    compact.reserve(size_t(pixels.size()));
    for (const QVariant& entry : pixels) compact.push_back(PmPixelArray::fromDict(entry));
    auto clamped = [&](const char* key) {
        // Clamped rather than cast, since a cast would wrap: 4294967297 would become a plausible
        // 1, but is held at 2147483647 here.
        return int32_t(std::clamp<qint64>(pmIntValue(profile.value(QLatin1String(key))), INT32_MIN + 1, INT32_MAX));
    };
    return check(compact, clamped("fix_width"), clamped("fix_height"), clamped("fix_cnt"));
}

PmProfileCheck::Result PmProfileCheck::check(const std::vector<PmPixelArray::Pixel>& pixels, int32_t width,
                                             int32_t height, int32_t total) {
    Result r;
    std::bitset<kMaxAddress + 1> used;
    // The last valid column: a width of 10 allows x from 0 to 9. A width of 0 gives -1, which puts
    // every pixel outside.
    const double w = double(width) - 1;
    const double h = double(height) - 1;
    int highest = 0;
    int number = 0;
    for (const PmPixelArray::Pixel& pixel : pixels) {
        // Counted before any check can skip the pixel, so the number in a message is its place in
        // the list, starting at 1.
        ++number;
        const int addr = pixel.addr;
        if (addr < 1 || addr > kMaxAddress) {
            r.errors += QStringLiteral("Out of range address %1 for pixel #%2\n").arg(addr).arg(number);
            // A refused pixel marks no channels and does not raise the highest address, so its
            // channels may also be listed as unpatched.
            continue;
        }
        // Types the output does not know have no channels: refused like a
        // missing type rather than saved as a pixel that outputs nothing.
        const int type = pixel.type;
        if (type < 1 || type > 63) {
            r.errors += QStringLiteral("Invalid/Missing pix_type\n");
            continue;
        }
        const int count = dmxCountForPixType(type);
        for (int a = addr; a < addr + count; ++a) {
            // Tested before the bitset is indexed, which has no bit past 2048. Three channels from
            // 2047 mark 2047 and 2048, and 2049 becomes an error.
            if (a > kMaxAddress) {
                r.errors += QStringLiteral("Out of range address %1 for pixel #%2.  Max Addr is 2048\n")
                                .arg(a)
                                .arg(number);
            } else if (used[size_t(a)]) {
                r.warnings += QStringLiteral("Overlapping address %1 for pixel #%2... editing results undefined!\n")
                                  .arg(a)
                                  .arg(number);
            } else {
                used[size_t(a)] = true;
            }
            highest = std::max(highest, a);
        }
        if (pixel.x < 0 || pixel.x > w || pixel.y < 0 || pixel.y > h)
            r.errors += QStringLiteral("Outside fixture bounds for pixel #%1\n").arg(number);
    }
    if (highest > total)
        r.errors += QStringLiteral("Max pixel address %1 is greater than Total Channels %2\n").arg(highest).arg(total);
    if (total <= 0) {
        r.errors += QStringLiteral("Total Channels %1 must be greater than 0\n").arg(total);
    } else if (total > kMaxAddress) {
        r.errors += QStringLiteral("Total Channels %1 must be at most 2048\n").arg(total);
    } else {
        bool unpatched = false;
        for (int a = 1; a <= total; ++a) {
            if (used[size_t(a)]) continue;
            unpatched = true;
            r.warnings += QStringLiteral("Address %1 unpatched\n").arg(a);
            // The size is that of the whole warnings text, overlaps included. With no pixels and a
            // total of 100, the list stops after address 25, at 516 characters.
            if (r.warnings.size() >= kWarningListLimit) {
                r.warnings += QStringLiteral("...\n");
                break;
            }
        }
        if (unpatched) r.warnings += kUnpatchedNote;
    }
    return r;
}
