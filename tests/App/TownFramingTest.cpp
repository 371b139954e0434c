// Every selector camera frames the town rather than the night: drawn at the
// lowest quality, small, at three moments of its flight, no camera's picture
// is mostly near-black (sky, sea or unlit ground); and the shots over the sea
// and the harbour show the shore's lights on the water.
#include "TownFixture.h"

#include "Platform/Image/ImageFile.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/ObjectNameIterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace town_framing_test {

namespace {

// A pixel darker than 8 % luminance counts as near-black.
constexpr float kNearBlackLuminance = 0.08f * 255.0f;
// No picture may be more than this share near-black.
constexpr float kMostNearBlack = 0.40f;

class TownFramingTest : public TestSupport::TownFixture<CProductScene>
{
protected:
    // Writes the picture as <folder>/<name>.jpg when BC_FRAMING_FRAMES names a folder, for a look.
    static void SaveFrame(const std::vector<std::uint32_t>& pixels, const std::string& name)
    {
        const char* folder = std::getenv("BC_FRAMING_FRAMES");
        if (!folder)
            return;
        SaveJpeg(pixels, std::string(folder) + "/" + name + ".jpg");
    }

    float NearBlackShare(const std::string& name)
    {
        const std::vector<std::uint32_t> pixels = ReadTarget();
        SaveFrame(pixels, name);
        std::size_t dark = 0;
        for (std::uint32_t pixel : pixels) {
            const float r = static_cast<float>((pixel >> 16) & 0xFF);
            const float g = static_cast<float>((pixel >> 8) & 0xFF);
            const float b = static_cast<float>(pixel & 0xFF);
            if (0.2126f * r + 0.7152f * g + 0.0722f * b < kNearBlackLuminance)
                ++dark;
        }
        return pixels.empty() ? 1.0f : static_cast<float>(dark) / static_cast<float>(pixels.size());
    }
};

TEST_F(TownFramingTest, NoSelectorCameraShowsMostlyNearBlack)
{
    Compose(0);
    // Each camera is put on screen by hand, parked at a point of its path.
    TakeCamerasByHand();
    m_Clock.m_Time = 5.0;

    int cameras = 0;
    std::ostringstream shares;
    for (CameraNameIterator it(m_pScene->QueryObjects("Camera.*")); !it.IsEnd(); it.Next()) {
        Camera* camera = it.GetCamera();
        int group = 0, seconds = 0;
        if (std::sscanf(camera->GetName().c_str(), "Camera%d_%d", &group, &seconds) != 2)
            continue;
        ++cameras;
        ASSERT_LT(camera->GetAnimationTimeStart(), camera->GetAnimationTimeEnd()) << camera->GetName();
        float share = 0.0f;
        int moment = 0;
        for (float at : {1.0f / 6.0f, 0.5f, 5.0f / 6.0f}) {
            ParkCamera(camera, at);
            DrawFrame();
            share += NearBlackShare(camera->GetName() + "_" + std::to_string(++moment)) / 3.0f;
        }
        shares << camera->GetName() << " " << static_cast<int>(share * 100.0f + 0.5f) << " %\n";
        EXPECT_LE(share, kMostNearBlack) << camera->GetName() << " is " << share * 100.0f << " % near-black";
    }
    EXPECT_EQ(cameras, 33);
    if (std::getenv("BC_FRAMING_REPORT"))
        std::printf("%s", shares.str().c_str());
}

TEST_F(TownFramingTest, TheSeaShotsShowTheShoresLightsOnTheWater)
{
    // At the lowest quality the sea mirrors no cube at all: whatever lights
    // its water must be drawn on it. Each shot over the sea or the harbour,
    // at three moments of its flight, is drawn with and without what lies
    // on the water turning to the camera ("bb_" cards at the water level,
    // within 20 cm of it, where nothing of the land stands); what they
    // add must be warm light on a fair number of pixels.
    Compose(0);
    TakeCamerasByHand();
    m_Clock.m_Time = 5.0;

    std::vector<GeomObject*> onWater;
    for (GeomObjectNameIterator it(m_pScene->QueryObjects("bb_.*")); !it.IsEnd(); it.Next()) {
        GeomObject* g = it.GetGeomObject();
        const D3DXMATRIX& m = g->GetWorldMatrix();
        if (g->IsVisible() && m._43 > 0.0f && m._43 < 20.0f)
            onWater.push_back(g);
    }
    auto show = [&](bool on) {
        for (GeomObject* g : onWater)
            g->SetVisible(on, true);
    };

    std::ostringstream warmed;
    // Every shot over the sea or the harbour that sees a light of the shore:
    // the lighthouse's close shots see the sheen of its lamp round the rock,
    // the one out to sea its long column, the one along the quay the
    // lanterns of the boats moored off it.
    for (const char* name : {"Camera01_27", "Camera01_31", "Camera01_35", "Camera02_22", "Camera02_25", "Camera02_28",
                             "Camera02_30", "Camera02_33", "Camera06_28", "Camera06_33"}) {
        Camera* camera = FindCamera(name);
        ASSERT_NE(camera, nullptr) << name;
        int warmest = 0;
        for (float at : {1.0f / 6.0f, 0.5f, 5.0f / 6.0f}) {
            ParkCamera(camera, at);
            // Each picture is the second of two frames: a frame's occlusion
            // tests use the one before it.
            show(false);
            DrawFrame();
            DrawFrame();
            const std::vector<std::uint32_t> without = ReadTarget();
            show(true);
            DrawFrame();
            DrawFrame();
            const std::vector<std::uint32_t> with = ReadTarget();
            SaveFrame(with, std::string(name) + "_lights");
            ASSERT_EQ(with.size(), without.size());
            int warm = 0;
            for (std::size_t i = 0; i < with.size(); ++i) {
                const int dr = int((with[i] >> 16) & 0xFF) - int((without[i] >> 16) & 0xFF);
                const int db = int(with[i] & 0xFF) - int(without[i] & 0xFF);
                if (dr >= 16 && dr > db)
                    ++warm;
            }
            warmest = std::max(warmest, warm);
        }
        // About a lamp's streak or two at 320 x 240.
        EXPECT_GE(warmest, 40) << name << ": at most " << warmest << " pixels warmed by lights on the water";
        warmed << name << " " << warmest << "\n";
    }
    if (std::getenv("BC_FRAMING_REPORT"))
        std::printf("%s", warmed.str().c_str());
}

} // namespace

} // namespace town_framing_test
