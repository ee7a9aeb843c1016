#pragma once

// The pixel-mapping side of one simulated Kelo server, read from the wire
// formats alone: the remote commands a controller sends to its preference
// port (234 to 238 with their payloads, 239 and 242 without), kept with their
// bytes, and the effects the controller relies on:
//   - 239 reloads the file of the folder that the preference
//     "pixmap_file_index" names, keeping its "uuid";
//   - 242 rescans, so that a file copied into the folder is known, and
//     writes the scan's "Media_Report.txt" into the Kelo folder;
//   - 234 shows the listed fixtures of a context in the highlight colour
//     over the lowlight colour (an empty list ends the display), 235/236 light
//     the active fixture's first or last pixel, 237/238 black the output out
//     and back.
// A payload whose size does not match its count is refused and counted.
// Not thread-safe: its server's lock guards it.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <vector>

class SimPixelMapping {
public:
    static constexpr size_t kMaxCommands = 4096;
    static constexpr int kMaxFixtures = 16300;

    struct Command {
        uint32_t command = 0;
        QByteArray payload;
        QDateTime received;  // UTC
    };
    // A decoded fixture payload of commands 234 to 236.
    struct FixturePayload {
        uint32_t context = 0;
        QByteArray uuid;  // 16 raw bytes
        uint16_t position = 0;
        uint8_t highlight[4] = {};
        uint8_t lowlight[4] = {};
        std::vector<uint32_t> fixtures;
    };
    struct Blackout {
        uint32_t context = 0;
        bool allContexts = false;
    };

    // The folder files are read from ("<root>/Kelo/PixelMapping").
    void setFolder(const QString& folder) { folder_ = folder; }
    QString folder() const { return folder_; }
    // True when the datagram was a pixel-mapping command (kept, also when its
    // payload was refused).
    bool receive(const char* data, size_t size, int fileIndex);

    static std::optional<FixturePayload> readFixturePayload(const QByteArray& payload);
    static std::optional<Blackout> readBlackout(const QByteArray& payload);
    // The file of the folder whose name begins with the index and a point;
    // empty when none or several.
    QString fileForIndex(int index) const;
    // The raw 16 bytes of a ".pmap" file's "uuid" (plain or compressed
    // twice); empty when it cannot be read.
    static QByteArray uuidOfFile(const QString& path);

    const std::deque<Command>& commands() const { return commands_; }
    void clearCommands() { commands_.clear(); }
    int reloads() const { return reloads_; }
    int rescans() const { return rescans_; }
    int refused() const { return refused_; }
    QString loadedFile() const { return loadedFile_; }
    QByteArray loadedUuid() const { return loadedUuid_; }
    // The test display: the last non-empty 234 payload, until an empty one.
    const std::optional<FixturePayload>& testDisplay() const { return testDisplay_; }
    // Lit by 235/236: the payload, and whether its last pixel was asked for.
    const std::optional<FixturePayload>& autoPlaceLit() const { return autoPlaceLit_; }
    bool autoPlaceLastPixel() const { return autoPlaceLastPixel_; }
    // Blacked-out contexts; kAllContexts while everything is.
    static constexpr uint32_t kAllContexts = 0xFFFFFFFF;
    const std::set<uint32_t>& blackedOut() const { return blackedOut_; }

private:
    void reload(int fileIndex);

    QString folder_;
    std::deque<Command> commands_;
    int reloads_ = 0;
    int rescans_ = 0;
    int refused_ = 0;
    QString loadedFile_;
    QByteArray loadedUuid_;
    std::optional<FixturePayload> testDisplay_;
    std::optional<FixturePayload> autoPlaceLit_;
    bool autoPlaceLastPixel_ = false;
    std::set<uint32_t> blackedOut_;
};
