/*
 * Draws labels and plain rectangle textures with a real OpenGL 2.1 context into an offscreen
 * framebuffer and compares the pixels read back. The fixture opens the context, creates one
 * texture and the framebuffer, and sets a projection with y downwards; the label tests then set a
 * zoom, draw and grab the result. They also check what drawing leaves behind, such as the unpack
 * settings and the texture's content. The last test brings its own context with y upwards, since
 * it checks which way the flip flag of glDrawTexture2D turns an image.
 */
#include "graphics/GLStringUnscaled.h"

#include "graphics/VertGeometry.h"

#include "support/TestMain.h"
#include "support/OffscreenGL.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#ifndef GL_TEXTURE_RECTANGLE
// Rectangle textures are addressed in texels instead of 0 to 1; the constant is supplied for GL
// headers that lack it.
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif

namespace {

constexpr int kW = 160, kH = 80;

// Each test gets its own context, texture name and black view of 160 x 80 pixels. The texture has
// no content until a label uploads to it.
class GLStringGL : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come first: the texture and the framebuffer can only be created while a context is
        // current.
        gl_ = offscreen_.open();
        ASSERT_NE(gl_, nullptr);
        gl_->glGenTextures(1, &texture_);
        fbo_ = std::make_unique<QOpenGLFramebufferObject>(kW, kH);
        ASSERT_TRUE(fbo_->bind());
        // A flipped view: y grows downwards, as in the views that draw labels.
        gl_->glViewport(0, 0, kW, kH);
        gl_->glMatrixMode(GL_PROJECTION);
        gl_->glLoadIdentity();
        // Bottom is kH and top is 0, which puts y = 0 at the upper edge.
        gl_->glOrtho(0, kW, kH, 0, -1, 1);
        gl_->glMatrixMode(GL_MODELVIEW);
        gl_->glLoadIdentity();
        gl_->glClearColor(0, 0, 0, 1);
        gl_->glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        // The framebuffer and the texture have to go while the context is still current, so it is
        // let go last. Google Test also runs this after a failed SetUp, hence the check of gl_.
        fbo_.reset();
        if (gl_) gl_->glDeleteTextures(1, &texture_);
        offscreen_.context.doneCurrent();
    }
    // Top row first: row r is view y r.
    QImage grab() { return fbo_->toImage().convertToFormat(QImage::Format_RGB32); }

    OffscreenGL offscreen_;
    // Stays null when no context could be opened; it is obtained from offscreen_.
    QOpenGLFunctions_2_1* gl_ = nullptr;
    GLuint texture_ = 0;
    std::unique_ptr<QOpenGLFramebufferObject> fbo_;
};

// The view's projection maps item units to pixels at `zoom`.
void setZoom(QOpenGLFunctions_2_1* gl, double zoom) {
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    gl->glOrtho(0, kW / zoom, kH / zoom, 0, -1, 1);
    gl->glMatrixMode(GL_MODELVIEW);
}

// Pixels of `image` that differ from the view at `at`.
int differences(const QImage& out, const QImage& image, QPoint at) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (out.pixel(at.x() + x, at.y() + y) != image.pixel(x, y)) ++count;
        }
    }
    return count;
}

TEST_F(GLStringGL, DrawsTheTextImageUnscaledAtItsPlace) {
    GLStringUnscaled label;
    label.updateWithString("Mix 12", QColor(0, 0, 160), QColor(255, 255, 255), 0);
    // The background is opaque, so dropping alpha here loses nothing and the view can be compared
    // exactly.
    const QImage image = label.glString()->cgImageRef.convertToFormat(QImage::Format_RGB32);
    setZoom(gl_, 0.5);
    // Zoomed out to a half: the item's first corner lands on pixel (30, 20).
    const QRectF item(60, 40, 100, 50);
    QPointF quad[4];
    nsGetVertsFromRect(quad, item);
    // Code 1000 puts the label's centre on the item's first corner. The zoom is passed in as well,
    // because the label has to undo it to keep its own size.
    label.drawGLunscaled(texture_, item, quad, 1000, QPointF(), 0.5f, 0.5f, nullptr);
    EXPECT_EQ(gl_->glGetError(), GLenum(GL_NO_ERROR));
    const QPointF expected = QPointF(30, 20) - label.glString()->midPoint;
    const QPoint at(int(expected.x()), int(expected.y()));
    EXPECT_EQ(label.currentDrawAtOffset(), QPointF(at));

    const QImage out = grab();
    EXPECT_EQ(differences(out, image, at), 0) << "the image, upright and at its own size";
    // The pixels just left, right and below are still black, so the image was not stretched with
    // the view.
    EXPECT_EQ(out.pixel(at.x() - 1, at.y() + 2), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(at.x() + image.width(), at.y() + 2), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(at.x() + 2, at.y() + image.height()), qRgb(0, 0, 0));

    // Starts from values other than the expected ones, so that a query which returns nothing
    // cannot pass.
    GLint width = 0, height = 0, rowLength = -1, alignment = 0;
    gl_->glBindTexture(GL_TEXTURE_RECTANGLE, texture_);
    gl_->glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &width);
    gl_->glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &height);
    gl_->glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    EXPECT_EQ(QSize(width, height), image.size());
    gl_->glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    gl_->glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // 0 and 4 are OpenGL's defaults. A row length left behind would make the next upload read its
    // rows from the wrong places.
    EXPECT_EQ(rowLength, 0) << "later uploads must not inherit the label's row length";
    EXPECT_EQ(alignment, 4);
}

TEST_F(GLStringGL, ColourMultiplierAndReuploadOnlyOnChange) {
    GLStringUnscaled label;
    // Text and background share one colour, so any pixel of the label can be sampled without
    // regard to the glyphs.
    label.updateWithString("Out A", QColor(200, 200, 200), QColor(200, 200, 200), 0);
    setZoom(gl_, 1);
    const QRectF item(0, 0, kW, kH);
    const float redOnly[4] = {1, 0, 0, 1};
    label.drawGLunscaled(texture_, item, nullptr, 0, QPointF(), 1, 1, redOnly);
    const QPoint at = label.currentDrawAtOffset().toPoint();
    QImage out = grab();
    // The multiplier acts per channel: 200 * 1 in red, 200 * 0 in green and blue.
    EXPECT_EQ(out.pixel(at.x() + 1, at.y() + 1), qRgb(200, 0, 0));

    // Spoil the texture: without a change the label does not upload again.
    const QImage yellow = [] {
        QImage i(4, 4, QImage::Format_RGBA8888);
        i.fill(QColor(255, 255, 0));
        return i;
    }();
    gl_->glBindTexture(GL_TEXTURE_RECTANGLE, texture_);
    // Covers the 4 x 4 texels at the image's first corner, where the pixel (1, 1) is sampled. At
    // four bytes a pixel the rows are 16 bytes and need no padding.
    gl_->glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE,
                         yellow.constBits());
    gl_->glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    label.drawGLunscaled(texture_, item, nullptr, 0, QPointF(), 1, 1, nullptr);
    out = grab();
    EXPECT_EQ(out.pixel(at.x() + 1, at.y() + 1), qRgb(255, 255, 0));

    // A new text has to replace the texture's content, which the yellow patch then reveals by
    // being gone.
    label.updateWithString("Out B", QColor(200, 200, 200), QColor(200, 200, 200), 0);
    label.drawGLunscaled(texture_, item, nullptr, 0, QPointF(), 1, 1, nullptr);
    out = grab();
    // The offset is read again, since another text can have another width and so another place.
    EXPECT_EQ(out.pixel(label.currentDrawAtOffset().x() + 1, label.currentDrawAtOffset().y() + 1),
              qRgb(200, 200, 200));
    EXPECT_EQ(gl_->glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GLDrawTexture2D, WholeTexelsAndTheFlipFlag) {
    OffscreenGL offscreen;
    auto* gl = offscreen.open();
    ASSERT_NE(gl, nullptr);
    QOpenGLFramebufferObject fbo(20, 20);
    ASSERT_TRUE(fbo.bind());
    gl->glViewport(0, 0, 20, 20);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glLoadIdentity();
    // Here y = 0 is at the bottom, unlike in the fixture.
    gl->glOrtho(0, 20, 0, 20, -1, 1);
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glLoadIdentity();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);

    // A 2 x 2 rectangle texture: bottom row (first) red, top row green.
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    const uchar texels[16] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    // Nearest filtering keeps the two colours from blending, so each half can be compared exactly.
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    gl->glEnable(GL_TEXTURE_RECTANGLE);
    const float white[4] = {1, 1, 1, 1};
    // The fractions are cut off. A source of 2.9 covers 2 whole texels, and the far edges at 0.7 +
    // 10.6 = 11.3 become 11, which leaves column 11 and row 11 black.
    glDrawTexture2D(QRectF(0, 0, 2.9, 2.9), QRectF(0.7, 0.7, 10.6, 10.6), 0, white);
    glDrawTexture2D(QRectF(0, 0, 2, 2), QRectF(10, 10, 10, 10), 1, white);
    gl->glDisable(GL_TEXTURE_RECTANGLE);
    gl->glDeleteTextures(1, &texture);
    const QImage out = fbo.toImage().convertToFormat(QImage::Format_RGB32);  // top row first
    fbo.release();
    offscreen.context.doneCurrent();

    // Rows of the view, y up: GL y is image row 19 - y.
    auto at = [&out](int x, int y) { return out.pixel(x, 19 - y); };
    // Unflipped at (0, 0)-(11, 11): the first texel row on top.
    EXPECT_EQ(at(3, 9), qRgb(255, 0, 0));
    // Eleven view rows share two texel rows, so y = 1 lies in the second and y = 9 in the first.
    EXPECT_EQ(at(3, 1), qRgb(0, 255, 0));
    EXPECT_EQ(at(10, 10), qRgb(255, 0, 0)) << "x1 and y1 truncated to 11";
    EXPECT_EQ(at(11, 5), qRgb(0, 0, 0));
    EXPECT_EQ(at(5, 11), qRgb(0, 0, 0));
    // Flipped at (10, 10)-(20, 20): the first texel row at the low y.
    EXPECT_EQ(at(15, 11), qRgb(255, 0, 0));
    // With the flag set the second texel row is on top, the reverse of the first quad.
    EXPECT_EQ(at(15, 18), qRgb(0, 255, 0));
}

}  // namespace

KELO_TEST_MAIN_WITH_APP(QGuiApplication)
