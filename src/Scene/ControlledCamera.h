// CControlledCamera: the free camera a user steers with keyboard and mouse
// (the tuning screen's "ControlledCamera" and the debug fly-through).
//
// One process-wide camera, made by the first GetInstance from the camera that
// is current then; the caller installs it as the scene's current camera.
// Input is sampled every 20 ms by a timer of the main thread's message loop,
// independently of the frame rate:
//   arrows (or W A S D in letter-key mode)  move forward/back and strafe
//   End / Insert (R / F)                    move up / down
//   left or middle button + mouse           look (middle also orbits the
//                                           selected object or the origin)
//   right button + mouse                    pan
//   wheel                                   move forward/back
//   Caps Lock on                            every move (not the look) x 0.2
//   Ctrl+digit / Shift+digit / digit        save / empty / restore a slot
// Slots persist in "ControlledCameraStates.bin" (see ControlledCameraState.h),
// read once at creation and written when the camera is destroyed.
//
// The camera keeps its eye and orientation in a Y-up frame of its own and
// converts to the scene's Z-up frame when it builds its view and world
// matrices.
//
// Thread: main thread only; the timer callback runs inside the message loop.
#pragma once

#include "Platform/WinTypes.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCameraState.h"

#include <memory>

// Where the camera reads keys, cursor and mouse. The default reads the
// platform layer; tests install a fake.
class IControlledCameraInput
{
public:
    virtual ~IControlledCameraInput() = default;

    // The desktop key state of a virtual key: bit 15 while down, bit 0 the
    // toggle (Caps Lock).
    virtual std::int16_t GetKeyState(int virtualKey) = 0;
    // Cursor position in desktop pixels; false when unknown.
    virtual bool GetCursorPos(POINT* point) = 0;
    virtual void SetCursorPos(int x, int y) = 0;
    // The window's rectangle in desktop pixels; false for no such window.
    virtual bool GetWindowRect(HWND window, RECT* rect) = 0;
    // Reads the relative mouse and adds its x, y and wheel movement to
    // totals (x, y, wheel, spare). False when the read failed (the totals
    // stay as they were).
    virtual bool PollMouse(LONG totals[4]) = 0;
    // Shows or hides the mouse cursor (the orbiting camera hides it while
    // dragging). Inputs without a cursor of their own ignore it.
    virtual void SetCursorVisible(bool visible) {}
};

class CControlledCamera : public Camera
{
public:
    static constexpr const char* kObjectName = "ControlledCamera";

    // Field of view pi/3, near 2, far 70000, every speed at its default, all
    // slots empty. Does not read the states file (GetInstance does).
    CControlledCamera();
    // Writes the states file when saving on destruction is on (the default).
    ~CControlledCamera() override;

    //--- The process-wide camera ----------------------------------------------------------

    // The camera; on the first call (or the first after DestroyInstance) it
    // is created from source (may be null; ignored once the camera exists),
    // its slots read from the states file, and the 20 ms input timer started.
    static CControlledCamera* GetInstance(Camera* source);
    // The camera if it exists, else null.
    static CControlledCamera* PeekInstance();
    // Deletes the camera now (writing its states) instead of at process exit.
    static void DestroyInstance();

    // The input the cameras read; null restores the platform's. Not owned.
    static void SetInputSource(IControlledCameraInput* input);
    // The mouse totals (x, y, wheel, spare) every camera step adds its
    // reading to; each camera measures its movement against its own copy,
    // which starts at zero.
    static const LONG* GetMouseTotals();

    //--- Camera -------------------------------------------------------------------------

    // The eye; with swizzle YZ a process-wide (eye.x, eye.z, eye.y) that the
    // next call overwrites.
    const D3DXVECTOR3* GetPosition() const override;
    // As Camera::Apply, with the view this camera builds.
    void Apply(void* context) override;
    // eye := position as given (no swizzle); the view follows at the next
    // UpdateViewMatrix.
    void SetPosition(const D3DXVECTOR3& position) override;
    // view := inverse(orientation x translation(eye) x Y-up-to-Z-up), with
    // reflection mode as Camera; world := translation(eye.x, eye.z, eye.y).
    void UpdateViewMatrix() override;

    //--- Input --------------------------------------------------------------------------

    // One input step (normally every 20 ms from the timer).
    virtual void ProcessInput();
    // Whether a key press belongs to this camera (so the screensaver does not
    // end on it): 255, the digits, the mouse buttons, Shift, Ctrl, Caps Lock,
    // End, the arrows, Insert, and in letter-key mode A D F R S W.
    virtual bool IsControlKey(unsigned virtualKey);
    // out[0] = source pitch + pi/2, out[1] = source yaw (from creation).
    virtual void GetAngles(float out[2]);

    // Move speeds (units per input step; only forward/back is used for every
    // move) and rotation speeds (stored only).
    void SetInputParameters(float forwardBack, float leftRight, float upDown, float yaw, float pitch, float roll);
    float GetForwardBackMoveSpeed() const { return m_ForwardBackMoveSpeed; }
    float GetLeftRightMoveSpeed() const { return m_LeftRightMoveSpeed; }
    float GetUpDownMoveSpeed() const { return m_UpDownMoveSpeed; }

    // Restores eye, orientation and a positive field of view of a valid
    // slot (not the planes). Slots outside 0-9 are ignored.
    virtual void LoadState(int slot);
    // Stores orientation, planes, eye and field of view and marks the slot valid.
    virtual void SaveState(int slot);
    const ControlledCameraState& GetState(int slot) const { return m_States[static_cast<std::size_t>(slot)]; }
    const ControlledCameraStates& GetStates() const { return m_States; }
    // Reads the slots from the file (see ReadControlledCameraStates).
    bool ReadStates(const std::filesystem::path& path);

    // Input disabled: the step only tracks the mouse. Also ends a drag.
    void SetInputDisabled(bool disabled);
    // The window the cursor must be over for input to count; null: anywhere.
    void SetWindow(HWND window) { m_hWindow = window; }
    void SetLetterKeys(bool on) { m_bLetterKeys = on; }
    void SetSaveStatesOnDestruction(bool on) { m_bSaveStatesOnDestruction = on; }

    const D3DXVECTOR3& GetEye() const { return m_Eye; }
    const D3DXMATRIX& GetOrientation() const { return m_Orientation; }
    void SetOrientation(const D3DXMATRIX& orientation) { m_Orientation = orientation; }

protected:
    // Makes camera the process-wide one (deleting the previous), arranges its
    // deletion at exit and starts the input timer once.
    static void Install(std::unique_ptr<CControlledCamera> camera);
    bool IsDown(int virtualKey);
    static IControlledCameraInput& Input();
    // The first part of every input step: with a window and the cursor
    // outside it, or with input disabled, the mouse is only tracked and the
    // answer is false. Otherwise the mouse movement since this camera's
    // last step (x, y, wheel) and true.
    bool SampleMouse(LONG* dx, LONG* dy, LONG* dwheel);
    // Ctrl+digit saves, Shift+digit empties, a digit alone restores.
    void ProcessStateKeys();
    ControlledCameraState& State(int slot) { return m_States[static_cast<std::size_t>(slot)]; }

private:
    void InitFromSource(Camera* source);
    D3DXVECTOR3 Forward() const;
    void Look(LONG dx, LONG dy, bool orbit);
    void PinCursor(bool dragging);

    bool m_bSaveStatesOnDestruction = true;
    D3DXVECTOR3 m_Eye{0.0f, 0.0f, 0.0f};
    D3DXMATRIXA16 m_Orientation;
    float m_Angles[2] = {0.0f, 0.0f};
    float m_ForwardBackMoveSpeed = 40.0f;
    float m_LeftRightMoveSpeed = 40.0f;
    float m_UpDownMoveSpeed = 40.0f;
    float m_YawRotationSpeed = 0.0001f;
    float m_PitchRotationSpeed = 0.0001f;
    float m_RollRotationSpeed = 0.0001f;
    ControlledCameraStates m_States{};
    bool m_bLetterKeys = false;
    LONG m_LastMouse[4] = {0, 0, 0, 0};
    bool m_bInputDisabled = false;
    HWND m_hWindow = nullptr;
};

// The input timer's callback: one ProcessInput of the camera when it exists.
void ControlledCameraTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD milliseconds);
