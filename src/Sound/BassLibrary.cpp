/*
 * Binds the BASS functions by name from a shared library loaded out of one folder, starts BASS and
 * its plug-ins, then wraps streams, playback and the shared stream volume behind m_bInUse checks.
 * Load must run first and succeed for any other call to act. The destructor frees BASS only after
 * a successful start, then unloads the library. Mute and Unmute keep a counter and one saved
 * level, so nested mutes restore the volume once.
 */
#include "Sound/BassLibrary.h"

#include "Utils/Log.h"

#include <filesystem>

namespace {

// The plug-ins, in the order they are tried.
constexpr const char* kPlugins[] = {"libbasswma.so", "libbassmidi.so", "libbassflac.so", "libbass_aac.so"};

// Casts the looked-up symbol to the member's own pointer type, so each function's signature comes
// from its declaration; Load checks the results for null afterwards.
template <class F>
void Find(Platform::HSHAREDLIB library, const char* name, F& function)
{
    function = reinterpret_cast<F>(Platform::GetSharedLibrarySymbol(library, name));
}

} // namespace

CBassLibrary::~CBassLibrary()
{
    // BASS_Free runs before the library is freed, since the function lives in it, and only when
    // BASS_Init succeeded.
    if (m_bStarted && m_pFree)
        m_pFree();
    Unload();
}

void CBassLibrary::Unload()
{
    // The function pointers are not cleared here; the wrappers depend on m_bInUse being false
    // instead.
    Platform::FreeSharedLibrary(m_hLibrary);
    m_hLibrary = nullptr;
    m_bInUse = false;
    m_bStarted = false;
}

bool CBassLibrary::Load(const std::string& fileName, const std::string& folder)
{
    std::filesystem::path base = folder.empty() ? Platform::GetProgramFolder() : std::filesystem::path(folder);
    m_hLibrary = Platform::LoadSharedLibrary(fileName, base);
    if (!m_hLibrary) {
        LogPrintf(&g_Log, "Loading bass library FAILED!\n");
        return false;
    }
    Find(m_hLibrary, "BASS_Init", m_pInit);
    Find(m_hLibrary, "BASS_Free", m_pFree);
    Find(m_hLibrary, "BASS_SetConfig", m_pSetConfig);
    Find(m_hLibrary, "BASS_GetConfig", m_pGetConfig);
    Find(m_hLibrary, "BASS_GetVersion", m_pGetVersion);
    Find(m_hLibrary, "BASS_StreamCreateFile", m_pStreamCreateFile);
    Find(m_hLibrary, "BASS_StreamFree", m_pStreamFree);
    Find(m_hLibrary, "BASS_ChannelPlay", m_pChannelPlay);
    Find(m_hLibrary, "BASS_ChannelStop", m_pChannelStop);
    Find(m_hLibrary, "BASS_ErrorGetCode", m_pErrorGetCode);
    Find(m_hLibrary, "BASS_ChannelIsActive", m_pChannelIsActive);
    Find(m_hLibrary, "BASS_ChannelFlags", m_pChannelFlags);
    Find(m_hLibrary, "BASS_PluginLoad", m_pPluginLoad);
    Find(m_hLibrary, "BASS_ChannelGetPosition", m_pChannelGetPosition);
    Find(m_hLibrary, "BASS_ChannelBytes2Seconds", m_pChannelBytes2Seconds);
    Find(m_hLibrary, "BASS_ChannelGetLength", m_pChannelGetLength);

    // BASS_ErrorGetCode and BASS_PluginLoad are not required: GetErrorCode falls back to -1 and a
    // missing plug-in loader only skips the plug-ins.
    bool complete = m_pInit && m_pFree && m_pSetConfig && m_pGetConfig && m_pGetVersion && m_pStreamCreateFile &&
                    m_pStreamFree && m_pChannelPlay && m_pChannelStop && m_pChannelIsActive && m_pChannelFlags &&
                    m_pChannelGetPosition && m_pChannelBytes2Seconds && m_pChannelGetLength;
    if (!complete) {
        // The version can be printed only when that one function was found, and it is read before
        // Unload frees the library.
        if (m_pGetVersion)
            LogPrintf(&g_Log, "Can't use bass library %x\n", m_pGetVersion());
        Unload();
        return false;
    }

    LogPrintf(&g_Log, "Using bass library %x\n", m_pGetVersion());
    // Device -1 is the default device, at 44100 Hz with no flags.
    if (!m_pInit(-1, 44100, 0, nullptr, nullptr)) {
        LogPrintf(&g_Log, "Bass init FAILED with error: %d!\n", GetErrorCode());
        // The library stays loaded but is not used.
        return false;
    }
    m_bStarted = true;
    m_bInUse = true;

    if (!m_pPluginLoad) {
        LogPrintf(&g_Log, "Bass: no BASS_PluginLoad function found!\n");
        return true;
    }
    // Plug-ins come from the same folder as the library; each failure is logged and the rest are
    // still tried, and Load still returns true.
    for (const char* plugin : kPlugins) {
        std::string path = (base / plugin).string();
        if (!m_pPluginLoad(path.c_str(), 0))
            LogPrintf(&g_Log, "Bass: FAILED to load %s with error: %d!\n", plugin, GetErrorCode());
    }
    return true;
}

int CBassLibrary::GetErrorCode()
{
    // Without the function there is no code to print; never call a null pointer.
    return m_pErrorGetCode ? m_pErrorGetCode() : -1;
}

CBassLibrary::DWORD CBassLibrary::CreateStreamFromMemory(const void* data, QWORD size)
{
    if (!m_bInUse || !data || size == 0)
        return 0;
    // kFromMemory makes BASS read the given bytes as the file, from offset 0 with the given
    // length.
    return m_pStreamCreateFile(kFromMemory, data, 0, size, 0);
}

CBassLibrary::DWORD CBassLibrary::CreateStreamFromFile(const std::string& path)
{
    if (!m_bInUse)
        return 0;
    return m_pStreamCreateFile(0, path.c_str(), 0, 0, 0);
}

void CBassLibrary::FreeStream(DWORD stream)
{
    if (m_bInUse && stream)
        m_pStreamFree(stream);
}

bool CBassLibrary::Play(DWORD stream, bool looping)
{
    if (!m_bInUse || !stream)
        return false;
    // The loop flag is set or cleared on every Play (mask kSampleLoop), so a stream reused without
    // looping does not keep an earlier loop; the second argument 1 asks BASS to restart the
    // channel.
    m_pChannelFlags(stream, looping ? kSampleLoop : 0, kSampleLoop);
    return m_pChannelPlay(stream, 1) != 0;
}

bool CBassLibrary::Stop(DWORD stream)
{
    return m_bInUse && stream && m_pChannelStop(stream) != 0;
}

bool CBassLibrary::IsPlaying(DWORD stream)
{
    return m_bInUse && stream && m_pChannelIsActive(stream) == kActivePlaying;
}

float CBassLibrary::BytesToSeconds(DWORD stream, QWORD bytes)
{
    // All ones is the error result of the position and length getters, so it maps to 0 rather than
    // a huge time; negative seconds also become 0.
    if (bytes == static_cast<QWORD>(-1))
        return 0.0f;
    double seconds = m_pChannelBytes2Seconds(stream, bytes);
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}

float CBassLibrary::GetPosition(DWORD stream)
{
    if (!m_bInUse || !stream)
        return 0.0f;
    return BytesToSeconds(stream, m_pChannelGetPosition(stream, 0));
}

float CBassLibrary::GetDuration(DWORD stream)
{
    if (!m_bInUse || !stream)
        return 0.0f;
    return BytesToSeconds(stream, m_pChannelGetLength(stream, 0));
}

void CBassLibrary::SetVolume(DWORD level)
{
    if (!m_bInUse)
        return;
    // While muted the level is only stored for the last unmute. Example: Mute twice,
    // SetVolume(8000), Unmute once leaves silence (count 1); the second Unmute sets 8000.
    if (m_nMuted > 0)
        m_nSavedVolume = level;
    else
        m_pSetConfig(kConfigStreamVolume, level);
}

void CBassLibrary::Mute()
{
    if (!m_bInUse)
        return;
    // Only the first mute reads and saves the current level; later mutes only count.
    if (m_nMuted++ == 0) {
        m_nSavedVolume = m_pGetConfig(kConfigStreamVolume);
        m_pSetConfig(kConfigStreamVolume, 0);
    }
}

void CBassLibrary::Unmute()
{
    // An unmatched Unmute is ignored, so the count never goes below 0.
    if (!m_bInUse || m_nMuted == 0)
        return;
    if (--m_nMuted == 0)
        m_pSetConfig(kConfigStreamVolume, m_nSavedVolume);
}
