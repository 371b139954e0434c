// Ogg Vorbis decoding (vorbisfile) behind the platform door, for the sound
// readers. One decoder reads one source: memory bytes that the caller keeps
// alive, or an open FILE that the decoder then owns.
//
// Memory sources follow vorbisfile's callback contract: read copies what is
// left, seek supports the start (SEEK_SET), the end (SEEK_END, offset not
// added) and the current position (SEEK_CUR, unchanged), close does nothing,
// tell answers the position. Thread: one thread at a time per decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace Platform {

class CVorbisDecoder
{
public:
    CVorbisDecoder();
    ~CVorbisDecoder();
    CVorbisDecoder(const CVorbisDecoder&) = delete;
    CVorbisDecoder& operator=(const CVorbisDecoder&) = delete;

    // 0, or vorbisfile's negative error code (OV_ENOTVORBIS, ...). A decoder
    // already open is closed first.
    int OpenMemory(const unsigned char* data, std::size_t size);
    // As OpenMemory; the decoder owns the file on success and closes it with
    // itself. On failure the caller still owns (and closes) it.
    int OpenFile(std::FILE* file);
    // Releases the decoder state (and a file it owns). Safe when closed.
    void Close();
    bool IsOpen() const { return m_open; }

    // Of the whole data (all chained streams): channels and rate of the
    // current stream (the first one right after opening) or of chained
    // stream `link` (0 .. Links() - 1), total samples and seconds; 0 when
    // closed.
    int Links() const;
    int Channels(int link = -1) const;
    long Rate(int link = -1) const;
    std::int64_t PcmTotal() const;
    double TimeTotal() const;
    // Current sample and seconds; 0 when closed.
    std::int64_t PcmTell() const;
    double TimeTell() const;

    // Decodes up to bytes of 16-bit signed little-endian PCM into out:
    // the count, 0 at the end, negative on a stream error.
    long Read(void* out, int bytes);
    // Moves to a sample; 0 or a negative error.
    int PcmSeek(std::int64_t sample);

    // Reset of a memory source: back to its first byte. (Used after a seek to
    // 0 fails on a broken stream.)
    struct MemorySource
    {
        const unsigned char* data = nullptr;
        std::size_t size = 0;
        std::size_t position = 0;
    };

private:
    struct State;
    std::unique_ptr<State> m_state;
    MemorySource m_memory;
    bool m_open = false;
};

} // namespace Platform
