// Triangle set-up built with -mavx2, where its floors are one instruction; called only where
// the processor has AVX2.
#include <kelpa/platform/device/device_pipeline_setup.hpp>

namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE {

bool setUpTriangleAvx2(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
                       const PixelState& ps, TriangleSetup& t) {
    return setUp(v0, v1, v2, ps, t);
}

} // namespace kelpa::d3d::KELPA_ROUTE_NAMESPACE
