// Camera: the scene node that holds a view and a projection.
//
// Scene cameras are built from a package's Camera message, recovering field
// of view, aspect ratio and clip planes from the authored projection matrix
// (the inverse of the left-handed perspective / orthographic builders).
// Package scenes are right-handed and Z-up, and a camera looks along its
// local -Z axis; the view turns that into a left-handed Direct3D view.
//
// Once per frame the scene calls Apply on its current camera: it becomes the
// process-wide current camera, recomputes its view, hands view and projection
// to the device-state cache and publishes its six frustum planes as the
// current frustum (read by mesh culling, the octree and the occluders). Both
// stay until the next Apply; a camera that is destroyed while current stops
// being current (GetCurrentCamera then answers null).
//
// Angles in radians; times in seconds. Thread: main (render) thread only.
#pragma once

#include "Graphics/FrustumPlanes.h"
#include "Scene/Object.h"

namespace ScenePack
{
class Camera;
}

class Camera : public Object
{
public:
    //--- Construction -----------------------------------------------------------------

    // From a package camera: the node from its object properties, the
    // projection decoded from its matrix. A matrix of other than 16 values,
    // or one that does not decode (zero _11, _22 or _33, perspective _33 = 1),
    // is logged with a "SCENE:" line and the named camera's projection is
    // used instead.
    explicit Camera(const ScenePack::Camera& message);
    // In code: identity matrices, field of view pi/2, near 10, far 10000,
    // aspect 4/3, orthographic size 1 x 1, perspective, every flag off.
    explicit Camera(const std::string& name);
    // A copy of source under a new name, hung under source's parent.
    Camera(const Camera& source, const std::string& newName);
    // Allocating forms of the two constructors above.
    static Camera* CameraNamed(const std::string& name);

    Camera& operator=(const Camera& other);
    // Stops being the current camera and the billboard camera.
    ~Camera() override;

    //--- Object -------------------------------------------------------------------------

    int GetType() const override { return kTypeCamera; }
    // The world position; with swizzle YZ a process-wide vector (x, z, y)
    // that the next call overwrites.
    const D3DXVECTOR3* GetPosition() const override;

    //--- Frame --------------------------------------------------------------------------

    // Makes this the current camera, updates the view, sends view and
    // projection through the device-state cache and publishes the frustum.
    // The context is not read.
    virtual void Apply(void* context);
    // Local translation := position (Y and Z exchanged with swizzle), then
    // UpdateTransforms; the world position follows at the parent's next update.
    virtual void SetPosition(const D3DXVECTOR3& position);
    // Advances a timed field-of-view change, keeps a locked height, then
    // view := inverse(world with its third row negated), the look-at target
    // and reflection applied; up and right from the view's columns.
    virtual void UpdateViewMatrix();

    // Computes the six planes of view x projection into the camera; does not
    // publish them.
    const D3DXPLANE* UpdateFrustumPlanes();
    const FrustumPlanes& GetFrustumPlanes() const { return m_FrustumPlanes; }

    // The camera whose Apply ran last, or null.
    static Camera* GetCurrentCamera();
    // The six planes that camera published (all zero before the first Apply).
    static const D3DXPLANE* GetCurrentFrustumPlanes();
    // The same as the array type the meshes read.
    static const FrustumPlanes& GetCurrentFrustum();
    // Replaces the published planes until the next Apply: for a pass that
    // draws with the camera but needs only part of its view.
    static void NarrowCurrentFrustum(const FrustumPlanes& planes);
    // A seventh plane for the meshes' culling until the next Apply (null:
    // none): what lies wholly on its negative side is not drawn. For a pass
    // whose picture keeps only one side of a plane (a clip plane, a pixel
    // shader's clip), so geometry it would throw away is not sent.
    static void SetCurrentCullPlane(const D3DXPLANE* keep);
    static const D3DXPLANE* GetCurrentCullPlane();

    //--- Projection ---------------------------------------------------------------------

    // Each setter stores the value and rebuilds the projection.
    void SetFieldOfView(float radians);
    // A smooth change to target over seconds (below 1.1920929e-7: at once).
    void SetFieldOfView(float target, float seconds);
    void SetNearPlane(float nearPlane);
    void SetFarPlane(float farPlane);
    void SetAspect(float aspect);
    void SetOrthographicSize(float width, float height);
    float GetFieldOfView() const { return m_FieldOfView; }
    float GetNearPlane() const { return m_NearPlane; }
    float GetFarPlane() const { return m_FarPlane; }
    float GetAspect() const { return m_Aspect; }
    bool IsOrthographic() const { return m_bOrthographic; }
    float GetOrthographicWidth() const { return m_OrthographicWidth; }
    float GetOrthographicHeight() const { return m_OrthographicHeight; }
    // Keeps the horizontal angle of a 4:3 image for the actual aspect.
    void Set4By3Mode(bool on);
    // Rebuilds the projection matrix from the stored values.
    void UpdateProjection();
    // Replaces the projection matrix as it is, until the next rebuild (a
    // setter above or UpdateProjection); the next Apply sends it and culls
    // with it. Render passes that need a changed lens use it and put the
    // saved matrix back afterwards.
    void SetProjectionMatrix(const D3DXMATRIX& projection) { m_ProjectionMatrix = projection; }

    const D3DXMATRIX& GetProjectionMatrix() const { return m_ProjectionMatrix; }
    const D3DXMATRIX& GetViewMatrix() const { return m_ViewMatrix; }

    //--- Directions and flags -----------------------------------------------------------

    // Updates the view, then its second column (unit); (x, z, y) with swizzle.
    D3DXVECTOR3 GetUpVector();
    // The up and right vectors of the last view update, unswizzled.
    const D3DXVECTOR3& GetViewUp() const { return m_UpVector; }
    const D3DXVECTOR3& GetViewRight() const { return m_RightVector; }
    void SetSwizzleYZ(bool swizzle) { m_bSwizzleYZ = swizzle; }
    bool GetSwizzleYZ() const { return m_bSwizzleYZ; }
    // Mirror rendering: view := reflection x view x Scaling(1, -1, 1).
    void SetReflectionPlane(const D3DXPLANE& plane);
    void SetReflectionMode(bool on) { m_bReflectionMode = on; }
    bool GetReflectionMode() const { return m_bReflectionMode; }

    // Look-at target (an object, or a point); ClearTarget returns to the
    // node's own orientation. The object is not owned and must outlive the
    // target setting.
    void SetTarget(Object* target);
    void SetTargetPoint(const D3DXVECTOR3& point);
    void ClearTarget();
    // Keeps the world height recorded at the next view update.
    void EnableHeightLock();
    void DisableHeightLock();

    // Unit direction from the camera through a viewport point (0..1 each).
    D3DXVECTOR3 GetPickRay(float x, float y);

    // Drag state of the user-steered camera.
    bool m_bMouseDrag = false;
    int m_MouseDragX = 0;
    int m_MouseDragY = 0;

protected:
    // Camera state, open to the user-steered cameras built on this one.
    Object* m_pLookAtObject = nullptr;
    D3DXVECTOR3 m_LookAtPoint{0.0f, 0.0f, 0.0f};
    bool m_bLookAtPointSet = false;
    float m_LockedHeight = 0.0f;
    bool m_bHeightLockOn = false;
    bool m_bHeightCaptured = false;
    FrustumPlanes m_FrustumPlanes{};
    bool m_bReflectionMode = false;
    bool m_bOrthographic = false;
    D3DXMATRIXA16 m_YFlipMatrix;
    D3DXMATRIXA16 m_ReflectionMatrix;
    D3DXMATRIXA16 m_ProjectionMatrix;
    D3DXMATRIXA16 m_ViewMatrix;
    D3DXVECTOR3 m_UpVector{0.0f, 0.0f, 1.0f};
    D3DXVECTOR3 m_RightVector{1.0f, 0.0f, 0.0f};
    float m_FieldOfView = 1.5707964f;   // radians, vertical
    float m_FieldOfViewChangeDuration = 0.0f;  // seconds; 0 = no change runs
    CLocalTimer m_FieldOfViewTimer{-1.0f};
    float m_FieldOfViewTarget = 0.0f;
    float m_FieldOfViewStart = 0.0f;
    float m_NearPlane = 10.0f;
    float m_FarPlane = 10000.0f;
    float m_Aspect = 1.3333334f;
    bool m_bSwizzleYZ = false;
    bool m_b4By3Mode = false;
    float m_OrthographicWidth = 1.0f;
    float m_OrthographicHeight = 1.0f;

private:
    void InitCameraDefaults();
    void CopyCameraMembers(const Camera& other);
    bool DecodeProjection(const float* p);
    void ComputeFrustumPlanes(FrustumPlanes* planes) const;
};

// atan2(y, x) in radians, y first.
float GetAngleAtan2(float y, float x);
