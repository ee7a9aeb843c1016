/*
 * Keeps one background, with its capture, for each context that wants a picture, in a map keyed by
 * the context's id. sync brings the map into line with the context list and starts or stops
 * cameras; draw then updates and paints what the map holds and tells each context whether a
 * picture was drawn. A context new to the list therefore needs a sync before its background can be
 * drawn.
 */
#include "pixelmap/canvas/PmContextBackgrounds.h"

#include "pixelmap/model/PmContext.h"

#include <QTimer>

#include <chrono>
#include <set>

namespace {

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PmContextBackgrounds::PmContextBackgrounds() = default;
PmContextBackgrounds::~PmContextBackgrounds() = default;

void PmContextBackgrounds::sync(const std::vector<PmContext*>& contexts) {
    std::set<int32_t> live;
    for (PmContext* c : contexts) {
        const int32_t id = c->unique_id();
        // A context skipped here stays out of live, so an entry it had from an earlier call is
        // erased at the end of this one.
        if (id < 0 || id >= PmContextBackground::kMaxContextIds || !c->wantsBgImage()) continue;
        live.insert(id);
        Entry& e = entries_[id];
        if (!e.capture)
            e.capture = std::make_unique<PmContextCapture>(steadySeconds, [](double seconds, std::function<void()> block) {
                // The delay is cut to whole milliseconds: 0.0335 s becomes 33.
                QTimer::singleShot(int(seconds * 1000), std::move(block));
            });
        // Made after the capture, whose raw pointer it takes; Entry declares the capture first, so
        // the background is destroyed first. The callback reads landed_ when it fires, so
        // observers added later are called too.
        if (!e.background)
            e.background = std::make_unique<PmContextBackground>(e.capture.get(), [this, id] {
                for (const auto& landed : landed_) landed(id);
            });
        if (c->usesAvfImage()) {
            // Also restarts a camera torn down after a stall.
            if (e.cameraName != c->avfSourceName() || !e.capture->isRunning()) {
                e.cameraName = c->avfSourceName();
                e.capture->setupAVCaptureInput(e.cameraName);
            }
        } else if (e.capture->isRunning()) {
            e.capture->releaseAVCaptureDevice();
            e.cameraName.clear();
        }
    }
    for (auto it = entries_.begin(); it != entries_.end();)
        it = live.count(it->first) ? std::next(it) : entries_.erase(it);
}

bool PmContextBackgrounds::draw(QOpenGLFunctions_2_1& gl, const std::vector<PmContext*>& contexts) {
    bool changed = false;
    for (PmContext* c : contexts) {
        const auto it = entries_.find(c->unique_id());
        // Stays false for a context without an entry, which clears a flag left from when it had a
        // picture.
        bool has = false;
        if (it != entries_.end()) {
            it->second.background->updateBgImage(&gl, *c);
            has = it->second.background->drawBgImage(gl, *c);
        }
        // Compared before the flag is overwritten below.
        changed = changed || has != c->hasBgImage();
        c->setHasBgImage(has);
    }
    return changed;
}

PmContextCapture* PmContextBackgrounds::capture(int32_t uniqueId) const {
    const auto it = entries_.find(uniqueId);
    return it == entries_.end() ? nullptr : it->second.capture.get();
}

PmContextBackground* PmContextBackgrounds::background(int32_t uniqueId) const {
    const auto it = entries_.find(uniqueId);
    return it == entries_.end() ? nullptr : it->second.background.get();
}

bool PmContextBackgrounds::anyCameraRunning() const {
    for (const auto& [id, e] : entries_)
        if (e.capture && e.capture->isRunning()) return true;
    return false;
}

void PmContextBackgrounds::observeLanded(std::function<void(int32_t)> landed) {
    landed_.push_back(std::move(landed));
}

void PmContextBackgrounds::releaseTextures(QOpenGLFunctions_2_1* gl) {
    for (auto& [id, e] : entries_)
        if (e.background) e.background->releaseTexture(gl);
}
