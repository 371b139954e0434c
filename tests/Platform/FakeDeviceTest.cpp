/*
 * Exercises the test-support fake Direct3D 9 device and factory: setters are recorded as call
 * texts and read back by getters from the fake's own state, bindings and getters hold COM
 * references, scripted results, device loss and Reset follow the lost/not-reset sequence, locks,
 * draws, clears and read-back work on plain memory, and the factory serves scripted adapters and
 * device creation. Each test builds its own CFakeDevice or CFakeDirect3D, so no state carries from
 * one test to the next. The inspection calls (CallTexts, LiveObjects, ResetBlockers, Draws,
 * Devices) read the fake's records after the calls under test have run.
 */
#include "support/FakeDevice.h"
#include "support/FakeDirect3D.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>

namespace fake_device_test {

using namespace TestSupport;

namespace {

// Builds a row-major D3DMATRIX that translates by (x, y, z): an identity diagonal with the offset
// in the fourth row, where Direct3D's row-vector convention keeps translation. The
// zero-initialisation leaves every other element zero.
D3DMATRIX Translation(float x, float y, float z)
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

} // namespace

TEST(FakeDevice, RecordsCallsAndAnswersGettersFromItsState)
{
    CFakeDevice dev;
    DWORD value = 0;
    // Starting values are the device's documented ones, not zero.
    ASSERT_EQ(dev.GetSamplerState(3, D3DSAMP_MAXANISOTROPY, &value), D3D_OK);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(dev.GetRenderState(D3DRS_ZENABLE, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DZB_TRUE));

    // Empties the call record, so the expected list below holds only the calls made after this
    // point and none of the getters above.
    dev.ClearCalls();
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    const D3DMATRIX world = Translation(1, 2, 3);
    dev.SetTransform(D3DTS_WORLD, &world);
    const float plane[4] = {0, 1, 0, -2};
    dev.SetClipPlane(0, plane);
    // Calls appear in the order made. The expected texts come from FakeCallText, so they match the
    // fake's own formatting of enums, numbers and the matrix pointer; the clip plane's array is
    // spelled out as its four floats.
    EXPECT_EQ(dev.CallTexts(), (std::vector<std::string>{
                                   FakeCallText("SetRenderState", D3DRS_ALPHABLENDENABLE, TRUE),
                                   FakeCallText("SetTextureStageState", 1u, D3DTSS_COLOROP, D3DTOP_MODULATE2X),
                                   FakeCallText("SetTransform", D3DTS_WORLD, &world),
                                   "SetClipPlane(0, [0, 1, 0, -2])",
                               }));

    // The getters answer from the state the setters just wrote, not from the call record.
    ASSERT_EQ(dev.GetRenderState(D3DRS_ALPHABLENDENABLE, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(TRUE));
    ASSERT_EQ(dev.GetTextureStageState(1, D3DTSS_COLOROP, &value), D3D_OK);
    EXPECT_EQ(value, DWORD(D3DTOP_MODULATE2X));
    D3DMATRIX m{};
    ASSERT_EQ(dev.GetTransform(D3DTS_WORLD, &m), D3D_OK);
    // Translation(1, 2, 3) put the y offset 2 in _42.
    EXPECT_EQ(m._42, 2.0f);
    ASSERT_EQ(dev.GetTransform(D3DTS_TEXTURE3, &m), D3D_OK);
    EXPECT_EQ(m._11, 1.0f);  // never set: identity
    float back[4] = {};
    // back[3] is the plane's constant term, -2 in the array set above.
    ASSERT_EQ(dev.GetClipPlane(0, back), D3D_OK);
    EXPECT_EQ(back[3], -2.0f);

    // Lights: an index enabled before it was set gets the default light.
    D3DLIGHT9 light{};
    // Before LightEnable, index 4 holds no light at all, so GetLight refuses it.
    EXPECT_EQ(dev.GetLight(4, &light), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev.LightEnable(4, TRUE), D3D_OK);
    ASSERT_EQ(dev.GetLight(4, &light), D3D_OK);
    // The light created by enabling an unset index is directional and points along +z.
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Direction.z, 1.0f);

    // Bad numbers are refused and change nothing.
    EXPECT_EQ(dev.SetRenderState(D3DRENDERSTATETYPE(10), 1), D3DERR_INVALIDCALL);
    // Stage 8 lies past the eight texture stages 0..7.
    EXPECT_EQ(dev.SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
}

TEST(FakeDevice, BindingsHoldReferencesAndGettersAddOne)
{
    CFakeDevice dev;
    IDirect3DTexture9* texture = nullptr;
    // Levels 0 asks for the full chain: 64x32 halves through 64, 32, 16, 8, 4, 2, 1 on its larger
    // side, seven levels.
    ASSERT_EQ(dev.CreateTexture(64, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 7u);
    ASSERT_EQ(dev.SetTexture(2, texture), D3D_OK);
    // The creator's reference plus the one the binding takes.
    EXPECT_EQ(FakeRefCount(texture), 2u);

    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(dev.GetTexture(2, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    // GetTexture adds a reference for the caller, bringing the count to 3; the Release below takes
    // it back to 2.
    EXPECT_EQ(FakeRefCount(texture), 3u);
    bound->Release();

    // A level surface shares the texture's count.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    // After the Release above the count was 2; the level's reference lands on the texture itself
    // and makes it 3.
    EXPECT_EQ(FakeRefCount(texture), 3u);
    level->Release();

    texture->Release();
    // With the creator's reference gone only the device's binding keeps the texture alive; it is
    // the first texture this device made.
    EXPECT_EQ(dev.LiveObjects(), (std::vector<std::string>{"Texture#1"}));  // still bound
    dev.SetTexture(2, nullptr);
    // Clearing the slot drops the last reference, so no object is live.
    EXPECT_TRUE(dev.LiveObjects().empty());
    EXPECT_EQ(dev.GetTexture(2, &bound), D3D_OK);
    // An empty slot answers D3D_OK with a null pointer.
    EXPECT_EQ(bound, nullptr);

    // Releasing what one does not hold is a fault of the caller.
    IDirect3DSurface9* depth = nullptr;
    // The getter adds the caller's reference; unbinding then drops the device's, so the caller
    // holds the last one and Release returns 0.
    ASSERT_EQ(dev.GetDepthStencilSurface(&depth), D3D_OK);
    dev.SetDepthStencilSurface(nullptr);
    EXPECT_EQ(depth->Release(), 0u);
    // The object stays reachable after its count reaches zero, so the second Release is reported
    // as one nonfatal test failure whose message contains the given text, which
    // EXPECT_NONFATAL_FAILURE requires.
    EXPECT_NONFATAL_FAILURE(depth->Release(), "without a reference");
}

TEST(FakeDevice, ScriptedResultsDeviceLossAndReset)
{
    CFakeDevice dev;
    // A scripted result answers the next call of that name once; the retry below gets the fake's
    // normal answer.
    dev.ScriptResult("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    IDirect3DTexture9* target = nullptr;
    EXPECT_EQ(dev.CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3DERR_OUTOFVIDEOMEMORY);
    // On failure the out pointer is left null.
    EXPECT_EQ(target, nullptr);
    ASSERT_EQ(dev.CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);

    // While lost, TestCooperativeLevel, Present and Reset all report DEVICELOST, so no Reset can
    // succeed in this state.
    dev.SetLost(D3DERR_DEVICELOST);
    EXPECT_EQ(dev.TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev.Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = FakePresentParameters(800, 600);
    EXPECT_EQ(dev.Reset(&pp), D3DERR_DEVICELOST);

    // Once the device reports NOTRESET, Reset becomes possible. Lighting is turned off here so the
    // check after Reset shows whether the starting render states came back.
    dev.SetLost(D3DERR_DEVICENOTRESET);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    // A default-pool texture still alive holds the reset back.
    EXPECT_EQ(dev.Reset(&pp), D3DERR_INVALIDCALL);
    // The blocker is the render target created by the second CreateTexture call; the scripted
    // failure made no object, so that texture is still numbered 1.
    EXPECT_EQ(dev.ResetBlockers(), "Texture#1");
    // A refused Reset leaves the device waiting for a Reset.
    EXPECT_EQ(dev.TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    target->Release();
    ASSERT_EQ(dev.Reset(&pp), D3D_OK);
    EXPECT_EQ(dev.TestCooperativeLevel(), D3D_OK);
    DWORD lighting = 0;
    dev.GetRenderState(D3DRS_LIGHTING, &lighting);
    // Reset restored lighting to TRUE, undoing the FALSE set before it.
    EXPECT_EQ(lighting, DWORD(TRUE));
    D3DVIEWPORT9 vp{};
    dev.GetViewport(&vp);
    // The viewport now covers the new 800x600 back buffer.
    EXPECT_EQ(vp.Width, 800u);

    // ValidateDevice: scripted, then decided by the test's rule.
    DWORD passes = 0;
    // The scripted result answers the next call, before any validator exists.
    dev.ScriptResult("ValidateDevice", D3DERR_UNSUPPORTEDCOLOROPERATION);
    EXPECT_EQ(dev.ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
    dev.SetValidator([](const CFakeDevice& d) {
        return d.StageStateValue(0, D3DTSS_COLOROP) == D3DTOP_BLENDFACTORALPHA ? D3DERR_UNSUPPORTEDCOLOROPERATION
                                                                              : D3D_OK;
    });
    // The validator reads the device's live stage states; with stage 0's colour operation not yet
    // BLENDFACTORALPHA it accepts, reporting one pass.
    EXPECT_EQ(dev.ValidateDevice(&passes), D3D_OK);
    EXPECT_EQ(passes, 1u);
    dev.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
    // The same validator now sees BLENDFACTORALPHA on stage 0 and refuses.
    EXPECT_EQ(dev.ValidateDevice(&passes), D3DERR_UNSUPPORTEDCOLOROPERATION);
}

TEST(FakeDevice, LocksFollowLockabilityAndCatchMisuse)
{
    CFakeDevice dev;
    IDirect3DTexture9* managed = nullptr;
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(dev.CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    ASSERT_EQ(dev.CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    RECT rect = {4, 2, 8, 4};
    ASSERT_EQ(managed->LockRect(0, &locked, &rect, 0), D3D_OK);
    // Pitch is the full row, 8 texels of 4 bytes, while pBits points at the rect's corner (4, 2),
    // as the Pixel32 check below confirms.
    EXPECT_EQ(locked.Pitch, 32);
    const DWORD texel = 0xFF112233;
    std::memcpy(locked.pBits, &texel, 4);
    // A level that is already locked cannot be locked again until UnlockRect.
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    // CFakeTexture exposes the level's memory, where the texel written through the rect lock
    // appears at (4, 2).
    EXPECT_EQ(dynamic_cast<CFakeTexture*>(managed)->Level(0)->Pixel32(4, 2), texel);
    // A default-pool render target cannot be locked, so the fake refuses.
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);

    // Writing through a read-only lock fails the test that does it.
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    static_cast<BYTE*>(locked.pBits)[0] = 1;
    // UnlockRect finds the byte changed under the READONLY lock and reports one nonfatal failure
    // containing this text.
    EXPECT_NONFATAL_FAILURE(managed->UnlockRect(0), "read-only lock");

    // Discarding a dynamic buffer leaves no old contents to rely on.
    IDirect3DVertexBuffer9* vb = nullptr;
    // A 64-byte dynamic, write-only buffer in the default pool.
    ASSERT_EQ(dev.CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_DISCARD), D3D_OK);
    // Offset 0 and size 0 lock the whole buffer; byte 63, its last, reads 0xCD after the discard
    // instead of earlier contents.
    EXPECT_EQ(static_cast<BYTE*>(data)[63], 0xCD);
    vb->Unlock();
    // Offset 60 plus 8 bytes reaches byte 68, past the 64-byte end.
    EXPECT_EQ(vb->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);  // past the end
    // The refused lock left nothing locked, so Unlock is refused as well.
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    // CallTexts with a name keeps only calls of that method; the text is prefixed with the object
    // it was called on, prints the out pointer as "ptr" and the flags as the decimal value of
    // D3DLOCK_DISCARD.
    EXPECT_EQ(dev.CallTexts("Lock").front(), "VertexBuffer#1.Lock(0, 0, ptr, 8192)");

    vb->Release();
    target->Release();
    managed->Release();
    // Every object made in this test has been released, so nothing is left live.
    EXPECT_TRUE(dev.LiveObjects().empty());
}

TEST(FakeDevice, DrawsAreCheckedAndSnapshotted)
{
    CFakeDevice dev;
    struct Vertex
    {
        float x, y, z, rhw;
        DWORD color;
    };
    // A 10x10-pixel quad in pre-transformed screen coordinates, matching the XYZRHW | DIFFUSE
    // layout set below: four floats and a colour, 20 bytes a vertex.
    const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF},
                            {9.5f, -0.5f, 0, 1, 0xFFFFFFFF},
                            {-0.5f, 9.5f, 0, 1, 0xFFFFFFFF},
                            {9.5f, 9.5f, 0, 1, 0xFFFFFFFF}};
    // Two triangles, 0-1-2 and 2-1-3, over the four corners.
    const WORD indices[6] = {0, 1, 2, 2, 1, 3};
    dev.SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Outside a scene nothing may draw.
    EXPECT_EQ(dev.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad, sizeof(Vertex)),
              D3DERR_INVALIDCALL);
    // Inside the scene the next draw is refused only for its range: MinVertexIndex 0 with
    // NumVertices 3 allows indices 0..2, and the list uses 3.
    ASSERT_EQ(dev.BeginScene(), D3D_OK);
    // An index outside the announced vertex range is the caller's fault.
    EXPECT_EQ(dev.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 2, indices, D3DFMT_INDEX16, quad, sizeof(Vertex)),
              D3DERR_INVALIDCALL);

    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev.CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    // Stream 0 is bound so the check after the draw can show the caller-memory draw unbinding it.
    dev.SetStreamSource(0, vb, 0, sizeof(Vertex));
    dev.SetTexture(0, nullptr);
    dev.SetRenderState(D3DRS_ZENABLE, FALSE);
    // The render state and texture slot set just before this call are captured in its snapshot.
    ASSERT_EQ(dev.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, quad, sizeof(Vertex)),
              D3D_OK);
    // Only successful draws leave a snapshot; the two refused above left none.
    ASSERT_EQ(dev.Draws().size(), 1u);
    const CFakeDraw& draw = dev.Draws()[0];
    EXPECT_EQ(draw.fvf, DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    EXPECT_EQ(draw.renderStates[D3DRS_ZENABLE], DWORD(FALSE));
    // The caller's four vertices are copied whole, 4 x 20 = 80 bytes.
    ASSERT_EQ(draw.vertexData.size(), sizeof quad);
    EXPECT_EQ(reinterpret_cast<const Vertex*>(draw.vertexData.data())[3].x, 9.5f);
    // The draw from caller memory leaves stream 0 empty.
    IDirect3DVertexBuffer9* stream = nullptr;
    // Offset and stride start non-zero so the getter visibly writes zeros.
    UINT offset = 1, stride = 1;
    ASSERT_EQ(dev.GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(stride, 0u);

    // A buffer draw must stay inside the bound buffer.
    dev.SetStreamSource(0, vb, 0, sizeof(Vertex));
    // Stride 20 in an 80-byte buffer gives four vertices; a two-triangle strip needs four, so it
    // fits from vertex 0 but from vertex 1 would read vertex 4, past the end.
    EXPECT_EQ(dev.DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(dev.DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev.Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);  // inside a scene
    ASSERT_EQ(dev.EndScene(), D3D_OK);
    dev.SetStreamSource(0, nullptr, 0, 0);
    vb->Release();
}

TEST(FakeDevice, ClearAndReadBackWorkOnMemory)
{
    // The back buffer is 16x8, so a viewport may reach at most column 15.
    CFakeDevice dev(FakePresentParameters(16, 8));
    const D3DVIEWPORT9 vp = {8, 0, 8, 8, 0.0f, 1.0f};
    // X 8 with width 8 covers columns 8..15, exactly the right half.
    ASSERT_EQ(dev.SetViewport(&vp), D3D_OK);
    const D3DVIEWPORT9 tooWide = {8, 0, 9, 8, 0.0f, 1.0f};
    // Width 9 from column 8 would reach column 16, outside the 16-wide target.
    EXPECT_EQ(dev.SetViewport(&tooWide), D3DERR_INVALIDCALL);
    // With no rectangles the clear touches only the viewport, as the read-back below shows.
    ASSERT_EQ(dev.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00, 1.0f, 0), D3D_OK);

    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(dev.GetRenderTarget(0, &back), D3D_OK);
    // A system-memory surface of the same size and format to receive the copy.
    ASSERT_EQ(dev.CreateOffscreenPlainSurface(16, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(dev.GetRenderTargetData(back, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    // Row 0 starts at pBits; columns 7 and 8 straddle the viewport's left edge.
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const DWORD* row = static_cast<const DWORD*>(locked.pBits);
    EXPECT_EQ(row[7], 0u);  // outside the viewport
    EXPECT_EQ(row[8], 0xFF00FF00u);
    copy->UnlockRect();
    copy->Release();
    back->Release();

    // Without a depth surface there is no depth to clear.
    ASSERT_EQ(dev.SetDepthStencilSurface(nullptr), D3D_OK);
    // Depth clearing is refused once no depth surface is bound.
    EXPECT_EQ(dev.Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    IDirect3DSurface9* depth = nullptr;
    // With none bound the getter reports NOTFOUND and leaves the pointer null.
    EXPECT_EQ(dev.GetDepthStencilSurface(&depth), D3DERR_NOTFOUND);
    EXPECT_EQ(depth, nullptr);
}

TEST(FakeDirect3D, ScriptsAdaptersAndDeviceCreation)
{
    // The factory starts with one adapter, so the one pushed below becomes index 1.
    CFakeDirect3D d3d;
    // Adapter 1 is described as "Second" and its display mode is 1280x1024, as GetDisplayMode on
    // its device shows later.
    d3d.Adapters().push_back(MakeFakeAdapter(1, "Second", 1280, 1024));
    d3d.Adapters()[1].identifier.VendorId = 0x10DE;
    d3d.Adapters()[1].caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
    ASSERT_EQ(d3d.GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d.GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x10DEu);
    EXPECT_STREQ(id.Description, "Second");
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d.GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));
    // Adapter 0 lists six R5G6B5 modes.
    EXPECT_EQ(d3d.GetAdapterModeCount(0, D3DFMT_R5G6B5), 6u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d.EnumAdapterModes(0, D3DFMT_X8R8G8B8, 2, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    // Index 6 lies past the end of adapter 0's X8R8G8B8 list.
    EXPECT_EQ(d3d.EnumAdapterModes(0, D3DFMT_X8R8G8B8, 6, &mode), D3DERR_INVALIDCALL);
    // By default the fake accepts a D24S8 depth surface.
    EXPECT_EQ(d3d.CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                    D3DFMT_D24S8),
              D3D_OK);
    // The predicate, taking usage, resource type and format, replaces that answer;
    // CheckDepthStencilMatch consults it and reports NOTAVAILABLE for D24S8.
    d3d.SetFormatSupport([](DWORD, D3DRESOURCETYPE, D3DFORMAT format) { return format != D3DFMT_D24S8; });
    EXPECT_EQ(d3d.CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);

    // The first attempt fails as a driver might; the caller's fallback succeeds.
    d3d.ScriptResult("CreateDevice", D3DERR_NOTAVAILABLE);
    // A windowed setup with zero size and unknown format leaves CreateDevice to fill them in.
    D3DPRESENT_PARAMETERS pp = FakePresentParameters(0, 0);
    pp.BackBufferFormat = D3DFMT_UNKNOWN;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d.CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_NOTAVAILABLE);
    // Flags 0 name no vertex processing, which Direct3D requires, so this is refused.
    EXPECT_EQ(d3d.CreateDevice(1, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3d.CreateDevice(1, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    EXPECT_EQ(pp.BackBufferWidth, 640u);  // windowed: the window's size
    // The unknown format is replaced by X8R8G8B8.
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    // All three attempts are counted, the scripted and refused ones included.
    EXPECT_EQ(d3d.CountCalls("CreateDevice"), 3u);

    IDirect3D9* owner = nullptr;
    // GetDirect3D returns the factory with a reference added, released just below.
    ASSERT_EQ(device->GetDirect3D(&owner), D3D_OK);
    EXPECT_EQ(owner, &d3d);
    owner->Release();
    ASSERT_EQ(device->GetDisplayMode(0, &mode), D3D_OK);
    // The device's display mode is adapter 1's 1280-wide mode.
    EXPECT_EQ(mode.Width, 1280u);
    // The test held the device's only reference.
    EXPECT_EQ(device->Release(), 0u);
    // The factory keeps its record of each device it made, so a device can be inspected after its
    // last Release.
    EXPECT_EQ(d3d.Devices().size(), 1u);  // still there to inspect
    EXPECT_EQ(d3d.Devices()[0]->RefCount(), 0u);
}

} // namespace fake_device_test
