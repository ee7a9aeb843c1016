// Edge-blend masks in a real GL context: the rows are uploaded as textures,
// a one-texel mask included, and the owner deletes them in that context.

#include "outputs/model/MaskTexture.h"
#include "support/TestMain.h"
#include "support/OffscreenGL.h"

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>

#include <vector>

namespace {

TEST(MaskTexture, OwnerDeletesTheTexturesItUploaded) {
    OffscreenGL offscreen;
    auto* gl = offscreen.open();
    ASSERT_NE(gl, nullptr);

    vignette_params sides[4] = {{2, 1, 0.25f, 0}, {4, 2, 0.25f, 0}, {1, 1, 0.5f, 0}, {0, 0, 0, 0}};
    MaskTexture rows;
    rows.loadWithEdges(sides, QSizeF(300, 64));
    MaskTexture tiny;
    // The smallest mask, without edges, goes through the same upload and deletion as the large
    // one.
    tiny.loadWithEdges(nullptr, QSizeF(1, 1));
    std::vector<uint32_t> names;
    for (MaskTexture* mask : {&rows, &tiny}) {
        mask->updateTextures(*gl);
        EXPECT_FALSE(mask->needsTexUpdate());
        // A mask may own just one texture, in which case the other name is 0 and must not be
        // passed on as a texture.
        for (uint32_t name : {mask->texname(), mask->texYname()})
            if (name) {
                EXPECT_TRUE(gl->glIsTexture(name));
                names.push_back(name);
            }
    }
    EXPECT_NE(rows.texYname(), 0u) << "side edges give a row and a column texture";
    EXPECT_EQ(gl->glGetError(), GLenum(GL_NO_ERROR));

    for (MaskTexture* mask : {&rows, &tiny}) mask->deleteTextures(*gl);
    // The names were collected before the deletion because the masks set theirs back to 0. The
    // context must still be current here, or glIsTexture() could not tell whether the textures are
    // gone.
    for (uint32_t name : names) EXPECT_FALSE(gl->glIsTexture(name)) << name;
    EXPECT_EQ(rows.texname(), 0u);
    EXPECT_TRUE(rows.needsTexUpdate()) << "uploaded again when next used";
    offscreen.context.doneCurrent();
}

}  // namespace

KELO_TEST_MAIN_GUI()
