/*
 * Lays out the binary command payloads in buffers the object owns and returns views into them, not
 * copies. The testing, scan and auto-place calls choose indices and colours and then share one
 * routine and one buffer, so each of them overwrites the result of the one before, whichever it
 * was. The blackout has a second buffer and leaves that result intact.
 */
#include "pixelmap/model/PmTestingPayload.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

PmTestingPayload::PmTestingPayload() = default;
PmTestingPayload::~PmTestingPayload() = default;

QByteArrayView PmTestingPayload::build(uint32_t contextId, const QUuid& uuid,
                                       std::span<const uint32_t> indices, uint16_t position,
                                       const uint8_t highlight[4], const uint8_t lowlight[4]) {
    if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kBufferSize);
    uint8_t* out = buffer_.get();
    // Caps the count at 16300, so at most 32 + 4 x 16300 = 65232 bytes are written, which fits the
    // 65535 of the buffer.
    const size_t n = std::min(indices.size(), size_t(kMaxFixtures));
    qToBigEndian(contextId, out);
    // The RFC 4122 form is 16 bytes in network order, so the uuid needs no swapping of its own.
    const QByteArray raw = uuid.toRfc4122();
    std::memcpy(out + 4, raw.constData(), 16);
    qToBigEndian(uint16_t(n), out + 20);
    qToBigEndian(position, out + 22);
    std::memcpy(out + 24, highlight, 4);
    std::memcpy(out + 28, lowlight, 4);
    qToBigEndian<uint32_t>(indices.data(), qsizetype(n), out + kHeaderSize);
    return QByteArrayView(reinterpret_cast<const char*>(out), qsizetype(kHeaderSize + 4 * n));
}

QByteArrayView PmTestingPayload::testing(uint32_t contextId, const QUuid& uuid,
                                         std::span<const uint32_t> indices, uint16_t solo,
                                         const Colours& colours) {
    // A list that is too long is emptied, not cut: 16301 indices give a bare 32-byte payload with
    // n = 0. autoPlaceScan leaves the cut to build instead and sends the first 16300.
    if (indices.size() > size_t(kMaxFixtures)) indices = {};
    return build(contextId, uuid, indices, solo, colours.highlight, colours.lowlight);
}

QByteArrayView PmTestingPayload::scanTesting(uint32_t contextId, const QUuid& uuid,
                                             std::span<const uint32_t> indices, uint16_t solo) {
    if (indices.size() > size_t(kMaxFixtures)) indices = {};
    const Colours white;
    return build(contextId, uuid, indices, solo, white.highlight, white.lowlight);
}

QByteArrayView PmTestingPayload::autoPlaceScan(uint32_t contextId, const QUuid& uuid,
                                               std::span<const uint32_t> indices, uint16_t active,
                                               float masterLevel) {
    // NaN counts as dark.
    const float level = masterLevel > 0 ? std::min(masterLevel, 1.0f) : 0.0f;
    // The cast truncates: a level of 0.5 gives 127.5 and so 127.
    const auto byte = uint8_t(level * 255);
    const uint8_t highlight[4] = {byte, byte, byte, 255};
    const uint8_t lowlight[4] = {0, 0, 0, 255};
    return build(contextId, uuid, indices, active, highlight, lowlight);
}

QByteArrayView PmTestingPayload::blackout(uint32_t contextId, bool allContexts) {
    if (!blackoutBuffer_) blackoutBuffer_ = std::make_unique<uint8_t[]>(kBlackoutSize);
    uint8_t* out = blackoutBuffer_.get();
    qToBigEndian(contextId, out);
    out[4] = 0;
    out[5] = allContexts ? 1 : 0;
    out[6] = out[7] = 0;
    return QByteArrayView(reinterpret_cast<const char*>(out), kBlackoutSize);
}
