#pragma once

#include "pixelmap/canvas/PmContextBackground.h"
#include "pixelmap/camera/PmContextCapture.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class PmContext;
class QOpenGLFunctions_2_1;

// The canvas's backgrounds, one per context id (below 256): each context's
// texture and, for a camera background, its capture. Follows the contexts
// as they come, go and change their background. Main thread only.
class PmContextBackgrounds {
public:
    PmContextBackgrounds();
    ~PmContextBackgrounds();

    // Makes, starts, stops and drops entries to match `contexts`.
    void sync(const std::vector<PmContext*>& contexts);
    // Updates and draws the background of each context that has one, and
    // sets each context's hasBgImage; true when one of them changed (what
    // was drawn around the backgrounds is then stale).
    bool draw(QOpenGLFunctions_2_1& gl, const std::vector<PmContext*>& contexts);
    // The capture of that context's camera, or null.
    PmContextCapture* capture(int32_t uniqueId) const;
    PmContextBackground* background(int32_t uniqueId) const;
    // A camera delivers frames: the canvas redraws on the editor's tick.
    bool anyCameraRunning() const;
    // Drops every texture (the GL context is going).
    void releaseTextures(QOpenGLFunctions_2_1* gl);
    // `landed` hears the id of each context whose still image was decoded
    // off the main thread (or failed to be): its next frame shows it, and
    // what says why it cannot shows that.
    void observeLanded(std::function<void(int32_t uniqueId)> landed);

private:
    struct Entry {
        std::unique_ptr<PmContextCapture> capture;
        std::unique_ptr<PmContextBackground> background;
        QString cameraName;
    };
    std::map<int32_t, Entry> entries_;
    std::vector<std::function<void(int32_t)>> landed_;
};
