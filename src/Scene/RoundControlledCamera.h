// CRoundControlledCamera: the free camera's orbiting variant. The eye
// circles a centre about an axis and always looks at the centre:
//   left button + mouse        turn about the axis (x) and over it (y); the
//                              cursor is hidden and kept in the box 10-400
//                              (put back to 200, 200 when it leaves)
//   Left / Right arrows        turn about the axis by 0.01 rad
//   Up / Down, Delete / PgDn   the orbit angle (between the axis and the
//                              centre-to-eye line) by 0.01 rad
//   End / Insert               100 units nearer to / farther from the centre
//   Ctrl+digit / Shift+digit / digit   save / empty / restore a slot, which
//                              here also holds centre, axis, orbit angle and
//                              both planes
// The orbit angle stays within 30 and 120 degrees. It shares the free
// camera's process-wide holder, states file and 20 ms input timer: making
// one replaces the other.
//
// Thread: main thread only, like the free camera.
#pragma once

#include "Scene/ControlledCamera.h"

class CRoundControlledCamera : public CControlledCamera
{
public:
    static constexpr float kMinOrbitAngle = 0.5235988f;  // pi/6
    static constexpr float kMaxOrbitAngle = 2.0943952f;  // 2 pi/3
    static constexpr float kKeyTurn = 0.01f;              // radians per step
    static constexpr float kKeyDistance = 100.0f;         // units per step
    static constexpr float kDragTurnPerPixel = 0.005f;    // radians
    static constexpr LONG kCursorBoxMin = 10;
    static constexpr LONG kCursorBoxMax = 400;
    static constexpr LONG kCursorBoxCentre = 200;

    // Centre (0, 0, 0), axis (0, 1, 0), eye (0, 0, 20000), looking at the centre.
    CRoundControlledCamera();

    // The process-wide camera when it is an orbiting one; otherwise a new
    // orbiting camera (its slots read from the states file) replaces
    // whatever camera was held. source is not used: the orbit starts at its
    // defaults.
    static CRoundControlledCamera* GetInstance(Camera* source);

    void ProcessInput() override;
    // The free camera's keys, Delete and Page Down.
    bool IsControlKey(unsigned virtualKey) override;
    // Also centre, axis, orbit angle and both planes.
    void LoadState(int slot) override;
    void SaveState(int slot) override;

    // Moves the orbit; the eye keeps its distance and the view turns to the centre.
    void SetCenter(const D3DXVECTOR3& centre);
    // A zero axis is refused.
    void SetAxis(const D3DXVECTOR3& axis);
    // Sets the angle between the axis and the centre-to-eye line (clamped).
    void SetOrbitAngle(float angle);
    const D3DXVECTOR3& GetCenter() const { return m_Center; }
    const D3DXVECTOR3& GetAxis() const { return m_Axis; }
    float GetOrbitAngle() const;

private:
    // Turns the eye about the axis through the centre.
    void TurnAboutAxis(float angle);
    // Orientation: forward to the centre, up along the axis.
    void Aim();
    void Drag(bool dragging, LONG dx, LONG dy);

    D3DXVECTOR3 m_Center{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Axis{0.0f, 1.0f, 0.0f};
    bool m_bDragging = false;
};
