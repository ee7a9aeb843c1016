/*
 * Adds, edits and renames fixture profiles in a PixelMapModel and copies edited fixtures back into
 * it, alongside stateless helpers for names, menus and old profile geometry. Model edits share one
 * order: markUndo must succeed before anything changes, then the live data is altered, then the
 * pixel map data is refreshed, and addUndo closes the step with its label. When markUndo refuses,
 * the edit returns at once with the model's profiles and fixtures as they were.
 */
#include "pixelmap/model/PixelMapProfiles.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmValueCategory.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kProfileName = QStringLiteral("profile_name");
const QString kStockType = QStringLiteral("stock_type");
const QString kPixels = QStringLiteral("pixels");
// Shorter names are too likely to occur inside unrelated fixture names.
constexpr qsizetype kMinRenameLength = 3;
// Equals 1048576 grid cells per side.
constexpr double kMaxOldProfileSide = 1 << 20;

}  // namespace

const char* PixelMapProfiles::kOneToManyToolTip =
    "'One to Many' merge types will merge an incoming single pixel with a .pmap fixture that has "
    "multiple pixels.";

// Returns false, with nothing appended, if markUndo refuses. The append has to precede the two
// update calls, which work from the model's current state.
bool PixelMapProfiles::addProfile(PixelMapModel& model, const QVariantMap& profile) {
    if (!model.markUndo()) return false;
    model.mutableProfileList().append(profile);
    model.updateProfilesToDict(model.pixelMapFile().dict());
    model.updateAllPixelMapData();
    model.addUndo(QStringLiteral("Edit Profile/Fixture"));
    return true;
}

// An exact match is replaced whatever its length, so a fixture named "AB" follows its profile
// while "AB 1" stays. From three characters on, each non-overlapping occurrence is replaced: with
// "Bar" becoming "Strip", "Bar 1 Bar 2" turns into "Strip 1 Strip 2".
QString PixelMapProfiles::renamedFixtureName(const QString& name, const QString& oldName,
                                             const QString& newName) {
    if (name == oldName) return newName;
    // This also stops an empty old name, which would otherwise reach the division by its size
    // below.
    if (oldName.size() < kMinRenameLength) return name;
    qsizetype at = name.indexOf(oldName);
    if (at < 0) return name;
    // Built in one piece: a rename runs this for every fixture of the
    // profile, and a general replace sets up a search table each time.
    const QStringView text(name);
    QString renamed;
    // Upper bound on the result: growth per match times the most matches that could fit. In the
    // "Bar" example that is 11 + 2 * 3 = 17 characters for a result of 15.
    renamed.reserve(name.size() + std::max<qsizetype>(0, newName.size() - oldName.size()) * (name.size() / oldName.size()));
    qsizetype from = 0;
    for (; at >= 0; at = name.indexOf(oldName, from)) {
        renamed.append(text.sliced(from, at - from)).append(newName);
        from = at + oldName.size();
    }
    renamed.append(text.sliced(from));
    return renamed;
}

// Finds the profile by its original name, since the edited one may carry a new name. Fixtures are
// matched by their profile reference, and the result reports how many matched, even if only the
// name changed.
PixelMapProfiles::UpdateResult PixelMapProfiles::updateProfile(PixelMapModel& model,
                                                               const QVariantMap& profile,
                                                               const QString& origProfileName) {
    UpdateResult result;
    if (!model.markUndo()) return result;
    result.done = true;
    QVariantList& profiles = model.mutableProfileList();
    const int index = PmFixture::findProfile(origProfileName, profiles);
    if (index >= 0) {
        // Kept as a copy because the list entry is overwritten below, while the comparisons and
        // the rebuild still need the old values.
        const QVariantMap oldProfile = profiles[index].toMap();
        const QString newName = profile.value(kProfileName).toString();
        const bool renamed = newName != origProfileName;
        std::vector<PmFixture*> touched;
        for (PmFixture* f : model.mergedFixList()) {
            if (f->mReference() != origProfileName) continue;
            touched.push_back(f);
            if (!renamed) continue;
            f->setMReference(newName);
            // A null name stays null; without the check it would compare equal to an empty profile
            // name and be replaced.
            if (!f->mFixName().isNull()) f->setMFixName(renamedFixtureName(f->mFixName(), origProfileName, newName));
        }
        result.fixtures = int32_t(touched.size());
        if (!touched.empty()) {
            // The name is substituted last, so a "%1" typed into it is not taken for a
            // placeholder.
            result.alertText =
                renamed ? QStringLiteral("%1 fixtures profile references were updated with new name '%2'")
                              .arg(touched.size())
                              .arg(newName)
                        : QStringLiteral("%1 fixtures updated with new profile settings").arg(touched.size());
            if (oldProfile.value(QStringLiteral("fix_rotation")) != profile.value(QStringLiteral("fix_rotation")))
                result.alertText +=
                    "\n\nNote: profile rotation changes will NOT update existing fixtures, but will be "
                    "applied to future instances.\n";
        }
        profiles[index] = profile;
        // A profile that only took a new name leaves its fixtures' values as
        // they are: the new references and names are all the document needs.
        QVariantMap sameButName = oldProfile;
        // With the new name put into the old profile, equality means that no setting other than
        // the name differs.
        sameButName.insert(kProfileName, newName);
        if (sameButName == profile) {
            if (renamed) {
                model.renameFixturesInPixelMapData(touched, origProfileName, newName);
                model.addRenameUndo(QStringLiteral("Edit Profile"), origProfileName, newName);
            } else {
                model.updateFixturesInPixelMapData(touched);
                model.addUndo(QStringLiteral("Edit Profile"));
            }
            return result;
        }
        // Runs after the list entry is replaced, so the fixtures are rebuilt against a list that
        // already holds the new profile.
        for (PmFixture* f : touched) f->rebuildWithProfiles(profiles, oldProfile, profile);
    }
    model.updateProfilesToDict(model.pixelMapFile().dict());
    model.updateAllPixelMapData();
    model.addUndo(QStringLiteral("Edit Profile"));
    return result;
}

// Pairs the two lists by index and ignores any surplus in the longer one. Returns the number of
// fixtures changed; 0 means either no difference or a refused undo mark.
int32_t PixelMapProfiles::saveFixtures(PixelMapModel& model, const std::vector<PmFixture*>& edited,
                                       const std::vector<PmFixture*>& orig) {
    int32_t changed = 0;
    bool protocolChanged = false;
    const size_t n = std::min(edited.size(), orig.size());
    for (size_t i = 0; i < n; ++i) {
        if (orig[i]->isEqualTo(*edited[i])) continue;
        // Marked only at the first real difference, so saving unchanged fixtures leaves no undo
        // step.
        if (changed == 0 && !model.markUndo()) return 0;
        ++changed;
        // Must be compared before the copy below overwrites the original's protocol.
        if (orig[i]->mProtocol() != edited[i]->mProtocol()) protocolChanged = true;
        orig[i]->copyFromFixture(*edited[i], model.profileList());
    }
    if (changed == 0) return 0;
    if (protocolChanged && model.selectedContext()) {
        // At least one pair differed, so the list is not empty here. The first edited fixture's
        // protocol is applied to the whole selected context, including fixtures that were not
        // edited.
        const QString protocol = edited.front()->mProtocol();
        for (const auto& f : model.selectedContext()->fixtures()) f->setMProtocol(protocol);
        model.rebuildFixtureLists();
        model.setViewingProtocol(protocolForString(protocol));
    }
    model.setNeedSort(true);
    model.updateAllPixelMapData();
    model.addUndo(QStringLiteral("Edit %1 Fixture(s)").arg(changed));
    return changed;
}

// Custom names come first, then an empty entry as divider, then stock names. Custom A and B with
// stock S give A, B, "", S; with customOnly the list ends at the divider.
QStringList PixelMapProfiles::popUpNames(const QVariantList& profiles, bool customOnly) {
    QStringList custom, stock;
    for (const QVariant& entry : profiles) {
        const QVariantMap p = entry.toMap();
        (pmBoolValue(p.value(kStockType)) ? stock : custom) << pmStringValue(p.value(kProfileName));
    }
    QStringList out = custom;
    if (!custom.isEmpty()) out << QString();
    if (!customOnly) out << stock;
    return out;
}

// Adds at least one suffix even if the name is free, and repeats until no profile has it: "Bar"
// gives "Bar Copy", or "Bar Copy Copy" if that is taken.
QString PixelMapProfiles::copyName(const QString& name, const QVariantList& profiles) {
    QString copy = name;
    do {
        copy = QStringLiteral("%1 Copy").arg(copy);
    } while (PmFixture::findProfile(copy, profiles) >= 0);
    return copy;
}

// Mirrors the pixels vertically within the profile's height. A second call would mirror them back,
// so apply it once per profile.
void PixelMapProfiles::flipOldProfile(QVariantMap& profile) {
    QVariantList pixels = profile.value(kPixels).toList();
    double w = 1, h = 1;
    for (const QVariant& entry : pixels) {
        const QVariantMap p = entry.toMap();
        // A pixel at position 3 occupies the cell up to 4, hence the added one.
        w = std::max(w, std::ceil(pmDoubleValue(p.value(QStringLiteral("pix_x"))) + 1));
        h = std::max(h, std::ceil(pmDoubleValue(p.value(QStringLiteral("pix_y"))) + 1));
    }
    const double fw = pmDoubleValue(profile.value(QStringLiteral("fix_width")));
    const double fh = pmDoubleValue(profile.value(QStringLiteral("fix_height")));
    // Far beyond any grid: keeps a hostile size from overflowing the integers.
    w = std::min(std::max(w, fw), kMaxOldProfileSide);
    h = std::min(std::max(h, fh), kMaxOldProfileSide);
    // Both sides are stored if either is too small for the pixels, so the saved size covers the
    // grid used for the flip.
    if ((fw < w || fh < h) && (w > 1 || h > 1)) {
        profile.insert(QStringLiteral("fix_width"), qint64(w));
        profile.insert(QStringLiteral("fix_height"), qint64(h));
    }
    // In a 1 by 1 grid, row 0 maps to itself: 1 - (0 + 1) = 0.
    if (w <= 1 && h <= 1) return;
    for (QVariant& entry : pixels) {
        QVariantMap p = entry.toMap();
        // Empty entries stay empty; inserting a row would turn them into pixels with data.
        if (p.isEmpty()) continue;
        // With a height of 4, row 0 becomes 3 and row 3 becomes 0.
        const double y = h - (pmDoubleValue(p.value(QStringLiteral("pix_y"))) + 1);
        // Whole rows are stored as integers, while fractional ones such as 0.5 remain doubles.
        p.insert(QStringLiteral("pix_y"), y == std::floor(y) ? QVariant(qint64(y)) : QVariant(y));
        entry = p;
    }
    // The list was edited as a copy, so it has to be put back into the profile.
    profile.insert(kPixels, pixels);
}

// The tag -1 marks a heading for the entries after it, not a merge type. The list is built on
// first use and lives until exit, so the reference stays valid.
const std::vector<PixelMapProfiles::MergeType>& PixelMapProfiles::mergeTypes() {
    static const std::vector<MergeType> types{
        {0, "No Merge"},          {7, "Full Profile"},      {8, "Profile Pixels Only"},
        {9, "Profile Non-Pixels Force"}, {-1, "One To Many:"}, {1, "Single RGB 8-bit"},
        {2, "Single RGB 16-bit"}, {3, "Single CMY 8-bit"},  {4, "Single CMY 16-bit"},
        {5, "Luma 8-bit"},        {6, "Luma 16-bit"}};
    return types;
}

// Tag 5 gives "Luma 8-bit"; unknown tags and the heading's -1 give a null string.
QString PixelMapProfiles::mergeTypeTitle(int32_t tag) {
    for (const MergeType& t : mergeTypes())
        if (t.tag == tag && tag >= 0) return QString::fromLatin1(t.title);
    return {};
}
