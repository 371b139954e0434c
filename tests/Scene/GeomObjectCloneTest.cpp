/*
 * Checks how GeomObject::Clone copies objects of a loaded scene. The fixture writes a package with
 * the material Stone and three box objects, Rock, Wall and Pebble, with Pebble a child of Rock,
 * and loads it. Each test clones with a name suffix, then looks up the results by their suffixed
 * names in the scene's objects, materials, render queue and parent links.
 */
#include "Scene/GeomObject.h"

#include "GeomObjectFixture.h"
#include "Graphics/Mesh.h"
#include "SceneFixture.h"
#include "Scene/Material.h"
#include "Scene/RenderQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace geom_object_clone_test {

namespace {

using namespace SceneTest;

class GeomObjectCloneTest : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ScenePackWriter::CScenePackageWriter writer;
        writer.AddMaterial("Stone");
        writer.AddMesh(writer.AddGeomObject("Rock"), BoxMesh("Stone"));
        writer.AddMesh(writer.AddGeomObject("Wall", ScenePackWriter::Translation(5, 0, 0)), BoxMesh("Stone"));
        // Pebble names Rock as its parent, so Rock starts with exactly one child for the recursive
        // clone tests.
        writer.AddMesh(writer.AddGeomObject("Pebble", ScenePackWriter::Identity(), "Rock"), BoxMesh("Stone", 0.5f));
        AddFile("yard.sss", writer.Serialize());
        m_pScene->Load("yard.sss", nullptr);
    }

    // A missing name records a non-fatal failure and returns null, so callers still assert before
    // dereferencing.
    GeomObject* Get(const char* name)
    {
        GeomObject* object = m_pScene->GetGeomObject(name);
        EXPECT_NE(object, nullptr) << name;
        return object;
    }
};

TEST_F(GeomObjectCloneTest, CloneMakesTheSuffixedMaterialOnceAndRegistersTheClone)
{
    GeomObject* rock = Get("Rock");
    GeomObject* wall = Get("Wall");
    ASSERT_TRUE(rock && wall);
    Material* stone = m_pScene->FindMaterial("Stone");
    ASSERT_NE(stone, nullptr);

    // Cloning with suffix _2 must create Stone_2 for the clone while Rock keeps Stone. It must
    // also register the clone as Rock_2 and give it Rock's parent.
    GeomObject* rockClone = rock->Clone("_2", m_pScene.get(), nullptr, nullptr, false, true, false);
    Material* stone2 = m_pScene->FindMaterial("Stone_2");
    ASSERT_NE(stone2, nullptr);
    EXPECT_EQ(rockClone->GetMesh(0)->GetMaterial(), stone2);
    EXPECT_EQ(rock->GetMesh(0)->GetMaterial(), stone);
    EXPECT_EQ(m_pScene->GetGeomObject("Rock_2"), rockClone);
    EXPECT_EQ(rockClone->GetParent(), rock->GetParent());

    GeomObject* wallClone = wall->Clone("_2", m_pScene.get(), nullptr, nullptr, true, true, false);
    EXPECT_EQ(wallClone->GetMesh(0)->GetMaterial(), stone2);
    // The second clone with the same suffix reuses Stone_2, and the lookup still returns that one
    // material.
    EXPECT_EQ(m_pScene->FindMaterial("Stone_2"), stone2);

    // Registered clones join the render queue.
    const auto& parts = m_pScene->GetRenderQueue().GetParts();
    EXPECT_NE(std::find(parts.begin(), parts.end(), wallClone->GetPart(0)), parts.end());
}

TEST_F(GeomObjectCloneTest, RecursiveCloneHangsTheChildClonesUnderTheNewClone)
{
    GeomObject* rock = Get("Rock");
    ASSERT_TRUE(rock);
    GeomObject* clone = rock->Clone("_b", m_pScene.get(), nullptr, nullptr, false, true, true);
    GeomObject* pebble = m_pScene->GetGeomObject("Pebble_b");
    ASSERT_NE(pebble, nullptr);
    EXPECT_EQ(pebble->GetParent(), clone);
    EXPECT_EQ(clone->GetChildren(), (std::vector<Object*>{pebble}));
}

TEST_F(GeomObjectCloneTest, UnattachedRecursiveCloneLeavesItsClonesUnderTheSourcesParents)
{
    GeomObject* rock = Get("Rock");
    ASSERT_TRUE(rock);
    std::unique_ptr<GeomObject> clone(rock->Clone("_c", m_pScene.get(), nullptr, nullptr, false, false, true));
    // Not attached: nothing registered; each clone hangs where its source does.
    EXPECT_EQ(m_pScene->GetGeomObject("Rock_c"), nullptr);
    EXPECT_EQ(clone->GetParent(), rock->GetParent());
    const std::vector<Object*>& children = rock->GetChildren();
    // Rock already had Pebble, so a second child shows that the recursive clone appended Pebble_c
    // after it.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[1]->GetName(), "Pebble_c");
    // The child clone is not held by the unique_ptr and was not registered, so the test deletes it
    // by hand.
    delete children[1];
}

} // namespace

} // namespace geom_object_clone_test
