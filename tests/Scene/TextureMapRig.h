// Shared set-up of the texture map tests: a fake device made through the
// fake Direct3D object (so format tests take part) and installed in the
// device state cache, a texture cache that stands in for the scene's, small
// images and TextureMap messages.
#pragma once

#include "Graphics/ResourceManager.h"
#include "Platform/Image/Image.h"
#include "Platform/Image/ImageFile.h"
#include "Scene/Map.h"
#include "Scene/Scene.pb.h"
#include "Scene/TexMap.h"
#include "support/FakeDevice.h"
#include "support/FakeDirect3D.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

namespace TestSupport {

// A fake device on a display of the given format, installed as the device
// of the process-wide state cache for the rig's lifetime. The kept display
// information and the cube registry start and end empty.
struct TextureRig
{
    CFakeDirect3D d3d;
    IDirect3DDevice9* device = nullptr;
    CFakeDevice* fake = nullptr;

    explicit TextureRig(D3DFORMAT displayFormat = D3DFMT_X8R8G8B8)
    {
        d3d.Adapters()[0].currentMode.Format = displayFormat;
        D3DPRESENT_PARAMETERS pp = FakePresentParameters(64, 32);
        EXPECT_EQ(d3d.CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
        fake = d3d.Devices().back().get();
        CResourceManager::GetInstance()->SetDevice(device);
        ResetTextureFormatCache();
        EnvironmentCubeRegistry::Clear();
    }
    ~TextureRig()
    {
        EnvironmentCubeRegistry::Clear();
        ResetTextureFormatCache();
        CResourceManager::GetInstance()->SetDevice(nullptr);
    }
    TextureRig(const TextureRig&) = delete;
    TextureRig& operator=(const TextureRig&) = delete;
};

// The scene's texture cache as maps see it: one reference per texture,
// released with the cache.
class CTestTextureCache : public IMapTextureCache
{
public:
    explicit CTestTextureCache(IDirect3DDevice9* device = nullptr) : m_pDevice(device) {}
    ~CTestTextureCache()
    {
        for (auto& [key, texture] : m_Textures)
            texture->Release();
    }
    CTestTextureCache(const CTestTextureCache&) = delete;
    CTestTextureCache& operator=(const CTestTextureCache&) = delete;

    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    IDirect3DBaseTexture9* FindTexture(const std::string& name, int kind) override
    {
        const auto it = m_Textures.find({name, kind});
        return it == m_Textures.end() ? nullptr : it->second;
    }
    void AddTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture) override
    {
        m_Textures[{name, kind}] = texture;
    }

    const std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*>& Textures() const { return m_Textures; }

private:
    IDirect3DDevice9* m_pDevice;
    std::map<std::pair<std::string, int>, IDirect3DBaseTexture9*> m_Textures;
};

// A PNG file of width x height whose pixel (x, y) is argb(x, y).
template <class Colour>
std::vector<std::uint8_t> PngBytes(UINT width, UINT height, Colour argb)
{
    Platform::Image image = Platform::Image::Create(D3DFMT_A8R8G8B8, width, height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const std::uint32_t value = argb(x, y);
            std::memcpy(image.Level(0, 0).Row(y) + 4 * x, &value, 4);
        }
    std::vector<std::uint8_t> png;
    std::string error;
    EXPECT_TRUE(Platform::WritePng(image, png, error)) << error;
    return png;
}

inline std::vector<std::uint8_t> GreyPng(UINT width = 4, UINT height = 4)
{
    return PngBytes(width, height, [](UINT, UINT) { return 0xFF808080u; });
}

// A TextureMap message naming the textures.
inline ScenePack::TextureMap MakeTextureMapMessage(std::initializer_list<const char*> names, int width = 0,
                                                   int height = 0, int addressModes = 0, int channel = 0)
{
    ScenePack::TextureMap message;
    message.set_typename_("Diffuse");
    message.set_addressmodes(addressModes);
    message.set_texcoordchannel(channel);
    if (width)
        message.set_width(width);
    if (height)
        message.set_height(height);
    for (const char* name : names)
        message.add_texture(name);
    return message;
}

// Package images built from byte strings, kept alive with the lookup.
struct PackageImages
{
    std::vector<std::unique_ptr<ScenePack::TextureImage>> images;
    TextureImageLookup lookup;

    void Add(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        auto image = std::make_unique<ScenePack::TextureImage>();
        image->set_name(name);
        image->set_data(std::string(bytes.begin(), bytes.end()));
        lookup[name] = image.get();
        images.push_back(std::move(image));
    }
};

} // namespace TestSupport
