// EffectManager: the process-wide owner of the effect files.
//
// Flow. On the first selection it asks its storage (the main storage) for
// every name matching ".*\.xml" and reads each file's header: the effect
// name (the root element's Name child) and its condition list (the Texture
// children of the first Condition). A file is compiled only when a selection
// first returns it (EffectCompiler); a file whose text holds Lua blocks
// becomes a meta effect that its user expands (CLuaMetaText) with the
// manager's Lua host, and the instances expanded for one set of static
// variables are kept in the effect cache.
//
// Selection (FindEffect): with a material-set name S and a pattern P the
// expressions "S\.P" (only when S is set) and then "P" are tried, each
// against every file in scan order; a file is chosen when the expression
// matches its whole effect name (ECMAScript, case-sensitive) and its
// condition list holds exactly the given texture types, in any order. The
// water-depth effect is the file named "S.WaterDepth", else "WaterDepth".
//
// Reload (UpdateEffectFiles): files whose storage reports a modification
// time (disk files; resources have none) are checked; each changed file is
// read and compiled again after the cache was emptied, and every observer is
// told of it, once per registration.
//
// Faults: a pattern or set name that is no valid expression logs
// "Error: EffectManager::FindEffect(): invalid name pattern \"%s\": %s\n"
// and selects nothing; a file whose header is no well-formed XML logs
// "Effect file %s: %s at byte %u\n" (its name and conditions come out as
// far as they were read); a file that cannot be opened logs
// "Error: can't open effect file %s\n". LoadEffectText answers null for a
// file it cannot open or whose XML does not compile.
//
// Pointers to effects stay valid until the file's header is read again (a
// reload) or the manager is destroyed; cached copies until the cache is
// emptied. Callers that keep an effect copy it.
//
// Thread: main thread only; nothing is locked.
//
// [SECTION] Observers
// [SECTION] Effect files
// [SECTION] EffectManager
#pragma once

#include "Engine/Effect.h"
#include "Engine/LuaScriptHost.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Storage { class IStorage; }
namespace pugi { class xml_document; }

class EffectUpdateManager;

//-----------------------------------------------------------------------------
// [SECTION] Observers
//-----------------------------------------------------------------------------

// Objects that want to hear about reloaded effects (materials, the scene,
// the pond). Registration follows the object: it is made on construction and
// removed on destruction; a manager that goes first forgets its observers.
class EffectUpdateObserver
{
public:
    // Registers with the process-wide manager (created with the main
    // storage when there is none yet).
    EffectUpdateObserver();
    // Registers with that manager.
    explicit EffectUpdateObserver(EffectUpdateManager& manager);
    // A copy registers with the manager of the original.
    EffectUpdateObserver(const EffectUpdateObserver& other);
    EffectUpdateObserver& operator=(const EffectUpdateObserver&) { return *this; }
    // Unregisters (every registration) from its manager, when that still exists.
    virtual ~EffectUpdateObserver();

    // An effect was reloaded; the reference may expire at the next reload.
    virtual void OnEffectUpdate(const std::weak_ptr<Effect>& effect) = 0;

private:
    friend class EffectUpdateManager;
    EffectUpdateManager* m_pManager = nullptr;
};

class EffectUpdateManager
{
public:
    EffectUpdateManager() = default;
    EffectUpdateManager(const EffectUpdateManager&) = delete;
    EffectUpdateManager& operator=(const EffectUpdateManager&) = delete;

    // Appends the observer (twice registered: told twice).
    virtual void Register(EffectUpdateObserver* observer);
    // Removes every entry of the observer.
    virtual void Unregister(EffectUpdateObserver* observer);
    // Tells every observer, front to back; an observer may unregister
    // itself or others meanwhile (those are then not told).
    virtual void Notify(const std::weak_ptr<Effect>& effect);

    std::size_t GetObserverCount() const { return m_Observers.size(); }

protected:
    // Forgets the observers without telling them of any update.
    virtual ~EffectUpdateManager();

private:
    std::vector<EffectUpdateObserver*> m_Observers;
};

//-----------------------------------------------------------------------------
// [SECTION] Effect files
//-----------------------------------------------------------------------------

// One discovered effect file.
class EffectFile
{
public:
    EffectFile(Storage::IStorage* storage, std::shared_ptr<LuaScriptHost> host, const std::string& fileName);
    ~EffectFile();

    // Reads the file again: its text, effect name and condition list; drops
    // the compiled effect. False (logged) when the storage cannot open it;
    // the record then keeps what it had.
    bool ReadHeader();
    // The effect, compiled (or loaded as a meta effect) on first request;
    // empty (logged once) when the text does not compile.
    std::weak_ptr<Effect> GetEffect();
    const std::string& GetName() const { return m_EffectName; }
    const std::string& GetFileName() const { return m_FileName; }
    const std::vector<std::string>& GetConditions() const { return m_Conditions; }
    // Both lists are as long, every texture type is in the condition list and
    // every condition among the types.
    bool MatchesConditions(const std::vector<std::string>& textureTypes) const;
    // False when the storage gives the file no modification time; otherwise
    // takes the time again and answers whether it changed.
    bool UpdateFileStatus();
    bool HasFileStatus() const { return m_bHasFileStatus; }

private:
    Storage::IStorage* m_pStorage;
    std::shared_ptr<LuaScriptHost> m_pHost;
    std::string m_FileName;
    std::string m_EffectName;
    std::vector<std::string> m_Conditions;
    std::shared_ptr<Effect> m_pEffect;
    std::shared_ptr<pugi::xml_document> m_pDocument;
    // The text of the last header read, kept for compiling (the file itself
    // is closed at once).
    std::string m_Text;
    std::int64_t m_FileTime = 0;  // seconds since 1970; 0: none
    bool m_bHasFileStatus = false;  // the storage gave a time at discovery
    bool m_bFailed = false;         // the text read last did not compile
};

// The key of a meta effect instance: the file and the static variables its
// text was expanded with. Ordered by file name, then by the variables as
// (name, value) pairs in map order, a map that is a prefix of the other first.
struct EffectCacheKey
{
    std::string m_FileName;
    std::map<std::string, int> m_Variables;

    bool operator<(const EffectCacheKey& other) const;
};

//-----------------------------------------------------------------------------
// [SECTION] EffectManager
//-----------------------------------------------------------------------------

class EffectManager : public EffectUpdateManager
{
public:
    // The process-wide manager, made with the storage on the first call
    // (later calls ignore it).
    static EffectManager* GetInstance(Storage::IStorage* storage);
    // The process-wide manager, or null; creates nothing.
    static EffectManager* GetInstanceIfExists();
    // Deletes the process-wide manager (at shut-down). A later GetInstance
    // makes a new one, which scans again.
    static void DeleteInstance();

    // Sets up the Lua host ("require" over the storage with the patterns
    // "?.lua" and "?") and installs the effect compiler. Scans nothing yet.
    explicit EffectManager(Storage::IStorage* storage);
    ~EffectManager() override;

    // The effect for a material's texture types and effect-name pattern, or null.
    Effect* FindEffect(const std::vector<std::string>& textureTypes, const std::string& pattern);
    Effect* GetWaterDepthEffect();
    Effect* FindCachedEffect(const std::string& fileName, const std::map<std::string, int>& variables);
    // Stores a copy under the key (replacing, and freeing, an earlier one).
    void AddCachedEffect(const std::string& fileName, const std::map<std::string, int>& variables,
                         const Effect& effect);
    std::size_t GetCachedEffectCount() const { return m_Cache.size(); }
    // Logs "EffectManager::SetMaterialSetName(): Material set name is already
    // set. Loaded materials won't be changed.\n" when one is set, then takes it.
    void SetMaterialSetName(const std::string& name);
    void UpdateEffectFiles();
    // One named file compiled outside the records (see the file comment).
    std::shared_ptr<Effect> LoadEffectText(const std::string& fileName);
    // Builds the records once; FindEffect and GetWaterDepthEffect call it.
    void ScanEffectFiles();
    const std::vector<std::unique_ptr<EffectFile>>& GetEffectFiles() const { return m_Files; }
    LuaScriptHost& GetLuaHost() { return *m_pLuaHost; }
    const std::shared_ptr<LuaScriptHost>& GetLuaHostPtr() const { return m_pLuaHost; }

private:
    std::vector<std::unique_ptr<EffectFile>> m_Files;
    bool m_bScanned = false;
    Storage::IStorage* m_pStorage;
    std::shared_ptr<LuaScriptHost> m_pLuaHost;
    std::map<EffectCacheKey, std::unique_ptr<Effect>> m_Cache;
    std::string m_MaterialSetName;
};
