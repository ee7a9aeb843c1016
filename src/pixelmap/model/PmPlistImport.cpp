/*
 * Turns a property-list dictionary into fixtures for the selected context, merging them into
 * existing ones when asked. prebuild does the costly building from the dictionary and a profile
 * list alone, reports progress and can be stopped. importPlist then loads the profiles into the
 * model and uses a prebuilt result only where it still matches, building the fixtures itself
 * otherwise. A dictionary without "contexts" is taken as the old form, whose pixel lists are
 * upgraded and whose map can be flipped on the way.
 */
#include "pixelmap/model/PmPlistImport.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureGeometry.h"
#include "pixelmap/model/PmFixtureSort.h"
#include "pixelmap/model/PmMergeIndex.h"
#include "pixelmap/model/PmValueCategory.h"

#include <algorithm>
#include <cmath>

namespace {

// Limits only the lines of text; the error count itself goes on past it.
constexpr int kMaxReportedErrors = 1000;
// Far beyond any map: keeps a hostile size from overflowing the arithmetic.
constexpr double kMaxOldMapSide = 1 << 20;

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }

// The fixture entries of the document's last context with that id.
std::optional<QVariantList> matchingFixtures(const QVariantMap& dict, int32_t contextId) {
    // No value means that no context matched, an empty list that one matched but has no fixtures;
    // only the first ends an import.
    std::optional<QVariantMap> found;
    for (const QVariant& c : dict.value("contexts").toList()) {
        if (!isMap(c)) continue;
        const QVariantMap entry = c.toMap();
        if (pmIntValue(entry.value("context").toMap().value("unique_id")) == contextId) found = entry;
    }
    if (!found) return std::nullopt;
    return found->value("fixtures").toList();
}

QString badProfileLine(const PmFixture& fixture, int row) {
    const QString name = fixture.mReference().isEmpty() ? fixture.mFixName() : fixture.mReference();
    return QStringLiteral("Bad Profile Reference (fix_reference) %1 for fixture at row %2!\n")
        .arg(name)
        .arg(row);
}

// What importPlist and the adding do to the fixtures of an import without
// merges, done where they were built: on the main thread half a million
// of them held the window for seconds.
PmPlistImport::Prebuilt::Adding addingAll(PmPlistImport::Prebuilt& built, int protocol,
                                          int32_t sortColumn, int32_t contextId) {
    // Needs built.profiles in place and empties built.fixtures. Each fixture ends up owned by
    // added or is dropped as an error, so the two together equal the number of entries, which
    // importPlist checks.
    PmPlistImport::Prebuilt::Adding adding;
    adding.protocol = protocol;
    adding.sortedBy = sortColumn;
    adding.added.reserve(built.fixtures.size());
    adding.written.reserve(qsizetype(built.fixtures.size()));
    int row = 0;
    for (std::unique_ptr<PmFixture>& fixture : built.fixtures) {
        ++row;
        // A null slot becomes a fixture of an empty dictionary, so that it meets the same profile
        // check as the others.
        if (!fixture)
            fixture = std::make_unique<PmFixture>(QVariantMap(), built.profiles, contextId);
        if (PmFixture::findProfile(fixture->mReference(), built.profiles) < 0) {
            if (adding.errors < kMaxReportedErrors)
                adding.errorLines += badProfileLine(*fixture, row);
            ++adding.errors;
            fixture.reset();
            continue;
        }
        fixture->setMProtocol(protocol == kPmProtocolArtNet ? QString()
                                                            : stringForProtocol(protocol));
        fixture->setMSelected(true);
        adding.written.append(fixture->mutableCopyDeep());
        // The raw pointer is taken before the move below, which leaves fixture null. It stays
        // valid because moving a unique_ptr leaves the object where it is; sorted owns nothing and
        // needs the fixtures of added alive.
        adding.sorted.push_back(fixture.get());
        adding.added.push_back(std::move(fixture));
    }
    built.fixtures.clear();
    const PmFixtureOrder order = pmOrderForSortColumn(sortColumn);
    // Stable, so fixtures that compare equal keep their import order.
    std::stable_sort(adding.sorted.begin(), adding.sorted.end(),
                     [order](const PmFixture* a, const PmFixture* b) { return order(a, b) < 0; });
    return adding;
}

}  // namespace

void PmPlistImport::upgradePixelArray(QVariantList& pixels) {
    const QVariantList old = pixels;
    pixels.clear();
    // The running address for entries without one of their own: counts 3, 2 and 3 give 1, 4 and 6.
    // An entry of type 0 is left out of the list but still moves the address on by its count.
    qint64 address = 1;
    for (const QVariant& entry : old) {
        if (!isMap(entry)) continue;
        QVariantMap pixel = entry.toMap();
        const qint64 count = pmIntValue(pixel.value("pix_cnt"));
        const bool hasAddress = pixel.contains("pix_addr");
        if (hasAddress) address = pmIntValue(pixel.value("pix_addr"));
        pixel.insert("pix_addr", address);
        if (pmIntValue(pixel.value("pix_type")) != 0) pixels.append(pixel);
        // Clamped so that a hostile count cannot overflow the running address.
        if (!hasAddress) address = std::clamp<qint64>(address + count, -(qint64(1) << 40), qint64(1) << 40);
    }
}

void PmPlistImport::loadProfiles(PixelMapModel& model, const QVariantMap& dict, bool flip) {
    model.loadFixtureProfiles(dict, false, true, flip);
}

std::optional<PmPlistImport::Prebuilt> PmPlistImport::prebuild(
    const QVariantMap& dict, QVariantList profiles, int32_t contextId,
    const std::function<bool(double)>& progress, std::optional<int> addAllProtocol,
    int32_t sortColumn, const PmListRoom::Sizes& listSizes) {
    // The old form has no contexts to match and is left to importPlist.
    if (!dict.contains("contexts")) return std::nullopt;
    const std::optional<QVariantList> entries = matchingFixtures(dict, contextId);
    if (!entries) return std::nullopt;
    // The list is this call's own copy, so the model is not touched. It is kept in the result for
    // importPlist to compare with the model's.
    PixelMapModel::addFixtureProfiles(profiles, dict, false, true);
    bool stopped = false;
    qsizetype built = 0;
    Prebuilt result;
    result.fixtures = PmFixture::fixturesFromList(*entries, profiles, contextId, nullptr, [&] {
        // Polled now and then: the callback is far cheaper than a fixture, but not free.
        if (++built % 256 == 0 && progress) stopped = !progress(double(built) / double(entries->size()));
        return !stopped;
    });
    if (stopped) return std::nullopt;
    // Has to come before addingAll, which looks the profiles up in the result.
    result.profiles = std::move(profiles);
    if (addAllProtocol) {
        result.adding = addingAll(result, *addAllProtocol, sortColumn, contextId);
        result.adding->room = PmListRoom(listSizes, result.adding->added.size());
    }
    return result;
}

std::optional<std::vector<std::unique_ptr<PmFixture>>> PmPlistImport::importPlist(
    PixelMapModel& model, const QVariantMap& dict, int option, int& errors, int& merged, QString& status,
    bool* upgradingOldPlist, const FlipQuestion& ask, Prebuilt* prebuilt) {
    PmContext* context = model.selectedContext();
    if (!context) return std::nullopt;
    status = QStringLiteral("Status:\n");
    const bool old = !dict.contains("contexts");
    if (upgradingOldPlist) *upgradingOldPlist = old;
    QVariantList fixtures;
    Flip flip = Flip::None;
    int width = 0, height = 0;
    if (!old) {
        // Loaded before any fixture is built, because the fixtures below are resolved against the
        // model's profile list.
        loadProfiles(model, dict, false);
        std::optional<QVariantList> found = matchingFixtures(dict, context->unique_id());
        if (!found) {
            status += QStringLiteral("\nNo context matching selected context found!\n");
            return std::nullopt;
        }
        status += QStringLiteral(
            "\nMatching context found.\nImporting fixtures from context which matches selected context.\n"
            "Importing fixtures & profiles ONLY, not context settings.\n");
        fixtures = std::move(*found);
    } else {
        fixtures = dict.value("fixtures").toList();
        if (fixtures.isEmpty()) {
            status += QStringLiteral("\nNo fixtures found!\n");
            return std::nullopt;
        }
        const QVariantMap settings = dict.value("context").toMap();
        width = int(std::clamp<qint64>(pmIntValue(settings.value("dmx_width")), 0, qint64(kMaxOldMapSide)));
        height = int(std::clamp<qint64>(pmIntValue(settings.value("dmx_height")), 0, qint64(kMaxOldMapSide)));
        if (width >= 2 && height >= 2) {
            const QString note =
                QStringLiteral(
                    "\nNOTE!\nOld map origin was at the bottom-left.\nNew map origin is at top-left.\nChoosing flip "
                    "will perform these operations:\n - set the current context Sub-Sample size to %1 width x %2 "
                    "height\n - flip the origin of all fixtures\n - flip profiles as well (Recommended)\n - "
                    "translate all fixtures accordingly.\n\nYou are responsible for adjusting Source and the "
                    "Context Sample rectangle accordingly!\n")
                    .arg(width).arg(height);
            // Without a callback flip stays None and the origin is not changed.
            if (ask) flip = ask(note);
            if (flip != Flip::None) status += note;
            loadProfiles(model, dict, flip == Flip::ProfilesAndFixtures);
        }
    }

    const QVariantList& profiles = model.profileList();
    // The finished result is taken whole only for a new-form import without merging, when the
    // profiles equal those it was built with and its fixtures plus errors account for each entry.
    // Moving the vector leaves the fixtures in place, so the pointers in sorted still hold.
    if (prebuilt && !old && prebuilt->adding && option == 0 && prebuilt->profiles == profiles &&
        prebuilt->adding->added.size() + size_t(prebuilt->adding->errors) ==
            size_t(fixtures.size())) {
        Prebuilt::Adding& adding = *prebuilt->adding;
        status += adding.errorLines;
        errors += adding.errors;
        adding.taken = true;
        return std::move(adding.added);
    }
    // Otherwise the prebuilt fixtures are used row by row. addingAll has emptied that list if it
    // ran, so the sizes then differ and the rows are built anew.
    const bool usePrebuilt = prebuilt && !old && prebuilt->fixtures.size() == size_t(fixtures.size()) &&
                             prebuilt->profiles == profiles;
    // Option 1 merges by address and 2 by position; with any other option there is no index and
    // each fixture that has a profile is added.
    std::optional<PmMergeIndex> index;
    if (option == 1 || option == 2)
        index.emplace(context->fixtures(),
                      option == 2 ? PmMergeIndex::By::Position : PmMergeIndex::By::Address,
                      context->ctx_protocol() == kPmProtocolKinetPortOut);
    std::vector<std::unique_ptr<PmFixture>> added;
    int row = 0;
    for (const QVariant& entry : fixtures) {
        ++row;
        QVariantMap fix = entry.toMap();
        if (old) {
            QVariantList pixels = fix.value("pixels").toList();
            upgradePixelArray(pixels);
            if (fix.contains("pixels")) fix.insert("pixels", pixels);
        }
        std::unique_ptr<PmFixture> fixture = usePrebuilt ? std::move(prebuilt->fixtures[size_t(row - 1)]) : nullptr;
        if (!fixture) fixture = std::make_unique<PmFixture>(fix, profiles, context->unique_id());
        // Checked before the merge, so a fixture without a profile is never merged into an
        // existing one.
        if (model.findFixtureProfile(fixture->mReference()).isEmpty()) {
            if (errors < kMaxReportedErrors) status += badProfileLine(*fixture, row);
            ++errors;
            continue;
        }
        if (index && index->merge(*fixture, fix, profiles)) {
            ++merged;
            continue;
        }
        added.push_back(std::move(fixture));
    }

    if (flip != Flip::None) {
        // The context is updated before the loop because firstPixelOrigin is given it. Only the
        // fixtures in added are flipped, not merged ones.
        QVariantMap settings = context->dict().value("context").toMap();
        settings.insert("context_size", QStringLiteral("%1,%2").arg(width).arg(height));
        context->updateContextDict(settings, profiles);
        for (const auto& f : added) {
            const QPointF at = f->mPosition();
            // Cells count from 0, hence the - 1: with height 10, y 0 becomes 9 and y 9 becomes 0.
            const double y = height - 1 - at.y();
            f->setMPosition(QPointF(at.x(), y));
            if (f->mFreeRotation() != 0) {
                // For a rotated fixture the first pixel's origin, not the position, has to land on
                // the mirrored point, so the offset between them is measured after the move and
                // taken off. Position (4,9) with origin (5,7) gives (3,11), which brings that
                // origin to (4,9).
                const QPointF p = f->mPosition();
                const QPointF o = PmFixtureGeometry::firstPixelOrigin(*f, *context);
                f->setMPosition(QPointF(at.x() - (o.x() - p.x()), y - (o.y() - p.y())));
            }
        }
    }
    // The new fixtures are not put into the context here; the caller takes ownership of them.
    return added;
}
