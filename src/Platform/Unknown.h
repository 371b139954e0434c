// The reference-counted object shape shared by the Windows-shaped interfaces of
// the platform layer (the Direct3D device and its resources, the sound objects).
//
// Rules every implementation follows:
// - An object is born with one reference, owned by whoever created it.
// - AddRef and Release return the new count; the object destroys itself when a
//   Release brings the count to 0. Nobody deletes an interface pointer directly
//   (the destructor is protected for that reason).
// - A method that hands out an interface pointer (Get..., Create...) has already
//   added the reference the caller now owns and must release.
//
// Thread: an object is used from the thread that owns its device unless its own
// contract says otherwise.
#pragma once

#include "Platform/WinTypes.h"

// Interface identifiers, laid out as on Windows (16 bytes).
struct GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using REFIID = const IID&;
using REFGUID = const GUID&;

constexpr bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown
{
public:
    // Answers the object under the interface riid, with a reference added, in
    // *ppvObject. Every object answers IID_IUnknown. Unknown interface:
    // E_NOINTERFACE and *ppvObject = nullptr. Null ppvObject: E_POINTER.
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    // Adds a reference; returns the new count.
    virtual ULONG AddRef() = 0;
    // Drops a reference; returns the new count and destroys the object at 0.
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

namespace Platform {

// Drops the reference object holds, if any, and leaves it null.
template <class T>
void ReleaseAndClear(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

} // namespace Platform
