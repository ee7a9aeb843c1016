#pragma once

#include <QHash>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One pixel of a fixture as drawing and address arithmetic use it.
struct OmFixturePixel {
    double x = 0;  // context pixels from the fixture's origin
    double y = 0;
    int32_t count = 0;  // DMX channels of the pixel
    int32_t shape = 0;  // -1: not drawn (a group of non-pixel channels)
    int32_t type = 0;
    bool flag = false;  // false when added
};

// Counts of values of the wrong type met while fixtures were read, by key, so
// that a load can report one repair line per key instead of one per fixture.
using PmTypeRepairs = QHash<QString, int>;

// A pixel-mapping fixture placed in a context: its pixels sample the context's
// picture, its DMX channels are patched to a universe and start address on one
// output protocol. Pixel layout and output tuning come from a named profile;
// the fixture may override any profile value and single pixels of it. The
// lasting form is the fixture dictionary (keys beginning fix_): copies, undo
// and profile changes rebuild fixtures from it.
//
// Getters are named as the fields, setters set + field name. Main thread only.
class PmFixture {
public:
    // Loads the dictionary against the profile list. Wrong value types are
    // read as 0 or empty and counted in `repairs` when given.
    PmFixture(const QVariantMap& dict, const QVariantList& profiles, int32_t contextUniqueId,
              PmTypeRepairs* repairs = nullptr);
    // A fixture that shows a profile by itself (profile preview): no
    // reference, no context.
    static std::unique_ptr<PmFixture> initDummyFixtureForProfile(const QVariantMap& profile);
    // A fixture of the context `contextUniqueId` for each entry, in order;
    // an entry that is no dictionary gives a null. `fixtureBuilt` follows
    // each entry and ends the list there when it answers false. Any thread:
    // a document or an import is built off the main thread this way.
    static std::vector<std::unique_ptr<PmFixture>> fixturesFromList(const QVariantList& entries,
                                                                    const QVariantList& profiles,
                                                                    int32_t contextUniqueId,
                                                                    PmTypeRepairs* repairs = nullptr,
                                                                    const std::function<bool()>& fixtureBuilt = {});

    // A new fixture from this one's dictionary, same context, keeping the
    // selection, drag origin and test state.
    std::unique_ptr<PmFixture> copyWithProfiles(const QVariantList& profiles);
    // Takes another fixture's state through its dictionary.
    void copyFromFixture(PmFixture& other, const QVariantList& profiles);
    // Asks for the fixture's fields ahead of a pass over many fixtures: in a
    // large document they lie far apart, and a pass that meets each one cold
    // waits for memory once per fixture instead of overlapping the waits.
    void prefetch() const { prefetchThrough(reinterpret_cast<const char*>(this + 1)); }
    // The same for a pass that reads only the fields kept at the front (the
    // first kFrontBytes; the lines they touch, wherever the fixture starts).
    static constexpr size_t kFrontBytes = 120;
    void prefetchFront() const { prefetchThrough(reinterpret_cast<const char*>(this) + kFrontBytes); }
    // The same for a pass that checks the dictionary handed out last is
    // still the fixture's own (mutableCopyDeep of every fixture).
    void prefetchWritten() const { prefetchThrough(reinterpret_cast<const char*>(&written_ + 1)); }
    // Asked once the fixture itself arrived, by a pass that counts a user of,
    // or lets go of, the data it shares with the document it was read from:
    // its name's text and the dictionary handed out last.
    void prefetchShared() const;
    // The fixture dictionary. While the fixture's written fields stay as
    // they were, this is the dictionary handed out last time (shared), so
    // that refreshes, undo snapshots and saves of unchanged fixtures share
    // one copy instead of each building its own.
    QVariantMap mutableCopyDeep();
    bool isEqualTo(PmFixture& other);
    bool isEqualTo(const QVariantMap& dict);
    QString description() const;

    void setDict(const QVariantMap& dict, const QVariantList& profiles,
                 PmTypeRepairs* repairs = nullptr);
    // setDict of the fixture's own dictionary with every key of `top` laid
    // over it, without building either (a merged import row).
    void overlay(const QVariantMap& top, const QVariantList& profiles);
    // Writes the fixture into `dict` (an empty one becomes mutableCopyDeep).
    // A non-zero tracking address with tracking type 0 is written, and
    // kept, as type 1.
    void dictFromFixture(QVariantMap& dict);

    // The index in `profiles` of the first profile named `name`, or -1.
    static int findProfile(const QString& name, const QVariantList& profiles);
    void readProfileAttributes(const QVariantMap& dict, bool isProfile,
                               PmTypeRepairs* repairs = nullptr);
    // The values of the keys a fixture reads, found in one walk of a
    // dictionary (defined where the fixture reads them).
    struct FoundKeys;
    // For dictionaries that predate profile references: the dictionary to
    // load, with fix_reference set when a profile was found. Differing profile
    // values are collected into `overrides` when given.
    QVariantMap fixMissingProfileReference(const QVariantMap& dict, const QVariantList& profiles,
                                           QVariantMap* overrides);
    void rebuildWithProfiles(const QVariantList& profiles, const QVariantMap& oldProfile,
                             const QVariantMap& newProfile);
    static bool isOverrideValid(const QVariantMap& pixelOverride, const QVariantMap& oldProfile,
                                const QVariantMap& newProfile);
    void addOverride(const QVariant& value, const QString& key);
    void clearOverride(const QString& key);
    void initPixels();
    void addPixel(double x, double y, int32_t count, int32_t shape, int32_t type);
    void addPixel(const OmFixturePixel& pixel);

    // Patch.
    void setKinetDeviceAndPort(const QVariant& value);
    int32_t modifiedDMXCountFromUniverseSpan() const;
    int32_t modifiedMergeDMXCountFromUniverseSpan() const;
    int32_t highestAddr() const;
    int32_t highestMergeAddr() const;
    struct Range {
        int32_t location = 0;
        int32_t length = 0;
    };
    Range addrRange() const;
    bool overlapsFixture(const PmFixture& other) const;
    int32_t mergeDMXCount() const;
    QString slewString() const;

    // Testing solo.
    void setTestingSoloCookie(int32_t green);
    static void incrementTestingSoloCookie();
    static void clearTestingSoloActive();
    static uint64_t sTestingSoloCookie() { return sTestingSoloCookie_; }
    static bool sTestingSoloActive() { return sTestingSoloActive_; }
    bool isSoloed() const;
    uint64_t testingSoloCookie() const { return mTestingSoloCookie_; }
    int32_t testingSoloGreen() const { return mTestingSoloGreen_; }
    void clearTestingSoloCookie() {
        mTestingSoloCookie_ = 0;
        noteLooksChanged();
    }

    // Key lists, built once.
    static const QStringList& fixtureKeys();
    static const QStringList& requiredFixtureKeys();
    static const QStringList& profileKeys();
    static const QStringList& profileOverrideKeys();
    static const QStringList& destinationImportKeys();
    static const QStringList& destinationExportKeys();

    const std::vector<OmFixturePixel>& pixels() const { return *mPixels_; }
    // The pixels as shared: a holder keeps them as they are now, since a
    // fixture changes shared pixels only on a copy of its own.
    std::shared_ptr<const std::vector<OmFixturePixel>> sharedPixels() const { return mPixels_; }
    // What every full refresh asks of all pixels of all fixtures, kept from
    // one walk over the pixels until they change.
    struct PixelSummary {
        // The extreme pixel coordinates; `numbers` false when one is NaN.
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        // The pixels' channels, and whether none has a negative count.
        int64_t channels = 0;
        bool numbers = true;
        bool countsAscend = true;
    };
    const PixelSummary& pixelSummary() const;
    int32_t firstDrawnPix() const { return mFirstDrawnPix_; }

    QPointF mPosition() const { return mPosition_; }
    // Negative and non-finite coordinates are stored as 0.
    void setMPosition(QPointF position);
    QString mFixName() const { return mFixName_; }
    void setMFixName(const QString& v) { mFixName_ = v; }
    int32_t mGroup() const { return mGroup_; }
    void setMGroup(int32_t v) { mGroup_ = v; }
    int32_t mMergeAddr() const { return mMergeAddr_; }
    void setMMergeAddr(int32_t v) { mMergeAddr_ = v; }
    int32_t mMergeUniv() const { return mMergeUniv_; }
    void setMMergeUniv(int32_t v) { mMergeUniv_ = v; }
    int32_t mMergeType() const { return mMergeType_; }
    void setMMergeType(int32_t v) { mMergeType_ = v; }
    QString mProtocol() const { return mProtocol_; }
    void setMProtocol(const QString& protocol);
    QString mUniverseStr() const { return mUniverseStr_; }
    int32_t mUniverse() const { return mUniverse_; }
    void setMUniverse(int32_t universe);
    int32_t mAddress() const { return mAddress_; }
    // Keeps any value; one outside 1..2048 is logged.
    void setMAddress(int32_t address);
    int32_t mPort() const { return mPort_; }
    void setMPort(int32_t port);
    float mFreeRotation() const { return mFreeRotation_; }
    void setMFreeRotation(float v) {
        if (mFreeRotation_ != v) noteLooksChanged();
        mFreeRotation_ = v;
    }
    QString mReference() const { return mReference_; }
    void setMReference(const QString& v) { mReference_ = v; }
    // Empty when the fixture overrides nothing.
    QVariantMap mProfileOverrides() const { return mProfileOverrides_; }
    void setMProfileOverrides(const QVariantMap& v) { mProfileOverrides_ = v; }
    QVariantList mPixArray() const { return mPixArray_; }
    // Call initPixels() afterwards.
    void setMPixArray(const QVariantList& v) { mPixArray_ = v; }
    int32_t mDMXCount() const { return mDMXCount_; }
    void setMDMXCount(int32_t v) { mDMXCount_ = v; }
    int32_t mType() const { return mType_; }
    void setMType(int32_t v) { mType_ = v; }
    int32_t mRefresh() const { return mRefresh_; }
    void setMRefresh(int32_t v) { mRefresh_ = v; }
    int32_t mMask() const { return mMask_; }
    void setMMask(int32_t v) { mMask_ = v; }
    int32_t mSlew() const { return mSlew_; }
    void setMSlew(int32_t v) { mSlew_ = v; }
    float mPixelFill() const { return mPixelFill_; }
    void setMPixelFill(float v) {
        if (mPixelFill_ != v) noteLooksChanged();
        mPixelFill_ = v;
    }
    float mLevel() const { return mLevel_; }
    void setMLevel(float v) { mLevel_ = v; }
    float mCieFactor() const { return mCieFactor_; }
    void setMCieFactor(float v) { mCieFactor_ = v; }
    int32_t mCieWhitepoint() const { return mCieWhitepoint_; }
    void setMCieWhitepoint(int32_t v) { mCieWhitepoint_ = v; }
    int32_t mCieLinearFunc() const { return mCieLinearFunc_; }
    void setMCieLinearFunc(int32_t v) { mCieLinearFunc_ = v; }
    int32_t mTrackingType() const { return mTrackingType_; }
    void setMTrackingType(int32_t v) { mTrackingType_ = v; }
    int32_t mTrackingUniv() const { return mTrackingUniv_; }
    void setMTrackingUniv(int32_t v) { mTrackingUniv_ = v; }
    float mTrackingAddr() const { return mTrackingAddr_; }
    void setMTrackingAddr(float v) { mTrackingAddr_ = v; }
    QString mTrackingScale() const { return mTrackingScale_; }
    void setMTrackingScale(const QString& v) { mTrackingScale_ = v; }
    int32_t mTrackingMin() const { return mTrackingMin_; }
    void setMTrackingMin(int32_t v) { mTrackingMin_ = v; }
    int32_t mTrackingMax() const { return mTrackingMax_; }
    void setMTrackingMax(int32_t v) { mTrackingMax_ = v; }
    bool mSelected() const { return mSelected_; }
    void setMSelected(bool v) {
        if (mSelected_ != v) noteCountsChanged();
        mSelected_ = v;
    }
    // Moves whenever any fixture's pixels or selection change, so that a
    // summary over all fixtures is counted again only then (fixtures coming
    // and going are seen from the lists' sizes).
    static uint64_t countsGeneration() { return sCountsGeneration_.load(std::memory_order_relaxed); }
    // Moves whenever anything a canvas draws of any fixture changes (its
    // pixels, position, turn, fill, selection, testing solo) and whenever a
    // context gains or loses fixtures, so that a canvas compares an
    // unchanged map fixture by fixture only after it moved.
    // Fixtures changed on other threads are being built, not yet part of the
    // document: they move neither, while the context that takes them in
    // (noteListsChanged) moves both.
    static uint64_t looksGeneration() { return sLooksGeneration_.load(std::memory_order_relaxed); }
    // Fixtures of the document were changed (selected, marked) for the
    // model's thread by others, in a pass in pieces on several threads, which
    // moved neither generation.
    static void noteChangedElsewhere() { noteListsChanged(); }
    // A context's fixtures came or went, or a context did.
    static void noteListsChanged() {
        sCountsGeneration_.fetch_add(1, std::memory_order_relaxed);
        sLooksGeneration_.fetch_add(1, std::memory_order_relaxed);
    }
    QPointF mOrigPosition() const { return mOrigPosition_; }
    void setMOrigPosition(QPointF v) { mOrigPosition_ = v; }
    int32_t mContext_unique_id() const { return mContext_unique_id_; }
    void setMContext_unique_id(int32_t v) { mContext_unique_id_ = v; }
    bool mAnyOutOfBounds() const { return mAnyOutOfBounds_; }
    bool mAddrOutOfRange() const { return mAddrOutOfRange_; }
    void setMAddrOutOfRange(bool v) { mAddrOutOfRange_ = v; }
    bool mAddrConflict() const { return mAddrConflict_; }
    void setMAddrConflict(bool v) { mAddrConflict_ = v; }
    int32_t mRgbw2WhiteTuningEnable() const { return mRgbw2WhiteTuningEnable_; }
    void setMRgbw2WhiteTuningEnable(int32_t v) { mRgbw2WhiteTuningEnable_ = v; }
    int32_t mAmberWhitePointEnable() const { return mAmberWhitePointEnable_; }
    void setMAmberWhitePointEnable(int32_t v) { mAmberWhitePointEnable_ = v; }
    int32_t mLimeWhitePointEnable() const { return mLimeWhitePointEnable_; }
    void setMLimeWhitePointEnable(int32_t v) { mLimeWhitePointEnable_ = v; }
    QString mRgbw2WhiteTuningValue() const { return mRgbw2WhiteTuningValue_; }
    void setMRgbw2WhiteTuningValue(const QString& v) { mRgbw2WhiteTuningValue_ = v; }
    QString mAmberWhitePointValue() const { return mAmberWhitePointValue_; }
    void setMAmberWhitePointValue(const QString& v) { mAmberWhitePointValue_ = v; }
    QString mLimeWhitePointValue() const { return mLimeWhitePointValue_; }
    void setMLimeWhitePointValue(const QString& v) { mLimeWhitePointValue_ = v; }

    // Set by the geometry code.
    void setMAnyOutOfBounds(bool v) { mAnyOutOfBounds_ = v; }

private:
    // The dictionary last handed out and the fields it was written from.
    struct Written {
        QVariantMap dict;
        double x, y;
        int32_t address, group, mergeUniv, mergeAddr, mergeType;
        float rotation, trackingAddr;
        int32_t trackingType, trackingUniv, trackingMin, trackingMax;
        QString name, protocol, universeStr, trackingScale, reference;
        // Compared by identity: a changed override map is a new one.
        QVariantMap overrides;
        bool writtenFrom(const PmFixture& f) const;
    };
    void writeDict(QVariantMap& dict);
    // Hands each written field to `put` as (key, value), in key order.
    template <class Put>
    void writeFields(Put&& put);
    // Loads what `found` found; `dict` is the dictionary it walked, searched
    // whole when no profile reference was found.
    void load(std::optional<FoundKeys>& found, QVariantMap& dict, const QVariantMap* top,
              const QVariantList& profiles, PmTypeRepairs* repairs);
    void readProfileAttributes(const FoundKeys& found, bool isProfile, PmTypeRepairs* repairs);
    PmFixture() = default;
    void prefetchThrough(const char* end) const {
        for (const char* at = reinterpret_cast<const char*>(this); at < end; at += 64) __builtin_prefetch(at);
        __builtin_prefetch(end - 1);
    }
    static const std::shared_ptr<std::vector<OmFixturePixel>>& noPixels();
    void rebuildUniverseStr();
    int32_t spanFrom(int32_t count, int32_t address) const;

    // What the passes over every fixture of a document read (merge keys,
    // sorting, the patch and bounds checks) comes first, in the fixture's
    // first kFrontBytes: such a pass over a large document then brings in
    // those two or three cache lines (prefetchFront) rather than the whole
    // fixture.
    // Shared by the fixtures built from one pixel array, as the array is:
    // never changed while shared (addPixel copies it first).
    std::shared_ptr<std::vector<OmFixturePixel>> mPixels_ = noPixels();
    QPointF mPosition_;
    int32_t mUniverse_ = 0;
    int32_t mAddress_ = 0;
    int32_t mPort_ = 0;
    int32_t mDMXCount_ = 0;
    int32_t mMergeUniv_ = 0;
    int32_t mMergeAddr_ = 0;
    int32_t mMergeType_ = 0;
    float mFreeRotation_ = 0;
    mutable PixelSummary pixelSummary_;
    mutable bool pixelSummaryValid_ = false;
    bool mSelected_ = false;
    bool mAnyOutOfBounds_ = false;
    bool mAddrOutOfRange_ = false;
    bool mAddrConflict_ = false;
    // Then the rest of what the dictionary is written from, and what it was
    // last written from: a check that nothing changed since (every refresh
    // makes it of every fixture) reads these lines and no others.
    QString mFixName_;
    int32_t mGroup_ = 0;
    int32_t mTrackingType_ = 0;
    int32_t mTrackingUniv_ = 0;
    float mTrackingAddr_ = 0;
    int32_t mTrackingMin_ = 0;
    int32_t mTrackingMax_ = 0;
    QString mTrackingScale_;
    QString mProtocol_;
    QString mUniverseStr_;
    QString mReference_;
    QVariantMap mProfileOverrides_;
    std::optional<Written> written_;
    // The rest.
    QVariantList mPixArray_;
    int32_t mType_ = 0;
    int32_t mRefresh_ = 0;
    int32_t mMask_ = 0;
    int32_t mSlew_ = 0;
    float mPixelFill_ = 1.0f;
    float mLevel_ = 0;
    float mCieFactor_ = 0;
    int32_t mCieWhitepoint_ = 0;
    int32_t mCieLinearFunc_ = 0;
    QPointF mOrigPosition_;
    int32_t mContext_unique_id_ = 0;
    uint64_t mTestingSoloCookie_ = 0;
    int32_t mTestingSoloGreen_ = 0;
    int32_t mFirstDrawnPix_ = -1;
    int32_t mRgbw2WhiteTuningEnable_ = 0;
    int32_t mAmberWhitePointEnable_ = 0;
    int32_t mLimeWhitePointEnable_ = 0;
    QString mRgbw2WhiteTuningValue_;
    QString mAmberWhitePointValue_;
    QString mLimeWhitePointValue_;

    // Main thread only, as the fixtures.
    static inline uint64_t sTestingSoloCookie_ = 0;
    static inline bool sTestingSoloActive_ = false;
    // Fixtures are also built on worker threads.
    static void noteCountsChanged() {
        if (onModelThread()) noteListsChanged();
    }
    static void noteLooksChanged() {
        if (onModelThread()) sLooksGeneration_.fetch_add(1, std::memory_order_relaxed);
    }
    // Whether the calling thread is the one the document lives on.
    static bool onModelThread();
    static inline std::atomic<uint64_t> sCountsGeneration_{0};
    static inline std::atomic<uint64_t> sLooksGeneration_{0};
};

// How many fixtures ahead a pass over many asks for one: enough to overlap
// the waits for memory, few enough that what was brought in is still there.
inline constexpr size_t kPmPrefetchAhead = 8;
// In a pass over many fixtures in order, asks the one `ahead` places on for
// what the pass will read of it (`ask`: prefetch, prefetchFront, ...).
template <class List>
inline void pmPrefetchAhead(const List& fixtures, size_t index, void (PmFixture::*ask)() const,
                            size_t ahead = kPmPrefetchAhead) {
    if (index + ahead < size_t(fixtures.size())) (*fixtures[index + ahead].*ask)();
}

// Merges each override pixel with a non-zero pix_addr into the first pixel of
// `pixels` with the same pix_addr; others are ignored.
void applyPixOverrides(const QVariantList& overrides, QVariantList& pixels);
// Channels of a pixel type; `shape` becomes -1 for types that are not drawn
// and for unknown types (which give 0 and a log line).
int32_t dmxCountForPixType(int32_t type, int32_t* shape = nullptr);
// The first pixel dictionary with that pix_addr (an empty map when none, or
// for address 0); `index` is its index or -1.
QVariantMap findPixelWithAddr(int32_t address, const QVariantList& pixels,
                              int32_t* index = nullptr);
