#pragma once

#include "pixelmap/model/KlUniverseMap.h"
#include "pixelmap/model/PixMapSource.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A document dictionary turned into what the model holds (profiles, sources,
// contexts with their fixtures, the repairs to report) without touching the
// model, so that a large document can be built off the main thread and
// handed over whole: PixelMapModel::adoptDocument makes it the open
// document, PixelMapModel::loadPixelMapData loads a dictionary through it.
// Context ids come from the build's own counter, which starts at 0 as a
// load's does; the model takes the counter over with the contexts.
//
// Any thread; a build is used by one thread at a time.
class PmDocumentBuild {
public:
    // `fraction` runs from 0 to 1 over the build; answering false stops it.
    using Progress = std::function<bool(double fraction)>;

    // A ".pmap" file's bytes read as an open reads them: inflated, parsed and
    // checked, the document's profiles added to the stock ones. Nothing, with
    // `error` set, when the file is refused; nothing with `error` empty when
    // `progress` stopped it.
    static std::unique_ptr<PmDocumentBuild> fromFileData(const QByteArray& data, QString* error,
                                                         const Progress& progress = {});
    // A dictionary that passed PixelMapModel::pixelMapDataError, built with
    // `profiles`. Its contexts' background images are its own with
    // `ownImages`, else the open document's (main thread only then).
    // Nothing when `progress` stopped it.
    static std::unique_ptr<PmDocumentBuild> fromDictionary(QVariantMap dict, QVariantList profiles,
                                                           bool ownImages, const Progress& progress = {},
                                                           double startFraction = 0);

    // Makes the model's fixture lists (PixelMapModel::rebuildFixtureLists)
    // in the order of sort column `column` (PixelMapModel::sort) and checks
    // their patch (PixelMapModel::checkPatch), so that a large document's
    // sort and check run here rather than where it is adopted.
    void sortLists(int32_t column);

    QVariantMap dict;
    QVariantList profiles;
    std::vector<std::unique_ptr<PixMapSource>> sources;
    std::vector<std::unique_ptr<PmContext>> contexts;
    int32_t nextUniqueId = 0;
    QStringList repairs;
    // Fixture protocol names that are none of the four, each once: logged
    // where the build is adopted, on the main thread.
    QStringList invalidProtocols;
    // Made by sortLists: each protocol's fixtures and all of them, in the
    // order of sort column `sortedBy`.
    std::optional<int32_t> sortedBy;
    std::array<std::vector<PmFixture*>, kPmProtocolCount> fixLists;
    std::vector<PmFixture*> mergedFixList;
    // Made by sortLists with the lists.
    std::array<KlUniverseMap, kPmProtocolCount> universeMaps;
    int32_t patchErrors = 0;

private:
    PmDocumentBuild() = default;
    void readSources();
    bool readContexts(bool ownImages, const Progress& progress, double startFraction);
};
