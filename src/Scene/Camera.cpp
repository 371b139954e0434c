// Camera: projection decoding and rebuilding, the view, Apply and the
// process-wide current camera and frustum.
#include "Scene/Camera.h"

#include "Graphics/ResourceManager.h"
#include "Scene/Map.h"
#include "Scene/NoiseModifiers.h"
#include "Scene/Scene.pb.h"
#include "Utils/Easing.h"
#include "Utils/Log.h"

#include <cmath>

namespace
{
Camera* s_pCurrentCamera = nullptr;   // the camera whose Apply ran last
FrustumPlanes s_CurrentFrustum{};     // its planes
D3DXPLANE s_CurrentCullPlane{};       // the pass's side plane, when set
bool s_bCullPlaneSet = false;
D3DXVECTOR3 s_SwizzledPosition;       // GetPosition's answer with swizzle YZ

// Durations under this count as none: the timed SetFieldOfView applies the angle at once, and
// UpdateViewMatrix runs no change.
constexpr float kTinyDuration = 1.1920929e-7f;  // seconds
// The reference aspect that 4-by-3 mode in UpdateProjection keeps the horizontal angle of.
constexpr float kFourByThree = 1.3333334f;
}  // namespace

//--- Construction -------------------------------------------------------------------------

void Camera::InitCameraDefaults()
{
    D3DXMatrixScaling(&m_YFlipMatrix, 1.0f, -1.0f, 1.0f);
    // The default mirror is the ground plane z = 0 of the Z-up package world; SetReflectionPlane
    // replaces it.
    D3DXPLANE ground(0.0f, 0.0f, 1.0f, 0.0f);
    D3DXMatrixReflect(&m_ReflectionMatrix, &ground);
    D3DXMatrixIdentity(&m_ViewMatrix);
    D3DXMatrixIdentity(&m_ProjectionMatrix);
}

Camera::Camera(const ScenePack::Camera& message) : Object(message.object())
{
    InitCameraDefaults();
    const ScenePack::Matrix& projection = message.projectionmatrix();
    bool decoded = false;
    // DecodeProjection writes nothing when it fails, so a short or undecodable matrix leaves the
    // member defaults for UpdateProjection to build from.
    if (projection.values_size() == 16)
    {
        float values[16];
        for (int k = 0; k < 16; ++k)
            values[k] = projection.values(k);
        decoded = DecodeProjection(values);
    }
    if (!decoded)
        LogPrintf(&g_Log, "SCENE: camera \"%s\": projection matrix (%d values) cannot be decoded; default used\n",
                  GetName().c_str(), projection.values_size());
    UpdateProjection();
}

Camera::Camera(const std::string& name) : Object(name)
{
    InitCameraDefaults();
    UpdateProjection();
}

Camera::Camera(const Camera& source, const std::string& newName) : Object(source, newName)
{
    // No InitCameraDefaults here: every matrix, the flip and reflection ones included, comes from
    // source.
    CopyCameraMembers(source);
}

Camera* Camera::CameraNamed(const std::string& name)
{
    return new Camera(name);
}

Camera& Camera::operator=(const Camera& other)
{
    if (this == &other)
        return *this;
    Object::operator=(other);
    CopyCameraMembers(other);
    return *this;
}

void Camera::CopyCameraMembers(const Camera& other)
{
    m_pLookAtObject = other.m_pLookAtObject;
    m_LookAtPoint = other.m_LookAtPoint;
    m_bLookAtPointSet = other.m_bLookAtPointSet;
    m_LockedHeight = other.m_LockedHeight;
    m_bHeightLockOn = other.m_bHeightLockOn;
    m_bHeightCaptured = other.m_bHeightCaptured;
    m_FrustumPlanes = other.m_FrustumPlanes;
    m_bReflectionMode = other.m_bReflectionMode;
    m_bOrthographic = other.m_bOrthographic;
    m_YFlipMatrix = other.m_YFlipMatrix;
    m_ReflectionMatrix = other.m_ReflectionMatrix;
    m_ProjectionMatrix = other.m_ProjectionMatrix;
    m_ViewMatrix = other.m_ViewMatrix;
    m_UpVector = other.m_UpVector;
    m_RightVector = other.m_RightVector;
    m_FieldOfView = other.m_FieldOfView;
    m_FieldOfViewChangeDuration = other.m_FieldOfViewChangeDuration;
    m_FieldOfViewTimer = other.m_FieldOfViewTimer;
    m_FieldOfViewTarget = other.m_FieldOfViewTarget;
    m_FieldOfViewStart = other.m_FieldOfViewStart;
    m_NearPlane = other.m_NearPlane;
    m_FarPlane = other.m_FarPlane;
    m_Aspect = other.m_Aspect;
    m_bSwizzleYZ = other.m_bSwizzleYZ;
    m_bMouseDrag = other.m_bMouseDrag;
    m_MouseDragX = other.m_MouseDragX;
    m_MouseDragY = other.m_MouseDragY;
    m_b4By3Mode = other.m_b4By3Mode;
    m_OrthographicWidth = other.m_OrthographicWidth;
    m_OrthographicHeight = other.m_OrthographicHeight;
}

Camera::~Camera()
{
    // Render-queue keys and billboards read these pointers every frame.
    if (s_pCurrentCamera == this)
        s_pCurrentCamera = nullptr;
    if (GetBillboardCamera() == this)
        SetBillboardCamera(nullptr);
    // Cube, projected and noise-faded maps keep the last drawing camera too.
    if (EnvironmentMap::GetCamera() == this)
        EnvironmentMap::SetCamera(nullptr);
    if (ProjectionMap::GetCamera() == this)
        ProjectionMap::SetCamera(nullptr);
    if (ProjectionMap::GetProjector() == this)
        ProjectionMap::SetProjector(nullptr);
    if (MaxNoiseModifier::GetCamera() == this)
        MaxNoiseModifier::SetCamera(nullptr);
}

bool Camera::DecodeProjection(const float* p)
{
    const float _11 = p[0], _22 = p[5], _33 = p[10], _43 = p[14], _44 = p[15];
    // A left-handed perspective matrix has _44 = 0 and an orthographic one has _44 = 1.
    bool orthographic = _44 > 0.0f;
    // Each of these values is a divisor below, and a perspective _33 of 1 would divide by zero in
    // the far plane.
    if (_11 == 0.0f || _22 == 0.0f || _33 == 0.0f || (!orthographic && _33 == 1.0f))
        return false;
    m_Aspect = _22 / _11;
    m_bOrthographic = orthographic;
    if (orthographic)
    {
        // Inverts _11 = 2 / width, _22 = 2 / height, _33 = 1 / (far - near) and _43 = -near / (far
        // - near).
        m_OrthographicWidth = 2.0f / _11;
        m_OrthographicHeight = 2.0f / _22;
        m_NearPlane = -_43 / _33;
        m_FarPlane = 1.0f / _33 + m_NearPlane;
    }
    else
    {
        // Inverts _33 = f / (f - n) and _43 = -n f / (f - n): for near 10 and far 10000, _33 is
        // about 1.001001 and _43 about -10.01, so far = -10.01 / -0.001001 = 10000 and near = (1 -
        // 0.999) x 10000 = 10.
        m_FarPlane = _43 / (1.0f - _33);
        m_NearPlane = (1.0f - 1.0f / _33) * m_FarPlane;
        m_OrthographicWidth = 0.0f;
        m_OrthographicHeight = 0.0f;
    }
    // _22 is the cotangent of half the vertical angle, so _22 = 1 gives pi/2; this is also
    // computed for orthographic matrices.
    m_FieldOfView = 2.0f * std::atan(1.0f / _22);
    return true;
}

//--- Object ---------------------------------------------------------------------------------

const D3DXVECTOR3* Camera::GetPosition() const
{
    const D3DXVECTOR3* position = Object::GetPosition();
    if (!m_bSwizzleYZ)
        return position;
    s_SwizzledPosition = D3DXVECTOR3(position->x, position->z, position->y);
    return &s_SwizzledPosition;
}

//--- Projection -----------------------------------------------------------------------------

void Camera::UpdateProjection()
{
    float fov = m_FieldOfView;
    // The vertical angle whose width at this aspect matches m_FieldOfView at 4:3: for pi/2 at
    // 16:9, tan(pi/4) x 4/3 / (16/9) = 0.75, so fov = 2 atan(0.75), about 1.287; m_FieldOfView
    // itself is left unchanged.
    if (m_b4By3Mode)
        fov = 2.0f * std::atan2(std::tan(m_FieldOfView * 0.5f) * kFourByThree, m_Aspect);
    if (m_bOrthographic)
        D3DXMatrixOrthoLH(&m_ProjectionMatrix, m_OrthographicWidth, m_OrthographicHeight, m_NearPlane, m_FarPlane);
    else
        D3DXMatrixPerspectiveFovLH(&m_ProjectionMatrix, fov, m_Aspect, m_NearPlane, m_FarPlane);
}

void Camera::SetFieldOfView(float radians)
{
    m_FieldOfView = radians;
    UpdateProjection();
}

void Camera::SetFieldOfView(float target, float seconds)
{
    if (seconds < kTinyDuration)
    {
        // A zero duration also cancels a running change, which UpdateViewMatrix would otherwise
        // keep overwriting.
        m_FieldOfViewChangeDuration = 0.0f;
        SetFieldOfView(target);
        return;
    }
    // The change starts from the present angle, so a change begun during another continues from
    // its in-between value.
    m_FieldOfViewStart = m_FieldOfView;
    m_FieldOfViewTarget = target;
    // UpdateViewMatrix reads the timer as time left: it mixes the angles while the value is above
    // 0 and lands on target after that.
    m_FieldOfViewTimer.SetTime(seconds);
    m_FieldOfViewChangeDuration = seconds;
}

void Camera::SetNearPlane(float nearPlane)
{
    m_NearPlane = nearPlane;
    UpdateProjection();
}

void Camera::SetFarPlane(float farPlane)
{
    m_FarPlane = farPlane;
    UpdateProjection();
}

void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    UpdateProjection();
}

void Camera::SetOrthographicSize(float width, float height)
{
    m_OrthographicWidth = width;
    m_OrthographicHeight = height;
    UpdateProjection();
}

void Camera::Set4By3Mode(bool on)
{
    m_b4By3Mode = on;
    UpdateProjection();
}

//--- View -----------------------------------------------------------------------------------

void Camera::UpdateViewMatrix()
{
    if (m_FieldOfViewChangeDuration > kTinyDuration)
    {
        // s weights the start and 1 - s the target: with s = 0.25, start 1.0 and target 2.0, the
        // angle is 0.75 x 2 + 0.25 x 1 = 1.75.
        float t = static_cast<float>(m_FieldOfViewTimer.GetTime());
        if (t > 0.0f)
        {
            float s = EaseCosine(t / m_FieldOfViewChangeDuration);
            m_FieldOfView = (1.0f - s) * m_FieldOfViewTarget + s * m_FieldOfViewStart;
        }
        else
        {
            // The end lands exactly on target and clears the duration, so later updates skip this
            // block.
            m_FieldOfView = m_FieldOfViewTarget;
            m_FieldOfViewChangeDuration = 0.0f;
        }
        UpdateProjection();
    }

    if (m_bHeightLockOn)
    {
        // _43 is the world height in the Z-up scene: the first update after EnableHeightLock
        // records it and later updates write it back, so the camera's height stays fixed while it
        // moves.
        D3DXMATRIX world = GetWorldMatrix();
        if (!m_bHeightCaptured)
        {
            m_LockedHeight = world._43;
            m_bHeightCaptured = true;
        }
        else
        {
            world._43 = m_LockedHeight;
            SetWorldMatrix(world);
        }
    }

    // Package cameras look along their local -Z: negate the third row before
    // inverting so the view looks along +Z as Direct3D expects.
    D3DXMATRIX world = GetWorldMatrix();
    world._31 = -world._31;
    world._32 = -world._32;
    world._33 = -world._33;
    world._34 = -world._34;
    D3DXMatrixInverse(&m_ViewMatrix, nullptr, &world);

    // A look-at target replaces the view built above; a point wins over an object, and the eye is
    // the world translation without swizzle.
    if (m_pLookAtObject || m_bLookAtPointSet)
    {
        const D3DXMATRIX& w = GetWorldMatrix();
        // Exchanging x and y of eye and target mirrors the right-handed world into a left-handed
        // one for D3DXMatrixLookAtLH; swapping the first two rows of the result folds the same
        // exchange into the view, so it takes unexchanged world points.
        D3DXVECTOR3 eye(w._42, w._41, w._43);
        D3DXVECTOR3 target = m_bLookAtPointSet ? m_LookAtPoint : *m_pLookAtObject->GetPosition();
        D3DXVECTOR3 at(target.y, target.x, target.z);
        D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXMatrixLookAtLH(&m_ViewMatrix, &eye, &at, &up);
        std::swap(m_ViewMatrix._11, m_ViewMatrix._21);
        std::swap(m_ViewMatrix._12, m_ViewMatrix._22);
        std::swap(m_ViewMatrix._13, m_ViewMatrix._23);
    }

    if (m_bReflectionMode)
    {
        D3DXMATRIX reflected;
        // Row-vector order: points are mirrored in world space, viewed, then flipped in Y. The two
        // mirrorings leave a positive determinant, so triangle winding stays as it is without
        // reflection.
        D3DXMatrixMultiply(&reflected, &m_ReflectionMatrix, &m_ViewMatrix);
        D3DXMatrixMultiply(&m_ViewMatrix, &reflected, &m_YFlipMatrix);
    }

    // For a rigid view, its first two columns are the camera's right and up axes in world space;
    // normalising drops any scale of the world matrix.
    D3DXVECTOR3 up(m_ViewMatrix._12, m_ViewMatrix._22, m_ViewMatrix._32);
    D3DXVECTOR3 right(m_ViewMatrix._11, m_ViewMatrix._21, m_ViewMatrix._31);
    D3DXVec3Normalize(&m_UpVector, &up);
    D3DXVec3Normalize(&m_RightVector, &right);
}

void Camera::ComputeFrustumPlanes(FrustumPlanes* planes) const
{
    D3DXMATRIX viewProjection;
    D3DXMatrixMultiply(&viewProjection, &m_ViewMatrix, &m_ProjectionMatrix);
    ExtractFrustumPlanes(planes, viewProjection);
}

const D3DXPLANE* Camera::UpdateFrustumPlanes()
{
    ComputeFrustumPlanes(&m_FrustumPlanes);
    return m_FrustumPlanes.data();
}

void Camera::Apply(void*)
{
    s_pCurrentCamera = this;
    // The view is rebuilt before anything is sent, so a running field-of-view change and the
    // look-at target take effect in this frame.
    UpdateViewMatrix();
    CResourceManager* cache = CResourceManager::GetInstance();
    // SetTransform caches the view, sends it and marks the clip plane for
    // recomputation in one step.
    cache->SetTransform(D3DTS_VIEW, &m_ViewMatrix);
    cache->SetTransform(D3DTS_PROJECTION, &m_ProjectionMatrix);
    // The planes use the view just rebuilt and the stored projection, including one set by
    // SetProjectionMatrix; publishing them discards any NarrowCurrentFrustum, and the cull plane
    // is dropped as well.
    ComputeFrustumPlanes(&m_FrustumPlanes);
    s_CurrentFrustum = m_FrustumPlanes;
    s_bCullPlaneSet = false;
}

void Camera::SetPosition(const D3DXVECTOR3& position)
{
    D3DXMATRIX local = GetLocalMatrix();
    local._41 = position.x;
    local._42 = m_bSwizzleYZ ? position.z : position.y;
    local._43 = m_bSwizzleYZ ? position.y : position.z;
    SetLocalMatrix(local);
    UpdateTransforms();
}

Camera* Camera::GetCurrentCamera()
{
    return s_pCurrentCamera;
}

const D3DXPLANE* Camera::GetCurrentFrustumPlanes()
{
    return s_CurrentFrustum.data();
}

const FrustumPlanes& Camera::GetCurrentFrustum()
{
    return s_CurrentFrustum;
}

void Camera::NarrowCurrentFrustum(const FrustumPlanes& planes)
{
    s_CurrentFrustum = planes;
}

void Camera::SetCurrentCullPlane(const D3DXPLANE* keep)
{
    // Null only clears the flag; the last plane stays stored, but GetCurrentCullPlane no longer
    // returns it.
    s_bCullPlaneSet = keep != nullptr;
    if (keep)
        s_CurrentCullPlane = *keep;
}

const D3DXPLANE* Camera::GetCurrentCullPlane()
{
    return s_bCullPlaneSet ? &s_CurrentCullPlane : nullptr;
}

//--- Directions and targets --------------------------------------------------------------------

D3DXVECTOR3 Camera::GetUpVector()
{
    // Updating the view here also advances a timed field-of-view change and applies the height
    // lock.
    UpdateViewMatrix();
    if (m_bSwizzleYZ)
        return D3DXVECTOR3(m_UpVector.x, m_UpVector.z, m_UpVector.y);
    return m_UpVector;
}

void Camera::SetReflectionPlane(const D3DXPLANE& plane)
{
    // Only the matrix changes; it takes effect at the next view update while reflection mode is
    // on.
    D3DXMatrixReflect(&m_ReflectionMatrix, &plane);
}

void Camera::SetTarget(Object* target)
{
    m_pLookAtObject = target;
    m_bLookAtPointSet = false;
}

void Camera::SetTargetPoint(const D3DXVECTOR3& point)
{
    m_LookAtPoint = point;
    m_bLookAtPointSet = true;
    m_pLookAtObject = nullptr;
}

void Camera::ClearTarget()
{
    m_pLookAtObject = nullptr;
    m_bLookAtPointSet = false;
}

void Camera::EnableHeightLock()
{
    m_bHeightLockOn = true;
    // Clearing the captured flag makes the next view update record a fresh height instead of
    // reusing an older one.
    m_bHeightCaptured = false;
}

void Camera::DisableHeightLock()
{
    m_bHeightLockOn = false;
}

D3DXVECTOR3 Camera::GetPickRay(float x, float y)
{
    // Uses the stored view, not a fresh one, so the ray matches the last view update; a singular
    // product gives the zero vector.
    D3DXMATRIX viewProjection, inverse;
    D3DXMatrixMultiply(&viewProjection, &m_ViewMatrix, &m_ProjectionMatrix);
    D3DXVECTOR3 direction(0.0f, 0.0f, 0.0f);
    if (!D3DXMatrixInverse(&inverse, nullptr, &viewProjection))
        return direction;
    // Viewport to clip coordinates with y turned upward: (0.5, 0.5) becomes (0, 0), and the
    // top-left corner (0, 0) becomes (-1, 1).
    D3DXVECTOR3 clip(2.0f * x - 1.0f, 1.0f - 2.0f * y, -100.0f);
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &clip, &inverse);
    // The ray starts at the unswizzled world position from Object::GetPosition.
    D3DXVECTOR3 delta = world - *Object::GetPosition();
    D3DXVec3Normalize(&direction, &delta);
    return direction;
}

float GetAngleAtan2(float y, float x)
{
    return std::atan2(y, x);
}
