// The device state dump: writes the current state of the Direct3D device
// into a folder, for comparing what a draw call really saw. Files:
//   RenderStates.txt         "<Name> = <value text>" for 69 render states
//   TextureStageStates.txt   "Stage: n" then "\t<Name> = <value text>", stages 0-7
//   Matrices.txt             world, view, projection and texture 0-7 transforms
//   Texture_<stage>_<level>.bmp, Texture_<stage>_<Face>_<level>.bmp
//                            every level (and cube face) of the textures bound
//                            to stages 0.. up to the first empty stage
//   Material.txt, Shaders.txt
// Render states, stage states, textures, the material and the shaders are read
// from the device (its Get calls); the transforms from the device state
// cache's copies.
//
// Also the name and value-text tables the files are made of. A state without a
// name gives "Undefined: <n>"; a value without a text gives "" (the line ends
// after "= ").
//
// Files are plain text with "\n" line ends, replaced whole. A file that
// cannot be written is logged and skipped; the rest of the dump goes on.
//
// Thread: the render thread, between a pass's state changes and its draw. It
// changes no device state.
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <cstdio>
#include <string>

// Writes every file into the folder (created when missing; an existing one is
// used as it is). The folder is relative to the working folder; an absolute
// path or one that climbs out of the working folder with ".." is refused with
// a log line. False when the folder cannot be used.
bool DumpDeviceState(const std::string& folder);
// The folder, normalised and created when missing, for a dump by `who`
// (named in the log lines); "" (logged) for an absolute path, one that climbs
// out of the working folder, or one that cannot be created.
std::string PrepareDumpFolder(const std::string& folder, const char* who);
// A dump folder name for a mesh pass: "<object>_Mesh<nn>_Pass<nn>", with every
// character of the object name other than letters, digits, "_", "-" and "."
// replaced by "_" (object names come from content).
std::string MakeDumpFolderName(const std::string& objectName, unsigned mesh, unsigned pass);

// The single files (path of the file; DumpTextures the folder). False when the
// file cannot be written.
bool DumpRenderStates(const std::string& path);
bool DumpTextureStageStates(const std::string& path);
bool DumpMatrices(const std::string& path);
void DumpTextures(const std::string& folder);
bool DumpMaterial(const std::string& path);
bool DumpShaders(const std::string& path);
// Four lines of four "%f " values.
void WriteMatrix(std::FILE* file, const D3DXMATRIX& matrix);
// D3DXSaveSurfaceToFileA, BMP, whole surface.
HRESULT SaveSurfaceAsBitmap(const std::string& fileName, IDirect3DSurface9* surface);

std::string RenderStateToName(DWORD state);
std::string RenderStateValueToText(DWORD state, DWORD value);
std::string QueryRenderStateText(IDirect3DDevice9* device, DWORD state);
std::string TextureStageStateToName(DWORD type);
std::string TextureStageStateValueToText(DWORD value, DWORD type);
std::string QueryTextureStageStateText(IDirect3DDevice9* device, DWORD stage, DWORD type);
// The device's value (0 when the device refuses), or the device call's result.
DWORD GetTextureStageStateValue(IDirect3DDevice9* device, DWORD stage, DWORD type);
HRESULT GetTextureStageStateValue(IDirect3DDevice9* device, DWORD stage, DWORD type, DWORD* value);
std::string SamplerStateToName(DWORD type);
std::string SamplerStateValueToText(DWORD type, DWORD value);
std::string TransformToName(DWORD type);
// Four lines of four "%f" values separated by ", ".
std::string MatrixToText(const D3DXMATRIX& matrix);
