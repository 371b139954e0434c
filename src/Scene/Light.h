// Light: a scene node that carries one fixed-function light.
//
// Scene loading builds one per package Light message; the scene registers it
// (enables it, stores the device, hands it to its LightSystem). Each frame an
// enabled light's world update writes its position and its direction (the
// node's negative third axis) into the light; LightSystem::Apply then gives
// it a device slot. A disabled light does not follow its node.
//
// Colours are r, g, b, a in 0..1; ranges in scene units.
// Thread: main (render) thread only.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Scene/Object.h"

#include <string>
#include <vector>

namespace ScenePack
{
class Light;
}

class CResourceManager;

class Light : public Object
{
public:
    // From a package light: colours, type (point, spot, directional) with the
    // fields that type uses, excluded object names; disabled, device index 0.
    // An unknown type is logged with a "SCENE:" line and read as a point light.
    explicit Light(const ScenePack::Light& message);
    // In code: a disabled white point light with no range.
    explicit Light(const std::string& name);

    int GetType() const override { return kTypeLight; }
    // Nothing while disabled; else Object's update, then Position := the
    // world position and Direction := minus the world's third row.
    void UpdateWorldMatrix(const D3DXMATRIX* parentWorld) override;

    void Enable() { m_bEnabled = true; }
    void Disable() { m_bEnabled = false; }
    bool IsEnabled() const { return m_bEnabled; }

    // Colour (r, g, b, 1).
    void SetDiffuse(float r, float g, float b);
    void SetSpecular(float r, float g, float b);
    // The colour as given, alpha included.
    void SetDiffuseColor(const D3DCOLORVALUE& color);
    void SetSpecularColor(const D3DCOLORVALUE& color);
    void SetAttenuation(float constant, float linear, float quadratic);
    // The device light's range; the shader range is separate.
    void SetRange(float range);
    void SetShaderRange(float range) { shaderRange = range; }
    float GetShaderRange() const { return shaderRange; }
    void SetShaderAttenuationSmooth(float smooth) { shaderAttenuationSmooth = smooth; }
    float GetShaderAttenuationSmooth() const { return shaderAttenuationSmooth; }
    D3DXVECTOR3 GetDirection() const;
    void SetDevice(IDirect3DDevice9* pDevice) { device = pDevice; }
    IDirect3DDevice9* GetDevice() const { return device; }
    // True when the name equals one of the excluded names exactly
    // (case-sensitive).
    bool IsExcluded(const std::string& name) const;
    const std::vector<std::string>& GetExcludedObjects() const { return excludedObjects; }

    // The device slot of the last LightSystem::Apply (-1: none, set by the
    // scene for a disabled light).
    int GetDeviceIndex() const { return deviceIndex; }
    void SetDeviceIndex(int index) { deviceIndex = index; }
    const D3DLIGHT9& GetLight() const { return light; }
    D3DLIGHT9& GetLight() { return light; }

private:
    friend class LightSystem;

    D3DLIGHT9 light{};
    bool m_bEnabled = false;
    std::int32_t deviceIndex = 0;
    IDirect3DDevice9* device = nullptr;  // not used by the light
    std::vector<std::string> excludedObjects;
    CResourceManager* stateCache = nullptr;
    float shaderAttenuationSmooth = 0.0f;
    float shaderRange = 0.0f;
};
