/*
 * Keeps a camera's settings and turns them into the device's view and projection transforms.
 * setVision only stores values; the matrices are built afresh in SetCamera, so a change takes
 * effect at the next SetCamera.
 */
#include <kelpa/scene/v_std.hpp>

#include <kelpa/graphics/tarn.hpp>
#include <kelpa/platform/utility/d3dx_math.hpp>

namespace kelpa {

void V_Std::setVision(const d3d::Vector3& Pos, const d3d::Vector3& Dir, const d3d::Vector3& zen,
                      float FOVang, i16 W, i16 H, float zN, float zF) {
    eyePos = Pos;
    lookAt = Dir;
    upVector = zen;
    fovY = FOVang;
    viewWidth = static_cast<float>(W);
    viewHeight = static_cast<float>(H);
    nearZ = zN;
    farZ = zF;
}

void V_Std::SetCamera(Tarn& refTarn) const {
    const d3d::Matrix view = d3d::matrixLookAtLH(eyePos, lookAt, upVector);
    {
        // The inner block drops this device reference before the core is asked for one again.
        const d3d::DeviceRef device = refTarn.getDDD();
        if (!device) raise(errObjectMissing);
        device->SetTransform(d3d::TS_VIEW, view);
    }
    // A view of 800 by 600 gives 0.75.
    const float aspect = f32(divide(viewHeight, viewWidth));
    const d3d::Matrix projection = d3d::matrixPerspectiveFovLH(fovY, aspect, nearZ, farZ);
    const d3d::DeviceRef device = refTarn.getDDD();
    if (!device) raise(errObjectMissing);
    device->SetTransform(d3d::TS_PROJECTION, projection);
}

} // namespace kelpa
