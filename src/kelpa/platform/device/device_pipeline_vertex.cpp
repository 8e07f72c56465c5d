// Vertex stage: transform, fixed-function lighting and vertex fog.
//
// Lighting runs in camera space, as the classic pipeline does. Per vertex:
//   colour   = emissive + ambient·(global ambient + Σ atten·spot·light ambient)
//            + Σ atten·spot·diffuse·light diffuse·max(N·L, 0)
//   specular = Σ atten·spot·specular·light specular·(N·H)^Power, where N·L > 0,
//              H = normalize(L + V); V points to the eye (RS_LOCALVIEWER) or, for a viewer
//              far away, along −z of camera space
// each clamped to 0..1; alpha is the alpha of the diffuse colour. Point and spot lights give
// nothing beyond Range and are attenuated by 1/(a0 + a1·d + a2·d²).
//
// Emissive, ambient, diffuse and specular each come from the material, or from the vertex
// colour where RS_COLORVERTEX is on and their source state names colour 1 (MCS_COLOR1) and the
// vertices carry colours. Mesh vertices have no second colour, so a source naming colour 2
// reads the material, as does any source when the vertices carry no colours.
#include <kelpa/common/geometry.hpp>
#include <kelpa/common/portable.hpp>
#include <kelpa/platform/device/device_pipeline.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kelpa::d3d {
namespace {

// Turns mesh vertices into clip-space positions with outcodes and into the colour, texture and fog
// values to be interpolated. The constructor reads the device state once and reduces it to
// matrices, light terms, material sources and fog settings; position and shade only read those and
// write separate parts of a ClipVertex. Light terms live in the caller's scratch vectors, which
// must outlive the stage and stay unchanged while it is in use. shadeBatch lets a vector function
// take vertices from the front where the state allows it and passes the rest to shade.
float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void normalize3(float* v) {
    const float len2 = dot3(v, v);
    if (len2 <= 0.0f) return;
    const float inv = 1.0f / std::sqrt(len2);
    v[0] *= inv, v[1] *= inv, v[2] *= inv;
}

// Row vector times the upper 3x3 of m, plus its translation when `point`.
void mul3(const float* v, const float m[4][4], bool point, float* out) {
    for (int j = 0; j < 3; ++j)
        out[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] + (point ? m[3][j] : 0.0f);
}

float stateFloat(const DeviceState& s, uint32_t rs) {
    return bitCast<float>(s.renderStates[rs]);
}

void copy(const Matrix& m, float out[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = m.m[i][j];
}

// x^p for x in (0, 1]: by squaring when p is a whole number up to 128, as Power mostly is.
float raise(float x, float p, bool whole) {
    if (!whole) return std::pow(x, p);
    float result = 1.0f;
    // p = 5 is binary 101: the first pass takes x, the second only squares, the third takes x^4,
    // giving x^5. p = 0 gives 1.
    for (auto n = static_cast<uint32_t>(p); n != 0; n >>= 1, x *= x)
        if (n & 1) result *= x;
    return result;
}

void rgbaOf(const ColorValue& c, float out[4]) {
    out[0] = c.r, out[1] = c.g, out[2] = c.b, out[3] = c.a;
}

} // namespace

VertexStage::VertexStage(const DeviceState& s, bool vertexColors,
                         std::vector<LightTerm>& lightScratch, std::vector<float>& termScratch) {
    const Matrix wvMatrix = matrixMultiply(s.world, s.view);
    copy(wvMatrix, wv);
    copy(matrixMultiply(wvMatrix, s.projection), wvp);
    // Normals stay perpendicular under any scaling; a singular matrix leaves every normal zero.
    const NormalMatrix n = normalMatrix(wvMatrix);
    // Cofactors over the determinant are the inverse transpose: a scale of 2 along x has cofactors
    // 1, 2, 2 and determinant 2, so x of a normal is halved while y and z stay.
    const bool invertible = n.det != 0 && std::isfinite(n.det);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            normal[i][j] = invertible ? static_cast<float>(n.cofactor[i][j] / n.det) : 0.0f;
    const auto& rs = s.renderStates;
    lighting = rs[RS_LIGHTING] != 0;
    specular = rs[RS_SPECULARENABLE] != 0;
    localViewer = rs[RS_LOCALVIEWER] != 0;
    normalize = rs[RS_NORMALIZENORMALS] != 0;

    if (rs[RS_FOGENABLE] != 0) {
        // A table mode wins over the vertex mode, and is worked out per vertex here as well.
        fogMode = rs[RS_FOGTABLEMODE] != FOG_NONE ? rs[RS_FOGTABLEMODE] : rs[RS_FOGVERTEXMODE];
        rangeFog = rs[RS_RANGEFOGENABLE] != 0;
        fogStart = stateFloat(s, RS_FOGSTART);
        fogEnd = stateFloat(s, RS_FOGEND);
        fogDensity = stateFloat(s, RS_FOGDENSITY);
    }

    // Cleared before the early return, so that a stage without lighting holds no terms of an
    // earlier one.
    lightScratch.clear();
    lights = &lightScratch;
    termScratch.clear();
    batchTerms = &termScratch;
    if (!lighting) return;
    const Material& mat = s.material;
    const Color ambient = rs[RS_AMBIENT];
    globalAmbient[0] = redOf(ambient) / 255.0f;
    globalAmbient[1] = greenOf(ambient) / 255.0f;
    globalAmbient[2] = blueOf(ambient) / 255.0f;
    const bool colorVertex = vertexColors && rs[RS_COLORVERTEX] != 0;
    const auto fromVertex = [&](uint32_t state) { return colorVertex && rs[state] == MCS_COLOR1; };
    // Both arrays must follow the MC_ order, as shade reads source by those indices.
    const uint32_t sourceState[kMaterialColors] = {
        RS_EMISSIVEMATERIALSOURCE, RS_AMBIENTMATERIALSOURCE, RS_DIFFUSEMATERIALSOURCE,
        RS_SPECULARMATERIALSOURCE};
    const ColorValue* materialColor[kMaterialColors] = {&mat.Emissive, &mat.Ambient, &mat.Diffuse,
                                                        &mat.Specular};
    for (uint32_t k = 0; k < kMaterialColors; ++k) {
        source[k].fromVertex = fromVertex(sourceState[k]);
        rgbaOf(*materialColor[k], source[k].material);
    }
    power = mat.Power;
    // A NaN fails the range test and goes to std::pow. The upper limit keeps raise to eight passes
    // at most, 128 having eight binary digits.
    wholePower = power >= 0 && power <= 128 && power == std::floor(power);

    float view[4][4];
    copy(s.view, view);
    for (const auto& [index, l] : s.lights) {
        const auto on = s.lightEnabled.find(index);
        if (on == s.lightEnabled.end() || !on->second) continue;
        LightTerm t;
        t.type = l.Type;
        const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
        const float d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
        // Positions take the view's translation, directions do not; both end in camera space,
        // where shade has the vertex.
        mul3(p, view, true, t.pos);
        mul3(d, view, false, t.dir);
        normalize3(t.dir);
        t.range = l.Range;
        t.att0 = l.Attenuation0, t.att1 = l.Attenuation1, t.att2 = l.Attenuation2;
        // Theta and Phi are whole cone angles, and shade compares cosines measured from the axis,
        // so they are halved: a Theta of 60 degrees gives cos 30, about 0.866.
        t.cosHalfTheta = std::cos(l.Theta / 2);
        t.cosHalfPhi = std::cos(l.Phi / 2);
        t.falloff = l.Falloff;
        const ColorValue* lc[3] = {&l.Ambient, &l.Diffuse, &l.Specular};
        float* out[3] = {t.ambient, t.diffuse, t.specular};
        for (int k = 0; k < 3; ++k) {
            out[k][0] = lc[k]->r;
            out[k][1] = lc[k]->g;
            out[k][2] = lc[k]->b;
        }
        lightScratch.push_back(t);
    }

    batched =
        (!specular || wholePower) && (fogMode == FOG_NONE || (fogMode == FOG_LINEAR && !rangeFog));
    for (const LightTerm& t : lightScratch) {
        // One point or spot light rules out batching for the whole stage, since its direction and
        // attenuation change from vertex to vertex.
        if (t.type != LIGHT_DIRECTIONAL) batched = false;
        // As shade computes them for every vertex.
        const float L[3] = {-t.dir[0], -t.dir[1], -t.dir[2]};
        const float eye[3] = {0, 0, -1};
        float h[3] = {L[0] + eye[0], L[1] + eye[1], L[2] + eye[2]};
        normalize3(h);
        for (int k = 0; k < 3; ++k)
            batchAmbient[k] += t.ambient[k] * 1.0f;
        // Twelve floats a light: L, h, diffuse, specular. shadeBatch divides by 12 to get the
        // light count, so the two must change together.
        termScratch.insert(termScratch.end(),
                           {L[0], L[1], L[2], h[0], h[1], h[2], t.diffuse[0], t.diffuse[1],
                            t.diffuse[2], t.specular[0], t.specular[1], t.specular[2]});
    }
}

void VertexStage::position(const MeshVertex& v, ClipVertex& o) const {
    const float p[3] = {v.position.x, v.position.y, v.position.z};
    o.x = p[0] * wvp[0][0] + p[1] * wvp[1][0] + p[2] * wvp[2][0] + wvp[3][0];
    o.y = p[0] * wvp[0][1] + p[1] * wvp[1][1] + p[2] * wvp[2][1] + wvp[3][1];
    o.z = p[0] * wvp[0][2] + p[1] * wvp[1][2] + p[2] * wvp[2][2] + wvp[3][2];
    o.w = p[0] * wvp[0][3] + p[1] * wvp[1][3] + p[2] * wvp[2][3] + wvp[3][3];
    const float w = o.w;
    const float g = kGuardBand * w;
    uint32_t oc = 0;
    // These tests are negated so that a NaN coordinate sets the bit; the plain comparisons from
    // OUT_LEFT on leave it clear.
    if (!(o.z >= 0.0f)) oc |= OUT_NEAR;
    if (!(o.z <= w)) oc |= OUT_FAR;
    if (!(w >= kMinW)) oc |= OUT_W;
    if (!(o.x >= -g)) oc |= OUT_GUARD_LEFT;
    if (!(o.x <= g)) oc |= OUT_GUARD_RIGHT;
    if (!(o.y >= -g)) oc |= OUT_GUARD_BOTTOM;
    if (!(o.y <= g)) oc |= OUT_GUARD_TOP;
    // The view's own edges, apart from the guard band: with w = 2 and x = 3 OUT_RIGHT is set,
    // OUT_GUARD_RIGHT only if kGuardBand is below 1.5.
    if (o.x < -w) oc |= OUT_LEFT;
    if (o.x > w) oc |= OUT_RIGHT;
    if (o.y > w) oc |= OUT_TOP;
    if (o.y < -w) oc |= OUT_BOTTOM;
    o.outcode = oc;
}

void VertexStage::shade(const MeshVertex& v, ClipVertex& o) const {
    const float p[3] = {v.position.x, v.position.y, v.position.z};
    o.attr[A_U] = v.u;
    o.attr[A_V] = v.v;

    float pc[3] = {};
    if (lighting || fogMode != FOG_NONE) mul3(p, wv, true, pc);

    if (!lighting) {
        o.attr[A_R] = static_cast<float>(redOf(v.diffuse));
        o.attr[A_G] = static_cast<float>(greenOf(v.diffuse));
        o.attr[A_B] = static_cast<float>(blueOf(v.diffuse));
        o.attr[A_A] = static_cast<float>(alphaOf(v.diffuse));
        o.attr[A_SR] = o.attr[A_SG] = o.attr[A_SB] = 0;
    } else {
        const float n0[3] = {v.normal.x, v.normal.y, v.normal.z};
        float n[3];
        for (int j = 0; j < 3; ++j)
            n[j] = n0[0] * normal[0][j] + n0[1] * normal[1][j] + n0[2] * normal[2][j];
        // Without this a scaled mesh keeps scaled normals: a uniform scale of 2 halves them and so
        // halves N·L.
        if (normalize) normalize3(n);
        float eye[3] = {0, 0, -1};
        if (localViewer && specular) {
            eye[0] = -pc[0], eye[1] = -pc[1], eye[2] = -pc[2];
            normalize3(eye);
        }
        float amb[3] = {}, dif[3] = {}, spe[3] = {};
        for (const LightTerm& t : *lights) {
            float L[3];
            float scale = 1.0f; // attenuation times spot factor
            if (t.type == LIGHT_DIRECTIONAL) {
                L[0] = -t.dir[0], L[1] = -t.dir[1], L[2] = -t.dir[2];
            } else {
                L[0] = t.pos[0] - pc[0], L[1] = t.pos[1] - pc[1], L[2] = t.pos[2] - pc[2];
                const float d = std::sqrt(dot3(L, L));
                // Leaving here also drops the light's ambient part; a vertex at exactly Range is
                // still lit.
                if (d > t.range) continue;
                // At the light itself L stays zero, so N·L is 0 and a point light adds only
                // ambient.
                if (d > 0.0f) L[0] /= d, L[1] /= d, L[2] /= d;
                // A light with all three terms zero would divide by zero: it is taken as
                // unattenuated.
                const float denom = t.att0 + t.att1 * d + t.att2 * d * d;
                if (denom > 0.0f) scale = 1.0f / denom;
                if (t.type == LIGHT_SPOT) {
                    // L points to the light and t.dir away from it, so the minus gives the cosine
                    // of the angle off the cone's axis.
                    const float rho = -dot3(L, t.dir);
                    if (rho <= t.cosHalfPhi) continue;
                    // Between the cones, cosines 0.9 and 0.7 with rho 0.8 give a factor of 0.5 to
                    // the power of Falloff. If both cones are equal, a rho that passed the test
                    // above fails this one, so the divisor is never zero.
                    if (rho <= t.cosHalfTheta)
                        scale *= std::pow((rho - t.cosHalfPhi) / (t.cosHalfTheta - t.cosHalfPhi),
                                          t.falloff);
                }
            }
            // Added before the N·L test, so a surface turned away still gets the light's ambient.
            for (int k = 0; k < 3; ++k)
                amb[k] += t.ambient[k] * scale;
            const float nl = dot3(n, L);
            if (nl <= 0.0f) continue;
            for (int k = 0; k < 3; ++k)
                dif[k] += t.diffuse[k] * (nl * scale);
            if (!specular) continue;
            float h[3] = {L[0] + eye[0], L[1] + eye[1], L[2] + eye[2]};
            normalize3(h);
            const float nh = dot3(n, h);
            if (nh <= 0.0f) continue;
            const float s = raise(nh, power, wholePower) * scale;
            for (int k = 0; k < 3; ++k)
                spe[k] += t.specular[k] * s;
        }
        const float vertex[4] = {redOf(v.diffuse) / 255.0f, greenOf(v.diffuse) / 255.0f,
                                 blueOf(v.diffuse) / 255.0f, alphaOf(v.diffuse) / 255.0f};
        const auto color = [&](uint32_t k) {
            return source[k].fromVertex ? vertex : source[k].material;
        };
        const float *E = color(MC_EMISSIVE), *A = color(MC_AMBIENT), *D = color(MC_DIFFUSE),
                    *S = color(MC_SPECULAR);
        for (int k = 0; k < 3; ++k) {
            const float c = E[k] + A[k] * (globalAmbient[k] + amb[k]) + D[k] * dif[k];
            // A_R + k needs the red, green and blue indices to be consecutive, as do the specular
            // ones. Clamping precedes the scale, so 1.3 becomes 255.
            o.attr[A_R + k] = std::clamp(c, 0.0f, 1.0f) * 255.0f;
            o.attr[A_SR + k] = std::clamp(S[k] * spe[k], 0.0f, 1.0f) * 255.0f;
        }
        o.attr[A_A] = std::clamp(D[3], 0.0f, 1.0f) * 255.0f;
    }

    float f = 1.0f;
    if (fogMode != FOG_NONE) {
        const float d = rangeFog ? std::sqrt(dot3(pc, pc)) : pc[2];
        switch (fogMode) {
        case FOG_LINEAR:
            // Start 10, end 20 and d = 15 give 0.5. With start equal to end, a step at fogEnd
            // replaces the division by zero.
            f = fogEnd != fogStart ? (fogEnd - d) / (fogEnd - fogStart)
                                   : (d < fogEnd ? 1.0f : 0.0f);
            break;
        case FOG_EXP:
            f = std::exp(-fogDensity * d);
            break;
        case FOG_EXP2:
            // Density 0.1 at d = 20 gives e^-4, about 0.018, against e^-2, about 0.135, for
            // FOG_EXP.
            f = std::exp(-(fogDensity * d) * (fogDensity * d));
            break;
        default:
            break;
        }
        if (!(f >= 0.0f)) f = 0.0f; // also catches a NaN
        f = std::min(f, 1.0f);
    }
    o.attr[A_FOG] = f * 255.0f;
}

void VertexStage::shadeBatch(VertexBatchFn vectors, const MeshVertex* vertices,
                             const uint32_t* index, size_t count, ClipVertex* out) const {
    size_t i = 0;
    // The result is taken as the number of vertices done from the front, and the loop below goes
    // on from there; a null function leaves all to shade. out is indexed like vertices, not by i.
    if (batched && lighting && vectors)
        i = vectors(*this, batchAmbient, batchTerms->data(), batchTerms->size() / 12, vertices,
                    index, count, out);
    for (; i < count; ++i)
        shade(vertices[index[i]], out[index[i]]);
}

} // namespace kelpa::d3d
