/*
 * Keeps the map's picture in a texture and copies it into the frame for as long as the key stays
 * equal. draw is the way in: prepare makes or resizes the GL objects, a differing key has the
 * caller's paint fill the texture through a framebuffer object, and copyToFrame then puts the
 * picture on the screen. The calls need a current GL context. Once framebuffers prove unusable,
 * failed_ stays set and draw answers false for a non-empty area.
 */
#include "pixelmap/canvas/OmPixelMapOverviewCache.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLFunctions_2_1>

bool OmPixelMapOverviewCache::prepare(QOpenGLFunctions_2_1& gl, QSize size) {
    if (failed_) return false;
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // A missing context fails this call alone: failed_ stays unset, so a later call can still
    // succeed.
    if (!context) return false;
    QOpenGLFunctions* f = context->functions();
    if (!f->hasOpenGLFeature(QOpenGLFunctions::Framebuffers)) {
        failed_ = true;
        return false;
    }
    if (!texture_) gl.glGenTextures(1, &texture_);
    if (!framebuffer_) f->glGenFramebuffers(1, &framebuffer_);
    // New storage has undefined contents, but the size is part of the key's area, so draw sees a
    // differing key as well and repaints.
    if (size != size_) {
        GLint boundTexture = 0;
        gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
        gl.glBindTexture(GL_TEXTURE_2D, texture_);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        nullptr);
        gl.glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
        size_ = size;
    }
    return true;
}

bool OmPixelMapOverviewCache::draw(QOpenGLFunctions_2_1& gl, const Key& key,
                                   const std::function<void(QPoint offset)>& paint) {
    if (key.area.width() <= 0 || key.area.height() <= 0) return true;
    if (!prepare(gl, key.area.size())) return false;
    if (!(key == key_)) {
        QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
        // The caller may be drawing into a framebuffer other than 0, so its binding is read here
        // and put back whether or not the paint went through.
        GLint frame = 0;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &frame);
        f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        const bool complete = f->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (complete) {
            gl.glViewport(0, 0, key.area.width(), key.area.height());
            gl.glClearColor(0, 0, 0, 1);
            gl.glClear(GL_COLOR_BUFFER_BIT);
            paint(key.area.topLeft());
            ++paintCount_;
        }
        f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(frame));
        if (!complete) {
            failed_ = true;
            return false;
        }
        // Stored only after a completed paint, so the key describes what the texture really holds.
        key_ = key;
    }
    copyToFrame(gl, key.area);
    return true;
}

void OmPixelMapOverviewCache::copyToFrame(QOpenGLFunctions_2_1& gl, const QRect& area) {
    // Blending, texturing, the bound texture and the environment mode are put back at the end. The
    // viewport and both matrices are left changed, so the caller has to set them again.
    const GLboolean blend = gl.glIsEnabled(GL_BLEND);
    const GLboolean textured = gl.glIsEnabled(GL_TEXTURE_2D);
    GLint boundTexture = 0, envMode = GL_MODULATE;
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    gl.glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);

    gl.glViewport(area.x(), area.y(), area.width(), area.height());
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glDisable(GL_BLEND);
    gl.glEnable(GL_TEXTURE_2D);
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    // Replacing keeps the current glColor from tinting the picture.
    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Every fragment's centre falls on its own texel's centre.
    gl.glBegin(GL_QUADS);
    gl.glTexCoord2f(0, 0);
    gl.glVertex2f(-1, -1);
    gl.glTexCoord2f(1, 0);
    gl.glVertex2f(1, -1);
    gl.glTexCoord2f(1, 1);
    gl.glVertex2f(1, 1);
    gl.glTexCoord2f(0, 1);
    gl.glVertex2f(-1, 1);
    gl.glEnd();

    gl.glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    gl.glBindTexture(GL_TEXTURE_2D, GLuint(boundTexture));
    if (!textured) gl.glDisable(GL_TEXTURE_2D);
    if (blend) gl.glEnable(GL_BLEND);
}
