#include "Scene/ScenePackageFields.h"

#include "Scene/ScenePackageLocal.h"
#include "Utils/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

using ScenePackageLocal::LogName;

namespace {

// One 30th of a second, as the float the animation code uses.
constexpr float kThirtiethMs = 33.333332f;

DWORD ColorByte(float value)
{
    // Written so that NaN lands on 0 instead of an undefined conversion.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return static_cast<DWORD>(value * 255.0f + 0.5f);
}

struct MapKindName
{
    const char* m_Name;
    EMapKind m_Kind;
};

constexpr std::array<MapKindName, 11> kMapKindNames = {{
    {"Diffuse", EMapKind::Diffuse},
    {"Diffuse2", EMapKind::Diffuse2},
    {"Diffuse3", EMapKind::Diffuse3},
    {"Bump", EMapKind::Bump},
    {"Environment", EMapKind::Environment},
    {"Alpha", EMapKind::Alpha},
    {"Light", EMapKind::Light},
    {"DiffuseAlpha", EMapKind::DiffuseAlpha},
    {"EnvAlpha", EMapKind::EnvAlpha},
    {"Projection", EMapKind::Projection},
    {"Specular", EMapKind::Specular},
}};
static_assert(kMapKindNames.size() == static_cast<std::size_t>(EMapKind::Unknown));

struct MixModeName
{
    const char* m_Name;
    int m_Type;
};

constexpr std::array<MixModeName, 5> kMixModes = {{
    {"MULTIPLY", 1}, {"OVERLAY", 2}, {"ADD", 3}, {"COLOR", 4}, {"SCREEN", 5},
}};

bool AllFinite(const CameraProjection& p)
{
    return std::isfinite(p.m_Aspect) && std::isfinite(p.m_FovY) && std::isfinite(p.m_Near) &&
           std::isfinite(p.m_Far) && std::isfinite(p.m_Width) && std::isfinite(p.m_Height);
}

} // namespace

DWORD AmbientToColor(const ScenePack::Color& color)
{
    return 0xFF000000u | (ColorByte(color.r()) << 16) | (ColorByte(color.g()) << 8) | ColorByte(color.b());
}

EMapKind GetMapKind(const std::string& typeName)
{
    for (const MapKindName& entry : kMapKindNames)
        if (typeName == entry.m_Name)
            return entry.m_Kind;
    return EMapKind::Unknown;
}

bool IsMapKindTaken(EMapKind kind)
{
    return static_cast<int>(kind) <= static_cast<int>(EMapKind::EnvAlpha);
}

TextureAddressing DecodeAddressModes(std::int32_t addressModes)
{
    DWORD bits = static_cast<DWORD>(addressModes) & 0xFFFFu;
    TextureAddressing out;
    out.m_AddressU = ((bits >> 2) & 3u) + 1;
    out.m_AddressV = ((bits >> 4) & 3u) + 1;
    out.m_bMergeAlpha = (bits & 2u) != 0;
    out.m_bHardAlpha = (bits & 1u) != 0;
    return out;
}

WORD GetTexCoordChannel(const ScenePack::TextureMap& map)
{
    return static_cast<WORD>(static_cast<DWORD>(map.texcoordchannel()) & 0xFFFFu);
}

std::optional<DiffuseMix> ReadDiffuseMix(const nlohmann::json& metadata, const std::string& materialName)
{
    if (!metadata.is_object())
        return std::nullopt;
    auto mode = metadata.find("diffuseMixMode");
    if (mode == metadata.end())
        return std::nullopt;

    DiffuseMix mix;
    std::string modeText = mode->is_string() ? mode->get<std::string>() : mode->dump();
    bool known = false;
    for (const MixModeName& entry : kMixModes) {
        if (mode->is_string() && modeText == entry.m_Name) {
            mix.m_Type = entry.m_Type;
            known = true;
        }
    }
    if (!known)
        LogPrintf(&g_Log, "Error: Unknown color mix mode: %s in material %s.\n", LogName(modeText).c_str(),
                  LogName(materialName).c_str());

    auto index = metadata.find("diffuseMixIndex");
    if (index != metadata.end()) {
        if (index->is_boolean())
            mix.m_Index = index->get<bool>() ? 1.0f : 0.0f;
        else if (index->is_number())
            mix.m_Index = index->get<float>();
        else
            LogPrintf(&g_Log, "SCENE: material \"%s\": diffuseMixIndex %s is neither a number nor a boolean; 0 is used.\n",
                      LogName(materialName).c_str(), LogName(index->dump()).c_str());
    }
    return mix;
}

std::optional<nlohmann::json> ParseMetadata(const std::string& text, const std::string& packageName,
                                            const char* itemKind, const std::string& itemName)
{
    // The non-throwing parse gives no reason; the exception carries the byte
    // position, which is what an author needs to find the fault.
    try {
        return nlohmann::json::parse(text, nullptr, true, false);
    } catch (const nlohmann::json::exception& error) {
        LogPrintf(&g_Log, "SCENE: package \"%s\", %s \"%s\": metadata is not valid JSON (%s); it is ignored.\n",
                  LogName(packageName).c_str(), itemKind, LogName(itemName).c_str(), LogName(error.what()).c_str());
        return std::nullopt;
    }
}

DWORD GetD3DLightType(ScenePack::Light_Type type)
{
    switch (type) {
    case ScenePack::Light_Type_POINT: return 1;
    case ScenePack::Light_Type_SPOT: return 2;
    case ScenePack::Light_Type_DIRECTIONAL: return 3;
    }
    return 1;
}

bool ReadMatrix(const ScenePack::Matrix& matrix, D3DMATRIX* out)
{
    if (matrix.values_size() != 16)
        return false;
    std::memcpy(&out->m[0][0], matrix.values().data(), 16 * sizeof(float));
    return true;
}

bool DecodeCameraProjection(const D3DMATRIX& m, CameraProjection* out)
{
    if (m._11 == 0.0f || m._22 == 0.0f || m._33 == 0.0f || m._44 < 0.0f || std::isnan(m._44))
        return false;
    CameraProjection p;
    p.m_Aspect = m._22 / m._11;
    p.m_FovY = 2.0f * std::atan(1.0f / m._22);
    if (m._44 == 0.0f) {
        if (m._33 == 1.0f)
            return false;
        p.m_Far = m._43 / (1.0f - m._33);
        p.m_Near = (1.0f - 1.0f / m._33) * p.m_Far;
    } else {
        p.m_bOrthographic = true;
        p.m_Width = 2.0f / m._11;
        p.m_Height = 2.0f / m._22;
        p.m_Near = -m._43 / m._33;
        p.m_Far = 1.0f / m._33 + p.m_Near;
    }
    if (!AllFinite(p))
        return false;
    *out = p;
    return true;
}

bool ComputeMatrixFrameSteps(const ScenePack::ObjectProperties& object, MatrixFrameSteps* out)
{
    int frames = object.matrixframe_size();
    if (frames < 1)
        return false;
    std::int64_t minDelta = std::numeric_limits<std::int64_t>::max();
    for (int i = 1; i < frames; ++i) {
        std::int64_t delta = std::int64_t(object.matrixframe(i).time()) - object.matrixframe(i - 1).time();
        if (delta <= 0)
            return false;
        minDelta = std::min(minDelta, delta);
    }

    MatrixFrameSteps steps;
    steps.m_FrameSlot.assign(static_cast<std::size_t>(frames), 0);
    if (frames == 1) {
        *out = std::move(steps);
        return true;
    }
    steps.m_CountingStep = std::llabs(minDelta - 33) <= 1 ? kThirtiethMs : static_cast<float>(minDelta);
    std::uint64_t slot = 0;
    for (int i = 1; i < frames; ++i) {
        std::int64_t delta = std::int64_t(object.matrixframe(i).time()) - object.matrixframe(i - 1).time();
        // Every gap is at least the smallest one, so it counts at least one step.
        slot += static_cast<std::uint64_t>(std::round(static_cast<float>(delta) / steps.m_CountingStep));
        if (slot >= kMaxMatrixAnimationSlots)
            return false;
        steps.m_FrameSlot[static_cast<std::size_t>(i)] = static_cast<unsigned>(slot);
    }
    steps.m_SlotCount = static_cast<unsigned>(slot + 1);
    steps.m_SlotLength = minDelta == 33 ? kThirtiethMs
                                        : static_cast<float>(object.animtimeend()) / static_cast<float>(slot);
    *out = std::move(steps);
    return true;
}
