/*
 * Reads a RIFF WAVE sound wholly into memory, from an embedded resource or a disk file, and serves
 * its data chunk as PCM bytes. Open loads the bytes. ReadHeader then checks the RIFF header and
 * copies the fmt chunk into m_format. Reset finds the data chunk and sets the position and byte
 * count that Read uses up. Every offset is checked against m_riffEnd, which is the RIFF end
 * clipped to the bytes held, so a header that claims more than is there never leads to a read past
 * the buffer.
 */
#include "Sound/WaveSoundRead.h"

#include "Utils/Log.h"

#include <algorithm>
#include <cstring>

namespace {

// The multimedia file error codes the messages report.
constexpr unsigned kErrorCannotRead = 0x103;
constexpr unsigned kErrorCannotSeek = 0x105;
constexpr unsigned kErrorChunkNotFound = 0x109;
constexpr unsigned kErrorInvalidFile = 0x110;

// Wave files larger than this are not sounds this program plays.
constexpr long kMaxFileBytes = 512L << 20;

// RIFF stores its numbers little-endian. The top byte is widened to DWORD before the 24-bit shift
// so that it cannot move into an int's sign bit.
DWORD ReadLE32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24); }
WORD ReadLE16(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// A chunk found by FindChunk: where its data begins and the size its header claims. That size can
// exceed what the buffer holds, so callers clip it.
struct Chunk
{
    std::size_t data;  // offset of the chunk's data
    DWORD size;        // size as the chunk header says
};

// Looks for a chunk by its four-character code among the chunks in [from, end).
bool FindChunk(const unsigned char* bytes, std::size_t from, std::size_t end, const char* code, Chunk& out)
{
    std::size_t at = from;
    // Each chunk header is eight bytes: a four-character code and a little-endian size. The walk
    // stops once a whole header no longer fits before end.
    while (at + 8 <= end) {
        DWORD size = ReadLE32(bytes + at + 4);
        if (std::memcmp(bytes + at, code, 4) == 0) {
            out = {at + 8, size};
            return true;
        }
        // Chunks are padded to an even size.
        std::size_t next = at + 8 + static_cast<std::size_t>(size) + (size & 1);
        // A size large enough to wrap the offset around stops the walk instead of sending it
        // backwards.
        if (next <= at)
            break;
        at = next;
    }
    return false;
}

} // namespace

CWaveSoundRead::~CWaveSoundRead() { Close(); }

HRESULT CWaveSoundRead::Open(unsigned id, const char* name)
{
    // Any earlier sound is released first, so one reader can be opened again and again.
    Close();
    m_format.clear();
    // An embedded resource is tried first, and its bytes are used in place without a copy. Only
    // when there is none is the name read from disk into m_file.
    if (auto resource = FindSoundResource(id, name)) {
        m_bytes = resource->data;
        m_size = resource->size;
    } else {
        std::FILE* file = OpenSoundFile(name);
        long size = -1;
        // The file's size comes from seeking to its end. Failing that, or a size above
        // kMaxFileBytes, makes Open fail before anything is read.
        if (file && std::fseek(file, 0, SEEK_END) == 0) {
            size = std::ftell(file);
            std::rewind(file);
        }
        if (!file || size < 0 || size > kMaxFileBytes) {
            if (file)
                std::fclose(file);
            LogPrintf(&g_Log, "  WaveOpenFile error: mmioOpen returned NULL\n");
            return E_FAIL;
        }
        m_file.resize(static_cast<std::size_t>(size));
        std::size_t got = std::fread(m_file.data(), 1, m_file.size(), file);
        std::fclose(file);
        // A short read shrinks the buffer to what really arrived, so every later bound is taken
        // from the bytes held.
        m_file.resize(got);
        m_bytes = m_file.data();
        m_size = m_file.size();
    }
    // Reset refuses a reader that is not open, so the flag is set before the header check. Close
    // clears it again if the check fails.
    m_open = true;
    HRESULT hr = ReadHeader();
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    // Open finishes by positioning at the data chunk, and it returns whatever Reset returns.
    return Reset();
}

HRESULT CWaveSoundRead::ReadHeader()
{
    // A buffer too small even for the RIFF chunk header is reported with the chunk-not-found code.
    if (m_size < 8) {
        LogPrintf(&g_Log, "  ReadMMIO error: mmioDescend returned %x\n", kErrorChunkNotFound);
        return E_FAIL;
    }
    if (m_size < 12 || std::memcmp(m_bytes, "RIFF", 4) != 0 || std::memcmp(m_bytes + 8, "WAVE", 4) != 0) {
        LogPrintf(&g_Log, "  ReadMMIO error: not RIFF/WAVE format\n");
        return E_FAIL;
    }
    // The RIFF data starts with the four-byte form type, so sub-chunks are searched from offset
    // 12.
    m_riffData = 8;
    // A RIFF size that runs past the end of the bytes is held to what is there.
    m_riffEnd = std::min<std::size_t>(m_size, 8 + static_cast<std::size_t>(ReadLE32(m_bytes + 4)));

    Chunk fmt{};
    if (!FindChunk(m_bytes, m_riffData + 4, m_riffEnd, "fmt ", fmt)) {
        LogPrintf(&g_Log, "  ReadMMIO error: mmioDescend (MMIO_FINDCHUNK) returned %x\n", kErrorChunkNotFound);
        return E_FAIL;
    }
    if (fmt.size < 16) {
        LogPrintf(&g_Log, "  ReadMMIO error: ckIn.cksize < size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    // Reads stay inside both the chunk and the bytes that are really there.
    std::size_t available = std::min<std::size_t>(fmt.size, m_riffEnd - fmt.data);
    if (available < 16) {
        LogPrintf(&g_Log, "  ReadMMIO error: mmioRead returned != size of PCMWAVEFORMAT\n");
        return E_FAIL;
    }
    const unsigned char* p = m_bytes + fmt.data;
    // A PCM record is 16 bytes on disk. It is zero-padded to sizeof(WAVEFORMATEX), so its cbSize
    // reads as 0.
    if (ReadLE16(p) == WAVE_FORMAT_PCM) {
        m_format.assign(sizeof(WAVEFORMATEX), 0);
        std::memcpy(m_format.data(), p, 16);
    } else {
        if (available < 18) {
            LogPrintf(&g_Log, "  ReadMMIO error: mmioRead returned != size of WORD\n");
            return E_FAIL;
        }
        WORD extra = ReadLE16(p + 16);
        if (available < 18u + extra) {
            LogPrintf(&g_Log, "  ReadMMIO error: mmioRead returned != size of cbExtraBytes\n");
            return E_FAIL;
        }
        // Other format tags keep cbSize extra bytes after the 18-byte header. For example, an
        // extra value of 32 stores a 50-byte record.
        m_format.assign(p, p + 18 + extra);
    }
    // A fmt chunk that claims to run past the RIFF end fails the header even after its format was
    // read, and the format is dropped again.
    if (fmt.data + fmt.size > m_riffEnd) {
        m_format.clear();
        LogPrintf(&g_Log, "  ReadMMIO error: mmioAscend returned %x\n", kErrorCannotSeek);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CWaveSoundRead::Reset()
{
    if (!m_open) {
        LogPrintf(&g_Log, "  WaveStartDataRead error: mmioSeek returned -1\n");
        return E_FAIL;
    }
    Chunk data{};
    if (!FindChunk(m_bytes, m_riffData + 4, m_riffEnd, "data", data)) {
        LogPrintf(&g_Log, "  WaveStartDataRead error: mmioDescend returned %x\n", kErrorChunkNotFound);
        return E_FAIL;
    }
    // The number of bytes actually present from the data chunk's start to the RIFF end. The min
    // keeps the subtraction from going below zero.
    std::size_t there = m_riffEnd - std::min(data.data, m_riffEnd);
    if (data.size > there) {
        // A cut-off file: play what arrived rather than read past the end.
        LogPrintf(&g_Log, "  WaveStartDataRead warning: data chunk of %u bytes holds only %u\n",
                  static_cast<unsigned>(data.size), static_cast<unsigned>(there));
        // For example, a header claiming 1000 data bytes with only 600 present is cut to 600, and
        // GetSize then reports 600.
        data.size = static_cast<DWORD>(there);
    }
    m_dataPos = data.data;
    m_dataLeft = data.size;
    return S_OK;
}

HRESULT CWaveSoundRead::Read(UINT size, BYTE* data, UINT* delivered)
{
    if (delivered)
        *delivered = 0;
    if (!m_open) {
        LogPrintf(&g_Log, "  WaveReadFile error: mmioGetInfo returned %x\n", kErrorInvalidFile);
        return E_FAIL;
    }
    if (!data && size) {
        LogPrintf(&g_Log, "  WaveReadFile error: mmioAdvance returned %x\n", kErrorCannotRead);
        return E_FAIL;
    }
    // For example, a request for 4096 bytes with 1000 left copies 1000. The next call copies 0,
    // which marks the end of the sound.
    UINT len = std::min<UINT>(size, m_dataLeft);
    if (len)
        std::memcpy(data, m_bytes + m_dataPos, len);
    m_dataPos += len;
    m_dataLeft -= len;
    if (delivered)
        *delivered = len;
    return S_OK;
}

HRESULT CWaveSoundRead::Close()
{
    // Resource bytes belong to the program, so only the pointer is dropped. File bytes are freed,
    // and shrink_to_fit returns their memory.
    m_open = false;
    m_bytes = nullptr;
    m_size = 0;
    m_file.clear();
    m_file.shrink_to_fit();
    return S_OK;
}

WAVEFORMATEX CWaveSoundRead::GetFormat()
{
    WAVEFORMATEX format{};
    // Before any header was read, m_format is empty and a zeroed format comes back. Close leaves
    // m_format as it is, so the last format can still be read after Close.
    if (m_format.size() >= sizeof(WAVEFORMATEX))
        std::memcpy(&format, m_format.data(), sizeof(WAVEFORMATEX));
    return format;
}
