// The vertex stage's batch lighting with AVX2 (VertexStage::shadeBatch), eight vertices at a
// time. Built with -mavx2 and called only where the processor has it.
#include <kelpa/platform/device/device_pipeline.hpp>

#include <cstddef>

#if defined(KELPA_EMULATED_ROUTE)
#include <simde/x86/avx2.h>

#include <kelpa/platform/device/simde_shim.hpp>
#else
#include <immintrin.h>
#endif

namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE {
namespace {

// Lights indexed mesh vertices in groups of eight and writes their colours, fog and texture
// coordinates as clip-vertex attributes. The entry function at the end walks the index list and
// hands each full group to the lane shader, which gathers fields by index, brings normals and, if
// needed, positions into camera space, sums the lights and combines the sums with the material.
// Branches that differ between vertices become masks and blends, so all eight lanes run the same
// instructions; settings shared by the batch remain ordinary branches.
static_assert(sizeof(MeshVertex) == 36 && offsetof(MeshVertex, normal) == 12 &&
              offsetof(MeshVertex, diffuse) == 32);

// Eight vertices at a time, each value in a register of eight lanes, with the operations of
// shade in its order, so that every lane rounds as shade does.
using F8 = __m256;

F8 splat(float v) {
    return _mm256_set1_ps(v);
}
// std::clamp(v, 0, 1): v < 0 gives 0, 1 < v gives 1, anything else (a NaN too) v.
F8 clamp01(F8 v) {
    const F8 zero = _mm256_setzero_ps(), one = splat(1);
    v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
    return _mm256_blendv_ps(v, one, _mm256_cmp_ps(one, v, _CMP_LT_OQ));
}
// normalize3: a zero (or negative) length leaves the vector as it is.
void normalize8(F8 (&v)[3]) {
    const F8 len2 =
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1])),
                      _mm256_mul_ps(v[2], v[2]));
    // A zero length makes the inverse infinite and the product NaN; this mask picks the untouched
    // component instead. A NaN length compares false, so it spreads into the result.
    const F8 keep = _mm256_cmp_ps(len2, _mm256_setzero_ps(), _CMP_LE_OQ);
    const F8 inv = _mm256_div_ps(_mm256_set1_ps(1), _mm256_sqrt_ps(len2));
    for (F8& c : v)
        c = _mm256_blendv_ps(_mm256_mul_ps(c, inv), c, keep);
}
F8 dot(const F8 (&a)[3], const F8 (&b)[3]) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a[0], b[0]), _mm256_mul_ps(a[1], b[1])),
                         _mm256_mul_ps(a[2], b[2]));
}
// The same sum with one vector shared by all lanes, read from three consecutive floats.
F8 dot(const F8 (&a)[3], const float* b) {
    return _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(a[0], splat(b[0])), _mm256_mul_ps(a[1], splat(b[1]))),
        _mm256_mul_ps(a[2], splat(b[2])));
}

// The inputs shared by a batch, held by reference and pointer, so they must outlive the calls.
// Each light takes 12 floats in terms: 0 to 2 the direction L, 3 to 5 the half vector for a viewer
// that is not local, 6 to 8 the diffuse factors, 9 to 11 the specular ones.
struct Lanes {
    const VertexStage& st;
    const float* ambient; // the ambient sum of the lights
    const float* terms;
    size_t lights;

    void shade8(const MeshVertex* vertices, const uint32_t* index, ClipVertex* out) const {
        // Gather offsets count floats and a vertex is nine of them: for index 5, normal.y is float
        // 5 * 9 + 4 = 49. The products are 32-bit and signed, which bounds the usable index.
        const __m256i at = _mm256_mullo_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index)), _mm256_set1_epi32(9));
        const float* base = &vertices[0].position.x;
        const auto field = [&](int k) {
            return _mm256_i32gather_ps(base, _mm256_add_epi32(at, _mm256_set1_epi32(k)), 4);
        };
        F8 n[3];
        {
            const F8 n0[3] = {field(3), field(4), field(5)};
            for (int j = 0; j < 3; ++j)
                n[j] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(n0[0], splat(st.normal[0][j])),
                                                   _mm256_mul_ps(n0[1], splat(st.normal[1][j]))),
                                     _mm256_mul_ps(n0[2], splat(st.normal[2][j])));
        }
        if (st.normalize) normalize8(n);
        // The position in camera space, where the viewer or the fog reads it.
        const bool local = st.specular && st.localViewer;
        // Left unset unless the condition below holds; the later reads, for the eye vector and for
        // fog depth, sit behind the same conditions.
        F8 pc[3];
        if (local || st.fogMode == FOG_LINEAR) {
            const F8 p[3] = {field(0), field(1), field(2)};
            for (int j = 0; j < 3; ++j)
                pc[j] = _mm256_add_ps(
                    _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p[0], splat(st.wv[0][j])),
                                                _mm256_mul_ps(p[1], splat(st.wv[1][j]))),
                                  _mm256_mul_ps(p[2], splat(st.wv[2][j]))),
                    splat(st.wv[3][j]));
        }
        F8 eye[3];
        if (local) {
            // Flipping the sign bit negates the position, giving the direction from the vertex to
            // the camera at the origin.
            const F8 sign = splat(-0.0f);
            for (int j = 0; j < 3; ++j)
                eye[j] = _mm256_xor_ps(pc[j], sign);
            normalize8(eye);
        }
        F8 dif[3], spe[3];
        for (int k = 0; k < 3; ++k)
            dif[k] = spe[k] = _mm256_setzero_ps();
        for (size_t l = 0; l < lights; ++l) {
            const float* t = terms + 12 * l;
            const F8 nl = dot(n, t);
            // Lanes where N·L <= 0 take nothing from this light; a NaN goes on, as in shade.
            const F8 lit = _mm256_cmp_ps(nl, _mm256_setzero_ps(), _CMP_NLE_UQ);
            for (int k = 0; k < 3; ++k)
                dif[k] = _mm256_blendv_ps(
                    dif[k], _mm256_add_ps(dif[k], _mm256_mul_ps(splat(t[6 + k]), nl)), lit);
            if (!st.specular) continue;
            F8 nh;
            if (local) {
                F8 h[3];
                for (int j = 0; j < 3; ++j)
                    h[j] = _mm256_add_ps(splat(t[j]), eye[j]);
                normalize8(h);
                nh = dot(n, h);
            } else {
                nh = dot(n, t + 3);
            }
            // A highlight needs both N·L and N·H to pass. Lanes that fail still compute the power
            // below, but the blend drops it.
            const F8 shine =
                _mm256_and_ps(lit, _mm256_cmp_ps(nh, _mm256_setzero_ps(), _CMP_NLE_UQ));
            // Power by repeated squaring, for a whole exponent. For 5, binary 101, s takes x,
            // skips x^2, then takes x^4, giving x^5; an exponent of 0 leaves 1.
            F8 x = nh, s = splat(1);
            for (auto p = static_cast<uint32_t>(st.power); p != 0; p >>= 1, x = _mm256_mul_ps(x, x))
                if (p & 1) s = _mm256_mul_ps(s, x);
            for (int k = 0; k < 3; ++k)
                spe[k] = _mm256_blendv_ps(
                    spe[k], _mm256_add_ps(spe[k], _mm256_mul_ps(splat(t[9 + k]), s)), shine);
        }
        // The vertex colours, where a source reads them.
        F8 vertex[4];
        // The vertex array stays unset when no source reads it; color touches it only for a source
        // with fromVertex set, which also sets this flag.
        bool anyVertex = false;
        for (const auto& src : st.source)
            anyVertex = anyVertex || src.fromVertex;
        if (anyVertex) {
            const __m256i c = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base),
                                                     _mm256_add_epi32(at, _mm256_set1_epi32(8)), 4);
            // Red, green, blue, alpha order out of a word with alpha in its top byte: 0x80FF4000
            // gives 255, 64, 0 and 128, each then divided by 255.
            const int shifts[4] = {16, 8, 0, 24};
            for (int k = 0; k < 4; ++k)
                vertex[k] = _mm256_div_ps(
                    _mm256_cvtepi32_ps(_mm256_and_si256(
                        _mm256_srl_epi32(c, _mm_cvtsi32_si128(shifts[k])), _mm256_set1_epi32(255))),
                    splat(255.0f));
        }
        const auto color = [&](uint32_t which, int k) {
            return st.source[which].fromVertex ? vertex[k] : splat(st.source[which].material[k]);
        };
        // One row an attribute, one column a vertex. The aligned stores need the 32-byte
        // alignment, and each row from A_R to A_FOG must be stored before the copy loop reads it.
        alignas(32) float value[kAttrs][8];
        for (int k = 0; k < 3; ++k) {
            const F8 c =
                _mm256_add_ps(_mm256_add_ps(color(MC_EMISSIVE, k),
                                            _mm256_mul_ps(color(MC_AMBIENT, k),
                                                          splat(st.globalAmbient[k] + ambient[k]))),
                              _mm256_mul_ps(color(MC_DIFFUSE, k), dif[k]));
            _mm256_store_ps(value[A_R + k], _mm256_mul_ps(clamp01(c), splat(255.0f)));
            _mm256_store_ps(value[A_SR + k],
                            _mm256_mul_ps(clamp01(_mm256_mul_ps(color(MC_SPECULAR, k), spe[k])),
                                          splat(255.0f)));
        }
        // Alpha comes from the diffuse source alone; the lights do not change it.
        _mm256_store_ps(value[A_A], _mm256_mul_ps(clamp01(color(MC_DIFFUSE, 3)), splat(255.0f)));
        F8 f = splat(1);
        if (st.fogMode == FOG_LINEAR) {
            const F8 d = pc[2];
            // With start 10, end 50 and depth 20 the factor is 30 / 40 = 0.75, stored as 191.25.
            // Equal start and end would divide by zero, so that case becomes a step: 1 nearer than
            // the end, 0 from there on.
            if (st.fogEnd != st.fogStart) {
                f = _mm256_div_ps(_mm256_sub_ps(splat(st.fogEnd), d),
                                  splat(st.fogEnd - st.fogStart));
            } else {
                f = _mm256_and_ps(_mm256_cmp_ps(d, splat(st.fogEnd), _CMP_LT_OQ), splat(1));
            }
            // Masking clears negative factors and NaN alike to 0, where clamp01 would let a NaN
            // through.
            f = _mm256_and_ps(f, _mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_GE_OQ));
            f = _mm256_blendv_ps(f, splat(1), _mm256_cmp_ps(splat(1), f, _CMP_LT_OQ));
        }
        _mm256_store_ps(value[A_FOG], _mm256_mul_ps(f, splat(255.0f)));
        // Results go to the slot with the vertex's own index, so an index repeated in the group
        // just writes the same values again.
        for (int i = 0; i < 8; ++i) {
            const MeshVertex& v = vertices[index[i]];
            ClipVertex& o = out[index[i]];
            o.attr[A_U] = v.u;
            o.attr[A_V] = v.v;
            for (uint32_t k = A_R; k <= A_FOG; ++k)
                o.attr[k] = value[k][i];
        }
    }
};

} // namespace

// Returns how many indices were handled, a multiple of eight: 16 for a count of 20, 0 for a count
// below 8. The remaining indices, at most seven, are left to the caller.
size_t shadeVerticesAvx2(const VertexStage& stage, const float* ambient, const float* terms,
                         size_t lights, const MeshVertex* vertices, const uint32_t* index,
                         size_t count, ClipVertex* out) {
    const Lanes lanes{stage, ambient, terms, lights};
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
        lanes.shade8(vertices, index + i, out);
    return i;
}

} // namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE
