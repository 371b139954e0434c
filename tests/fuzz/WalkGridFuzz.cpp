// libFuzzer target: arbitrary bytes as a walk grid's surface file, read
// through the main storage as the walk surface reads it, linked, and then
// searched: a nearest-node lookup and a path across the grid.
#include "FuzzSupport.h"

#include "support/MemoryStorage.h"
#include "Units/RegularNet.h"
#include "Utils/Storage.h"

#include <vector>

namespace {

TestSupport::CMemoryStorage* s_pFiles;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    s_pFiles = new TestSupport::CMemoryStorage;
    Storage::GetMainStorage()->AddStorage(s_pFiles, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    s_pFiles->Add("Fuzz_walk.bin", std::string(reinterpret_cast<const char*>(data), size));
    RegularNet net;
    // The cell counts come from the file itself, as for a grid whose owner
    // does not know them.
    if (!net.ReadFile("Fuzz_walk.bin", MeshHash(0, 0, 0), 0, 0))
        return 0;
    net.LinkNodes();
    net.CollectNodes();
    if (net.GetNodeCount() == 0)
        return 0;
    NetNode* first = net.GetNodeByIndex(0);
    NetNode* last = net.GetNodeByIndex(net.GetNodeCount() - 1);
    NetNode* nearest = net.NearestNode(D3DXVECTOR3(net.GetOriginX(), net.GetOriginY(), 0.0f));
    std::vector<NetNode*> path;
    net.FindPath(first, last, path, true);
    Fuzz::Consume(path.size() + (nearest != nullptr));
    return 0;
}
