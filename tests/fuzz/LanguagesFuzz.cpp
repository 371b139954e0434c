// libFuzzer target: arbitrary bytes as a "Languages.xml" placed in front of
// the built-in one. The document is loaded from its file, then every
// language and text block is selected in turn and a few texts translated.
#include "FuzzSupport.h"

#include "Utils/Localizer.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Fuzz::WriteScratchFile("Languages.xml", data, size).string();
    // No resource to fall back on: what is read is the file's alone.
    CLocalizer localizer(path, 0);
    std::uint64_t sum = localizer.GetLanguageCount() + localizer.GetTextBlockCount();
    static const char* const kTags[] = {"en", "de", "fr", "ru"};
    static const char* const kBlocks[] = {"Screensaver", "Screensaver Settings Dialog"};
    static const char* const kTexts[] = {"Error!", "OK", "Cancel", ""};
    for (const char* tag : kTags) {
        if (!localizer.SelectLanguage(tag))
            continue;
        sum += localizer.GetCodepage() + localizer.GetLanguageName().size();
        for (const char* block : kBlocks) {
            if (!localizer.SelectTextBlock(block))
                continue;
            for (const char* text : kTexts) {
                std::string out;
                sum += localizer.Translate(text, out) + out.size();
                sum += localizer.TranslateToWide(text).size() + localizer.TranslateToCodepage(text).size();
            }
        }
    }
    Fuzz::Consume(sum);
    return 0;
}
