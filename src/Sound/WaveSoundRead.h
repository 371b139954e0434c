// CWaveSoundRead: RIFF WAVE data (any format tag; only PCM plays). The file or
// resource is held in memory while the reader is open, and every chunk size
// is checked against the bytes that are really there.
#pragma once

#include "Sound/SoundRead.h"

#include <vector>

class CWaveSoundRead : public CSoundRead
{
public:
    CWaveSoundRead() = default;
    ~CWaveSoundRead() override;
    CWaveSoundRead(const CWaveSoundRead&) = delete;
    CWaveSoundRead& operator=(const CWaveSoundRead&) = delete;

    HRESULT Open(unsigned id, const char* name) override;
    HRESULT Reset() override;
    HRESULT Read(UINT size, BYTE* data, UINT* delivered) override;
    HRESULT Close() override;
    DWORD GetSize() override { return m_dataLeft; }
    WAVEFORMATEX GetFormat() override;
    DWORD GetRemaining() override { return 0; }

    // The whole format record, with its extra bytes (cbSize of them).
    const std::vector<BYTE>& GetFullFormat() const { return m_format; }

private:
    HRESULT ReadHeader();

    std::vector<BYTE> m_format;        // WAVEFORMATEX plus extra bytes; empty without one
    std::vector<unsigned char> m_file; // a disk file's bytes
    const unsigned char* m_bytes = nullptr;
    std::size_t m_size = 0;
    bool m_open = false;
    std::size_t m_riffData = 0;        // offset of the RIFF chunk's data (its form type)
    std::size_t m_riffEnd = 0;         // end of the RIFF chunk, within the bytes
    std::size_t m_dataPos = 0;         // next data byte
    DWORD m_dataLeft = 0;              // data bytes not yet read
};
