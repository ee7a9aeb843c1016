#include "imageremap/openGLview.h"

#include "foundation/OmLog.h"
#include "graphics/GLStringUnscaled.h"
#include "imageremap/MultiScreenState.h"
#include "graphics/BoundedImageReader.h"
#include "platform/BackgroundWork.h"
#include "platform/BoundedRegularFile.h"
#include "platform/MainThread.h"
#include "platform/WorkPool.h"

#include <QCursor>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QPointer>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#ifndef GL_TEXTURE_RECTANGLE
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif
#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif
#ifndef GL_MAX_RECTANGLE_TEXTURE_SIZE
#define GL_MAX_RECTANGLE_TEXTURE_SIZE 0x84F8
#endif
#ifndef GL_MAX_RENDERBUFFER_SIZE
#define GL_MAX_RENDERBUFFER_SIZE 0x84E8
#endif

namespace {

// The preview of the process, for code that reaches it without a reference.
// Main thread only.
openGLview* gOpenGLview = nullptr;

constexpr double kMinZoom = 0.05;
constexpr double kMaxZoom = 10;

// The test grid's step multiplier (1, 2, 5, 10, 20, 50, ...) for a pattern
// drawn at `scale`: its finest lines stay ten pattern pixels apart, and its
// labels as far apart as at full size, instead of running into a grey wash
// and into thousands of labels nobody can read.
int gridUnit(double scale) {
    for (int decade = 1; decade < 1000000; decade *= 10)
        for (int m : {1, 2, 5})
            if (10.0 * m * decade * scale >= 9.999) return m * decade;
    return 1000000;
}

}  // namespace

openGLview::openGLview(QWidget* parent) : QOpenGLWidget(parent) {
    QSurfaceFormat format;
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setDepthBufferSize(16);
    setFormat(format);
    gOpenGLview = this;
    setMouseTracking(false);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

openGLview::~openGLview() {
    if (gOpenGLview == this) gOpenGLview = nullptr;
    discardEngine();
    if (context()) {
        makeCurrent();
        fbo_.reset();
        ctx_.reset();
        if (auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context())) {
            if (texname_) gl->glDeleteTextures(1, &texname_);
            for (auto& [text, label] : labels_) gl->glDeleteTextures(1, &label.texture);
        }
        doneCurrent();
    }
}

openGLview* openGLview::shared() {
    return gOpenGLview;
}

void openGLview::redraw() {
    engineFrameDirty_ = true;
    QOpenGLWidget::update();
}

void openGLview::update() {
    redraw();
}

void openGLview::repaintView() {
    QOpenGLWidget::update();
}

void openGLview::discardEngine() {
    if (compileWork_) std::exchange(compileWork_, nullptr)->cancel();
    compileVersion_ = -1;
    if (mMultiScreenVars_)
        multiscreen(nullptr, &mMultiScreenVars_, nullptr, nullptr, 0, kMultiScreenFree);
}

void openGLview::setDictionary(const PlistNode::Ptr& document) {
    // What the engine built from a replaced document goes with it, not at
    // the next selection; so does the room its largest frame took.
    if (document != dict_) {
        discardEngine();
        targetAllocated_ = QSize();
    }
    dict_ = document;
    ++dictVersion_;
    redraw();
}

void openGLview::incrementDictVersion() {
    ++dictVersion_;
    redraw();
}

void openGLview::setConfig(int index) {
    config_ = index;
    if (index < 0) {
        // The engine keeps what it built: the configuration selected again
        // is drawn without building it anew, unless the document changed.
        configged_ = false;
        return;
    }
    if (!configged_) {
        // Fitted to what it now shows, unless the operator zoomed since.
        if (fitted_) setScale(0);
        configged_ = true;
    }
    redraw();
}

void openGLview::setUniverseData(const QMap<QString, QByteArray>& universes) {
    universes_ = universes;
    redraw();
}

void openGLview::setHighlight(const PlistNode* screen) {
    highlight_ = screen;
    redraw();
}

void openGLview::setVertex() {
    redraw();
}

void openGLview::setMode(int mode) {
    mode_ = mode;
    redraw();
}

void openGLview::setSize(const QSizeF& size) {
    if (size != viewSize_) sizeChanged_ = true;
    viewSize_ = preventLargeTexSizeCrash(size);
    redraw();
}

void openGLview::mayNeedPreloadSize(const QSizeF& size) {
    if (size != viewSize_) preloadSize_ = size;
}

void openGLview::setTextureSize(const QSizeF& size) {
    const QSizeF limited = preventLargeTexSizeCrash(size);
    if (limited != texsz_) texSizeChanged_ = true;
    texsz_ = limited;
}

QSize openGLview::boundedPixels(const QSizeF& size, int limit) {
    const double longer = std::max(size.width(), size.height());
    if (longer <= limit)
        return QSize(std::max(1, int(size.width())), std::max(1, int(size.height())));
    const double scale = limit / longer;
    auto side = [&](double v) { return std::clamp(int(std::lround(v * scale)), 1, limit); };
    return QSize(side(size.width()), side(size.height()));
}

QSize openGLview::patternPixels() const {
    return fbo_ && fbo_->inited() ? QSize(fbo_->width(), fbo_->height()) : QSize();
}

QSize openGLview::surfacePixels() const {
    return ctx_ && ctx_->inited() ? target_ : QSize();
}

void openGLview::setTexturePath(const QString& path) {
    discardEngine();
    texturePath_ = path;
    if (path.isEmpty()) {
        ++textureRound_;
        texbuf_ = QImage();
        texImageSize_ = QSize();
        redraw();
        return;
    }
    // The operator's picture is read and decoded on a worker: it may lie on
    // a share that hangs, or be a FIFO, and the stored one is read again at
    // every start. The previous picture stays in use until it is in.
    const unsigned round = ++textureRound_;
    QPointer<openGLview> self = this;
    WorkPool::run([self, path, round] {
        QString why;
        QSize size;
        QImage image;
        if (const std::optional<QByteArray> data = readRegularFile(path, &why))
            image = BoundedImageReader::read(*data, &size, &why);
        if (!image.isNull()) {
            if (std::max(image.width(), image.height()) > kMaxPreviewPixels)
                image = image.scaled(boundedPixels(image.size(), kMaxPreviewPixels), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
            // Row 0 at the bottom, as GL takes it.
            image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied).mirrored();
        }
        MainThread::runOnMain([self, path, round, image, size, why] {
            if (!self || round != self->textureRound_) return;
            if (image.isNull()) {
                OmLogNoFlood(kOmLogWarning, "[ImageRemap] cannot read the texture %s: %s", qPrintable(path),
                             qPrintable(why));
                return;
            }
            self->texImageSize_ = size;
            self->texbuf_ = image;
            self->texbufDirty_ = true;
            self->redraw();
        });
    });
}

void openGLview::setOrbit(float x, float y) {
    orb_x_ = x;
    orb_y_ = y;
    redraw();
}

void openGLview::setScale(int tag) {
    switch (tag) {
        case 0:
            zoomFactor_ = 1;
            fitted_ = true;
            setView(0);
            break;
        case 1:
            adjustScale(zoomFactor_ * 1.1);
            break;
        case 2:
            adjustScale(zoomFactor_ * 0.9);
            break;
        case 3:
            adjustScale(1.0);
            break;
        case 4:
            setView(0);
            break;
        default:
            break;
    }
}

void openGLview::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    if (fitted_) {
        if (config_ >= 0) setScale(0);
    } else if (event->oldSize().isValid()) {
        // The origin counts from the bottom edge.
        origin_.ry() += event->size().height() - event->oldSize().height();
    }
}

void openGLview::updateContext() {
    updated_ = true;
    redraw();
}

const p_desc* openGLview::getParamDescriptions() const {
    return static_cast<const p_desc*>(
        multiscreen(nullptr, nullptr, nullptr, nullptr, 0, kMultiScreenParameters));
}

void openGLview::setRealSourceZoomFactor(double v) {
    if (realSourceZoomFactor_ == 0) return;
    zoom(v / realSourceZoomFactor_ * zoomFactor_, false, true, false);
}

void openGLview::adjustScale(double factor) {
    fitted_ = false;
    const double z = std::clamp(factor, kMinZoom, kMaxZoom);
    const QPointF half(size_.width() / 2, size_.height() / 2);
    origin_ = half - (z / zoomFactor_) * (half - origin_);
    zoomFactor_ = z;
    repaintView();
}

void openGLview::setView(int how) {
    if (how == 0) {
        QSizeF fitTo = viewSize_;
        if (!preloadSize_.isEmpty()) {
            fitTo = preloadSize_;
            fitted_ = true;
            zoomFactor_ = 1;
        }
        if (fitted_ && fitTo.width() > 0 && fitTo.height() > 0) {
            const QSizeF s(width(), height());
            const double fit =
                std::min((s.width() - 8) / fitTo.width(), (s.height() - 8) / fitTo.height());
            if (zoomFactor_ != 1 && std::abs(zoomFactor_ - fit) > 0.05) {
                zoomFactor_ = 1;
                fitted_ = false;
                origin_ = QPointF(0, 0);
            } else {
                // Below the least zoom a step can reach: a 16384-pixel
                // surface must still fit whole, or a tall one loses its
                // lower part and the screen selected there.
                zoomFactor_ = std::min(fit, kMaxZoom);
                origin_ = QPointF(std::max(0.0, s.width() - fitTo.width() * zoomFactor_) / 2,
                                  std::max(0.0, s.height() - fitTo.height() * zoomFactor_) / 2);
            }
        }
    }
    repaintView();
}

void openGLview::zoom(double v, bool isSlider, bool isAbsolute, bool useMousePt) {
    double z;
    if (!isAbsolute) {
        double step = v == 0 ? 0.1 : std::min(std::abs(v), 0.1);
        if (std::abs(v) > 20)
            step = 0.5;
        else if (std::abs(v) > 8)
            step = 0.3;
        z = v >= 0 ? zoomFactor_ * (1 + step) : zoomFactor_ * (1 - step);
    } else {
        z = std::min(std::abs(v), kMaxZoom);
    }
    QPointF focus = persistentFocusPt_ * zoomFactor_;
    if (useMousePt) {
        const QPointF mouse = yUp(mapFromGlobal(QCursor::pos()));
        if (rect().contains(mapFromGlobal(QCursor::pos()))) focus = mouse;
    }
    const QPointF content = (focus - origin_) / zoomFactor_;
    z = std::clamp(z, kMinZoom, kMaxZoom);
    fitted_ = false;
    if (useMousePt || isSlider) origin_ = focus - content * z;
    zoomFactor_ = z;
    boundsCheck();
    repaintView();
}

void openGLview::boundsCheck() {
    const double w = width(), h = height();
    origin_.setX(
        std::clamp(origin_.x(), std::min(20 - viewSize_.width() * zoomFactor_, w - 20), w - 20));
    origin_.setY(
        std::clamp(origin_.y(), std::min(20 - viewSize_.height() * zoomFactor_, h - 20), h - 20));
}

QPointF openGLview::yUp(const QPointF& p) const {
    return QPointF(p.x(), height() - p.y());
}

void openGLview::mousePressEvent(QMouseEvent* event) {
    startPt_ = yUp(event->position()) - origin_;
}

void openGLview::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    origin_ = yUp(event->position()) - startPt_;
    repaintView();
}

bool openGLview::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
            isTouchEventActive_ = true;
            break;
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            isTouchEventActive_ = false;
            break;
        case QEvent::NativeGesture: {
            const auto* g = static_cast<const QNativeGestureEvent*>(event);
            if (g->gestureType() == Qt::BeginNativeGesture) isTouchEventActive_ = true;
            if (g->gestureType() == Qt::EndNativeGesture) isTouchEventActive_ = false;
            // A pinch steps the zoom about the view's centre, whatever its speed.
            if (g->gestureType() == Qt::ZoomNativeGesture && g->value() != 0)
                adjustScale(zoomFactor_ * (g->value() > 0 ? 1.02 : 0.98));
            return true;
        }
        default:
            break;
    }
    return QOpenGLWidget::event(event);
}

void openGLview::wheelEvent(QWheelEvent* event) {
    // A trackpad reports the distance its fingers moved; a mouse wheel only
    // its notches.
    const bool precise = !event->pixelDelta().isNull();
    const QPointF delta =
        precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0;
    const double sum = delta.x() + delta.y();
    if (sum == 0) return;
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        zoom(sum, false, false, true);
        return;
    }
    // The glide after the fingers left would carry the image off.
    if (event->phase() == Qt::ScrollMomentum) return;
    if (event->modifiers() & Qt::ShiftModifier)
        origin_.rx() += (sum > 0 ? -1 : 1) * width() / 10.0;
    else if (!isTouchEventActive_ && !precise)
        origin_.ry() += delta.y() * height() / -10.0;
    else
        origin_ += QPointF(delta.x() * width() / 80.0, -delta.y() * height() / 80.0);
    boundsCheck();
    persistentFocusPt_ = QPointF(width() / 2.0, height() / 2.0) / zoomFactor_;
    repaintView();
}

int openGLview::ui_dygob_callback(void* host, void* data, int operation) {
    auto* view = static_cast<openGLview*>(host);
    if (!view) return -1;
    if (operation == 12) {
        auto* u = static_cast<multiscreen_universe*>(data);
        const auto it = view->universes_.constFind(QString::asprintf("%05d", u->number));
        if (it == view->universes_.constEnd() || it->isEmpty()) {
            u->bytes = nullptr;
            u->size = 0;
        } else {
            u->bytes = reinterpret_cast<const uint8_t*>(it->constData());
            u->size = size_t(it->size());
        }
        return 0;
    }
    if (operation == 16) {
        view->report_ = *static_cast<const multiscreen_report*>(data);
        return 0;
    }
    return -1;
}

size_t openGLview::lastVertexCount() const {
    return multiscreenVertices(mMultiScreenVars_).size();
}

void openGLview::initializeGL() {
    if (auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context())) {
        // The old context's textures went with it.
        labels_.clear();
        // A new context holds none of the old one's textures.
        texbufDirty_ = true;
        engineFrameDirty_ = true;
        maxPixels_ = kMaxPreviewPixels;
        for (const GLenum limit :
             {GLenum(GL_MAX_TEXTURE_SIZE), GLenum(GL_MAX_RECTANGLE_TEXTURE_SIZE),
              GLenum(GL_MAX_RENDERBUFFER_SIZE)}) {
            GLint v = 0;
            gl->glGetIntegerv(limit, &v);
            if (v > 0) maxPixels_ = std::min(maxPixels_, int(v));
        }
        GLint viewport[2] = {0, 0};
        gl->glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        if (viewport[0] > 0 && viewport[1] > 0)
            maxPixels_ = std::min({maxPixels_, int(viewport[0]), int(viewport[1])});
        while (gl->glGetError() != GL_NO_ERROR) {
        }
    } else {
        OmLogNoFlood(kOmLogError, "[ImageRemap] the preview has no OpenGL 2.1 context");
    }
}

void openGLview::rebuildTexture() {
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    const int w = int(texsz_.width()), h = int(texsz_.height());
    if (!gl || w <= 0 || h <= 0) return;
    const QSize pixels = boundedPixels(texsz_, maxPixels_);
    const int pw = pixels.width(), ph = pixels.height();
    if (!fbo_) fbo_ = std::make_unique<MultiScreenFBO>();
    fbo_->BeginOutput(context(), pw, ph, 1);
    if (!fbo_->inited()) return;
    // Drawn in the pattern's own pixels: positions in texture pixels are
    // scaled, sizes (line width, labels) are not.
    const double sx = double(pw) / w, sy = double(ph) / h;
    const int unit = gridUnit(std::min(sx, sy));
    gl->glViewport(0, 0, pw, ph);
    gl->glClearColor(0.9f, 1, 0.9f, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    gl->glOrtho(0, pw, 0, ph, -10, 10);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    gl->glDisable(GL_TEXTURE_RECTANGLE);
    gl->glDisable(GL_BLEND);
    gl->glLineWidth(1);
    auto lines = [&](float r, float g, float b, int step, int firstX, bool fromTop) {
        gl->glColor4f(r, g, b, 1);
        gl->glBegin(GL_LINES);
        for (int x = firstX; x < w; x += step) {
            const float px = float(std::floor(x * sx)) + 0.5f;
            gl->glVertex2f(px, 0);
            gl->glVertex2f(px, float(ph));
        }
        for (int i = fromTop ? 0 : step; i < h; i += step) {
            const float y =
                fromTop ? float(std::floor((h - i) * sy)) - 0.5f : float(std::floor(i * sy)) + 0.5f;
            gl->glVertex2f(0, y);
            gl->glVertex2f(float(pw), y);
        }
        gl->glEnd();
    };
    lines(0.7f, 0.9f, 0.7f, 10 * unit, 10 * unit, false);
    lines(0.5f, 0.6f, 0.5f, 100 * unit, 0, true);
    // The grid's labels are GL text labels rather than a bitmap font. Their
    // images run top to bottom, so they are laid out y-down; each label's
    // lower-left corner sits where a bitmap font's raster position would.
    // Each text is set once into its own texture: the grid repeats a few
    // dozen of them hundreds of times.
    if (labels_.size() > 512) {
        for (auto& [text, label] : labels_) gl->glDeleteTextures(1, &label.texture);
        labels_.clear();
    }
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    gl->glOrtho(0, pw, ph, 0, -10, 10);
    gl->glMatrixMode(GL_MODELVIEW);
    const QColor blue = QColor::fromRgbF(0, 0.5f, 1);
    auto text = [&](const QString& s, double x, double yUp) {
        Label& label = labels_[s];
        if (!label.text) {
            label.text = std::make_unique<GLStringUnscaled>();
            label.text->setFontSize(10);
            label.text->updateWithString(s, QColor(), blue, 0);
            gl->glGenTextures(1, &label.texture);
        }
        const QSizeF size = label.text->currentSize();
        label.text->drawGLunscaled(label.texture,
                                   QRectF(QPointF(x, ph - yUp - size.height()), size), nullptr, 0,
                                   QPointF(), 1, 1, nullptr);
    };
    const int labelStep = 100 * unit;
    for (int r = 0; r < h; r += labelStep)
        for (int c = 0; c < w; c += labelStep) {
            text(QStringLiteral("x =%1").arg(c), std::floor(c * sx) + 5,
                 std::floor((h - r) * sy) - 14);
            text(QStringLiteral("y =%1").arg(r), std::floor(c * sx) + 5,
                 std::floor((h - r) * sy) - 26);
        }
    gl->glDisable(GL_BLEND);
    gl->glDisable(GL_TEXTURE_RECTANGLE);
    context()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
}

void openGLview::paintGL() {
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (!gl) return;
    updated_ = false;
    // A paint the window system asks for (a resize, an expose) or a pan or
    // zoom shows the frame the engine drew last: with hundreds of thousands
    // of vertices drawing it again costs the window most of a second.
    // What the engine built stays: the sizes are among the inputs it checks.
    bool render = std::exchange(engineFrameDirty_, false);
    if (sizeChanged_) {
        sizeChanged_ = false;
        render = true;
    }
    bool patternNew = false;
    if (!fbo_ || !fbo_->inited() || texSizeChanged_) {
        rebuildTexture();
        texSizeChanged_ = false;
        render = true;
        patternNew = true;
    }
    if (!ctx_) ctx_ = std::make_unique<MultiScreenFBO>();
    const qreal dpr = devicePixelRatioF();
    size_ = QSizeF(width(), height());
    const int vw = int(viewSize_.width()), vh = int(viewSize_.height());
    // The engine draws in the surface's pixels; the viewport scales them to
    // the target's. The target only grows, into its lower-left corner:
    // making it anew costs the window tenths of a second at each change of
    // configuration.
    const QSize target = boundedPixels(viewSize_, maxPixels_);
    const QSize grown = targetAllocated_.expandedTo(target);
    // A large test grid drawn anew and a large target made anew in one
    // paint would stop the window for as long as both: the surface's frame
    // follows at the next paint.
    auto large = [](const QSize& s) { return qint64(s.width()) * s.height() >= kSplitPixels; };
    const bool defer = patternNew && grown != targetAllocated_ && large(grown) && fbo_ &&
                       large(QSize(fbo_->width(), fbo_->height()));
    bool targetNew = false;
    if (defer) {
        engineFrameDirty_ = true;
        QOpenGLWidget::update();
    } else {
        targetAllocated_ = grown;
        targetNew = ctx_->BeginOutput(context(), grown.width(), grown.height(), 0);
        target_ = target;
    }
    if (targetNew) render = true;
    if (!defer && ctx_->inited() && (render || frameContinues_)) {
        gl->glViewport(0, 0, target.width(), target.height());
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadIdentity();
        gl->glOrtho(0, vw, 0, vh, -10000, 10000);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glLoadIdentity();
        const PlistNode::Ptr shown = shownConfiguration();
        multiscreen_rec rec;
        bool waiting = false;
        if (shown) {
            gl->glEnable(GL_TEXTURE_RECTANGLE);
            rec = engineRecord();
            if (render) waiting = preparingAhead(rec);
        }
        if (render) {
            // While the arrays of a large configuration are built on a
            // worker, the frame drawn of it stays; a frame of anything else
            // goes.
            const bool keep = waiting && !targetNew && shownFrame_.lock() == shown;
            if (!keep) {
                gl->glClearColor(0.2f, 0.2f, 0.2f, 1);
                gl->glClearDepth(1);
                gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                shownFrame_.reset();
            }
            frameDrawnTo_ = 0;
        }
        frameContinues_ = false;
        if (shown && !waiting) {
            // A large frame is drawn a part at each paint, the window's
            // events answered in between: the software GL takes most of a
            // second for a quarter of a million corners.
            rec.firstIndex = frameDrawnTo_;
            rec.indexCount = kIndicesPerPaint;
            gl->glEnable(GL_BLEND);
            gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            multiscreen(&rec, &mMultiScreenVars_, this, &ui_dygob_callback, 0, kMultiScreenDraw);
            gl->glDisable(GL_BLEND);
            shownFrame_ = shown;
            frameDrawnTo_ += kIndicesPerPaint;
            frameContinues_ =
                frameDrawnTo_ < multiscreenOrthoIndices(mMultiScreenVars_).size() +
                                    multiscreenPerspectiveIndices(mMultiScreenVars_).size();
            if (frameContinues_)
                QOpenGLWidget::update();
            else
                frameDrawnTo_ = 0;
        }
        gl->glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        gl->glDisable(GL_TEXTURE_RECTANGLE);
    }
    context()->functions()->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    gl->glViewport(0, 0, int(size_.width() * dpr), int(size_.height() * dpr));
    gl->glClearColor(0.4f, 0.4f, 0.4f, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (config_ >= 0 && ctx_->inited() && !defer) {
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadIdentity();
        gl->glOrtho(0, size_.width(), 0, size_.height(), -10000, 10000);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glLoadIdentity();
        gl->glTranslatef(float(origin_.x()), float(origin_.y()), 0);
        gl->glScalef(float(zoomFactor_), float(zoomFactor_), float(zoomFactor_));
        gl->glDisable(GL_DEPTH_TEST);
        gl->glEnable(GL_TEXTURE_RECTANGLE);
        gl->glBindTexture(GL_TEXTURE_RECTANGLE, ctx_->texture());
        gl->glColor4f(1, 1, 1, 1);
        gl->glBegin(GL_QUADS);
        const float tw = float(target.width()), th = float(target.height());
        gl->glTexCoord2f(0, 0);
        gl->glVertex2f(0, 0);
        gl->glTexCoord2f(tw, 0);
        gl->glVertex2f(float(vw), 0);
        gl->glTexCoord2f(tw, th);
        gl->glVertex2f(float(vw), float(vh));
        gl->glTexCoord2f(0, th);
        gl->glVertex2f(0, float(vh));
        gl->glEnd();
        gl->glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        gl->glDisable(GL_TEXTURE_RECTANGLE);
        if (highlight_) drawHighlight();
    }
    gl->glFlush();
    statusText_ =
        highlight_
            ? QString::asprintf(
                  "Preview Scale %0.2f  |  Screen at (%0.0f,%0.0f)  |  Texture at (%0.0f,%0.0f)",
                  zoomFactor_, report_.x, report_.y, report_.textureX, report_.textureY)
            : QString::asprintf("Preview Scale %0.2f", zoomFactor_);
    if (onStatus_) onStatus_(statusText_);
}

PlistNode::Ptr openGLview::shownConfiguration() const {
    if (!dict_ || config_ < 0) return nullptr;
    const PlistNode::Ptr configs = dict_->value("configurations");
    const PlistNode::Ptr config = configs && configs->isArray() ? configs->at(config_) : nullptr;
    // Out of range the engine draws its first one; that frame is named by
    // the document.
    return config ? config : dict_;
}

multiscreen_rec openGLview::engineRecord() {
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    QSizeF textureScale(1, 1);
    if (!texbuf_.isNull()) {
        if (texbuf_.width() > maxPixels_ || texbuf_.height() > maxPixels_) {
            texbuf_ = texbuf_.scaled(boundedPixels(texbuf_.size(), maxPixels_),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            texbufDirty_ = true;
        }
        if (!texname_) {
            texbufDirty_ = true;
            gl->glGenTextures(1, &texname_);
            gl->glBindTexture(GL_TEXTURE_RECTANGLE, texname_);
            gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
            gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
            const float border[4] = {0, 0, 0, 0};
            gl->glTexParameterfv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BORDER_COLOR, border);
        }
        gl->glBindTexture(GL_TEXTURE_RECTANGLE, texname_);
        // The picture changes only with its file: uploaded once, not per frame.
        if (texbufDirty_) {
            texbufDirty_ = false;
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, texbuf_.width());
            gl->glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, texbuf_.width(), texbuf_.height(), 0,
                             GL_RGBA, GL_UNSIGNED_BYTE, texbuf_.constBits());
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        texture_ = {texname_, uint32_t(texImageSize_.width()), uint32_t(texImageSize_.height()),
                    GL_TEXTURE_RECTANGLE, 0};
        textureScale = QSizeF(double(texbuf_.width()) / texImageSize_.width(),
                              double(texbuf_.height()) / texImageSize_.height());
    } else {
        if (fbo_) fbo_->getMultiScreenTextureSpec(&texture_);
        // A reduced pattern still stands for the whole texture size.
        if (texture_.texture && fbo_ && texsz_.width() >= 1 && texsz_.height() >= 1) {
            textureScale = QSizeF(fbo_->width() / double(int(texsz_.width())),
                                  fbo_->height() / double(int(texsz_.height())));
            texture_.width = uint32_t(texsz_.width());
            texture_.height = uint32_t(texsz_.height());
        }
        gl->glBindTexture(GL_TEXTURE_RECTANGLE, texture_.texture);
    }
    multiscreen_rec rec;
    rec.configuration = config_;
    rec.layerWord = 2;
    rec.textureName = texture_.texture;
    rec.textureWidth = texture_.width;
    rec.textureHeight = texture_.height;
    rec.textureScaleX = float(textureScale.width());
    rec.textureScaleY = float(textureScale.height());
    // Screens are placed in the configuration's output pixels, which
    // the view size is: the global surface of the mixes, of another
    // shape, would stretch them across.
    rec.worldX = 0;
    rec.worldY = 0;
    rec.worldWidth = viewSize_.width();
    rec.worldHeight = viewSize_.height();
    rec.documentVersion = dictVersion_;
    rec.document = dict_;
    rec.highlight = highlight_;
    return rec;
}

bool openGLview::preparingAhead(multiscreen_rec& rec) {
    if (multiscreenHasGeometry(&rec, &mMultiScreenVars_, this, &ui_dygob_callback)) return false;
    // Arrays that follow the DMX values are built with each change of them,
    // here: a worker would always be a value behind.
    if (multiscreenFollowsUniverses(mMultiScreenVars_, dictVersion_, config_)) return false;
    if (compileWork_ && compileVersion_ == dictVersion_ && compileIndex_ == config_) return true;
    const PlistNode::Ptr configs = dict_ ? dict_->value("configurations") : nullptr;
    const PlistNode::Ptr config = configs && configs->isArray() ? configs->at(config_) : nullptr;
    const PlistNode::Ptr screens =
        config && config->isDictionary() ? config->value("screens") : nullptr;
    if (!screens || !screens->isArray()) return false;
    qint64 vertices = 0;
    for (const PlistNode::Ptr& screen : screens->items())
        if (const PlistNode::Ptr v = screen->value("vertices"); v && v->isArray())
            vertices += v->count();
    if (vertices < kCompileAheadVertices) return false;
    // The worker reads a snapshot; its screens are matched back to the
    // document's, which the highlight names, by their places.
    const PlistNode::Ptr snapshot = MultiScreenDocument::snapshot(config);
    auto nodes = std::make_shared<std::unordered_map<const PlistNode*, const PlistNode*>>();
    const PlistNode::Ptr copies = snapshot->value("screens");
    auto ahead = std::make_shared<MultiScreenAhead>(
        multiscreenAheadInputs(&rec, &mMultiScreenVars_, this, &ui_dygob_callback));
    for (int i = 0; i < screens->count() && i < copies->count(); ++i) {
        nodes->emplace(copies->at(i).get(), screens->at(i).get());
        if (screens->at(i).get() == highlight_) ahead->inputs.highlight = copies->at(i).get();
    }
    if (compileWork_) compileWork_->cancel();
    compileVersion_ = dictVersion_;
    compileIndex_ = config_;
    auto compiled = std::make_shared<std::unique_ptr<MultiScreenConfiguration>>();
    QPointer<openGLview> self = this;
    const int32_t version = dictVersion_;
    const int index = config_;
    compileWork_ = BackgroundWork::start(
        [snapshot, ahead, compiled](BackgroundWork&) {
            *compiled = multiscreenPrepare(*snapshot, *ahead);
        },
        [self, compiled, nodes, version, index](BackgroundWork::Outcome outcome, const QString&) {
            if (!self || self->compileVersion_ != version || self->compileIndex_ != index) return;
            self->compileWork_.reset();
            // Without a result the next drawing builds it as it always did.
            if (outcome == BackgroundWork::Outcome::Finished && *compiled && self->dict_ &&
                self->dictVersion_ == version) {
                auto documentNode = [&](const PlistNode* copy) {
                    const auto at = nodes->find(copy);
                    return at == nodes->end() ? copy : at->second;
                };
                for (MultiScreenScreen& screen : (*compiled)->screens)
                    screen.node = documentNode(screen.node);
                if ((*compiled)->built)
                    (*compiled)->built->highlight = documentNode((*compiled)->built->highlight);
                multiscreen_rec rec;
                rec.document = self->dict_;
                rec.documentVersion = version;
                multiscreenAdopt(&rec, &self->mMultiScreenVars_, self.data(), &ui_dygob_callback,
                                 index, std::move(*compiled));
            }
            self->redraw();
        });
    return true;
}

void openGLview::drawHighlight() {
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    const double vw = viewSize_.width(), vh = viewSize_.height();
    const bool perspective = report_.flags & 1;
    auto map = [&](double x, double y) {
        return perspective ? QPointF(x + vw / 2, vh / 2 - y) : QPointF(x, vh - y);
    };
    const QPointF p = map(report_.x, report_.y);
    const double d = 7 / zoomFactor_;
    gl->glEnable(GL_BLEND);
    gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl->glColor4f(0.75f, 0, 0, 0.95f);
    gl->glBegin(GL_QUADS);
    gl->glVertex2d(p.x() - d, p.y());
    gl->glVertex2d(p.x(), p.y() - d);
    gl->glVertex2d(p.x() + d, p.y());
    gl->glVertex2d(p.x(), p.y() + d);
    gl->glEnd();
    if (report_.markX != -99999) {
        const QPointF m = map(report_.markX, report_.markY);
        const double radius = 10 / zoomFactor_;
        gl->glColor4f(1, 1, 1, 1);
        gl->glBegin(GL_LINE_STRIP);
        for (int i = 0; i <= 18; ++i) {
            const double a = i * 6.283185307179586 / 18;
            gl->glVertex2d(m.x() + radius * std::cos(a), m.y() + radius * std::sin(a));
        }
        gl->glEnd();
    }
    gl->glDisable(GL_BLEND);
}
