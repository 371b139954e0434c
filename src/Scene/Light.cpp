// Light: the device light record of a scene node, filled from a package light
// and kept at the node's world position and direction.
#include "Scene/Light.h"

#include "Graphics/ResourceManager.h"
#include "Scene/Scene.pb.h"
#include "Utils/Log.h"

#include <algorithm>

namespace
{
D3DCOLORVALUE ColorOf(const ScenePack::Color& color)
{
    return D3DCOLORVALUE{color.r(), color.g(), color.b(), color.a()};
}
}  // namespace

Light::Light(const ScenePack::Light& message) : Object(message.object())
{
    stateCache = CResourceManager::GetInstance();
    light.Ambient = ColorOf(message.ambient());
    light.Diffuse = ColorOf(message.diffuse());
    light.Specular = ColorOf(message.specular());

    // Only a spot light reads falloff, theta and phi; the other types leave them at zero from the
    // zero-initialised light.
    switch (message.type())
    {
    case ScenePack::Light::SPOT:
        light.Type = D3DLIGHT_SPOT;
        light.Falloff = message.falloff();
        light.Theta = message.theta();
        light.Phi = message.phi();
        break;
    case ScenePack::Light::DIRECTIONAL:
        light.Type = D3DLIGHT_DIRECTIONAL;
        break;
    case ScenePack::Light::POINT:
        light.Type = D3DLIGHT_POINT;
        break;
    default:
        // Only reachable through a package written by a newer format.
        LogPrintf(&g_Log, "SCENE: light \"%s\" has unknown type %d; read as a point light\n", GetName().c_str(),
                  static_cast<int>(message.type()));
        light.Type = D3DLIGHT_POINT;
        break;
    }
    // A directional light keeps attenuation, range and shader range at zero. Other types copy the
    // package range into both the device range and the shader range.
    if (light.Type != D3DLIGHT_DIRECTIONAL)
    {
        light.Attenuation0 = message.attenconst();
        light.Attenuation1 = message.attenlinear();
        light.Attenuation2 = message.attenquad();
        light.Range = message.range();
        shaderRange = message.range();
    }
    // Exclusion names are copied as given, and IsExcluded compares them exactly.
    excludedObjects.assign(message.excludedobject().begin(), message.excludedobject().end());
}

Light::Light(const std::string& name) : Object(name)
{
    stateCache = CResourceManager::GetInstance();
    // No range or attenuation is set here, so both stay zero.
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
}

void Light::UpdateWorldMatrix(const D3DXMATRIX* parentWorld)
{
    // A disabled light keeps its last position and direction, and its world matrix is not updated
    // either.
    if (!m_bEnabled)
        return;
    Object::UpdateWorldMatrix(parentWorld);
    const D3DXMATRIX& w = GetWorldMatrix();
    // The fourth row of the world matrix is the translation; the direction is the negated third
    // row, the node's -z axis.
    light.Position = D3DVECTOR{w._41, w._42, w._43};
    light.Direction = D3DVECTOR{-w._31, -w._32, -w._33};
}

void Light::SetDiffuse(float r, float g, float b)
{
    // Alpha is forced to 1 here, while SetDiffuseColor keeps the alpha it is given.
    light.Diffuse = D3DCOLORVALUE{r, g, b, 1.0f};
}

void Light::SetSpecular(float r, float g, float b)
{
    light.Specular = D3DCOLORVALUE{r, g, b, 1.0f};
}

void Light::SetDiffuseColor(const D3DCOLORVALUE& color)
{
    light.Diffuse = color;
}

void Light::SetSpecularColor(const D3DCOLORVALUE& color)
{
    light.Specular = color;
}

void Light::SetAttenuation(float constant, float linear, float quadratic)
{
    light.Attenuation0 = constant;
    light.Attenuation1 = linear;
    light.Attenuation2 = quadratic;
}

void Light::SetRange(float range)
{
    light.Range = range;
}

D3DXVECTOR3 Light::GetDirection() const
{
    return D3DXVECTOR3(light.Direction.x, light.Direction.y, light.Direction.z);
}

bool Light::IsExcluded(const std::string& name) const
{
    // A linear scan over the names, so its cost grows with the length of the exclusion list.
    return std::find(excludedObjects.begin(), excludedObjects.end(), name) != excludedObjects.end();
}
