// Vertex stage: transform, fixed-function lighting and vertex fog.
//
// Lighting runs in camera space, as the classic pipeline does. Per vertex:
//   colour   = emissive + ambient·(global ambient + Σ atten·spot·light ambient)
//            + Σ atten·spot·diffuse·light diffuse·max(N·L, 0)
//   specular = Σ atten·spot·specular·light specular·(N·H)^Power, where N·L > 0,
//              H = normalize(L + V); V points to the eye (RS_LOCALVIEWER) or, for a viewer
//              far away, along −z of camera space
// each clamped to 0..1; alpha is the material's diffuse alpha. The material comes from the
// material state alone: mesh vertices carry no colour for lighting. Point and spot lights
// give nothing beyond Range and are attenuated by 1/(a0 + a1·d + a2·d²).
#include "common/geometry.hpp"
#include "platform/device/device_pipeline.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelpa::d3d {
namespace {

float dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A vector of zero length is left as it is, so there is no division by zero. Every later dot
// product with it is 0, and the tests in process then skip the terms that depend on it.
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

// Inverse transpose of the upper 3x3: normals stay perpendicular under any scaling. A
// singular matrix leaves every normal zero.
void normalMatrix(const float m[4][4], float out[3][3]) {
    float cof[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Taking the next two rows and columns cyclically builds the cofactor's sign in. For i
            // = 0, j = 1 this gives m[1][2]·m[2][0] − m[1][0]·m[2][2], already the negated minor.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            cof[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    // The inverse is the transposed cofactor matrix over the determinant, so its transpose is cof
    // / det with no index swap. A scale of (2, 1, 1) has det 2 and gives the diagonal (0.5, 1, 1).
    const float det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    const float inv = det != 0.0f && std::isfinite(det) ? 1.0f / det : 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = cof[i][j] * inv;
}

// Float states are stored as their bit pattern in the integer state array, so the bits are
// reinterpreted: 0x3F800000 reads as 1.0, where a numeric conversion would give 1065353216.
float stateFloat(const DeviceState& s, uint32_t rs) {
    return std::bit_cast<float>(s.renderStates[rs]);
}

void copy(const Matrix& m, float out[4][4]) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = m.m[i][j];
}

} // namespace

// Gathers once per draw what process needs for every vertex. The stage keeps a pointer to
// lightScratch, so that vector must outlive it and stay unchanged while vertices are processed.
VertexStage::VertexStage(const DeviceState& s, std::vector<LightTerm>& lightScratch) {
    // Vectors are rows, so the matrix applied first stands on the left. World times view is kept
    // on its own because lighting and fog need camera-space positions.
    const Matrix wvMatrix = matrixMultiply(s.world, s.view);
    copy(wvMatrix, wv);
    copy(matrixMultiply(wvMatrix, s.projection), wvp);
    normalMatrix(wv, normal);
    const auto& rs = s.renderStates;
    lighting = rs[RS_LIGHTING] != 0;
    specular = rs[RS_SPECULARENABLE] != 0;
    localViewer = rs[RS_LOCALVIEWER] != 0;
    normalize = rs[RS_NORMALIZENORMALS] != 0;

    if (rs[RS_FOGENABLE] != 0) {
        // The table mode wins when both are set; either one is evaluated per vertex here and
        // interpolated across the triangle.
        fogMode = rs[RS_FOGTABLEMODE] != FOG_NONE ? rs[RS_FOGTABLEMODE] : rs[RS_FOGVERTEXMODE];
        rangeFog = rs[RS_RANGEFOGENABLE] != 0;
        fogStart = stateFloat(s, RS_FOGSTART);
        fogEnd = stateFloat(s, RS_FOGEND);
        fogDensity = stateFloat(s, RS_FOGDENSITY);
    }

    // Cleared before the early return, so an unlit draw does not see the lights of an earlier one.
    lightScratch.clear();
    lights = &lightScratch;
    if (!lighting) return;
    const Material& mat = s.material;
    const Color ambient = rs[RS_AMBIENT];
    const float ga[3] = {redOf(ambient) / 255.0f, greenOf(ambient) / 255.0f,
                         blueOf(ambient) / 255.0f};
    // The part of the colour that no light changes, worked out once and added to each vertex's
    // light sums.
    base[0] = mat.Emissive.r + mat.Ambient.r * ga[0];
    base[1] = mat.Emissive.g + mat.Ambient.g * ga[1];
    base[2] = mat.Emissive.b + mat.Ambient.b * ga[2];
    alpha = std::clamp(mat.Diffuse.a, 0.0f, 1.0f);
    power = mat.Power;

    float view[4][4];
    copy(s.view, view);
    for (const auto& [index, l] : s.lights) {
        const auto on = s.lightEnabled.find(index);
        // A light counts only when its index has an entry in lightEnabled and that entry is true.
        if (on == s.lightEnabled.end() || !on->second) continue;
        LightTerm t;
        t.type = l.Type;
        const float p[3] = {l.Position.x, l.Position.y, l.Position.z};
        const float d[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
        mul3(p, view, true, t.pos);
        mul3(d, view, false, t.dir);
        normalize3(t.dir);
        t.range = l.Range;
        t.att0 = l.Attenuation0, t.att1 = l.Attenuation1, t.att2 = l.Attenuation2;
        // Theta and Phi are full cone angles, and the spot test compares cosines from the axis: a
        // Phi of 120 degrees gives cos 60° = 0.5.
        t.cosHalfTheta = std::cos(l.Theta / 2);
        t.cosHalfPhi = std::cos(l.Phi / 2);
        t.falloff = l.Falloff;
        const ColorValue* mc[3] = {&mat.Ambient, &mat.Diffuse, &mat.Specular};
        const ColorValue* lc[3] = {&l.Ambient, &l.Diffuse, &l.Specular};
        float* out[3] = {t.ambient, t.diffuse, t.specular};
        for (int k = 0; k < 3; ++k) {
            out[k][0] = mc[k]->r * lc[k]->r;
            out[k][1] = mc[k]->g * lc[k]->g;
            out[k][2] = mc[k]->b * lc[k]->b;
        }
        lightScratch.push_back(t);
    }
}

ClipVertex VertexStage::process(const MeshVertex& v) const {
    ClipVertex o;
    const float p[3] = {v.position.x, v.position.y, v.position.z};
    o.x = p[0] * wvp[0][0] + p[1] * wvp[1][0] + p[2] * wvp[2][0] + wvp[3][0];
    o.y = p[0] * wvp[0][1] + p[1] * wvp[1][1] + p[2] * wvp[2][1] + wvp[3][1];
    o.z = p[0] * wvp[0][2] + p[1] * wvp[1][2] + p[2] * wvp[2][2] + wvp[3][2];
    o.w = p[0] * wvp[0][3] + p[1] * wvp[1][3] + p[2] * wvp[2][3] + wvp[3][3];
    o.attr[A_U] = v.u;
    o.attr[A_V] = v.v;

    float pc[3] = {};
    if (lighting || fogMode != FOG_NONE) mul3(p, wv, true, pc);

    if (!lighting) {
        o.attr[A_R] = static_cast<float>(redOf(v.diffuse));
        o.attr[A_G] = static_cast<float>(greenOf(v.diffuse));
        o.attr[A_B] = static_cast<float>(blueOf(v.diffuse));
        o.attr[A_A] = static_cast<float>(alphaOf(v.diffuse));
    } else {
        const float n0[3] = {v.normal.x, v.normal.y, v.normal.z};
        float n[3];
        // The normal matrix can change the length: a uniform scale of 2 halves the normal, and N·L
        // with it, unless RS_NORMALIZENORMALS restores unit length.
        for (int j = 0; j < 3; ++j)
            n[j] = n0[0] * normal[0][j] + n0[1] * normal[1][j] + n0[2] * normal[2][j];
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
                if (d > t.range) continue;
                // A light exactly at the vertex leaves L zero, so N·L is 0 and at most its ambient
                // term counts.
                if (d > 0.0f) L[0] /= d, L[1] /= d, L[2] /= d;
                // A light with all three terms zero would divide by zero: it is taken as
                // unattenuated.
                const float denom = t.att0 + t.att1 * d + t.att2 * d * d;
                if (denom > 0.0f) scale = 1.0f / denom;
                if (t.type == LIGHT_SPOT) {
                    // L points towards the light, hence the sign: rho is the cosine between the
                    // spot's axis and the ray to the vertex. Outside the outer cone the light is
                    // skipped, its ambient included.
                    const float rho = -dot3(L, t.dir);
                    if (rho <= t.cosHalfPhi) continue;
                    // Here cosHalfPhi < rho <= cosHalfTheta, so the divisor is positive. With
                    // cosines 0.5 and 0.9, rho = 0.7 gives 0.2 / 0.4 = 0.5, and a Falloff of 2
                    // makes it 0.25.
                    if (rho <= t.cosHalfTheta)
                        scale *= std::pow((rho - t.cosHalfPhi) / (t.cosHalfTheta - t.cosHalfPhi),
                                          t.falloff);
                }
            }
            // Added before the N·L test, so surfaces turned away from the light still receive its
            // ambient.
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
            // Keeps zero and negative bases out of pow; with a Power of 0 a base of 0 would
            // otherwise give a full highlight.
            if (nh <= 0.0f) continue;
            const float s = std::pow(nh, power) * scale;
            for (int k = 0; k < 3; ++k)
                spe[k] += t.specular[k] * s;
        }
        // Clamping waits until all lights are summed: 0.2 + 0.9 = 1.1 becomes 1, stored as 255.
        // The index arithmetic needs red, green and blue to be consecutive in the attribute order.
        for (int k = 0; k < 3; ++k) {
            o.attr[A_R + k] = std::clamp(base[k] + amb[k] + dif[k], 0.0f, 1.0f) * 255.0f;
            o.attr[A_SR + k] = std::clamp(spe[k], 0.0f, 1.0f) * 255.0f;
        }
        o.attr[A_A] = alpha * 255.0f;
    }

    // The share of the pixel's own colour that remains: 1 is no fog, 0 is fog colour alone, as
    // shadeSpan mixes it.
    float f = 1.0f;
    if (fogMode != FOG_NONE) {
        const float d = rangeFog ? std::sqrt(dot3(pc, pc)) : pc[2];
        switch (fogMode) {
        case FOG_LINEAR:
            // From 10 to 50, a distance of 20 gives 30 / 40 = 0.75. Equal start and end would
            // divide by zero and become a hard step instead.
            f = fogEnd != fogStart ? (fogEnd - d) / (fogEnd - fogStart)
                                   : (d < fogEnd ? 1.0f : 0.0f);
            break;
        case FOG_EXP:
            f = std::exp(-fogDensity * d);
            break;
        case FOG_EXP2:
            f = std::exp(-(fogDensity * d) * (fogDensity * d));
            break;
        default:
            break;
        }
        if (!(f >= 0.0f)) f = 0.0f; // also catches a NaN
        // Linear fog nearer than its start, or exponential fog at a negative depth, can exceed 1.
        f = std::min(f, 1.0f);
    }
    o.attr[A_FOG] = f * 255.0f;

    const float w = o.w;
    const float g = kGuardBand * w;
    uint32_t oc = 0;
    // Tests run before the divide by w. The negated comparisons also set their bit for a NaN,
    // which a plain comparison would let through.
    if (!(o.z >= 0.0f)) oc |= OUT_NEAR;
    if (!(o.z <= w)) oc |= OUT_FAR;
    if (!(w >= kMinW)) oc |= OUT_W;
    if (!(o.x >= -g)) oc |= OUT_GUARD_LEFT;
    if (!(o.x <= g)) oc |= OUT_GUARD_RIGHT;
    if (!(o.y >= -g)) oc |= OUT_GUARD_BOTTOM;
    if (!(o.y <= g)) oc |= OUT_GUARD_TOP;
    // These compare with w itself, not the guard band: at w = 2, x = 3 sets OUT_RIGHT, but
    // OUT_GUARD_RIGHT only if 3 exceeds 2·kGuardBand. Clip-space y points up, so the top is y > w.
    if (o.x < -w) oc |= OUT_LEFT;
    if (o.x > w) oc |= OUT_RIGHT;
    if (o.y > w) oc |= OUT_TOP;
    if (o.y < -w) oc |= OUT_BOTTOM;
    o.outcode = oc;
    return o;
}

} // namespace kelpa::d3d
