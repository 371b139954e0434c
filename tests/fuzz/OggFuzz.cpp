// libFuzzer target: arbitrary bytes as an Ogg Vorbis sound.
#include "SoundReadFuzz.h"

#include "Sound/OggSoundRead.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    COggSoundRead reader;
    Fuzz::ReadSound(reader, data, size);
    return 0;
}
