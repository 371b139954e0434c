// BillBoard: texture loading and the screen-space draw (see the header).
#include "SpecialEffects/BillBoard.h"

#include "Graphics/DXUtil.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/TextureUtils.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cctype>

namespace {

// "JPG" or "BMP" as the last three characters, in any case.
bool IsPictureWithoutAlpha(const std::string& name)
{
    // A name shorter than three characters cannot end in a three-letter extension.
    if (name.size() < 3)
        return false;
    std::string tail = name.substr(name.size() - 3);
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return tail == "JPG" || tail == "BMP";
}

} // namespace

BillBoard::BillBoard(IDirect3DDevice9* device, const std::string& textureName, unsigned size,
                     const D3DXMATRIX& placement, bool alphaFromLuminance)
    : m_Placement(placement), m_Size(size), m_Vertices(4), m_Indices{0, 1, 2, 3, 2, 1}, m_pDevice(device)
{
    // The texture is always requested as A8R8G8B8, so it has an alpha channel for
    // SetAlphaFromLuminance to fill.
    m_pTexture = DXUtil::LoadTextureFromStorage(textureName.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT,
                                                D3DFMT_A8R8G8B8);
    if (!m_pTexture) {
        LogPrintf(&g_Log, "Error: Failed to load billboard texture \"%s\".\n", textureName.c_str());
        // If loading fails, m_pTexture stays null. Render2D then draws nothing, and the destructor
        // has nothing to release.
        return;
    }
    // Only JPG and BMP names get alpha from brightness. Other formats keep the alpha they carry.
    if (alphaFromLuminance && IsPictureWithoutAlpha(textureName))
        SetAlphaFromLuminance(m_pTexture);
}

BillBoard::~BillBoard()
{
    if (m_pTexture) {
        // The resource manager's total of loaded texture memory is lowered by this texture's size
        // before the reference is released, balancing what the load added.
        CResourceManager::GetInstance()->RemoveLoadedTextureMemory(GetTextureMemorySize(m_pTexture));
        m_pTexture->Release();
    }
}

void BillBoard::BuildVertices()
{
    // Half the edge length. For example, a size of 64 puts each corner 32 pixels along each axis
    // from the centre.
    const float h = float(m_Size) / 2.0f;
    // Corner (−h, −h) takes texture coordinate (0, 0) and corner (h, h) takes (1, 1). The indices
    // 0 1 2 and 3 2 1 make two triangles over the four corners, and culling is off, so their
    // winding does not matter.
    const D3DXVECTOR3 corners[4] = {{-h, -h, 0.0f}, {-h, h, 0.0f}, {h, -h, 0.0f}, {h, h, 0.0f}};
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    const D3DXVECTOR3 axis(0.0f, 0.0f, 1.0f);
    D3DXMATRIX rotation;
    // The rotation about the screen normal is applied before the translation, so the square turns
    // about its own centre.
    D3DXMatrixRotationAxis(&rotation, &axis, m_Rotation);
    for (int i = 0; i < 4; ++i) {
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &corners[i], &rotation);
        Vertex& v = m_Vertices[std::size_t(i)];
        // Only the placement's translation row is used. Its rotation and scale do not affect the
        // square.
        v.x = p.x + m_Placement._41;
        v.y = p.y + m_Placement._42;
        // z of 0 and rhw of 1 make these screen-space vertices that the pipeline does not
        // transform.
        v.z = 0.0f;
        v.rhw = 1.0f;
        v.diffuse = 0xFFFFFFFF;
        v.specular = 0xFF000000;
        v.u = uv[i][0];
        v.v = uv[i][1];
    }
}

void BillBoard::Render2D()
{
    // The vertices are rebuilt on every draw, so changes to m_Placement, the size or the rotation
    // take effect without any other call.
    if (!m_bEnabled || !m_pTexture || !m_pDevice)
        return;
    BuildVertices();
    CResourceManager* cache = CResourceManager::GetInstance();
    // Every state set through the cache between PushStates and PopStates is put back afterwards.
    // The texture, FVF and shaders are set on the device directly.
    cache->PushStates();
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    // Output alpha is the texture's alpha times the factor's alpha, m_Alpha / 255. Colour is the
    // texel unchanged.
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    cache->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    cache->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    cache->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // For example, an m_Alpha of 128 gives the factor 0x80FFFFFF, which halves every texel's
    // alpha.
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD(m_Alpha) << 24) | 0x00FFFFFF);
    m_pDevice->SetTexture(0, m_pTexture);
    // Turning stage 1 off stops any later stage from changing what stage 0 produced.
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // SRCALPHA with ONE adds colour × alpha to the target. Black or transparent texels therefore
    // leave the picture unchanged.
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    cache->SetRenderState(D3DRS_ZENABLE, m_bDepthTest ? TRUE : FALSE);
    // Depth is tested only when m_bDepthTest is set and is never written, so the billboard hides
    // nothing drawn after it.
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    cache->SetTransform(D3DTS_WORLD, &identity);
    m_pDevice->SetFVF(kFVF);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    // Four vertices and two triangles with 16-bit indices are drawn straight from memory.
    m_pDevice->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, m_Indices.data(), D3DFMT_INDEX16,
                                      m_Vertices.data(), sizeof(Vertex));
    cache->PopStates();
}
