// The sound device of the program: a small interface in the shape of the
// Windows sound API (a device, its primary buffer and 3D listener, secondary
// buffers with an optional 3D interface), implemented over OpenAL Soft.
// Only src/Platform includes OpenAL headers; everything above uses this file.
//
// What is implemented
// - IDirectSound8: CreateSoundBuffer (primary and secondary), GetCaps,
//   SetCooperativeLevel (accepted, no effect), GetSpeakerConfig.
// - Primary buffer: SetFormat/GetFormat (recorded), Set/GetVolume (the
//   listener's gain), GetCaps, GetStatus; IID_IDirectSound3DListener through
//   QueryInterface. Lock/Play on the primary buffer answer DSERR_INVALIDCALL.
// - Secondary buffers, two kinds chosen by the creation flags:
//   * static (default): the bytes live in the buffer's own memory and are
//     handed to OpenAL whole when Play starts after a change. Lock/Unlock
//     while it plays take effect at the next Play.
//   * ring (flag DSBCAPS_GETCURRENTPOSITION2): for streaming. The buffer is
//     handed to the mixer in slices as it plays, so bytes written at or after
//     the write cursor are heard in this pass, while a looping ring goes
//     round and round. Bytes between the play and the write cursor are
//     already with the mixer; writing there changes the next pass only.
// - Volume (hundredths of a decibel, -10000 silence .. 0 unchanged), pan
//   (-10000 left .. 10000 right, mono buffers only), frequency
//   (DSBFREQUENCY_ORIGINAL or 100 .. 200000 samples per second, needs
//   DSBCAPS_CTRLFREQUENCY), play once or looping, stop, status, cursors.
// - 3D buffers (DSBCAPS_CTRL3D): position, velocity, minimum and maximum
//   distance (inverse-distance law clamped at both ends, as the listener's
//   rolloff factor scales it), cone angles and outside volume, mode
//   (DS3DMODE_NORMAL, DS3DMODE_HEADRELATIVE, DS3DMODE_DISABLE). Stereo data
//   in a 3D buffer is spatialised as one point.
// - Listener: position, velocity, orientation, distance factor (metres per
//   unit; scales the speed of sound for Doppler), rolloff and Doppler factors.
//   DS3D_DEFERRED settings are applied at once (as if committed).
// - Formats: PCM, 8 or 16 bits, 1 or 2 channels, any rate from 100 to 200000.
//   Anything else: DSERR_BADFORMAT.
//
// What is not: duplicated buffers, position notifications, effects, capture,
// hardware buffer counts (GetCaps reports all-software mixing). Buffers are
// never lost: DSBSTATUS_BUFFERLOST never shows and Restore always succeeds
// (only a Lock whose refill fails answers DSERR_BUFFERLOST, see
// Platform::SetStaticBufferRefill).
//
// Coordinates: the interface takes left-handed vectors (x right, y up,
// z forward), as the Windows sound API does; the layer turns them into
// OpenAL's right-handed frame itself.
//
// Threads: every object may be used from any thread. One lock per device
// serialises the calls, so a feeder thread may Lock/Unlock a ring while the
// main thread reads its cursor. A ring is fed to the mixer by a pump thread of
// the device every 10 ms (loopback devices have no pump thread; see
// RenderLoopbackSamples).
//
// Objects follow the reference rules of Platform/Unknown.h. A buffer keeps its
// device alive; the device outlives every buffer made on it.
#pragma once

#include "Platform/D3D9/D3D9MathTypes.h"
#include "Platform/Unknown.h"

#include <cstdint>
#include <functional>

//--- Result codes ---------------------------------------------------------------

constexpr HRESULT MakeDSResult(DWORD code) { return static_cast<HRESULT>(0x88780000u | code); }

inline constexpr HRESULT DS_OK = S_OK;
// Success: a 3D buffer was made without the requested 3D algorithm.
inline constexpr HRESULT DS_NO_VIRTUALIZATION = static_cast<HRESULT>(0x0878000Au);
inline constexpr HRESULT DSERR_ALLOCATED = MakeDSResult(10);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeDSResult(30);
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_INVALIDCALL = MakeDSResult(50);
inline constexpr HRESULT DSERR_GENERIC = E_FAIL;
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = MakeDSResult(70);
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_BADFORMAT = MakeDSResult(100);
inline constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DSERR_NODRIVER = MakeDSResult(120);
inline constexpr HRESULT DSERR_ALREADYINITIALIZED = MakeDSResult(130);
inline constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT DSERR_BUFFERLOST = MakeDSResult(150);
inline constexpr HRESULT DSERR_OTHERAPPHASPRIO = MakeDSResult(160);
inline constexpr HRESULT DSERR_UNINITIALIZED = MakeDSResult(170);
inline constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;

// The symbolic name of a result code for log lines ("DSERR_BUFFERLOST",
// "DS_OK", "E_FAIL"); any other code gives its value as "0x%08X". The text
// stays valid until the next call on the same thread. Thread: any.
const char* DSResultName(HRESULT hr);

//--- Constants ------------------------------------------------------------------

// Buffer description and capability flags.
inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr DWORD DSBCAPS_STATIC = 0x00000002;
inline constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
inline constexpr DWORD DSBCAPS_CTRL3D = 0x00000010;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
inline constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
inline constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x00020000;

// Play flags.
inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001;

// Status bits.
inline constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
inline constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
inline constexpr DWORD DSBSTATUS_LOCSOFTWARE = 0x00000010;

// Lock flags.
inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

// Cooperative levels (accepted and recorded only).
inline constexpr DWORD DSSCL_NORMAL = 1;
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// Volume, pan and frequency limits.
inline constexpr LONG DSBVOLUME_MIN = -10000;
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr LONG DSBPAN_LEFT = -10000;
inline constexpr LONG DSBPAN_CENTER = 0;
inline constexpr LONG DSBPAN_RIGHT = 10000;
inline constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 200000;

// Capability flags of the device (DSCAPS::dwFlags).
inline constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001;
inline constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002;
inline constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004;
inline constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008;
inline constexpr DWORD DSCAPS_CONTINUOUSRATE = 0x00000010;
inline constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020;
inline constexpr DWORD DSCAPS_CERTIFIED = 0x00000040;
inline constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100;
inline constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200;
inline constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400;
inline constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800;

// Speaker configurations (low byte) and stereo geometries (third byte).
inline constexpr DWORD DSSPEAKER_DIRECTOUT = 0;
inline constexpr DWORD DSSPEAKER_HEADPHONE = 1;
inline constexpr DWORD DSSPEAKER_MONO = 2;
inline constexpr DWORD DSSPEAKER_QUAD = 3;
inline constexpr DWORD DSSPEAKER_STEREO = 4;
inline constexpr DWORD DSSPEAKER_SURROUND = 5;
inline constexpr DWORD DSSPEAKER_5POINT1 = 6;
inline constexpr DWORD DSSPEAKER_7POINT1 = 7;
inline constexpr DWORD DSSPEAKER_GEOMETRY_MIN = 5;
inline constexpr DWORD DSSPEAKER_GEOMETRY_NARROW = 10;
inline constexpr DWORD DSSPEAKER_GEOMETRY_WIDE = 20;
inline constexpr DWORD DSSPEAKER_GEOMETRY_MAX = 180;
constexpr DWORD DSSPEAKER_COMBINED(DWORD config, DWORD geometry) { return (config & 0xFF) | ((geometry & 0xFF) << 16); }
constexpr DWORD DSSPEAKER_CONFIG(DWORD combined) { return combined & 0xFF; }
constexpr DWORD DSSPEAKER_GEOMETRY(DWORD combined) { return (combined >> 16) & 0xFF; }

// 3D: apply flags, modes, defaults.
inline constexpr DWORD DS3D_IMMEDIATE = 0;
inline constexpr DWORD DS3D_DEFERRED = 1;
inline constexpr DWORD DS3DMODE_NORMAL = 0;
inline constexpr DWORD DS3DMODE_HEADRELATIVE = 1;
inline constexpr DWORD DS3DMODE_DISABLE = 2;
inline constexpr float DS3D_DEFAULTDISTANCEFACTOR = 1.0f;
inline constexpr float DS3D_DEFAULTROLLOFFFACTOR = 1.0f;
inline constexpr float DS3D_DEFAULTDOPPLERFACTOR = 1.0f;
inline constexpr float DS3D_DEFAULTMINDISTANCE = 1.0f;
inline constexpr float DS3D_DEFAULTMAXDISTANCE = 1000000000.0f;
inline constexpr DWORD DS3D_DEFAULTCONEANGLE = 360;
inline constexpr LONG DS3D_DEFAULTCONEOUTSIDEVOLUME = 0;

// Wave format tags.
inline constexpr WORD WAVE_FORMAT_PCM = 1;

//--- Records --------------------------------------------------------------------

#pragma pack(push, 1)
// The description of PCM data: 18 bytes, as stored in wave files. cbSize
// counts the extra format bytes that may follow the record.
struct WAVEFORMATEX
{
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// What to create. dwSize must be sizeof(DSBUFFERDESC). Secondary buffers:
// dwBufferBytes 4 .. 256 MiB, a whole number of blocks (rounded down), and a
// PCM format. Primary buffer: dwBufferBytes 0 and no format.
// guid3DAlgorithm is accepted and ignored (the null GUID means the default).
struct DSBUFFERDESC
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    const WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};

// dwSize must be 20 (sizeof(DSBCAPS)); any other size gives DSERR_INVALIDPARAM.
struct DSBCAPS
{
    DWORD dwSize;
    DWORD dwFlags;            // the creation flags, plus DSBCAPS_LOCSOFTWARE
    DWORD dwBufferBytes;      // the buffer's size
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
static_assert(sizeof(DSBCAPS) == 20);

// dwSize must be 96 (sizeof(DSCAPS)). Hardware counts are 0 (all mixing is
// software); the sample rates are DSBFREQUENCY_MIN and DSBFREQUENCY_MAX.
struct DSCAPS
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);

// All 3D values of one buffer, left-handed. dwSize must be 64. Angles in
// degrees (0 .. 360, inside <= outside), cone outside volume in hundredths of
// a decibel, distances in the listener's units (minimum > 0, maximum >=
// minimum).
struct DS3DBUFFER
{
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;
    float flMinDistance;
    float flMaxDistance;
    DWORD dwMode;
};
static_assert(sizeof(DS3DBUFFER) == 64);

// All values of the listener, left-handed. dwSize must be 64. Front and top
// need not be unit length but must not be parallel or zero.
struct DS3DLISTENER
{
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    float flDistanceFactor;   // metres per unit, > 0 (default 1)
    float flRolloffFactor;    // 0 .. 10 (default 1)
    float flDopplerFactor;    // 0 .. 10 (default 1)
};
static_assert(sizeof(DS3DLISTENER) == 64);

//--- Interface identifiers ------------------------------------------------------

// Identifiers of this layer's interfaces (our own values).
inline constexpr IID IID_IDirectSound8 = {0x6b1c0a01, 0x3c9e, 0x4d1a, {0x9a, 0x51, 0x20, 0x7d, 0x44, 0xb0, 0x01, 0x01}};
inline constexpr IID IID_IDirectSoundBuffer = {0x6b1c0a01, 0x3c9e, 0x4d1a, {0x9a, 0x51, 0x20, 0x7d, 0x44, 0xb0, 0x01, 0x02}};
inline constexpr IID IID_IDirectSound3DBuffer = {0x6b1c0a01, 0x3c9e, 0x4d1a, {0x9a, 0x51, 0x20, 0x7d, 0x44, 0xb0, 0x01, 0x03}};
inline constexpr IID IID_IDirectSound3DListener = {0x6b1c0a01, 0x3c9e, 0x4d1a, {0x9a, 0x51, 0x20, 0x7d, 0x44, 0xb0, 0x01, 0x04}};
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

//--- Interfaces -----------------------------------------------------------------

class IDirectSoundBuffer;

class IDirectSound8 : public IUnknown
{
public:
    // Creates a buffer as described. Exactly one primary buffer exists per
    // device; asking for it again hands out the same object with a reference
    // added. Errors: DSERR_INVALIDPARAM (null pointers, wrong dwSize, bad
    // size), DSERR_BADFORMAT (format not PCM 8/16-bit mono/stereo),
    // DSERR_CONTROLUNAVAIL (a control the buffer kind cannot have, e.g.
    // DSBCAPS_CTRLFREQUENCY on the primary buffer), DSERR_NOAGGREGATION
    // (outer not null), DSERR_OUTOFMEMORY. *ppBuffer is null on failure.
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* pDesc, IDirectSoundBuffer** ppBuffer,
                                      IUnknown* pOuter) = 0;
    // Fills caps (dwSize 96, else DSERR_INVALIDPARAM).
    virtual HRESULT GetCaps(DSCAPS* pCaps) = 0;
    // Accepted and recorded; the window is not used.
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) = 0;
    // The output's speaker layout: DSSPEAKER_STEREO with geometry
    // DSSPEAKER_GEOMETRY_WIDE for a stereo output, DSSPEAKER_MONO,
    // DSSPEAKER_QUAD, DSSPEAKER_5POINT1, DSSPEAKER_7POINT1 as OpenAL reports
    // the device's channels; DSSPEAKER_HEADPHONE when HRTF mixing is on.
    virtual HRESULT GetSpeakerConfig(DWORD* pConfig) = 0;
};

class IDirectSoundBuffer : public IUnknown
{
public:
    // dwSize must be 20.
    virtual HRESULT GetCaps(DSBCAPS* pCaps) = 0;
    // Play cursor (the next byte the listener hears) and write cursor (the
    // first byte that may still be changed for this pass), both offsets into
    // the buffer. A stopped buffer reports its position for both. Either
    // pointer may be null.
    virtual HRESULT GetCurrentPosition(DWORD* pPlay, DWORD* pWrite) = 0;
    // Copies up to size bytes of the format (18 bytes for PCM); with a null
    // pFormat only *pWritten is set to the size needed.
    virtual HRESULT GetFormat(WAVEFORMATEX* pFormat, DWORD size, DWORD* pWritten) = 0;
    // Hundredths of a decibel, -10000 .. 0. Needs DSBCAPS_CTRLVOLUME
    // (else DSERR_CONTROLUNAVAIL).
    virtual HRESULT GetVolume(LONG* pVolume) = 0;
    virtual HRESULT GetPan(LONG* pPan) = 0;
    // Samples per second the buffer plays at now.
    virtual HRESULT GetFrequency(DWORD* pFrequency) = 0;
    // DSBSTATUS_* bits. A one-shot buffer reads as stopped once its end was
    // heard.
    virtual HRESULT GetStatus(DWORD* pStatus) = 0;
    // Gives write access to bytes [offset, offset + bytes) of the buffer,
    // wrapping at its end: the first part in (*pp1, *pn1), the wrapped rest in
    // (*pp2, *pn2) (null and 0 when it does not wrap; pp2 may be null only
    // when no wrap is needed). DSBLOCK_FROMWRITECURSOR starts at the write
    // cursor; DSBLOCK_ENTIREBUFFER locks the whole buffer. Errors:
    // DSERR_INVALIDPARAM (offset or bytes beyond the buffer, bytes 0),
    // DSERR_INVALIDCALL (primary buffer, or already locked). The bytes count
    // once Unlock is called with the same pointers.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** pp1, DWORD* pn1, void** pp2, DWORD* pn2,
                         DWORD flags) = 0;
    // Starts playing from the play cursor; DSBPLAY_LOOPING loops the whole
    // buffer. Playing an already playing buffer only changes its looping.
    // reserved1 and priority must be 0.
    virtual HRESULT Play(DWORD reserved1, DWORD priority, DWORD flags) = 0;
    // Moves the play cursor (rounded down to a block); works playing or not.
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    // Primary buffer only (secondary: DSERR_INVALIDCALL). Recorded; the
    // mixer keeps its own output format.
    virtual HRESULT SetFormat(const WAVEFORMATEX* pFormat) = 0;
    // Hundredths of a decibel, -10000 (silence) .. 0; other values
    // DSERR_INVALIDPARAM. Needs DSBCAPS_CTRLVOLUME.
    virtual HRESULT SetVolume(LONG volume) = 0;
    // -10000 .. 10000; needs DSBCAPS_CTRLPAN. Heard on mono buffers only.
    virtual HRESULT SetPan(LONG pan) = 0;
    // DSBFREQUENCY_ORIGINAL or 100 .. 200000; needs DSBCAPS_CTRLFREQUENCY.
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    // Stops; the play cursor stays where it was.
    virtual HRESULT Stop() = 0;
    // Ends a Lock; pass back the pointers and the byte counts written.
    virtual HRESULT Unlock(void* p1, DWORD n1, void* p2, DWORD n2) = 0;
    // Buffers are never lost here: DS_OK.
    virtual HRESULT Restore() = 0;
};

class IDirectSound3DBuffer : public IUnknown
{
public:
    virtual HRESULT GetAllParameters(DS3DBUFFER* pParams) = 0;
    // Validates the record (dwSize 64, ranges above) and sends every value.
    virtual HRESULT SetAllParameters(const DS3DBUFFER* pParams, DWORD apply) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* pPosition) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT GetVelocity(D3DVECTOR* pVelocity) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT GetConeAngles(DWORD* pInside, DWORD* pOutside) = 0;
    virtual HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
    virtual HRESULT GetMinDistance(float* pMin) = 0;
    virtual HRESULT SetMinDistance(float min, DWORD apply) = 0;
    virtual HRESULT GetMaxDistance(float* pMax) = 0;
    virtual HRESULT SetMaxDistance(float max, DWORD apply) = 0;
    virtual HRESULT GetMode(DWORD* pMode) = 0;
    virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
};

class IDirectSound3DListener : public IUnknown
{
public:
    virtual HRESULT GetAllParameters(DS3DLISTENER* pParams) = 0;
    // Validates the record (dwSize 64, ranges above) and sends every value.
    virtual HRESULT SetAllParameters(const DS3DLISTENER* pParams, DWORD apply) = 0;
    virtual HRESULT GetDistanceFactor(float* pFactor) = 0;
    virtual HRESULT SetDistanceFactor(float factor, DWORD apply) = 0;
    virtual HRESULT GetRolloffFactor(float* pFactor) = 0;
    virtual HRESULT SetRolloffFactor(float factor, DWORD apply) = 0;
    virtual HRESULT GetDopplerFactor(float* pFactor) = 0;
    virtual HRESULT SetDopplerFactor(float factor, DWORD apply) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* pPosition) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                                   DWORD apply) = 0;
    // Settings are applied at once, so there is nothing to commit: DS_OK.
    virtual HRESULT CommitDeferredSettings() = 0;
};

//--- Devices --------------------------------------------------------------------

// Called once per output device: pGuid null for the default device (always
// first), the device's description and the mixer's module name. Return
// FALSE to stop the enumeration.
using LPDSENUMCALLBACKA = BOOL (*)(GUID* pGuid, LPCSTR description, LPCSTR module, LPVOID context);

// Lists the output devices OpenAL offers (the default one first). DS_OK, also
// when there is no device at all (then the callback is not called).
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, LPVOID context);

// Opens the default output device (pDevice must be null or point to
// GUID_NULL). ALSOFT_DRIVERS=null gives a silent device that still plays in
// real time (for tests and machines without sound). Errors: DSERR_NODRIVER
// (no output device), DSERR_NOAGGREGATION (outer not null),
// DSERR_INVALIDPARAM. *ppDS is null on failure.
HRESULT DirectSoundCreate8(const GUID* pDevice, IDirectSound8** ppDS, IUnknown* pOuter);

namespace Platform {

// Opens a device that mixes only when asked (OpenAL's loopback device):
// 16-bit signed stereo at sampleRate samples per second. For tests and for
// writing sound to a file. Errors as DirectSoundCreate8.
HRESULT CreateLoopbackDirectSound(DWORD sampleRate, IDirectSound8** ppDS);

// Mixes the next `frames` frames of a loopback device into out (2 × frames
// interleaved 16-bit samples, left first). Rings are fed to the mixer between
// slices of at most 10 ms, as the pump thread of a real device would.
// DSERR_INVALIDCALL for a device that is not a loopback device.
HRESULT RenderLoopbackSamples(IDirectSound8* pDS, std::int16_t* out, DWORD frames);

// Writes a static buffer's bytes again: `bytes` bytes to data; false when
// they cannot be had.
using SoundRefill = std::function<bool(BYTE* data, DWORD bytes)>;

// Lets a static secondary buffer keep no copy of its bytes once the mixer
// holds them (the mixer cannot give them back): after each Play that hands
// them over the buffer's own memory is freed, and the next Lock has refill
// write them again first. When refill fails that Lock answers
// DSERR_BUFFERLOST and the mixer's copy goes on playing. A null refill (the
// default) keeps the bytes in the buffer. DSERR_INVALIDCALL for a primary or
// ring buffer, or one of another implementation.
HRESULT SetStaticBufferRefill(IDirectSoundBuffer* buffer, SoundRefill refill);

// Suspends (true) or resumes (false) every open output device of the process:
// while suspended nothing is mixed or fed (OpenAL's pause-device extension
// and the layer's pump rest) and the sound threads poll only a few times a
// second, so an idle program costs next to no processor time; sources,
// buffers and their positions stay as they are and go on when resumed.
// A device opened while suspended starts suspended. Any thread.
void SuspendSoundOutput(bool suspend);
bool IsSoundOutputSuspended();

} // namespace Platform
