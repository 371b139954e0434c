#include "Scene/ControlledCameraState.h"

#include "Platform/AtomicFile.h"
#include "Platform/Folders.h"
#include "Utils/Log.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// Field offsets inside one record.
constexpr std::size_t kEyeOffset = 0;
constexpr std::size_t kOrbitCenterOffset = 12;
constexpr std::size_t kOrbitAxisOffset = 24;
constexpr std::size_t kOrientationOffset = 36;
constexpr std::size_t kReservedOffset = 100;
constexpr std::size_t kValidOffset = 108;
constexpr std::size_t kFarOffset = 112;
constexpr std::size_t kNearOffset = 116;
constexpr std::size_t kFieldOfViewOffset = 120;
constexpr std::size_t kOrbitAngleOffset = 124;

static_assert(std::endian::native == std::endian::little,
              "the states file is little-endian and written field by field from memory");

void PutFloat(std::uint8_t* record, std::size_t offset, float value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

float GetFloat(const std::uint8_t* record, std::size_t offset)
{
    float value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

void PutVector(std::uint8_t* record, std::size_t offset, const D3DXVECTOR3& v)
{
    PutFloat(record, offset, v.x);
    PutFloat(record, offset + 4, v.y);
    PutFloat(record, offset + 8, v.z);
}

D3DXVECTOR3 GetVector(const std::uint8_t* record, std::size_t offset)
{
    return D3DXVECTOR3(GetFloat(record, offset), GetFloat(record, offset + 4), GetFloat(record, offset + 8));
}

bool IsFinite(const D3DXVECTOR3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether every float a loaded state would use is a number; the orbiting
// camera reads the centre, axis and angle too.
bool IsFinite(const ControlledCameraState& state)
{
    if (!IsFinite(state.m_Eye) || !IsFinite(state.m_OrbitCenter) || !IsFinite(state.m_OrbitAxis) ||
        !std::isfinite(state.m_OrbitAngle))
        return false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(state.m_Orientation.m[r][c]))
                return false;
    return std::isfinite(state.m_FarPlane) && std::isfinite(state.m_NearPlane) && std::isfinite(state.m_FieldOfView);
}

// Whether showing a state gives finite view and projection matrices, and a
// finite orbit. The view inverts the orientation, so a singular one has no
// view; a field of view is applied only when positive, and a positive one too
// small for any lens (denormals among them) has no finite projection.
bool IsShowable(const ControlledCameraState& state)
{
    constexpr float kSmallestFieldOfView = 1e-6f;  // radians
    if (state.m_FieldOfView > 0.0f && state.m_FieldOfView < kSmallestFieldOfView)
        return false;
    const float determinant = D3DXMatrixDeterminant(&state.m_Orientation);
    if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-6f)
        return false;
    // The orbit normalises the axis and measures the eye's distance from the
    // centre; finite fields whose squares overflow (3e38) would make both NaN.
    const D3DXVECTOR3 offset = state.m_Eye - state.m_OrbitCenter;
    return std::isfinite(D3DXVec3LengthSq(&state.m_OrbitAxis)) && std::isfinite(D3DXVec3LengthSq(&offset));
}

// The file is rewritten from the slots at exit, so whatever was refused
// would be gone then; it is moved aside for the user instead. A rename keeps
// every byte without reading a file of any size.
void KeepRefusedFile(const std::filesystem::path& path)
{
    std::filesystem::path kept = path;
    kept += ".damaged";
    std::error_code error;
    std::filesystem::rename(path, kept, error);
    if (error) {
        LogPrintf(&g_Log, "CAMERA: cannot keep the refused camera states file as \"%s\": %s\n", kept.string().c_str(),
                  error.message().c_str());
        return;
    }
    LogPrintf(&g_Log, "CAMERA: kept the refused camera states file as \"%s\"\n", kept.string().c_str());
}

} // namespace

void EncodeControlledCameraState(const ControlledCameraState& state, std::uint8_t* record)
{
    std::memset(record, 0, kControlledCameraStateRecordSize);
    PutVector(record, kEyeOffset, state.m_Eye);
    PutVector(record, kOrbitCenterOffset, state.m_OrbitCenter);
    PutVector(record, kOrbitAxisOffset, state.m_OrbitAxis);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            PutFloat(record, kOrientationOffset + 4 * (4 * r + c), state.m_Orientation.m[r][c]);
    PutFloat(record, kReservedOffset, state.m_Reserved[0]);
    PutFloat(record, kReservedOffset + 4, state.m_Reserved[1]);
    record[kValidOffset] = state.m_bValid ? 1 : 0;
    PutFloat(record, kFarOffset, state.m_FarPlane);
    PutFloat(record, kNearOffset, state.m_NearPlane);
    PutFloat(record, kFieldOfViewOffset, state.m_FieldOfView);
    PutFloat(record, kOrbitAngleOffset, state.m_OrbitAngle);
}

void DecodeControlledCameraState(const std::uint8_t* record, ControlledCameraState* state)
{
    state->m_Eye = GetVector(record, kEyeOffset);
    state->m_OrbitCenter = GetVector(record, kOrbitCenterOffset);
    state->m_OrbitAxis = GetVector(record, kOrbitAxisOffset);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            state->m_Orientation.m[r][c] = GetFloat(record, kOrientationOffset + 4 * (4 * r + c));
    state->m_Reserved[0] = GetFloat(record, kReservedOffset);
    state->m_Reserved[1] = GetFloat(record, kReservedOffset + 4);
    state->m_bValid = record[kValidOffset] != 0;
    state->m_FarPlane = GetFloat(record, kFarOffset);
    state->m_NearPlane = GetFloat(record, kNearOffset);
    state->m_FieldOfView = GetFloat(record, kFieldOfViewOffset);
    state->m_OrbitAngle = GetFloat(record, kOrbitAngleOffset);
}

std::string EncodeControlledCameraStates(const ControlledCameraStates& states)
{
    std::string bytes(kControlledCameraStatesFileSize, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < states.size(); ++i)
        EncodeControlledCameraState(states[i], out + i * kControlledCameraStateRecordSize);
    return bytes;
}

bool ReadControlledCameraStates(const std::filesystem::path& path, ControlledCameraStates* states)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        LogPrintf(&g_Log, "CAMERA: cannot open the camera states file \"%s\"\n", path.string().c_str());
        return false;
    }
    // One byte more than needed tells a long file from an exact one.
    std::string bytes(kControlledCameraStatesFileSize + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::size_t size = static_cast<std::size_t>(file.gcount());
    if (size != kControlledCameraStatesFileSize) {
        LogPrintf(&g_Log, "CAMERA: the camera states file \"%s\" is not %u bytes long; its states are not used\n",
                  path.string().c_str(), static_cast<unsigned>(kControlledCameraStatesFileSize));
        file.close();
        KeepRefusedFile(path);
        return false;
    }
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    bool anyDamaged = false;
    for (std::size_t i = 0; i < states->size(); ++i) {
        const std::uint8_t* record = in + i * kControlledCameraStateRecordSize;
        ControlledCameraState state;
        DecodeControlledCameraState(record, &state);
        const bool damaged = record[kValidOffset] > 1 || (state.m_bValid && (!IsFinite(state) || !IsShowable(state)));
        if (damaged) {
            LogPrintf(&g_Log, "CAMERA: camera state %u in \"%s\" is damaged; the slot stays empty\n",
                      static_cast<unsigned>(i), path.string().c_str());
            state = ControlledCameraState();
            anyDamaged = true;
        }
        (*states)[i] = state;
    }
    if (anyDamaged) {
        file.close();
        KeepRefusedFile(path);
    }
    return true;
}

bool WriteControlledCameraStates(const std::filesystem::path& path, const ControlledCameraStates& states)
{
    if (Platform::WriteFileAtomically(path, EncodeControlledCameraStates(states), 0644))
        return true;
    LogPrintf(&g_Log, "CAMERA: cannot write the camera states file \"%s\"\n", path.string().c_str());
    return false;
}

std::filesystem::path GetControlledCameraStatesPath()
{
    return Platform::GetStateFolder() / kControlledCameraStatesFileName;
}
