// libFuzzer target: arbitrary bytes as a RIFF WAVE sound.
#include "SoundReadFuzz.h"

#include "Sound/WaveSoundRead.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CWaveSoundRead reader;
    Fuzz::ReadSound(reader, data, size);
    return 0;
}
