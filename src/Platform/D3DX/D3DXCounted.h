// Internals shared by the D3DX helper objects; not for other folders.
#pragma once

#include "Platform/Unknown.h"

#include <atomic>

namespace Platform::D3DX {

// The reference count of a D3DX helper object that answers only IUnknown
// besides its own interface: it starts at 1 and deletes the object at 0.
// Safe to count from any thread.
template <class Interface>
class CCounted : public Interface
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (!ppvObject)
            return E_POINTER;
        *ppvObject = nullptr;
        if (!(riid == IID_IUnknown))
            return E_NOINTERFACE;
        AddRef();
        *ppvObject = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_Count; }
    ULONG Release() override
    {
        const ULONG count = --m_Count;
        if (count == 0)
            delete this;
        return count;
    }

private:
    std::atomic<ULONG> m_Count{1};
};

} // namespace Platform::D3DX
