#include "Graphics/EffectManager.h"

#include "Platform/RegularExpression.h"

#include "Graphics/EffectCompiler.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <pugixml.hpp>

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace {

// Owned by the program from the first GetInstance to DeleteInstance.
EffectManager* s_pInstance = nullptr;

// The whole file through the storage, or false when it cannot be opened.
bool ReadWholeFile(Storage::IStorage& storage, const std::string& name, std::string& text)
{
    Storage::IStorageFile* file = storage.Open(name.c_str());
    if (!file) {
        LogPrintf(&g_Log, "Error: can't open effect file %s\n", name.c_str());
        return false;
    }
    const int size = std::max(file->GetSize(), 0);
    text.assign(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !file->Read(text.data(), size))
        LogPrintf(&g_Log, "Error: effect file %s was read short\n", name.c_str());
    storage.Close(file);
    return true;
}

// Compiles plain effect XML into the effect and logs the compiler's messages
// under the file's heading; answers the compiler's result.
bool CompileEffectText(const std::string& text, const std::string& fileName, Effect& effect)
{
    EffectCompiler compiler;
    const bool compiled = compiler.CompileText(text.data(), text.size(), effect);
    if (!compiler.GetMessages().empty()) {
        LogPrintf(&g_Log, "Messages on load effect file %s:\n", fileName.c_str());
        for (const std::string& message : compiler.GetMessages())
            LogPrintf(&g_Log, "%s\n", message.c_str());
    }
    return compiled;
}

// A new empty effect bound to the file and the host, loaded as a meta
// effect when its text holds Lua blocks; otherwise compiled.
std::shared_ptr<Effect> MakeEffect(const std::string& text, const std::string& fileName,
                                   const std::shared_ptr<LuaScriptHost>& host, bool* compiled)
{
    auto effect = std::make_shared<Effect>();
    effect->GetMetaText().SetHost(host);
    effect->SetFileName(fileName);
    if (effect->LoadMetaEffect(text.data(), text.size())) {
        if (compiled)
            *compiled = true;
        return effect;
    }
    const bool ok = CompileEffectText(text, fileName, *effect);
    if (compiled)
        *compiled = ok;
    return effect;
}

} // namespace

//-----------------------------------------------------------------------------
// Observers
//-----------------------------------------------------------------------------

EffectUpdateObserver::EffectUpdateObserver()
{
    EffectManager::GetInstance(Storage::GetMainStorage())->Register(this);
}

EffectUpdateObserver::EffectUpdateObserver(EffectUpdateManager& manager)
{
    manager.Register(this);
}

EffectUpdateObserver::EffectUpdateObserver(const EffectUpdateObserver& other)
{
    if (other.m_pManager)
        other.m_pManager->Register(this);
}

EffectUpdateObserver::~EffectUpdateObserver()
{
    if (m_pManager)
        m_pManager->Unregister(this);
}

void EffectUpdateManager::Register(EffectUpdateObserver* observer)
{
    if (!observer)
        return;
    m_Observers.push_back(observer);
    observer->m_pManager = this;
}

void EffectUpdateManager::Unregister(EffectUpdateObserver* observer)
{
    m_Observers.erase(std::remove(m_Observers.begin(), m_Observers.end(), observer), m_Observers.end());
    if (observer && observer->m_pManager == this)
        observer->m_pManager = nullptr;
}

void EffectUpdateManager::Notify(const std::weak_ptr<Effect>& effect)
{
    // A copy, because observers may register or unregister while told.
    const std::vector<EffectUpdateObserver*> observers = m_Observers;
    for (std::size_t i = 0; i < observers.size(); ++i) {
        EffectUpdateObserver* observer = observers[i];
        // Skip the ones that left meanwhile (one entry gone per registration).
        const auto registered = std::count(m_Observers.begin(), m_Observers.end(), observer);
        const auto toldBefore = std::count(observers.begin(), observers.begin() + std::ptrdiff_t(i), observer);
        if (registered > toldBefore)
            observer->OnEffectUpdate(effect);
    }
}

EffectUpdateManager::~EffectUpdateManager()
{
    for (EffectUpdateObserver* observer : m_Observers)
        if (observer->m_pManager == this)
            observer->m_pManager = nullptr;
}

//-----------------------------------------------------------------------------
// Effect files
//-----------------------------------------------------------------------------

EffectFile::EffectFile(Storage::IStorage* storage, std::shared_ptr<LuaScriptHost> host, const std::string& fileName)
    : m_pStorage(storage), m_pHost(std::move(host)), m_FileName(fileName)
{
    m_FileTime = m_pStorage ? m_pStorage->GetFileTime(m_FileName.c_str()) : 0;
    m_bHasFileStatus = m_FileTime != 0;
}

EffectFile::~EffectFile() = default;

bool EffectFile::ReadHeader()
{
    // A file that cannot be read now (being rewritten, say) keeps what was
    // read before.
    std::string text;
    if (!m_pStorage || !ReadWholeFile(*m_pStorage, m_FileName, text))
        return false;
    m_pEffect.reset();
    m_bFailed = false;
    m_EffectName.clear();
    m_Conditions.clear();
    m_Text = std::move(text);

    auto document = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result result = document->load_buffer(m_Text.data(), m_Text.size());
    if (!result)
        LogPrintf(&g_Log, "Effect file %s: %s at byte %u\n", m_FileName.c_str(), result.description(),
                  unsigned(result.offset));
    m_pDocument = document;
    const pugi::xml_node root = document->first_child();
    m_EffectName = root.child("Name").text().get();
    for (const pugi::xml_node texture : root.child("Condition").children("Texture"))
        m_Conditions.push_back(texture.text().get());
    return true;
}

std::weak_ptr<Effect> EffectFile::GetEffect()
{
    if (!m_pEffect && !m_bFailed) {
        // An effect that did not compile has no techniques to draw with; a
        // material choosing it would draw nothing, so it is not handed out
        // until the file is read again.
        bool compiled = false;
        std::shared_ptr<Effect> effect = MakeEffect(m_Text, m_FileName, m_pHost, &compiled);
        if (compiled) {
            m_pEffect = std::move(effect);
            // Still handed out, as the name and conditions chose it; the
            // material that takes it draws nothing, and this says why. A
            // meta effect gets its techniques when a material expands it.
            if (!m_pEffect->IsMeta() && m_pEffect->GetTechniqueCount() == 0)
                LogPrintf(&g_Log, "Effect file %s: effect \"%s\" holds no technique; what chooses it draws nothing\n",
                          m_FileName.c_str(), m_EffectName.c_str());
        } else {
            m_bFailed = true;
            LogPrintf(&g_Log, "Error: effect file %s does not compile; effect \"%s\" is not used\n", m_FileName.c_str(),
                      m_EffectName.c_str());
        }
    }
    return m_pEffect;
}

bool EffectFile::MatchesConditions(const std::vector<std::string>& textureTypes) const
{
    if (textureTypes.size() != m_Conditions.size())
        return false;
    // Both ways, so that a type named twice cannot stand in for a condition
    // it does not name.
    auto within = [](const std::vector<std::string>& items, const std::vector<std::string>& list) {
        return std::all_of(items.begin(), items.end(), [&](const std::string& item) {
            return std::find(list.begin(), list.end(), item) != list.end();
        });
    };
    return within(textureTypes, m_Conditions) && within(m_Conditions, textureTypes);
}

bool EffectFile::UpdateFileStatus()
{
    if (!m_bHasFileStatus)
        return false;
    const std::int64_t time = m_pStorage->GetFileTime(m_FileName.c_str());
    const bool changed = time != m_FileTime;
    m_FileTime = time;
    return changed;
}

bool EffectCacheKey::operator<(const EffectCacheKey& other) const
{
    // std::map compares as a sequence of (name, value) pairs, a prefix first.
    return std::tie(m_FileName, m_Variables) < std::tie(other.m_FileName, other.m_Variables);
}

//-----------------------------------------------------------------------------
// EffectManager
//-----------------------------------------------------------------------------

EffectManager* EffectManager::GetInstance(Storage::IStorage* storage)
{
    if (!s_pInstance)
        s_pInstance = new EffectManager(storage);
    return s_pInstance;
}

EffectManager* EffectManager::GetInstanceIfExists()
{
    return s_pInstance;
}

void EffectManager::DeleteInstance()
{
    delete s_pInstance;
    s_pInstance = nullptr;
}

EffectManager::EffectManager(Storage::IStorage* storage)
    : m_pStorage(storage), m_pLuaHost(std::make_shared<LuaScriptHost>())
{
    m_pLuaHost->SetModuleStorage(storage);
    m_pLuaHost->AddModuleSearchPattern("?.lua");
    m_pLuaHost->AddModuleSearchPattern("?");
    // print, PrintToLog and the Variable table come with every expansion.
    m_pLuaHost->RegisterFunction(LuaScriptHost::RequireFunction, "require");
    InstallEffectCompiler();
}

EffectManager::~EffectManager()
{
    m_Cache.clear();
    m_Files.clear();
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void EffectManager::ScanEffectFiles()
{
    if (m_bScanned)
        return;
    m_bScanned = true;
    std::vector<std::string> names;
    if (!m_pStorage || !m_pStorage->Find(".*\\.xml", &names))
        return;
    for (const std::string& name : names) {
        // A chain of storages lists a name once per member that has it; the
        // chain opens the first, so one record serves.
        const bool seen = std::any_of(m_Files.begin(), m_Files.end(),
                                      [&](const std::unique_ptr<EffectFile>& file) { return file->GetFileName() == name; });
        if (seen)
            continue;
        auto file = std::make_unique<EffectFile>(m_pStorage, m_pLuaHost, name);
        file->ReadHeader();
        m_Files.push_back(std::move(file));
    }
}

Effect* EffectManager::FindEffect(const std::vector<std::string>& textureTypes, const std::string& pattern)
{
    ScanEffectFiles();
    std::vector<CRegularExpression> expressions;
    std::string current;
    try {
        if (!m_MaterialSetName.empty()) {
            current = m_MaterialSetName + "\\." + pattern;
            expressions.emplace_back(current);
        }
        current = pattern;
        expressions.emplace_back(current);
    } catch (const std::runtime_error& error) {  // std::regex_error
        LogPrintf(&g_Log, "Error: EffectManager::FindEffect(): invalid name pattern \"%s\": %s\n", current.c_str(),
                  error.what());
        return nullptr;
    }
    for (const CRegularExpression& expression : expressions)
        for (const std::unique_ptr<EffectFile>& file : m_Files)
            if (expression.Matches(file->GetName()) && file->MatchesConditions(textureTypes))
                return file->GetEffect().lock().get();
    return nullptr;
}

Effect* EffectManager::GetWaterDepthEffect()
{
    ScanEffectFiles();
    for (const std::string& name : {m_MaterialSetName + ".WaterDepth", std::string("WaterDepth")})
        for (const std::unique_ptr<EffectFile>& file : m_Files)
            if (file->GetName() == name)
                return file->GetEffect().lock().get();
    return nullptr;
}

Effect* EffectManager::FindCachedEffect(const std::string& fileName, const std::map<std::string, int>& variables)
{
    auto found = m_Cache.find(EffectCacheKey{fileName, variables});
    return found == m_Cache.end() ? nullptr : found->second.get();
}

void EffectManager::AddCachedEffect(const std::string& fileName, const std::map<std::string, int>& variables,
                                    const Effect& effect)
{
    m_Cache[EffectCacheKey{fileName, variables}] = std::make_unique<Effect>(effect);
}

void EffectManager::SetMaterialSetName(const std::string& name)
{
    if (!m_MaterialSetName.empty())
        LogPrintf(&g_Log, "EffectManager::SetMaterialSetName(): Material set name is already set. Loaded materials "
                          "won't be changed.\n");
    m_MaterialSetName = name;
}

void EffectManager::UpdateEffectFiles()
{
    std::vector<EffectFile*> changed;
    for (const std::unique_ptr<EffectFile>& file : m_Files) {
        if (!file->HasFileStatus())
            continue;
        if (file->UpdateFileStatus()) {
            changed.push_back(file.get());
            LogPrintf(&g_Log, "Update effect file: %s\n", file->GetName().c_str());
        }
    }
    if (changed.empty())
        return;
    m_Cache.clear();
    for (EffectFile* file : changed)
        if (file->ReadHeader())
            Notify(file->GetEffect());
}

std::shared_ptr<Effect> EffectManager::LoadEffectText(const std::string& fileName)
{
    std::string text;
    if (!m_pStorage || !ReadWholeFile(*m_pStorage, fileName, text))
        return nullptr;
    bool compiled = false;
    std::shared_ptr<Effect> effect = MakeEffect(text, fileName, m_pLuaHost, &compiled);
    return compiled ? effect : nullptr;
}
