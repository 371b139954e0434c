// BezierPath: a chain of cubic Bezier pieces through given points, resampled
// at even distances into a CSpline, which is what gets sampled. The first
// four points make the first piece; every further point splits the last
// piece at its middle and starts a new piece there that runs to the new
// point. The path's length is the resampled spline's length.
//
// Thread: main thread only.
#pragma once

#include "Units/Spline.h"

#include <vector>

class BezierPath
{
public:
    struct Piece
    {
        float m_Start = 0.0f;
        float m_End = 0.0f;
        D3DXVECTOR3 m_Control[4]{};
    };

    static constexpr int kLengthSteps = 20;

    // Appends a point and extends the pieces.
    void AddPoint(const D3DXVECTOR3& point);
    // Removes points, pieces and samples.
    void Clear();
    // Resamples the pieces into the spline.
    void BuildSamples();
    // The point d along the Bezier pieces (overlaps go to the later piece);
    // false without pieces or outside 0 .. total length.
    bool GetPointAtDistance(float d, D3DXVECTOR3* out) const;
    // Builds when needed, then samples the spline; copies its direction.
    bool GetPositionByDistance(float d, D3DXVECTOR3* out);
    float GetLength();
    // Stores the density and rebuilds the samples.
    void SetSamplesPerPiece(int count);
    void DebugDraw(CDebugInfo* debug, const D3DXCOLOR& colour);

    const std::vector<D3DXVECTOR3>& GetPoints() const { return m_Points; }
    const std::vector<Piece>& GetPieces() const { return m_Pieces; }
    float GetTotalLength() const { return m_TotalLength; }
    CSpline& GetSamples() { return m_Samples; }
    const D3DXVECTOR3& GetDirection() const { return m_Direction; }
    bool IsBuilt() const { return m_bBuilt; }

private:
    static D3DXVECTOR3 Evaluate(const Piece& piece, double t);
    static float PieceLength(const Piece& piece);

    std::vector<D3DXVECTOR3> m_Points;
    std::vector<Piece> m_Pieces;
    float m_TotalLength = 0.0f;
    CSpline m_Samples;
    bool m_bBuilt = false;
    int m_SamplesPerPiece = 3;
    D3DXVECTOR3 m_Direction{};
};
