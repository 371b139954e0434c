// The body the sound reader fuzz targets share: the input served as a
// built-in sound, opened, read to the end in blocks, rewound and read again
// in part, as the streaming buffers do.
#pragma once

#include "FuzzSupport.h"

#include "Sound/SoundRead.h"

#include <cstdlib>
#include <vector>

namespace Fuzz {

inline void InstallSoundInput(const std::uint8_t* data, std::size_t size)
{
    SetSoundResourceFinder([data, size](unsigned, const std::string&) -> std::optional<SoundResourceBytes> {
        return SoundResourceBytes{data, size};
    });
}

inline void ReadSound(CSoundRead& reader, const std::uint8_t* data, std::size_t size)
{
    InstallSoundInput(data, size);
    if (SUCCEEDED(reader.Open(0, "FUZZ"))) {
        const WAVEFORMATEX format = reader.GetFormat();
        std::vector<BYTE> block(4096);
        std::uint64_t total = 0;
        UINT delivered = 0;
        // Every block ends the loop or delivers bytes, and the input bounds
        // what can be decoded; the cap only keeps a slow input from timing out.
        while (total < (64u << 20) && SUCCEEDED(reader.Read(UINT(block.size()), block.data(), &delivered)) &&
               delivered > 0) {
            if (delivered > block.size())
                std::abort();
            total += delivered;
        }
        if (SUCCEEDED(reader.Reset()))
            reader.Read(UINT(block.size()), block.data(), &delivered);
        Consume(total + format.nChannels + reader.GetSize() + reader.GetRemaining());
        reader.Close();
    }
    SetSoundResourceFinder(nullptr);
}

} // namespace Fuzz
