/*
 * Keeps one context's settings and fixtures in step with the dictionary they are loaded from and
 * written back to. Construction settles the id, then setDict parses the settings through
 * readContextDict and builds the fixtures, after which the id goes back into dict_. In the other
 * direction mutableCopyDeep joins dict_ with the entries the fixtures hand out, reusing its last
 * result as far as shared storage shows nothing changed. Methods that change the fixture list
 * therefore also reset or refill its shortcuts, writtenTail_ and writtenUnchecked_. Values of a
 * wrong type are counted by key in the optional repairs map.
 */
#include "pixelmap/model/PmContext.h"

#include "hud/views/VNSViewCategory.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmBackgroundImageSource.h"
#include "pixelmap/model/PmListRoom.h"
#include "pixelmap/model/PmValueCategory.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace {

const QString kContext = QStringLiteral("context");
const QString kFixtures = QStringLiteral("fixtures");
const QString kUniqueId = QStringLiteral("unique_id");
const QString kBgImage = QStringLiteral("ctx_bgimage");

// A ctx_bgimage equal to one of these three selects a stream or camera, so no stored image is
// looked up under such a name.
const QString kLiveStream = QStringLiteral("Live stream");
const QString kAVFoundation = QStringLiteral("AVFoundation");
const QString kNDI = QStringLiteral("NDI");

void note(PmTypeRepairs* repairs, const QString& key, bool wrong) {
    if (wrong && repairs) ++(*repairs)[key];
}

bool finite(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// Text that parses to an infinite or NaN part gives an empty rectangle without counting a repair;
// the count covers the value's type alone.
QRectF readRect(const QVariantMap& dict, const QString& key, PmTypeRepairs* repairs) {
    bool wrong = false;
    const QString text = pmStringValue(dict.value(key), &wrong);
    note(repairs, key, wrong);
    const QRectF rect = NSRectFromString(text);
    return finite(rect) ? rect : QRectF();
}

QSizeF readSize(const QVariantMap& dict, const QString& key, PmTypeRepairs* repairs) {
    bool wrong = false;
    const QString text = pmStringValue(dict.value(key), &wrong);
    note(repairs, key, wrong);
    const QSizeF size = NSSizeFromString(text);
    return std::isfinite(size.width()) && std::isfinite(size.height()) ? size : QSizeF();
}

// A file's id, or -1 when it has none that can be used.
int32_t readUniqueId(const QVariantMap& contextDict, PmTypeRepairs* repairs) {
    // A missing id is not counted as a repair; one of the wrong type, negative or above
    // kMaxUniqueId is. Both give -1, which makes the constructor draw from the counter.
    const QVariant value = contextDict.value(kUniqueId);
    if (!value.isValid()) return -1;
    bool wrong = false;
    const int32_t id = pmIntValue(value, &wrong);
    if (wrong || id < 0 || id > PmContext::kMaxUniqueId) {
        note(repairs, kUniqueId, true);
        return -1;
    }
    return id;
}

}  // namespace

PmContext::PmContext(const QVariantMap& dict, const QVariantList& profiles, PmTypeRepairs* repairs)
    : PmContext(dict, profiles, repairs, Detached{sNext_unique_id_, nullptr, {}}) {}

PmContext::~PmContext() { PmFixture::noteListsChanged(); }

PmContext::PmContext(const QVariantMap& dict, const QVariantList& profiles, PmTypeRepairs* repairs,
                     const Detached& detached) {
    int32_t& nextUniqueId = detached.nextUniqueId;
    const int32_t id = readUniqueId(dict.value(kContext).toMap(), repairs);
    if (id >= 0) {
        unique_id_ = id;
        // Keeps the counter above the id just taken: with the counter at 3, a file id of 7 moves
        // it to 8, and the next context without an id gets 8.
        if (id >= nextUniqueId) nextUniqueId = id + 1;
    } else {
        unique_id_ = nextUniqueId++;
    }
    // The id must be settled by now, because setDict hands it to the fixtures it builds. It is
    // written into the dictionary afterwards, since setDict replaces dict_ whole.
    setDict(dict, profiles, repairs, detached.fixtureBuilt, detached.bgImages);
    QVariantMap contextDict = dict_.value(kContext).toMap();
    contextDict.insert(kUniqueId, qint64(unique_id_));
    dict_.insert(kContext, contextDict);
}

std::unique_ptr<PmContext> PmContext::initDummyWithPixelSize(QSizeF pixelSize, QSizeF zoomSize) {
    std::unique_ptr<PmContext> context(new PmContext());
    context->basePixelSize_ = pixelSize;
    context->zoomedPixelSize_ = zoomSize;
    return context;
}

std::unique_ptr<PmContext> PmContext::context(PmContext& source, const QVariantList& profiles,
                                              bool copyFixtures) {
    QVariantMap dict = source.mutableCopyDeep();
    if (!copyFixtures) dict.insert(kFixtures, QVariantList());
    QVariantMap contextDict = dict.value(kContext).toMap();
    // The copied settings still carry the source's id, so it is overwritten with the counter's
    // current value; the constructor reads that back and moves the counter on. With the counter at
    // 4, the copy becomes 4 and the counter 5.
    contextDict.insert(kUniqueId, qint64(sNext_unique_id_));
    dict.insert(kContext, contextDict);
    return std::make_unique<PmContext>(dict, profiles);
}

void PmContext::setDict(const QVariantMap& dict, const QVariantList& profiles,
                        PmTypeRepairs* repairs, const std::function<bool()>& fixtureBuilt,
                        const QVariantMap* bgImages) {
    const QVariant contextValue = dict.value(kContext);
    note(repairs, kContext, contextValue.isValid() && contextValue.typeId() != QMetaType::QVariantMap);
    readContextDict(contextValue.toMap(), repairs, bgImages);

    dict_ = dict;
    if (contextValue.typeId() != QMetaType::QVariantMap) dict_.insert(kContext, QVariantMap());
    PmFixture::noteListsChanged();
    fixtures_.clear();
    writtenTail_.clear();
    writtenUnchecked_ = false;
    const QVariant fixtures = dict.value(kFixtures);
    if (fixtures.typeId() == QMetaType::QVariantList) {
        std::vector<std::unique_ptr<PmFixture>> built =
            PmFixture::fixturesFromList(fixtures.toList(), profiles, unique_id_, repairs, fixtureBuilt);
        fixtures_.reserve(built.size());
        for (auto& fixture : built) {
            note(repairs, kFixtures, !fixture);
            if (fixture) fixtures_.push_back(std::move(fixture));
        }
        // The first fixture's protocol wins over the settings' ctx_protocol, so this has to follow
        // readContextDict. Without fixtures the settings' value stands.
        if (!fixtures_.empty()) ctx_protocol_ = protocolForString(fixtures_.front()->mProtocol());
    } else {
        note(repairs, kFixtures, fixtures.isValid());
        dict_.insert(kFixtures, QVariantList());
    }
    basePixelSize_ = QSizeF(1, 1);
    zoomedPixelSize_ = QSizeF(1, 1);
}

void PmContext::readContextDict(const QVariantMap& c, PmTypeRepairs* repairs, const QVariantMap* bgImages) {
    bool wrong = false;
    source_rect_ = readRect(c, QStringLiteral("source_rect"), repairs);
    source_auto_ = pmBoolValue(c.value(QStringLiteral("source_auto")), &wrong);
    // The flag is shared by the reads that follow; exchange clears it as it is reported, so one
    // bad value is not charged to the next key too.
    note(repairs, QStringLiteral("source_auto"), std::exchange(wrong, false));
    source_id_ = pmIntValue(c.value(QStringLiteral("source_id")), &wrong);
    note(repairs, QStringLiteral("source_id"), std::exchange(wrong, false));
    context_size_ = readSize(c, QStringLiteral("context_size"), repairs);
    tile_size_ = readSize(c, QStringLiteral("context_tile_size"), repairs);
    const QVariant ghost = c.value(QStringLiteral("dmx_ghost"));
    // An absent value gives 0.25, while one of the wrong type reads as 0.
    dmx_ghost_ = ghost.isValid() ? float(pmDoubleValue(ghost, &wrong)) : 0.25f;
    note(repairs, QStringLiteral("dmx_ghost"), std::exchange(wrong, false));

    // Both halves of the background texture are dropped.
    bgImgDataIncrement_ += 2;
    hasBgImage_ = false;
    const QVariant bgValue = c.value(kBgImage);
    const QString bg = pmStringValue(bgValue, &wrong);
    note(repairs, kBgImage, std::exchange(wrong, false));
    usesLiveImage_ = bg == kLiveStream;
    usesAvfImage_ = bg == kAVFoundation;
    usesNdiImage_ = bg == kNDI;
    // Presence of the key is enough, even with an empty name, for which no data is looked up.
    wantsBgImage_ = bgValue.isValid();
    if (!bg.isEmpty() && !usesLiveImage_ && !usesAvfImage_ && !usesNdiImage_) {
        const QByteArray data =
            bgImages ? bgImages->value(bg).toByteArray() : PmBackgroundImageSource::shared().bgImageData(bg);
        if (data != bgImgData_) {
            bgImgData_ = data;
            ++bgImgDataIncrement_;
        }
    } else {
        bgImgData_.clear();
        ++bgImgDataIncrement_;
    }

    // Without "bgimage_rect" the image covers the context from its origin, so context_size_ has to
    // be read first.
    QRectF bgRect(QPointF(0, 0), context_size_);
    if (c.contains(QStringLiteral("bgimage_rect"))) bgRect = readRect(c, QStringLiteral("bgimage_rect"), repairs);
    if (bgRect != bgimage_rect_) {
        bgimage_rect_ = bgRect;
        ++bgImgDataIncrement_;
    }
    const float rotate = float(pmDoubleValue(c.value(QStringLiteral("bgimage_rotate")), &wrong));
    note(repairs, QStringLiteral("bgimage_rotate"), std::exchange(wrong, false));
    if (rotate != bgimage_rotate_) {
        bgimage_rotate_ = rotate;
        ++bgImgDataIncrement_;
    }
    float scale = float(pmDoubleValue(c.value(QStringLiteral("bgimage_scale")), &wrong));
    note(repairs, QStringLiteral("bgimage_scale"), std::exchange(wrong, false));
    // Written as a negation so that NaN, which fails the comparison, falls back to 1 along with
    // zero and negative scales.
    if (!(scale > 0)) scale = 1.0f;
    if (scale != bgimage_scale_) {
        bgimage_scale_ = scale;
        ++bgImgDataIncrement_;
    }

    // The editor indexes its per-protocol lists by this number.
    const int32_t protocol = pmIntValue(c.value(QStringLiteral("ctx_protocol")), &wrong);
    const bool outOfRange = protocol < 0 || protocol >= kPmProtocolCount;
    note(repairs, QStringLiteral("ctx_protocol"), wrong || outOfRange);
    ctx_protocol_ = outOfRange ? 0 : protocol;
}

void PmContext::updateContextDict(const QVariantMap& contextDict, const QVariantList& profiles) {
    (void)profiles;
    readContextDict(contextDict);
    // The insert detaches dict_ from writtenFrom_, so the next mutableCopyDeep cannot return
    // written_ with the old settings.
    dict_.insert(kContext, contextDict);
}

void PmContext::adoptWrittenFixtures(const QVariantList& fixtures) {
    writtenFixtures_ = fixtures;
    written_.clear();
    writtenFrom_.clear();
}

// Either hands out the last dictionary again, extends the last list by the appended tail, or
// rebuilds the list from the first changed fixture on. What it hands out is remembered for the
// next call to compare against.
QVariantMap PmContext::mutableCopyDeep() {
    const qsizetype n = qsizetype(fixtures_.size());
    // Fixtures appended with their entries written are taken as written
    // once the ones before them are known to be unchanged.
    if (std::exchange(writtenUnchecked_, false) && writtenTail_.isEmpty() &&
        writtenFixtures_.size() == n && writtenFrom_.isSharedWith(dict_) && !written_.isEmpty())
        return written_;
    // Taking the tail uses it up, whichever case follows. It counts when it exactly completes the
    // last list: 1000 entries written and 200 in the tail for 1200 fixtures leave 1000 to check.
    QVariantList tail = std::exchange(writtenTail_, QVariantList());
    const bool withTail = !tail.isEmpty() && writtenFixtures_.size() + tail.size() == n;
    const qsizetype known = withTail ? writtenFixtures_.size() : n;
    // Compares shared storage, not contents, so an equal but separately built dictionary counts as
    // changed. The type test comes first because the cast is valid just for a stored QVariantMap.
    auto same = [](const QVariant& entry, const QVariantMap& dict) {
        return entry.typeId() == QMetaType::QVariantMap &&
               static_cast<const QVariantMap*>(entry.constData())->isSharedWith(dict);
    };
    // Each fixture checks the dictionary it handed out last is still its own,
    // and the list counts one more user of it: both are asked for ahead.
    const auto ahead = [this](size_t i) {
        pmPrefetchAhead(fixtures_, i, &PmFixture::prefetchWritten);
        pmPrefetchAhead(fixtures_, i, &PmFixture::prefetchShared, kPmPrefetchAhead / 2);
    };
    qsizetype kept = 0;
    if (writtenFixtures_.size() == known)
        for (; kept < known; ++kept) {
            ahead(size_t(kept));
            if (!same(writtenFixtures_[kept], fixtures_[size_t(kept)]->mutableCopyDeep())) break;
        }
    if (withTail && kept == known) {
        // The tail's entries stay where they are, not copied: a copy counts
        // one more user of each, which waits for memory once per entry. The
        // few before them go into the room a tail is made with in front (a
        // tail without reallocates once).
        for (qsizetype i = known; i-- > 0;) tail.prepend(writtenFixtures_[i]);
        writtenFixtures_ = std::move(tail);
        kept = n;
    } else if (kept == n && writtenFixtures_.size() == n && writtenFrom_.isSharedWith(dict_) &&
               !written_.isEmpty()) {
        return written_;
    }
    // Entries before the first changed one are reused: with five fixtures and the third changed,
    // kept is 2 and entries 2 to 4 are fetched again. The size test matters once all fixtures are
    // removed: kept and n are both 0, yet the old list still has entries.
    if (kept != n || writtenFixtures_.size() != n) {
        QVariantList fixtures;
        fixtures.reserve(n);
        for (qsizetype i = 0; i < kept; ++i) fixtures.append(writtenFixtures_[i]);
        for (qsizetype i = kept; i < n; ++i) {
            ahead(size_t(i));
            fixtures.append(fixtures_[size_t(i)]->mutableCopyDeep());
        }
        writtenFixtures_ = fixtures;
    }
    QVariantMap copy = dict_;
    copy.insert(kFixtures, writtenFixtures_);
    written_ = copy;
    // Holding dict_ here keeps its storage shared, which forces a later change of dict_ to detach
    // and so be noticed by isSharedWith.
    writtenFrom_ = dict_;
    return copy;
}

PmFixture* PmContext::addFixture(std::unique_ptr<PmFixture> fixture) {
    PmFixture::noteListsChanged();
    // A tail must describe the last fixtures of the list; one more fixture behind them would break
    // that match.
    writtenTail_.clear();
    writtenUnchecked_ = false;
    fixture->setMContext_unique_id(unique_id_);
    fixtures_.push_back(std::move(fixture));
    return fixtures_.back().get();
}

void PmContext::addWrittenFixtures(std::vector<std::unique_ptr<PmFixture>> fixtures,
                                   QVariantList written,
                                   std::vector<std::unique_ptr<PmFixture>>* room) {
    PmFixture::noteListsChanged();
    writtenUnchecked_ = false;
    // One tail can be pending. If an earlier one was not taken yet, or the counts differ, both are
    // dropped and the next mutableCopyDeep asks the fixtures again. Unlike addFixture, nothing
    // here sets the context id, so the fixtures must carry it already.
    const bool inStep = writtenTail_.isEmpty() && written.size() == qsizetype(fixtures.size());
    writtenTail_ = inStep ? std::move(written) : QVariantList();
    if (room) PmListRoom::growInto(fixtures_, *room, fixtures.size());
    fixtures_.reserve(fixtures_.size() + fixtures.size());
    for (auto& fixture : fixtures) fixtures_.push_back(std::move(fixture));
}

void PmContext::removeFixturesInArray(const std::vector<PmFixture*>& fixtures) {
    PmFixture::noteListsChanged();
    writtenTail_.clear();
    writtenUnchecked_ = false;
    // Pointers to fixtures not held here are ignored. The erase destroys the others, so the
    // caller's pointers to them dangle afterwards.
    const std::unordered_set<const PmFixture*> doomed(fixtures.begin(), fixtures.end());
    std::erase_if(fixtures_,
                  [&](const std::unique_ptr<PmFixture>& f) { return doomed.count(f.get()) != 0; });
}

QString PmContext::bgImageName() const {
    // The name comes from dict_, so a bare readContextDict, which leaves dict_ alone, does not
    // change it.
    return pmStringValue(dict_.value(kContext).toMap().value(kBgImage));
}

QString PmContext::avfSourceName() const {
    return pmStringValue(dict_.value(kContext).toMap().value(QStringLiteral("ctx_avfsourcename")));
}

void PmContext::setPixelSizes(QSizeF size, double zoom) {
    basePixelSize_ = size;
    zoomedPixelSize_ = QSizeF(size.width() * zoom, size.height() * zoom);
}

// With the rectangle at (10, 10), 100 by 50, and zoomed pixels of 4 by 4, the point (30, 20) has
// offset (20, 10) and gives pixel (5, 2.5).
QPointF PmContext::pixelForMousePt(QPointF point, bool* isInContext) const {
    const QRectF& r = drawableContextRect_;
    const bool inside = r.contains(point);
    if (isInContext) *isInContext = inside;
    QPointF offset = point - r.topLeft();
    if (!inside) {
        // Stopping one short of the width keeps a clamped point within the last pixel: 99 / 4 is
        // 24.75, where 100 / 4 would name a 26th column. The inner max keeps the upper bound from
        // falling below 0, which std::clamp does not allow.
        offset.setX(std::clamp(offset.x(), 0.0, std::max(0.0, r.width() - 1)));
        offset.setY(std::clamp(offset.y(), 0.0, std::max(0.0, r.height() - 1)));
    }
    // A zero pixel size divides by 1 instead, so the result stays finite.
    const double w = zoomedPixelSize_.width() != 0 ? zoomedPixelSize_.width() : 1;
    const double h = zoomedPixelSize_.height() != 0 ? zoomedPixelSize_.height() : 1;
    return QPointF(offset.x() / w, offset.y() / h);
}

QString PmContext::description() const {
    return QString::asprintf("<PmContext: %p> %d", static_cast<const void*>(this), unique_id_);
}
