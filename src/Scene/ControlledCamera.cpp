#include "Scene/ControlledCamera.h"

#include "Graphics/ObjectInfoDisplay.h"
#include "Platform/CursorPosition.h"
#include "Platform/Input.h"
#include "Platform/ThreadTimer.h"
#include "Platform/Video.h"
#include "Platform/Window.h"
#include "Platform/WindowMessages.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace Platform;

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr UINT kInputPeriodMs = 20;
// Mouse pixels to radians for the look.
constexpr float kLookRadiansPerPixel = 0.002f;
// The view never comes closer than this to straight up or down.
constexpr float kPoleMargin = 0.01f;
constexpr float kPoleLimit = 3.1315928f;
constexpr float kPanFactor = 0.3f;
constexpr float kWheelFactor = 0.05f;
constexpr float kCapsLockFactor = 0.2f;
// Speeds after a restart from slot 1, and after creation from a scene camera,
// as fractions of the far plane.
constexpr float kRestoredSpeedPerFar = 0.0025f;
constexpr float kSourceSpeedPerFar = 0.005f;
// A key counts as down when any of the top four bits of its state is set.
constexpr std::uint16_t kKeyDownMask = 0xF000;

// The platform's keys, cursor and relative mouse.
class CPlatformInput : public IControlledCameraInput
{
public:
    std::int16_t GetKeyState(int virtualKey) override { return Platform::GetKeyState(virtualKey); }
    bool GetCursorPos(POINT* point) override { return Platform::GetCursorPos(point) != FALSE; }
    void SetCursorPos(int x, int y) override { Platform::SetCursorPos(x, y); }
    bool GetWindowRect(HWND window, RECT* rect) override { return Platform::GetWindowRect(window, rect) != FALSE; }
    void SetCursorVisible(bool visible) override { Platform::SetCursorVisible(visible); }
    bool PollMouse(LONG totals[4]) override
    {
        if (!Platform::IsVideoStarted())
            return false;
        const Platform::MouseDelta delta = Platform::ReadMouseDelta();
        totals[0] += delta.dx;
        totals[1] += delta.dy;
        totals[2] += delta.wheel;
        return true;
    }
};

CPlatformInput s_PlatformInput;
IControlledCameraInput* s_pInput = nullptr;

// The mouse totals every reader of the relative mouse adds to; each reader
// keeps its own copy of the totals it saw last.
LONG s_MouseTotals[4] = {0, 0, 0, 0};

// The process-wide camera; deleted at exit (see GetInstance), which writes
// the states file.
std::unique_ptr<CControlledCamera> s_pInstance;
bool s_bTimerStarted = false;

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The horizontal right vector of a view direction in the Y-up frame.
D3DXVECTOR3 RightOf(const D3DXVECTOR3& forward)
{
    return Normalized(D3DXVECTOR3(forward.z, 0.0f, -forward.x));
}

bool IsValidSlot(int slot)
{
    return slot >= 0 && slot < static_cast<int>(kControlledCameraStateCount);
}

} // namespace

//--- Construction ------------------------------------------------------------------------

CControlledCamera::CControlledCamera() : Camera(kObjectName)
{
    D3DXMatrixIdentity(&m_Orientation);
    SetFieldOfView(1.0471976f);
    SetNearPlane(2.0f);
    SetFarPlane(70000.0f);
    UpdateProjection();
}

CControlledCamera::~CControlledCamera()
{
    if (m_bSaveStatesOnDestruction)
        WriteControlledCameraStates(GetControlledCameraStatesPath(), m_States);
}

CControlledCamera* CControlledCamera::GetInstance(Camera* source)
{
    if (s_pInstance)
        return s_pInstance.get();
    auto camera = std::make_unique<CControlledCamera>();
    camera->ReadStates(GetControlledCameraStatesPath());
    camera->InitFromSource(source);
    Install(std::move(camera));
    return s_pInstance.get();
}

void CControlledCamera::Install(std::unique_ptr<CControlledCamera> camera)
{
    // Deleting the camera writes the states file and may log, so it must
    // happen while the log still exists: an exit handler registered now runs
    // before the statics constructed earlier are destroyed.
    static const bool s_bExitHandler = std::atexit([] { DestroyInstance(); }) == 0;
    (void)s_bExitHandler;
    // The previous camera writes its states before the new one could.
    s_pInstance.reset();
    s_pInstance = std::move(camera);
    // The timer outlives a destroyed camera (its callback checks), so one
    // timer serves every camera of the process.
    if (!s_bTimerStarted) {
        s_bTimerStarted = Platform::SetTimer(nullptr, 0, kInputPeriodMs, ControlledCameraTimerProc) != 0;
    }
}

CControlledCamera* CControlledCamera::PeekInstance()
{
    return s_pInstance.get();
}

void CControlledCamera::DestroyInstance()
{
    s_pInstance.reset();
}

void CControlledCamera::SetInputSource(IControlledCameraInput* input)
{
    s_pInput = input;
}

const LONG* CControlledCamera::GetMouseTotals()
{
    return s_MouseTotals;
}

bool CControlledCamera::ReadStates(const std::filesystem::path& path)
{
    return ReadControlledCameraStates(path, &m_States);
}

void CControlledCamera::InitFromSource(Camera* source)
{
    const ControlledCameraState& restart = m_States[1];
    if (restart.m_bValid) {
        m_Orientation = restart.m_Orientation;
        UpdateViewMatrix();
        SetPosition(restart.m_Eye);
        if (restart.m_FieldOfView > 0.0f)
            SetFieldOfView(restart.m_FieldOfView);
        const float speed = GetFarPlane() * kRestoredSpeedPerFar;
        m_ForwardBackMoveSpeed = m_UpDownMoveSpeed = m_LeftRightMoveSpeed = speed;
        return;
    }
    if (!source) {
        SetNearPlane(100.0f);
        SetFarPlane(260000.0f);
        return;
    }

    source->UpdateViewMatrix();
    const D3DXMATRIX& w = source->GetWorldMatrix();
    SetPosition(D3DXVECTOR3(w._41, w._43, w._42));
    float a = 0.0f, b = 0.0f;
    if (w._13 > -1.0f && w._13 < 1.0f) {
        a = std::atan2(-w._23, w._33);
        b = std::atan2(-w._12, w._11);
    } else if (w._13 <= -1.0f) {
        a = -std::atan2(w._21, w._22);
    } else {
        a = std::atan2(w._21, w._22);
    }
    UpdateViewMatrix();
    m_Angles[0] = a + kHalfPi;
    m_Angles[1] = b;

    // The source's projection, rebuilt from its decoded values; the planes
    // come from its matrix.
    const D3DXMATRIX& p = source->GetProjectionMatrix();
    SetFieldOfView(source->GetFieldOfView());
    SetAspect(source->GetAspect());
    const float nearPlane = -p._43 / p._33;
    const float farPlane = p._33 * nearPlane / (p._33 - 1.0f);
    // An orthographic or degenerate matrix gives no usable planes: keep ours.
    if (std::isfinite(nearPlane) && std::isfinite(farPlane) && nearPlane > 0.0f && farPlane > nearPlane) {
        SetNearPlane(nearPlane);
        SetFarPlane(farPlane);
    }
    const float speed = GetFarPlane() * kSourceSpeedPerFar;
    m_ForwardBackMoveSpeed = m_UpDownMoveSpeed = m_LeftRightMoveSpeed = speed;
}

//--- Camera ------------------------------------------------------------------------------

const D3DXVECTOR3* CControlledCamera::GetPosition() const
{
    if (!GetSwizzleYZ())
        return &m_Eye;
    static D3DXVECTOR3 s_Swizzled;
    s_Swizzled = D3DXVECTOR3(m_Eye.x, m_Eye.z, m_Eye.y);
    return &s_Swizzled;
}

void CControlledCamera::Apply(void* context)
{
    Camera::Apply(context);
}

void CControlledCamera::SetPosition(const D3DXVECTOR3& position)
{
    m_Eye = position;
}

void CControlledCamera::UpdateViewMatrix()
{
    // R turns the Y-up frame into the scene's Z-up one: a rotation about X by
    // -pi/2 with its third column negated, which exchanges Y and Z.
    D3DXMATRIX r, t, m;
    D3DXMatrixRotationX(&r, -kHalfPi);
    r._13 = -r._13;
    r._23 = -r._23;
    r._33 = -r._33;
    r._43 = -r._43;
    D3DXMatrixTranslation(&t, m_Eye.x, m_Eye.y, m_Eye.z);
    D3DXMatrixMultiply(&m, &m_Orientation, &t);
    D3DXMatrixMultiply(&m, &m, &r);

    // Camera's own view step inverts its world matrix with the third row
    // negated (package cameras look along -Z) and then applies the running
    // field-of-view change and reflection mode. Handing it m with that row
    // already negated makes its view inverse(m).
    m._31 = -m._31;
    m._32 = -m._32;
    m._33 = -m._33;
    m._34 = -m._34;
    SetWorldMatrix(m);
    Camera::UpdateViewMatrix();

    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, m_Eye.x, m_Eye.z, m_Eye.y);
    SetWorldMatrix(world);
}

//--- Input -------------------------------------------------------------------------------

IControlledCameraInput& CControlledCamera::Input()
{
    return s_pInput ? *s_pInput : s_PlatformInput;
}

bool CControlledCamera::IsDown(int virtualKey)
{
    return (static_cast<std::uint16_t>(Input().GetKeyState(virtualKey)) & kKeyDownMask) != 0;
}

D3DXVECTOR3 CControlledCamera::Forward() const
{
    D3DXVECTOR3 forward;
    const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
    D3DXVec3TransformNormal(&forward, &z, &m_Orientation);
    return forward;
}

bool CControlledCamera::SampleMouse(LONG* dx, LONG* dy, LONG* dwheel)
{
    IControlledCameraInput& input = Input();

    // Without a window (none is ever given by the shell) or a known cursor,
    // the cursor counts as inside.
    POINT cursor{};
    RECT rect{};
    if (m_hWindow && input.GetCursorPos(&cursor) && input.GetWindowRect(m_hWindow, &rect)) {
        const bool inside = cursor.x >= rect.left && cursor.x <= rect.right && cursor.y >= rect.top &&
                            cursor.y <= rect.bottom;
        if (!inside) {
            input.PollMouse(s_MouseTotals);
            std::copy(std::begin(s_MouseTotals), std::end(s_MouseTotals), m_LastMouse);
            return false;
        }
    }

    input.PollMouse(s_MouseTotals);
    *dx = s_MouseTotals[0] - m_LastMouse[0];
    *dy = s_MouseTotals[1] - m_LastMouse[1];
    *dwheel = s_MouseTotals[2] - m_LastMouse[2];
    std::copy(std::begin(s_MouseTotals), std::end(s_MouseTotals), m_LastMouse);
    return !m_bInputDisabled;
}

void CControlledCamera::ProcessInput()
{
    const bool left = IsDown(m_bLetterKeys ? 'A' : VK_LEFT);
    const bool right = IsDown(m_bLetterKeys ? 'D' : VK_RIGHT);
    const bool forward = IsDown(m_bLetterKeys ? 'W' : VK_UP);
    const bool back = IsDown(m_bLetterKeys ? 'S' : VK_DOWN);
    const bool up = IsDown(m_bLetterKeys ? 'R' : VK_END);
    const bool down = IsDown(m_bLetterKeys ? 'F' : VK_INSERT);

    float speed = m_ForwardBackMoveSpeed;
    if (Input().GetKeyState(VK_CAPITAL) & 1)
        speed *= kCapsLockFactor;

    LONG dx = 0, dy = 0, dwheel = 0;
    if (!SampleMouse(&dx, &dy, &dwheel))
        return;

    const bool leftButton = IsDown(VK_LBUTTON);
    const bool middleButton = IsDown(VK_MBUTTON);
    if (leftButton || middleButton)
        Look(dx, dy, middleButton);
    PinCursor(leftButton || middleButton);

    if (IsDown(VK_RBUTTON)) {
        const D3DXVECTOR3 f = Forward();
        const D3DXVECTOR3 r = RightOf(f);
        D3DXVECTOR3 u;
        D3DXVec3Cross(&u, &r, &f);
        u = Normalized(u);
        m_Eye += r * (speed * static_cast<float>(dx) * kPanFactor) + u * (speed * static_cast<float>(dy) * kPanFactor);
    }

    const float strafe = left ? -1.0f : (right ? 1.0f : 0.0f);
    if (strafe != 0.0f)
        m_Eye += RightOf(Forward()) * (speed * strafe);

    if (forward || back || dwheel != 0) {
        const D3DXVECTOR3 f = Normalized(Forward());
        if (dwheel != 0)
            m_Eye += f * (speed * static_cast<float>(dwheel) * kWheelFactor);
        else
            m_Eye += f * (speed * (forward ? 1.0f : -1.0f));
    }

    if (up)
        m_Eye.y += speed;
    if (down)
        m_Eye.y -= speed;

    ProcessStateKeys();
}

void CControlledCamera::Look(LONG dx, LONG dy, bool orbit)
{
    const float yaw = static_cast<float>(dx) * kLookRadiansPerPixel;
    float pitch = static_cast<float>(dy) * kLookRadiansPerPixel;
    const D3DXVECTOR3 f = Normalized(Forward());
    // Rounding can put |f.y| a hair above 1, where acos has no answer.
    const float elevation = std::acos(std::clamp(f.y, -1.0f, 1.0f));
    if (elevation + pitch < kPoleMargin || elevation + pitch > kPoleLimit)
        pitch = 0.0f;

    D3DXMATRIX m, yawRotation;
    const D3DXVECTOR3 horizontal(f.z, 0.0f, -f.x);
    // Looking exactly along Y (a restored state can) leaves no pitch axis:
    // only the yaw applies then.
    if (D3DXVec3LengthSq(&horizontal) > 0.0f) {
        const D3DXVECTOR3 axis = Normalized(horizontal);
        D3DXMatrixRotationAxis(&m, &axis, pitch);
    } else {
        D3DXMatrixIdentity(&m);
    }
    D3DXMatrixRotationY(&yawRotation, yaw);
    D3DXMatrixMultiply(&m, &m, &yawRotation);
    D3DXMatrixMultiply(&m_Orientation, &m_Orientation, &m);

    if (!orbit)
        return;
    D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
    // The display drops its selection when the object goes away, so the
    // pointer read here is always alive.
    if (CObjectInformation* selected = ObjectInfoDisplay::GetInstance()->GetSelected()) {
        const D3DXVECTOR3* p = selected->GetPosition();
        centre = D3DXVECTOR3(p->x, p->z, p->y);
    }
    D3DXVECTOR3 offset = m_Eye - centre, turned;
    D3DXVec3TransformNormal(&turned, &offset, &m);
    m_Eye = turned + centre;
}

void CControlledCamera::PinCursor(bool dragging)
{
    IControlledCameraInput& input = Input();
    if (dragging) {
        if (!m_bMouseDrag) {
            POINT cursor{};
            if (input.GetCursorPos(&cursor)) {
                m_MouseDragX = cursor.x;
                m_MouseDragY = cursor.y;
            }
            m_bMouseDrag = true;
        }
        input.SetCursorPos(m_MouseDragX, m_MouseDragY);
    } else if (m_bMouseDrag) {
        m_bMouseDrag = false;
        input.SetCursorPos(m_MouseDragX, m_MouseDragY);
    }
}

void CControlledCamera::ProcessStateKeys()
{
    for (int i = 0; i < static_cast<int>(kControlledCameraStateCount); ++i) {
        if (!IsDown('0' + i))
            continue;
        if (IsDown(VK_CONTROL))
            SaveState(i);
        else if (IsDown(VK_SHIFT))
            m_States[static_cast<std::size_t>(i)].m_bValid = false;
        else
            LoadState(i);
    }
}

bool CControlledCamera::IsControlKey(unsigned virtualKey)
{
    switch (virtualKey) {
    case 255:
    case VK_LBUTTON:
    case VK_RBUTTON:
    case VK_MBUTTON:
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_CAPITAL:
    case VK_END:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
        return true;
    case 'A':
    case 'D':
    case 'F':
    case 'R':
    case 'S':
    case 'W':
        return m_bLetterKeys;
    default:
        return virtualKey >= '0' && virtualKey <= '9';
    }
}

void CControlledCamera::GetAngles(float out[2])
{
    out[0] = m_Angles[0];
    out[1] = m_Angles[1];
}

void CControlledCamera::SetInputParameters(float forwardBack, float leftRight, float upDown, float yaw, float pitch,
                                           float roll)
{
    m_ForwardBackMoveSpeed = forwardBack;
    m_LeftRightMoveSpeed = leftRight;
    m_UpDownMoveSpeed = upDown;
    m_YawRotationSpeed = yaw;
    m_PitchRotationSpeed = pitch;
    m_RollRotationSpeed = roll;
}

void CControlledCamera::LoadState(int slot)
{
    if (!IsValidSlot(slot))
        return;
    const ControlledCameraState& state = m_States[static_cast<std::size_t>(slot)];
    if (!state.m_bValid)
        return;
    m_Orientation = state.m_Orientation;
    m_Eye = state.m_Eye;
    if (state.m_FieldOfView > 0.0f)
        SetFieldOfView(state.m_FieldOfView);
}

void CControlledCamera::SaveState(int slot)
{
    if (!IsValidSlot(slot))
        return;
    ControlledCameraState& state = m_States[static_cast<std::size_t>(slot)];
    state.m_Orientation = m_Orientation;
    state.m_NearPlane = GetNearPlane();
    state.m_FarPlane = GetFarPlane();
    state.m_Eye = m_Eye;
    state.m_FieldOfView = GetFieldOfView();
    state.m_bValid = true;
}

void CControlledCamera::SetInputDisabled(bool disabled)
{
    m_bInputDisabled = disabled;
    m_bMouseDrag = false;
}

void ControlledCameraTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (CControlledCamera* camera = CControlledCamera::PeekInstance())
        camera->ProcessInput();
}
