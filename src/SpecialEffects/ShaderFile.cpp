// Shader texts through the main storage and the assembler.
#include "SpecialEffects/ShaderFile.h"

#include "Platform/D3DX/D3DXShader.h"
#include "Utils/Storage.h"

#include <cstring>

bool ReadShaderFile(const char* fileName, std::string& text)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    // No storage and a file that will not open both give false and leave text unchanged.
    Storage::IStorageFile* file = storage ? storage->Open(fileName) : nullptr;
    if (!file)
        return false;
    const int size = file->GetSize();
    // A zero or negative size gives an empty text and still returns true.
    text.assign(size > 0 ? std::size_t(size) : 0u, '\0');
    // A short read zero-fills the rest; the text is used as far as it goes.
    if (size > 0)
        file->Read(text.data(), size);
    storage->Close(file);
    return true;
}

bool AssembleShaderText(const std::string& text, std::vector<DWORD>& code, std::string& errors)
{
    code.clear();
    errors.clear();
    ID3DXBuffer* shader = nullptr;
    ID3DXBuffer* messages = nullptr;
    // The length is passed, so the text needs no terminator.
    const HRESULT hr = D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &shader, &messages);
    if (messages) {
        errors.assign(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize());
        // Trailing NULs and newlines are dropped, so errors ends at the last message character.
        while (!errors.empty() && (errors.back() == '\0' || errors.back() == '\n'))
            errors.pop_back();
        messages->Release();
    }
    if (FAILED(hr) || !shader) {
        if (shader)
            shader->Release();
        return false;
    }
    // The size is rounded up to whole DWORDs. For example, 10 bytes make 3 tokens, and the last
    // two bytes keep resize's zeros.
    code.resize((shader->GetBufferSize() + 3) / 4);
    std::memcpy(code.data(), shader->GetBufferPointer(), shader->GetBufferSize());
    shader->Release();
    return true;
}
