/*
 * Defines the constants and plain records that carry settings from the graphics core to the
 * device. Render and texture-stage enumerators serve as indices into the device's state arrays,
 * while the unnamed enumerations give values stored there or flags and options passed to calls.
 * The records hold no checks of their own, so limits such as a viewport lying inside the target
 * are enforced by the device.
 */
#pragma once
// Records, enumerations and numbers of the device API in the shape the graphics core calls it.
// The numbers are the fixed-function API's own, so that states read back compare with its
// documented values.
#include <kelpa/common/geometry.hpp>
#include <kelpa/platform/os/native_handle.hpp>

#include <cstdint>

namespace kelpa::d3d {

enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    // Each word holds depth in its upper 24 bits and stencil in the low 8.
    FMT_D24S8 = 75,
};

enum : uint32_t { ADAPTER_DEFAULT = 0, DEVTYPE_HAL = 1 };
enum : uint32_t {
    CREATE_SOFTWARE_VERTEXPROCESSING = 32,
    CREATE_HARDWARE_VERTEXPROCESSING = 64,
};
// Separate bits, so one Clear can take several: 1 | 2 = 3 clears colour and depth.
enum : uint32_t { CLEAR_TARGET = 1, CLEAR_ZBUFFER = 2, CLEAR_STENCIL = 4 };
enum : uint32_t { SWAPEFFECT_DISCARD = 1, MULTISAMPLE_NONE = 0 };

// Render states.
enum RenderState : uint32_t {
    RS_ZENABLE = 7,
    RS_FILLMODE = 8,
    RS_SHADEMODE = 9,
    RS_ZWRITEENABLE = 14,
    RS_ALPHATESTENABLE = 15,
    RS_SRCBLEND = 19,
    RS_DESTBLEND = 20,
    RS_CULLMODE = 22,
    RS_ZFUNC = 23,
    RS_ALPHAREF = 24,
    RS_ALPHAFUNC = 25,
    RS_ALPHABLENDENABLE = 27,
    RS_FOGENABLE = 28,
    RS_SPECULARENABLE = 29,
    RS_FOGCOLOR = 34,
    RS_FOGTABLEMODE = 35,
    // Start, end and density hold the bits of a float, not an integer.
    RS_FOGSTART = 36,
    RS_FOGEND = 37,
    RS_FOGDENSITY = 38,
    RS_RANGEFOGENABLE = 48,
    RS_TEXTUREFACTOR = 60,
    RS_LIGHTING = 137,
    RS_AMBIENT = 139,
    RS_FOGVERTEXMODE = 140,
    RS_COLORVERTEX = 141,
    RS_LOCALVIEWER = 142,
    RS_NORMALIZENORMALS = 143,
    RS_DIFFUSEMATERIALSOURCE = 145,
    RS_SPECULARMATERIALSOURCE = 146,
    RS_AMBIENTMATERIALSOURCE = 147,
    RS_EMISSIVEMATERIALSOURCE = 148,
};
// Size of the state array and the first number refused; the gaps between the enumerators are
// accepted as indices too.
inline constexpr uint32_t kRenderStateCount = 256;

enum : uint32_t { SHADE_FLAT = 1, SHADE_GOURAUD = 2 };
enum : uint32_t { FILL_POINT = 1, FILL_WIREFRAME = 2, FILL_SOLID = 3 };
enum : uint32_t { CULL_NONE = 1, CULL_CW = 2, CULL_CCW = 3 };
enum : uint32_t { ZB_FALSE = 0, ZB_TRUE = 1 };
enum : uint32_t {
    BLEND_ZERO = 1,
    BLEND_ONE = 2,
    BLEND_SRCCOLOR = 3,
    BLEND_INVSRCCOLOR = 4,
    BLEND_SRCALPHA = 5,
    BLEND_INVSRCALPHA = 6,
    BLEND_DESTALPHA = 7,
    BLEND_INVDESTALPHA = 8,
    BLEND_DESTCOLOR = 9,
    BLEND_INVDESTCOLOR = 10,
};
enum : uint32_t {
    CMP_NEVER = 1,
    CMP_LESS = 2,
    CMP_EQUAL = 3,
    CMP_LESSEQUAL = 4,
    CMP_GREATER = 5,
    CMP_NOTEQUAL = 6,
    CMP_GREATEREQUAL = 7,
    CMP_ALWAYS = 8,
};
enum : uint32_t { FOG_NONE = 0, FOG_EXP = 1, FOG_EXP2 = 2, FOG_LINEAR = 3 };
// Where lighting takes a material colour from: the material itself, or the vertex's first or
// second colour.
enum : uint32_t { MCS_MATERIAL = 0, MCS_COLOR1 = 1, MCS_COLOR2 = 2 };

// Texture-stage states.
enum TextureStageState : uint32_t {
    TSS_COLOROP = 1,
    TSS_COLORARG1 = 2,
    TSS_COLORARG2 = 3,
    TSS_ALPHAOP = 4,
    TSS_ALPHAARG1 = 5,
    TSS_ALPHAARG2 = 6,
    TSS_ADDRESSU = 13,
    TSS_ADDRESSV = 14,
    TSS_MAGFILTER = 16,
    TSS_MINFILTER = 17,
    TSS_MIPFILTER = 18,
};
// Both limits are exclusive: types run from 0 to 31 and stages from 0 to 7.
inline constexpr uint32_t kTextureStageStateCount = 32;
inline constexpr uint32_t kTextureStages = 8;

enum : uint32_t { TOP_DISABLE = 1, TOP_SELECTARG1 = 2, TOP_SELECTARG2 = 3, TOP_MODULATE = 4 };
// TA_CURRENT is the result of the stage before; in stage 0 it means the diffuse colour.
enum : uint32_t { TA_DIFFUSE = 0, TA_CURRENT = 1, TA_TEXTURE = 2, TA_TFACTOR = 3, TA_SPECULAR = 4 };
enum : uint32_t { TADDRESS_WRAP = 1, TADDRESS_MIRROR = 2, TADDRESS_CLAMP = 3 };
enum : uint32_t { TEXF_NONE = 0, TEXF_POINT = 1, TEXF_LINEAR = 2 };

enum TransformType : uint32_t { TS_VIEW = 2, TS_PROJECTION = 3, TS_WORLD = 256 };

// Keep these numbers without gaps: SetLight accepts the whole range from LIGHT_POINT to
// LIGHT_DIRECTIONAL.
enum LightType : uint32_t { LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3 };

enum : uint32_t { POOL_DEFAULT = 0, POOL_MANAGED = 1 };
enum : uint32_t { X_FILTER_NONE = 1, X_FILTER_POINT = 2, X_FILTER_LINEAR = 3, X_FILTER_BOX = 5 };

struct Material {
    ColorValue Diffuse, Ambient, Specular, Emissive;
    float Power = 0;
    friend bool operator==(const Material&, const Material&) = default;
};

// Type starts at 0, which names no kind of light, so it must be set before SetLight accepts the
// record.
struct Light {
    uint32_t Type = 0;
    ColorValue Diffuse, Specular, Ambient;
    Vector3 Position, Direction;
    float Range = 0, Falloff = 0;
    float Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0;
    float Theta = 0, Phi = 0;
    friend bool operator==(const Light&, const Light&) = default;
};

struct Viewport {
    uint32_t X = 0, Y = 0, Width = 0, Height = 0;
    float MinZ = 0, MaxZ = 0;
    friend bool operator==(const Viewport&, const Viewport&) = default;
};

struct DisplayMode {
    uint32_t Width = 0, Height = 0, RefreshRate = 0;
    // Qualified because the member has the enumeration's own name, which hides it inside the
    // struct.
    d3d::Format Format = FMT_UNKNOWN;
};

using platform::NativeHandle;

// The device refuses a back buffer width or height left at 0, but takes FMT_UNKNOWN as
// FMT_X8R8G8B8. Windowed left at 0 asks for full screen.
struct PresentParameters {
    uint32_t BackBufferWidth = 0;
    uint32_t BackBufferHeight = 0;
    Format BackBufferFormat = FMT_UNKNOWN;
    uint32_t BackBufferCount = 0;
    uint32_t MultiSampleType = 0;
    uint32_t SwapEffect = 0;
    NativeHandle hDeviceWindow = 0;
    int32_t Windowed = 0;
    int32_t EnableAutoDepthStencil = 0;
    Format AutoDepthStencilFormat = FMT_UNKNOWN;
    uint32_t Flags = 0;
    uint32_t FullScreen_RefreshRateInHz = 0;
    uint32_t FullScreen_PresentationInterval = 0;
};

} // namespace kelpa::d3d
