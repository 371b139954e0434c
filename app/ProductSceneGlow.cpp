// The glow: lamps, flames, pumpkins, skulls and ghosts shine through a
// blurred copy of themselves added over the frame, hidden where buildings
// and trees stand in front of them.
#include "ProductScene.h"
#include "Scene/ObjectNameIterator.h"

#include "Scene/GeomObject.h"
#include "Utils/StringsFile.h"
#include "Utils/TuningControl.h"

std::vector<GeomObject*> CollectGeomObjectsFromList(const char* listName, Scene& scene)
{
    std::vector<std::string> lines;
    LoadStringsFile(listName, lines);
    std::vector<GeomObject*> objects;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        for (GeomObjectNameIterator it(scene.QueryObjects(line)); !it.IsEnd(); it.Next())
            objects.push_back(it.GetGeomObject());
    }
    return objects;
}

void CProductScene::InitGlow()
{
    Scene* scene = m_Host.m_pMainScene;
    TuningControl* tuning = m_Host.m_pTuning;
    if (!scene || !tuning)
        return;
    // Sizes beyond any texture would only fail in the device.
    auto size = [tuning](const char* path) {
        const float value = tuning->GetValueOrDefault(path, 1024.0f);
        return value >= 1.0f && value <= 16384.0f ? static_cast<UINT>(value) : 1024u;
    };
    const UINT blur = size("Glow.BlurSize");
    const UINT height = size("Glow.Height");
    const UINT width = size("Glow.Width");
    if (FAILED(m_Glow.Init(m_Host.m_pDevice, width, height, blur)) || !m_Glow.IsInitialised())
        return;

    m_Glow.AddObjectsFromList(*scene, "glow_objects.txt", false);
    m_GlowOccluders = CollectGeomObjectsFromList("glow_occluders.txt", *scene);
    for (GeomObject* occluder : m_GlowOccluders)
        m_Glow.AddOccluder(occluder);
    m_Glow.LinkParameters(*tuning, "Glow");
}

void CProductScene::RenderGlow()
{
    if (m_Glow.IsInitialised())
        m_Glow.Render();
}
