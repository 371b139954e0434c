// libFuzzer target: arbitrary bytes as a packed archive, opened the way the
// scene loader opens one (through another storage), then every member listed
// by the index opened and read whole.
#include "FuzzSupport.h"

#include "support/MemoryStorage.h"
#include "Utils/SSSFileStorage.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TestSupport::CMemoryStorage files;
    files.Add("pack.sss", std::string(reinterpret_cast<const char*>(data), size));
    Storage::CSSSFileStorage archive;
    if (!archive.OpenArchive(&files, "pack.sss"))
        return 0;
    std::vector<std::string> keys;
    archive.Find(".*", &keys);
    std::uint64_t sum = 0;
    for (const std::string& key : keys) {
        Storage::IStorageFile* member = archive.Open(key.c_str());
        if (!member)
            continue;
        std::vector<unsigned char> bytes(static_cast<std::size_t>(member->GetSize()) + 1);
        sum += static_cast<std::uint64_t>(member->Read(bytes.data(), member->GetSize()));
        for (unsigned char byte : bytes)
            sum += byte;
        archive.Close(member);
    }
    Fuzz::Consume(sum);
    return 0;
}
