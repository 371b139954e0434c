// ArcBallController: turns and moves an object with the mouse, for viewers
// and tools (the screensaver itself has no mouse control).
//
// Rotation (left button): the window shows a sphere of the given radius
// (a fraction of half the window's size) centred in the client area. The
// point grabbed when the button goes down stays under the cursor while it
// moves: each mouse move turns the object by the shortest arc from the
// previous sphere point to the current one. Outside the sphere's outline the
// cursor maps to the nearest point of the outline, so dragging there turns
// about the view axis.
// Translation: the right button moves the object in x (right) and y (up),
// the middle button in z (moving the mouse up pushes it away), by twice
// (five times for z) the cursor's movement over the window's size, times the
// translation scale.
//
// Matrices are row-vector (v * M) and left-handed as everywhere in the
// program: the object's world matrix is GetRotationMatrix() *
// GetTranslationMatrix() for a view that looks along +z with +y up, so the
// sphere's front (toward the viewer) lies at -z there.
//
// Thread: the window's thread. All state is in the object, so two
// controllers on two windows do not steer each other.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Platform/WindowMessages.h"

class ArcBallController
{
public:
    // Identity rotation and translation, no window (width, height, radius and
    // translation scale 0), not dragging.
    ArcBallController();

    // The client area's size in pixels and the sphere's radius as a fraction
    // of half that size (1: the sphere touches the nearer edges).
    void SetWindow(int width, int height, float radius);
    // World units the object moves when the cursor crosses half the window.
    void SetTranslationScale(float scale) { m_fRadiusTranslation = scale; }

    // The point of the unit sphere under client pixel (x, y): x to the right,
    // y up, z toward the viewer (0 on the outline and outside it). Without a
    // window size or radius, the sphere's centre (0, 0, 1).
    D3DXVECTOR3 MapToSphere(int x, int y) const;

    // Takes WM_LBUTTONDOWN/UP, WM_RBUTTONDOWN, WM_MBUTTONDOWN and WM_MOUSEMOVE
    // (client coordinates in lParam, buttons in wParam). True when the
    // message was used; every other message is left to the caller.
    bool OnMouseMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Accumulated rotation since construction, as a matrix and a quaternion.
    const D3DXMATRIX& GetRotationMatrix() const { return m_matRotation; }
    const D3DXQUATERNION& GetQuaternion() const { return m_qNow; }
    // The rotation of the last step of the drag.
    const D3DXMATRIX& GetRotationDeltaMatrix() const { return m_matRotationDelta; }
    // Accumulated translation, and that of the last move.
    const D3DXMATRIX& GetTranslationMatrix() const { return m_matTranslation; }
    const D3DXMATRIX& GetTranslationDeltaMatrix() const { return m_matTranslationDelta; }
    // True between a left button down and up.
    bool IsBeingDragged() const { return m_bDrag; }

private:
    void RotateTo(int x, int y);
    void Translate(int x, int y, bool depth);

    int m_iWidth = 0;
    int m_iHeight = 0;
    float m_fRadius = 0.0f;
    float m_fRadiusTranslation = 0.0f;
    D3DXQUATERNION m_qDown;  // at the start of the drag
    D3DXQUATERNION m_qNow;
    D3DXMATRIX m_matRotation;
    D3DXMATRIX m_matRotationDelta;
    D3DXMATRIX m_matTranslation;
    D3DXMATRIX m_matTranslationDelta;
    bool m_bDrag = false;
    D3DXVECTOR3 m_vDown{0.0f, 0.0f, 1.0f};  // sphere point at the start of the step
    int m_iLastX = 0;                       // cursor at the last translation step
    int m_iLastY = 0;
};
