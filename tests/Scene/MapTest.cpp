// The Map base: frame sequence, texture transform, loading from messages
// (lookup order, cache keys, size modifier) and the environment map's
// cube and sphere-map behaviour.
#include "Scene/Map.h"

#include "Scene/Camera.h"
#include "TextureMapRig.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"
#include "Platform/Random.h"
#include "Utils/Storage.h"

#include <gtest/gtest.h>

#include <cmath>

namespace map_test {

using namespace TestSupport;

namespace {

// A diffuse map whose Load records the requests and hands out fake textures.
class CRecordingMap : public DiffuseMap
{
public:
    // Keeps the fake device so that Load can create a 4x4 texture for each request it records.
    explicit CRecordingMap(CFakeDevice* device) : m_pDevice(device) {}

    // Records the request and a copy of the image bytes, then returns a newly created texture;
    // tests that pass no cache release these textures by hand after loading.
    IDirect3DBaseTexture9* Load(IDirect3DDevice9*, const TextureImageData& image,
                                const TextureLoadRequest& request) override
    {
        m_Requests.push_back(request);
        // Copies exactly image.size bytes into a string, so a test can compare which source,
        // package or disk, each image came from.
        m_Bytes.emplace_back(static_cast<const char*>(image.data), image.size);
        IDirect3DTexture9* texture = nullptr;
        m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        return texture;
    }

    std::vector<TextureLoadRequest> m_Requests;
    std::vector<std::string> m_Bytes;

private:
    CFakeDevice* m_pDevice;
};

// Textures that the map only points at.
struct FakeTextures
{
    CFakeDevice device;
    std::vector<IDirect3DTexture9*> textures;

    // Creates count 1x1 textures on its own device; AddTo hands the same pointers to a map, and
    // the destructor releases them.
    explicit FakeTextures(int count)
    {
        for (int i = 0; i < count; ++i) {
            IDirect3DTexture9* texture = nullptr;
            device.CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
            textures.push_back(texture);
        }
    }
    ~FakeTextures()
    {
        for (IDirect3DTexture9* texture : textures)
            texture->Release();
    }
    void AddTo(Map& map) const
    {
        for (IDirect3DTexture9* texture : textures)
            map.AddTexture(texture);
    }
};

// (u, v) through a texture matrix as two-component coordinates: (u, v, 1, 0).
D3DXVECTOR2 TransformUv(const D3DXMATRIX& m, float u, float v)
{
    // Multiplies the row vector (u, v, 1) by the upper-left 3x3 block, so the third row acts as
    // the translation; an identity matrix returns (u, v) unchanged.
    return {u * m._11 + v * m._21 + m._31, u * m._12 + v * m._22 + m._32};
}

} // namespace

//-----------------------------------------------------------------------------
// Frame sequence
//-----------------------------------------------------------------------------

TEST(MapFrames, IndexFollowsRateClockAndPhase)
{
    struct Case
    {
        const char* what;
        int textures;
        float rate;
        float clock;
        int expected;
    };
    // The index is the whole number of frames elapsed, rate times clock, taken modulo the texture
    // count: 10 x 0.95 = 9.5 gives n = 9, and 9 mod 4 = 1. A clock of -1.5 gives -15, wrapped as
    // unsigned to 1 mod 8. The 3e10 frames of the long run are expected to end up as 2147483647
    // mod 3 = 1.
    const Case cases[] = {
        {"rate 10 at 0.95 s: n = 9, 9 mod 4", 4, 10.0f, 0.95f, 1},
        {"not animated", 4, 0.0f, 5.0f, 0},
        {"negative rate counts as still", 4, -3.0f, 5.0f, 0},
        {"delayed start wraps as unsigned: -15 -> 1", 8, 10.0f, -1.5f, 1},
        {"a long run stays in range", 3, 30.0f, 1.0e9f, int((std::uint32_t(2147483647) % 3))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTextures textures(c.textures);
        DiffuseMap map;
        textures.AddTo(map);
        map.SetFrameRate(c.rate);
        map.GetFrameClock().SetTime(c.clock);
        EXPECT_EQ(map.GetFrameIndex(), c.expected);
        // GetCurrentTexture indexes the texture list with the same frame number.
        EXPECT_EQ(map.GetCurrentTexture(), textures.textures[std::size_t(c.expected)]);
    }
}

TEST(MapFrames, ChangeFrameRateKeepsTheFrameAndDelayStartSetsTheClock)
{
    FakeTextures textures(4);
    DiffuseMap map;
    textures.AddTo(map);
    map.SetFrameRate(10.0f);
    map.GetFrameClock().SetTime(0.95f);
    ASSERT_EQ(map.GetFrameIndex(), 1);

    // ChangeFrameRate rebases the clock, so doubling the rate does not make the frame shown jump.
    map.ChangeFrameRate(20.0f);
    EXPECT_EQ(map.GetFrameIndex(), 1);
    // 20 frames per second from phase 9.5: 0.05 s later is frame 10.
    map.GetFrameClock().SetTime(0.05f);
    EXPECT_EQ(map.GetFrameIndex(), 2);

    map.SetFrameRate(10.0f);
    // DelayStart sets the clock to minus the delay and resets the phase, so frame counting starts
    // only after 1.5 seconds.
    map.DelayStart(1.5f);
    EXPECT_FLOAT_EQ(float(map.GetFrameClock().GetTime()), -1.5f);
    EXPECT_EQ(map.GetFramePhase(), 0.0f);
}

TEST(MapFrames, FixedFrameWinsAndOutOfRangeGivesNoTexture)
{
    FakeTextures textures(2);
    DiffuseMap map;
    textures.AddTo(map);
    map.SetFrameRate(10.0f);
    map.GetFrameClock().SetTime(0.0f);
    // A fixed frame overrides the clock-driven index, even at rate 10.
    map.SetFixedFrame(1);
    EXPECT_EQ(map.GetCurrentTexture(), textures.textures[1]);
    // Index 2 is past the two textures, so no texture is returned and the index does not wrap.
    map.SetFixedFrame(2);
    EXPECT_EQ(map.GetFrameIndex(), 2);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);
}

TEST(MapFrames, HasChangedIsAlwaysTrueWhileAnimated)
{
    FakeTextures textures(2);
    DiffuseMap map;
    // HasChanged reports the change flag and then clears it: adding textures sets it once, and the
    // next call returns false.
    EXPECT_FALSE(map.HasChanged());
    textures.AddTo(map);
    EXPECT_TRUE(map.HasChanged());
    EXPECT_FALSE(map.HasChanged());

    // While the rate is positive every call returns true, because the frame may move with the
    // clock; a fixed frame at rate 0 also keeps it true on each call.
    map.SetFrameRate(5.0f);
    EXPECT_TRUE(map.HasChanged());
    EXPECT_TRUE(map.HasChanged());

    map.SetFrameRate(0.0f);
    map.SetFixedFrame(0);
    EXPECT_TRUE(map.HasChanged());
    EXPECT_TRUE(map.HasChanged());
}

//-----------------------------------------------------------------------------
// Texture transform
//-----------------------------------------------------------------------------

TEST(MapTransform, QuarterTurnAboutTheTextureCentreAfterOneSecond)
{
    FakeTextures textures(1);
    DiffuseMap map;
    textures.AddTo(map);
    TextureTransformationParameters parameters;
    // A speed of pi/2 radians per second about (0.5, 0.5) should turn the point (1, 0.5) a quarter
    // turn to (0.5, 1) after one second, while the centre stays where it is.
    parameters.rotationSpeed = 1.5707964f;
    parameters.rotationCenterU = 0.5f;
    parameters.rotationCenterV = 0.5f;
    map.SetTransformationParameters(parameters, 1.0f);
    // Setting parameters on a map that has textures switches on the two-component texture
    // transform flag.
    EXPECT_EQ(map.GetTextureTransformFlags(), std::uint32_t(D3DTTFF_COUNT2));
    // Clears the change flag, so the next assertion sees only the change made by
    // UpdateTextureTransform.
    map.HasChanged();

    map.UpdateTextureTransform();
    EXPECT_TRUE(map.HasChanged());
    EXPECT_NEAR(map.GetAnimatedTransform().rotationSpeed, 1.5707964f, 1e-6f);
    const D3DXVECTOR2 centre = TransformUv(map.GetTextureMatrix(), 0.5f, 0.5f);
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    const D3DXVECTOR2 edge = TransformUv(map.GetTextureMatrix(), 1.0f, 0.5f);
    EXPECT_NEAR(edge.x, 0.5f, 1e-5f);
    EXPECT_NEAR(edge.y, 1.0f, 1e-5f);
}

TEST(MapTransform, ScrollScaleAndOffsetCombine)
{
    FakeTextures textures(1);
    DiffuseMap map;
    textures.AddTo(map);
    TextureTransformationParameters parameters;
    parameters.scrollSpeedU = 0.25f;
    parameters.scrollSpeedV = -0.125f;
    parameters.scaleU = 2.0f;
    map.SetScale(1.5f, 1.0f);
    map.SetOffset(0.1f, 0.0f);
    map.SetTransformationParameters(parameters, 2.0f);
    EXPECT_EQ(map.GetTransformationParameters().scrollSpeedU, 0.25f);
    map.UpdateTextureTransform();

    // The last argument of SetTransformationParameters acts as elapsed seconds: scroll 0.25 x 2 =
    // 0.5 plus offset 0.1 gives origin u 0.6, and -0.125 x 2 gives origin v -0.25. At (1, 1), u
    // scales by 1.5 x 2 = 3, giving 3 + 0.6 = 3.6, and v is 1 - 0.25 = 0.75.
    const D3DXVECTOR2 origin = TransformUv(map.GetTextureMatrix(), 0.0f, 0.0f);
    EXPECT_NEAR(origin.x, 0.6f, 1e-5f);
    EXPECT_NEAR(origin.y, -0.25f, 1e-5f);
    const D3DXVECTOR2 one = TransformUv(map.GetTextureMatrix(), 1.0f, 1.0f);
    EXPECT_NEAR(one.x, 3.6f, 1e-5f);
    EXPECT_NEAR(one.y, 0.75f, 1e-5f);
}

TEST(MapTransform, NothingHappensWithoutTexturesOrParameters)
{
    DiffuseMap map;
    TextureTransformationParameters parameters;
    parameters.scrollSpeedU = 1.0f;
    // With no textures, setting parameters sets no flags and the update leaves the translation at
    // zero.
    map.SetTransformationParameters(parameters, 3.0f);
    EXPECT_EQ(map.GetTextureTransformFlags(), 0u);
    map.UpdateTextureTransform();
    EXPECT_EQ(map.GetTextureMatrix()._31, 0.0f);

    FakeTextures textures(1);
    DiffuseMap plain;
    textures.AddTo(plain);
    // With textures but no parameters, the flags stay zero and the matrix stays identity.
    plain.UpdateTextureTransform();
    EXPECT_EQ(plain.GetTextureTransformFlags(), 0u);
    EXPECT_EQ(plain.GetTextureMatrix()._11, 1.0f);
}

//-----------------------------------------------------------------------------
// Loading
//-----------------------------------------------------------------------------

TEST(MapLoad, SkipLevelsCountsHalvings)
{
    struct Case
    {
        std::uint32_t messageWidth, modifiedWidth;
        std::int32_t expected;
    };
    // Counts how many halvings of the message width still stay at or above the modified width.
    // 1024 to 300 is one halving, because a second would give 256. 1000 to 600 is none, since 500
    // is already too small, and any zero width gives 0.
    const Case cases[] = {
        {1024, 1024, 0}, {1024, 512, 1}, {1024, 256, 2}, {2048, 128, 4}, {1024, 300, 1},
        {1000, 600, 0},  {0, 512, 0},    {1024, 0, 0},   {0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Map::ComputeSkipLevels(c.messageWidth, c.modifiedWidth), c.expected)
            << c.messageWidth << " -> " << c.modifiedWidth;
}

TEST(MapLoad, LooksInCacheThenPackageThenMainStorage)
{
    CFakeDevice device;
    CTestTextureCache cache;
    PackageImages package;
    package.Add("pkg.png", {'p', 'k', 'g'});
    CMemoryStorage disk;
    disk.Add("disk.png", "disk bytes");
    // Adds the in-memory disk to the main storage for this load only; it is removed right after so
    // that later tests do not see it.
    Storage::GetMainStorage()->AddStorage(&disk, false);

    CRecordingMap first(&device);
    // The first name is only in the package, the second is nowhere, and the third is only on disk;
    // the width is 256 and the height 128.
    const ScenePack::TextureMap message =
        MakeTextureMapMessage({"pkg.png", "missing.png", "disk.png"}, 256, 128, 0x14, 0x10002);
    LogCapture log;
    first.LoadFromMessage(message, package.lookup, &cache, "pre_");
    Storage::GetMainStorage()->RemoveStorage(&disk);

    // The missing name is logged once and skipped, and loading goes on with the next name, so only
    // two requests reach Load.
    EXPECT_EQ(log.Text(), "FAILED to find and load texture: missing.png\n");
    // The disk file is closed again by the time loading has finished.
    EXPECT_EQ(disk.OpenFiles(), 0);
    ASSERT_EQ(first.m_Requests.size(), 2u);
    EXPECT_EQ(first.m_Bytes[0], "pkg");
    EXPECT_EQ(first.m_Bytes[1], "disk bytes");
    const TextureLoadRequest& request = first.m_Requests[1];
    EXPECT_EQ(request.name, "disk.png");
    EXPECT_EQ(request.width, 256u);
    EXPECT_EQ(request.height, 128u);
    // count is the number of names in the message, and index is this name's position among them,
    // the missing name included, so disk.png is index 2 of 3.
    EXPECT_EQ(request.count, 3);
    EXPECT_EQ(request.index, 2);
    // No size modifier is set, so no level is skipped.
    EXPECT_EQ(request.skipLevels, 0);

    // The map is named after its first name with the prefix, and the cache entry is looked up by
    // that prefixed name together with the map kind.
    EXPECT_EQ(first.GetName(), "pre_pkg.png");
    EXPECT_EQ(first.GetTextures().size(), 2u);
    EXPECT_TRUE(first.IsLoadedFresh());
    EXPECT_EQ(first.GetAddressModes(), 0x14);
    EXPECT_EQ(first.GetAddressU(), 2u);  // (0x14 >> 2) & 3 = 1, + 1
    EXPECT_EQ(first.GetAddressV(), 2u);  // (0x14 >> 4) & 3 = 1, + 1
    EXPECT_EQ(first.GetTexCoordIndex(), 2u);
    ASSERT_EQ(cache.Textures().size(), 2u);
    EXPECT_NE(cache.FindTexture("pre_pkg.png", kMapKindDiffuse), nullptr);

    // A second material with the same image: found in the cache, no Load.
    CRecordingMap second(&device);
    second.LoadFromMessage(MakeTextureMapMessage({"pkg.png"}), package.lookup, &cache, "pre_");
    EXPECT_TRUE(second.m_Requests.empty());
    EXPECT_FALSE(second.IsLoadedFresh());
    EXPECT_EQ(second.GetFirstTexture(), first.GetFirstTexture());

    // Another prefix is another key.
    CRecordingMap third(&device);
    // An empty prefix makes the key "pkg.png", which the cache does not hold, so Load runs again.
    third.LoadFromMessage(MakeTextureMapMessage({"pkg.png"}), package.lookup, &cache, "");
    EXPECT_EQ(third.m_Requests.size(), 1u);
}

TEST(MapLoad, ASecondMessageAppendsAndTakesOverNameAndModes)
{
    CFakeDevice device;
    PackageImages package;
    package.Add("a.png", {'a'});
    package.Add("b.png", {'b'});
    CTestTextureCache cache;
    CRecordingMap map(&device);
    // Each load appends its textures, and the second message's name, address modes and tex coord
    // index replace the first's. With modes 0x30, the U bits (0x30 >> 2) & 3 are 0, giving 1, and
    // the V bits (0x30 >> 4) & 3 are 3, giving 4.
    map.LoadFromMessage(MakeTextureMapMessage({"a.png"}, 0, 0, 0x04, 1), package.lookup, &cache, "");
    map.LoadFromMessage(MakeTextureMapMessage({"b.png"}, 0, 0, 0x30, 3), package.lookup, &cache, "");
    EXPECT_EQ(map.GetTextures().size(), 2u);
    EXPECT_EQ(map.GetName(), "b.png");
    EXPECT_EQ(map.GetAddressU(), 1u);
    EXPECT_EQ(map.GetAddressV(), 4u);
    EXPECT_EQ(map.GetTexCoordIndex(), 3u);

    // A registered cube under the name of a map that only reports the
    // environment kind is no business of that map.
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device.CreateCubeTexture(4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    // The registry now holds a cube under "a.png"; the alpha map below must ignore it even though
    // SetKind makes it report the environment kind.
    EnvironmentCubeRegistry::Register("a.png", cube);
    AlphaMap alpha;
    alpha.SetKind(kMapKindEnvironment);
    LogCapture log;
    alpha.LoadFromMessage(MakeTextureMapMessage({"a.png", "b.png"}), package.lookup, &cache, "");
    // Both names went to the alpha map's own creation (which has no device here).
    EXPECT_NE(log.Text().find("Error loading texture b.png"), std::string::npos) << log.Text();
    // Clearing the registry drops its reference, so this Release bringing the count to zero shows
    // that nothing else kept the cube.
    EnvironmentCubeRegistry::Clear();
    EXPECT_EQ(cube->Release(), 0u);
}

TEST(MapLoad, EmptyMessageIsUnloadedAndSilent)
{
    CFakeDevice device;
    CRecordingMap map(&device);
    LogCapture log;
    // With no names, no lookup and no cache, the map is named "Unloaded", has its change flag set
    // and logs nothing.
    map.LoadFromMessage(MakeTextureMapMessage({}), {}, nullptr, "x");
    EXPECT_EQ(map.GetName(), "Unloaded");
    EXPECT_TRUE(map.GetTextures().empty());
    EXPECT_TRUE(map.HasChanged());
    EXPECT_EQ(log.Text(), "");
}

TEST(MapLoad, SizeModifierShrinksTheRequestAndSkipsLevels)
{
    CFakeDevice device;
    CHalvingModifier halving;
    // The modifier is set through a static call on Map, so it is reset to null right after each
    // load to keep it out of other tests.
    Map::SetTextureSizeModifier(&halving);
    PackageImages package;
    package.Add("big.dds", {'D', 'D', 'S', ' '});
    CRecordingMap map(&device);
    map.LoadFromMessage(MakeTextureMapMessage({"big.dds"}, 1024, 1024), package.lookup, nullptr, "");
    Map::SetTextureSizeModifier(nullptr);
    // No cache was given, so the textures that Load returned are released here.
    for (IDirect3DBaseTexture9* texture : map.GetTextures())
        texture->Release();

    ASSERT_EQ(map.m_Requests.size(), 1u);
    // The halving modifier turns the 1024-square request into 512, which is one halving and so one
    // skipped level.
    EXPECT_EQ(map.m_Requests[0].width, 512u);
    EXPECT_EQ(map.m_Requests[0].height, 512u);
    EXPECT_EQ(map.m_Requests[0].skipLevels, 1);

    // No width in the package: nothing to divide by, nothing skipped.
    CRecordingMap unsized(&device);
    Map::SetTextureSizeModifier(&halving);
    // This message has no width, so ComputeSkipLevels returns 0, as in the table above.
    unsized.LoadFromMessage(MakeTextureMapMessage({"big.dds"}), package.lookup, nullptr, "");
    Map::SetTextureSizeModifier(nullptr);
    for (IDirect3DBaseTexture9* texture : unsized.GetTextures())
        texture->Release();
    ASSERT_EQ(unsized.m_Requests.size(), 1u);
    EXPECT_EQ(unsized.m_Requests[0].skipLevels, 0);
}

TEST(MapLoad, MatrixParametersConsumeSixRandomValues)
{
    // Seeding with 7 before constructing the parameters and again before drawing replays the same
    // six values. The test expects the constructor to draw them alternately into first and second,
    // each scaled from 0 to 32767 into 0 to 1000.
    Platform::SRand(7);
    const TextureMatrixParameters parameters;
    Platform::SRand(7);
    float expected[6];
    for (float& value : expected)
        value = float(Platform::Rand()) / 32767.0f * 1000.0f;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(parameters.first[i], expected[2 * i]);
        EXPECT_EQ(parameters.second[i], expected[2 * i + 1]);
    }
    // values is not filled from the random draws; its first element stays zero.
    EXPECT_EQ(parameters.values[0], 0.0f);
}

//-----------------------------------------------------------------------------
// Environment maps
//-----------------------------------------------------------------------------

TEST(EnvironmentMapTest, WithoutCubeIsASphereMap)
{
    EnvironmentMap map;
    // Without a cube, an environment map acts as a sphere map: two-component transform flags, with
    // camera-space normals as its coordinates.
    EXPECT_EQ(map.GetTextureTransformFlags(), std::uint32_t(D3DTTFF_COUNT2));
    EXPECT_EQ(map.GetTexCoordIndex(), D3DTSS_TCI_CAMERASPACENORMAL);
    EXPECT_EQ(map.GetCurrentTexture(), nullptr);

    FakeTextures textures(2);
    textures.AddTo(map);
    map.SetFrameRate(10.0f);
    map.GetFrameClock().SetTime(0.15f);
    // Rate 10 at 0.15 s would be frame 1 for a diffuse map, yet this map still returns the first
    // texture.
    EXPECT_EQ(map.GetCurrentTexture(), textures.textures[0]);
    map.UpdateTextureTransform();
    const D3DXVECTOR2 uv = TransformUv(map.GetTextureMatrix(), 1.0f, 1.0f);
    // Rows (0.5, 0, 0, 0), (0, -0.5, 0, 0), (0, 0, 1, 0), (0.5, 0.5, 0, 1).
    EXPECT_EQ(map.GetTextureMatrix()._41, 0.5f);
    EXPECT_EQ(map.GetTextureMatrix()._22, -0.5f);
    // TransformUv reads the third row as the translation, which is zero here, so u is just 1 x
    // 0.5; the 0.5 offset sits in the fourth row.
    EXPECT_NEAR(uv.x, 0.5f, 1e-6f);
}

TEST(EnvironmentMapTest, RegisteredCubeIsTakenAndStopsTheMessage)
{
    TextureRig rig;
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(rig.device->CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EnvironmentCubeRegistry::Register("env_sky.dds", cube);
    // AddRef followed by Release reads the current reference count without changing it; before
    // includes the registry's reference.
    const ULONG before = cube->AddRef() - 1;
    cube->Release();

    CTestTextureCache cache(rig.device);
    PackageImages package;
    package.Add("sky.png", GreyPng());
    package.Add("other.png", GreyPng());
    {
        EnvironmentMap map;
        LogCapture log;
        // Loading sky.dds fails and is logged, yet the map takes the cube registered under the
        // prefixed name env_sky.dds. The message stops there, so other.png never reaches the
        // cache.
        map.LoadFromMessage(MakeTextureMapMessage({"sky.dds", "other.png"}), package.lookup, &cache, "env_");
        EXPECT_EQ(log.Text(), "FAILED to find and load texture: sky.dds\n");
        EXPECT_EQ(map.GetCubeTexture(), cube);
        EXPECT_TRUE(map.IsCubeDone());
        EXPECT_EQ(map.GetCurrentTexture(), cube);
        // With a cube, the map switches to reflection vectors and three-component flags.
        EXPECT_EQ(map.GetTexCoordIndex(), D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
        EXPECT_EQ(map.GetTextureTransformFlags(), std::uint32_t(D3DTTFF_COUNT3));
        EXPECT_EQ(cache.FindTexture("env_other.png", kMapKindEnvironment), nullptr);

        // The original and the copy each hold one reference on top of before, hence before + 2.
        EnvironmentMap copy(map);
        EXPECT_EQ(cube->AddRef() - 1, before + 2);
        cube->Release();
    }
    // Both maps let go; the registry keeps its own reference.
    EXPECT_EQ(cube->AddRef() - 1, before);
    cube->Release();
    EnvironmentCubeRegistry::Clear();
    EXPECT_EQ(cube->Release(), 0u);
}

TEST(EnvironmentMapTest, CubeFollowsTheCameraWithTheSceneUpAxisOnTheCubeSecondAxis)
{
    CFakeDevice device;
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(device.CreateCubeTexture(8, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    EnvironmentMap map;
    map.TakeCube(cube);
    cube->Release();

    // No camera in use: the matrix stays as it was.
    map.UpdateTextureTransform();
    EXPECT_EQ(map.GetTextureMatrix()._33, 1.0f);

    Camera camera("eye");
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 5.0f, 6.0f, 7.0f);
    camera.SetWorldMatrix(world);
    camera.UpdateViewMatrix();
    // The camera is set through a static call on EnvironmentMap, so it is set only around this
    // update and cleared straight after.
    EnvironmentMap::SetCamera(&camera);
    map.HasChanged();
    map.UpdateTextureTransform();
    EnvironmentMap::SetCamera(nullptr);
    EXPECT_TRUE(map.HasChanged());

    const D3DXMATRIX& m = map.GetTextureMatrix();
    // Only the rotation is kept: the camera's translation (5, 6, 7) does not reach the matrix.
    EXPECT_EQ(m._41, 0.0f);
    EXPECT_EQ(m._42, 0.0f);
    EXPECT_EQ(m._43, 0.0f);
    struct Case
    {
        D3DXVECTOR3 view, cube;
    };
    // The camera looks down the world's -Z (the scene's down): straight ahead
    // is the cube's -Y; the view's up (world +Y) is the cube's +Z.
    const Case cases[] = {{{0, 0, 1}, {0, -1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 0}}};
    for (const Case& c : cases) {
        D3DXVECTOR3 out;
        D3DXVec3TransformNormal(&out, &c.view, &m);
        EXPECT_NEAR(out.x, c.cube.x, 1e-5f);
        EXPECT_NEAR(out.y, c.cube.y, 1e-5f);
        EXPECT_NEAR(out.z, c.cube.z, 1e-5f);
    }
}

TEST(ProjectionMapTest, CameraSpaceToProjectedImage)
{
    FakeTextures textures(1);
    ProjectionMap map;
    textures.AddTo(map);
    EXPECT_EQ(map.GetKind(), kMapKindProjection);
    EXPECT_EQ(map.GetOption(), 255);

    Camera viewer("viewer");
    Camera projector("projector");
    ProjectionMap::SetCamera(&viewer);
    // With a viewer but no projector, the update leaves the matrix at identity.
    map.UpdateTextureTransform();
    EXPECT_EQ(map.GetTextureMatrix()._11, 1.0f);  // no projector: untouched

    ProjectionMap::SetProjector(&projector);
    map.UpdateTextureTransform();
    // 0.00048828125 is 0.5 / 1024 and 0.00065104166 is 0.5 / 768 with its sign flipped for v;
    // together with the 0.5 translations they move projector space into the 0 to 1 texture range.
    EXPECT_FLOAT_EQ(map.GetTextureMatrix()._11, 0.00048828125f);
    EXPECT_FLOAT_EQ(map.GetTextureMatrix()._22, -0.00065104166f);
    EXPECT_FLOAT_EQ(map.GetTextureMatrix()._41, 0.5f);
    EXPECT_FLOAT_EQ(map.GetTextureMatrix()._42, 0.5f);

    // The projector 100 units along +X sees the viewer's origin 100 units to
    // its left.
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 100.0f, 0.0f, 0.0f);
    projector.SetWorldMatrix(world);
    map.UpdateTextureTransform();
    ProjectionMap::SetProjector(nullptr);
    ProjectionMap::SetCamera(nullptr);
    // A projector moved 100 units along +X shifts u by -100 x 0.5 / 1024, about -0.0488, which
    // leaves about 0.4512.
    EXPECT_NEAR(map.GetTextureMatrix()._41, 0.5f - 100.0f * 0.5f / 1024.0f, 1e-6f);
}

} // namespace map_test
