// The scene's registry: adding, removing, lookups, light numbering, name
// iterators and the texture cache.
#include "Scene/SceneFixture.h"
#include "Scene/ObjectNameIterator.h"

#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace SceneTest::scene_test {
namespace {

// Creates an object of type T and hands it to the scene, which owns it from then on; the returned
// pointer is only for checks.
class SceneRegistryTest : public SceneFixture
{
protected:
    template <class T>
    T* Add(const std::string& name)
    {
        T* object = new T(name);
        m_pScene->AddObject(object);
        return object;
    }
};

TEST_F(SceneRegistryTest, BillboardPrefixesSetTheFlags)
{
    struct Case
    {
        const char* m_Name;
        bool m_bBillboard;
        bool m_bMode;  // the mode flag was set before adding
    };
    // Only a name starting with lower-case bb_ makes a billboard and keeps the mode; bb2_ makes a
    // billboard but clears the mode set before adding; BB_ or bb_ elsewhere leaves the object
    // ordinary with the mode untouched.
    const Case cases[] = {
        {"bb_Tree", true, true},
        {"bb2_Tree", true, false},
        {"BB_Tree", false, true},
        {"Tree_bb_", false, true},
    };
    for (const Case& c : cases) {
        auto* object = new Object(std::string(c.m_Name));
        object->SetBillboardMode(true);
        m_pScene->AddObject(object);
        EXPECT_EQ(object->IsBillboard(), c.m_bBillboard) << c.m_Name;
        EXPECT_EQ(object->GetBillboardMode(), c.m_bMode) << c.m_Name;
    }
}

TEST_F(SceneRegistryTest, ObjectsWithoutParentHangUnderTheRoot)
{
    // Added with no parent, so the scene hangs it under its root; the child keeps the parent it
    // had before being added.
    Object* parent = Add<Object>("Parent");
    auto* child = new Object(std::string("Child"));
    parent->AddChild(child);
    m_pScene->AddObject(child);

    EXPECT_EQ(m_pScene->GetRoot()->GetName(), "SceneRoot");
    EXPECT_EQ(parent->GetParent(), m_pScene->GetRoot());
    EXPECT_EQ(child->GetParent(), parent);
    // The root itself is not registered under its name.
    EXPECT_EQ(m_pScene->GetObjects().count("SceneRoot"), 0u);
}

TEST_F(SceneRegistryTest, AnObjectNamedLikeTheRootIsRegisteredWithALine)
{
    TestSupport::LogCapture log;
    // A name equal to the root's is accepted with one warning line, and look-ups by that name then
    // find this object.
    Object* named = Add<Object>("SceneRoot");
    EXPECT_EQ(log.Text(), "SCENE: object \"SceneRoot\" has the scene root's name; a look-up by that name finds the "
                          "object, not the root\n");
    EXPECT_EQ(m_pScene->FindObject("SceneRoot", kObjectTypeAny), named);
    EXPECT_EQ(named->GetParent(), m_pScene->GetRoot());
}

TEST_F(SceneRegistryTest, DuplicateNameIsRefusedWithAMessage)
{
    Object* first = Add<Object>("Lamp post");
    // The refused duplicate stays owned by the test through unique_ptr and is never parented.
    auto second = std::unique_ptr<Object>(new Object(std::string("Lamp post")));
    TestSupport::LogCapture log;
    m_pScene->AddObject(second.get());
    EXPECT_NE(log.Text().find("ERROR: object \"Lamp post\" already exists in the scene!\n"), std::string::npos);
    EXPECT_EQ(m_pScene->FindObject("Lamp post", kObjectTypeAny), first);
    EXPECT_EQ(second->GetParent(), nullptr);
}

TEST_F(SceneRegistryTest, LookupsCheckTheType)
{
    Camera* camera = Add<Camera>("Camera01");
    GeomObject* house = Add<GeomObject>("House");
    Light* lamp = Add<Light>("Lamp");

    EXPECT_EQ(m_pScene->GetCamera("Camera01"), camera);
    EXPECT_EQ(m_pScene->GetGeomObject("Camera01"), nullptr);
    EXPECT_EQ(m_pScene->GetGeomObject("House"), house);
    EXPECT_EQ(m_pScene->GetCamera("House"), nullptr);
    EXPECT_EQ(m_pScene->FindObject("Lamp", kObjectTypeAny), lamp);
    EXPECT_EQ(m_pScene->FindObject("Lamp", kObjectTypeLight), lamp);
    EXPECT_EQ(m_pScene->FindObject("Lamp", kObjectTypeCamera), nullptr);
    EXPECT_EQ(m_pScene->GetGeomObject("Nowhere"), nullptr);
    EXPECT_EQ(m_pScene->FindMaterial("Nowhere"), nullptr);
    EXPECT_FALSE(m_pScene->MatchesNamePattern("House"));
}

TEST_F(SceneRegistryTest, AddedLightsAreEnabledAndNumbered)
{
    Light* a = Add<Light>("A");
    Light* b = Add<Light>("B");
    // Lights are enabled on adding and numbered in the order they are added.
    EXPECT_TRUE(a->IsEnabled());
    EXPECT_EQ(a->GetDeviceIndex(), 0);
    EXPECT_EQ(b->GetDeviceIndex(), 1);

    // Disabling a takes it out of the numbering; c is enabled on adding although it was disabled
    // before, and the enabled lights are numbered again from 0.
    a->Disable();
    auto* c = new Light(std::string("C"));
    c->Disable();
    m_pScene->AddObject(c);
    EXPECT_TRUE(c->IsEnabled());
    EXPECT_EQ(a->GetDeviceIndex(), -1);
    EXPECT_EQ(b->GetDeviceIndex(), 0);
    EXPECT_EQ(c->GetDeviceIndex(), 1);
    // The scene's list keeps every light in adding order, the disabled one included, and the light
    // system holds all three.
    EXPECT_EQ(m_pScene->GetLights(), (std::vector<Light*>{a, b, c}));
    EXPECT_EQ(m_pScene->GetLightSystem()->GetLights().size(), 3u);
}

TEST_F(SceneRegistryTest, RemovedObjectsBelongToTheCaller)
{
    Light* lamp = Add<Light>("Lamp");
    GeomObject* house = Add<GeomObject>("House");
    Add<Light>("Moon");

    // Removing twice or removing null changes nothing; a removed object leaves the registry and
    // the light system, and the remaining light is numbered 0 again.
    m_pScene->RemoveObject(lamp);
    m_pScene->RemoveObject(lamp);
    m_pScene->RemoveObject(house);
    m_pScene->RemoveObject(nullptr);
    EXPECT_EQ(m_pScene->FindObject("Lamp", kObjectTypeAny), nullptr);
    EXPECT_EQ(m_pScene->FindObject("House", kObjectTypeAny), nullptr);
    EXPECT_EQ(m_pScene->GetLights().size(), 1u);
    EXPECT_EQ(m_pScene->GetLightSystem()->GetLights().size(), 1u);
    EXPECT_EQ(m_pScene->FindLight("Moon")->GetDeviceIndex(), 0);

    // Deleting them now must leave nothing pointing at them: the scene's
    // frame and destruction run over everything it still holds.
    delete lamp;
    delete house;
    m_pScene->Render();
}

TEST_F(SceneRegistryTest, IteratorsWalkMatchingNamesInOrder)
{
    Add<GeomObject>("TreeBig");
    Add<GeomObject>("OakTree");
    Add<Object>("Tree01");
    Add<Camera>("CamB");
    Add<Camera>("CamA");
    Add<Light>("TreeLight");

    std::vector<std::string> names;
    // Patterns match whole names, so OakTree is left out, and names come back sorted whatever the
    // adding order; the plain iterator takes every type.
    for (ObjectNameIterator it(m_pScene->QueryObjects("Tree.*")); !it.IsEnd(); it.Next())
        names.push_back(it.GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Tree01", "TreeBig", "TreeLight"}));

    names.clear();
    // The typed iterator skips names of other types, here the plain object and the light.
    for (GeomObjectNameIterator it(m_pScene->QueryObjects("Tree.*")); !it.IsEnd(); it.Next())
        names.push_back(it.GetGeomObject()->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"TreeBig"}));

    names.clear();
    // CamB was added before CamA, yet CamA comes first.
    for (CameraNameIterator it(m_pScene->QueryObjects(".*")); !it.IsEnd(); it.Next())
        names.push_back(it.GetCamera()->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"CamA", "CamB"}));

    TestSupport::LogCapture log;
    // A pattern that is not a valid regular expression yields an empty walk and one log line
    // naming it.
    ObjectNameIterator broken(m_pScene->QueryObjects("Tree(["));
    EXPECT_TRUE(broken.IsEnd());
    EXPECT_NE(log.Text().find("SCENE: name pattern \"Tree([\""), std::string::npos);
}

TEST_F(SceneRegistryTest, TextureCacheKeepsOneReferencePerKey)
{
    IDirect3DTexture9* brick = nullptr;
    IDirect3DTexture9* other = nullptr;
    ASSERT_EQ(m_Device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &brick, nullptr), S_OK);
    ASSERT_EQ(m_Device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &other, nullptr), S_OK);
    brick->AddRef();  // the test's own, to watch the count
    other->AddRef();

    // The cache takes over the caller's reference instead of adding one; a key is the name
    // together with the number, and names compare case-sensitively.
    m_pScene->AddTexture("brick.dds", 0, brick);
    m_pScene->AddTexture("brick.dds", 3, other);
    EXPECT_EQ(m_pScene->FindTexture("brick.dds", 0), brick);
    EXPECT_EQ(m_pScene->FindTexture("brick.dds", 3), other);
    EXPECT_EQ(m_pScene->FindTexture("brick.dds", 1), nullptr);
    EXPECT_EQ(m_pScene->FindTexture("Brick.dds", 0), nullptr);

    // Replacing a texture gives the cache's reference of the old one back.
    m_pScene->AddTexture("brick.dds", 3, brick);
    // brick now fills a second slot, so the cache needs a second reference to own.
    brick->AddRef();
    // other had its creation reference, released by the replace, plus the test's, so this release
    // is its last.
    EXPECT_EQ(other->Release(), 0u);

    // Destroying the scene releases both of brick's cache references, leaving only the test's.
    m_pScene.reset();
    EXPECT_EQ(brick->Release(), 0u);
}

} // namespace
} // namespace SceneTest::scene_test
