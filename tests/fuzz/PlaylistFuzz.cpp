// libFuzzer target: arbitrary bytes as a ".m3u" playlist file, loaded as the
// music player loads the user's playlist, written back as text and that text
// parsed again.
#include "FuzzSupport.h"

#include "Utils/Playlist.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = Fuzz::WriteScratchFile("fuzz.m3u", data, size);
    CPlaylist playlist;
    playlist.Load(path.string());
    std::string text;
    playlist.ToText(text);
    CPlaylist again;
    again.Parse(path.parent_path().string() + "/", text);
    std::uint64_t sum = text.size() + again.GetCount();
    for (std::size_t i = 0; i < playlist.GetCount(); ++i)
        sum += playlist.GetEntry(i).size();
    Fuzz::Consume(sum);
    return 0;
}
