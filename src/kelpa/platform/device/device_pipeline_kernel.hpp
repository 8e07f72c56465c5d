// The vector kernels of the triangle pipeline, written once over a vector type `V` of W 32-bit
// lanes. Each route's span file (device_pipeline_span_<route>.cpp) includes it once, inside an
// unnamed namespace where `V` is defined; hence no include guard.
//
// Pixels are shaded W at a time, each value in its own register of W lanes (colour channels
// 0..255, one per lane): the same arithmetic as referenceSpans, pixel for pixel. A span runs
// in blocks of W pixels along its row; a triangle small enough is drawn in blocks of rows of
// four, down a box of up to four rows. Whatever the states, the branches in the loop are the
// same for every pixel of the draw, but for whether a block is written whole.

// The lanes where `a` passes comparison function `func` against `b`, with one comparison:
// the function is the same for every block of the draw.
inline typename V::M outcome(typename V::I a, typename V::I b, uint32_t func) {
    switch (func) {
    case CMP_NEVER:
        return V::none();
    case CMP_LESS:
        return V::lt(a, b);
    case CMP_EQUAL:
        return V::eq(a, b);
    case CMP_LESSEQUAL:
        return V::le(a, b);
    case CMP_GREATER:
        return V::gt(a, b);
    case CMP_NOTEQUAL:
        return V::ne(a, b);
    case CMP_GREATEREQUAL:
        return V::ge(a, b);
    default:
        return V::all();
    }
}

inline typename V::I div255(typename V::I x) {
    return V::mulhi16(V::add(x, V::set1(128)), V::set1(257));
}

// The texel index along one axis, as texelIndex.
inline typename V::I texelIndex(typename V::F u, uint32_t size, uint32_t mode) {
    using F = typename V::F;
    const F zero = V::set1f(0), one = V::set1f(1);
    F t;
    if (mode == TADDRESS_CLAMP) {
        t = V::selectf(V::gtf(u, zero), V::minf(u, one), zero);
    } else {
        constexpr float kBig = 8388608.0f;
        const typename V::M ok = V::mand(V::gtf(u, V::set1f(-kBig)), V::ltf(u, V::set1f(kBig)));
        if (mode == TADDRESS_MIRROR) {
            const F h = V::mulf(u, V::set1f(0.5f));
            t = V::mulf(V::subf(h, V::floorf(h)), V::set1f(2));
            t = V::selectf(V::gtf(t, one), V::subf(V::set1f(2), t), t);
        } else {
            t = V::subf(u, V::floorf(u));
        }
        t = V::selectf(ok, t, zero);
    }
    const typename V::I i = V::cvtt(V::mulf(t, V::set1f(static_cast<float>(size))));
    return V::min(i, V::set1(static_cast<int32_t>(size - 1)));
}

struct Rgba {
    typename V::I r, g, b, a;
};

inline typename V::I laneByte(typename V::I v) {
    return V::template srli<kFixedShift>(V::min(V::max(v, V::set1(0)), V::set1(kLaneTop)));
}

inline typename V::I product(typename V::I a, typename V::I b) {
    return div255(V::mul16(a, b));
}

// A blend factor's channels for the source colour `s`, its alpha `a` and the destination `d`.
inline void factor(uint32_t source, bool invert, const Rgba& s, const Rgba& d,
                   typename V::I (&f)[3]) {
    const typename V::I zero = V::set1(0);
    switch (source) {
    case BS_SRC:
        f[0] = s.r, f[1] = s.g, f[2] = s.b;
        break;
    case BS_SRC_ALPHA:
        f[0] = f[1] = f[2] = s.a;
        break;
    case BS_DEST:
        f[0] = d.r, f[1] = d.g, f[2] = d.b;
        break;
    default:
        f[0] = f[1] = f[2] = zero;
        break;
    }
    if (invert)
        for (auto& c : f)
            c = V::bxor(c, V::set1(255));
}

// The pixel pipeline after the depth test, for one block of W pixels, with the draw's states
// and the triangle's steps resolved once. `Common`: stage 0 does what it does by default, the
// texture times the diffuse colour with the texture's alpha, or without a texture the diffuse
// colour, opaque; otherwise it is read from the states block by block.
template <uint32_t Features, bool Common> struct Kernel {
    using I = typename V::I;
    using F = typename V::F;
    using M = typename V::M;
    static constexpr bool kDepth = (Features & F_DEPTH) != 0,
                          kTexture = (Features & F_TEXTURE) != 0,
                          kSpecular = (Features & F_SPECULAR) != 0, kFog = (Features & F_FOG) != 0,
                          kBlend = (Features & F_BLEND) != 0;
    // The lanes read: the diffuse alpha only where stage 0 is read from the states.
    static constexpr uint32_t kUsed =
        (Common ? 0x07 : 0x0F) | (kSpecular ? 0x70 : 0) | (kFog ? 0x80 : 0);

    // The states in locals: the stores to the target could otherwise alias them.
    const PixelState::Vector k;
    const uint32_t* const texels;
    const uint32_t texW, texH, addressU, addressV, pitch, depthFunc, alphaFunc;
    const bool alphaTest, depthWrite;
    uint32_t* const colorBuffer;
    uint32_t* const depthBuffer;
    const Rgba factorArg, white;
    const bool colorProduct, alphaProduct;
    const I fogColor[3];
    const I alphaRef, byte, opaque, texWidth;

    explicit Kernel(const PixelState& ps)
        : k(ps.vec), texels(ps.texels), texW(ps.texWidth), texH(ps.texHeight),
          addressU(ps.addressU), addressV(ps.addressV), pitch(ps.pitch), depthFunc(ps.depthFunc),
          alphaFunc(ps.alphaFunc), alphaTest(ps.alphaTest), depthWrite(ps.depthWrite),
          colorBuffer(ps.color),
          depthBuffer(ps.depth), factorArg{V::set1(int32_t((ps.textureFactor >> 16) & 0xFF)),
                                           V::set1(int32_t((ps.textureFactor >> 8) & 0xFF)),
                                           V::set1(int32_t(ps.textureFactor & 0xFF)),
                                           V::set1(int32_t(ps.textureFactor >> 24))},
          white{V::set1(255), V::set1(255), V::set1(255), V::set1(255)},
          colorProduct(ps.vec.color[1] != ARG_WHITE), alphaProduct(ps.vec.alpha[1] != ARG_WHITE),
          fogColor{V::set1(int32_t((ps.fogColor >> 16) & 0xFF)),
                   V::set1(int32_t((ps.fogColor >> 8) & 0xFF)),
                   V::set1(int32_t(ps.fogColor & 0xFF))},
          alphaRef(V::set1(int32_t(ps.alphaRef))), byte(V::set1(255)),
          opaque(V::set1(int32_t(0xFF000000u))), texWidth(V::set1(int32_t(ps.texWidth))) {}

    // The texels under a block's pixels in `mask`, from the texture planes' q, u/w and v/w.
    I texel(M mask, F q, F uq, F vq) const {
        const F w = V::divf(V::set1f(1), q);
        const I tx = texelIndex(V::mulf(uq, w), texW, addressU);
        const I ty = texelIndex(V::mulf(vq, w), texH, addressV);
        return V::gather(texels, V::add(V::mullo(ty, texWidth), tx), mask);
    }

    // The colour words of a block whose lanes hold `lane` (fixed point) and `texel`; narrows
    // `pass` by the alpha test. `dst` loads the destination words.
    template <class Dst> I color(M& pass, const I* lane, I texel, Dst&& dst) const {
        const I dr = laneByte(lane[I_R]), dg = laneByte(lane[I_G]), db = laneByte(lane[I_B]);
        Rgba texture = white;
        if constexpr (kTexture) {
            texture = {V::band(V::template srli<16>(texel), byte),
                       V::band(V::template srli<8>(texel), byte), V::band(texel, byte),
                       V::template srli<24>(texel)};
        }
        Rgba specular{V::set1(0), V::set1(0), V::set1(0), byte};
        if constexpr (kSpecular)
            specular = {laneByte(lane[I_SR]), laneByte(lane[I_SG]), laneByte(lane[I_SB]), byte};
        Rgba out;
        if constexpr (Common) {
            if constexpr (kTexture)
                out = {product(texture.r, dr), product(texture.g, dg), product(texture.b, db),
                       texture.a};
            else
                out = {dr, dg, db, byte};
        } else {
            const Rgba diffuse{dr, dg, db, laneByte(lane[I_A])};
            // Chosen by value: the choice is the same for every block of the draw.
            const auto arg = [&](uint32_t which) -> const Rgba& {
                switch (which) {
                case ARG_DIFFUSE:
                    return diffuse;
                case ARG_TEXTURE:
                    return texture;
                case ARG_FACTOR:
                    return factorArg;
                case ARG_SPECULAR:
                    return specular;
                default:
                    return white;
                }
            };
            const Rgba& c0 = arg(k.color[0]);
            const Rgba& c1 = arg(k.color[1]);
            if (colorProduct) {
                out.r = product(c0.r, c1.r);
                out.g = product(c0.g, c1.g);
                out.b = product(c0.b, c1.b);
            } else {
                out.r = c0.r, out.g = c0.g, out.b = c0.b;
            }
            out.a =
                alphaProduct ? product(arg(k.alpha[0]).a, arg(k.alpha[1]).a) : arg(k.alpha[0]).a;
        }
        if constexpr (kSpecular) {
            out.r = V::min(V::add(out.r, specular.r), byte);
            out.g = V::min(V::add(out.g, specular.g), byte);
            out.b = V::min(V::add(out.b, specular.b), byte);
        }
        if constexpr (kFog) {
            const I f = laneByte(lane[I_FOG]), g = V::sub(byte, f);
            I* c[3] = {&out.r, &out.g, &out.b};
            for (int j = 0; j < 3; ++j)
                *c[j] = div255(V::add(V::mul16(*c[j], f), V::mul16(fogColor[j], g)));
        }
        if (alphaTest) pass = V::mand(pass, outcome(out.a, alphaRef, alphaFunc));
        if constexpr (kBlend) {
            const I d = dst(pass);
            const Rgba dc{V::band(V::template srli<16>(d), byte),
                          V::band(V::template srli<8>(d), byte), V::band(d, byte), byte};
            I fs[3], fd[3];
            factor(k.srcFactor, k.srcInvert, out, dc, fs);
            factor(k.destFactor, k.destInvert, out, dc, fd);
            out.r = V::min(V::add(product(out.r, fs[0]), product(dc.r, fd[0])), byte);
            out.g = V::min(V::add(product(out.g, fs[1]), product(dc.g, fd[1])), byte);
            out.b = V::min(V::add(product(out.b, fs[2]), product(dc.b, fd[2])), byte);
        }
        return V::bor(V::bor(V::template slli<16>(out.r), V::template slli<8>(out.g)),
                      V::bor(out.b, opaque));
    }

    // The new depth-stencil words: the depth, and the stencil bits of what was stored.
    I depthWords(I d24, I stored) const {
        return V::bor(V::template slli<8>(d24), V::band(stored, byte));
    }
};

// Spans of W-pixel blocks along rows.
template <uint32_t Features, bool Common>
uint64_t shadeSpans(const PixelState& ps, const TriangleSetup& t, const Span* spans, uint32_t count,
                    int32_t ownedEnd) {
    using K = Kernel<Features, Common>;
    using I = typename V::I;
    using F = typename V::F;
    using M = typename V::M;
    constexpr int W = V::W;
    const K kernel(ps);

    // Per triangle: each value's offsets over the W lanes of a block, and its step per block.
    const I iota = V::iota();
    I laneOffset[kLanes], laneStep[kLanes];
    for (uint32_t j = 0; j < kLanes; ++j) {
        if (!(K::kUsed & (1u << j))) continue;
        laneOffset[j] = V::mullo(iota, V::set1(int32_t(t.laneDx[j])));
        laneStep[j] = V::set1(int32_t(t.laneDx[j] * uint32_t{W}));
    }
    typename V::Z zOffset{}, zStep{};
    if constexpr (K::kDepth) {
        zOffset = V::zStart(0, t.zDx);
        zStep = V::zSet1(t.zDx * uint64_t{W});
    }
    F texDx[3];
    const F laneF = V::cvt(iota);
    if constexpr (K::kTexture)
        for (int j = 0; j < 3; ++j)
            texDx[j] = V::set1f(t.texDx[j]);

    // Runs of up to kRun blocks in two passes: first each block's depth test and texels, then
    // the shading and the writes. The fetches of a run then overlap instead of each waiting on
    // the shading before it. The blocks of a triangle are disjoint, so no block of the run reads
    // what another one writes.
    constexpr uint32_t kRun = 32;
    struct Front {
        M pass;
        I d24, stored, texel, old; // old: the colour words, for blocks written whole
    } front[kRun];
    uint64_t drawn = 0;
    const Span* const last = spans + count;
    const Span* sp = spans;
    int32_t resume = sp->x0; // the first block of *sp not yet done
    while (sp != last) {
        uint32_t n = 0;
        for (const Span* s = sp; n < kRun && s != last; ++s) {
            const int32_t from = s == sp ? resume : s->x0;
            const int64_t ox = from - t.box.x0, oy = s->y - t.box.y0;
            const uint32_t* depth =
                K::kDepth ? kernel.depthBuffer + size_t(s->y) * kernel.pitch : nullptr;
            const uint32_t* color = kernel.colorBuffer + size_t(s->y) * kernel.pitch;
            typename V::Z z{};
            if constexpr (K::kDepth)
                z = V::zAdd(V::zSet1(t.z + t.zDy * static_cast<uint64_t>(oy) +
                                     t.zDx * static_cast<uint64_t>(ox)),
                            zOffset);
            F rowTex[3], px{};
            if constexpr (K::kTexture) {
                for (int j = 0; j < 3; ++j)
                    rowTex[j] = V::set1f(t.tex[j] + t.texDy[j] * static_cast<float>(oy));
                px = V::addf(V::set1f(static_cast<float>(ox)), laneF);
            }
            for (int32_t x = from; x <= s->x1 && n < kRun; x += W, ++n) {
                Front& f = front[n];
                f.pass = V::firstN(s->x1 - x + 1);
                // Read here, with the depth, so that the misses of a run overlap.
                if (x + W <= ownedEnd) f.old = V::load(color + x);
                if constexpr (K::kDepth) {
                    f.stored =
                        x + W <= ownedEnd ? V::load(depth + x) : V::loadMasked(depth + x, f.pass);
                    f.d24 = V::zTo24(z);
                    f.pass = V::mand(
                        f.pass, outcome(f.d24, V::template srli<8>(f.stored), kernel.depthFunc));
                    z = V::zAdd(z, zStep);
                }
                if constexpr (K::kTexture) {
                    f.texel = kernel.texel(f.pass, V::addf(rowTex[0], V::mulf(texDx[0], px)),
                                           V::addf(rowTex[1], V::mulf(texDx[1], px)),
                                           V::addf(rowTex[2], V::mulf(texDx[2], px)));
                    px = V::addf(px, V::set1f(float(W)));
                }
            }
        }
        for (uint32_t b = 0; b < n;) {
            const int32_t y = sp->y, x0 = resume, x1 = sp->x1;
            const auto fx = static_cast<uint32_t>(x0 - t.box.x0),
                       fy = static_cast<uint32_t>(y - t.box.y0);
            uint32_t* color = kernel.colorBuffer + size_t(y) * kernel.pitch;
            uint32_t* depth = K::kDepth ? kernel.depthBuffer + size_t(y) * kernel.pitch : nullptr;
            I lane[kLanes];
            for (uint32_t j = 0; j < kLanes; ++j)
                if (K::kUsed & (1u << j))
                    lane[j] =
                        V::add(V::set1(int32_t(t.lane[j] + t.laneDy[j] * fy + t.laneDx[j] * fx)),
                               laneOffset[j]);
            int32_t x = x0;
            for (; x <= x1 && b < n; x += W, ++b) {
                Front& f = front[b];
                if (V::any(f.pass) && x + W <= ownedEnd) { // whole block, as read
                    const I word = kernel.color(f.pass, lane, f.texel, [&](M) { return f.old; });
                    V::storeMerged(color + x, f.pass, word, f.old);
                    if constexpr (K::kDepth)
                        if (kernel.depthWrite)
                            V::storeMerged(depth + x, f.pass, kernel.depthWords(f.d24, f.stored),
                                           f.stored);
                    drawn += V::count(f.pass);
                } else if (V::any(f.pass)) {
                    const I word = kernel.color(f.pass, lane, f.texel,
                                                [&](M m) { return V::loadMasked(color + x, m); });
                    V::storeMasked(color + x, f.pass, word);
                    if constexpr (K::kDepth)
                        if (kernel.depthWrite)
                            V::storeMasked(depth + x, f.pass, kernel.depthWords(f.d24, f.stored));
                    drawn += V::count(f.pass);
                }
                for (uint32_t j = 0; j < kLanes; ++j)
                    if (K::kUsed & (1u << j)) lane[j] = V::add(lane[j], laneStep[j]);
            }
            if (x > x1) {
                if (++sp != last) resume = sp->x0;
            } else {
                resume = x; // the run ended inside this span
            }
        }
    }
    return drawn;
}

// The rows a triangle's box may have for shadeBlock: taken V::kBlockRows at a time.
constexpr int32_t kBlockTriangleRows = 4;

// A triangle whose box fits in four pixels across and kBlockTriangleRows down, coverage and
// all: each lane tests its pixel against the three edges, as the reference does.
template <uint32_t Features, bool Common>
uint64_t shadeBlock(const PixelState& ps, const TriangleSetup& t, int32_t ownedEnd) {
    using K = Kernel<Features, Common>;
    using I = typename V::I;
    using F = typename V::F;
    using M = typename V::M;
    const K kernel(ps);
    const I iota = V::iota();
    const I col = V::band(iota, V::set1(3));
    const int32_t w = t.box.x1 - t.box.x0, h = t.box.y1 - t.box.y0;
    // Each edge at the box's corner, biased by one where a centre on it is out, so that a
    // pixel is in when no biased edge is negative; over a box this small the edge values fit
    // in 32 bits.
    int32_t edgeAt[3], edgeDx[3], edgeDy[3];
    for (int e = 0; e < 3; ++e) {
        const int n = (e + 1) % 3;
        const int64_t dx = t.X[n] - t.X[e], dy = t.Y[n] - t.Y[e];
        const bool tie = dy < 0 || (dy == 0 && dx > 0);
        edgeAt[e] = int32_t(dx * (int64_t{t.box.y0} * 256 - t.Y[e]) -
                            dy * (int64_t{t.box.x0} * 256 - t.X[e]) - (tie ? 0 : 1));
        edgeDx[e] = int32_t(-dy * 256);
        edgeDy[e] = int32_t(dx * 256);
    }
    // The block's columns, read and written whole.
    const bool whole = t.box.x0 + 4 <= ownedEnd;
    uint64_t drawn = 0;
    for (int32_t top = 0; top < h; top += V::kBlockRows) {
        const I row = V::add(V::template srli<2>(iota), V::set1(top)); // from the box's top
        const int32_t rows = h - top;
        I edges = V::set1(0);
        for (int e = 0; e < 3; ++e)
            edges = V::bor(edges,
                           V::add(V::set1(edgeAt[e]), V::add(V::mullo(col, V::set1(edgeDx[e])),
                                                             V::mullo(row, V::set1(edgeDy[e])))));
        M pass = V::mand(V::mand(V::lt(col, V::set1(w)), V::lt(row, V::set1(h))),
                         V::gt(edges, V::set1(-1)));
        if (!V::any(pass)) continue;

        const size_t at = size_t(t.box.y0 + top) * kernel.pitch + size_t(t.box.x0);
        uint32_t* color = kernel.colorBuffer + at;
        // The colour read with the depth, so that their misses overlap.
        const I old = whole ? V::loadBlockWhole(color, kernel.pitch, rows) : I{};
        I stored{}, d24{};
        if constexpr (K::kDepth) {
            stored = whole ? V::loadBlockWhole(kernel.depthBuffer + at, kernel.pitch, rows)
                           : V::loadBlock(kernel.depthBuffer + at, kernel.pitch, rows, pass);
            d24 = V::zTo24(V::zBlock(t.z + t.zDy * static_cast<uint64_t>(top), t.zDx, t.zDy));
            pass = V::mand(pass, outcome(d24, V::template srli<8>(stored), kernel.depthFunc));
            if (!V::any(pass)) continue;
        }
        I lane[kLanes];
        for (uint32_t j = 0; j < kLanes; ++j)
            if (K::kUsed & (1u << j))
                lane[j] = V::add(V::set1(int32_t(t.lane[j])),
                                 V::add(V::mullo(col, V::set1(int32_t(t.laneDx[j]))),
                                        V::mullo(row, V::set1(int32_t(t.laneDy[j])))));
        F tex[3]{};
        if constexpr (K::kTexture) {
            const F px = V::cvt(col), py = V::cvt(row);
            for (int j = 0; j < 3; ++j)
                tex[j] = V::addf(V::addf(V::set1f(t.tex[j]), V::mulf(V::set1f(t.texDy[j]), py)),
                                 V::mulf(V::set1f(t.texDx[j]), px));
        }
        const I texel = K::kTexture ? kernel.texel(pass, tex[0], tex[1], tex[2]) : I{};
        if (whole) {
            const I word = kernel.color(pass, lane, texel, [&](M) { return old; });
            V::storeBlockMerged(color, kernel.pitch, rows, pass, word, old);
            if constexpr (K::kDepth)
                if (kernel.depthWrite)
                    V::storeBlockMerged(kernel.depthBuffer + at, kernel.pitch, rows, pass,
                                        kernel.depthWords(d24, stored), stored);
        } else {
            const I word = kernel.color(
                pass, lane, texel, [&](M m) { return V::loadBlock(color, kernel.pitch, rows, m); });
            V::storeBlock(color, kernel.pitch, rows, pass, word);
            if constexpr (K::kDepth)
                if (kernel.depthWrite)
                    V::storeBlock(kernel.depthBuffer + at, kernel.pitch, rows, pass,
                                  kernel.depthWords(d24, stored));
        }
        drawn += V::count(pass);
    }
    return drawn;
}

// The kernels by feature set: [0] reading stage 0 from the states, [1] for its default.
template <uint32_t... F>
constexpr std::array<std::array<SpanFn, sizeof...(F)>, 2>
spanTable(std::integer_sequence<uint32_t, F...>) {
    return {{{&shadeSpans<F, false>...}, {&shadeSpans<F, true>...}}};
}
template <uint32_t... F>
constexpr std::array<std::array<BlockFn, sizeof...(F)>, 2>
blockTable(std::integer_sequence<uint32_t, F...>) {
    return {{{&shadeBlock<F, false>...}, {&shadeBlock<F, true>...}}};
}
