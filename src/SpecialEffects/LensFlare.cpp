// LensFlare: one flare element (see the header).
#include "SpecialEffects/LensFlare.h"

// Wraps one owned BillBoard with a size, a place on the flare line and an alpha; SetSize forwards
// to the billboard, and Render draws it in screen space when there is one.
LensFlare::LensFlare(BillBoard* billBoard) : m_pBillBoard(billBoard)
{
}

LensFlare::LensFlare(IDirect3DDevice9* device, const std::string& textureName, int size, float position,
                     bool alphaFromLuminance)
    : m_Position(position)
{
    D3DXMATRIX placement;
    D3DXMatrixIdentity(&placement);
    // A negative size reaches the billboard as 0, while m_Size keeps the value as given.
    m_pBillBoard = std::make_unique<BillBoard>(device, textureName, unsigned(size > 0 ? size : 0), placement,
                                               alphaFromLuminance);
    m_Size = size;
}

void LensFlare::SetSize(int size)
{
    m_Size = size;
    if (m_pBillBoard)
        m_pBillBoard->SetSize(unsigned(size > 0 ? size : 0));
}

void LensFlare::Render()
{
    if (m_pBillBoard)
        m_pBillBoard->Render2D();
}
