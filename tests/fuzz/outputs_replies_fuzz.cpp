// Content-editor replies as a server sends them ("graphicsEnvironment",
// "decklinkInterfaces") taken by the Outputs tab monitor, and the row
// pop-ups and warnings filled from whatever was accepted; then the text
// forms of the multi-mix list and window-scale fields.
#include "outputs/panel/KlMixFieldEditing.h"
#include "outputs/panel/KlOutputsLightweightMonitor.h"
#include "outputs/panel/KlOutputsPopups.h"
#include "outputs/model/MixRectangle.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The first byte steers the run: bit 0 picks the reply kind, bit 1 also sends the payload
// unframed, and the top four bits go to the mastering pop-up. For example, 0x53 sends
// "decklinkInterfaces", then the bare payload, and passes 5.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Set up once per process, so a change made to a mix carries over to later inputs. Mix 2 names
    // mix 1 as its parent, which gives the loop below a parent to look up.
    static bool table = [] {
        MixRectangle::configureWithDictionary(
            {{"000", QVariantMap{{"rect", "0,0,3840,1080"}, {"kKlMixVersion", "4100"}}},
             {"001", QVariantMap{{"rect", "0,0,1920,1080"}, {"screen_index", "1"}, {"is_output", "1"},
                                 {"screen_type", "1"}, {"decklink_uid", "42"}, {"master_num", "3"}}},
             {"002", QVariantMap{{"rect", "0,0,100,100"}, {"parent", "1"}, {"is_output", "1"}}}});
        return true;
    }();
    (void)table;
    const QString payload = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const char* kinds[] = {"graphicsEnvironment", "decklinkInterfaces"};
    KlOutputsLightweightMonitor::takeReply(QString(kinds[data[0] & 1]) + QChar(0x0B) + " " + QChar(0x0B) + payload);
    // Without the added kind and separators, the payload has to bring its own, so the splitting of
    // the message is exercised as well.
    if (data[0] & 2) KlOutputsLightweightMonitor::takeReply(payload);
    // The sources point into the monitor's own stored replies, so no reply may be taken while they
    // are in use. A kind with no stored reply keeps its default here, and the pop-up must still
    // offer at least one item.
    KlOutputsPopups::Sources sources;
    if (KlOutputsLightweightMonitor::graphicsEnvironment())
        sources.environment = &*KlOutputsLightweightMonitor::graphicsEnvironment();
    if (KlOutputsLightweightMonitor::decklinkInterfaces())
        sources.decklinkInterfaces = &*KlOutputsLightweightMonitor::decklinkInterfaces();
    for (const auto& [index, m] : MixRectangle::mixRectangles()) {
        const MixRectangle* parent = m->parent() ? MixRectangle::mixRectangleAtIndex(int(m->parent())) : nullptr;
        const auto p = KlOutputsPopups::displayPopup(*m, parent, sources);
        if (p.warnings < 0 || p.items.empty()) std::abort();
        KlOutputsPopups::masteringPopup(*m, data[0] >> 4, true);
        KlMixFieldEditing::setSizeForDecklinkFormat(*m);
        if (!std::isfinite(m->rect().width()) || m->rect().width() < 0) std::abort();
    }
    KlOutputsLightweightMonitor::countWarnings();
    KlOutputsLightweightMonitor::graphicsEnvironmentAsString();
    KlOutputsLightweightMonitor::decklinkInterfacesAsString();
    KlMixFieldEditing::multiMixList(payload);
    const NumberReading scale = KlMixFieldEditing::surfaceScale(payload);
    // Written as a negated range so that a NaN, which fails every comparison, aborts as well.
    if (scale.ok && !(scale.value > 0 && scale.value <= 1)) std::abort();
    const NumberReading d = KlMixFieldEditing::defaultScale(payload);
    if (d.ok && (d.integer() < 1 || d.integer() > 100)) std::abort();
    return 0;
}
