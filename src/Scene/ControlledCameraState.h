// ControlledCameraState: one of the ten digit-key slots of the free camera,
// and the states file that keeps them between runs.
//
// File "ControlledCameraStates.bin" (in the per-user state folder): ten
// records of 128 bytes, 1280 bytes, no header, little-endian, IEEE 754
// single-precision floats; record i belongs to key '0' + i.
//
//   offset size  field
//        0   12  eye x, y, z (the camera's Y-up frame)
//       12   12  orbit centre x, y, z (orbiting camera only)
//       24   12  orbit axis x, y, z (orbiting camera only)
//       36   64  orientation matrix, row-major _11 .. _44
//      100    8  two reserved floats (0)
//      108    1  valid: 1 = the slot holds a state, 0 = empty
//      109    3  padding (0)
//      112    4  far plane
//      116    4  near plane
//      120    4  field of view, radians
//      124    4  orbit angle (orbiting camera only)
//
// Thread: main thread.
#pragma once

#include "Platform/D3DX/D3DXMath.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

struct ControlledCameraState
{
    D3DXVECTOR3 m_Eye;
    D3DXVECTOR3 m_OrbitCenter;
    D3DXVECTOR3 m_OrbitAxis;
    D3DXMATRIX m_Orientation;
    float m_Reserved[2] = {0.0f, 0.0f};
    bool m_bValid = false;
    float m_FarPlane = 0.0f;
    float m_NearPlane = 0.0f;
    float m_FieldOfView = 0.0f;  // radians
    float m_OrbitAngle = 0.0f;   // radians
};

inline constexpr std::size_t kControlledCameraStateCount = 10;
inline constexpr std::size_t kControlledCameraStateRecordSize = 128;
inline constexpr std::size_t kControlledCameraStatesFileSize =
    kControlledCameraStateCount * kControlledCameraStateRecordSize;
inline constexpr const char* kControlledCameraStatesFileName = "ControlledCameraStates.bin";

using ControlledCameraStates = std::array<ControlledCameraState, kControlledCameraStateCount>;

// One record in the file layout above / back from it.
void EncodeControlledCameraState(const ControlledCameraState& state, std::uint8_t* record);
void DecodeControlledCameraState(const std::uint8_t* record, ControlledCameraState* state);

// The whole file's bytes (1280) for the ten slots.
std::string EncodeControlledCameraStates(const ControlledCameraStates& states);

// Reads the file into states. A missing file leaves every slot as it is and
// is not an error. A file of any size but 1280 bytes is refused whole with a
// log line (a short file would otherwise mix old and missing slots); a
// record that claims to be valid but holds a non-finite number, a singular
// orientation or a positive field of view below 1e-6 radians (no finite
// projection), or a valid byte other than 0 and 1, is logged and its slot
// left empty. Since the file
// is rewritten from the slots at exit, a file refused whole or in part is
// first renamed to "<file>.damaged" (logged) so the user's views survive.
// Returns true when the file was read.
bool ReadControlledCameraStates(const std::filesystem::path& path, ControlledCameraStates* states);

// Replaces the file with the ten records (atomically: a failed write leaves
// the old file). False, logged, when it cannot be written.
bool WriteControlledCameraStates(const std::filesystem::path& path, const ControlledCameraStates& states);

// Where the free camera keeps its states: the per-user state folder.
std::filesystem::path GetControlledCameraStatesPath();
