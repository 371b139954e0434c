// Shared set-up of the sound tests: a started sound device on an OpenAL
// loopback output (no sound card needed), sound resources served from
// memory, and rendering of the mixed output.
#pragma once

#include "Platform/DSound/DSound.h"
#include "Sound/DirectSoundDevice.h"
#include "Sound/SoundRead.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace SoundTest {

inline constexpr DWORD kRate = 44100;

// Resources by id or by (upper-case) name for the readers, while alive.
class ScopedSoundResources
{
public:
    ScopedSoundResources()
    {
        SetSoundResourceFinder([this](unsigned id, const std::string& name) -> std::optional<SoundResourceBytes> {
            if (id != 0) {
                auto it = m_byId.find(id & 0xFFFF);
                if (it == m_byId.end())
                    return std::nullopt;
                return SoundResourceBytes{reinterpret_cast<const unsigned char*>(it->second.data()),
                                          it->second.size()};
            }
            std::string key = name;
            for (char& c : key)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            auto it = m_byName.find(key);
            if (it == m_byName.end())
                return std::nullopt;
            return SoundResourceBytes{reinterpret_cast<const unsigned char*>(it->second.data()), it->second.size()};
        });
    }
    ~ScopedSoundResources() { SetSoundResourceFinder(nullptr); }
    ScopedSoundResources(const ScopedSoundResources&) = delete;
    ScopedSoundResources& operator=(const ScopedSoundResources&) = delete;

    void Add(unsigned id, std::string bytes) { m_byId[id] = std::move(bytes); }
    void Add(const std::string& name, std::string bytes)
    {
        std::string key = name;
        for (char& c : key)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        m_byName[key] = std::move(bytes);
    }

private:
    std::map<unsigned, std::string> m_byId;
    std::map<std::string, std::string> m_byName;
};

// A loopback device handed to InitDirectSound; released (with the globals)
// at the end of the test.
class LoopbackSound : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(Platform::CreateLoopbackDirectSound(kRate, &m_device), DS_OK);
        SetDirectSoundFactory([this](IDirectSound8** ppDS) {
            m_device->AddRef();
            *ppDS = m_device;
            return DS_OK;
        });
    }
    void TearDown() override
    {
        ReleaseDirectSound();
        SetDirectSoundFactory(nullptr);
        if (m_device)
            m_device->Release();
    }
    void Start() { ASSERT_EQ(InitDirectSound(nullptr), S_OK); }

    // The next `frames` frames of the mix (stereo, interleaved).
    std::vector<std::int16_t> Render(DWORD frames)
    {
        std::vector<std::int16_t> out(2 * static_cast<std::size_t>(frames));
        EXPECT_EQ(Platform::RenderLoopbackSamples(m_device, out.data(), frames), DS_OK);
        return out;
    }

    IDirectSound8* m_device = nullptr;
};

} // namespace SoundTest
