/*
 * Reads a fixture's dictionary and its profile into plain fields, and writes those fields back as
 * a dictionary for copying and comparing. In load the known keys are indexed in one walk, the
 * profile is found, its attributes are read first and the row's own over them, and the pixel
 * records are built last. What a row says for a profile key is kept as an override and written
 * back with the fields. The written dictionary is kept and handed out again until a field it came
 * from changes. The rest works out channel spans across universe ends, overlaps between fixtures,
 * and a solo test whose state the fixtures share.
 */
#include "pixelmap/model/PmFixture.h"

#include "foundation/OmLog.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

const QString kFixReference = QStringLiteral("fix_reference");
const QString kFixRotation = QStringLiteral("fix_rotation");
const QString kPixels = QStringLiteral("pixels");
const QString kPixAddr = QStringLiteral("pix_addr");
const QString kProfileName = QStringLiteral("profile_name");

// The keys a fixture reads from its row and its profile, found in one walk
// of each dictionary: a map lookup costs several string comparisons, and a
// fixture reads some seventy keys, which dominated merging a large import.
enum Key : int {
    // The order must match keyNames entry by entry, because a Key is used directly as the index of
    // its name and of its value.
    kKeyUniv, kKeyProtocol, kKeyAddr, kKeyXpos, kKeyYpos, kKeyName, kKeyGroup, kKeyMergeUniv, kKeyMergeAddr,
    kKeyMergeType, kKeyTrackType, kKeyTrackUniv, kKeyTrackAddr, kKeyTrackScale, kKeyTrackMin, kKeyTrackMax,
    kKeyReference, kKeyRotation, kKeyCnt, kKeyType, kKeyPixfill, kKeyLevel, kKeyRefresh, kKeyMask, kKeySlew,
    kKeyCieFactor, kKeyCieWhitepoint, kKeyCieLinearFunc, kKeyRgbw2Enable, kKeyAmberEnable, kKeyLimeEnable,
    kKeyRgbw2Value, kKeyAmberValue, kKeyLimeValue, kKeyPixels, kKeyHeight, kKeyWidth, kKeyCount
};

// Static texts: a dictionary written with them as keys shares them without
// counting references.
const std::array<QString, kKeyCount>& keyNames() {
    static const std::array<QString, kKeyCount> names = {
        QStringLiteral("fix_univ"), QStringLiteral("fix_protocol"), QStringLiteral("fix_addr"),
        QStringLiteral("fix_xpos"), QStringLiteral("fix_ypos"), QStringLiteral("fix_name"),
        QStringLiteral("fix_group"), QStringLiteral("fix_merge_univ"), QStringLiteral("fix_merge_addr"),
        QStringLiteral("fix_merge_type"), QStringLiteral("fix_track_type"), QStringLiteral("fix_track_univ"),
        QStringLiteral("fix_track_addr"), QStringLiteral("fix_track_scale"), QStringLiteral("fix_track_min"),
        QStringLiteral("fix_track_max"), QStringLiteral("fix_reference"), QStringLiteral("fix_rotation"),
        QStringLiteral("fix_cnt"), QStringLiteral("fix_type"), QStringLiteral("fix_pixfill"),
        QStringLiteral("fix_level"), QStringLiteral("fix_refresh"), QStringLiteral("fix_mask"),
        QStringLiteral("fix_slew"), QStringLiteral("fix_cie_factor"), QStringLiteral("fix_cie_whitepoint"),
        QStringLiteral("fix_cie_linearFunc"), QStringLiteral("fix_rgbw2_whiteTuneEnable"),
        QStringLiteral("fix_amber_whitePointEnable"), QStringLiteral("fix_lime_whitePointEnable"),
        QStringLiteral("fix_rgbw2_whiteTuneVal"), QStringLiteral("fix_amber_whitePointVal"),
        QStringLiteral("fix_lime_whitePointVal"), QStringLiteral("pixels"), QStringLiteral("fix_height"),
        QStringLiteral("fix_width")};
    return names;
}

// The Key of a name, or -1. Every fixture read looks up every key of its row
// and of its profile; a string hash of each cost more than the rest of the
// walk, so the names are told apart by their length and three characters,
// and one comparison confirms.
int keyOf(QStringView name) {
    constexpr size_t kSlots = 256;
    static const auto mix = [](QStringView k) {
        // Reads the fifth character and the third from the end, so a name needs at least five. For
        // "pixels" the sum is 6 * 37 + 115 * 11 + 101 * 3 + 108 = 1898, which gives slot 106.
        const qsizetype n = k.size();
        return (size_t(n) * 37u + k[n - 1].unicode() * 11u + k[n - 3].unicode() * 3u + k[4].unicode()) % kSlots;
    };
    static const std::array<int8_t, kSlots> byMix = [] {
        std::array<int8_t, kSlots> table;
        table.fill(-1);
        for (int k = 0; k < kKeyCount; ++k) {
            // Names that fall on the same slot move on to the next free one, and the search below
            // follows the same steps. With 37 names in 256 slots there is always a free slot,
            // which is also what ends that search.
            size_t h = mix(keyNames()[size_t(k)]);
            while (table[h] >= 0) h = (h + 1) % kSlots;
            table[h] = int8_t(k);
        }
        return table;
    }();
    // Shorter than any key, and too short for the characters mix reads.
    if (name.size() < 5) return -1;
    for (size_t h = mix(name); byMix[h] >= 0; h = (h + 1) % kSlots)
        if (keyNames()[size_t(byMix[h])] == name) return byMix[h];
    return -1;
}

}  // namespace

// One pointer per Key to the value found for it, null where the key is absent. Nothing is copied,
// so changing or destroying a walked dictionary leaves the pointers dangling.
struct PmFixture::FoundKeys {
    // With `over`, the keys of `over` laid over those of `walked`.
    explicit FoundKeys(const QVariantMap& walked, const QVariantMap* over = nullptr)
        : dict(walked), top(over) {
        walk(dict);
        if (top) walk(*top);
    }
    // The keys of `over` laid over those of the dictionary `fixture` would
    // write, its `overrides` over its fields, without writing it: a field is
    // read only where `over` does not give its key, into `own`.
    FoundKeys(PmFixture& fixture, const QVariantMap& overrides, const QVariantMap& over,
              std::array<QVariant, kKeyCount>& own)
        : dict(overrides), top(&over) {
        // The order sets who wins: `over` first, then the overrides, then the fixture's fields,
        // with each later source filling only what is still missing. This matches writing the
        // dictionary, where overrides replace fields, and then laying `over` on top.
        walk(over);
        walk(overrides, false);
        fixture.writeFields([this, &own](int key, const auto& value) {
            if (at[size_t(key)]) return;
            // A field has no variant to point to, so one is made in `own`. That is a fixed array
            // of the caller's, whose elements do not move, and it must live as long as this
            // object.
            own[size_t(key)] = QVariant(value);
            at[size_t(key)] = &own[size_t(key)];
        });
    }
    // With `replace` false, keys already found are kept.
    void walk(const QVariantMap& map, bool replace = true) {
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            const int k = keyOf(it.key());
            if (k >= 0 && (replace || !at[size_t(k)])) at[size_t(k)] = &it.value();
        }
    }
    // The value of one of profileKeys(), by its position there, or null.
    const QVariant* profileValue(qsizetype position) const {
        // The Key for each position in profileKeys(), worked out once. The position has to come
        // from that same list.
        static const std::vector<int> slotOf = [] {
            std::vector<int> list;
            for (const QString& key : PmFixture::profileKeys()) list.push_back(keyOf(key));
            return list;
        }();
        const int k = slotOf[size_t(position)];
        if (k >= 0) return at[size_t(k)];
        // A profile key without a Key of its own is searched by name, in the upper dictionary
        // first, so that it wins here as it does in the walk.
        const QString& key = PmFixture::profileKeys()[position];
        if (top)
            if (const auto it = top->constFind(key); it != top->constEnd()) return &it.value();
        const auto it = dict.constFind(key);
        return it == dict.constEnd() ? nullptr : &it.value();
    }
    bool has(Key k) const { return at[size_t(k)] != nullptr; }
    const QVariant& value(Key k) const {
        // An absent key reads as an invalid variant, so callers can take a reference without
        // testing first; has() tells the two apart.
        static const QVariant none;
        return at[size_t(k)] ? *at[size_t(k)] : none;
    }
    // Points into the dictionaries walked, which must outlive this.
    const QVariantMap& dict;
    const QVariantMap* top;
    std::array<const QVariant*, kKeyCount> at{};
};

namespace {

// Reads one key, counting a value of the wrong type under the key's name.
struct Reader {
    const PmFixture::FoundKeys& found;
    PmTypeRepairs* repairs;

    // A caller without a repair table, such as overlay, reads the same values with nothing
    // counted.
    void note(Key key, bool wrong) const {
        if (wrong && repairs) ++(*repairs)[keyNames()[size_t(key)]];
    }
    int32_t i(Key key) const {
        bool wrong = false;
        const int32_t v = pmIntValue(found.value(key), &wrong);
        note(key, wrong);
        return v;
    }
    double d(Key key) const {
        bool wrong = false;
        const double v = pmDoubleValue(found.value(key), &wrong);
        note(key, wrong);
        return v;
    }
    QString s(Key key) const {
        bool wrong = false;
        const QString v = pmStringValue(found.value(key), &wrong);
        note(key, wrong);
        return v;
    }
};


QString numberText(const QVariant& value) {
    const double d = value.toDouble();
    // A whole double loses its decimal point, 3.0 becoming "3", as if it had been stored as an
    // integer. A fraction is written with 17 digits, enough to read back as the same double, so
    // 0.1 becomes "0.10000000000000001".
    if (value.typeId() == QMetaType::Double && d != std::floor(d)) return QString::number(d, 'g', 17);
    return QString::number(value.toLongLong());
}

// `base` with every entry of `top` laid over it, built in one ordered pass
// of both instead of a search of the copy for each entry of `top`.
QVariantMap overlaid(const QVariantMap& base, const QVariantMap& top) {
    QVariantMap out;
    auto b = base.constBegin();
    auto t = top.constBegin();
    while (b != base.constEnd() || t != top.constEnd()) {
        // Both maps are ordered by key and the smaller key goes out first, so each insertion
        // belongs at the end. A base of a and c under a top of b and c gives a from the base, then
        // b and c from the top.
        if (t == top.constEnd() || (b != base.constEnd() && b.key() < t.key())) {
            out.insert(out.cend(), b.key(), b.value());
            ++b;
            continue;
        }
        // On equal keys the base's entry is stepped over, and the one from `top` is written.
        if (b != base.constEnd() && !(t.key() < b.key())) ++b;
        out.insert(out.cend(), t.key(), t.value());
        ++t;
    }
    return out;
}

// Digits with no sign, space or leading zero, short enough for an int32:
// the very text QString::number gives for the value it reads as.
bool isPlainNumberText(const QString& text) {
    // Nine digits reach 999999999, which fits an int32. "0" passes, while "007" does not, because
    // its number would be written back as "7".
    if (text.isEmpty() || text.size() > 9 || (text.size() > 1 && text[0] == u'0')) return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Fixtures come in runs on one universe: the text of the last universe read
// on this thread is kept, and the next fixture with the same text shares it
// instead of keeping a copy of its own (one per row of a file).
const QString& sharedUniverseText(const QString& text) {
    // The reference is to the thread's own copy, which the next call with another text replaces,
    // so a caller has to copy it at once.
    thread_local QString last;
    if (last != text) last = text;
    return last;
}

QStringList build(std::initializer_list<const char*> keys) {
    QStringList list;
    for (const char* key : keys) list << QString::fromLatin1(key);
    return list;
}

// Old profile names and the names that replaced them, tried in order; the
// first prefix that matches is the only one tried.
constexpr std::pair<const char*, const char*> kRenamedProfiles[] = {
    {"Intensity16", "Luma601 16"}, {"Intensity", "Luma601"}, {"RGB16", "RGB 16"},
    {"CMY16", "CMY 16"},           {"CYM16", "CYM 16"},
};

}  // namespace

PmFixture::PmFixture(const QVariantMap& dict, const QVariantList& profiles,
                     int32_t contextUniqueId, PmTypeRepairs* repairs)
    : mContext_unique_id_(contextUniqueId) {
    setDict(dict, profiles, repairs);
}

// A fixture made from a profile alone, with no row and no reference to the profile.
std::unique_ptr<PmFixture> PmFixture::initDummyFixtureForProfile(const QVariantMap& profile) {
    std::unique_ptr<PmFixture> fixture(new PmFixture());
    fixture->readProfileAttributes(profile, true);
    fixture->initPixels();
    return fixture;
}

std::vector<std::unique_ptr<PmFixture>> PmFixture::fixturesFromList(const QVariantList& entries,
                                                                      const QVariantList& profiles,
                                                                      int32_t contextUniqueId, PmTypeRepairs* repairs,
                                                                      const std::function<bool()>& fixtureBuilt) {
    std::vector<std::unique_ptr<PmFixture>> fixtures;
    fixtures.reserve(size_t(entries.size()));
    for (const QVariant& entry : entries) {
        // An entry that is not a dictionary gives a null pointer, which keeps positions equal to
        // those in `entries`; callers have to test for it.
        if (entry.typeId() == QMetaType::QVariantMap)
            fixtures.push_back(std::make_unique<PmFixture>(entry.toMap(), profiles, contextUniqueId, repairs));
        else
            fixtures.push_back(nullptr);
        // The entry just added has been counted. On a stop the list is returned short, and the
        // caller learns of it only through its own callback.
        if (fixtureBuilt && !fixtureBuilt()) break;
    }
    return fixtures;
}

// The copy is made by way of the dictionary, which does not carry selection, original position or
// solo state, so those are copied by hand.
std::unique_ptr<PmFixture> PmFixture::copyWithProfiles(const QVariantList& profiles) {
    auto copy = std::make_unique<PmFixture>(mutableCopyDeep(), profiles, mContext_unique_id_);
    copy->mSelected_ = mSelected_;
    copy->mOrigPosition_ = mOrigPosition_;
    copy->mTestingSoloCookie_ = mTestingSoloCookie_;
    copy->mTestingSoloGreen_ = mTestingSoloGreen_;
    return copy;
}

// Takes over what the other fixture's dictionary holds. This fixture keeps its own context id,
// selection and solo state, which setDict does not touch.
void PmFixture::copyFromFixture(PmFixture& other, const QVariantList& profiles) {
    QVariantMap dict;
    other.dictFromFixture(dict);
    setDict(dict, profiles);
}

// Hints to the processor only, given ahead of a pass over many fixtures; results do not depend on
// them.
void PmFixture::prefetchShared() const {
    // Its count of users, which the pass changes (data_ptr() only hands out
    // the pointer, it does not detach).
    __builtin_prefetch(const_cast<QString&>(mFixName_).data_ptr().d_ptr());
    if (!written_) return;
    // A map is one pointer to its shared data; only a hint is taken from it.
    static_assert(sizeof(QVariantMap) == sizeof(void*));
    const void* shared = nullptr;
    std::memcpy(&shared, &written_->dict, sizeof shared);
    __builtin_prefetch(shared);
}

QVariantMap PmFixture::mutableCopyDeep() {
    // The kept dictionary is handed out while the fields still match the ones it was written from,
    // so repeated saves and comparisons of an unchanged fixture write nothing.
    if (written_ && written_->writtenFrom(*this)) return written_->dict;
    QVariantMap dict;
    writeDict(dict);
    // A fixture without a profile is written (and its error logged) anew
    // each time, as it always was.
    if (mReference_.isNull()) {
        written_.reset();
        return dict;
    }
    // Taken after writeDict, because writing can change the tracking type; values noted before it
    // would not match on the next call. They are listed by position and have to follow the order
    // of Written's members.
    written_ = Written{dict,        mPosition_.x(),  mPosition_.y(),   mAddress_,      mGroup_,
                       mMergeUniv_, mMergeAddr_,     mMergeType_,      mFreeRotation_, mTrackingAddr_,
                       mTrackingType_, mTrackingUniv_, mTrackingMin_, mTrackingMax_,  mFixName_,
                       mProtocol_,  mUniverseStr_,   mTrackingScale_,  mReference_,    mProfileOverrides_};
    return dict;
}

// Equal means written alike: selection, context id and solo state do not count.
bool PmFixture::isEqualTo(PmFixture& other) { return mutableCopyDeep() == other.mutableCopyDeep(); }

bool PmFixture::isEqualTo(const QVariantMap& dict) { return mutableCopyDeep() == dict; }

QString PmFixture::description() const {
    return QString::asprintf("<PmFixture: %p> x%0.2fy%0.2f, n'%s' p'%s' c%d u%d/%d grp%d mu%d ma%d mt%d",
                             static_cast<const void*>(this), mPosition_.x(), mPosition_.y(),
                             qPrintable(mFixName_), qPrintable(mReference_), mContext_unique_id_,
                             mUniverse_, mAddress_, mGroup_, mMergeUniv_, mMergeAddr_, mMergeType_);
}

void PmFixture::setDict(const QVariantMap& source, const QVariantList& profiles,
                        PmTypeRepairs* repairs) {
    // A local copy, since load may replace the dictionary it is given while it looks for a missing
    // profile. The index stands in an optional so that load can drop it before that happens.
    QVariantMap dict = source;
    std::optional<FoundKeys> found(std::in_place, dict);
    load(found, dict, nullptr, profiles, repairs);
}

void PmFixture::overlay(const QVariantMap& top, const QVariantList& profiles) {
    // Read from the fields the fixture's dictionary is written from, so that
    // a large merge does not read back, or first write, the dictionary of
    // every fixture it matches.
    if (!mReference_.isNull()) {
        std::array<QVariant, kKeyCount> own;
        // A copy, because the index points into it and load assigns new overrides to the fixture
        // before it is done.
        QVariantMap overrides = mProfileOverrides_;
        std::optional<FoundKeys> found(std::in_place, *this, overrides, top, own);
        // Without a reference the whole dictionary is searched for a profile.
        if (!pmStringValue(found->value(kKeyReference)).isEmpty())
            return load(found, overrides, &top, profiles, nullptr);
    }
    // The slow way, for a fixture or result without a reference: the search for a profile needs a
    // complete dictionary, so it is written out first.
    QVariantMap dict = mutableCopyDeep();
    std::optional<FoundKeys> found(std::in_place, dict, &top);
    load(found, dict, &top, profiles, nullptr);
}

// The caller's index must cover `dict` with `top` over it. The order of the steps matters: the
// protocol comes before the universe text, the reference before the profile, the profile's
// attributes before the row's, and the pixel records after both.
void PmFixture::load(std::optional<FoundKeys>& found, QVariantMap& dict, const QVariantMap* top,
                     const QVariantList& profiles, PmTypeRepairs* repairs) {
    Reader in{*found, repairs};

    QString universeText;
    // A universe may be stored as a number or as text. Both become text here, so "device.port" and
    // plain numbers take the same path.
    const QVariant& univ = found->value(kKeyUniv);
    if (pmIsNumber(univ))
        universeText = numberText(univ);
    else
        universeText = in.s(kKeyUniv);

    // Reset first, so that a port from an earlier read does not survive when the new text names
    // none.
    mPort_ = 0;
    const QVariant& protocol = found->value(kKeyProtocol);
    if (protocol.typeId() == QMetaType::QString) {
        const QString name = protocol.toString();
        // Compared without regard to case but stored as the constant, because other code here
        // compares the protocol exactly.
        if (name.compare(QStringLiteral("KiNet_PORTOUT"), Qt::CaseInsensitive) == 0) {
            mProtocol_ = kPmKinetPortOut;
            // The protocol has to be set already, or this call returns without doing anything. A
            // text of "12.3" gives universe 12 and port 3.
            setKinetDeviceAndPort(universeText);
        } else if (name.compare(QStringLiteral("KiNet_DMXOUT"), Qt::CaseInsensitive) == 0) {
            mProtocol_ = kPmKinetDmxOut;
        } else {
            mProtocol_ = name;
        }
    } else {
        // A missing protocol is no error; one of another type is counted. Both leave a null text,
        // which is not written back.
        in.note(kKeyProtocol, protocol.isValid());
        mProtocol_ = QString();
    }
    mUniverse_ = pmLeadingInt(universeText);
    // A universe already written as the number it is (nearly every row of a
    // file or document) is kept as that text, shared, instead of formatting
    // a new copy of it for each fixture.
    if (mProtocol_ != kPmKinetPortOut && isPlainNumberText(universeText))
        mUniverseStr_ = sharedUniverseText(universeText);
    else
        rebuildUniverseStr();

    setMAddress(in.i(kKeyAddr));
    setMPosition(QPointF(in.d(kKeyXpos), in.d(kKeyYpos)));
    mFixName_ = in.s(kKeyName);
    mGroup_ = in.i(kKeyGroup);
    mMergeUniv_ = in.i(kKeyMergeUniv);
    mMergeAddr_ = in.i(kKeyMergeAddr);
    mMergeType_ = in.i(kKeyMergeType);
    mTrackingType_ = in.i(kKeyTrackType);
    mTrackingUniv_ = in.i(kKeyTrackUniv);
    mTrackingAddr_ = static_cast<float>(in.d(kKeyTrackAddr));
    const QVariant& scale = found->value(kKeyTrackScale);
    // The scale stays text, so that a value stored as text is written back unchanged; only a
    // number is formatted.
    mTrackingScale_ = pmIsNumber(scale) ? numberText(scale) : in.s(kKeyTrackScale);
    mTrackingMin_ = in.i(kKeyTrackMin);
    mTrackingMax_ = in.i(kKeyTrackMax);
    mReference_ = in.s(kKeyReference);

    QVariantMap overrides;
    if (mReference_.isEmpty()) {
        // The index points into `dict`, which is about to be replaced, so it is dropped first and
        // made again from the result. By then `top` has been merged in, and the new index needs no
        // second dictionary.
        found.reset();
        if (top) dict = overlaid(dict, *top);
        // When a profile is found, the result no longer has the profile keys; values that differ
        // from a profile matched by full name arrive in `overrides` instead.
        dict = fixMissingProfileReference(dict, profiles, &overrides);
        found.emplace(dict);
        mReference_ = pmStringValue(found->value(kKeyReference));
        if (!mReference_.isEmpty())
            PmLogPanel::shared().log(
                kOmLogWarning,
                QStringLiteral("fixed missing profile reference %1 for fixture").arg(mReference_));
    }
    // `in` was bound to the index as it stood before a possible replacement, so the reads below go
    // through a new reader.
    const Reader row{*found, repairs};

    int profileIndex = -1;
    if (!mReference_.isEmpty()) {
        profileIndex = findProfile(mReference_, profiles);
        if (profileIndex < 0) {
            // The order matters, since "Intensity" is also a prefix of "Intensity16". "Intensity16
            // A" becomes "Luma601 16 A", and the loop ends there even if no such profile exists.
            for (const auto& [oldName, newName] : kRenamedProfiles) {
                const QString prefix = QString::fromLatin1(oldName);
                if (!mReference_.startsWith(prefix)) continue;
                const QString renamed = QString::fromLatin1(newName) + mReference_.mid(prefix.size());
                // An index that hides the optional of the same name within this block.
                const int found = findProfile(renamed, profiles);
                if (found >= 0) {
                    mReference_ = renamed;
                    profileIndex = found;
                }
                break;
            }
        }
        if (profileIndex >= 0) {
            // findProfile returns only entries that are dictionaries, which makes this cast valid.
            const QVariantMap& profile = *static_cast<const QVariantMap*>(profiles[profileIndex].constData());
            // The profile's own name, the same text: one copy shared by all
            // its fixtures instead of one per fixture read from a file.
            mReference_ = profile.value(kProfileName).toString();
            // The profile lays down the values, and the second read further down replaces just
            // those the row gives itself.
            readProfileAttributes(profile, true, repairs);
        } else
            PmLogPanel::shared().log(
                kOmLogError,
                QStringLiteral("ERROR: missing profile reference %1 for fixture").arg(mReference_));
    }

    readProfileAttributes(*found, false, repairs);

    // A rotation in the row wins even when it is 0; only a missing key falls back to the
    // profile's, and then to 0.
    if (found->has(kKeyRotation))
        mFreeRotation_ = static_cast<float>(row.d(kKeyRotation));
    else if (profileIndex >= 0)
        mFreeRotation_ = static_cast<float>(pmDoubleValue(profiles[profileIndex].toMap().value(kFixRotation)));
    else
        mFreeRotation_ = 0;

    const QStringList& keys = profileKeys();
    // Every profile key the row holds becomes an override, even where its value equals the
    // profile's, and so is written back later.
    for (qsizetype i = 0; i < keys.size(); ++i)
        if (const QVariant* value = found->profileValue(i)) overrides.insert(keys[i], *value);
    mProfileOverrides_ = overrides;

    // Last, because the records are built from the pixel array after the profile's pixels and the
    // row's changes to them have been joined.
    initPixels();
}

// An empty dictionary takes the kept one whole. Otherwise the fixture's keys are written over it,
// and entries it does not write, foreign ones among them, stay as they are.
void PmFixture::dictFromFixture(QVariantMap& dict) {
    if (dict.isEmpty())
        dict = mutableCopyDeep();
    else
        writeDict(dict);
}

template <class Put>
void PmFixture::writeFields(Put&& put) {
    // An address without a type is given type 1 when written. This changes the fixture itself,
    // which is why writing is not const.
    if (mTrackingAddr_ != 0 && mTrackingType_ == 0) mTrackingType_ = 1;
    // The calls follow the order of the key names, and writeDict depends on it: a new key has to
    // be put in at its sorted place.
    put(kKeyAddr, qint64(mAddress_));
    // Group and merge values of 0 are left out, since a missing key reads back as 0. The address
    // is written even when it is 0.
    if (mGroup_ != 0) put(kKeyGroup, qint64(mGroup_));
    if (mMergeAddr_ != 0) put(kKeyMergeAddr, qint64(mMergeAddr_));
    if (mMergeType_ != 0) put(kKeyMergeType, qint64(mMergeType_));
    if (mMergeUniv_ != 0) put(kKeyMergeUniv, qint64(mMergeUniv_));
    if (!mFixName_.isNull()) put(kKeyName, mFixName_);
    if (!mProtocol_.isNull()) put(kKeyProtocol, mProtocol_);
    if (!mReference_.isNull()) put(kKeyReference, mReference_);
    put(kKeyRotation, double(mFreeRotation_));
    // The tracking keys go together: with a tracking address of 0, none of them is written,
    // whatever the other tracking fields hold.
    if (mTrackingAddr_ != 0) {
        put(kKeyTrackAddr, double(mTrackingAddr_));
        put(kKeyTrackMax, qint64(mTrackingMax_));
        put(kKeyTrackMin, qint64(mTrackingMin_));
        if (!mTrackingScale_.isNull()) put(kKeyTrackScale, mTrackingScale_);
        put(kKeyTrackType, qint64(mTrackingType_));
        put(kKeyTrackUniv, qint64(mTrackingUniv_));
    }
    if (!mUniverseStr_.isNull()) put(kKeyUniv, mUniverseStr_);
    put(kKeyXpos, mPosition_.x());
    put(kKeyYpos, mPosition_.y());
}

void PmFixture::writeDict(QVariantMap& dict) {
    // In key order, each after the last: the map then finds its place at
    // once instead of comparing keys down its tree.
    writeFields([&dict](int key, const auto& value) {
        dict.insert(dict.cend(), keyNames()[size_t(key)], QVariant(value));
    });
    // Without a reference the overrides are left out as well, because there is no profile for them
    // to differ from.
    if (mReference_.isNull()) {
        PmLogPanel::shared().log(kOmLogError,
                                 QStringLiteral("missing profile for fixture %1").arg(mFixName_));
        return;
    }
    // These keys fall between those already written, so they are inserted by an ordinary search.
    // An override replaces a field of the same key.
    for (auto it = mProfileOverrides_.constBegin(); it != mProfileOverrides_.constEnd(); ++it)
        dict.insert(it.key(), it.value());
}

namespace {

// Compares the stored bits, so 0.0 and -0.0 count as different, and a NaN matches itself where ==
// would not.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// A null text is written differently from an empty one. A text shared with
// the one written is the same without reading its characters, which in a
// pass over a large document would each wait for memory.
bool sameText(const QString& a, const QString& b) {
    if (a.isNull() != b.isNull()) return false;
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

}  // namespace

// Has to cover each field writeFields reads: one left out would let an outdated dictionary be
// handed out after that field changed. The overrides are compared by shared storage only. As the
// kept copy holds on to that storage, a change to the fixture's map moves it to storage of its
// own; equal maps stored apart merely cost another write.
bool PmFixture::Written::writtenFrom(const PmFixture& f) const {
    return sameBits(x, f.mPosition_.x()) && sameBits(y, f.mPosition_.y()) && address == f.mAddress_ &&
           group == f.mGroup_ && mergeUniv == f.mMergeUniv_ && mergeAddr == f.mMergeAddr_ &&
           mergeType == f.mMergeType_ && sameBits(rotation, f.mFreeRotation_) &&
           sameBits(trackingAddr, f.mTrackingAddr_) && trackingType == f.mTrackingType_ &&
           trackingUniv == f.mTrackingUniv_ && trackingMin == f.mTrackingMin_ && trackingMax == f.mTrackingMax_ &&
           sameText(name, f.mFixName_) && sameText(protocol, f.mProtocol_) &&
           sameText(universeStr, f.mUniverseStr_) && sameText(trackingScale, f.mTrackingScale_) &&
           sameText(reference, f.mReference_) && overrides.isSharedWith(f.mProfileOverrides_);
}

// The position of the first profile with exactly this name, upper and lower case included, or -1.
// Other code here relies on the entry at that position being a dictionary.
int PmFixture::findProfile(const QString& name, const QVariantList& profiles) {
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        const QVariant& entry = profiles[i];
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap* profile = static_cast<const QVariantMap*>(entry.constData());
        const auto it = profile->constFind(kProfileName);
        if (it != profile->constEnd() && it->typeId() == QMetaType::QString && it->toString() == name)
            return int(i);
    }
    return -1;
}

void PmFixture::readProfileAttributes(const QVariantMap& dict, bool isProfile,
                                      PmTypeRepairs* repairs) {
    readProfileAttributes(FoundKeys(dict), isProfile, repairs);
}

// Sets only the fields whose keys are present and leaves the others as they were. Calling it for
// the profile and then for the row is what lays one over the other.
void PmFixture::readProfileAttributes(const FoundKeys& found, bool isProfile, PmTypeRepairs* repairs) {
    const Reader in{found, repairs};
    auto readInt = [&](Key key, int32_t& field) {
        if (found.has(key)) field = in.i(key);
    };
    auto readFloat = [&](Key key, float& field) {
        if (found.has(key)) field = static_cast<float>(in.d(key));
    };
    auto readText = [&](Key key, QString& field) {
        // A value that is not text is passed over and not counted; the field keeps what the
        // profile or an earlier read gave it.
        if (found.value(key).typeId() == QMetaType::QString) field = found.value(key).toString();
    };
    readInt(kKeyCnt, mDMXCount_);
    readInt(kKeyType, mType_);
    readFloat(kKeyPixfill, mPixelFill_);
    readFloat(kKeyLevel, mLevel_);
    readInt(kKeyRefresh, mRefresh_);
    readInt(kKeyMask, mMask_);
    readInt(kKeySlew, mSlew_);
    readFloat(kKeyCieFactor, mCieFactor_);
    readInt(kKeyCieWhitepoint, mCieWhitepoint_);
    readInt(kKeyCieLinearFunc, mCieLinearFunc_);
    readInt(kKeyRgbw2Enable, mRgbw2WhiteTuningEnable_);
    readInt(kKeyAmberEnable, mAmberWhitePointEnable_);
    readInt(kKeyLimeEnable, mLimeWhitePointEnable_);
    readText(kKeyRgbw2Value, mRgbw2WhiteTuningValue_);
    readText(kKeyAmberValue, mAmberWhitePointValue_);
    readText(kKeyLimeValue, mLimeWhitePointValue_);

    if (!found.has(kKeyPixels)) return;
    const QVariant* pixels = &found.value(kKeyPixels);
    if (pixels->typeId() != QMetaType::QVariantList) {
        in.note(kKeyPixels, true);
        return;
    }
    // A profile's pixel list is the complete array. A row's list holds only changes, matched by
    // pixel address, so it is applied to the array already here and the profile has to be read
    // first.
    if (isProfile) {
        mPixArray_ = pixels->toList();
    } else {
        QVariantList merged = mPixArray_;
        applyPixOverrides(pixels->toList(), merged);
        mPixArray_ = merged;
    }
}

// Looks for a profile for a row that names none, in three ways: by the fixture's name, by that
// name without its leading asterisks, and by equal values for the profile keys. If none is found
// the row comes back unchanged.
QVariantMap PmFixture::fixMissingProfileReference(const QVariantMap& dict,
                                                  const QVariantList& profiles,
                                                  QVariantMap* overrides) {
    auto withReference = [&](const QVariantMap& profile) {
        QVariantMap copy = dict;
        // The profile keys are taken out so that the row draws these values from the profile it
        // now refers to.
        for (const QString& key : profileKeys()) copy.remove(key);
        copy.insert(kFixReference, profile.value(kProfileName));
        return copy;
    };

    const QString name = pmStringValue(dict.value(QStringLiteral("fix_name")));
    int found = name.isEmpty() ? -1 : findProfile(name, profiles);
    if (found >= 0) {
        const QVariantMap profile = profiles[found].toMap();
        if (overrides) {
            for (const QString& key : profileKeys()) {
                // Pixels are not carried over as an override here: the row's list would be a whole
                // array, while an override's list holds changes by address.
                if (key == kPixels) continue;
                const QVariant value = dict.value(key);
                if (!value.isValid() || value.isNull()) continue;
                const QVariant existing = profile.value(key);
                // Only real differences are kept: a row with fix_level 0.5 under a profile with 1
                // keeps 0.5, while an equal value leaves no override.
                if (value == existing) continue;
                overrides->insert(key, value);
                PmLogPanel::shared().log(
                    kOmLogInfo,
                    QStringLiteral("Import overriding %1 for fixture key %2 value %3 vs. profile %4 ")
                        .arg(name, key, value.toString(), existing.toString()));
            }
        }
        return withReference(profile);
    }

    // Takes one asterisk off at a time, so "**Par" tries "*Par" and then "Par". The size test
    // keeps a lone "*" from becoming an empty name.
    for (QString stripped = name; stripped.startsWith(u'*') && stripped.size() >= 2;) {
        stripped.remove(0, 1);
        found = findProfile(stripped, profiles);
        if (found >= 0) return withReference(profiles[found].toMap());
    }

    for (const QVariant& entry : profiles) {
        if (entry.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap profile = entry.toMap();
        // The values must agree for each of the profile keys; a key missing on both sides counts
        // as equal. Nothing can differ then, so no override is needed.
        const bool same = std::all_of(profileKeys().cbegin(), profileKeys().cend(),
                                      [&](const QString& key) { return dict.value(key) == profile.value(key); });
        if (same) return withReference(profile);
    }
    return dict;
}

// Reads the fixture again from its own dictionary against the changed profiles, then drops pixel
// overrides that no longer apply. Overrides for other keys are kept.
void PmFixture::rebuildWithProfiles(const QVariantList& profiles, const QVariantMap& oldProfile,
                                    const QVariantMap& newProfile) {
    QVariantMap dict;
    dictFromFixture(dict);
    setDict(dict, profiles);
    if (mProfileOverrides_.isEmpty()) return;
    // Taken out first and put back only if any entry survives, so no empty pixel list is left
    // behind to be written.
    const QVariant pixels = mProfileOverrides_.take(kPixels);
    QVariantList kept;
    for (const QVariant& entry : pixels.toList())
        if (isOverrideValid(entry.toMap(), oldProfile, newProfile)) kept.append(entry);
    if (!kept.isEmpty()) mProfileOverrides_.insert(kPixels, kept);
}

// A pixel override holds only while the pixel it changes is the same in the old and new profile.
// If the address is missing from either, or the pixel itself was altered, the override goes.
bool PmFixture::isOverrideValid(const QVariantMap& pixelOverride, const QVariantMap& oldProfile,
                                const QVariantMap& newProfile) {
    const int32_t address = pmIntValue(pixelOverride.value(kPixAddr));
    int32_t oldIndex = -1;
    const QVariantMap oldPixel = findPixelWithAddr(address, oldProfile.value(kPixels).toList(), &oldIndex);
    if (oldIndex < 0) return false;
    int32_t newIndex = -1;
    const QVariantMap newPixel = findPixelWithAddr(address, newProfile.value(kPixels).toList(), &newIndex);
    return newIndex >= 0 && oldPixel == newPixel;
}

// Only the recorded overrides change. The field read from the key, such as mLevel_, keeps its
// value until the fixture is read again from its dictionary.
void PmFixture::addOverride(const QVariant& value, const QString& key) {
    mProfileOverrides_.insert(key, value);
}

void PmFixture::clearOverride(const QString& key) { mProfileOverrides_.remove(key); }

namespace {

// Most fixtures share their profile's pixel array untouched: the records built
// from one array are kept for the next fixture that shares it. Each entry
// holds its array, so that the array's storage cannot be reused by another
// while the entry lives. One cache per thread: an import builds its fixtures
// on a pool thread while the main thread builds others.
// The summary goes with them: a refresh asks every fixture for it, and
// reading it from here spares a walk over pixels long gone from the cache.
struct PixelRecords {
    QVariantList pixels;
    std::shared_ptr<std::vector<OmFixturePixel>> records;
    int32_t firstDrawn = -1;
    PmFixture::PixelSummary summary;
};

std::vector<PixelRecords>& pixelRecordCache() {
    thread_local std::vector<PixelRecords> cache;
    return cache;
}

// The cache is searched from front to back for each fixture built, so this bounds that search as
// well as the arrays kept alive.
constexpr size_t kPixelRecordCacheSize = 64;

}  // namespace

// Call after any change to mPixArray_; the records, the first drawn index and the summary all come
// from it.
void PmFixture::initPixels() {
    pixelSummaryValid_ = false;
    noteCountsChanged();
    if (!mPixArray_.isEmpty()) {
        for (const PixelRecords& entry : pixelRecordCache()) {
            // Compares the storage of the two arrays, not their content. Equal arrays stored apart
            // are simply built again, while the fixtures of one profile are found without reading
            // a pixel.
            if (entry.pixels.constData() != mPixArray_.constData() || entry.pixels.size() != mPixArray_.size())
                continue;
            // The records are now shared with other fixtures; addPixel makes its own copy before
            // it changes them.
            mPixels_ = entry.records;
            mFirstDrawnPix_ = entry.firstDrawn;
            pixelSummary_ = entry.summary;
            pixelSummaryValid_ = true;
            return;
        }
    }
    mFirstDrawnPix_ = -1;
    if (mPixArray_.isEmpty()) {
        // A shared empty vector instead of a null pointer, so the code that walks the pixels needs
        // no test.
        mPixels_ = noPixels();
        return;
    }
    mPixels_ = std::make_shared<std::vector<OmFixturePixel>>();
    mPixels_->reserve(size_t(mPixArray_.size()));
    static const QString kX = QStringLiteral("pix_x"), kY = QStringLiteral("pix_y"),
                         kCnt = QStringLiteral("pix_cnt"), kShape = QStringLiteral("pix_shape"),
                         kType = QStringLiteral("pix_type");
    for (const QVariant& entry : std::as_const(mPixArray_)) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            // Not a pixel: kept as a record so that indexes stay aligned, but never drawn.
            addPixel(0, 0, 0, -1, 0);
            continue;
        }
        const QVariantMap& pixel = *static_cast<const QVariantMap*>(entry.constData());
        addPixel(pmDoubleValue(pixel.value(kX)), pmDoubleValue(pixel.value(kY)),
                 pmIntValue(pixel.value(kCnt)), pmIntValue(pixel.value(kShape)),
                 pmIntValue(pixel.value(kType)));
    }
    auto& cache = pixelRecordCache();
    if (cache.size() >= kPixelRecordCacheSize) cache.erase(cache.begin());
    // Stored only once complete: until then the fixture is the sole owner, and addPixel appends
    // without copying. The call to pixelSummary also fills this fixture's own summary. At 64
    // entries the oldest has just made room, and fixtures still using its records keep them alive.
    cache.push_back({mPixArray_, mPixels_, mFirstDrawnPix_, pixelSummary()});
}

// The static pointer counts as an owner, so a fixture that adds a pixel copies the vector first
// and this one stays empty.
const std::shared_ptr<std::vector<OmFixturePixel>>& PmFixture::noPixels() {
    static const auto none = std::make_shared<std::vector<OmFixturePixel>>();
    return none;
}

void PmFixture::addPixel(double x, double y, int32_t count, int32_t shape, int32_t type) {
    addPixel(OmFixturePixel{x, y, count, shape, type, false});
}

void PmFixture::addPixel(const OmFixturePixel& pixel) {
    pixelSummaryValid_ = false;
    noteCountsChanged();
    // Copy on write: with any other owner, be it another fixture, the cache or the shared empty
    // vector, the records are copied before the append.
    if (mPixels_.use_count() != 1) mPixels_ = std::make_shared<std::vector<OmFixturePixel>>(*mPixels_);
    // The first pixel whose shape is not -1. Its index is the size before the append, and later
    // pixels do not move it.
    if (mFirstDrawnPix_ < 0 && pixel.shape != -1) mFirstDrawnPix_ = int32_t(mPixels_->size());
    mPixels_->push_back(pixel);
}

void PmFixture::setMPosition(QPointF position) {
    // Negative, infinite and NaN coordinates all become 0, and so does -0.0, so later code sees
    // only finite positions from 0 upwards. The change of looks is noted just when the cleaned
    // position differs.
    auto clean = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
    const QPointF cleaned(clean(position.x()), clean(position.y()));
    if (cleaned.x() != mPosition_.x() || cleaned.y() != mPosition_.y()) noteLooksChanged();
    mPosition_ = cleaned;
}

void PmFixture::rebuildUniverseStr() {
    // Universe 12 with port 3 is written "12.3" under this protocol and "12" under any other.
    if (mProtocol_ == kPmKinetPortOut)
        mUniverseStr_ = QStringLiteral("%1.%2").arg(mUniverse_).arg(mPort_);
    else
        mUniverseStr_ = QString::number(mUniverse_);
}

void PmFixture::setMProtocol(const QString& protocol) {
    // A null and an empty protocol compare equal but are written differently, so the null state is
    // compared too. A real change rebuilds the universe text, whose form depends on the protocol.
    if (protocol == mProtocol_ && protocol.isNull() == mProtocol_.isNull()) return;
    mProtocol_ = protocol;
    rebuildUniverseStr();
}

void PmFixture::setMUniverse(int32_t universe) {
    mUniverse_ = universe;
    rebuildUniverseStr();
}

void PmFixture::setMPort(int32_t port) {
    mPort_ = port;
    // The port is stored under any protocol but shows in the text only under this one; a later
    // switch to it through setMProtocol brings the stored port in.
    if (mProtocol_ == kPmKinetPortOut) rebuildUniverseStr();
}

// The limits are those of four universes of 512 channels, but they only lead to a warning: the
// address is stored as given, so callers must not take it to be in range.
void PmFixture::setMAddress(int32_t address) {
    if (address < 1)
        OmLogNoFlood(kOmLogWarning, "setMAddress, input address <= 0");
    else if (address > 2048)
        OmLogNoFlood(kOmLogWarning, "setMAddress, input address > 2048");
    mAddress_ = address;
}

void PmFixture::setKinetDeviceAndPort(const QVariant& value) {
    if (mProtocol_ != kPmKinetPortOut || value.typeId() != QMetaType::QString) return;
    const QString text = value.toString();
    mUniverse_ = pmLeadingInt(text);
    const qsizetype dot = text.indexOf(u'.');
    // Without a dot, or with nothing after it, the port keeps its earlier value; load sets it to 0
    // beforehand for this reason.
    if (dot >= 0 && dot + 1 < text.size()) mPort_ = pmLeadingInt(text.mid(dot + 1));
    rebuildUniverseStr();
}

// Worked out on first use and kept until the pixels change, which is why addPixel and initPixels
// clear the flag.
const PmFixture::PixelSummary& PmFixture::pixelSummary() const {
    if (pixelSummaryValid_) return pixelSummary_;
    PixelSummary s;
    if (!mPixels_->empty()) {
        // The bounds start at the first pixel rather than at 0, so that a fixture whose pixels lie
        // away from the origin is not stretched to reach it.
        s.minX = s.maxX = mPixels_->front().x;
        s.minY = s.maxY = mPixels_->front().y;
    }
    for (const OmFixturePixel& p : *mPixels_) {
        // A NaN is not equal to itself, so one such coordinate turns `numbers` false for the whole
        // fixture.
        s.numbers = s.numbers && p.x == p.x && p.y == p.y;
        s.minX = std::min(s.minX, p.x), s.maxX = std::max(s.maxX, p.x);
        s.minY = std::min(s.minY, p.y), s.maxY = std::max(s.maxY, p.y);
        s.channels += p.count;
        s.countsAscend = s.countsAscend && p.count >= 0;
    }
    pixelSummary_ = s;
    pixelSummaryValid_ = true;
    return pixelSummary_;
}

// The channels taken up from `address` when a pixel may not be split between universes: `count`
// plus the channels skipped at each universe's end.
int32_t PmFixture::spanFrom(int32_t count, int32_t address) const {
    if (mPixels_->empty()) return count;
    // A pixel straddles a universe's end (512, 1024 or 1536) only when the
    // run of channels from the address reaches two past it; with no
    // negative counts the run only grows, so one that stays clear of every
    // end is the count as it is.
    const PixelSummary& summary = pixelSummary();
    if (summary.countsAscend) {
        // `last` is the address after the run. Twelve channels from 505 give 517, past 514, so the
        // pixels are walked. Three from 510 give 513, meaning the last channel used is 512, and
        // the count stands.
        const int64_t last = int64_t(address) + summary.channels;
        bool clear = true;
        for (int64_t end : {512, 1024, 1536}) clear = clear && !(address <= end && last >= end + 2);
        if (clear) return count;
    }
    // 64-bit so that hostile channel counts cannot overflow.
    qint64 span = count;
    qint64 a = address;
    for (const OmFixturePixel& pixel : *mPixels_) {
        const qint64 e = a + pixel.count;
        // A single pixel of 3 channels at 511 would end on 513, in the next universe. It starts at
        // 513 instead, so the span grows by 513 - 511 = 2, from 3 to 5.
        if (a <= 512 && e >= 514) {
            span += 513 - a;
            a = 513;
        } else if (a <= 1024 && e >= 1026) {
            span += 1025 - a;
            a = 1025;
        } else if (a <= 1536 && e >= 1538) {
            span += 1537 - a;
            a = 1537;
        } else {
            a = e;
        }
    }
    return int32_t(std::clamp<qint64>(span, INT32_MIN, INT32_MAX));
}

int32_t PmFixture::modifiedDMXCountFromUniverseSpan() const { return spanFrom(mDMXCount_, mAddress_); }

// Walks the fixture's own pixels again, but from the merge address and starting with the channel
// count of the merge type.
int32_t PmFixture::modifiedMergeDMXCountFromUniverseSpan() const {
    return spanFrom(mergeDMXCount(), mMergeAddr_);
}

int32_t PmFixture::highestAddr() const {
    // Address 511 with one pixel of 3 channels has a span of 5, so the last address is 511 + 5 - 1
    // = 515. With a span of 0 the maximum gives the address itself instead of the one before it.
    const qint64 last = qint64(mAddress_) + modifiedDMXCountFromUniverseSpan() - 1;
    return int32_t(std::clamp<qint64>(std::max<qint64>(mAddress_, last), INT32_MIN, INT32_MAX));
}

int32_t PmFixture::highestMergeAddr() const {
    const qint64 last = qint64(mMergeAddr_) + modifiedMergeDMXCountFromUniverseSpan() - 1;
    return int32_t(std::clamp<qint64>(std::max<qint64>(mMergeAddr_, last), INT32_MIN, INT32_MAX));
}

PmFixture::Range PmFixture::addrRange() const {
    // At least one channel long, so that a fixture without channels still takes up its address in
    // the overlap test.
    return {mAddress_, std::max(modifiedDMXCountFromUniverseSpan(), 1)};
}

bool PmFixture::overlapsFixture(const PmFixture& other) const {
    if (mUniverse_ != other.mUniverse_) return false;
    const Range mine = addrRange();
    const Range theirs = other.addrRange();
    const qint64 mineEnd = qint64(mine.location) + mine.length;
    const qint64 theirEnd = qint64(theirs.location) + theirs.length;
    // The ends are exclusive and held in 64 bits, so adding cannot overflow. Address 1 with length
    // 3 ends at 4, and a fixture starting at 4 does not overlap it.
    if (mine.location >= theirEnd || theirs.location >= mineEnd) return false;
    // Under this protocol a universe is split into ports, so equal addresses clash only on the
    // same port.
    if (mProtocol_ == kPmKinetPortOut) return mPort_ == other.mPort_;
    return true;
}

int32_t PmFixture::mergeDMXCount() const {
    // Types 7 to 9 take as many channels as the fixture has; an unknown type takes none and is
    // logged.
    switch (mMergeType_) {
    case 0: return 0;
    case 1:
    case 3: return 3;
    case 2:
    case 4: return 6;
    case 5: return 1;
    case 6: return 2;
    case 7:
    case 8:
    case 9: return mDMXCount_;
    default: OmLogNoFlood(kOmLogError, "[PixelMap] undefined merge type"); return 0;
    }
}

QString PmFixture::slewString() const {
    if (mSlew_ < 1) return QStringLiteral("0s");
    // Tested from the highest value down, so each line needs only its lower bound: 85 gives ".1s",
    // 34 to 84 give ".25s", and 1 falls through to "8s".
    if (mSlew_ > 84) return QStringLiteral(".1s");
    if (mSlew_ >= 34) return QStringLiteral(".25s");
    if (mSlew_ >= 17) return QStringLiteral(".5s");
    if (mSlew_ >= 11) return QStringLiteral(".75s");
    if (mSlew_ >= 8) return QStringLiteral("1s");
    if (mSlew_ >= 4) return QStringLiteral("2s");
    if (mSlew_ >= 2) return QStringLiteral("4s");
    return QStringLiteral("8s");
}

// Marks the fixture with the current shared cookie and turns solo on. Fixtures marked since the
// last increment are soloed together.
void PmFixture::setTestingSoloCookie(int32_t green) {
    noteLooksChanged();
    sTestingSoloActive_ = true;
    mTestingSoloCookie_ = sTestingSoloCookie_;
    mTestingSoloGreen_ = green;
}

void PmFixture::incrementTestingSoloCookie() {
    sLooksGeneration_.fetch_add(1, std::memory_order_relaxed);
    // A new cookie makes the marks on all fixtures out of date at once, with no need to visit
    // them.
    ++sTestingSoloCookie_;
    sTestingSoloActive_ = false;
}

void PmFixture::clearTestingSoloActive() {
    // Turns solo off but leaves the cookie alone, so the marks stay good: the next
    // setTestingSoloCookie brings earlier marked fixtures back with the new one.
    // incrementTestingSoloCookie is the call that forgets them.
    sTestingSoloActive_ = false;
    sLooksGeneration_.fetch_add(1, std::memory_order_relaxed);
}

bool PmFixture::onModelThread() {
    thread_local int8_t known = -1;
    // The answer is kept per thread, but only once an application exists; the early return without
    // one stores nothing, so a later call asks again.
    if (known >= 0) return known != 0;
    const QCoreApplication* app = QCoreApplication::instance();
    // Without an application one thread holds everything.
    if (!app) return true;
    known = QThread::currentThread() == app->thread() ? 1 : 0;
    return known != 0;
}

bool PmFixture::isSoloed() const {
    return sTestingSoloActive_ && mTestingSoloCookie_ == sTestingSoloCookie_;
}

const QStringList& PmFixture::fixtureKeys() {
    static const QStringList keys =
        build({"fix_reference", "fix_univ", "fix_addr", "fix_xpos", "fix_ypos", "fix_protocol",
               "fix_rotation", "fix_name", "fix_group", "fix_merge_univ", "fix_merge_addr",
               "fix_merge_type"});
    return keys;
}

const QStringList& PmFixture::requiredFixtureKeys() {
    static const QStringList keys =
        build({"fix_reference", "fix_univ", "fix_addr", "fix_xpos", "fix_ypos"});
    return keys;
}

const QStringList& PmFixture::profileOverrideKeys() {
    static const QStringList keys =
        build({"fix_pixfill", "fix_level", "fix_refresh", "fix_mask", "fix_slew", "fix_cie_factor",
               "fix_cie_whitepoint", "fix_cie_linearFunc", "fix_rgbw2_whiteTuneEnable",
               "fix_rgbw2_whiteTuneVal", "fix_amber_whitePointEnable", "fix_amber_whitePointVal",
               "fix_lime_whitePointEnable", "fix_lime_whitePointVal"});
    return keys;
}

const QStringList& PmFixture::profileKeys() {
    // FoundKeys::profileValue addresses these keys by their position, so the list is fixed once
    // made. It joins size, type and pixels to the keys in profileOverrideKeys().
    static const QStringList keys = [] {
        QStringList list = build({"fix_cnt", "fix_height", "fix_width", "fix_type"});
        list << profileOverrideKeys() << QStringLiteral("pixels");
        return list;
    }();
    return keys;
}

const QStringList& PmFixture::destinationImportKeys() {
    static const QStringList keys = build({"protocol", "universe", "ip_addr"});
    return keys;
}

const QStringList& PmFixture::destinationExportKeys() {
    static const QStringList keys = build({"univKey", "ip_address"});
    return keys;
}

// Lays each override's keys over the pixel with the same address and leaves that pixel's other
// keys alone. An override whose address matches no pixel is skipped.
void applyPixOverrides(const QVariantList& overrides, QVariantList& pixels) {
    for (const QVariant& entry : overrides) {
        const QVariantMap pixelOverride = entry.toMap();
        const int32_t address = pmIntValue(pixelOverride.value(kPixAddr));
        int32_t index = -1;
        QVariantMap pixel = findPixelWithAddr(address, pixels, &index);
        if (index < 0) continue;
        for (auto it = pixelOverride.constBegin(); it != pixelOverride.constEnd(); ++it)
            pixel.insert(it.key(), it.value());
        pixels[index] = pixel;
    }
}

// The number of channels of a pixel type. `shape` may be null, and is written only for types 21
// and 22 and for unknown ones, where it becomes -1, the value addPixel does not count as drawn.
// For the other types the caller's value stays.
int32_t dmxCountForPixType(int32_t type, int32_t* shape) {
    switch (type) {
    case 21:
        if (shape) *shape = -1;
        return 1;
    case 22:
        if (shape) *shape = -1;
        return 2;
    case 2: case 8: case 9: case 10: case 11: case 12: case 13: case 28: case 31: case 32:
    case 33: case 44: case 46: case 50: case 56:
        return 1;
    case 23: case 34: case 35: case 36: case 45: case 47: case 51: case 52: case 57:
        return 2;
    case 1: case 3: case 4: case 5: case 6: case 7: case 14: case 15: case 16: case 17:
    case 18: case 29: case 42: case 54: case 58:
        return 3;
    case 19: case 27: case 37: case 38: case 48: case 53:
        return 4;
    case 20: case 60: case 62:
        return 5;
    case 24: case 25: case 26: case 30: case 43: case 55: case 59:
        return 6;
    case 39: case 40: case 41: case 49:
        return 8;
    case 61: case 63:
        return 10;
    default:
        if (shape) *shape = -1;
        OmLogNoFlood(kOmLogError, "[PixelMap] Unsupported pix_type %d.", type);
        return 0;
    }
}

// Returns a copy of the first pixel with this address. The position, or -1 for none, goes to
// `index`, which may be null.
QVariantMap findPixelWithAddr(int32_t address, const QVariantList& pixels, int32_t* index) {
    if (index) *index = -1;
    // Address 0 matches nothing, because a pixel whose address cannot be read as a number also
    // gives 0 and would be found by mistake.
    if (address == 0) return {};
    for (qsizetype i = 0; i < pixels.size(); ++i) {
        if (pixels[i].typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap& pixel = *static_cast<const QVariantMap*>(pixels[i].constData());
        if (pmIntValue(pixel.value(kPixAddr)) == address) {
            if (index) *index = int32_t(i);
            return pixel;
        }
    }
    return {};
}
