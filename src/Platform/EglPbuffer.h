// A headless GL 4.5 compatibility context made with EGL directly (no SDL):
// Mesa's surfaceless platform, else the first EGL device, else the default
// display; a pbuffer as its framebuffer. Internal to the platform layer.
#pragma once

#include <string>

namespace Platform::Local {

struct EglPbuffer
{
    void* display = nullptr;  // EGLDisplay
    void* context = nullptr;  // EGLContext
    void* surface = nullptr;  // EGLSurface
    void* config = nullptr;   // EGLConfig
    int width = 0;
    int height = 0;
    std::string platform;     // which EGL platform gave the display
};

// Creates and makes current. False (with the reason in error) on failure;
// nothing is left allocated then.
bool CreateEglPbuffer(int width, int height, EglPbuffer& out, std::string& error);
bool MakeEglPbufferCurrent(const EglPbuffer& pbuffer);
// A new width x height surface for the same context, made current; the old
// one stays (and false) when the driver refuses.
bool ResizeEglPbuffer(EglPbuffer& pbuffer, int width, int height);
bool IsEglPbufferCurrent(const EglPbuffer& pbuffer);
bool SwapEglPbuffer(const EglPbuffer& pbuffer);
bool SetEglSwapInterval(const EglPbuffer& pbuffer, int interval);
// Leaves no EGL context current on this thread.
void ReleaseCurrentEgl();
// Returns whether the context was current on this thread (it no longer is).
bool DestroyEglPbuffer(EglPbuffer& pbuffer);

} // namespace Platform::Local
