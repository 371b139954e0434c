// Small scene-node messages and matrix checks for the node tests.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Scene/Scene.pb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SceneNodeFixtures
{

// Fills a D3DX translation matrix; NodeMessage uses it so that key frame i sits at (10 i, 0, 0).
inline D3DXMATRIX Translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

inline void SetMatrix(ScenePack::Matrix* out, const D3DXMATRIX& m)
{
    // The values are cleared first, so calling this twice leaves 16 values rather than 32.
    out->clear_values();
    // Reads the 16 floats from _11 onward in row order (_11, _12, … _44), which relies on
    // D3DXMATRIX keeping its elements contiguous.
    const float* values = &m._11;
    for (int k = 0; k < 16; ++k)
        out->add_values(values[k]);
}

// A package node with one key frame per time, frame i translated to
// (10 i, 0, 0).
inline ScenePack::ObjectProperties NodeMessage(const std::string& name, const std::vector<int>& timesMs = {0},
                                               int animTimeEnd = 0)
{
    ScenePack::ObjectProperties message;
    message.set_name(name);
    message.set_animtimestart(0);
    message.set_animtimeend(animTimeEnd);
    // For example, timesMs {0, 100, 250} gives three frames at times 0, 100 and 250 ms, translated
    // to x 0, 10 and 20.
    for (std::size_t i = 0; i < timesMs.size(); ++i)
    {
        ScenePack::MatrixFrame* frame = message.add_matrixframe();
        frame->set_time(timesMs[i]);
        SetMatrix(frame->mutable_matrix(), Translation(10.0f * static_cast<float>(i), 0.0f, 0.0f));
    }
    return message;
}

inline ::testing::AssertionResult MatricesNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected,
                                               float tolerance = 1e-4f)
{
    // Stops at the first element off by more than tolerance and names it as _rc with a 1-based row
    // and column, so m[2][3] is reported as "_34".
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(actual.m[r][c] - expected.m[r][c]) > tolerance)
                return ::testing::AssertionFailure()
                       << "element _" << r + 1 << c + 1 << " is " << actual.m[r][c] << ", expected "
                       << expected.m[r][c];
    return ::testing::AssertionSuccess();
}

}  // namespace SceneNodeFixtures
