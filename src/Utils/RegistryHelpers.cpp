#include "Utils/RegistryHelpers.h"

#include <vector>

namespace {

REGSAM ViewFlag(bool view64)
{
    return view64 && IsWow64() ? KEY_WOW64_64KEY : 0;
}

} // namespace

bool IsWow64()
{
    // Native 64-bit processes only: there is no second registry view to reach.
    return false;
}

HRESULT RegReadDword(const std::string& subKey, const std::string& valueName, DWORD& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ | ViewFlag(true), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    LSTATUS status = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof data || !closed)
        return E_FAIL;
    value = data;
    return S_OK;
}

HRESULT RegReadString(HKEY rootKey, const std::string& subKey, const std::string& valueName, std::string& text,
                      bool view64)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(rootKey, subKey.c_str(), 0, KEY_READ | ViewFlag(view64), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (status == ERROR_SUCCESS && type == REG_SZ && size > 0)
        status = RegQueryValueExA(key, valueName.c_str(), nullptr, &type, data.data(), &size);
    bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    if (status != ERROR_SUCCESS || type != REG_SZ || !closed)
        return E_FAIL;
    if (size == 0)
        return S_OK;
    // The data may have changed size between the two reads (another process).
    std::string read(reinterpret_cast<const char*>(data.data()), std::min<std::size_t>(size, data.size()));
    text = read.substr(0, read.find('\0'));
    return S_OK;
}

HRESULT RegWriteString(HKEY rootKey, const std::string& subKey, const std::string& valueName,
                       const std::string& text, bool view64)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(rootKey, subKey.c_str(), 0, "", REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | ViewFlag(view64),
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    LSTATUS status = RegSetValueExA(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                    static_cast<DWORD>(text.size()));
    // The write reaches the disk here: its failure is the caller's failure too.
    if (status == ERROR_SUCCESS)
        status = RegFlushKey(key);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? S_OK : E_FAIL;
}
