// The simulated server's reader of the pixel-mapping commands a controller
// sends: whole datagrams (head, command, payload) and the fixture and
// blackout payloads alone. Nothing may crash, hang or keep a payload whose
// count disagrees with its size.
#include "support/SimPixelMapping.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    const char* data = reinterpret_cast<const char*>(bytes) + 1;
    const size_t n = size - 1;
    const QByteArray input(data, qsizetype(n));
    if (bytes[0] % 2 == 0) {
        static SimPixelMapping mapping;
        mapping.receive(data, n, bytes[0] / 2);
        if (mapping.commands().size() > SimPixelMapping::kMaxCommands) __builtin_trap();
        if (const auto& shown = mapping.testDisplay())
            if (shown->fixtures.size() > size_t(SimPixelMapping::kMaxFixtures)) __builtin_trap();
    } else {
        if (const auto payload = SimPixelMapping::readFixturePayload(input))
            if (32 + 4 * payload->fixtures.size() != size_t(input.size()) || payload->uuid.size() != 16)
                __builtin_trap();
        SimPixelMapping::readBlackout(input);
    }
    return 0;
}
