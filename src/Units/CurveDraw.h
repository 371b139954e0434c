// Drawing curves straight through the device, for inspecting them: a line
// between two points, a Catmull-Rom piece as line segments, and a short line
// from a spline point along the spline's direction there.
//
// Each call saves the device states (CResourceManager::PushStates), draws
// untextured, unblended, position-only lines in one colour taken from the
// texture factor with an identity world matrix and no vertex shader, and
// restores the states. Colours are four floats (red, green, blue, alpha),
// each clamped to 0..1. Nothing is drawn without a device.
//
// Thread: the render thread, inside BeginScene / EndScene.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

class CatmullRomSegment;
class CSpline;

void DrawCurveLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float colour[4]);
// segments line segments between samples at fractions 0, 1/segments, ... 1.
void DrawCatmullRomSegment(CatmullRomSegment& piece, int segments, const float colour[4]);
// From point `index` of the spline, length units along the spline's
// direction at that point.
void DrawSplineDirection(CSpline& spline, int index, float length, const float colour[4]);
