#pragma once

#include "graphics/MultiScreenFBO.h"
#include "imageremap/MultiScreen.h"

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QOpenGLWidget>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>

class GLStringUnscaled;

// The image-remap preview: renders one configuration of the document with
// the multi-screen engine into an off-screen target the size of the output
// surface, then shows that image zoomed and panned, with a mark on the
// highlighted screen and a status text. Without a texture file the screens
// show a green test grid of the texture size, labelled every 100 pixels with
// our GL text labels.
//
// Both off-screen images are drawn at most `kMaxPreviewPixels` (and what
// the GL context takes) on their longer side: a surface of 16384 pixels
// square would cost the main thread a gigabyte-sized target and minutes of
// drawing for a preview a few hundred pixels wide. A reduced image keeps the
// full surface's coordinates; only its resolution drops.
//
// A configuration of many vertices is compiled, and its vertex and index
// arrays built, on a worker; the window waits for none of it, and its frame
// is then drawn a part at each paint. What the engine built for a
// configuration stays until the document changes, so that showing it again
// only draws it.
//
// Coordinates: the view works y-up from its lower-left corner (`origin` is
// where the rendered image's lower-left corner sits); mouse positions are
// turned y-up as they arrive.
//
// Main thread only; GL work happens with the widget's context current.
class BackgroundWork;

class openGLview : public QOpenGLWidget {
public:
    explicit openGLview(QWidget* parent = nullptr);
    ~openGLview() override;

    // The preview of the process (the last one made), or null.
    static openGLview* shared();

    void setDictionary(const PlistNode::Ptr& document);
    void incrementDictVersion();
    // Negative: nothing selected (nothing redrawn; the engine's state stays
    // until the document is replaced).
    void setConfig(int index);
    int config() const { return config_; }
    // Universe number "%05d" -> its 512 bytes.
    void setUniverseData(const QMap<QString, QByteArray>& universes);
    void setHighlight(const PlistNode* screen);
    void setVertex();
    void setMode(int mode);
    void setSize(const QSizeF& size);
    void mayNeedPreloadSize(const QSizeF& size);
    void setTextureSize(const QSizeF& size);
    // The picture drawn under the screens; read and decoded off the main
    // thread, so it shows a moment later. Empty: none.
    void setTexturePath(const QString& path);
    QString texturePath() const { return texturePath_; }
    void setOrbit(float x, float y);
    // By tag: 0 fit at zoom 1, 1 zoom in, 2 zoom out, 3 zoom 1, 4 fit.
    void setScale(int tag);
    // Marks the GL context for an update before the next drawing; redraws.
    void updateContext();
    // Draws the engine's frame anew at the next paint. Hides the widget's
    // own update(), which the window system's paints go through and which
    // only show the last frame again.
    void update();
    const p_desc* getParamDescriptions() const;

    double zoomFactor() const { return zoomFactor_; }
    double realSourceZoomFactor() const { return realSourceZoomFactor_; }
    void setRealSourceZoomFactor(double v);
    void adjustScale(double factor);
    void setView(int how);
    void zoom(double value, bool isSlider, bool isAbsolute, bool useMousePt);
    void boundsCheck();
    QPointF origin() const { return origin_; }
    bool isTouchEventActive() const { return isTouchEventActive_; }
    QSizeF viewSize() const { return viewSize_; }

    // The status line: "Preview Scale ..." after each frame.
    QString statusText() const { return statusText_; }
    void setOnStatus(std::function<void(const QString&)> fn) { onStatus_ = std::move(fn); }
    // The last highlight report.
    const multiscreen_report& report() const { return report_; }
    // Screens' vertices built by the last frame.
    size_t lastVertexCount() const;
    // True while the next frame is prepared: a configuration compiled and
    // built on a worker, or a large frame drawn a part at each paint.
    bool preparing() const { return compileWork_ != nullptr || frameContinues_; }
    // The pixel sizes the test pattern and the output surface were last
    // drawn at (empty before the first frame).
    QSize patternPixels() const;
    QSize surfacePixels() const;

    static constexpr int kMaxPreviewPixels = 2048;
    // The most indices of a frame drawn at one paint.
    static constexpr size_t kIndicesPerPaint = 150000;
    // From this many pixels on, a new test grid and a new target are made
    // at separate paints.
    static constexpr qint64 kSplitPixels = qint64(1) << 20;
    // From this many vertices on, a configuration is compiled for the
    // engine on a worker: it takes the window a few tenths of a second.
    static constexpr qint64 kCompileAheadVertices = 20000;
    // `size` scaled down, shape kept, so that neither side passes `limit`;
    // at least 1 x 1.
    static QSize boundedPixels(const QSizeF& size, int limit);

protected:
    void initializeGL() override;
    void paintGL() override;
    // As the window's layout gives the view another size, a fitted view
    // stays fitted (a configuration is often fitted before the editor's
    // boxes for it are laid out), and a zoomed one keeps what is under its
    // top edge there.
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // A mouse wheel pans a tenth of the view a notch, a trackpad by the
    // distance its fingers moved (its glide after they left does not pan);
    // with Control, Alt or Meta either zooms about the pointer. A pinch
    // zooms by 2 % a step.
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    static int ui_dygob_callback(void* host, void* data, int operation);
    void discardEngine();
    void rebuildTexture();
    void drawHighlight();
    // Draws the engine's frame anew, then shows it.
    void redraw();
    // The configuration a frame shows (the document for one out of range),
    // or null when none is selected.
    PlistNode::Ptr shownConfiguration() const;
    // The engine's record for a frame; binds the texture it reads.
    multiscreen_rec engineRecord();
    // True while the arrays of a large configuration are built on a worker
    // with its compile, for the inputs of `rec` (started here when they are
    // needed): the frame waits for them and is drawn when they are handed
    // over.
    bool preparingAhead(multiscreen_rec& rec);
    // Shows the last frame again, moved or scaled.
    void repaintView();
    QPointF yUp(const QPointF& p) const;

    bool sizeChanged_ = true;
    bool texSizeChanged_ = false;
    bool updated_ = false;
    bool configged_ = false;
    // Until the operator zooms, a configuration first shown is fitted.
    bool fitted_ = true;
    PlistNode::Ptr dict_;
    int mode_ = 0;
    std::unique_ptr<MultiScreenFBO> fbo_;  // the test pattern
    std::unique_ptr<MultiScreenFBO> ctx_;  // what the engine draws into
    QPointF startPt_, origin_;
    QSizeF size_;
    QPointF persistentFocusPt_;
    double zoomFactor_ = 1;
    // A touch or gesture is on the trackpad: its scrolls pan by distance.
    bool isTouchEventActive_ = false;
    double realSourceZoomFactor_ = 0;
    QSizeF texsz_;
    float orb_x_ = 0, orb_y_ = 0;
    QString texturePath_;
    QImage texbuf_;  // possibly reduced from texImageSize_
    QSize texImageSize_;
    bool texbufDirty_ = false;
    // Counts the pictures asked for: a decoding asked before the last is
    // dropped when it ends.
    unsigned textureRound_ = 0;
    bool engineFrameDirty_ = true;
    int maxPixels_ = kMaxPreviewPixels;
    uint32_t texname_ = 0;
    // The test grid's labels by text, each in its own texture.
    struct Label {
        std::unique_ptr<GLStringUnscaled> text;
        uint32_t texture = 0;
    };
    std::unordered_map<QString, Label> labels_;
    multi_vars* mMultiScreenVars_ = nullptr;
    std::shared_ptr<BackgroundWork> compileWork_;
    // The configuration the target holds a frame of, if any.
    std::weak_ptr<PlistNode> shownFrame_;
    // The indices of the frame drawn so far, while more are to come.
    size_t frameDrawnTo_ = 0;
    bool frameContinues_ = false;
    QSize targetAllocated_, target_;
    int32_t compileVersion_ = -1;
    int compileIndex_ = -1;
    int32_t dictVersion_ = 0;

    int config_ = -1;
    QSizeF viewSize_{256, 256};
    QSizeF preloadSize_;
    QMap<QString, QByteArray> universes_;
    const PlistNode* highlight_ = nullptr;
    multiscreen_report report_;
    multiscreen_textureSpec texture_{};
    QString statusText_;
    std::function<void(const QString&)> onStatus_;
};
