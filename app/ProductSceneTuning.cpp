// Edits in the tuning editor: the group of values a path belongs to is read
// again and applied to the scene part that owns it.
#include "ProductScene.h"
#include "Scene/ObjectNameIterator.h"

#include "Scene/GeomObject.h"
#include "Utils/TuningControl.h"

#include <string_view>

namespace {

struct DispatchEntry
{
    std::string_view m_Prefix;
    CProductScene::TunedGroup m_Row;
};

// The rows, in the order a path is tried; the first prefix that begins the
// path handles it.
constexpr DispatchEntry kRows[] = {
    {"Debug", CProductScene::kTunedDebug},
    {"Boids", CProductScene::kTunedBoids},
    {"CameraSelector", CProductScene::kTunedCameraSelector},
    {"Sounds.Wind", CProductScene::kTunedSoundsWind},
    {"Sounds.Church", CProductScene::kTunedSoundsChurch},
    {"Sounds.Bank", CProductScene::kTunedSoundsBank},
    {"Sounds.Post", CProductScene::kTunedSoundsPost},
    {"Sounds.School", CProductScene::kTunedSoundsSchool},
    {"Sounds.Seashore", CProductScene::kTunedSoundsSeashore},
    {"Sounds.Fountain", CProductScene::kTunedSoundsFountain},
    {"Sounds.Door", CProductScene::kTunedSoundsDoor},
    {"Sounds.Knocking", CProductScene::kTunedSoundsKnocking},
    {"Sounds.Dogs", CProductScene::kTunedSoundsDogs},
    {"Sounds.Birds", CProductScene::kTunedSoundsBirds},
    {"Pond.TextureMixer", CProductScene::kTunedPondTextureMixer},
    {"Leaves", CProductScene::kTunedLeaves},
    {"Grass", CProductScene::kTunedGrass},
};

// The debug-display bits for the local axes (bit 0) and the name label (bit 3).
constexpr std::uint32_t kDebugLabelBits = 9;

} // namespace

int CProductScene::DispatchTunedValueChange(const std::string& path)
{
    TunedGroup row = kTunedNone;
    for (const DispatchEntry& entry : kRows) {
        if (std::string_view(path).substr(0, entry.m_Prefix.size()) == entry.m_Prefix) {
            row = entry.m_Row;
            break;
        }
    }
    TuningControl* tuning = m_Host.m_pTuning;
    Scene* scene = m_Host.m_pMainScene;

    switch (row) {
    case kTunedDebug:
        if (tuning && scene) {
            const bool on = tuning->GetValue("Debug.DrawLabels") > 0.0f;
            for (GeomObjectNameIterator it(scene->QueryObjects(".*")); !it.IsEnd(); it.Next()) {
                if (on)
                    it.GetGeomObject()->SetDebugFlags(kDebugLabelBits);
                else
                    it.GetGeomObject()->ClearDebugFlags(kDebugLabelBits);
            }
        }
        break;
    case kTunedCameraSelector:
        ApplyCameraSelectorSettings();
        break;
    case kTunedBoids:
    case kTunedSoundsWind:
    case kTunedSoundsChurch:
    case kTunedSoundsBank:
    case kTunedSoundsPost:
    case kTunedSoundsSchool:
    case kTunedSoundsSeashore:
    case kTunedSoundsFountain:
    case kTunedSoundsDoor:
    case kTunedSoundsKnocking:
    case kTunedSoundsDogs:
    case kTunedSoundsBirds:
    case kTunedPondTextureMixer:
    case kTunedLeaves:
    case kTunedGrass:
        // The flock, the scene sounds, the pond's mixer, the leaves and the
        // grass re-apply their own groups.
        ApplyTunedGroup(row, path);
        break;
    case kTunedNone:
        break;
    }
    return row;
}
