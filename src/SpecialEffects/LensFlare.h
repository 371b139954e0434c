// LensFlare: one element of the sun's lens flares, a BillBoard (owned) with
// its size, its place on the line from the sun through the screen centre
// (0 at the sun, 1 at the opposite point, beyond 1 further on) and its alpha.
//
// Thread: main rendering thread only.
#pragma once

#include "SpecialEffects/BillBoard.h"

#include <memory>
#include <string>

class LensFlare
{
public:
    // Takes over the billboard (may be null: the element then draws nothing).
    explicit LensFlare(BillBoard* billBoard);
    // Builds the billboard from the texture name directly.
    LensFlare(IDirect3DDevice9* device, const std::string& textureName, int size, float position,
              bool alphaFromLuminance);

    // Element and billboard size in pixels.
    void SetSize(int size);
    int GetSize() const { return m_Size; }
    void SetPosition(float position) { m_Position = position; }
    float GetPosition() const { return m_Position; }
    void SetAlpha(float alpha) { m_Alpha = alpha; }
    float GetAlpha() const { return m_Alpha; }
    BillBoard* GetBillBoard() const { return m_pBillBoard.get(); }
    void Render();

private:
    std::unique_ptr<BillBoard> m_pBillBoard;
    int m_Size = 0;
    float m_Position = 0.0f;
    float m_Alpha = 1.0f;
};
