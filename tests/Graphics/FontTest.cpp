#include "Graphics/Font.h"
#include "Graphics/ProcessCacheTest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace font_test {

using namespace TestSupport;

namespace {

using FontTest = ProcessCacheTest;

struct RectVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
};

} // namespace

TEST(FontDescriptor, CommonAndCharLines)
{
    Font font;
    font.ParseDescriptor("info face=\"Test\" size=32\n"
                         "common lineHeight=32 base=26 scaleW=256 scaleH=128 pages=1\n"
                         "char id=65 x=16 y=32 width=8 height=16 xoffset=1 yoffset=9 xadvance=10 page=0\n"
                         "char id=300 x=0 y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=10 page=0\n"
                         "char id=66 x=0 y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=10\n"
                         "kerning first=65 second=66 amount=-1\n");
    EXPECT_EQ(font.GetBase(), 20u);
    EXPECT_EQ(font.GetSize(), 20.0f);
    EXPECT_EQ(font.GetLineHeight(), 32u);
    const Font::Glyph& a = font.GetGlyph('A');
    EXPECT_EQ(a.u, 16.0f / 256.0f);
    EXPECT_EQ(a.v, 32.0f / 128.0f);
    EXPECT_EQ(a.dv, 16.0f / 128.0f);
    EXPECT_EQ(a.yOffset, 2.0f);
    EXPECT_EQ(a.xAdvance, 10.0f);
    EXPECT_EQ(font.GetGlyph('B').xAdvance, 0.0f);  // eight fields only
    font.SetSize(40.0f);
    EXPECT_EQ(font.GetScale(), 2.0f);
    EXPECT_EQ(font.GetTextWidth("AA"), 40);
}

TEST_F(FontTest, RectanglesDrawWithTheCachesDeviceAndPutStatesBack)
{
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    Font::DrawRect(nullptr, 30, 20, 10, 40, 1.0f, 0.0f, 0.0f, 0.5f);
    Font::DrawRect(&m_Device, 0, 0, 5, 5, 0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    const CFakeDraw& draw = m_Device.Draws()[0];
    EXPECT_EQ(draw.fvf, 0x44u);
    EXPECT_EQ(draw.primitiveCount, 2u);
    EXPECT_EQ(draw.textures[0], nullptr);
    EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
    EXPECT_EQ(draw.renderStates[D3DRS_CULLMODE], DWORD(D3DCULL_NONE));
    EXPECT_EQ(draw.stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
    // Both rectangles share one pair of buffers.
    EXPECT_EQ(m_Device.CountCalls("CreateVertexBuffer"), 1u);
    RectVertex vertices[4];
    void* data = nullptr;
    ASSERT_EQ(m_Device.Draws()[1].streams[0].buffer->Lock(0, sizeof vertices, &data, D3DLOCK_READONLY), D3D_OK);
    std::memcpy(vertices, data, sizeof vertices);
    m_Device.Draws()[1].streams[0].buffer->Unlock();
    EXPECT_EQ(vertices[3].x, 5.0f);
    EXPECT_EQ(vertices[3].color, 0xFF0000FFu);

    // Managers deleted under the shared buffers (as at shut-down): they are made again.
    m_pCache->NotifyDeviceLost();
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
    Font::DrawRect(nullptr, 0, 0, 5, 5, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(m_Device.Draws().size(), 3u);
    EXPECT_EQ(m_Device.EndScene(), D3D_OK);
}

} // namespace font_test
