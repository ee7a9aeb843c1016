/*
 * Converts the bandwidth setting between Mbit/s, the 16-bit code and the stored settings map.
 * Reading the settings repairs them in place, while coding loses precision by rounding down.
 */
#include "content/ContentBitRate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr char kNetworkBitrate[] = "network_bitrate";
constexpr char kAutoBitRate[] = "autoBitRate";
constexpr double kMinRate = 0.1;
constexpr double kDefaultRate = 1000.0;

// A number in [min, max], else the default stored in its place.
double checked(QVariantMap& settings, const char* key, double min, double max, double fallback,
               bool* changed) {
    const QVariant value = settings.value(key);
    bool ok = false;
    const double number = value.toDouble(&ok);
    // NaN fails the finite test, text that is no number fails ok; both are replaced like a missing
    // value.
    if (value.isValid() && ok && std::isfinite(number) && number >= min && number <= max)
        return number;
    settings.insert(key, fallback);
    *changed = true;
    return fallback;
}

}  // namespace

uint16_t ContentBitRate::code() const {
    const double rate = std::isfinite(maxRate) ? std::max(0.0, double(maxRate)) : 0.0;
    uint16_t magnitude = 0;
    uint16_t flags = 0;
    if (rate < 1000.0) {
        // Cut, not rounded: 12.34 gives 123 and comes back as 12.3. Below 1000 the product stays
        // under 10000, so it cannot reach the flag bits.
        magnitude = uint16_t(rate * 10.0);
        flags = kTenths;
    } else {
        // In whole hundreds: 1550 gives 15 and comes back as 1500. The cap keeps large rates out
        // of bits 14 and 15.
        magnitude = uint16_t(std::min(std::floor(rate / 100.0), double(kMagnitude)));
    }
    if (autoBitRate) flags |= kAuto;
    return uint16_t(magnitude | flags);
}

ContentBitRate ContentBitRate::fromCode(uint16_t code) {
    const double magnitude = code & kMagnitude;
    ContentBitRate rate;
    rate.maxRate = float((code & kTenths) ? magnitude / 10.0 : magnitude * 100.0);
    rate.autoBitRate = (code & kAuto) != 0;
    return rate;
}

ContentBitRate ContentBitRate::fromSettings(QVariantMap& settings, bool* changed) {
    bool dummy = false;
    if (!changed) changed = &dummy;
    ContentBitRate rate;
    rate.maxRate = float(checked(settings, kNetworkBitrate, kMinRate, ContentBitRate::kLargestRate,
                                 kDefaultRate, changed));
    // A stored false reads as 0 and true as 1; a missing value is stored as 1 and so reads as on.
    rate.autoBitRate = checked(settings, kAutoBitRate, 0, 1, 1, changed) != 0;
    return rate;
}

void ContentBitRate::store(QVariantMap& settings) const {
    settings.insert(kNetworkBitrate, double(maxRate));
    settings.insert(kAutoBitRate, autoBitRate);
}
