// LightSystem: gives a scene's enabled lights the device's eight light slots.
//
// One per scene. Apply runs once per frame after the world matrices are up to
// date: every slot is switched off through the device-state cache (which skips
// slots it knows to be off), then the enabled lights, in registration order,
// take slots 0, 1, ... up to 7. Enabled lights beyond the eighth get no slot
// this frame and keep their previous device index.
//
// The lights are not owned (the scene's registry owns them).
// Thread: main (render) thread only.
#pragma once

#include <vector>

class CResourceManager;
class Light;

class LightSystem
{
public:
    static constexpr int kMaxDeviceLights = 8;

    // Works through CResourceManager::GetInstance.
    LightSystem();
    // Works through the given cache (tests build their own).
    explicit LightSystem(CResourceManager* cache);
    // A cache that still names this system as its current one forgets it.
    ~LightSystem();
    LightSystem(const LightSystem&) = delete;
    LightSystem& operator=(const LightSystem&) = delete;

    // Appends a light; a null light or one already added is ignored.
    void AddLight(Light* light);
    // Drops a light (a scene that hands an object back); not deleted.
    void RemoveLight(Light* light);
    // Sets the device lights for this frame; the argument is not read.
    void Apply(void* context);
    // The lights that received a slot in the last Apply, in slot order.
    const std::vector<Light*>& GetActiveLights() const { return activeLights; }
    const std::vector<Light*>& GetLights() const { return lights; }

private:
    std::vector<Light*> lights;
    std::vector<Light*> activeLights;
    CResourceManager* stateCache = nullptr;
};
