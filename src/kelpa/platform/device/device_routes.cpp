// The vector routes: which the processor has, which one KELPA_VECTOR asks for, and what each
// draws with. A route's kernels are built in files of their own (cmake/vector_routes.cmake);
// the build says which through KELPA_ROUTE_<ROUTE> and KELPA_EMULATED_ROUTES.
#include <kelpa/platform/device/device_pipeline.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kelpa::d3d {

namespace {

#if defined(KELPA_ROUTE_SSE2)
constexpr bool kBuiltSse2 = true;
#else
constexpr bool kBuiltSse2 = false;
#endif
#if defined(KELPA_ROUTE_AVX2)
constexpr bool kBuiltAvx2 = true;
#else
constexpr bool kBuiltAvx2 = false;
#endif
#if defined(KELPA_ROUTE_AVX512)
constexpr bool kBuiltAvx512 = true;
#else
constexpr bool kBuiltAvx512 = false;
#endif
#if defined(KELPA_ROUTE_SIMD128)
constexpr bool kBuiltSimd128 = true;
#else
constexpr bool kBuiltSimd128 = false;
#endif

bool processorHas(VectorRoute route) {
#if defined(__x86_64__)
    __builtin_cpu_init(); // the processor model is read first, whatever order set-up runs in
    switch (route) {
    case VectorRoute::avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
    case VectorRoute::avx2:
        return __builtin_cpu_supports("avx2");
    case VectorRoute::sse2:
    case VectorRoute::scalar:
        return true;
    case VectorRoute::simd128:
        return false;
    }
    return false;
#elif defined(__wasm__)
    // Only this file's flags are the page's baseline, without SIMD128; but a module with the
    // route's instructions in it does not even compile where the engine lacks them, so where
    // it runs it has them.
    return route == VectorRoute::simd128 || route == VectorRoute::scalar;
#else
    return route == VectorRoute::scalar;
#endif
}

// Every route's kernels, native then emulated. A route that has no triangle kernels or batch
// lighting of its own shades with the reference and lights vertex by vertex; AVX-512 lights
// and sets up with AVX2, which every processor with AVX-512 has.
const RouteKernels kScalar{VectorRoute::scalar,  false, shadeBandScalar, nullptr, nullptr,
                           setUpTriangleBaseline};
#if defined(KELPA_ROUTE_SSE2)
const RouteKernels kNativeSse2{VectorRoute::sse2, false,   native::shadeBandSse2,
                               nullptr,           nullptr, setUpTriangleBaseline};
#endif
#if defined(KELPA_ROUTE_AVX2)
const RouteKernels kNativeAvx2{VectorRoute::avx2,         false,
                               native::shadeBandAvx2,     native::avx2Kernels,
                               native::shadeVerticesAvx2, native::setUpTriangleAvx2};
#endif
#if defined(KELPA_ROUTE_AVX512)
const RouteKernels kNativeAvx512{VectorRoute::avx512,       false,
                                 native::shadeBandAvx512,   native::avx512Kernels,
                                 native::shadeVerticesAvx2, native::setUpTriangleAvx2};
#endif
#if defined(KELPA_ROUTE_SIMD128)
const RouteKernels kNativeSimd128{
    VectorRoute::simd128, false, native::shadeBandSimd128, nullptr, nullptr, setUpTriangleBaseline};
#endif
#if defined(KELPA_EMULATED_ROUTES)
// Indexed by route; WebAssembly's has no emulated copy.
const RouteKernels kEmulated[] = {
    {VectorRoute::scalar, true, shadeBandScalar, nullptr, nullptr, setUpTriangleBaseline},
    {VectorRoute::sse2, true, emulated::shadeBandSse2, nullptr, nullptr, setUpTriangleBaseline},
    {VectorRoute::avx2, true, emulated::shadeBandAvx2, emulated::avx2Kernels,
     emulated::shadeVerticesAvx2, emulated::setUpTriangleAvx2},
    {VectorRoute::avx512, true, emulated::shadeBandAvx512, emulated::avx512Kernels,
     emulated::shadeVerticesAvx2, emulated::setUpTriangleAvx2},
};
#endif

const RouteKernels* nativeKernels(VectorRoute route) {
    switch (route) {
    case VectorRoute::scalar:
        return &kScalar;
#if defined(KELPA_ROUTE_SSE2)
    case VectorRoute::sse2:
        return &kNativeSse2;
#endif
#if defined(KELPA_ROUTE_AVX2)
    case VectorRoute::avx2:
        return &kNativeAvx2;
#endif
#if defined(KELPA_ROUTE_AVX512)
    case VectorRoute::avx512:
        return &kNativeAvx512;
#endif
#if defined(KELPA_ROUTE_SIMD128)
    case VectorRoute::simd128:
        return &kNativeSimd128;
#endif
    default:
        return nullptr;
    }
}

} // namespace

bool routeAvailable(VectorRoute route) {
    const bool built = route == VectorRoute::scalar || (route == VectorRoute::sse2 && kBuiltSse2) ||
                       (route == VectorRoute::avx2 && kBuiltAvx2) ||
                       (route == VectorRoute::avx512 && kBuiltAvx512) ||
                       (route == VectorRoute::simd128 && kBuiltSimd128);
    return built && processorHas(route);
}

bool routeEmulated(VectorRoute route) {
#if defined(KELPA_EMULATED_ROUTES)
    return route != VectorRoute::simd128;
#else
    return route == VectorRoute::scalar;
#endif
}

const char* routeName(VectorRoute route) {
    switch (route) {
    case VectorRoute::avx512:
        return "avx512";
    case VectorRoute::avx2:
        return "avx2";
    case VectorRoute::sse2:
        return "sse2";
    case VectorRoute::simd128:
        return "simd128";
    case VectorRoute::scalar:
        break;
    }
    return "scalar";
}

const RouteKernels* routeKernels(VectorRoute route, bool emulate) {
    if (emulate) {
#if defined(KELPA_EMULATED_ROUTES)
        return routeEmulated(route) ? &kEmulated[static_cast<size_t>(route)] : nullptr;
#else
        return route == VectorRoute::scalar ? &kScalar : nullptr;
#endif
    }
    return routeAvailable(route) ? nativeKernels(route) : nullptr;
}

VectorRoute chooseVectorRoute(const char* asked, std::string& complaint) {
    complaint.clear();
    VectorRoute widest = VectorRoute::scalar;
    for (VectorRoute r : kVectorRoutes)
        if (routeAvailable(r)) {
            widest = r;
            break;
        }
    if (asked == nullptr || *asked == '\0' || std::string_view(asked) == "widest") return widest;
    const auto* named =
        std::find_if(std::begin(kVectorRoutes), std::end(kVectorRoutes),
                     [&](VectorRoute r) { return asked == std::string_view(routeName(r)); });
    if (named == std::end(kVectorRoutes)) {
        complaint =
            std::string("KELPA_VECTOR=") + asked +
            " is not a vector route (widest, avx512, avx2, sse2, simd128, scalar); taking " +
            routeName(widest);
        return widest;
    }
    if (!routeAvailable(*named)) {
        complaint = std::string("KELPA_VECTOR=") + asked +
                    ": this processor or build lacks that route; taking " + routeName(widest);
        return widest;
    }
    return *named;
}

VectorRoute defaultVectorRoute() {
    static const VectorRoute route = [] {
        std::string complaint;
        const VectorRoute r = chooseVectorRoute(std::getenv("KELPA_VECTOR"), complaint);
        if (!complaint.empty()) std::fprintf(stderr, "kelpa: %s\n", complaint.c_str());
        return r;
    }();
    return route;
}

// Clears with the widest stores of the process's route.
void fillColor(uint32_t* row, size_t n, uint32_t color) {
#if defined(KELPA_ROUTE_AVX2)
    static const bool wide = defaultVectorRoute() >= VectorRoute::avx2;
    if (wide) return native::fillColorAvx2(row, n, color);
#endif
    std::fill_n(row, n, color);
}
void fillDepth(uint32_t* row, size_t n, uint32_t depth24) {
#if defined(KELPA_ROUTE_AVX2)
    static const bool wide = defaultVectorRoute() >= VectorRoute::avx2;
    if (wide) return native::fillDepthAvx2(row, n, depth24);
#endif
    for (size_t i = 0; i < n; ++i)
        row[i] = depth24 << 8 | (row[i] & 0xFF);
}

} // namespace kelpa::d3d
