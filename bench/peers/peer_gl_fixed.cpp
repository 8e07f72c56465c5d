// OpenGL's fixed-function pipeline drawing the mesh scenes (glLight, glMaterial, glFog, client
// arrays, depth test) in an SDL window; under Xvfb that is Mesa's llvmpipe, whose rasteriser
// threads LP_NUM_THREADS sets. Each frame ends with glFinish, so the frame is drawn when the
// clock is read.
#include "bench/peers/mesh_harness.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cstdio>
#include <vector>

namespace {

using namespace peers::mesh;

// D3D's clip-space depth runs from 0 to w, OpenGL's from -w to w.
d3d::Matrix glDepthRange(const d3d::Matrix& projection) {
    d3d::Matrix z = d3d::matrixIdentity();
    z.m[2][2] = 2;
    z.m[3][2] = -1;
    return d3d::matrixMultiply(projection, z);
}

// The matrices are the row-vector ones of the Kelpa core; read column-major by OpenGL they
// apply the same transform to column vectors.
void loadMatrix(GLenum mode, const d3d::Matrix& m) {
    glMatrixMode(mode);
    glLoadMatrixf(&m.m[0][0]);
}

void setUp(Scene scene, Size size, GLuint texture) {
    const Setup s = setupOf(scene);
    glViewport(0, 0, GLsizei(size.width), GLsizei(size.height));
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClearDepth(1);
    glClearColor(0, 0, 0, 1);
    // Clockwise on screen is the front, as under the core's default CULL_CCW.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glShadeModel(GL_SMOOTH);

    loadMatrix(GL_PROJECTION,
               glDepthRange(s.clipSpace ? d3d::matrixIdentity() : projectionMatrix(size)));
    loadMatrix(GL_MODELVIEW, s.clipSpace ? d3d::matrixIdentity() : viewMatrix());

    if (s.lighting) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        // Given under the view matrix, as the core puts its lights into camera space.
        const GLfloat towards[4] = {-kLightDirection.x, -kLightDirection.y, -kLightDirection.z, 0};
        const GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, towards);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        glLightfv(GL_LIGHT0, GL_AMBIENT, black);
        const GLfloat a = float(kAmbient & 0xFF) / 255;
        const GLfloat ambient[4] = {a, a, a, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
        // Specular added after texturing, as the core adds it.
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
        const GLfloat specular[4] = {kSpecular, kSpecular, kSpecular, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
        glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, kPower);
    } else {
        glDisable(GL_LIGHTING);
    }
    if (s.texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    if (s.fogBlend) {
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glFogf(GL_FOG_START, kFogStart);
        glFogf(GL_FOG_END, kFogEnd);
        const GLfloat black[4] = {0, 0, 0, 0};
        glFogfv(GL_FOG_COLOR, black);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_FOG);
        glDisable(GL_BLEND);
    }
}

GLuint makeTexture() {
    std::vector<uint8_t> rgba(size_t{kTexSize} * kTexSize * 4);
    for (uint32_t y = 0; y < kTexSize; ++y)
        for (uint32_t x = 0; x < kTexSize; ++x) {
            const uint32_t t = texel(x, y);
            uint8_t* p = &rgba[(size_t{y} * kTexSize + x) * 4];
            p[0] = uint8_t(t >> 16), p[1] = uint8_t(t >> 8), p[2] = uint8_t(t),
            p[3] = uint8_t(t >> 24);
        }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexSize, kTexSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    return id;
}

} // namespace

int main(int argc, char** argv) {
    if (!peers::startVideoOnX11("gl_fixed")) return 1;
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    const Size size = frameSize();
    SDL_Window* window = SDL_CreateWindow("peers gl_fixed", 0, 0, int(size.width), int(size.height),
                                          SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "gl_fixed: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    std::fprintf(stderr, "gl_fixed: renderer %s\n",
                 reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    const GLuint texture = makeTexture();

    for (const SceneInfo& s : scenesFrom(argc, argv)) {
        const d3d::MeshData mesh = geometryOf(s.scene, size);
        std::vector<uint8_t> colors;
        for (const d3d::MeshVertex& v : mesh.vertices) {
            const uint32_t c = v.diffuse;
            colors.insert(colors.end(),
                          {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
        }
        setUp(s.scene, size, texture);
        const GLsizei stride = sizeof(d3d::MeshVertex);
        const d3d::MeshVertex* v = mesh.vertices.data();
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, &v->position);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, stride, &v->normal);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, &v->u);
        // Unlit, a mesh without colours of its own is white, as in the core.
        if (mesh.hasVertexColors) {
            glEnableClientState(GL_COLOR_ARRAY);
            glColorPointer(4, GL_UNSIGNED_BYTE, 0, colors.data());
        } else {
            glDisableClientState(GL_COLOR_ARRAY);
            glColor4f(1, 1, 1, 1);
        }
        const auto count = GLsizei(mesh.indices.size());
        measureScene(
            "gl_fixed", s,
            [&] {
                SDL_PumpEvents();
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, mesh.indices.data());
                glFinish();
            },
            [&] { SDL_GL_SwapWindow(window); });
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
