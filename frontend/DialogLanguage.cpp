/*
 * Picks the dialogs' language from a stored registry text, loads the localisation document once,
 * and turns English texts into UTF-8 translations. PrepareDialogTexts sets the shared localiser's
 * language and text block, which Tr, TrFormat and TranslateDialog then read, so it runs before
 * them. TrFormat keeps a translation only when its printf directives match the English ones.
 */
#include "DialogLanguage.h"

#include "DialogView.h"
#include "FrontEndNames.h"

#include "Platform/CodePage.h"
#include "Utils/Localizer.h"
#include "Utils/Log.h"
#include "Utils/RegistryHelpers.h"

#include <algorithm>

namespace FrontEnd {

// The comparisons are exact, so "3: DE", "de" or an empty text all give "en".
std::string LanguageOfSetting(const std::string& storedValue)
{
    if (storedValue == "3: de")
        return "de";
    if (storedValue == "3: fr")
        return "fr";
    if (storedValue == "3: ru")
        return "ru";
    return "en";
}

std::string SelectLanguage()
{
    std::string stored;
    // A failed read clears anything partly read, so the result falls back to "en".
    if (FAILED(RegReadString(HKEY_LOCAL_MACHINE, kProductKey, "Language", stored, IsWow64())))
        stored.clear();
    return LanguageOfSetting(stored);
}

bool PrepareDialogTexts(const std::string& tag)
{
    // The document always comes from our own resource: no file on disk can
    // replace the dialogs' texts. Loaded once: the localiser adds every
    // document it is given to the ones it holds.
    static const bool loaded = g_Localizer.LoadLanguages("", kLanguagesResourceId);
    // Selection runs on every call, so a later call with another tag switches the language even
    // though the document loads only once.
    g_Localizer.SelectLanguage(tag);
    g_Localizer.SelectTextBlock(kDialogTextBlock);
    return loaded;
}

std::string SaveFailureText()
{
    // The key is the dialogs' old English wording; the texts now say what happened.
    std::string text = Tr("Error writing to the system registry. Please NOTE: You need to have sufficient "
                          "administrative rights to run this program successfully.");
    // An empty reason leaves the notice on its own.
    const std::string reason = RegGetLastWriteFailure();
    if (!reason.empty())
        text += "\n\n" + reason;
    return text;
}

std::string Tr(const std::string& english)
{
    // The localiser returns text in its current code page, and that code page is used for the
    // conversion.
    return Platform::CodePageToUtf8(TranslateString(english), g_Localizer.GetCodepage());
}

std::string FormatDirectives(const std::string& format)
{
    std::string directives;
    // Each '%' starts a directive. For example, "%5.2f%%" gives "%5.2f|%%|": the flags and digits
    // are skipped up to 'f', and the second '%' is not a flag, so it ends "%%".
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        const std::size_t start = i++;
        // Flags, width, precision and length, then the conversion letter.
        while (i < format.size() && std::string_view("-+ #0123456789.*hlLqjzt'").find(format[i]) != std::string_view::npos)
            ++i;
        // A format ending mid-directive keeps that tail, e.g. "50%" gives "%|".
        if (i >= format.size()) {
            directives += format.substr(start) + "|";
            break;
        }
        directives += format.substr(start, i - start + 1) + "|";
    }
    return directives;
}

std::string TrFormat(const std::string& english)
{
    const std::string translated = Tr(english);
    // Both the order and the exact text count: "%d of %s" translated as "%s of %d" falls back to
    // English.
    if (FormatDirectives(translated) == FormatDirectives(english))
        return translated;
    LogPrintf(&g_Log, "DIALOG: the %s translation of \"%s\" has other placeholders; the English text is used\n",
              g_Localizer.GetLanguageTag().c_str(), english.c_str());
    return english;
}

void TranslateDialog(CDialogWindow& window, const std::vector<int>& filledLater)
{
    // Skipped ids and empty texts are never looked up. A failed Translate leaves the control's
    // text unchanged.
    for (int id : window.TextControlIds()) {
        if (std::find(filledLater.begin(), filledLater.end(), id) != filledLater.end())
            continue;
        const std::string text = window.GetText(id);
        if (text.empty())
            continue;
        std::string translated;
        if (g_Localizer.Translate(text, translated))
            window.SetText(id, Platform::CodePageToUtf8(translated, g_Localizer.GetCodepage()));
    }
}

} // namespace FrontEnd
