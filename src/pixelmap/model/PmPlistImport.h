#pragma once

#include "pixelmap/model/PmListRoom.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PixelMapModel;
class PmFixture;

// Fixtures imported from a property list into the selected context: from a
// current pixel-map document (the context with the selected context's id),
// or from a file of the older single-context layout, whose pixel arrays are
// renumbered and whose bottom-left origin may be flipped to the editor's
// top-left on the way in. Main thread only, but for prebuild.
class PmPlistImport {
public:
    enum class Flip { ProfilesAndFixtures, FixturesOnly, None };
    // Asked before an older file is flipped, with the note to show.
    using FlipQuestion = std::function<Flip(const QString& note)>;

    // Older pixel arrays: pixels without "pix_addr" are numbered on from the
    // last address, and pixels of type 0 are dropped (their channels still
    // count).
    static void upgradePixelArray(QVariantList& pixels);
    // Adds the "profiles" of `dict` to the editor's list as an import does,
    // renumbering the pixels of older entries, flipped when asked.
    static void loadProfiles(PixelMapModel& model, const QVariantMap& dict, bool flip);

    // The fixtures to add, or nothing when there are none to import (the
    // reason is in `status`). Matches of a merge option (1 by address, 2 by
    // position) are merged into the context at once and counted in
    // `merged`; fixtures without a known profile are counted in `errors`.
    // `upgradingOldPlist` tells whether the file had the older layout.
    // The fixtures importPlist would build from a current document, built
    // ahead (on any thread) with `profiles`, the model's list as it stands,
    // to which the file's are added as an import adds them.
    struct Prebuilt {
        QVariantList profiles;  // the list the fixtures were built with
        std::vector<std::unique_ptr<PmFixture>> fixtures;  // null for an entry that is no dictionary
        // For an import that adds every fixture, gone through ahead as well:
        // those to add, as the adding leaves them (of protocol `protocol`,
        // selected), their dictionaries, the same fixtures in sort column
        // `sortedBy`'s order (PixelMapModel::addFixtures), and the refused
        // ones' count and lines. `taken` once importPlist took them.
        struct Adding {
            std::vector<std::unique_ptr<PmFixture>> added;
            QVariantList written;
            std::vector<PmFixture*> sorted;
            int32_t sortedBy = -1;
            int protocol = -1;
            int errors = 0;
            QString errorLines;
            PmListRoom room;
            bool taken = false;
        };
        std::optional<Adding> adding;
    };
    // Nothing for a file of the older layout (its profiles may yet be
    // flipped), without the context `contextId`, or when `progress` (the
    // share of the fixtures built) answered false. With `addAllProtocol`
    // (the context's protocol) the adding of an import without merges is
    // made ready too, in the order of sort column `sortColumn`, with room in
    // lists of `listSizes` (PixelMapModel::listSizes).
    static std::optional<Prebuilt> prebuild(
        const QVariantMap& dict, QVariantList profiles, int32_t contextId,
        const std::function<bool(double fraction)>& progress = {},
        std::optional<int> addAllProtocol = std::nullopt, int32_t sortColumn = 0,
        const PmListRoom::Sizes& listSizes = {});

    // `prebuilt` fixtures are taken instead of being built when the model's
    // profiles are still the ones they were built with.
    static std::optional<std::vector<std::unique_ptr<PmFixture>>> importPlist(
        PixelMapModel& model, const QVariantMap& dict, int option, int& errors, int& merged,
        QString& status, bool* upgradingOldPlist = nullptr, const FlipQuestion& ask = {},
        Prebuilt* prebuilt = nullptr);
};
