// Sound readers: WAVE or Ogg Vorbis data in, 16-bit (or 8-bit WAVE) PCM
// bytes and their WAVEFORMATEX out.
//
// Where the data comes from (the same for every reader): the program's
// embedded RCDATA resource with the numeric id when the id is not 0 (its low
// 16 bits), else the resource with that name; when no resource matches, the
// name is opened as a file on disk.
//
// Every failure is one log line and E_FAIL; nothing is thrown. A reader has
// no lock: one thread at a time (the owner serialises).
#pragma once

#include "Platform/DSound/DSound.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

// The bytes of a built-in sound; they live as long as the program.
struct SoundResourceBytes
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The built-in sound by id (id != 0) or else by name (case-insensitive);
// nullopt when there is none.
std::optional<SoundResourceBytes> FindSoundResource(unsigned id, const char* name);

// Tests replace the embedded resources with their own; an empty function
// restores them. Main thread, before readers open.
using SoundResourceFinder = std::function<std::optional<SoundResourceBytes>(unsigned id, const std::string& name)>;
void SetSoundResourceFinder(SoundResourceFinder finder);

// Opens a sound file on disk for binary reading: backslash separators and the
// spelling's case do not matter. Null for an empty name or a missing file.
std::FILE* OpenSoundFile(const char* name);

class CSoundRead
{
public:
    virtual ~CSoundRead() = default;
    // Opens the sound (see above) and positions at its first PCM byte.
    virtual HRESULT Open(unsigned id, const char* name) = 0;
    // Back to the first PCM byte.
    virtual HRESULT Reset() = 0;
    // Copies up to size PCM bytes into data; *delivered gets the count (0 at
    // the end, which is a success).
    virtual HRESULT Read(UINT size, BYTE* data, UINT* delivered) = 0;
    // Releases the source; Read and Reset fail afterwards until Open.
    virtual HRESULT Close() = 0;
    // PCM bytes of the whole sound (WAVE: bytes not yet read).
    virtual DWORD GetSize() = 0;
    // The format's first 18 bytes (all zero before a successful Open).
    virtual WAVEFORMATEX GetFormat() = 0;
    // Samples not yet decoded (Ogg); always 0 for WAVE.
    virtual DWORD GetRemaining() = 0;
};
