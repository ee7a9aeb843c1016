#pragma once

#include "graphics/CoreGLStringUnscaled.h"
#include "platform/AttributedString.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// A text label for zoomable GL views: the text is rendered once into an image
// (optionally rotated, mirrored or embossed), uploaded into the caller's
// rectangle texture when it changed, and drawn at its own pixel size wherever
// the zoomed item it labels lands. With autosizeFont a small copy is used
// while the text does not fit in the item's quadrilateral, cut in its middle
// ("Left…Wall") where even that is longer than the item is wide, so that it
// does not run over its neighbours' labels. A label told the part of its text
// that sets it apart from its neighbours keeps that part whole in the cut
// ("Output 002…Master", not "Output 00…MX Master" for all of them).
//
// Texture names belong to the caller; nothing here creates or deletes one.
// Drawing needs a current compatibility-profile GL context.
class GLStringUnscaled {
public:
    GLStringUnscaled();
    ~GLStringUnscaled();
    GLStringUnscaled(const GLStringUnscaled&) = delete;
    GLStringUnscaled& operator=(const GLStringUnscaled&) = delete;

    // Re-renders only when the text, the background, the rotation or a mirror
    // flag changed; an invalid colour means none (the default text colour for
    // the text). An empty string shows "<no name>".
    void updateWithString(const QString& string, const QColor& bgColor, const QColor& fgColor,
                          double rotation);
    // Draws the text for the item `rect` (view units) with `verts` its four
    // corners or null. `constraints`: 0 centred (small text pushed to the
    // quadrilateral's first edge when even that does not fit), 6 the text's
    // second corner on the quadrilateral's second corner, 1000 to 1003 the
    // text's centre on that corner; anything else centred. `colorMultiplier`
    // is RGBA or null for white.
    void drawGLunscaled(uint32_t texture, const QRectF& rect, const QPointF* verts,
                        int32_t constraints, const QPointF& indention, float scaleFactorX,
                        float scaleFactorY, const float* colorMultiplier);
    QSizeF currentSize() const;

    // Steps of update and draw.
    void updateGLTextureIfNeeded(uint32_t texture, const QPointF* verts, const QRectF& rect);
    // The placement half of updateGLTextureIfNeeded, without a context: true
    // when the image in use still has to be loaded into the texture.
    bool placeForTexture(const QPointF* verts, const QRectF& rect);
    // For callers that pack several labels into one texture: the image to
    // load, where it was put in the texture, and that it is loaded.
    const QImage& textureImage() const;
    void setTextureOrigin(const QPointF& origin) { textureOrigin_ = origin; }
    QPointF textureOrigin() const { return textureOrigin_; }
    // The placement half of drawGLunscaled, for callers that batch the quads:
    // where the image's origin goes in view units, given the item's corners
    // already scaled (or null); drawn at whole units from there.
    QPointF placeUnscaled(const QPointF* scaled, int32_t constraints, const QPointF& indention);
    void setTextureLoaded();
    void finishDrawItemText(uint32_t texture, const float* colorMultiplier);
    // Renders `text` into `glString`; returns the image, null for an empty size.
    QImage imageWithAttrString(const AttributedString& text, double rotation,
                               CoreGLStringUnscaled& glString);

    const QString& string() const { return string_; }
    void setString(const QString& string) { string_ = string; }
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color) { backgroundColor_ = color; }
    double rotation() const { return rotation_; }
    QColor embossedColor() const { return embossedColor_; }
    void setEmbossedColor(const QColor& color) { embossedColor_ = color; }
    int32_t fontSize() const { return fontSize_; }
    void setFontSize(int32_t size) { fontSize_ = size; }
    bool autosizeFont() const { return autosizeFont_; }
    void setAutosizeFont(bool on) { autosizeFont_ = on; }
    bool flipHorizontal() const { return flipHorizontal_; }
    void setFlipHorizontal(bool on) { flipHorizontal_ = on; }
    bool flipVertical() const { return flipVertical_; }
    void setFlipVertical(bool on) { flipVertical_ = on; }
    bool flipHorizontalAndVertical() const { return flipHorizontalAndVertical_; }
    void setFlipHorizontalAndVertical(bool on) { flipHorizontalAndVertical_ = on; }

    // The characters [from, to) of the text that tell it from the other
    // labels shown with it; an empty range: none, the cut is in the middle.
    void setDistinctPart(int from, int to);
    std::pair<int, int> distinctPart() const { return distinctPart_; }
    // The text the small copy shows now: whole, or cut to the item.
    QString miniShownText() const { return miniShown_; }

    // State of the last render and draw, for callers that hit-test the label.
    const CoreGLStringUnscaled* glString() const { return glString_.get(); }
    const CoreGLStringUnscaled* miniGlString() const { return miniGlString_.get(); }
    bool usingMiniSize() const { return usingMiniSize_; }
    const double* rotate2dMtx() const { return rotate2dMtx_; }
    QPointF currentDrawAtOffset() const { return currentDrawAtOffset_; }
    const QPointF* drawnAttrStrVerts() const { return drawnAttrStrVerts_; }
    bool glTextureUpdateNeeded() const { return glTextureUpdateNeeded_; }
    // For a texture that another label loaded since this one did.
    void setGlTextureUpdateNeeded() { glTextureUpdateNeeded_ = true; }

    // The system font size of the smallest control size, used by autosizing.
    static constexpr int kMiniFontSize = 9;
    // The small text keeps this far from the item's sides, is cut to whole
    // steps of this width and to no less than the least.
    static constexpr double kMiniMargin = 2;
    static constexpr int kMiniWidthStep = 8;
    static constexpr int kLeastMiniWidth = 24;

private:
    const CoreGLStringUnscaled* inUse() const;
    // Renders the small copy whole, or cut to `room` when it is wider.
    void fitMiniText(double room);

    QString string_;
    QColor backgroundColor_;
    std::unique_ptr<CoreGLStringUnscaled> glString_;
    double rotation_ = 0;
    double rotate2dMtx_[4] = {1, 0, 0, 1};
    QPointF rotationOffset_;
    QColor embossedColor_;
    int32_t fontSize_ = 0;
    bool autosizeFont_ = false;
    std::unique_ptr<CoreGLStringUnscaled> miniGlString_;
    AttributedString miniText_;  // the small copy's text, whole
    int miniElidedTo_ = 0;       // the width it is cut to; 0: whole, -1: to be cut again
    QString miniShown_;
    std::pair<int, int> distinctPart_{0, 0};
    bool usingMiniSize_ = false;
    bool flipHorizontal_ = false;
    bool flipHorizontalDrawn_ = false;
    bool flipVertical_ = false;
    bool flipVerticalDrawn_ = false;
    bool flipHorizontalAndVertical_ = false;
    bool flipHorizontalAndVerticalDrawn_ = false;
    QSizeF currentSize_;
    QPointF unscaledCenter_;
    QPointF currentDrawAtOffset_;
    QPointF drawnAttrStrVerts_[4];
    QPointF hitTestVert_;
    bool glTextureUpdateNeeded_ = false;
    QPointF textureOrigin_;
};

// For each of `texts`, the part that differs from every other text: from
// the end of the longest start it shares with another to the beginning of
// the longest end it shares with another, widened to whole words and
// numbers ("002" of "Output 002 - NO DMX Master" beside "Output 003 - NO DMX
// Master"). An empty range for a text that has no other or only its twins.
std::vector<std::pair<int, int>> distinctParts(const QStringList& texts);
// Tells each label the part of its text that differs from the others'.
void tellLabelsApart(const std::vector<GLStringUnscaled*>& labels);

// Loads `image` (8-bit RGBA, top row first) into the rectangle texture.
void uploadRectangleTexture(uint32_t texture, const QImage& image);

// One GL_QUADS quad of the bound texture: whole-texel texture coordinates from
// `textureRect`, whole-unit vertices from `destRect`; `flip` maps the
// texture's first row to the destination's low y. `color` (RGBA) is set when
// given.
void glDrawTexture2D(const QRectF& textureRect, const QRectF& destRect, signed char flip,
                     const float* color);
