#pragma once

#include <QByteArrayView>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <span>

// The payloads of the testing and auto-place commands the editor sends to the
// session server, all multi-byte fields big-endian:
//
//   0   4      context unique id
//   4   16     the document's uuid, in the order of its canonical text
//   20  2      n, the fixture indices that follow
//   22  2      solo (testing) or active (auto-place) position among them
//   24  4      highlight red, green, blue, alpha (auto-place: level x3, 255)
//   28  4      lowlight red, green, blue, alpha (auto-place: 0, 0, 0, 255)
//   32  4 x n  each fixture's index in the context's fixture list
//
// and the 8-byte blackout: context unique id, 0, all-contexts flag, 0, 0.
//
// Each builder writes into one buffer of its own, made on first use and
// reused; the answer points into it and stays valid until the next build.
// Main thread only.
class PmTestingPayload {
public:
    static constexpr int kMaxFixtures = 16300;
    static constexpr int kHeaderSize = 32;
    static constexpr int kBufferSize = 65535;
    static constexpr int kBlackoutSize = 8;
    static constexpr uint16_t kNoSolo = 32767;
    static constexpr uint16_t kNoActive = 65535;

    struct Colours {
        uint8_t highlight[4] = {255, 255, 255, 255};
        uint8_t lowlight[4] = {0, 0, 0, 255};
    };

    PmTestingPayload();
    ~PmTestingPayload();
    PmTestingPayload(const PmTestingPayload&) = delete;
    PmTestingPayload& operator=(const PmTestingPayload&) = delete;

    // More than kMaxFixtures indices are not written (n = 0).
    QByteArrayView testing(uint32_t contextId, const QUuid& uuid, std::span<const uint32_t> indices,
                           uint16_t solo, const Colours& colours);
    // The highlight is full white over opaque black.
    QByteArrayView scanTesting(uint32_t contextId, const QUuid& uuid,
                               std::span<const uint32_t> indices, uint16_t solo);
    // The first kMaxFixtures indices; `masterLevel` is clamped to 0..1.
    QByteArrayView autoPlaceScan(uint32_t contextId, const QUuid& uuid,
                                 std::span<const uint32_t> indices, uint16_t active,
                                 float masterLevel);
    QByteArrayView blackout(uint32_t contextId, bool allContexts);

private:
    QByteArrayView build(uint32_t contextId, const QUuid& uuid, std::span<const uint32_t> indices,
                         uint16_t position, const uint8_t highlight[4], const uint8_t lowlight[4]);

    std::unique_ptr<uint8_t[]> buffer_;
    std::unique_ptr<uint8_t[]> blackoutBuffer_;
};
