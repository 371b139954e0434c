// The device state dump's files. Names and value texts are in
// DeviceStateNames.cpp.
#include "Graphics/DeviceStateDump.h"

#include "Graphics/ResourceManager.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/FilePath.h"
#include "Utils/Log.h"

#include <cinttypes>
#include <cstdarg>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// The 69 render states of RenderStates.txt, in file order (195 after 38).
constexpr DWORD kDumpedRenderStates[] = {
    7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,  36,  37,  38,  195, 48,
    52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 139, 140, 141, 142,
    143, 145, 146, 147, 148, 151, 152, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 165, 166, 167, 168, 170, 171};
static_assert(std::size(kDumpedRenderStates) == 69);

// The 17 texture-stage state types of TextureStageStates.txt, in file order.
constexpr DWORD kDumpedStageStates[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22, 23, 24, 26, 27, 28};
static_assert(std::size(kDumpedStageStates) == 17);

constexpr const char* kFaceNames[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Create(const std::string& path)
{
    File file(std::fopen(path.c_str(), "w"));
    if (!file)
        LogPrintf(&g_Log, "DumpDeviceState: cannot write '%s'\n", path.c_str());
    return file;
}

IDirect3DDevice9* Device()
{
    return CResourceManager::GetInstance()->GetDevice();
}

template <class T>
void ReleaseLater(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

} // namespace

std::string MakeDumpFolderName(const std::string& objectName, unsigned mesh, unsigned pass)
{
    std::string name;
    for (char c : objectName) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.';
        name.push_back(keep ? c : '_');
    }
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "_Mesh%02u_Pass%02u", mesh, pass);
    name.append(suffix);
    return name;
}

std::string PrepareDumpFolder(const std::string& folder, const char* who)
{
    const std::string path = Platform::NormalizePath(folder);
    if (path.empty() || path.front() == '/' || Platform::PathClimbsOut(path)) {
        LogPrintf(&g_Log, "%s: '%s' is not a folder below the working folder; nothing written\n", who,
                  folder.c_str());
        return std::string();
    }
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (!std::filesystem::is_directory(path, error)) {
        LogPrintf(&g_Log, "%s: cannot create the folder '%s'\n", who, path.c_str());
        return std::string();
    }
    return path;
}

bool DumpDeviceState(const std::string& folder)
{
    const std::string path = PrepareDumpFolder(folder, "DumpDeviceState");
    if (path.empty())
        return false;
    DumpRenderStates(path + "/RenderStates.txt");
    DumpTextureStageStates(path + "/TextureStageStates.txt");
    DumpMatrices(path + "/Matrices.txt");
    DumpTextures(path);
    DumpMaterial(path + "/Material.txt");
    DumpShaders(path + "/Shaders.txt");
    return true;
}

std::string QueryRenderStateText(IDirect3DDevice9* device, DWORD state)
{
    DWORD value = 0;
    if (device)
        device->GetRenderState(D3DRENDERSTATETYPE(state), &value);
    return RenderStateValueToText(state, value);
}

HRESULT GetTextureStageStateValue(IDirect3DDevice9* device, DWORD stage, DWORD type, DWORD* value)
{
    if (!device)
        return D3DERR_INVALIDCALL;
    return device->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value);
}

DWORD GetTextureStageStateValue(IDirect3DDevice9* device, DWORD stage, DWORD type)
{
    DWORD value = 0;
    GetTextureStageStateValue(device, stage, type, &value);
    return value;
}

std::string QueryTextureStageStateText(IDirect3DDevice9* device, DWORD stage, DWORD type)
{
    return TextureStageStateValueToText(GetTextureStageStateValue(device, stage, type), type);
}

bool DumpRenderStates(const std::string& path)
{
    File file = Create(path);
    if (!file)
        return false;
    for (DWORD state : kDumpedRenderStates)
        std::fprintf(file.get(), "%s = %s\n", RenderStateToName(state).c_str(),
                     QueryRenderStateText(Device(), state).c_str());
    return true;
}

bool DumpTextureStageStates(const std::string& path)
{
    File file = Create(path);
    if (!file)
        return false;
    for (DWORD stage = 0; stage < 8; ++stage) {
        std::fprintf(file.get(), "Stage: %u\n", stage);
        for (DWORD type : kDumpedStageStates)
            std::fprintf(file.get(), "\t%s = %s\n", TextureStageStateToName(type).c_str(),
                         QueryTextureStageStateText(Device(), stage, type).c_str());
    }
    return true;
}

void WriteMatrix(std::FILE* file, const D3DXMATRIX& matrix)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            std::fprintf(file, "%f ", double(matrix.m[row][column]));
        std::fprintf(file, "\n");
    }
}

bool DumpMatrices(const std::string& path)
{
    File file = Create(path);
    if (!file)
        return false;
    CResourceManager* cache = CResourceManager::GetInstance();
    const std::pair<const char*, DWORD> fixed[] = {
        {"World:\n", D3DTS_WORLD}, {"View:\n", D3DTS_VIEW}, {"Projections:\n", D3DTS_PROJECTION}};
    for (const auto& [label, type] : fixed) {
        std::fputs(label, file.get());
        WriteMatrix(file.get(), *cache->GetTransform(type));
    }
    for (DWORD i = 0; i < 8; ++i) {
        std::fprintf(file.get(), "Texture%02u:\n", i);
        WriteMatrix(file.get(), *cache->GetTransform(D3DTS_TEXTURE0 + i));
    }
    return true;
}

HRESULT SaveSurfaceAsBitmap(const std::string& fileName, IDirect3DSurface9* surface)
{
    return D3DXSaveSurfaceToFileA(fileName.c_str(), D3DXIFF_BMP, surface, nullptr, nullptr);
}

void DumpTextures(const std::string& folder)
{
    IDirect3DDevice9* device = Device();
    if (!device)
        return;
    char name[64];
    for (DWORD stage = 0; stage < 8; ++stage) {
        IDirect3DBaseTexture9* texture = nullptr;
        if (FAILED(device->GetTexture(stage, &texture)) || !texture)
            return;
        const DWORD levels = texture->GetLevelCount();
        if (texture->GetType() == D3DRTYPE_TEXTURE) {
            auto* plain = static_cast<IDirect3DTexture9*>(texture);
            for (DWORD level = 0; level < levels; ++level) {
                IDirect3DSurface9* surface = nullptr;
                if (FAILED(plain->GetSurfaceLevel(level, &surface)))
                    continue;
                std::snprintf(name, sizeof name, "/Texture_%u_%u.bmp", stage, level);
                SaveSurfaceAsBitmap(folder + name, surface);
                ReleaseLater(surface);
            }
        } else if (texture->GetType() == D3DRTYPE_CUBETEXTURE) {
            auto* cube = static_cast<IDirect3DCubeTexture9*>(texture);
            for (DWORD level = 0; level < levels; ++level)
                for (DWORD face = 0; face < 6; ++face) {
                    IDirect3DSurface9* surface = nullptr;
                    if (FAILED(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, &surface)))
                        continue;
                    std::snprintf(name, sizeof name, "/Texture_%u_%s_%u.bmp", stage, kFaceNames[face], level);
                    SaveSurfaceAsBitmap(folder + name, surface);
                    ReleaseLater(surface);
                }
        }
        ReleaseLater(texture);
    }
}

bool DumpMaterial(const std::string& path)
{
    File file = Create(path);
    if (!file)
        return false;
    D3DMATERIAL9 material{};
    if (IDirect3DDevice9* device = Device())
        device->GetMaterial(&material);
    const std::pair<const char*, const D3DCOLORVALUE*> colors[] = {{"Ambient", &material.Ambient},
                                                                   {"Diffuse", &material.Diffuse},
                                                                   {"Emissive", &material.Emissive},
                                                                   {"Specular", &material.Specular}};
    for (const auto& [label, c] : colors)
        std::fprintf(file.get(), "%s: R:%f G:%f B:%f A:%f\n", label, double(c->r), double(c->g), double(c->b),
                     double(c->a));
    std::fprintf(file.get(), "Power: %f\n", double(material.Power));
    return true;
}

bool DumpShaders(const std::string& path)
{
    File file = Create(path);
    if (!file)
        return false;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    if (IDirect3DDevice9* device = Device()) {
        device->GetVertexShader(&vertexShader);
        device->GetPixelShader(&pixelShader);
    }
    // Addresses as 16 upper-case hex digits, the same on every C library.
    std::fprintf(file.get(), "VertexShader: 0x%016" PRIXPTR "\n", reinterpret_cast<std::uintptr_t>(vertexShader));
    std::fprintf(file.get(), "PixelShader: 0x%016" PRIXPTR "\n", reinterpret_cast<std::uintptr_t>(pixelShader));
    ReleaseLater(vertexShader);
    ReleaseLater(pixelShader);
    return true;
}
