/*
 * Draws a prepared list of textured, coloured triangles through OpenGL's fixed-function pipeline.
 * A scope object saves the matrices and attributes on construction, sets up the texture matrix,
 * and puts everything back on destruction. The draw call itself overwrites the projection and
 * modelview matrices without saving them, so it belongs inside the lifetime of such a scope. It
 * makes up to two passes over one shared vertex array: depth-tested perspective triangles first,
 * then flat ones in world units.
 */
#include "imageremap/MultiScreenState.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>
#include <cstdint>
#include <utility>

#ifndef GL_TEXTURE_RECTANGLE
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif
#ifndef GL_CLAMP_TO_BORDER
#define GL_CLAMP_TO_BORDER 0x812D
#endif

namespace {

// The fixed-function entry points of the current compatibility context, or
// null without one.
QOpenGLFunctions_2_1* currentGL() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context || context->isOpenGLES()) return nullptr;
    return QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context);
}

}  // namespace

MultiScreenGLScope::MultiScreenGLScope(const multiscreen_rec* rec) {
    QOpenGLFunctions_2_1* gl = currentGL();
    if (!gl) return;
    active = true;
    // The destructor relies on this flag, not on the record, to know whether a texture matrix was
    // pushed.
    if (rec->textureName != 0) {
        textureMatrix = true;
        // Zoom and scale 0 would make the matrix infinite; they count as 1.
        auto nonZero = [](float v) { return v == 0 ? 1.0f : v; };
        const float aspect = nonZero(rec->textureAspect);
        gl->glMatrixMode(GL_TEXTURE);
        gl->glPushMatrix();
        gl->glLoadIdentity();
        gl->glScalef(rec->textureScaleX, rec->textureScaleY, 1);
        // GL applies the last call first: a coordinate is rotated about the origin, scaled, then
        // moved to the texture's middle. With a 1920 by 1080 texture and no pan, (0, 0) lands on
        // (960, 540) before the texture scale.
        gl->glTranslatef(float(rec->textureWidth) * 0.5f - rec->panX,
                         float(rec->textureHeight) * 0.5f - rec->panY, 0);
        // Divided, since a larger zoom must span less texture: at zoom 2, an offset of 400 from
        // the middle samples at 200.
        gl->glScalef(1 / nonZero(rec->zoom) / aspect / nonZero(rec->scaleX),
                     1 / nonZero(rec->zoom) / nonZero(rec->scaleY), 1);
        gl->glRotatef(rec->rotation1 + rec->rotation2, 0, 0, 1);
    }
    gl->glPushAttrib(GL_LIGHTING_BIT | GL_DEPTH_BUFFER_BIT | GL_ENABLE_BIT | GL_POLYGON_BIT);
    gl->glDisable(GL_LIGHTING);
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPushMatrix();
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glPushMatrix();
    gl->glLoadIdentity();
}

MultiScreenGLScope::~MultiScreenGLScope() {
    // A scope that found no context pushed nothing, and popping then would underflow the stacks.
    if (!active) return;
    QOpenGLFunctions_2_1* gl = currentGL();
    if (!gl) return;
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glPopMatrix();
    gl->glMatrixMode(GL_PROJECTION);
    gl->glPopMatrix();
    if (textureMatrix) {
        gl->glMatrixMode(GL_TEXTURE);
        gl->glPopMatrix();
    }
    gl->glMatrixMode(GL_MODELVIEW);
    gl->glPopAttrib();
}

bool multiscreenDrawGL(multi_vars* st, const multiscreen_rec* rec) {
    QOpenGLFunctions_2_1* gl = currentGL();
    // Having nothing to draw counts as success; only a missing context gives false.
    if (!gl || !st->drawn || st->drawn->vertices.empty()) return gl != nullptr;
    const char* base = reinterpret_cast<const char*>(st->drawn->vertices.data());
    const GLsizei stride = sizeof(multiscreen_vertex);
    gl->glEnableClientState(GL_VERTEX_ARRAY);
    gl->glEnableClientState(GL_COLOR_ARRAY);
    gl->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // These are addresses in client memory, so no array buffer may be bound, or GL would take them
    // as offsets into it.
    gl->glVertexPointer(3, GL_FLOAT, stride, base + offsetof(multiscreen_vertex, x));
    gl->glColorPointer(4, GL_FLOAT, stride, base + offsetof(multiscreen_vertex, r));
    gl->glTexCoordPointer(2, GL_FLOAT, stride, base + offsetof(multiscreen_vertex, s));
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    gl->glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float border[4] = {0.35f, 0.1f, 0.35f, 0};
    gl->glTexParameterfv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BORDER_COLOR, border);

    // The part of each list the record asks for.
    const size_t from = rec->firstIndex;
    // The range runs over both lists laid end to end, and a count of 0 means up to the end. With
    // 300 perspective and 120 ortho indices, first 240 and count 120 draw the last 60 of one and
    // the first 60 of the other.
    const size_t to = rec->indexCount ? from + rec->indexCount : SIZE_MAX;
    auto part = [&](const std::vector<uint32_t>& list, size_t offset) {
        const size_t first = std::clamp(from, offset, offset + list.size()) - offset;
        const size_t last = std::clamp(to, offset, offset + list.size()) - offset;
        return std::pair(list.data() + first, GLsizei(last - first));
    };
    const std::vector<uint32_t>& perspective = st->drawn->perspectiveIndices;
    const std::vector<uint32_t>& ortho = st->drawn->orthoIndices;
    if (const auto [indices, count] = part(perspective, 0); count > 0 && rec->projection) {
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadMatrixf(rec->projection);
        gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        gl->glDisable(GL_LIGHTING);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glLoadIdentity();
        gl->glScalef(st->scale3D, -st->scale3D, st->scale3D);
        gl->glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
    }
    if (const auto [indices, count] = part(ortho, perspective.size());
        count > 0 && (st->drawFlags & 1)) {
        gl->glMatrixMode(GL_PROJECTION);
        gl->glLoadIdentity();
        gl->glOrtho(0, rec->worldWidth, rec->worldHeight, 0, -10000, 10000);
        // Without the depth test these triangles cover the perspective ones, and each other in
        // list order.
        gl->glDisable(GL_DEPTH_TEST);
        gl->glMatrixMode(GL_MODELVIEW);
        gl->glLoadIdentity();
        gl->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        gl->glDisable(GL_LIGHTING);
        gl->glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, indices);
    }
    gl->glDisableClientState(GL_VERTEX_ARRAY);
    gl->glDisableClientState(GL_COLOR_ARRAY);
    gl->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    return true;
}
