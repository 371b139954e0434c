/*
 * The three public drawers differ only in how they gather points; each hands them to DrawLines,
 * which does all the state setup and draws straight from the caller's memory, so no vertex buffer
 * is made or kept between calls.
 */
#include "Units/CurveDraw.h"

#include "Graphics/ResourceManager.h"
#include "Units/Spline.h"

#include <algorithm>
#include <vector>

namespace {

DWORD PackColour(const float colour[4])
{
    // Clamping first keeps every channel in 0..255; the cast truncates, so 0.5 gives 127, not 128.
    auto byte = [](float value) { return DWORD(std::clamp(value, 0.0f, 1.0f) * 255.0f); };
    // Packed as alpha, red, green, blue from the top byte down: {1, 0.5, 0, 1} gives 0xFFFF7F00.
    return (byte(colour[3]) << 24) | (byte(colour[0]) << 16) | (byte(colour[1]) << 8) | byte(colour[2]);
}

void DrawLines(D3DPRIMITIVETYPE type, const std::vector<D3DXVECTOR3>& points, UINT count, const float colour[4])
{
    CResourceManager* cache = CResourceManager::GetInstance();
    IDirect3DDevice9* device = cache ? cache->GetDevice() : nullptr;
    // count is the number of primitives, not points: a line list of two points is 1, and a strip
    // of n + 1 points is n.
    if (!device || count == 0)
        return;
    cache->PushStates();
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, PackColour(colour));
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    cache->SetTransform(D3DTS_WORLD, &identity);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZ);
    device->DrawPrimitiveUP(type, count, points.data(), sizeof(D3DXVECTOR3));
    cache->PopStates();
}

} // namespace

void DrawCurveLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const float colour[4])
{
    DrawLines(D3DPT_LINELIST, {from, to}, 1, colour);
}

void DrawCatmullRomSegment(CatmullRomSegment& piece, int segments, const float colour[4])
{
    if (segments < 1)
        return;
    // segments + 1 samples: with segments 4 the fractions are 0, 0.25, 0.5, 0.75 and 1, drawn as a
    // strip of 4 lines.
    std::vector<D3DXVECTOR3> points(std::size_t(segments) + 1);
    for (int i = 0; i <= segments; ++i)
        piece.GetPositionByFraction(float(i) / float(segments), &points[std::size_t(i)]);
    DrawLines(D3DPT_LINESTRIP, points, UINT(segments), colour);
}

void DrawSplineDirection(CSpline& spline, int index, float length, const float colour[4])
{
    spline.GetLength();
    if (index < 0 || index >= spline.GetPointCount())
        return;
    const CSpline::SplinePoint& point = spline.GetPoint(index);
    D3DXVECTOR3 at;
    // A point whose distance cannot be turned back into a position draws nothing.
    if (!spline.GetPositionByDistance(point.m_Distance, &at))
        return;
    DrawCurveLine(at, at + spline.GetDirection() * length, colour);
}
