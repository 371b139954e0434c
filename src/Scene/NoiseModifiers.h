// Noise modifiers: object modifiers that animate scene objects with
// three-dimensional Perlin noise, applied by Object::UpdateTransforms once a
// frame after the object's world matrix is known.
//
//   CNoiseRotation     wobbles an object about its own origin and axes;
//                      the noise position follows the object's world
//                      position, so equal settings on two objects differ.
//   CNoiseTranslation  shakes an object's position in world space.
//   MaxNoiseModifier   deforms the vertices of a GeomObject's meshes (the
//                      smoke billboards), optionally weighted by distance
//                      from the object's origin, faded by distance from the
//                      scene camera, with a drifting noise field.
//
// The owner creates, configures and attaches them and keeps them alive while
// attached. Thread: main thread only (frame update).
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Scene/NoiseCoord.h"
#include "Scene/ObjectModifier.h"
#include "Utils/Timer.h"

#include <string>
#include <vector>

class Camera;
class Object;

class CNoiseRotation : public ObjectModifier, public CNoiseCoord
{
public:
    // world := Ry(v.y) x Rx(v.x) x Rz(v.z) x world, v = GetValue at the
    // object's world position; components below one float epsilon turn
    // nothing.
    void Apply(Object* object) override;
    std::string GetName() override { return "NoiseRotation"; }
};

class CNoiseTranslation : public ObjectModifier, public CNoiseCoord
{
public:
    // world := world x translation(GetValue()).
    void Apply(Object* object) override;
    std::string GetName() override { return "NoiseTranslation"; }
};

class MaxNoiseModifier : public ObjectModifier
{
public:
    // Scale 1, speed 1, seed 0, strength 0, no falloff, no fade (near 0,
    // far 100 when turned on), no drift.
    MaxNoiseModifier();

    // Deforms the meshes of a GeomObject; other objects are left alone.
    // Nothing happens while no time passes, or beyond the fade distance.
    void Apply(Object* object) override;

    // Factor on the undeformed positions in noise space.
    void SetScale(float scale) { m_Scale = scale; }
    // Factor on elapsed time for the phase.
    void SetSpeed(float speed) { m_Speed = speed; }
    // Displacement per axis, in object units at noise 1.
    void SetStrength(const D3DXVECTOR3& strength) { m_Strength = strength; }
    // Offset along the noise's time axis; the cache is rebuilt at the next update.
    void SetSeed(float seed);
    // The noise field moves by speed x direction every update.
    void SetPhaseVelocity(const D3DXVECTOR3& direction, float speed);
    // Full displacement up to nearDistance from the camera, fading to none at
    // farDistance and beyond (where the update is skipped).
    void SetDistanceFade(bool on, float nearDistance, float farDistance);
    // All at once; a changed seed or falloff flag rebuilds the cache.
    void SetParameters(float scale, float speed, float seed, const D3DXVECTOR3& strength, bool radialFalloff);
    // Weights each vertex by (its distance from the origin / the mesh's
    // largest)^2; rebuilds the cache.
    void EnableRadialFalloff();

    // The camera the distance fade measures from; the scene sets it to its
    // current camera every frame. Not owned; null turns faded modifiers off.
    static void SetCamera(Camera* camera) { s_pCamera = camera; }
    static Camera* GetCamera() { return s_pCamera; }

    // One cached vertex: undeformed position, its length and falloff weight.
    struct CacheEntry
    {
        float x, y, z;
        float length;
        float weight;
    };
    const std::vector<std::vector<CacheEntry>>& GetCache() const { return m_Cache; }
    float GetPhase() const { return m_Phase; }

private:
    void BuildCache(Object* object);

    float m_Scale = 1.0f;
    float m_Speed = 1.0f;
    float m_Seed = 0.0f;
    D3DXVECTOR3 m_Strength{0.0f, 0.0f, 0.0f};
    std::vector<std::vector<CacheEntry>> m_Cache;             // per mesh
    std::vector<std::vector<D3DXVECTOR3>> m_Undeformed;       // per mesh, captured once
    std::vector<bool> m_Captured;                             // per mesh
    bool m_bCacheBuilt = false;
    bool m_bRadialFalloff = false;
    float m_Phase = 0.0f;
    CLocalTimer m_Timer;
    bool m_bDistanceFade = false;
    float m_FadeNear = 0.0f;
    float m_FadeFar = 100.0f;
    float m_LastTime = 0.0f;
    D3DXVECTOR3 m_DriftOffset{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_DriftDirection{0.0f, 0.0f, 0.0f};
    float m_DriftSpeed = 0.0f;

    static inline Camera* s_pCamera = nullptr;
};
