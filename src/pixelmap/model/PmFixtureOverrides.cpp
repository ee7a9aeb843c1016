/*
 * Edits go to owned copies in edited_, while orig_ holds borrowed pointers at the same indexes
 * that serve as the baseline for comparing and reverting. Each copy carries its overrides in one
 * map, with the per-pixel ones as a list under kPmPixels, and a value with no override falls back
 * to the profile looked up by the fixture's reference. Apart from revertFixturesToOriginal, the
 * edits do not refresh the cached counts, so updateFixtureMode has to run before those are read.
 * gather and parkFor condense all copies into what one control shows.
 */
#include "pixelmap/model/PmFixtureOverrides.h"

#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmValueCategory.h"

#include <algorithm>

namespace {

const QString kPixPark = QStringLiteral("pix_park");
const QString kProfileName = QStringLiteral("profile_name");

// The value key a tuning check box stands beside.
QString tuningValueKey(const QString& enableKey) {
    if (enableKey == QLatin1String("fix_rgbw2_whiteTuneEnable")) return QStringLiteral("fix_rgbw2_whiteTuneVal");
    if (enableKey == QLatin1String("fix_amber_whitePointEnable")) return QStringLiteral("fix_amber_whitePointVal");
    if (enableKey == QLatin1String("fix_lime_whitePointEnable")) return QStringLiteral("fix_lime_whitePointVal");
    return {};
}

QVariantMap dictOf(PmFixture& fixture) {
    QVariantMap dict;
    fixture.dictFromFixture(dict);
    return dict;
}

// Pixel entries are matched by address, not by list position, because an override list holds only
// some of the pixels. The first match wins, and -1 means there is none.
int indexOfAddr(const QVariantList& pixels, int32_t address) {
    for (qsizetype i = 0; i < pixels.size(); ++i)
        if (pmIntValue(pixels[i].toMap().value(kPmPixAddr)) == address) return int(i);
    return -1;
}

}  // namespace

QString PmFixtureOverrides::ReferenceChange::message() const {
    return QStringLiteral("Changed profile for %1 fixture(s).\n%2 of %3 pixel array overrides were kept,\n"
                          "and the others were deleted due to non-matching 'addr' field.")
        .arg(fixturesChanged)
        .arg(overridesKept)
        .arg(overridesBefore);
}

// The original fixtures are not owned and must outlive this object: reverting, counting and gather
// read them again later.
PmFixtureOverrides::PmFixtureOverrides(std::vector<PmFixture*> origFixtures, QVariantList profiles,
                                       int32_t maxGroups)
    : orig_(std::move(origFixtures)), profiles_(std::move(profiles)), maxGroups_(maxGroups) {
    revertFixturesToOriginal();
}

// Defined here because the header only forward-declares PmFixture, and destroying the unique_ptrs
// needs the complete type.
PmFixtureOverrides::~PmFixtureOverrides() = default;

std::vector<PmFixture*> PmFixtureOverrides::editedFixturePointers() const {
    std::vector<PmFixture*> out;
    for (const auto& f : edited_) out.push_back(f.get());
    return out;
}

// Destroys the previous copies, so pointers taken from editedFixturePointers before this call
// dangle afterwards.
void PmFixtureOverrides::revertFixturesToOriginal() {
    edited_.clear();
    for (PmFixture* f : orig_) edited_.push_back(f->copyWithProfiles(profiles_));
    updateFixtureMode();
}

QVariantMap PmFixtureOverrides::profileOf(const PmFixture& fixture) const {
    const int index = PmFixture::findProfile(fixture.mReference(), profiles_);
    return index >= 0 ? profiles_[index].toMap() : QVariantMap();
}

QString PmFixtureOverrides::protocol() const {
    return edited_.empty() ? QString() : edited_.back()->mProtocol();
}

void PmFixtureOverrides::updateFixtureMode() {
    fixturesModeProfile_.clear();
    multipleProfiles_ = false;
    if (!edited_.empty()) {
        const QString first = edited_.front()->mReference();
        fixturesModeProfile_ = profileOf(*edited_.front());
        // A reference that is not in profiles_ counts as "multiple" too, even for a single
        // fixture, so a non-empty common profile means every copy resolves to it.
        for (const auto& f : edited_)
            if (f->mReference() != first || PmFixture::findProfile(f->mReference(), profiles_) < 0)
                multipleProfiles_ = true;
        if (multipleProfiles_) fixturesModeProfile_.clear();
    }
    differing_ = overrides_ = pixelOverrides_ = 0;
    for (size_t i = 0; i < edited_.size(); ++i) {
        if (!edited_[i]->isEqualTo(*orig_[i])) ++differing_;
        const QVariantMap o = edited_[i]->mProfileOverrides();
        // The pixel list is one key of the map, so it adds one here and its entries are counted
        // separately: two plain values plus a list of three pixels give 3 overrides and 3 pixel
        // overrides.
        overrides_ += int32_t(o.size());
        pixelOverrides_ += int32_t(o.value(kPmPixels).toList().size());
    }
}

void PmFixtureOverrides::setName(const QString& text) {
    for (const auto& f : edited_) {
        // A name equal to the fixture's profile name is stored as empty, as is an empty text. This
        // is decided per fixture, so one call can name some copies and clear others.
        const bool own = !text.isEmpty() && profileOf(*f).value(kProfileName).toString() != text;
        f->setMFixName(own ? text : QString());
    }
}

// With maxGroups_ at 8, group 12 becomes 8 and -1 becomes 0. maxGroups_ must not be negative,
// since std::clamp needs ordered bounds.
void PmFixtureOverrides::setGroup(int32_t group) {
    for (const auto& f : edited_) f->setMGroup(std::clamp(group, 0, maxGroups_));
}

void PmFixtureOverrides::setUniverse(const QString& text) {
    for (const auto& f : edited_) {
        f->setMUniverse(pmLeadingInt(text));
        // Runs after setMUniverse because it gets the whole text, not just the leading number, and
        // its result must not be overwritten.
        if (f->mProtocol() == kPmKinetPortOut) f->setKinetDeviceAndPort(text);
    }
}

void PmFixtureOverrides::setAddress(int32_t address) {
    for (const auto& f : edited_) f->setMAddress(address);
}

void PmFixtureOverrides::setMergeType(int32_t type) {
    for (const auto& f : edited_) f->setMMergeType(type);
}

void PmFixtureOverrides::setMergeUniv(int32_t universe) {
    for (const auto& f : edited_) f->setMMergeUniv(universe);
}

void PmFixtureOverrides::setMergeAddr(int32_t address) {
    for (const auto& f : edited_) f->setMMergeAddr(address);
}

double PmFixtureOverrides::setRotation(double degrees) {
    const double v = std::clamp(degrees, -360.0, 360.0);
    for (const auto& f : edited_) f->setMFreeRotation(float(v));
    return v;
}

PmFixtureOverrides::ReferenceChange PmFixtureOverrides::setReference(const QString& profileName, bool apply) {
    ReferenceChange change;
    const int index = PmFixture::findProfile(profileName, profiles_);
    if (index < 0) return change;
    change.found = true;
    const QVariantMap profile = profiles_[index].toMap();
    if (apply) fixturesModeProfile_ = profile;
    const QVariantList newPixels = profile.value(kPmPixels).toList();
    for (const auto& f : edited_) {
        // Fixtures already on this profile keep all their overrides and do not enter the counts.
        if (f->mReference() == profileName) continue;
        ++change.fixturesChanged;
        QVariantMap overrides = f->mProfileOverrides();
        const QVariantList before = overrides.value(kPmPixels).toList();
        QVariantList kept;
        // With overrides for addresses 1, 2 and 7 and a new profile that has 1 to 4, the first two
        // are kept and 7 is dropped, giving 2 of 3.
        for (const QVariant& entry : before)
            if (indexOfAddr(newPixels, pmIntValue(entry.toMap().value(kPmPixAddr))) >= 0) kept.append(entry);
        change.overridesBefore += int32_t(before.size());
        change.overridesKept += int32_t(kept.size());
        // The counts are complete at this point, so a trial call reports the same numbers as the
        // applying call.
        if (!apply) continue;
        // The reference and the reduced pixel list must be in place before the dictionary is taken
        // below, or setDict would rebuild the copy from the old ones. Overrides other than pixels
        // carry over unfiltered.
        f->setMReference(profileName);
        setPixelOverrides(*f, kept);
        // The copy takes the new profile's values under its own overrides.
        f->setDict(dictOf(*f), profiles_);
    }
    return change;
}

void PmFixtureOverrides::overrideFixtureValue(const QVariant& value, const QString& key, bool force) {
    if (!value.isValid()) {
        clearFixtureValueForKey(key);
        return;
    }
    for (const auto& f : edited_) {
        // Compared against each fixture's own profile: setting 100 where one profile has 100 and
        // another 80 clears the first fixture's override and adds one to the second. A fixture
        // whose profile is missing gets the override, as there is nothing to compare with.
        const QVariantMap profile = profileOf(*f);
        if (!force && profile.contains(key) && profile.value(key) == value)
            f->clearOverride(key);
        else
            f->addOverride(value, key);
    }
}

void PmFixtureOverrides::clearFixtureValueForKey(const QString& key) {
    for (const auto& f : edited_) f->clearOverride(key);
}

// Removes the per-pixel overrides as well, since they live in the same map.
void PmFixtureOverrides::clearProfileOverrides() {
    for (const auto& f : edited_) f->setMProfileOverrides({});
}

void PmFixtureOverrides::revertSetting(const QString& key, int32_t type) {
    for (size_t i = 0; i < edited_.size(); ++i) {
        PmFixture& e = *edited_[i];
        PmFixture& o = *orig_[i];
        switch (type) {
        case kAttribute:
            if (key == QLatin1String("fix_name")) e.setMFixName(o.mFixName());
            if (key == QLatin1String("fix_group")) e.setMGroup(o.mGroup());
            if (key == QLatin1String("fix_univ")) {
                e.setMUniverse(o.mUniverse());
                // The port goes back with the universe, because a single universe text can name a
                // device and port together.
                e.setMPort(o.mPort());
            }
            if (key == QLatin1String("fix_addr")) e.setMAddress(o.mAddress());
            if (key == QLatin1String("fix_merge_type")) e.setMMergeType(o.mMergeType());
            if (key == QLatin1String("fix_merge_univ")) e.setMMergeUniv(o.mMergeUniv());
            if (key == QLatin1String("fix_merge_addr")) e.setMMergeAddr(o.mMergeAddr());
            break;
        case kReference:
            e.setMReference(o.mReference());
            // All of the fixture's overrides return with the reference, so override edits made
            // since on other keys are dropped too. setDict then rebuilds the copy under the
            // restored profile.
            e.setMProfileOverrides(o.mProfileOverrides());
            e.setDict(dictOf(e), profiles_);
            break;
        case kRotation: e.setMFreeRotation(o.mFreeRotation()); break;
        case kOverridable: {
            // A tuning check box and the value beside it are reverted as a pair, so one cannot
            // stay edited without the other.
            QStringList keys{key};
            const QString valueKey = tuningValueKey(key);
            if (!valueKey.isEmpty()) keys << valueKey;
            const QVariantMap origOverrides = o.mProfileOverrides();
            for (const QString& k : keys) {
                if (origOverrides.contains(k))
                    e.addOverride(origOverrides.value(k), k);
                else
                    e.clearOverride(k);
            }
            break;
        }
        default: break;
        }
    }
}

PmFixtureOverrides::Shown PmFixtureOverrides::gather(const QString& key, int32_t type) const {
    Shown shown;
    // Having the key on some fixtures and lacking it on others is mixed in whichever order they
    // come: 5, none, 5 shows 5 with missing and mixed set. If all lack it, only missing is set.
    auto take = [&shown](const QVariant& value, bool present) {
        if (!present) {
            shown.missing = true;
            if (shown.found) shown.mixed = true;
            return;
        }
        if (!shown.found) {
            shown.value = value;
            shown.found = true;
            if (shown.missing) shown.mixed = true;
        } else if (value != shown.value) {
            shown.mixed = true;
        }
    };
    for (size_t i = 0; i < edited_.size(); ++i) {
        PmFixture& e = *edited_[i];
        PmFixture& o = *orig_[i];
        switch (type) {
        case kAttribute: {
            const QVariantMap ed = dictOf(e);
            const QVariantMap od = dictOf(o);
            // Presence is compared as well as value, because value() returns an invalid QVariant
            // for an absent key and could not tell that from a stored invalid one.
            if (ed.value(key) != od.value(key) || ed.contains(key) != od.contains(key)) shown.changed = true;
            take(ed.value(key), ed.contains(key));
            break;
        }
        case kReference:
            if (e.mReference() != o.mReference()) shown.changed = true;
            take(e.mReference(), true);
            break;
        case kRotation:
            if (e.mFreeRotation() != o.mFreeRotation()) shown.changed = true;
            take(double(e.mFreeRotation()), true);
            break;
        case kOverridable: {
            const QVariantMap eo = e.mProfileOverrides();
            const QVariantMap oo = o.mProfileOverrides();
            if (eo.contains(key) != oo.contains(key) || eo.value(key) != oo.value(key)) shown.changed = true;
            if (eo.contains(key)) {
                shown.overridden = true;
                take(eo.value(key), true);
            } else {
                const QVariantMap profile = profileOf(e);
                // An override hides the profile value; without one, a missing profile or a key it
                // lacks counts as not present.
                take(profile.value(key), !profile.isEmpty() && profile.contains(key));
            }
            break;
        }
        case kShownOnly:
            // Reads the cached common profile, so every fixture gives the same answer and mixed
            // stays false. With several profiles that map is empty and the key is reported
            // missing.
            take(fixturesModeProfile_.value(key), fixturesModeProfile_.contains(key));
            break;
        default: break;
        }
    }
    return shown;
}

QVariantList PmFixtureOverrides::pixelOverrides(const PmFixture& fixture) {
    return fixture.mProfileOverrides().value(kPmPixels).toList();
}

void PmFixtureOverrides::setPixelOverrides(PmFixture& fixture, const QVariantList& pixels) {
    QVariantMap overrides = fixture.mProfileOverrides();
    // An empty list left under the key would still count as one override in updateFixtureMode, so
    // the key goes with the last entry.
    if (pixels.isEmpty())
        overrides.remove(kPmPixels);
    else
        overrides.insert(kPmPixels, pixels);
    fixture.setMProfileOverrides(overrides);
}

PmFixtureOverrides::Park PmFixtureOverrides::parkFor(int32_t address, const QString& profileParkText) const {
    // The first fixture's override is shown; it is italic when the fixtures
    // do not all show that same text.
    Park park;
    bool first = true;
    QString common;
    bool differ = false;
    for (const auto& f : edited_) {
        const QVariantList pixels = pixelOverrides(*f);
        const int index = indexOfAddr(pixels, address);
        const QString text = index >= 0 ? pmStringValue(pixels[index].toMap().value(kPixPark)) : profileParkText;
        // The first override found supplies the text even when earlier fixtures have none: with
        // profile text "0" and fixtures showing "0", "50", "50", the result is "50", overridden
        // and italic.
        if (index >= 0 && !park.overridden) {
            park.overridden = true;
            park.text = text;
        }
        if (first) common = text;
        else if (text != common) differ = true;
        first = false;
    }
    if (!park.overridden) park.text = profileParkText;
    park.italic = park.overridden && differ;
    return park;
}

void PmFixtureOverrides::setPark(int32_t address, const QString& parkText) {
    for (const auto& f : edited_) {
        const QVariantMap profilePixel = findPixelWithAddr(address, profileOf(*f).value(kPmPixels).toList());
        QVariantList pixels = pixelOverrides(*f);
        const int index = indexOfAddr(pixels, address);
        // An empty text, or one equal to the park value in this fixture's profile, removes the
        // pixel's override instead of storing it.
        if (!parkText.isEmpty() && parkText != pmStringValue(profilePixel.value(kPixPark))) {
            if (index >= 0) {
                QVariantMap pixel = pixels[index].toMap();
                // Only the park value is replaced, so other fields of an existing entry survive.
                pixel.insert(kPixPark, parkText);
                pixels[index] = pixel;
            } else {
                pixels.append(QVariantMap{{kPmPixAddr, qint64(address)}, {kPixPark, parkText}});
            }
        } else if (index >= 0) {
            pixels.removeAt(index);
        }
        setPixelOverrides(*f, pixels);
    }
}

bool PmFixtureOverrides::pixelOverrideChanged(int32_t address) const {
    for (size_t i = 0; i < edited_.size(); ++i) {
        const QVariantList e = pixelOverrides(*edited_[i]);
        const QVariantList o = pixelOverrides(*orig_[i]);
        const int ei = indexOfAddr(e, address);
        const int oi = indexOfAddr(o, address);
        // An override on just one side is a change; otherwise the whole entries are compared, not
        // only their park text.
        if ((ei >= 0) != (oi >= 0)) return true;
        if (ei >= 0 && e[ei] != o[oi]) return true;
    }
    return false;
}

void PmFixtureOverrides::revertPixelOverride(int32_t address) {
    for (size_t i = 0; i < edited_.size(); ++i) {
        QVariantList e = pixelOverrides(*edited_[i]);
        const QVariantList o = pixelOverrides(*orig_[i]);
        const int ei = indexOfAddr(e, address);
        const int oi = indexOfAddr(o, address);
        // Three cases lead back to the original: replace the entry in place, append one that was
        // removed, or delete one that was added. If neither side has it, the list is written back
        // as it was.
        if (oi >= 0 && ei >= 0)
            e[ei] = o[oi];
        else if (oi >= 0)
            e.append(o[oi]);
        else if (ei >= 0)
            e.removeAt(ei);
        setPixelOverrides(*edited_[i], e);
    }
}
