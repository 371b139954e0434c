// LightSystem: hands the device's eight light slots to the enabled lights,
// through the device-state cache so unchanged slots cost no device call.
#include "Scene/LightSystem.h"

#include "Graphics/ResourceManager.h"
#include "Scene/Light.h"

#include <algorithm>

// Uses the process-wide resource manager as the state cache.
LightSystem::LightSystem() : LightSystem(CResourceManager::GetInstance()) {}

LightSystem::LightSystem(CResourceManager* cache) : stateCache(cache) {}

LightSystem::~LightSystem()
{
    // Materials read the cache's current light system while rendering.
    if (stateCache && stateCache->GetActiveLightSystem() == this)
        stateCache->SetActiveLightSystem(nullptr);
}

void LightSystem::AddLight(Light* light)
{
    // A linear search keeps each pointer only once, so a light added twice still takes a single
    // slot.
    if (light && std::find(lights.begin(), lights.end(), light) == lights.end())
        lights.push_back(light);
}

void LightSystem::RemoveLight(Light* light)
{
    // The light also leaves the active list, so GetActiveLights never returns a light the scene
    // handed back.
    lights.erase(std::remove(lights.begin(), lights.end(), light), lights.end());
    activeLights.erase(std::remove(activeLights.begin(), activeLights.end(), light), activeLights.end());
}

void LightSystem::Apply(void*)
{
    stateCache->SetActiveLightSystem(this);
    // Switching every slot off first darkens slots held last frame by lights that are now disabled
    // or removed; the cache skips slots it already knows are off.
    for (DWORD slot = 0; slot < kMaxDeviceLights; ++slot)
        stateCache->LightEnable(slot, FALSE);
    activeLights.clear();

    int index = 0;
    for (Light* light : lights)
    {
        // Stops at eight slots; later lights are not examined this frame.
        if (index >= kMaxDeviceLights)
            break;
        if (!light->IsEnabled())
            continue;
        light->deviceIndex = index;
        // The object's current position is copied into the light on every Apply, so the device
        // sees this frame's placement.
        const D3DXVECTOR3* position = light->Object::GetPosition();
        light->light.Position = D3DVECTOR{position->x, position->y, position->z};
        stateCache->SetLight(static_cast<DWORD>(index), &light->light);
        stateCache->LightEnable(static_cast<DWORD>(index), TRUE);
        activeLights.push_back(light);
        ++index;
    }
}
