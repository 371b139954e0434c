// BillBoard: a textured square drawn in screen space (pre-transformed
// vertices), centred at the x and y of its placement, turned about the
// screen normal by its rotation, blended additively with its alpha.
//
// The texture comes from the main storage as A8R8G8B8; with the
// alpha-from-luminance flag a JPG or BMP picture gets alpha = brightness
// (black = transparent). A billboard whose texture could not be loaded
// draws nothing (an untextured square would add a white block).
//
// Thread: main rendering thread only.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <cstdint>
#include <string>
#include <vector>

class BillBoard
{
public:
    // Position, colours and one texture set; FVF 0x1C4, 32 bytes.
    struct Vertex
    {
        float x = 0.0f, y = 0.0f, z = 0.0f, rhw = 1.0f;
        D3DCOLOR diffuse = 0;
        D3DCOLOR specular = 0;
        float u = 0.0f, v = 0.0f;
    };
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

    // size: edge length in pixels. placement: only its x and y (fourth row)
    // are used, as the centre in render-target pixels.
    BillBoard(IDirect3DDevice9* device, const std::string& textureName, unsigned size, const D3DXMATRIX& placement,
              bool alphaFromLuminance);
    virtual ~BillBoard();
    BillBoard(const BillBoard&) = delete;
    BillBoard& operator=(const BillBoard&) = delete;

    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetSize(unsigned size) { m_Size = size; }
    unsigned GetSize() const { return m_Size; }
    void SetPlacement(const D3DXMATRIX& placement) { m_Placement = placement; }
    // Radians about the screen normal.
    void SetRotation(float radians) { m_Rotation = radians; }
    float GetRotation() const { return m_Rotation; }
    IDirect3DTexture9* GetTexture() const { return m_pTexture; }
    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }

    // Fills the four vertices for the current placement, size and rotation.
    void BuildVertices();
    // Draws the square inside a push and pop of the state cache; nothing
    // while disabled or without a texture.
    void Render2D();

    // Open for the lens flares, which set them before every draw.
    D3DXMATRIX m_Placement;
    BYTE m_Alpha = 255;
    bool m_bDepthTest = false;

private:
    IDirect3DTexture9* m_pTexture = nullptr;
    bool m_bEnabled = true;
    unsigned m_Size = 0;
    float m_Rotation = 0.0f;
    std::vector<Vertex> m_Vertices;
    std::vector<std::uint16_t> m_Indices;
    IDirect3DDevice9* m_pDevice = nullptr;
};
