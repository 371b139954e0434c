// The one sound device of the process, its primary buffer and its 3D listener,
// as free functions over process-wide state.
//
// Call order (main thread): InitDirectSound once before any sound is made,
// SetDistanceFactor once with the scene's metres-per-unit factor,
// UpdateListener every frame with the camera, ReleaseDirectSound once at
// shut-down after every sound is deleted.
//
// Axes: scene vectors (x, y, z) are the device's (x, z, y). Every vector
// handed to the device has its second and third components exchanged, and
// every vector read back is exchanged the same way.
//
// Failures are one log line each ("  <Operation> error: <call> returned
// <symbolic result>\n") and the device's result code; nothing is thrown.
#pragma once

#include "Platform/D3DX/D3DXMath.h"
#include "Platform/DSound/DSound.h"

#include <functional>
#include <string>

// The device, primary buffer and listener; null until InitDirectSound
// created them (a failed start-up leaves what was made before the failing
// step). Read by the sound objects and the music streams when they create
// buffers.
extern IDirectSound8* g_pDS;
extern IDirectSoundBuffer* g_pDSBPrimary;
extern IDirectSound3DListener* g_pDSListener;

// Creates the device, the primary buffer (16-bit stereo 44100 Hz) and the
// listener, and writes the device report into the log. 0 on success, else
// the failing step's result (the shell then treats sound as unavailable).
// The window is accepted for the cooperative level and not otherwise used.
HRESULT InitDirectSound(HWND hwnd);

// Restores a muted primary volume, then releases primary buffer, listener and
// device in that order (each with its log line). Safe in every state.
void ReleaseDirectSound();

// Listener factors, sent at once. Without a listener: E_FAIL and nothing is
// stored. With one, the value is stored even when the device refuses it, so
// the next UpdateListener sends it again.
HRESULT SetDistanceFactor(float factor);
HRESULT SetRolloffFactor(float factor);
// The listener's distance factor; 0 without a listener or when unreadable.
float GetDistanceFactor();

// Sends the whole listener state (scene axes in; exchanged for the device):
// position, velocity, front and top orientation and the Doppler factor, with
// the last distance and rolloff factors. Stores the position (unexchanged) as
// the listener scene position first. E_FAIL without a listener.
HRESULT UpdateListener(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity, const D3DXVECTOR3& front,
                       const D3DXVECTOR3& top, float dopplerFactor);

// The listener position in scene axes as last given to UpdateListener (zero
// after start-up). Sound objects measure their distances against it.
const D3DXVECTOR3& GetListenerScenePosition();
// The listener record as last sent (device axes).
const DS3DLISTENER& GetListenerParameters();

// The device capabilities, asked from the device (size field 96); all zero
// apart from the size without a device.
DSCAPS GetSoundDeviceBufferCaps();
// The capabilities copied at start-up (all zero before): sound objects clamp
// their frequencies to its secondary sample-rate range.
const DSCAPS& GetStoredSoundDeviceCaps();
// The device's speaker configuration as an English sentence;
// "unknown speaker config" without a device.
std::string GetSoundDeviceSpeakerConfig();
// The sentence for a configuration value (low byte: layout, third byte:
// stereo geometry).
std::string SpeakerConfigText(DWORD config);

// Switches the primary buffer between silence and the volume it had at
// start-up. Nothing without a primary buffer.
void TogglePrimaryMute();
bool IsPrimaryMuted();

// The device (g_pDS); null before start-up.
IDirectSound8* GetDirectSound();

// How InitDirectSound opens its device; by default the default output
// (DirectSoundCreate8). Tests hand in a loopback device; an empty function
// restores the default. Main thread, before InitDirectSound.
using DirectSoundFactory = std::function<HRESULT(IDirectSound8** ppDS)>;
void SetDirectSoundFactory(DirectSoundFactory factory);
