/*
 * Turns a document, given as file bytes or as a parsed dictionary, into sources, contexts and
 * fixtures that can be handed over whole, with the repair lines to report. File bytes pass through
 * fromFileData, which parses them, refuses a bad document, has its numbers checked and gathers the
 * profiles before it calls fromDictionary. That reads the sources, then the contexts, and last has
 * each context write its dictionary ahead. sortLists is a separate step for a finished build and
 * fills lists of plain pointers to the fixtures the contexts own. The progress callback runs
 * through both stages, and a false answer from it ends in a null build.
 */
#include "pixelmap/model/PmDocumentBuild.h"

#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmDocumentCheck.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QSet>

#include <algorithm>

namespace {

const QString kContexts = QStringLiteral("contexts");
const QString kContext = QStringLiteral("context");
const QString kFixtures = QStringLiteral("fixtures");
const QString kSources = QStringLiteral("sources");
const QString kUniqueId = QStringLiteral("unique_id");
// Unknown protocol names a document's log names at most.
constexpr qsizetype kMostInvalidProtocolsLogged = 10;

// What the parse and the check take of a file's build; the contexts take the rest.
constexpr double kReadShare = 0.35;
// Progress is reported and the stop polled once per this many fixtures.
constexpr int kFixturesPerStep = 256;

}  // namespace

// A null result has two meanings, told apart by `error`: a text means the document was refused, an
// empty text means the caller's progress callback stopped the work.
std::unique_ptr<PmDocumentBuild> PmDocumentBuild::fromFileData(const QByteArray& data, QString* error,
                                                               const Progress& progress) {
    QString failure;
    bool stopped = false;
    // The parser's own 0 to 1 is scaled into the first 0.35 of the whole, so a parse half done
    // reports 0.175. `stopped` remembers the answer for the test after the parse.
    const PmapReadProgress reading = [&](double fraction) {
        stopped = progress && !progress(kReadShare * fraction);
        return !stopped;
    };
    std::optional<QVariantMap> dict =
        dictionaryWithPmapData(data, &failure, progress ? reading : PmapReadProgress());
    // Tested before the failure text, so that a stop is not reported as a bad file.
    if (stopped) {
        if (error) error->clear();
        return nullptr;
    }
    // A parse that gives neither a dictionary nor a reason still needs a text, because an empty
    // one would read as a stop. When there is a dictionary, the next line replaces the text with
    // the verdict on its content.
    if (!dict && failure.isEmpty()) failure = QStringLiteral("Empty File");
    if (dict) failure = PixelMapModel::pixelMapDataError(&*dict);
    if (!failure.isEmpty()) {
        if (error) *error = failure;
        return nullptr;
    }
    if (error) error->clear();
    if (progress && !progress(kReadShare)) return nullptr;
    QStringList repaired;
    // Has to come before the build: contexts and fixtures read their numbers from this dictionary,
    // so a repair made later would not reach them.
    PmDocumentCheck::check(*dict, repaired);
    // The stock profiles come first and the document's are added to that list; the contexts look
    // their fixtures' profiles up in the result.
    QVariantList profiles = PixelMapModel::stockProfiles();
    PixelMapModel::addFixtureProfiles(profiles, *dict, false, false);
    std::unique_ptr<PmDocumentBuild> build =
        fromDictionary(std::move(*dict), std::move(profiles), true, progress, kReadShare);
    // The check ran first, so its lines go first. They are joined only now because readContexts
    // stops adding protocol lines by the length of the build's own list, which the check's lines
    // would otherwise use up.
    if (build) build->repairs = repaired + build->repairs;
    return build;
}

// Takes the dictionary and the profiles by value and moves them into the build. `startFraction` is
// the share of the progress already reported by the caller: 0.35 after a file was read, 0 when the
// work begins here.
std::unique_ptr<PmDocumentBuild> PmDocumentBuild::fromDictionary(QVariantMap dict, QVariantList profiles,
                                                                 bool ownImages, const Progress& progress,
                                                                 double startFraction) {
    // The constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<PmDocumentBuild> build(new PmDocumentBuild());
    build->dict = std::move(dict);
    build->profiles = std::move(profiles);
    build->readSources();
    if (!build->readContexts(ownImages, progress, startFraction)) return nullptr;
    // The adoption writes every context back into the document: written
    // here, the main thread takes each context's list as it is.
    for (const auto& context : build->contexts) {
        context->mutableCopyDeep();
        context->keepWrittenUnchecked();
    }
    return build;
}

// Can be called again for another column, since the lists are emptied first. The pointers stay
// good only while the contexts keep their fixtures.
void PmDocumentBuild::sortLists(int32_t column) {
    for (auto& list : fixLists) list.clear();
    mergedFixList.clear();
    for (const auto& context : contexts) {
        // The context's protocol picks the list, not the fixture's own name; readContexts has
        // already brought the two into line. The value is clamped because it is used as an index.
        const int protocol = clampProtocol(context->ctx_protocol());
        for (const auto& fixture : context->fixtures()) {
            fixLists[size_t(protocol)].push_back(fixture.get());
            mergedFixList.push_back(fixture.get());
        }
    }
    const PmFixtureOrder order = pmOrderForSortColumn(column);
    // Only a result below 0 counts as less, so equal fixtures compare false both ways, as the
    // standard sorts require.
    const auto less = [order](const PmFixture* a, const PmFixture* b) { return order(a, b) < 0; };
    // A list already in order costs one pass and no sort. The stable sort leaves fixtures that
    // compare equal in document order.
    for (std::vector<PmFixture*>* list :
         {&mergedFixList, &fixLists[0], &fixLists[1], &fixLists[2], &fixLists[3]})
        if (!std::is_sorted(list->begin(), list->end(), less))
            std::stable_sort(list->begin(), list->end(), less);
    // The column is recorded once the lists are in its order, and the patch check runs on those
    // finished lists.
    sortedBy = column;
    patchErrors = PixelMapModel::checkPatch(fixLists, contexts, universeMaps);
}

void PmDocumentBuild::readSources() {
    const QVariant list = dict.value(kSources);
    // Without a list of sources the document's own width and height make a single source with id
    // 0.
    if (list.typeId() == QMetaType::QVariantList) {
        for (const QVariant& entry : list.toList()) {
            if (entry.typeId() != QMetaType::QVariantMap) {
                repairs << QStringLiteral("Sources error. An entry is not a dictionary; it was removed.");
                continue;
            }
            const QVariantMap s = entry.toMap();
            auto source = std::make_unique<PixMapSource>(pmIntValue(s.value(QStringLiteral("source_id"))),
                                                         pmIntValue(s.value(QStringLiteral("source_width"))),
                                                         pmIntValue(s.value(QStringLiteral("source_height"))),
                                                         pmBoolValue(s.value(QStringLiteral("source_auto"))));
            const int32_t id = source->source_id;
            // The first source with an id wins; a later one is dropped and reported, so ids are
            // unique in `sources`.
            if (std::any_of(sources.begin(), sources.end(), [id](const auto& s) { return s->source_id == id; })) {
                repairs << QStringLiteral("Sources error. Source id %1 is listed twice; the second was removed.")
                               .arg(id);
                continue;
            }
            sources.push_back(std::move(source));
        }
    } else {
        sources.push_back(std::make_unique<PixMapSource>(0, pmIntValue(dict.value(QStringLiteral("source_width"))),
                                                         pmIntValue(dict.value(QStringLiteral("source_height")))));
    }
    for (auto& source : sources) {
        // One bad side resets both, so 800 by 0 becomes 1920 by 1080 and not 800 by 1080.
        if (source->source_width <= 0 || source->source_height <= 0) {
            source->source_width = 1920;
            source->source_height = 1080;
        }
    }
}

bool PmDocumentBuild::readContexts(bool ownImages, const Progress& progress, double startFraction) {
    const QVariantList entries = dict.value(kContexts).toList();
    const QVariantMap images = ownImages ? dict.value(QStringLiteral("bgImages")).toMap() : QVariantMap();
    qint64 total = 0;
    // Counted before anything is built, so that progress can be given as a share of the whole. An
    // entry of the wrong type counts as having no fixtures.
    for (const QVariant& entry : entries) total += entry.toMap().value(kFixtures).toList().size();
    qint64 built = 0;
    bool stopped = false;
    const std::function<bool()> fixtureBuilt = [&] {
        // The count goes up first, whether or not anyone listens. With a start of 0.35 and 1024
        // fixtures, the first report comes at 256 and is 0.35 + 0.65 * 0.25 = 0.5125.
        if (++built % kFixturesPerStep != 0 || !progress) return true;
        stopped = !progress(startFraction + (1 - startFraction) * double(built) / double(std::max<qint64>(total, 1)));
        return !stopped;
    };

    PmTypeRepairs typeRepairs;
    QSet<int32_t> seenIds;
    int idRepairs = 0;
    for (const QVariant& entry : entries) {
        QVariantMap contextDict = entry.toMap();
        QVariantMap settings = contextDict.value(kContext).toMap();
        const QVariant idValue = settings.value(kUniqueId);
        bool wrongType = false;
        const int32_t fileId = pmIntValue(idValue, &wrongType);
        // A missing id is no error and gets no repair line; one that is present must be a number
        // from 0 to the largest allowed.
        const bool invalidId = idValue.isValid() && (wrongType || fileId < 0 || fileId > PmContext::kMaxUniqueId);
        const bool duplicateId = idValue.isValid() && !invalidId && seenIds.contains(fileId);
        if (invalidId || duplicateId) {
            // With the key gone the context cannot take the bad id, and the repair line further
            // down prints the one it has instead.
            settings.remove(kUniqueId);
            contextDict.insert(kContext, settings);
        }
        // The context gets the build's counter, images only when they are the document's own, and
        // the callback that counts fixtures and may set `stopped`.
        auto context = std::make_unique<PmContext>(
            contextDict, profiles, &typeRepairs,
            PmContext::Detached{nextUniqueId, ownImages ? &images : nullptr, fixtureBuilt});
        // After a stop the context may hold only some of its fixtures, so it is dropped rather
        // than added.
        if (stopped) return false;
        // A document made by copying one context over and over has an id
        // repair per context: listed, they made an alert taller than any
        // screen and took seconds to lay out.
        const bool listed =
            (duplicateId || invalidId) && ++idRepairs <= PmDocumentCheck::kMaxListedRepairs;
        // idRepairs goes up only for a context that needed a repair, because the test before it
        // ends the expression early; it keeps counting past the listed ones for the closing line.
        if (listed && duplicateId)
            repairs << QStringLiteral("Context unique_id %1 was used twice; the second became %2.")
                           .arg(fileId)
                           .arg(context->unique_id());
        else if (listed)
            repairs << QStringLiteral("Context unique_id '%1' was invalid; it became %2.")
                           .arg(pmStringValue(idValue), QString::number(context->unique_id()));
        // The id the context really has is noted, not the one in the file, so a later context
        // whose file id equals a newly given one is caught as a duplicate.
        seenIds.insert(context->unique_id());

        const QString protocolName = stringForProtocol(clampProtocol(context->ctx_protocol()));
        // The tab numbers contexts from 1 in list order.
        const int contextNumber = int(contexts.size()) + 1;
        for (const auto& fixture : context->fixtures()) {
            // A fixture without a protocol of its own is Art-Net.
            const QString own = fixture->mProtocol().isNull() ? kPmArtNet : fixture->mProtocol();
            // The context's own name is one of the four: most fixtures
            // carry it and need no look.
            if (own != protocolName && protocolForString(own) == kPmProtocolArtNet &&
                own.compare(kPmArtNet, Qt::CaseInsensitive) != 0 && !invalidProtocols.contains(own) &&
                invalidProtocols.size() < kMostInvalidProtocolsLogged)
                invalidProtocols << own;
            // A pair per fixture, and no more pairs once the alert would
            // outgrow the screen; every fixture is still converted.
            if (own != protocolName && repairs.size() <= 9)
                repairs << QStringLiteral("Error: multiple protocols in context %1").arg(contextNumber)
                        << QStringLiteral("Protocol forced to %1 (from %2)").arg(protocolName, own);
            // A fixture without a protocol in an Art-Net context is left
            // without: named, each one was written anew with the name by
            // the next save (30 MB more for 500,000 fixtures).
            if (own != protocolName) fixture->setMProtocol(protocolName);
        }
        contexts.push_back(std::move(context));
    }
    // With 25 repaired ids, 20 are listed and this line says 5 more.
    if (idRepairs > PmDocumentCheck::kMaxListedRepairs)
        repairs << QStringLiteral("... and %1 more context unique_id(s) repaired.")
                       .arg(idRepairs - PmDocumentCheck::kMaxListedRepairs);
    for (auto it = typeRepairs.constBegin(); it != typeRepairs.constEnd(); ++it)
        repairs << QStringLiteral("Wrong value type under '%1' (%2 time(s)); read as 0 or empty.")
                       .arg(it.key())
                       .arg(it.value());
    // The last report can still stop the build; the caller then gets nothing although every
    // context was read.
    return !progress || progress(1);
}
