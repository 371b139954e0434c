// What the fields of a scene package mean to the engine: conversions from
// the package's values to the engine's (colours, texture-map kinds and
// address bits, diffuse mix settings, light types, camera projections,
// matrices, the step rule of matrix animations) and the JSON metadata.
//
// Conventions of the package: left-handed space, row vectors, row-major
// matrices (translation in values 13 to 15); times in integer milliseconds;
// colours as floats nominally 0 to 1; names compared byte for byte.
//
// Pure functions unless a comment says they log; any thread.
#pragma once

#include "Platform/D3D9/D3D9MathTypes.h"
#include "Platform/WinTypes.h"
#include "Scene/Scene.pb.h"

// Declarations only: most includers never touch the metadata, and the whole
// JSON library costs each of them seconds to parse; the few that do include
// <nlohmann/json.hpp> themselves.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The environment's ambient colour as a byte colour 0xAARRGGBB: each of r, g,
// b becomes 255 at 1 or more, 0 at 0 or less (and for NaN), else
// value * 255 + 0.5 truncated; alpha is 255 whatever a says.
DWORD AmbientToColor(const ScenePack::Color& color);

// A texture map's kind by its exact typeName. Kinds up to EnvAlpha are taken
// by materials; Projection, Specular and Unknown are not.
enum class EMapKind
{
    Diffuse = 0,
    Diffuse2 = 1,
    Diffuse3 = 2,
    Bump = 3,
    Environment = 4,
    Alpha = 5,
    Light = 6,
    DiffuseAlpha = 7,
    EnvAlpha = 8,
    Projection = 9,
    Specular = 10,
    Unknown = 11,
};

EMapKind GetMapKind(const std::string& typeName);
// True for Diffuse .. EnvAlpha.
bool IsMapKindTaken(EMapKind kind);

// The low 16 bits of a texture map's addressModes.
struct TextureAddressing
{
    DWORD m_AddressU = 1;      // D3DTADDRESS_*: 1 wrap, 2 mirror, 3 clamp, 4 border (bits 2-3, plus 1)
    DWORD m_AddressV = 1;      // the same from bits 4-5
    bool m_bMergeAlpha = false;  // bit 1: a later Alpha map merges into this Diffuse map
    bool m_bHardAlpha = false;   // bit 0: alpha made from colour is 0 or opaque
};

TextureAddressing DecodeAddressModes(std::int32_t addressModes);

// The texture-coordinate set of a map: the low 16 bits of texCoordChannel.
WORD GetTexCoordChannel(const ScenePack::TextureMap& map);

// The diffuse mix of a material, from its metadata.
struct DiffuseMix
{
    int m_Type = 1;        // MULTIPLY 1, OVERLAY 2, ADD 3, COLOR 4, SCREEN 5
    float m_Index = 0.0f;  // "diffuseMixIndex"; a boolean counts as 0 or 1
};

// Nothing without a "diffuseMixMode" key. An unknown mode logs
// "Error: Unknown color mix mode: %s in material %s.\n" and gives type 1; a
// "diffuseMixIndex" that is neither a number nor a boolean logs and gives 0.
std::optional<DiffuseMix> ReadDiffuseMix(const nlohmann::json& metadata, const std::string& materialName);

// Parses metadata text as one strict JSON document (no comments). Text that
// does not parse is logged with the package and item ("SCENE: package ...")
// and gives nothing; nothing is thrown.
std::optional<nlohmann::json> ParseMetadata(const std::string& text, const std::string& packageName,
                                            const char* itemKind, const std::string& itemName);

// D3DLIGHTTYPE of a package light type: POINT 1, SPOT 2, DIRECTIONAL 3.
DWORD GetD3DLightType(ScenePack::Light_Type type);

// Copies exactly 16 values into out, row-major. False (out untouched) for
// any other count.
bool ReadMatrix(const ScenePack::Matrix& matrix, D3DMATRIX* out);

// What a camera takes from its projection matrix.
struct CameraProjection
{
    bool m_bOrthographic = false;  // _44 > 0; perspective when _44 is 0
    float m_Aspect = 0.0f;         // _22 / _11
    float m_FovY = 0.0f;           // 2 * atan(1 / _22), radians
    float m_Near = 0.0f;
    float m_Far = 0.0f;
    float m_Width = 0.0f;          // orthographic only: 2 / _11
    float m_Height = 0.0f;         // orthographic only: 2 / _22
};

// Decodes a left-handed projection. Perspective: far = _43 / (1 - _33),
// near = (1 - 1 / _33) * far. Orthographic: near = -_43 / _33,
// far = 1 / _33 + near. False when the matrix cannot be either (_11, _22 or
// _33 zero, _33 = 1 in a perspective, _44 negative, or a result that is not
// finite).
bool DecodeCameraProjection(const D3DMATRIX& projection, CameraProjection* out);

// How the frames of a matrix animation sit on its regular time steps.
struct MatrixFrameSteps
{
    float m_CountingStep = 0.0f;   // ms: 1000/30 when the smallest gap is within 1 ms of 33
    unsigned m_SlotCount = 1;      // 1 + the steps of all gaps
    float m_SlotLength = 0.0f;     // ms: 1000/30 when the smallest gap is exactly 33, else animTimeEnd / (slots - 1)
    std::vector<unsigned> m_FrameSlot;  // the step each frame lands on; frame 0 on 0
};

// Longest matrix animation accepted, in steps (over nine hours at 30 a second).
inline constexpr unsigned kMaxMatrixAnimationSlots = 1u << 20;

// The step rule: the smallest gap between neighbouring frame times is the
// step; each gap counts round(gap / counting step) steps (halves away from
// zero). False when the object has no frames, the times do not strictly
// increase, or the steps exceed kMaxMatrixAnimationSlots.
bool ComputeMatrixFrameSteps(const ScenePack::ObjectProperties& object, MatrixFrameSteps* out);
