// ProjectionShadows: darkens ground surfaces under the moving people and
// animals by projecting a shadow texture onto them.
//
// The texture is made elsewhere each frame (a render target seen from a fixed
// projector camera: mid-grey where nothing casts a shadow, darker under a
// caster, then blurred). This class owns only the projection: the texture
// matrix from the viewing camera's space into the projector's texture space,
// a one-time check that the device runs the fixed-function recipe, and a
// second draw of every receiver with that recipe, blended as
// 2 x source x destination over what the scene pass drew (mid-grey leaves a
// surface as it is, darker greys darken it; outside the projector the border
// colour is neutral).
//
// Per frame, in this order: SetTexture (the blurred shadow texture),
// SetCamera, SetCameraAndUpdate (rebuilds the matrix), RenderShadowedObjects.
//
// Receivers are borrowed scene objects; the lists never delete them. The
// projected texture is released only when LoadTexture made it.
//
// Thread: main rendering thread only.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <string>
#include <vector>

class Camera;
class CResourceManager;
class GeomObject;
class Material;
class Scene;

class ProjectionShadows
{
public:
    // Border colours: grey 127 with alpha 0 for plain receivers (2 x 127/255
    // = 0.996, neutral), white for the recipes that clamp it to neutral.
    static constexpr D3DCOLOR kPlainBorder = 0x7F7F7F;
    static constexpr D3DCOLOR kClampedBorder = 0xFFFFFF;

    explicit ProjectionShadows(Scene* scene);
    ~ProjectionShadows();
    ProjectionShadows(const ProjectionShadows&) = delete;
    ProjectionShadows& operator=(const ProjectionShadows&) = delete;

    // Null is stored too, after an "ERROR:" line.
    void SetCamera(Camera* camera);
    void SetProjectionCamera(Camera* camera);
    // Not owned (an owned texture from LoadTexture is released first).
    void SetTexture(IDirect3DTexture9* texture);
    // Loads the file from the main storage as a one-level A8R8G8B8 managed
    // texture, counted as loaded texture memory; owned. A missing file logs
    // and leaves no texture.
    void LoadTexture(const std::string& fileName);

    // Look the name up in the scene and append; a missing name logs and adds
    // nothing, an empty one (a blank list line) is skipped silently.
    void AddShadowedObject(const std::string& name);
    void AddAlphaShadowedObject(const std::string& name);
    // Appends an object directly (the product scene's receiver clones); null is ignored.
    void AddShadowedObject(GeomObject* object);
    bool IsAlphaShadowed(const GeomObject* object) const;

    bool IsEnabled() const { return m_bEnabled; }
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }
    const D3DXMATRIX* GetTextureMatrix() const { return &m_TextureMatrix; }
    const std::vector<GeomObject*>& GetShadowedObjects() const { return m_ShadowedObjects; }

    // inverse(view) x projector view x projector projection x bias; needs
    // both cameras (nothing happens without them).
    void UpdateMatrices();
    // While enabled: stores the camera and rebuilds the matrix when both
    // cameras exist. While disabled nothing changes, not even the camera.
    void SetCameraAndUpdate(Camera* camera);
    // Checks the recipes on every receiver mesh; enables the shadows on
    // success and switches the receivers' light maps off. Without both
    // cameras: false, enabled unchanged.
    bool ValidateDevice();
    // Draws every plain receiver mesh once more with the plain recipe,
    // inside one push and pop of the state cache. Nothing while disabled or
    // without cameras.
    void RenderShadowedObjects(Camera* camera);

    // The three recipes, through the state cache (inside the caller's push);
    // textures go to the device directly.
    void SetReceiverStates();
    void SetAlphaReceiverStates(Material* material);
    void SetLightMappedReceiverStates(Material* material);

private:
    void ReleaseOwnedTexture();
    void SetProjectedStage(DWORD stage, D3DCOLOR border);
    void SetBlendStates();
    bool ValidateObject(GeomObject* object, bool alpha);

    std::vector<GeomObject*> m_ShadowedObjects;
    std::vector<GeomObject*> m_AlphaShadowedObjects;
    D3DXMATRIX m_TextureMatrix;
    CResourceManager* m_pCache = nullptr;
    IDirect3DTexture9* m_pTexture = nullptr;
    bool m_bOwnsTexture = false;
    Camera* m_pCamera = nullptr;
    Camera* m_pProjectionCamera = nullptr;
    Scene* m_pScene = nullptr;
    bool m_bEnabled = false;
};
