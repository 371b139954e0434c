// libFuzzer target: arbitrary bytes as the free camera's saved states file,
// read as the camera reads it at start-up; what was read is encoded as the
// exit writes it, and every slot read from that must come back the same.
#include "FuzzSupport.h"

#include "Scene/ControlledCameraState.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path path = Fuzz::WriteScratchFile(kControlledCameraStatesFileName, data, size);
    ControlledCameraStates states{};
    if (!ReadControlledCameraStates(path, &states))
        return 0;
    const std::string written = EncodeControlledCameraStates(states);
    if (written.size() != kControlledCameraStatesFileSize)
        std::abort();
    for (std::size_t slot = 0; slot < kControlledCameraStateCount; ++slot) {
        ControlledCameraState decoded;
        DecodeControlledCameraState(
            reinterpret_cast<const std::uint8_t*>(written.data()) + slot * kControlledCameraStateRecordSize, &decoded);
        std::uint8_t again[kControlledCameraStateRecordSize];
        EncodeControlledCameraState(decoded, again);
        if (std::memcmp(again, written.data() + slot * kControlledCameraStateRecordSize, sizeof(again)) != 0)
            std::abort();
    }
    return 0;
}
