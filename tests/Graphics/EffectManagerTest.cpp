/*
 * Tests for EffectManager over in-memory, on-disk and chained storages. The manager lists a
 * storage's effect files and picks an effect whose whole name matches a regular-expression pattern
 * and whose condition textures equal the requested set. It compiles each effect on first request
 * and keeps it, and it logs failures through output that LogCapture collects. The tests also
 * exercise material-set prefixes on names, the cache of per-variable copies keyed by file and
 * variables, and meta effects whose Lua pulls modules from the storage. Further tests cover
 * loading raw effect text, reloading changed files and notifying observers, and observers that
 * outlive their manager.
 */
#include "Graphics/EffectManager.h"
#include "Utils/Storage.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace effect_manager_test {

using namespace TestSupport;

namespace {

// Builds a minimal effect file: a name, the condition textures in the given order and one
// technique with an empty pass.
std::string EffectXml(const std::string& name, const std::vector<std::string>& textures,
                      const std::string& technique = "T")
{
    std::string xml = "<?xml version=\"1.0\"?>\n<Effect>\n  <Name>" + name + "</Name>\n  <Condition>";
    for (const std::string& texture : textures)
        xml += "<Texture>" + texture + "</Texture>";
    return xml + "</Condition>\n  <Technique><Name>" + technique + "</Name><Pass/></Technique>\n</Effect>\n";
}

// Maps null to "(none)" so expected results can be written as names.
std::string NameOf(const Effect* effect)
{
    return effect ? effect->GetName() : "(none)";
}

// Records technique 0's name for each update, or "(expired)" if the effect is gone. When given a
// cache owner, it also records that owner's cache size at the moment of notification.
class CountingObserver : public EffectUpdateObserver
{
public:
    explicit CountingObserver(EffectUpdateManager& manager, const EffectManager* cacheOwner = nullptr)
        : EffectUpdateObserver(manager), m_pCacheOwner(cacheOwner)
    {
    }
    void OnEffectUpdate(const std::weak_ptr<Effect>& effect) override
    {
        const std::shared_ptr<Effect> updated = effect.lock();
        m_Told.push_back(updated ? updated->GetTechnique(0).GetName() : "(expired)");
        if (m_pCacheOwner)
            m_CacheSizes.push_back(m_pCacheOwner->GetCachedEffectCount());
    }

    std::vector<std::string> m_Told;
    std::vector<std::size_t> m_CacheSizes;

private:
    const EffectManager* m_pCacheOwner;
};

} // namespace

TEST(EffectManager, SelectsByWholeNameAndExactConditionSet)
{
    CMemoryStorage storage;
    storage.Add("DIFFUSE.XML", EffectXml("BasicDiffuse", {"Diffuse"}));
    storage.Add("DIFFUSELIGHT.XML", EffectXml("BasicDiffuseLight", {"Diffuse", "Light"}));
    storage.Add("EMPTY.XML", EffectXml("BasicEmpty", {}));
    storage.Add("BUMP.XML", EffectXml("BasicDiffuseBumpOmni", {"Diffuse", "Bump"}));
    storage.Add("BUMPSPEC.XML", EffectXml("BasicDiffuseBumpSpecularOmni", {"Diffuse", "Bump", "Specular"}));
    storage.Add("MIX.XML", EffectXml("MatDiffMixDiffuse", {"Diffuse"}));
    // notes.txt is not an effect file, but the mixed-case "water.Xml" is, so seven of the eight
    // entries are listed.
    storage.Add("notes.txt", "not an effect");
    storage.Add("water.Xml", EffectXml("WaterDepth", {"Depth"}));
    EffectManager manager(&storage);

    struct Case
    {
        std::vector<std::string> types;
        std::string pattern;
        std::string chosen;
    };
    // Type order is ignored, but the set must match exactly. {Diffuse, Bump} picks the Omni file
    // over the Specular one, and an extra or duplicated type matches nothing. The pattern must
    // match the whole name and is case-sensitive, so "Basic" and "basic.*" find nothing.
    const Case cases[] = {
        {{"Light", "Diffuse"}, "Basic.*", "BasicDiffuseLight"},
        {{"Diffuse", "Light"}, "Basic.*", "BasicDiffuseLight"},
        {{}, "Basic.*", "BasicEmpty"},
        {{"Diffuse", "Bump"}, "Basic.*", "BasicDiffuseBumpOmni"},
        {{"Diffuse", "Bump", "Specular", "Light"}, "Basic.*", "(none)"},
        {{"Diffuse"}, "Basic", "(none)"},
        {{"Diffuse"}, "basic.*", "(none)"},
        {{"Diffuse"}, "MatDiffMix.*", "MatDiffMixDiffuse"},
        {{"Diffuse", "Diffuse"}, "Basic.*", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern + " with " + std::to_string(c.types.size()) + " types");
        EXPECT_EQ(NameOf(manager.FindEffect(c.types, c.pattern)), c.chosen);
    }
    EXPECT_EQ(manager.GetEffectFiles().size(), 7u);
    // Compiled on first request, then the same object.
    Effect* diffuse = manager.FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(diffuse->GetTechniqueCount(), 1);
    EXPECT_EQ(diffuse->GetFileName(), "DIFFUSE.XML");
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "Basic.*"), diffuse);

    LogCapture log;
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "Basic(.*"), nullptr);
    // rfind at position 0 checks that the log starts with this error prefix.
    EXPECT_EQ(log.Text().rfind("Error: EffectManager::FindEffect(): invalid name pattern \"Basic(.*\": ", 0), 0u)
        << log.Text();
}

TEST(EffectManager, MaterialSetNameComesFirstAndNamesTheWaterDepthEffect)
{
    CMemoryStorage storage;
    storage.Add("A.XML", EffectXml("BasicDiffuse", {"Diffuse"}));
    storage.Add("B.XML", EffectXml("NightXBasicDiffuse", {"Diffuse"}));
    storage.Add("C.XML", EffectXml("Night.BasicDiffuse", {"Diffuse"}));
    storage.Add("D.XML", EffectXml("WaterDepth", {"Depth"}));
    storage.Add("E.XML", EffectXml(".WaterDepth", {"Depth"}, "Unset"));
    storage.Add("F.XML", EffectXml("Night.WaterDepth", {"Depth"}, "Night"));
    EffectManager manager(&storage);

    // "Basic.*" must match the whole name, so "NightXBasicDiffuse" and "Night.BasicDiffuse" are
    // not taken.
    EXPECT_EQ(NameOf(manager.FindEffect({"Diffuse"}, "Basic.*")), "BasicDiffuse");
    // With no set name, ".WaterDepth" is asked for first.
    EXPECT_EQ(NameOf(manager.GetWaterDepthEffect()), ".WaterDepth");

    LogCapture log;
    // Setting the name the first time logs nothing. Lookups then try "Night." + name first.
    manager.SetMaterialSetName("Night");
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(NameOf(manager.FindEffect({"Diffuse"}, "Basic.*")), "Night.BasicDiffuse");
    EXPECT_EQ(NameOf(manager.GetWaterDepthEffect()), "Night.WaterDepth");
    // A second set logs a warning but still takes effect. "Day.BasicDiffuse" does not exist, so
    // lookup falls back to the plain name, and for water depth to "WaterDepth", not ".WaterDepth".
    manager.SetMaterialSetName("Day");
    EXPECT_EQ(log.Text(), "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                          "won't be changed.\n");
    EXPECT_EQ(NameOf(manager.FindEffect({"Diffuse"}, "Basic.*")), "BasicDiffuse");
    EXPECT_EQ(NameOf(manager.GetWaterDepthEffect()), "WaterDepth");

    LogCapture invalid;
    // The set name is joined to the pattern as "Day[\\.Basic.*", so an invalid name makes every
    // lookup fail and log.
    manager.SetMaterialSetName("Day[");
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "Basic.*"), nullptr);
    EXPECT_NE(invalid.Text().find("invalid name pattern \"Day[\\.Basic.*\""), std::string::npos) << invalid.Text();
}

TEST(EffectManager, CacheKeysOrderByFileThenVariablesAndReplacedCopiesAreFreed)
{
    using Key = EffectCacheKey;
    // Keys order by file name first, whatever the variables hold.
    EXPECT_TRUE((Key{"A.XML", {{"X", 9}}} < Key{"B.XML", {}}));
    EXPECT_TRUE((Key{"A.XML", {{"X", 1}}} < Key{"A.XML", {{"X", 2}}}));
    // With equal values, variable names decide ("X" < "Y"). A shorter variable list that is a
    // prefix comes first, and equal keys are not less.
    EXPECT_TRUE((Key{"A.XML", {{"X", 9}}} < Key{"A.XML", {{"Y", 0}}}));
    EXPECT_TRUE((Key{"A.XML", {{"X", 1}}} < Key{"A.XML", {{"X", 1}, {"Y", 0}}}));
    EXPECT_FALSE((Key{"A.XML", {{"X", 1}}} < Key{"A.XML", {{"X", 1}}}));

    CMemoryStorage storage;
    EffectManager manager(&storage);
    Effect one;
    one.SetName("One");
    Effect two;
    two.SetName("Two");
    manager.AddCachedEffect("M.XML", {{"Type", 1}}, one);
    // An equal key replaces the stored copy, so two entries remain and Type 1 answers "Two".
    manager.AddCachedEffect("M.XML", {{"Type", 1}}, two);
    manager.AddCachedEffect("M.XML", {{"Type", 2}}, one);
    EXPECT_EQ(manager.GetCachedEffectCount(), 2u);
    EXPECT_EQ(NameOf(manager.FindCachedEffect("M.XML", {{"Type", 1}})), "Two");
    EXPECT_EQ(manager.FindCachedEffect("M.XML", {}), nullptr);
}

TEST(EffectManager, MetaEffectFilesKeepTheirHeaderAndExpandWithModulesFromTheStorage)
{
    CMemoryStorage storage;
    storage.Add("MIXED.XML", "<Effect>\n<Name>MatDiffMixTest</Name>\n<Condition><Texture>Diffuse</Texture></Condition>\n"
                             "<Technique><Name><lua>require('Names') print(TechniqueName(Variable.Mix))</lua></Name>"
                             "<Pass/></Technique></Effect>\n");
    storage.Add("NAMES.LUA", "function TechniqueName(n) return 'Mix' .. n end");
    EffectManager manager(&storage);
    Effect* found = manager.FindEffect({"Diffuse"}, "MatDiffMix.*");
    ASSERT_NE(found, nullptr);
    // The manager's object stays unexpanded: meta, with no technique.
    EXPECT_TRUE(found->IsMeta());
    EXPECT_EQ(found->GetTechniqueCount(), 0);

    // Expansion happens on a copy, with Mix = 3 giving "Mix3".
    Effect mine = *found;
    mine.GetMetaText().Update({{"Mix", 3}});
    mine.CompileMetaText();
    ASSERT_EQ(mine.GetTechniqueCount(), 1);
    EXPECT_EQ(mine.GetTechnique(0).GetName(), "Mix3");
}

TEST(EffectManager, LoadEffectTextAnswersNullForFilesItCannotUse)
{
    CMemoryStorage storage;
    storage.Add("GOOD.XML", EffectXml("Good", {}));
    storage.Add("BROKEN.XML", "<Effect><Name>Broken</Nmae></Effect>");
    EffectManager manager(&storage);
    // The file lookup ignores case, and the effect keeps the name it was asked for.
    const std::shared_ptr<Effect> good = manager.LoadEffectText("good.xml");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->GetName(), "Good");
    EXPECT_EQ(good->GetFileName(), "good.xml");

    LogCapture log;
    EXPECT_EQ(manager.LoadEffectText("MISSING.XML"), nullptr);
    EXPECT_EQ(manager.LoadEffectText("BROKEN.XML"), nullptr);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Error: can't open effect file MISSING.XML\n"), std::string::npos);
    EXPECT_NE(text.find("Messages on load effect file BROKEN.XML:\nError: XML: "), std::string::npos) << text;
    // Every file opened, including the failing ones, has been closed.
    EXPECT_EQ(storage.OpenFiles(), 0);
}

TEST(EffectManager, EffectsThatDoNotCompileAreNeverChosen)
{
    // Name and condition read, the body does not (mismatched closing tags).
    CMemoryStorage storage;
    storage.Add("BROKEN.XML", "<Effect><Name>BasicDiffuse</Name><Condition><Texture>Diffuse</Texture></Condition>"
                              "<Technique><Name>T</Name><Pass></Technique></Effect>");
    storage.Add("DEPTH.XML", "<Effect><Name>WaterDepth</Name><Condition/><Technique><Pass></Effect>");
    EffectManager manager(&storage);

    LogCapture log;
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "Basic.*"), nullptr);
    EXPECT_EQ(manager.GetWaterDepthEffect(), nullptr);
    // Asked again, the same answer without compiling or logging again.
    const std::string first = log.Text();
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "Basic.*"), nullptr);
    EXPECT_EQ(log.Text(), first);
    EXPECT_NE(first.find("Error: effect file BROKEN.XML does not compile; effect \"BasicDiffuse\" is not used\n"),
              std::string::npos) << first;
    EXPECT_NE(first.find("Error: effect file DEPTH.XML does not compile"), std::string::npos) << first;
}

TEST(EffectManager, AWellFormedEffectWithoutATechniqueIsChosenWithALine)
{
    CMemoryStorage storage;
    storage.Add("EMPTY.XML", "<Effect><Name>BasicDiffuse</Name><Condition><Texture>Diffuse</Texture></Condition>"
                             "</Effect>");
    EffectManager manager(&storage);

    LogCapture log;
    const Effect* chosen = manager.FindEffect({"Diffuse"}, "Basic.*");
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->GetTechniqueCount(), 0);
    // An effect without a technique is still chosen, with one log line saying it will draw
    // nothing.
    EXPECT_EQ(log.Text(), "Effect file EMPTY.XML: effect \"BasicDiffuse\" holds no technique; what chooses it draws "
                          "nothing\n");
}

TEST(EffectManager, ReloadNotifiesEachRegistrationOnceAfterTheCacheIsEmptied)
{
    TempDir folder;
    const std::filesystem::path changing = folder.Write("LAMP.XML", EffectXml("BasicLamp", {"Diffuse"}, "Old"));
    folder.Write("STILL.XML", EffectXml("BasicStill", {"Light"}, "Still"));
    Storage::CDiskStorage disk;
    disk.SetRoot(folder.Path().string().c_str());
    CMemoryStorage resources;
    resources.Add("BUILTIN.XML", EffectXml("BasicBuiltin", {}));
    // Searches the in-memory resources first, then the disk folder.
    struct CChain : Storage::CMetaStorage
    {
        void Add(Storage::IStorage* storage) { m_Storages.push_back(storage); }
    } storages;
    storages.Add(&resources);
    storages.Add(&disk);

    EffectManager manager(&storages);
    // Constructing the observer with the manager registers it, and Register adds a second
    // registration.
    CountingObserver twice(manager, &manager);
    manager.Register(&twice);
    ASSERT_EQ(NameOf(manager.FindEffect({"Diffuse"}, "Basic.*")), "BasicLamp");
    // A cached copy for LAMP.XML, used to show the cache is emptied on reload.
    manager.AddCachedEffect("LAMP.XML", {}, Effect());

    LogCapture log;
    // Nothing changed on disk, so no one is notified and the cached copy stays.
    manager.UpdateEffectFiles();
    EXPECT_TRUE(twice.m_Told.empty());
    EXPECT_EQ(manager.GetCachedEffectCount(), 1u);

    folder.Write("LAMP.XML", EffectXml("BasicLamp", {"Diffuse"}, "New"));
    // Moves the timestamp forward five seconds so the rewrite is seen as a change.
    std::filesystem::last_write_time(changing, std::filesystem::last_write_time(changing) + std::chrono::seconds(5));
    manager.UpdateEffectFiles();
    // One notification per registration, two in all. Both see an empty cache, so it is cleared
    // before notifying.
    EXPECT_EQ(twice.m_Told, (std::vector<std::string>{"New", "New"}));
    EXPECT_EQ(twice.m_CacheSizes, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(log.Text(), "Update effect file: BasicLamp\n");
    EXPECT_EQ(manager.FindEffect({"Diffuse"}, "Basic.*")->GetTechnique(0).GetName(), "New");

    // An update with no new change notifies no one.
    manager.UpdateEffectFiles();
    EXPECT_EQ(twice.m_Told.size(), 2u);
    // One Unregister removes both registrations.
    manager.Unregister(&twice);
    EXPECT_EQ(manager.GetObserverCount(), 0u);
}

TEST(EffectManager, ObserversOutlivingTheirManagerLeaveQuietly)
{
    CMemoryStorage storage;
    auto manager = std::make_unique<EffectManager>(&storage);
    // Each constructed or copied observer registers, so three are counted inside the block and one
    // after it.
    CountingObserver first(*manager);
    {
        CountingObserver second(*manager);
        CountingObserver copy(second);
        EXPECT_EQ(manager->GetObserverCount(), 3u);
    }
    EXPECT_EQ(manager->GetObserverCount(), 1u);
    // Destroys the manager while first is still alive.
    manager.reset();
    // first's destructor runs after the manager is gone and touches nothing.
}

} // namespace effect_manager_test
