// The shipped town package loads into a scene without a complaint.
#include "Scene/SceneFixture.h"

#include "Scene/Camera.h"
#include "Scene/OctreeManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace SceneTest::town_scene_test {
namespace {

// Every logged line that reports a problem with content.
std::string ProblemLines(const std::string& log)
{
    std::istringstream lines(log);
    std::string line;
    std::string problems;
    // Keeps each line containing "ERROR", "Error", "FAILED" or "SCENE:" (case as written, so a
    // lowercase "error" passes), with its newline, so an empty result means nothing was reported.
    while (std::getline(lines, line)) {
        if (line.find("ERROR") != std::string::npos || line.find("Error") != std::string::npos ||
            line.find("FAILED") != std::string::npos || line.find("SCENE:") != std::string::npos)
            problems += line + "\n";
    }
    return problems;
}

class TownSceneTest : public SceneFixture
{
};

TEST_F(TownSceneTest, LoadsBuildsItsTreeAndDrawsAFrameWithoutProblems)
{
    // Created before parsing so that messages from parsing, loading, building the tree and drawing
    // all land in the capture checked at the end.
    TestSupport::LogCapture log;
    const int items = m_pScene->ParseSceneFile("brindlecourt.SSS");
    ASSERT_GT(items, 0);
    m_pScene->Load("brindlecourt.SSS", nullptr);
    ASSERT_NE(m_pScene->GetCurrentCamera(), nullptr);
    EXPECT_GT(m_pScene->GetObjects().size(), 1u);

    m_pScene->GetOctree()->BuildTree();
    // The frame is drawn between BeginScene and EndScene on the fake device; its recorded draws
    // must then be non-empty.
    ASSERT_EQ(m_Device.BeginScene(), S_OK);
    m_pScene->Render();
    ASSERT_EQ(m_Device.EndScene(), S_OK);
    EXPECT_FALSE(m_Device.Draws().empty());
    EXPECT_EQ(ProblemLines(log.Text()), "");
}

} // namespace
} // namespace SceneTest::town_scene_test
