// Whole texture levels written without a lock. A lock hands out a CPU copy
// of the level, cleared or read back first, which the writer then overwrites
// and the unlock sends on and frees: for a texture loader that writes every
// level whole, that is each level held once more, and cleared for nothing,
// while the driver takes its own copy. A device's texture levels may offer
// this instead; the loader asks for it with dynamic_cast.
//
// Thread: the device's thread.
#pragma once

#include "Platform/Image/Image.h"

namespace Platform {

class ISurfaceLevelWrite
{
public:
    // Writes the whole level from `level`, which holds it in the surface's own
    // format, size and row layout. False when this surface cannot take it so
    // (it keeps a CPU copy, is locked, or the layout differs); nothing is
    // written then, and the caller goes through a lock as usual.
    virtual bool WriteWholeLevel(const ImageLevel& level) = 0;

protected:
    ~ISurfaceLevelWrite() = default;
};

} // namespace Platform
