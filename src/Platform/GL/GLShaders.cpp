// Shader objects, linked programs, the constant register files and the
// device state block of translated shaders.
//
// Each stage's registers live in the device's shadow copy and in one uniform
// buffer per stage laid out as Platform/Shader/ShaderBinding.h says (binding
// 0: vertex, 1: pixel); the float registers written since the last draw are
// sent before the next draw that uses a translated stage. The integer and
// boolean registers stay zero: the device interface has no setters for them.
#include "Platform/GL/GLShaders.h"

#include "Platform/GL/GLDevice.h"
#include "Platform/Shader/ShaderBinding.h"
#include "Platform/Shader/ShaderTokens.h"
#include "Platform/PlatformLog.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace Platform::GL {

unsigned int CompileGLShader(unsigned int stage, const std::string& source, std::string& error)
{
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    error.assign(std::size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, error.data());
    error.resize(std::strlen(error.c_str()));
    glDeleteShader(shader);
    return 0;
}

//-----------------------------------------------------------------------------
// Shader objects
//-----------------------------------------------------------------------------

template <class Interface>
CGLShader<Interface>::CGLShader(CGLDevice* device, std::vector<DWORD> tokens, Shader::ShaderTranslation translation,
                                unsigned int shader)
    : CGLObject<Interface>(device, false), m_tokens(std::move(tokens)), m_translation(std::move(translation)),
      m_shader(shader)
{
}

template <class Interface>
CGLShader<Interface>::~CGLShader()
{
    FreeGL();
}

template <class Interface>
void CGLShader<Interface>::FreeGL()
{
    if (!this->m_device || !m_shader)
        return;
    this->m_device->ForgetShader(this);
    if (this->m_device->MakeCurrentToFree())
        glDeleteShader(m_shader);
    m_shader = 0;
}

template <class Interface>
HRESULT CGLShader<Interface>::GetFunction(void* pData, UINT* pSizeOfData)
{
    if (!pSizeOfData)
        return D3DERR_INVALIDCALL;
    const UINT bytes = UINT(m_tokens.size() * sizeof(DWORD));
    if (pData) {
        if (*pSizeOfData < bytes)
            return D3DERR_INVALIDCALL;
        std::memcpy(pData, m_tokens.data(), bytes);
    }
    *pSizeOfData = bytes;
    return D3D_OK;
}

template <class Interface>
bool CGLShader<Interface>::WritesPointSize() const
{
    for (const Shader::ShaderInterfaceItem& output : m_translation.reflection.outputs)
        if (output.builtin == Shader::ShaderBuiltin::PointSize)
            return true;
    return false;
}

template class CGLShader<IDirect3DVertexShader9>;
template class CGLShader<IDirect3DPixelShader9>;

//-----------------------------------------------------------------------------
// Linked programs
//-----------------------------------------------------------------------------

CGLShaderPrograms::~CGLShaderPrograms()
{
    for (auto& [key, linked] : m_programs)
        Delete(linked);
}

std::uintptr_t CGLShaderPrograms::KeyOf(const Half& half)
{
    // Objects are at least 2-aligned, so odd keys name generated halves.
    return half.object ? reinterpret_cast<std::uintptr_t>(half.object) : (std::uintptr_t(half.shader) << 1) | 1u;
}

void CGLShaderPrograms::Delete(Linked& linked)
{
    if (!linked.program)
        return;
    if (linked.fixedFunction)
        m_pipeline.Forget(linked.program);
    glDeleteProgram(linked.program);
    linked = Linked();
}

const CGLShaderPrograms::Linked& CGLShaderPrograms::Get(const Half& vertex, const Half& pixel)
{
    auto [it, added] = m_programs.try_emplace(Key{KeyOf(vertex), KeyOf(pixel)});
    if (!added)
        return it->second;
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex.shader);
    glAttachShader(program, pixel.shader);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        LogMessage("D3D: a %s and %s pair does not link: %s\n", vertex.object ? "vertex shader" : "fixed-function vertex half",
                   pixel.object ? "pixel shader" : "fixed-function pixel half", log);
        glDeleteProgram(program);
        return it->second;
    }
    it->second.program = program;
    if (!vertex.object || !pixel.object)
        it->second.fixedFunction = m_pipeline.Adopt(program);
    return it->second;
}

void CGLShaderPrograms::Forget(const void* object)
{
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(object);
    for (auto it = m_programs.begin(); it != m_programs.end();) {
        if (it->first.first == key || it->first.second == key) {
            Delete(it->second);
            it = m_programs.erase(it);
        } else {
            ++it;
        }
    }
}

//-----------------------------------------------------------------------------
// Device: shaders and constants
//-----------------------------------------------------------------------------

namespace {

template <class ShaderObject>
HRESULT CreateShader(CGLDevice* device, Shader::ShaderStage stage, const DWORD* function, ShaderObject** out)
{
    const bool vertex = stage == Shader::ShaderStage::Vertex;
    const std::size_t count = Shader::CountShaderTokens(function);
    if (!out || count == 0 || (function[0] & 0xFFFF0000u) != (vertex ? 0xFFFE0000u : 0xFFFF0000u))
        return D3DERR_INVALIDCALL;
    std::vector<DWORD> tokens(function, function + count);
    Shader::ShaderTranslation translation;
    if (!Shader::DecodeShaderTokens(tokens.data(), tokens.size(), translation) ||
        translation.reflection.stage != stage) {
        LogMessage("D3D: the %s shader's token stream carries no %s translation of this program\n",
                   vertex ? "vertex" : "pixel", vertex ? "vertex" : "pixel");
        return D3DERR_INVALIDCALL;
    }
    if (!device->MakeCurrent())
        return D3DERR_DEVICELOST;
    std::string error;
    GLuint shader = CompileGLShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, translation.glsl, error);
    if (!shader) {
        LogMessage("D3D: translated %s shader does not compile: %s\n", vertex ? "vertex" : "pixel", error.c_str());
        return D3DERR_INVALIDCALL;
    }
    *out = new ShaderObject(device, std::move(tokens), std::move(translation), shader);
    return D3D_OK;
}

// Writes registers into a register file and widens its dirty range.
HRESULT WriteConstants(std::vector<float>& file, UINT start, const float* data, UINT count, UINT& dirtyFirst,
                       UINT& dirtyEnd)
{
    if (!data || std::size_t(start) * 4 + std::size_t(count) * 4 > file.size())
        return D3DERR_INVALIDCALL;
    if (count == 0)
        return D3D_OK;
    std::copy(data, data + std::size_t(count) * 4, file.begin() + std::ptrdiff_t(start) * 4);
    if (dirtyFirst == dirtyEnd) {
        dirtyFirst = start;
        dirtyEnd = start + count;
    } else {
        dirtyFirst = std::min(dirtyFirst, start);
        dirtyEnd = std::max(dirtyEnd, start + count);
    }
    return D3D_OK;
}

HRESULT ReadConstants(const std::vector<float>& file, UINT start, float* data, UINT count)
{
    if (!data || std::size_t(start) * 4 + std::size_t(count) * 4 > file.size())
        return D3DERR_INVALIDCALL;
    std::copy(file.begin() + std::ptrdiff_t(start) * 4, file.begin() + std::ptrdiff_t(start + count) * 4, data);
    return D3D_OK;
}

} // namespace

HRESULT CGLDevice::CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader)
{
    CGLVertexShader* shader = nullptr;
    HRESULT hr = CreateShader(this, Shader::ShaderStage::Vertex, pFunction, &shader);
    if (SUCCEEDED(hr))
        *ppShader = shader;
    return hr;
}

HRESULT CGLDevice::CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader)
{
    CGLPixelShader* shader = nullptr;
    HRESULT hr = CreateShader(this, Shader::ShaderStage::Pixel, pFunction, &shader);
    if (SUCCEEDED(hr))
        *ppShader = shader;
    return hr;
}

HRESULT CGLDevice::SetVertexShader(IDirect3DVertexShader9* pShader)
{
    if (pShader && !dynamic_cast<CGLVertexShader*>(pShader))
        return D3DERR_INVALIDCALL;
    if (pShader != m_vertexShader)
        m_dirty |= kDirtyProgram | kDirtyVertexInput | kDirtyRenderStates;
    BindRef(m_vertexShader, pShader);
    return D3D_OK;
}

HRESULT CGLDevice::GetVertexShader(IDirect3DVertexShader9** ppShader)
{
    return HandOut(m_vertexShader, ppShader);
}

HRESULT CGLDevice::SetPixelShader(IDirect3DPixelShader9* pShader)
{
    if (pShader && !dynamic_cast<CGLPixelShader*>(pShader))
        return D3DERR_INVALIDCALL;
    if (pShader != m_pixelShader)
        m_dirty |= kDirtyProgram | kDirtyRenderStates;
    BindRef(m_pixelShader, pShader);
    return D3D_OK;
}

HRESULT CGLDevice::GetPixelShader(IDirect3DPixelShader9** ppShader)
{
    return HandOut(m_pixelShader, ppShader);
}

HRESULT CGLDevice::SetVertexShaderConstantF(UINT startRegister, const float* pConstantData, UINT vector4fCount)
{
    m_dirty |= kDirtyVsConstants;
    return WriteConstants(m_vsConstants, startRegister, pConstantData, vector4fCount, m_vsDirtyFirst, m_vsDirtyEnd);
}

HRESULT CGLDevice::GetVertexShaderConstantF(UINT startRegister, float* pConstantData, UINT vector4fCount)
{
    return ReadConstants(m_vsConstants, startRegister, pConstantData, vector4fCount);
}

HRESULT CGLDevice::SetPixelShaderConstantF(UINT startRegister, const float* pConstantData, UINT vector4fCount)
{
    m_dirty |= kDirtyPsConstants;
    return WriteConstants(m_psConstants, startRegister, pConstantData, vector4fCount, m_psDirtyFirst, m_psDirtyEnd);
}

HRESULT CGLDevice::GetPixelShaderConstantF(UINT startRegister, float* pConstantData, UINT vector4fCount)
{
    return ReadConstants(m_psConstants, startRegister, pConstantData, vector4fCount);
}

void CGLDevice::UploadShaderConstants()
{
    const auto upload = [](GLuint buffer, const std::vector<float>& file, UINT& first, UINT& end) {
        if (first == end)
            return;
        glNamedBufferSubData(buffer, GLintptr(first) * 16, GLsizeiptr(end - first) * 16, file.data() + first * 4);
        first = end = 0;
    };
    upload(m_constantBuffers[0], m_vsConstants, m_vsDirtyFirst, m_vsDirtyEnd);
    upload(m_constantBuffers[1], m_psConstants, m_psDirtyFirst, m_psDirtyEnd);
    m_cache.BindUniformBuffer(int(Shader::kVertexConstantBinding), m_constantBuffers[0]);
    m_cache.BindUniformBuffer(int(Shader::kPixelConstantBinding), m_constantBuffers[1]);
}

void CGLDevice::UploadDeviceState(const CGLPixelShader* pixel)
{
    Shader::DeviceStateBlock block{};
    const float width = float(std::max<DWORD>(m_viewport.Width, 1));
    const float height = float(std::max<DWORD>(m_viewport.Height, 1));
    block.positionFixup[0] = kHalfPixelScale / width;
    block.positionFixup[1] = -kHalfPixelScale / height;
    std::memcpy(block.clipPlane, m_clipPlanes, sizeof block.clipPlane);
    const auto& rs = m_renderStates;
    const DWORD fog = rs[D3DRS_FOGCOLOR];
    block.fogColor[0] = float((fog >> 16) & 0xFF) / 255.0f;
    block.fogColor[1] = float((fog >> 8) & 0xFF) / 255.0f;
    block.fogColor[2] = float(fog & 0xFF) / 255.0f;
    // Table fog reads eye distance under a perspective projection (w from
    // view depth), window depth otherwise, as the generated programs do.
    block.fogColor[3] = m_projection._34 != 0.0f ? 0.0f : 1.0f;
    // Shader model 3 pixel stages do their own fog; older ones get it blended after them.
    if (rs[D3DRS_FOGENABLE] && (!pixel || pixel->Reflection().majorVersion < 3)) {
        Shader::FogMode mode = Shader::FogMode::Vertex;
        switch (rs[D3DRS_FOGTABLEMODE]) {
        case D3DFOG_LINEAR: mode = Shader::FogMode::Linear; break;
        case D3DFOG_EXP: mode = Shader::FogMode::Exp; break;
        case D3DFOG_EXP2: mode = Shader::FogMode::Exp2; break;
        default: break;
        }
        block.fogParams[0] = float(mode);
        block.fogParams[1] = DwordToFloat(rs[D3DRS_FOGSTART]);
        block.fogParams[2] = DwordToFloat(rs[D3DRS_FOGEND]);
        block.fogParams[3] = DwordToFloat(rs[D3DRS_FOGDENSITY]);
    }
    static_assert(sizeof block == sizeof m_deviceState);
    if (!m_deviceStateKnown || std::memcmp(&block, m_deviceState, sizeof block) != 0) {
        glNamedBufferSubData(m_deviceStateBuffer, 0, sizeof block, &block);
        std::memcpy(m_deviceState, &block, sizeof block);
        m_deviceStateKnown = true;
    }
    m_cache.BindUniformBuffer(int(Shader::kDeviceStateBinding), m_deviceStateBuffer);
}

void CGLDevice::ForgetShader(const void* shader)
{
    if (m_shaderPrograms)
        m_shaderPrograms->Forget(shader);
    m_dirty |= kDirtyProgram | kDirtyVertexInput;
}

} // namespace Platform::GL
