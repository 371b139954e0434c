// Screenshots: what the device shows, saved as a JPEG file.
//
// Failures are reported by exceptions whose messages begin
// "Function \"Screenshot\": "; nothing is logged here. Thread: the device's
// thread, between frames.
#pragma once

#include "Platform/D3D9/D3D9.h"

#include <string>

// Saves the device's last presented image as a JPEG (quality 90) and returns 0.
// adapter: the monitor to capture; with multihead the device drives several
// monitors as heads of one device and `adapter` is also the swap-chain index,
// else swap chain 0 is read. path: the file to write, or null for the next
// automatic name in the pictures folder (MakeScreenshotPath(prefix); prefix
// must then be given). The picture has the swap chain's back-buffer size
// (the adapter's display mode when the chain cannot tell).
// Throws std::invalid_argument for a null device (before any file name is
// made) or a missing prefix, std::runtime_error when the copy surface cannot
// be created, the front buffer cannot be read or the file cannot be written.
// An automatic file name reserved for a screenshot that failed is removed.
// savedPath, when given, receives the written file's path on success.
HRESULT Screenshot(UINT adapter, bool multihead, IDirect3DDevice9* device, const char* prefix, const char* path,
                   std::string* savedPath = nullptr);

// The next automatic screenshot path: "<pictures folder>/<prefix> Screenshot
// NN.jpg" with the first number from 01 that no file uses (gaps are filled;
// two digits with a leading zero up to 99, then as many as needed). The file
// is created empty (mode 0644) to reserve the name, so two programs saving
// at once never pick the same one; the screenshot then replaces it. "/" in the
// prefix becomes "_". Existing pictures are never overwritten, except the
// last candidate (number 99999) when every number is taken.
std::string MakeScreenshotPath(const char* prefix);
