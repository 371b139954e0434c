// Single values of an open settings-store key, each read falling back to a
// default.
#include "Graphics/DXUtil.h"

#include <algorithm>
#include <cstring>

namespace {

// The value's bytes into data; true only for the wanted type and exactly
// size bytes.
bool ReadValue(HKEY key, const char* valueName, DWORD wantedType, void* data, DWORD size)
{
    DWORD type = REG_NONE;
    DWORD bytes = size;
    return key &&
           RegQueryValueExA(key, valueName, nullptr, &type, static_cast<BYTE*>(data), &bytes) == ERROR_SUCCESS &&
           type == wantedType && bytes == size;
}

HRESULT WriteValue(HKEY key, const char* valueName, DWORD type, const void* data, DWORD size)
{
    if (!key)
        return E_FAIL;
    return RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS ? S_OK
                                                                                                          : E_FAIL;
}

} // namespace

namespace DXUtil {

HRESULT ReadStringValue(HKEY key, const char* valueName, char* buffer, DWORD* size, const char* defaultText)
{
    if (!buffer || !size || *size == 0)
        return E_INVALIDARG;
    const DWORD capacity = *size;
    DWORD type = REG_NONE;
    DWORD got = capacity;
    if (key &&
        RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The store keeps texts as written, with or without their zero; a
        // text that fills the buffer without one would be read past its end.
        if (got < capacity) {
            buffer[got] = '\0';
            *size = DWORD(std::strlen(buffer) + 1);
            return S_OK;
        }
        if (buffer[capacity - 1] == '\0') {
            *size = DWORD(std::strlen(buffer) + 1);
            return S_OK;
        }
    }
    const char* text = defaultText ? defaultText : "";
    const std::size_t length = std::min<std::size_t>(std::strlen(text), capacity - 1);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    *size = DWORD(length + 1);
    return S_OK;
}

HRESULT WriteStringValue(HKEY key, const char* valueName, const char* text)
{
    if (!text)
        return E_FAIL;
    return WriteValue(key, valueName, REG_SZ, text, DWORD(std::strlen(text) + 1));
}

HRESULT ReadDwordValue(HKEY key, const char* valueName, DWORD* value, DWORD defaultValue)
{
    if (!value)
        return E_INVALIDARG;
    DWORD read = 0;
    *value = ReadValue(key, valueName, REG_DWORD, &read, sizeof read) ? read : defaultValue;
    return S_OK;
}

HRESULT WriteDwordValue(HKEY key, const char* valueName, DWORD value)
{
    return WriteValue(key, valueName, REG_DWORD, &value, sizeof value);
}

HRESULT ReadGuidValue(HKEY key, const char* valueName, GUID* value, const GUID& defaultValue)
{
    static_assert(sizeof(GUID) == 16, "a GUID is stored as its 16 bytes");
    if (!value)
        return E_INVALIDARG;
    GUID read{};
    *value = ReadValue(key, valueName, REG_BINARY, &read, sizeof read) ? read : defaultValue;
    return S_OK;
}

HRESULT WriteGuidValue(HKEY key, const char* valueName, const GUID& value)
{
    return WriteValue(key, valueName, REG_BINARY, &value, sizeof value);
}

} // namespace DXUtil
