// COggSoundRead: Ogg Vorbis data decoded with vorbisfile into 16-bit signed
// little-endian PCM. Mono and stereo streams only: the sound device takes
// no more channels, so other streams are refused at Open.
#pragma once

#include "Platform/DSound/VorbisDecoder.h"
#include "Sound/SoundRead.h"


class COggSoundRead : public CSoundRead
{
public:
    COggSoundRead() = default;
    ~COggSoundRead() override;
    COggSoundRead(const COggSoundRead&) = delete;
    COggSoundRead& operator=(const COggSoundRead&) = delete;

    HRESULT Open(unsigned id, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT size, BYTE* data, UINT* delivered) override;
    HRESULT Close() override;
    DWORD GetSize() override { return m_pcmBytes; }
    WAVEFORMATEX GetFormat() override { return m_format; }
    DWORD GetRemaining() override;

    // Seconds decoded so far, and seconds of the whole data; 0 when closed.
    float GetPosition();
    float GetDuration();

private:
    Platform::CVorbisDecoder m_decoder;
    bool m_open = false;
    bool m_fromFile = false;
    DWORD m_pcmBytes = 0;
    WAVEFORMATEX m_format{};
};
