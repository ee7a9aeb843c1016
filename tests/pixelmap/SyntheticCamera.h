#pragma once

// A camera looking at a simulated stage: the fixtures hang where the scene
// says, and the pixel the simulated server was told to light (commands 235
// and 236 light the active fixture's first or last pixel; 234 ends it) shows
// as a bright spot. The camera has its own offset, scale and rotation (about
// the picture's centre) and adds noise to every frame. Frames come on demand
// (deliverFrame) or from the camera's own thread at a steady rate.

#include "pixelmap/camera/PmCameraDevices.h"
#include "support/KeloServerSim.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace pmtest {

struct SceneFixture {
    QPointF position;  // context pixels
    double rotation = 0;  // degrees
    QPointF firstPixel;
    QPointF lastPixel;
    bool visible = true;  // hidden from the camera (behind a truss)
};

struct CameraModel {
    QSize frameSize{960, 540};
    QPointF offset;       // camera pixel of source point (0, 0), before rotation
    double scale = 0.5;   // camera pixels per source pixel
    double rotation = 0;  // degrees, about the frame's centre
    int noise = 6;        // ± grey levels
    double spotRadius = 4.0;  // camera pixels
};

// Which pixel is lit: context, fixture index in that context, last pixel.
struct LitPixel {
    uint32_t context = 0;
    uint32_t fixture = 0;
    bool last = false;
};

class SyntheticCamera : public PmCameraFrameSource {
public:
    // `lit` reads what the server lights now (any thread).
    SyntheticCamera(CameraModel camera, std::function<std::optional<LitPixel>()> lit)
        : camera_(camera), lit_(std::move(lit)) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> n(-camera_.noise, camera_.noise);
        for (auto& plane : noise_) {
            plane.resize(size_t(camera_.frameSize.width()) * size_t(camera_.frameSize.height()));
            for (auto& v : plane) v = int8_t(n(random));
        }
    }
    ~SyntheticCamera() override { stop({}); }

    // The lit pixels of a simulated server.
    static std::function<std::optional<LitPixel>()> litBy(KeloServerSim& sim, int server) {
        return [&sim, server]() -> std::optional<LitPixel> {
            std::optional<LitPixel> out;
            sim.withPixelMapping(server, [&](SimPixelMapping& pm) {
                const auto& lit = pm.autoPlaceLit();
                if (lit && lit->position < lit->fixtures.size())
                    out = LitPixel{lit->context, lit->fixtures[lit->position], pm.autoPlaceLastPixel()};
            });
            return out;
        };
    }

    // Context `id` covers `sourceRect` of the stage and has `contextSize`.
    void setContext(uint32_t id, QRectF sourceRect, QSizeF contextSize) {
        std::lock_guard<std::mutex> lock(mutex_);
        contexts_[id] = {sourceRect, contextSize};
    }
    void setFixture(uint32_t context, uint32_t index, const SceneFixture& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        fixtures_[{context, index}] = f;
    }
    // The rectangle of the camera picture in which a context appears
    // (unrotated camera): what the operator sets as its source rectangle.
    QRectF cameraRectOf(QRectF sourceRect) const {
        return QRectF(camera_.offset + sourceRect.topLeft() * camera_.scale, sourceRect.size() * camera_.scale);
    }
    QPointF cameraPoint(uint32_t context, QPointF contextPoint) const {
        const Ctx& c = contexts_.at(context);
        const QPointF source(c.sourceRect.x() + contextPoint.x() / c.contextSize.width() * c.sourceRect.width(),
                             c.sourceRect.y() + contextPoint.y() / c.contextSize.height() * c.sourceRect.height());
        const QPointF unrotated = camera_.offset + source * camera_.scale;
        const QPointF centre(camera_.frameSize.width() / 2.0, camera_.frameSize.height() / 2.0);
        const double a = camera_.rotation * M_PI / 180.0;
        const QPointF d = unrotated - centre;
        return centre + QPointF(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
    }

    QImage render() {
        std::optional<QPointF> spot;
        if (const std::optional<LitPixel> lit = lit_ ? lit_() : std::nullopt) {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto f = fixtures_.find({lit->context, lit->fixture});
            if (f != fixtures_.end() && f->second.visible && contexts_.count(lit->context)) {
                const SceneFixture& s = f->second;
                const QPointF p = lit->last ? s.lastPixel : s.firstPixel;
                const double a = s.rotation * M_PI / 180.0;
                // Pixel origins turn about the fixture's origin; the pixel
                // square itself does not, so its centre is half a pixel on.
                const QPointF onContext = s.position + QPointF(p.x() * std::cos(a) - p.y() * std::sin(a),
                                                               p.x() * std::sin(a) + p.y() * std::cos(a)) +
                                          QPointF(0.5, 0.5);
                spot = cameraPoint(lit->context, onContext);
            }
        }
        const int w = camera_.frameSize.width(), h = camera_.frameSize.height();
        QImage image(w, h, QImage::Format_RGBX8888);
        const std::vector<int8_t>& noise = noise_[frameCount_++ % std::size(noise_)];
        for (int y = 0; y < h; ++y) {
            uchar* row = image.scanLine(y);
            const int8_t* n = noise.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                // A dim stage with some structure, and the sensor's noise.
                const int base = 40 + ((x / 32 + y / 32) % 2) * 12 + (x * 20) / w;
                const int v = std::clamp(base + n[x], 0, 255);
                row[4 * x] = uchar(v);
                row[4 * x + 1] = uchar(v);
                row[4 * x + 2] = uchar(v * 9 / 10);
                row[4 * x + 3] = 255;
            }
        }
        if (spot) {
            const double r = camera_.spotRadius;
            const int x0 = std::max(0, int(spot->x() - r - 6)), x1 = std::min(w - 1, int(spot->x() + r + 6));
            const int y0 = std::max(0, int(spot->y() - r - 6)), y1 = std::min(h - 1, int(spot->y() + r + 6));
            for (int y = y0; y <= y1; ++y) {
                uchar* row = image.scanLine(y);
                for (int x = x0; x <= x1; ++x) {
                    const double d = std::hypot(x - spot->x(), y - spot->y());
                    // A saturated disc with a soft edge and a faint glow.
                    const double core = std::clamp(r + 0.5 - d, 0.0, 1.0);
                    const double glow = 0.25 * std::exp(-(d * d) / (2 * (r + 2) * (r + 2)));
                    const int add = int(std::lround(200 * std::max(core, glow)));
                    for (int c = 0; c < 3; ++c) row[4 * x + c] = uchar(std::min(255, row[4 * x + c] + add));
                }
            }
        }
        return image;
    }

    // One frame to the handler now (the test's own pace).
    void deliverFrame() {
        FrameHandler handler;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handler = handler_;
        }
        if (handler) handler(render());
    }
    // Frames from the camera's thread every `interval`, when started.
    void setAutoDeliver(std::chrono::milliseconds interval) { interval_ = interval; }
    void setStalled(bool stalled) { stalled_ = stalled; }

    bool start(FrameHandler handler) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handler_ = std::move(handler);
        }
        running_ = true;
        if (interval_.count() > 0)
            thread_ = std::thread([this] {
                while (running_) {
                    if (!stalled_) {
                        std::lock_guard<std::mutex> lock(deliver_);
                        if (running_) deliverFrame();
                    }
                    std::this_thread::sleep_for(interval_);
                }
            });
        return true;
    }
    void stop(std::function<void()> stopped) override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handler_ = nullptr;
        }
        if (stopped) stopped();
    }
    bool isRunning() const override { return running_; }

private:
    struct Ctx {
        QRectF sourceRect;
        QSizeF contextSize;
    };
    CameraModel camera_;
    std::function<std::optional<LitPixel>()> lit_;
    std::mutex mutex_;
    std::mutex deliver_;
    std::map<uint32_t, Ctx> contexts_;
    std::map<std::pair<uint32_t, uint32_t>, SceneFixture> fixtures_;
    std::vector<int8_t> noise_[4];
    size_t frameCount_ = 0;
    FrameHandler handler_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stalled_{false};
    std::chrono::milliseconds interval_{0};
    std::thread thread_;
};

// Hands out a camera that the test keeps.
struct CameraHandle : PmCameraFrameSource {
    explicit CameraHandle(SyntheticCamera& c) : camera(c) {}
    bool start(FrameHandler h) override { return camera.start(std::move(h)); }
    void stop(std::function<void()> s) override { camera.stop(std::move(s)); }
    bool isRunning() const override { return camera.isRunning(); }
    SyntheticCamera& camera;
};

// Offers one synthetic camera as the machine's only camera.
class SyntheticCameraDevices : public PmCameraDevices {
public:
    std::function<std::unique_ptr<PmCameraFrameSource>()> make;
    // Every opening hands out `camera`, which the test keeps.
    void offer(SyntheticCamera& camera) {
        make = [&camera] { return std::unique_ptr<PmCameraFrameSource>(new CameraHandle(camera)); };
    }
    QList<PmCameraDevice> devices() override {
        return plugged ? QList<PmCameraDevice>{{"Synthetic", "synthetic-0"}} : QList<PmCameraDevice>{};
    }
    std::unique_ptr<PmCameraFrameSource> open(const QString& id) override {
        return plugged && id == "synthetic-0" && make ? make() : nullptr;
    }
    void watchDevices(std::function<void()> onChange) override { changed = std::move(onChange); }
    // The camera's cable pulled: it is gone from the list and the watcher hears.
    void unplug() {
        plugged = false;
        if (changed) changed();
    }
    bool plugged = true;
    std::function<void()> changed;
};

}  // namespace pmtest
