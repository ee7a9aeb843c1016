#pragma once

#include <QRectF>

#include <atomic>
#include <cstdint>
#include <set>
#include <unordered_set>
#include <vector>

class PmContext;
class PmContextSnapshot;
class PmFixture;
class PmFixtureBatch;
class QOpenGLFunctions_2_1;

// Draws one fixture's pixels with fixed-function OpenGL into the canvas's
// current model-view matrix, in the context's source pixels: squares and
// discs, dimmed for unselected contexts and background images, with marks for
// selection, pixels outside the rectangle, address cells taken twice and the
// test solo. Either at once (a small view; main thread, inside its GL
// drawing) or, from a snapshot, into a batch of vertex arrays that the canvas
// draws later, with the same vertices and colours (any thread).
class PmFixtureDrawing {
public:
    // The integer cells taken during one draw of one context. A bit per cell
    // of the rectangle's range, reused from one context to the next, so that
    // a rebuild of thousands of fixtures neither allocates nor searches a
    // tree; cells outside that range (none when the pixel sizes are sane) go
    // to a hash set.
    class Cells {
    public:
        // Empties the set for a draw into `rect` with pixels of w x h.
        void reset(const QRectF& rect, double w, double h);
        bool count(long long cell) const;
        void insert(long long cell);

    private:
        long long lo_ = 0;
        long long hi_ = -1;
        std::vector<uint64_t> bits_;
        std::unordered_set<long long> others_;
    };

    // `overlaps` collects the integer cells already taken during one draw of
    // one context; `selPix` holds selected pixel indices or is null.
    // Between these two, square pixels go into one run of quads instead of
    // one primitive each. Round pixels close and reopen the run.
    static void beginQuadRun(QOpenGLFunctions_2_1& gl);
    static void endQuadRun(QOpenGLFunctions_2_1& gl);

    static void drawInContext(QOpenGLFunctions_2_1& gl, PmFixture& fixture,
                              const PmContext& context, const QRectF& rect, bool isSelectedCtx,
                              const std::set<int>* selPix, std::set<long long>& overlaps);
    // Whether a build leaves out the pixels that later opaque ones paint
    // over exactly: only where more pixels than cells must stack, always, or
    // never.
    enum class Hidden { WhenStacked, Skip, Keep };
    // Appends a context's fixtures to `batch` as one context of it, with the
    // vertices and colours drawing them at once gives. Any thread; answers
    // false, the batch partly built, once `cancel` is set.
    static bool build(PmFixtureBatch& batch, const PmContextSnapshot& context,
                      Hidden hidden = Hidden::WhenStacked,
                      const std::atomic<bool>* cancel = nullptr);
    // Marks, for a context's fixtures in drawing order, the square pixels
    // that an opaque square pixel drawn later covers exactly: its outermost
    // quad is the same and everything of the earlier pixel lies within it,
    // so leaving them out changes no window pixel. Pixels are numbered in
    // the order they are drawn. Any thread; false when cancelled.
    static bool findHidden(const PmContextSnapshot& context, std::vector<bool>& hidden,
                           const std::atomic<bool>* cancel = nullptr);
};
