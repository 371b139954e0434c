// The dialogs' language choice and the texts of their block in the
// localisation document the settings program carries.
#include "DialogLanguage.h"
#include "FakeViews.h"
#include "FrontEndFixture.h"
#include "PlaylistDlg.h"

#include "Platform/Resources.h"
#include "Utils/Localizer.h"
#include "Utils/FormatString.h"
#include "Utils/XmlReader.h"
#include "support/LogCapture.h"

#include <map>
#include <set>

namespace dialog_language_test {

namespace {

using namespace FrontEndTest;
using namespace FrontEnd;

// Every text the settings program shows or formats.
const char* const kDialogTexts[] = {
    "Use desktop settings", "Video mode selection", "OK", "Cancel", "Products",
    "Please take a look at our web site for more great 3D screensavers", "Options", "Exit on mouse move",
    "Visit...", "Show a blank screen on all monitors", "Monitor selection", "Monitor aspect ratio:",
    "Widescreen emulation", "Sound options", "Enable music", "Video options", "Edit Playlist...", "Play my music",
    "Enable sounds", "Show FPS", "Run at Windows startup", "%s %s Configuration", "Gamma control: %.2f",
    "Sounds volume: %.01i%%", "Music volume: %.01i%%", "Graphics quality: %s", "Minimal", "Low", "Middle", "High",
    "Maximal", "Error!",
    "Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to run "
    "this program successfully.",
    "Playlist", "Add...", "Remove", "All supported files", "Playlist Files", "5:4 (most LCDs 17-19\")",
    "4:3 (CRT, most LCDs 15, 20-21\")", "16:9 (widescreen LCDs)", "16:10 (most widescreen LCDs)",
    "21:9 (ultra widescreen LCDs)", "Autodetect", "Multi-monitor: %s master",
    "Can't find the main file! Please reinstall screensaver.",
    "Can't start the screensaver! Error code: %u. Please try to restart your computer.",
    "The web site could not be opened in a web browser.\nOpen this address in a browser yourself:\n\n%s",
};

// Keys kept for what the code looks up whose English text says it in this
// system's words: the key stays, the text is what the user reads.
const std::map<std::string, std::string> kReworded = {
    {"Error writing to the system registry. Please NOTE: You need to have sufficient administrative rights to run "
     "this program successfully.",
     "The settings could not be saved. Your changes are still in the dialog: fix the cause shown below and press OK "
     "again, or press Cancel."},
    {"Run at Windows startup", "Start at log-in"},
};

// Var tag -> language -> text, of the dialogs' block in resource 11.
std::map<std::string, std::map<std::string, std::string>> DialogBlock()
{
    // This helper returns an empty map when the resource is missing or is not valid XML. The test
    // that uses it asserts non-empty, so either failure is reported there.
    std::map<std::string, std::map<std::string, std::string>> block;
    const Platform::Resource* resource = Platform::FindResource("RCDATA", kLanguagesResourceId);
    if (!resource)
        return block;
    pugi::xml_document document;
    XmlParseError error;
    if (!ParseXml(document, resource->Text(), error))
        return block;
    for (const pugi::xml_node b : document.document_element().children("TextBlock")) {
        // Only the dialogs' TextBlock is read, and other blocks are skipped. When a Lang repeats
        // within a Var, the later String overwrites the earlier one.
        if (std::string(b.attribute("Tag").value()) != kDialogTextBlock)
            continue;
        for (const pugi::xml_node var : b.children("Var"))
            for (const pugi::xml_node s : var.children("String"))
                block[var.attribute("Tag").value()][s.attribute("Lang").value()] = s.attribute("Text").value();
    }
    return block;
}

// Only the exact form "3: " followed by de, fr or ru selects that language. Upper case, a trailing
// blank, a missing prefix, another prefix or an unlisted tag all fall back to "en".
TEST(DialogLanguage, LanguageOfTheStoredValue)
{
    const std::pair<const char*, const char*> cases[] = {
        {"3: de", "de"}, {"3: fr", "fr"}, {"3: ru", "ru"}, {"3: RU", "en"}, {"ru", "en"},
        {"3: ru ", "en"}, {"", "en"},      {"3: en", "en"}, {"2: 1", "en"}, {"3: it", "en"},
    };
    for (const auto& [stored, tag] : cases)
        EXPECT_EQ(LanguageOfSetting(stored), tag) << stored;
}

// Every dialog text must be present in the block. Its English must equal either the text itself or
// its rewording from kReworded. de, fr and ru must each be non-empty and keep the same
// placeholders in the same order, so that formatting a translation reads the same arguments.
TEST(DialogLanguage, EveryTextHasEveryLanguageWithTheSamePlaceholders)
{
    const auto block = DialogBlock();
    ASSERT_FALSE(block.empty()) << "no dialog block in resource 11";
    for (const char* text : kDialogTexts) {
        const auto var = block.find(text);
        ASSERT_NE(var, block.end()) << text;
        const auto reworded = kReworded.find(text);
        EXPECT_EQ(var->second.count("en") ? var->second.at("en") : "",
                  reworded == kReworded.end() ? std::string(text) : reworded->second);
        for (const char* language : {"de", "fr", "ru"}) {
            ASSERT_TRUE(var->second.count(language)) << text << " " << language;
            const std::string& translation = var->second.at(language);
            EXPECT_FALSE(translation.empty()) << text << " " << language;
            EXPECT_EQ(FormatDirectives(translation), FormatDirectives(text)) << text << " " << language;
        }
    }
}

// FormatDirectives lists each "%…" directive followed by "|". "%%" counts as a directive, and a
// lone trailing "%" gives "%|".
TEST(DialogLanguage, FormatDirectives)
{
    EXPECT_EQ(FormatDirectives("Gamma control: %.2f"), "%.2f|");
    EXPECT_EQ(FormatDirectives("Sounds volume: %.01i%%"), "%.01i|%%|");
    EXPECT_EQ(FormatDirectives("%s %s Configuration"), "%s|%s|");
    EXPECT_EQ(FormatDirectives("no placeholders"), "");
    EXPECT_EQ(FormatDirectives("trailing %"), "%|");
}

class DialogLanguageTest : public FrontEndFixture
{
};

// The French format moves the text in front of both "%s". This is why the caption is built from a
// translated format rather than from pieces joined together.
TEST_F(DialogLanguageTest, TranslationsAndTheCaptionOrder)
{
    Put("Language", "3: fr");
    EXPECT_EQ(SelectLanguage(), "fr");
    ASSERT_TRUE(PrepareDialogTexts("fr"));
    EXPECT_EQ(FormatString(TrFormat("%s %s Configuration").c_str(), "Brindlecourt 3D Screensaver", "1.0"),
              "Configuration de Brindlecourt 3D Screensaver 1.0");
    // The texts chosen by PrepareDialogTexts stay in effect for later tests. Each test therefore
    // ends by switching back to "en".
    PrepareDialogTexts("ru");
    EXPECT_EQ(Tr("Cancel"), "Отмена");
    // A key that is not in the block comes back unchanged.
    EXPECT_EQ(Tr("Not a dialog text"), "Not a dialog text");
    PrepareDialogTexts("en");
}

// The playlist dialog takes no language of its own and uses whatever texts PrepareDialogTexts last
// prepared.
TEST_F(DialogLanguageTest, PlaylistDialogSpeaksTheSettingsDialogsLanguage)
{
    PrepareDialogTexts("de");
    FakePlaylistView view;
    CPlaylistDlg dialog(kProductKey);
    dialog.OnInitDialog(view);
    EXPECT_EQ(view.texts[kIdPlaylistAdd], "Hinzufügen...");
    EXPECT_EQ(view.texts[kIdPlaylistRemove], "Entfernen");
    EXPECT_EQ(view.texts[kIdCancel], "Abbrechen");
    EXPECT_EQ(view.texts[kWindowCaption], "Playliste");
    PrepareDialogTexts("en");
}

TEST_F(DialogLanguageTest, SettingsDialogInGerman)
{
    Put("Language", "3: de");
    FakeSettingsView view;
    CSettingsDlg dialog(System());
    dialog.OnInitDialog(view);
    EXPECT_EQ(dialog.LanguageTag(), "de");
    EXPECT_EQ(view.texts[kIdEnableMusic], "Musik aktivieren");
    EXPECT_EQ(view.texts[kWindowCaption], "Brindlecourt 3D Screensaver 1.0 Konfiguration");
    // The label is the translated format filled in with the music volume the dialog read.
    EXPECT_EQ(view.texts[kIdMusicLabel], "Musik-Lautstärke: 20%");
    // The labels' template texts never show.
    EXPECT_EQ(view.texts[kIdQualityLabel].find("Medium"), std::string::npos);
    PrepareDialogTexts("en");
}

// Opening the dialog looks up every template text but those it writes
// itself (the caption and the value labels): in no language does a start
// log a text as untranslated, and a text the document truly lacks still is.
TEST_F(DialogLanguageTest, OpeningLogsOnlyTextsTrulyMissing)
{
    // Every language is run twice: once clean, and once with an extra unnamed text added to the
    // view's order and texts. Only the added text may be logged as untranslated, and exactly once.
    const char* const kMissing = "A text nobody translated";
    for (const char* language : {"3: en", "3: de", "3: fr", "3: ru"}) {
        for (const bool withMissing : {false, true}) {
            SCOPED_TRACE(std::string(language) + (withMissing ? " with a missing text" : ""));
            Put("Language", language);
            FakeSettingsView view;
            if (withMissing) {
                view.order.push_back(kIdFirstUnnamedText + 9);
                view.texts[kIdFirstUnnamedText + 9] = kMissing;
            }
            TestSupport::LogCapture log;
            CSettingsDlg dialog(System());
            dialog.OnInitDialog(view);
            const std::string text = log.Text();
            std::size_t untranslated = 0;
            // The search restarts one character past each match, so every occurrence is counted
            // once.
            for (std::size_t at = text.find("Can't translate string"); at != std::string::npos;
                 at = text.find("Can't translate string", at + 1))
                ++untranslated;
            EXPECT_EQ(untranslated, withMissing ? 1u : 0u) << text;
            if (withMissing) {
                EXPECT_NE(text.find(std::string("Can't translate string \"") + kMissing + "\""), std::string::npos)
                    << text;
                // An untranslated text stays on the control as it was.
                EXPECT_EQ(view.texts[kIdFirstUnnamedText + 9], kMissing);
            }
        }
    }
    PrepareDialogTexts("en");
}

} // namespace

} // namespace dialog_language_test
