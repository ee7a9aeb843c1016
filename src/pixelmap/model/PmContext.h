#pragma once

#include "pixelmap/model/PmFixture.h"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One pixel-mapping context: a rectangle of a source picture mapped onto a
// grid of context pixels, holding the fixtures placed on that grid. The
// lasting form is the context dictionary: "context" (the settings) and
// "fixtures" (fixture dictionaries). Each context has a unique id, unique in
// the process, that its fixtures point back to. The background texture and
// camera capture live with the canvas; the context keeps only the encoded
// background image and a change counter for them. Main thread only, but for
// a document's contexts built on a worker with an id counter of their own
// and handed to the main thread whole.
class PmContext {
public:
    // Reads the id (the next counter value when absent) and the settings,
    // creates the fixtures, and writes the id back. Wrong value types are
    // read as 0 and counted in `repairs` when given.
    PmContext(const QVariantMap& dict, const QVariantList& profiles,
              PmTypeRepairs* repairs = nullptr);
    // How a context of a document built away from the open one is made.
    struct Detached {
        int32_t& nextUniqueId;  // instead of the process's counter
        // The document's own "bgImages"; null reads the open document's.
        const QVariantMap* bgImages = nullptr;
        // Follows each fixture; false stops the reading of fixtures.
        std::function<bool()> fixtureBuilt;
    };
    PmContext(const QVariantMap& dict, const QVariantList& profiles, PmTypeRepairs* repairs,
              const Detached& detached);
    // A canvas or summary that held this context's fixtures as unchanged
    // looks again: another context may come where this one was.
    ~PmContext();
    // A context without dictionary or fixtures, used only for its pixel sizes.
    static std::unique_ptr<PmContext> initDummyWithPixelSize(QSizeF pixelSize, QSizeF zoomSize);
    // A deep copy of `source`, with its fixtures or none, under the next id.
    static std::unique_ptr<PmContext> context(PmContext& source, const QVariantList& profiles,
                                              bool copyFixtures);

    void setDict(const QVariantMap& dict, const QVariantList& profiles,
                 PmTypeRepairs* repairs = nullptr, const std::function<bool()>& fixtureBuilt = {},
                 const QVariantMap* bgImages = nullptr);
    // A background image is looked up in `bgImages` when given, else in the
    // open document.
    void readContextDict(const QVariantMap& contextDict, PmTypeRepairs* repairs = nullptr,
                         const QVariantMap* bgImages = nullptr);
    // Reads the settings and keeps them as "context"; fixtures are untouched.
    void updateContextDict(const QVariantMap& contextDict, const QVariantList& profiles);
    // The dictionary with "fixtures" rebuilt from the current fixtures. The
    // fixtures' list is the one handed out last time while every fixture
    // hands out its same dictionary, so that unchanged contexts are shared by
    // the document and its undo snapshots.
    QVariantMap mutableCopyDeep();
    // The document's entries for these fixtures were written without
    // mutableCopyDeep (a refresh of some fixtures only): they become the
    // list it shares, and the lists and dictionaries handed out before are
    // let go (a rename replaces every entry; the old ones would stay).
    void adoptWrittenFixtures(const QVariantList& fixtures);

    const std::vector<std::unique_ptr<PmFixture>>& fixtures() const { return fixtures_; }
    // Takes ownership; the fixture's context id becomes this context's.
    PmFixture* addFixture(std::unique_ptr<PmFixture> fixture);
    // Appends fixtures of this context whose dictionaries were written
    // elsewhere (off the main thread), `written` holding them in the same
    // order: the next mutableCopyDeep takes them as they are instead of
    // asking each fixture, which in a large import waits for memory once
    // per fixture. Any other change to the list first drops them. Room in
    // front of `written` (a list shortened at its front) takes the entries
    // of the fixtures before them without copying the list.
    // `room`, when given, is memory made ready for the grown list (PmListRoom).
    void addWrittenFixtures(std::vector<std::unique_ptr<PmFixture>> fixtures, QVariantList written,
                            std::vector<std::unique_ptr<PmFixture>>* room = nullptr);
    // Right after mutableCopyDeep, on a context no one else sees yet (a
    // document built off the main thread): the next mutableCopyDeep hands
    // out the same dictionary without checking every fixture again.
    void keepWrittenUnchecked() { writtenUnchecked_ = true; }
    void removeFixturesInArray(const std::vector<PmFixture*>& fixtures);

    int32_t unique_id() const { return unique_id_; }
    QRectF source_rect() const { return source_rect_; }
    bool source_auto() const { return source_auto_; }
    int32_t source_id() const { return source_id_; }
    QSizeF context_size() const { return context_size_; }
    QSizeF tile_size() const { return tile_size_; }
    float dmx_ghost() const { return dmx_ghost_; }
    QRectF bgimage_rect() const { return bgimage_rect_; }
    float bgimage_scale() const { return bgimage_scale_; }
    float bgimage_rotate() const { return bgimage_rotate_; }
    int32_t ctx_protocol() const { return ctx_protocol_; }
    bool hasBgImage() const { return hasBgImage_; }
    void setHasBgImage(bool v) { hasBgImage_ = v; }
    bool wantsBgImage() const { return wantsBgImage_; }
    bool usesLiveImage() const { return usesLiveImage_; }
    bool usesAvfImage() const { return usesAvfImage_; }
    bool usesNdiImage() const { return usesNdiImage_; }
    // A background the document stores, as opposed to a stream or a camera.
    bool wantsStoredBgImage() const { return wantsBgImage_ && !usesLiveImage_ && !usesAvfImage_ && !usesNdiImage_; }
    QString bgImageName() const;
    QString avfSourceName() const;
    const QByteArray& bgImgData() const { return bgImgData_; }
    // Advances whenever the background must be rebuilt.
    uint64_t bgImgDataIncrement() const { return bgImgDataIncrement_; }
    // The stored dictionary (its "fixtures" as last loaded).
    const QVariantMap& dict() const { return dict_; }

    QSizeF basePixelSize() const { return basePixelSize_; }
    QSizeF zoomedPixelSize() const { return zoomedPixelSize_; }
    void setPixelSizes(QSizeF size, double zoom);
    QRectF drawableContextRect() const { return drawableContextRect_; }
    void setDrawableContextRect(const QRectF& rect) { drawableContextRect_ = rect; }
    // The (fractional) context pixel under a canvas point; outside the
    // drawable rectangle the point is clamped to its edge.
    QPointF pixelForMousePt(QPointF point, bool* isInContext = nullptr) const;

    // The id counter, reset before a whole document is loaded.
    static void reset_unique_id() { sNext_unique_id_ = 0; }
    static int32_t next_unique_id() { return sNext_unique_id_; }
    // Where a document built with its own counter left it.
    static void set_next_unique_id(int32_t next) { sNext_unique_id_ = next; }
    // The largest id a file may give a context; larger ones are replaced by
    // the counter, which therefore never runs out of range.
    static constexpr int32_t kMaxUniqueId = 1 << 30;

    QString description() const;

private:
    PmContext() = default;

    QRectF source_rect_;
    bool source_auto_ = false;
    int32_t source_id_ = 0;
    QSizeF context_size_;
    QSizeF tile_size_;
    float dmx_ghost_ = 0.25f;
    int32_t unique_id_ = 0;
    std::vector<std::unique_ptr<PmFixture>> fixtures_;
    QVariantMap dict_;
    // What mutableCopyDeep handed out last, and the dict_ it was made from.
    QVariantList writtenFixtures_;
    QVariantMap written_;
    QVariantMap writtenFrom_;
    // The entries of the fixtures addWrittenFixtures appended last, until
    // mutableCopyDeep takes them.
    QVariantList writtenTail_;
    bool writtenUnchecked_ = false;
    QRectF bgimage_rect_;
    float bgimage_scale_ = 1.0f;
    float bgimage_rotate_ = 0;
    int32_t ctx_protocol_ = 0;
    QSizeF basePixelSize_{1, 1};
    QSizeF zoomedPixelSize_{1, 1};
    QRectF drawableContextRect_;
    bool hasBgImage_ = false;
    bool wantsBgImage_ = false;
    bool usesLiveImage_ = false;
    bool usesAvfImage_ = false;
    bool usesNdiImage_ = false;
    QByteArray bgImgData_;
    uint64_t bgImgDataIncrement_ = 0;

    // Main thread only, as the contexts.
    static inline int32_t sNext_unique_id_ = 0;
};
