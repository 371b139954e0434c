// The optional BASS audio library, loaded at run time for the music player.
//
// Only "libbass.so" in the program's own folder is loaded (never a bare name
// along the library search path); its plug-ins likewise. A missing library
// is the normal case: Load logs "Loading bass library FAILED!" and the player
// falls back to its own back ends.
//
// BASS's volume (option 5 of BASS_SetConfig) is one level for every BASS
// stream. Muting is therefore counted here for all tracks together: the
// first track to mute saves the level, the last to unmute restores it, so
// muting every track and unmuting them again brings the music back.
//
// Main thread only.
#pragma once

#include "Platform/SharedLibrary.h"

#include <cstdint>
#include <string>

class CBassLibrary
{
public:
    using DWORD = std::uint32_t;
    using QWORD = std::uint64_t;
    using BOOL = int;

    // BASS_SetConfig/BASS_GetConfig option: the volume of all streams, 0 to 10000.
    static constexpr DWORD kConfigStreamVolume = 5;
    // BASS_ChannelFlags: the loop flag.
    static constexpr DWORD kSampleLoop = 4;
    // BASS_ChannelIsActive: playing.
    static constexpr DWORD kActivePlaying = 1;
    // BASS_StreamCreateFile's memory flag value.
    static constexpr BOOL kFromMemory = 1;

    CBassLibrary() = default;
    ~CBassLibrary();
    CBassLibrary(const CBassLibrary&) = delete;
    CBassLibrary& operator=(const CBassLibrary&) = delete;

    // Loads fileName from folder (empty: the program's folder), looks up the
    // functions, starts BASS (default device, 44100 Hz) and loads the
    // plug-ins, logging every step as the player's start-up does. True when
    // BASS is in use afterwards.
    bool Load(const std::string& fileName = "libbass.so", const std::string& folder = {});

    bool IsInUse() const { return m_bInUse; }

    // Streams. 0 means no stream. CreateStream keeps no copy: memory must
    // outlive the stream (resources are static, so they do).
    DWORD CreateStreamFromMemory(const void* data, QWORD size);
    DWORD CreateStreamFromFile(const std::string& path);
    void FreeStream(DWORD stream);
    // The last error code, or -1 when the library cannot tell.
    int GetErrorCode();

    bool Play(DWORD stream, bool looping);
    bool Stop(DWORD stream);
    bool IsPlaying(DWORD stream);
    // Seconds; 0 when unknown.
    float GetPosition(DWORD stream);
    float GetDuration(DWORD stream);

    // The level of all streams, 0 to 10000.
    void SetVolume(DWORD level);
    // Shared mute (see the file comment). SetVolume while muted is stored for the unmute.
    void Mute();
    void Unmute();
    bool IsMuted() const { return m_nMuted > 0; }

private:
    float BytesToSeconds(DWORD stream, QWORD bytes);
    void Unload();

    Platform::HSHAREDLIB m_hLibrary = nullptr;
    bool m_bInUse = false;
    bool m_bStarted = false;   // BASS_Init succeeded, BASS_Free is due
    int m_nMuted = 0;          // tracks muted now
    DWORD m_nSavedVolume = 0;  // level to restore at the last unmute

    BOOL (*m_pInit)(int, DWORD, DWORD, void*, void*) = nullptr;
    BOOL (*m_pFree)() = nullptr;
    BOOL (*m_pSetConfig)(DWORD, DWORD) = nullptr;
    DWORD (*m_pGetConfig)(DWORD) = nullptr;
    DWORD (*m_pGetVersion)() = nullptr;
    DWORD (*m_pStreamCreateFile)(BOOL, const void*, QWORD, QWORD, DWORD) = nullptr;
    BOOL (*m_pStreamFree)(DWORD) = nullptr;
    BOOL (*m_pChannelPlay)(DWORD, BOOL) = nullptr;
    BOOL (*m_pChannelStop)(DWORD) = nullptr;
    int (*m_pErrorGetCode)() = nullptr;
    DWORD (*m_pChannelIsActive)(DWORD) = nullptr;
    DWORD (*m_pChannelFlags)(DWORD, DWORD, DWORD) = nullptr;
    DWORD (*m_pPluginLoad)(const char*, DWORD) = nullptr;
    QWORD (*m_pChannelGetPosition)(DWORD, DWORD) = nullptr;
    double (*m_pChannelBytes2Seconds)(DWORD, QWORD) = nullptr;
    QWORD (*m_pChannelGetLength)(DWORD, DWORD) = nullptr;
};
