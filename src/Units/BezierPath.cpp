/*
 * Builds a chain of cubic Bezier pieces from points given one at a time, each piece overlapping
 * the middle of the one before, and measures each piece by chords. BuildSamples walks the pieces
 * at even distance steps into m_Samples, a CSpline, which answers the public position and length
 * queries. AddPoint and Clear mark the samples stale. The queries rebuild them lazily before use.
 */
#include "Units/BezierPath.h"
#include "Units/VectorHelpers.h"

#include <cmath>


D3DXVECTOR3 BezierPath::Evaluate(const Piece& piece, double t)
{
    const double u = 1.0 - t;
    const double w[4] = {u * u * u, 3.0 * t * u * u, 3.0 * t * t * u, t * t * t};
    double x = 0.0, y = 0.0, z = 0.0;
    for (int i = 0; i < 4; ++i) {
        x += w[i] * piece.m_Control[i].x;
        y += w[i] * piece.m_Control[i].y;
        z += w[i] * piece.m_Control[i].z;
    }
    return D3DXVECTOR3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// Sums 20 chords: 19 between evaluated points, then the last one to control 3. Because a chord
// never exceeds its arc, the result is at most the curve's true length.
float BezierPath::PieceLength(const Piece& piece)
{
    const double h = 1.0 / kLengthSteps;
    float length = 0.0f;
    D3DXVECTOR3 previous = piece.m_Control[0];
    for (int i = 1; i < kLengthSteps; ++i) {
        const D3DXVECTOR3 point = Evaluate(piece, h * i);
        length += PointDistance(previous, point);
        previous = point;
    }
    return length + PointDistance(previous, piece.m_Control[3]);
}

void BezierPath::AddPoint(const D3DXVECTOR3& point)
{
    m_bBuilt = false;
    m_Points.push_back(point);
    const std::size_t n = m_Points.size();
    // Below four points there are no pieces, and the total length stays 0.
    if (n < 4)
        return;
    Piece piece;
    if (n == 4) {
        for (int i = 0; i < 4; ++i)
            piece.m_Control[i] = m_Points[static_cast<std::size_t>(i)];
        piece.m_Start = 0.0f;
    } else {
        // Halve the last piece (de Casteljau) and let the new piece take
        // over from its middle, leaving along the old piece's direction.
        const Piece& last = m_Pieces.back();
        const D3DXVECTOR3 &A = last.m_Control[0], &B = last.m_Control[1], &C = last.m_Control[2],
                          &D = last.m_Control[3];
        // De Casteljau at t = 0.5. s is the old piece's midpoint and r its right half's second
        // control. Starting the new piece with s and r continues the old tangent at s.
        const D3DXVECTOR3 m1 = (A + B) / 2.0f, m2 = (B + C) / 2.0f, m3 = (C + D) / 2.0f;
        const D3DXVECTOR3 q = (m1 + m2) / 2.0f, r = (m2 + m3) / 2.0f, s = (q + r) / 2.0f;
        piece.m_Control[0] = s;
        piece.m_Control[1] = r;
        piece.m_Control[2] = m_Points[n - 2];
        piece.m_Control[3] = m_Points[n - 1];
        // The new piece starts halfway through the old piece's range, and the old piece keeps its
        // end. For example, old 0..10 gives a new start of 5, with 5..10 covered by both pieces.
        piece.m_Start = last.m_End - (last.m_End - last.m_Start) / 2.0f;
    }
    piece.m_End = piece.m_Start + PieceLength(piece);
    m_TotalLength = piece.m_End;
    m_Pieces.push_back(piece);
}

void BezierPath::Clear()
{
    m_Points.clear();
    m_Pieces.clear();
    m_TotalLength = 0.0f;
    m_Samples.Clear();
    m_bBuilt = false;
}

void BezierPath::BuildSamples()
{
    m_Samples.Clear();
    // For example, a total of 30 with 2 pieces and 3 per piece gives step 5. Samples fall at 0, 5,
    // 10, 15 and 20, then the last given point.
    const float step = m_TotalLength / static_cast<float>(m_Pieces.size() * static_cast<std::size_t>(m_SamplesPerPiece));
    if (!m_Pieces.empty() && m_TotalLength > step && step > 0.0f) {
        float d = 0.0f;
        for (;;) {
            D3DXVECTOR3 point;
            if (GetPointAtDistance(d, &point))
                m_Samples.AddPoint(point);
            d += step;
            // Only more than one full step before the end continues; the
            // last given point closes the samples.
            if (!(m_TotalLength - d > step))
                break;
        }
    }
    if (!m_Points.empty())
        m_Samples.AddPoint(m_Points.back());
    m_bBuilt = true;
}

bool BezierPath::GetPointAtDistance(float d, D3DXVECTOR3* out) const
{
    if (m_Points.size() <= 3 || d < 0.0f || d > m_TotalLength)
        return false;
    // Searching from the newest piece lets the later piece win where ranges overlap.
    for (auto it = m_Pieces.rbegin(); it != m_Pieces.rend(); ++it) {
        if (it->m_Start <= d && d <= it->m_End) {
            const float span = it->m_End - it->m_Start;
            // The parameter is proportional to distance within the piece's range. A zero span
            // gives t = 0.
            const double t = span > 0.0f ? (d - it->m_Start) / span : 0.0;
            *out = Evaluate(*it, t);
            return true;
        }
    }
    return false;
}

bool BezierPath::GetPositionByDistance(float d, D3DXVECTOR3* out)
{
    if (!m_bBuilt)
        BuildSamples();
    // On failure the stored direction keeps its previous value.
    if (!m_Samples.GetPositionByDistance(d, out))
        return false;
    m_Direction = m_Samples.GetDirection();
    return true;
}

float BezierPath::GetLength()
{
    if (!m_bBuilt)
        BuildSamples();
    return m_Samples.GetLength();
}

void BezierPath::SetSamplesPerPiece(int count)
{
    // Counts below 1 become 1, and the samples are rebuilt at once.
    m_SamplesPerPiece = count > 0 ? count : 1;
    BuildSamples();
}

void BezierPath::DebugDraw(CDebugInfo* debug, const D3DXCOLOR& colour)
{
    if (!m_bBuilt)
        BuildSamples();
    m_Samples.DebugDraw(debug, colour);
}
