// Every selector camera frames the town rather than the night: drawn at the
// lowest quality, small, at three moments of its flight, no camera's picture
// is mostly near-black (sky, sea or unlit ground).
#include "TownFixture.h"

#include "Platform/Image/ImageFile.h"
#include "Scene/Camera.h"
#include "Scene/ObjectNameIterator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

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
    m_Tuning.GetValue("CameraSelector.Enable") = 0.0f;
    m_Tuning.GetValue("ControlledCamera.Enable") = 0.0f;
    m_Tuning.GetValue("CameraNo") = -1.0f;
    m_Clock.m_Time = 5.0;

    int cameras = 0;
    std::ostringstream shares;
    for (CameraNameIterator it(m_pScene->QueryObjects("Camera.*")); !it.IsEnd(); it.Next()) {
        Camera* camera = it.GetCamera();
        int group = 0, seconds = 0;
        if (std::sscanf(camera->GetName().c_str(), "Camera%d_%d", &group, &seconds) != 2)
            continue;
        ++cameras;
        m_pScene->SetCurrentCamera(camera);
        const auto start = static_cast<std::uint32_t>(camera->GetAnimationTimeStart());
        const auto end = static_cast<std::uint32_t>(camera->GetAnimationTimeEnd());
        ASSERT_LT(start, end) << camera->GetName();
        float share = 0.0f;
        int moment = 0;
        for (float at : {1.0f / 6.0f, 0.5f, 5.0f / 6.0f}) {
            camera->StartMatrixAnimation(start, end, at * static_cast<float>(end - start), 1e-6f, -1, true, false);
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

} // namespace

} // namespace town_framing_test
