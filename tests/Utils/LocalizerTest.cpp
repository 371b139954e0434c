/*
 * Tests CLocalizer, which loads a language document and translates an English key into the
 * selected language's code page. The document lists languages with their code pages, plus text
 * blocks of keyed Vars holding one String per language. Tests use a small fixture file, broken or
 * odd documents written to a temporary directory, and the shipped document embedded as RCDATA 111,
 * which also serves as a fallback when a file cannot be read. LogWatch captures what the shared
 * log gains during a test, so warnings can be required or forbidden. The last tests check the
 * process-wide g_Localizer and then the shipped document's wording, completeness, code pages and
 * printf conversions.
 */
#include "Utils/Localizer.h"

#include "Platform/CodePage.h"
#include "Platform/Resources.h"
#include "Utils/Log.h"
#include "Utils/XmlReader.h"
#include "support/TempDir.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>
#include "TestPaths.h"

namespace localizer_test {

namespace {

// Fixture with four languages, Russian listed first, and two text blocks, Dialog first.
const std::string kSmallDocument = std::string(BC_TEST_FIXTURES) + "/Localizer/Languages-small.xml";
// Resource id of the shipped document. The log names it as RCDATA 111 when it falls back to it.
constexpr int kShippedResource = 111;
// Resource id 0 gives a localizer no fallback, so only the named file is read.
constexpr int kNoResource = 0;

// Collects what the process log receives from its construction on.
class LogWatch
{
public:
    // Remembers the log length at construction. Text returns only what was appended since, which
    // works as long as the log text only grows.
    LogWatch() : m_Start(g_Log.GetText().size()) {}
    std::string Text() const { return g_Log.GetText().substr(m_Start); }

private:
    std::size_t m_Start;
};

// The printf conversions of a text, in order ("%s", "%.1i", "%%", ...).
std::vector<std::string> Placeholders(const std::string& text)
{
    static const TestSupport::TextPattern conversion(R"(%(%|[-+ #0]*[0-9]*(\.[0-9]+)?[diouxXeEfgGcsp]))");
    return conversion.FindAll(text);
}

// A language document whose one Language sits depth elements deep.
std::string DeeplyNested(int depth)
{
    // For depth 2 this gives Root, Languages, two more Languages, then the Language, which sits
    // depth + 3 elements deep.
    std::string text = "<Root><Languages>";
    for (int i = 0; i < depth; ++i)
        text += "<Languages>";
    text += "<Language Tag=\"de\"/>";
    for (int i = 0; i < depth; ++i)
        text += "</Languages>";
    return text + "</Languages></Root>";
}

// An ordinary static initialiser of another file: the process-wide localizer
// must be complete before it runs.
const std::size_t s_LanguagesSeenDuringStaticInit = g_Localizer.GetLanguageCount();

} // namespace

TEST(Localizer, EnglishIsCurrentAfterConstructionThoughRussianComesFirst)
{
    // The constructor makes English current even though the fixture lists Russian first, and
    // starts in the first text block.
    CLocalizer localizer(kSmallDocument, kNoResource);
    EXPECT_EQ(localizer.GetLanguageCount(), 4u);
    EXPECT_EQ(localizer.GetTextBlockCount(), 2u);
    EXPECT_EQ(localizer.GetLanguageTag(), "en");
    EXPECT_EQ(localizer.GetLanguageName(), "English");
    EXPECT_EQ(localizer.GetCodepage(), 1252u);
    EXPECT_EQ(localizer.GetTextBlockTag(), "Dialog");
    ASSERT_TRUE(localizer.SelectLanguage("fr"));
    EXPECT_EQ(localizer.GetCurrentLanguage()->GetName(), "Français");
}

TEST(Localizer, TranslatesIntoTheLanguageCodePage)
{
    struct Case
    {
        const char* language;
        std::string text;
        bool translated;
        std::string expected;
    };
    // Expected texts are bytes in each language's code page, not UTF-8. When a String is missing,
    // the call returns false and passes the key through.
    const Case cases[] = {
        {"de", "Error!", true, "Fehler!"},
        {"ru", "Error!", true, "\xCE\xF8\xE8\xE1\xEA\xE0!"},  // Ошибка! in 1251
        {"fr", "Error!", true, "Erreur !"},
        {"en", "Error!", true, "Error!"},
        {"de", "Twice", true, "Zweitens"},                     // the last String of a language counts
        {"de", "Only German", true, "Nur Deutsch"},
        {"ru", "Only German", false, "Only German"},           // the Var lacks the language
        {"fr", "Line\nbreak \"%s\"", true, "Saut\nde ligne \xAB %s \xBB"},
    };
    CLocalizer localizer(kSmallDocument, kNoResource);
    for (const Case& c : cases) {
        ASSERT_TRUE(localizer.SelectLanguage(c.language));
        LogWatch log;
        // Preset to a value no case expects, so each case proves that Translate writes out whether
        // or not it translates.
        std::string out = "unchanged?";
        EXPECT_EQ(localizer.Translate(c.text, out), c.translated) << c.language << " " << c.text;
        EXPECT_EQ(out, c.expected) << c.language << " " << c.text;
        // A known key that lacks the language is not reported, unlike an unknown key.
        EXPECT_EQ(log.Text().find("Can't translate"), std::string::npos) << c.text;
    }
}

TEST(Localizer, UnknownTextStaysAndIsLogged)
{
    CLocalizer localizer(kSmallDocument, kNoResource);
    ASSERT_TRUE(localizer.SelectLanguage("de"));
    LogWatch log;
    std::string out;
    // The percent sign checks that the key is logged as plain text, quoted and followed by a
    // newline.
    EXPECT_FALSE(localizer.Translate("No such text 100%", out));
    EXPECT_EQ(out, "No such text 100%");
    EXPECT_NE(log.Text().find("Can't translate string \"No such text 100%\"\n"), std::string::npos) << log.Text();
}

TEST(Localizer, SelectionIsExactAndKeepsTheCurrentOneOnFailure)
{
    CLocalizer localizer(kSmallDocument, kNoResource);
    ASSERT_TRUE(localizer.SelectLanguage("de"));
    // Tags match exactly and case-sensitively. "it" and "DE" both fail, and the current language
    // stays German.
    EXPECT_FALSE(localizer.SelectLanguage("it"));
    EXPECT_FALSE(localizer.SelectLanguage("DE"));
    EXPECT_EQ(localizer.GetLanguageTag(), "de");
    // Text block names are case-sensitive too, and a failed selection keeps the current block.
    EXPECT_FALSE(localizer.SelectTextBlock("screensaver"));
    EXPECT_EQ(localizer.GetTextBlockTag(), "Dialog");
    EXPECT_TRUE(localizer.SelectTextBlock("Screensaver"));
    EXPECT_EQ(localizer.GetTextBlockTag(), "Screensaver");
}

TEST(Localizer, WideLookupSkipsVarsWithoutTheLanguage)
{
    CLocalizer localizer(kSmallDocument, kNoResource);
    ASSERT_TRUE(localizer.SelectLanguage("ru"));
    EXPECT_EQ(localizer.TranslateToWide("Error!"), u"Ошибка!");
    EXPECT_EQ(localizer.TranslateToCodepage("Error!"), "\xCE\xF8\xE8\xE1\xEA\xE0!");
    // An unknown key comes back from the wide lookup as the fixed text "translate me!" rather than
    // as the key.
    EXPECT_EQ(localizer.TranslateToWide("No such text"), u"translate me!");

    // The Screensaver block holds two Vars keyed Split, and only the later one has Russian.
    // TranslateToWide moves past Vars that lack the language, so it reaches that one.
    ASSERT_TRUE(localizer.SelectTextBlock("Screensaver"));
    std::string out;
    EXPECT_FALSE(localizer.Translate("Split", out));  // only the first Var with the key counts here
    EXPECT_EQ(localizer.TranslateToWide("Split"), u"Разделено");
}

TEST(Localizer, TextFromTheAnsiCodePageFindsItsKey)
{
    // Bytes that are not valid UTF-8 are read as code page 1252, while text already in UTF-8 comes
    // back as it is.
    EXPECT_EQ(AnsiToUtf8("Fran\xE7" "ais"), "Français");
    EXPECT_EQ(AnsiToUtf8("Français"), "Français");
    EXPECT_EQ(Utf8ToCodepage("Français", 1252), "Fran\xE7" "ais");
}

TEST(Localizer, BrokenDocumentsLeaveEnglishAndOneClearLine)
{
    struct Case
    {
        std::string document;
        std::string logged;
    };
    // Each document is unusable as a whole: malformed or empty XML, a missing Root, Languages or
    // Language element, a UTF-8 sequence cut off at end of file, or 50000 levels of nesting where
    // the limit is 64.
    const Case cases[] = {
        {"<Root><Languages><Language Tag=\"de\" Codepage=\"1252\"></Languages></Root>", "is not a valid language document"},
        {"", "is not a valid language document"},
        {"<Document><Languages><Language Tag=\"de\"/></Languages></Document>", "has no Root element"},
        {"<Root><TextBlock Tag=\"x\"/></Root>", "has no Languages element"},
        {"<Root><Languages/></Root>", "has no Language element"},
        // The file ends inside a UTF-8 sequence.
        {"<Root><Languages><Language Tag=\"de\" Name=\"Deutsch\"/><Language Tag=\"ru\" Name=\"\xD0", "line 1, column"},
        {DeeplyNested(50000), "is not a valid language document (elements nested deeper than 64 levels, line 1"},
    };
    TestSupport::TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir.Write("broken.xml", c.document);
        LogWatch log;
        CLocalizer localizer(path.string(), kNoResource);
        // Without a fallback resource, the localizer ends with no languages and an empty tag, and
        // says why in one line starting "LOCALIZER: ".
        EXPECT_EQ(localizer.GetLanguageCount(), 0u) << c.document;
        EXPECT_EQ(localizer.GetLanguageTag(), "") << c.document;
        EXPECT_NE(log.Text().find("LOCALIZER: "), std::string::npos) << c.document;
        EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();

        std::string out;
        // Lookups still behave without languages: the key comes back unchanged, the wide form
        // gives "translate me!", and nothing about the key is logged.
        EXPECT_FALSE(localizer.Translate("Error!", out));
        EXPECT_EQ(out, "Error!");
        EXPECT_EQ(localizer.TranslateToWide("Error!"), u"translate me!");
        EXPECT_EQ(log.Text().find("Can't translate"), std::string::npos) << log.Text();
    }
}

TEST(Localizer, BadLanguageEntriesAreSkippedOrKeptSafely)
{
    TestSupport::TempDir dir;
    // Four languages: one without a Tag, xx with an unparseable Codepage, cs with the unsupported
    // 1250, and en. The first Var has no Tag. The Hello Var has Czech text and an xx String
    // without Text.
    const auto path = dir.Write("odd.xml",
        "<Root><Languages>"
        "<Language Codepage=\"1251\"/>"
        "<Language Tag=\"xx\" Codepage=\"12x\"/>"
        "<Language Tag=\"cs\" Codepage=\"1250\"/>"
        "<Language Tag=\"en\" Codepage=\"1252\"/>"
        "</Languages><TextBlock><Var><String Text=\"no tags\"/></Var>"
        "<Var Tag=\"Hello\"><String Lang=\"cs\" Text=\"Dobrý den\"/><String Lang=\"xx\"/></Var></TextBlock></Root>");
    LogWatch log;
    CLocalizer localizer(path.string(), kNoResource);
    // The Tag-less language is dropped, but xx and cs are kept despite their code pages, giving 3.
    EXPECT_EQ(localizer.GetLanguageCount(), 3u);
    EXPECT_NE(log.Text().find("a Language without a Tag"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("\"xx\" has no valid Codepage"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("code page 1250, which is not supported"), std::string::npos) << log.Text();

    std::string out;
    ASSERT_TRUE(localizer.SelectLanguage("cs"));
    EXPECT_TRUE(localizer.Translate("Hello", out));
    // The ý does not survive conversion for cs and comes out as '?'.
    EXPECT_EQ(out, "Dobr? den");
    ASSERT_TRUE(localizer.SelectLanguage("xx"));
    EXPECT_FALSE(localizer.Translate("Hello", out));  // a String without Text is no translation
    EXPECT_EQ(out, "Hello");
}

TEST(Localizer, AnUnreadableFileFallsBackToTheResource)
{
    TestSupport::TempDir dir;
    const auto path = dir.Write("broken.xml", "<Root><Languages>");
    LogWatch log;
    // The file holds unfinished XML, so the localizer logs the fallback and loads the shipped
    // resource. That gives four languages with English current.
    CLocalizer localizer(path.string(), kShippedResource);
    EXPECT_NE(log.Text().find("using resource RCDATA 111 instead"), std::string::npos) << log.Text();
    EXPECT_EQ(localizer.GetLanguageCount(), 4u);
    EXPECT_EQ(localizer.GetLanguageTag(), "en");

    LogWatch missing;
    // An empty path with no resource leaves nothing to load, and the localizer logs that.
    CLocalizer none("", kNoResource);
    EXPECT_NE(missing.Text().find("LOCALIZER: no language document"), std::string::npos) << missing.Text();
}

TEST(Localizer, ProcessWideInstanceSpeaksEnglishAndTranslatesAfterSelection)
{
    // The count was read during this file's static initialisation. 4 shows g_Localizer was
    // complete by then, even though C++ leaves initialisation order across files unspecified.
    EXPECT_EQ(s_LanguagesSeenDuringStaticInit, 4u);
    EXPECT_EQ(g_Localizer.GetLanguageTag(), "en");
    // The process-wide instance starts in English with the settings-dialog block, where English
    // gives Error! unchanged.
    EXPECT_EQ(g_Localizer.GetTextBlockTag(), "Screensaver Settings Dialog");
    EXPECT_EQ(TranslateString("Error!"), "Error!");

    ASSERT_TRUE(g_Localizer.SelectTextBlock("Screensaver"));
    ASSERT_TRUE(g_Localizer.SelectLanguage("de"));
    EXPECT_EQ(TranslateString("Error!"), "Fehler!");
    EXPECT_EQ(TranslateString("- Open settings"), "- Einstellungen \xF6" "ffnen");
    ASSERT_TRUE(g_Localizer.SelectLanguage("ru"));
    EXPECT_EQ(TranslateString("Error!"), "\xCE\xF8\xE8\xE1\xEA\xE0!");
    ASSERT_TRUE(g_Localizer.SelectLanguage("fr"));
    // A reworded key: the French text speaks of OpenGL and Mesa, although the key mentions
    // Direct3D.
    EXPECT_EQ(TranslateString("Could not find any compatible Direct3D devices.\nPlease refer to "),
              "Le pilote OpenGL ne propose pas ce dont ce programme a besoin ;\nle journal indique ce qu\x92il "
              "propose.\nV\xE9rifiez le pilote OpenGL Mesa (glxinfo -B).");

    // g_Localizer is shared by every test in the process, so its starting language and block are
    // restored.
    g_Localizer.SelectLanguage("en");
    g_Localizer.SelectTextBlock("Screensaver Settings Dialog");
}

TEST(Localizer, ShippedDocumentLoadsCleanly)
{
    LogWatch log;
    CLocalizer localizer("", kShippedResource);
    // Loading the shipped document must log nothing at all, not even a warning.
    EXPECT_EQ(log.Text(), "");
    ASSERT_EQ(localizer.GetLanguageCount(), 4u);
    // Document order, and the code page each language declares.
    const char* const order[] = {"ru", "en", "de", "fr"};
    const unsigned codepages[] = {1251, 1252, 1252, 1252};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(localizer.SelectLanguage(order[i]));
        EXPECT_EQ(localizer.GetCodepage(), codepages[i]);
    }
    EXPECT_TRUE(localizer.SelectTextBlock("Screensaver"));
    EXPECT_TRUE(localizer.SelectTextBlock("Screensaver Settings Dialog"));
}

// Words a reader caught in the wrong language or with the wrong meaning, as
// each language says them now; the shipped document, looked up as the
// programs look it up.
TEST(Localizer, ShippedWordsSayWhatTheyMean)
{
    struct Case
    {
        const char* block;
        const char* key;
        const char* language;
        const char* text;  // UTF-8
    };
    const Case cases[] = {
        {"Screensaver", "Exit", "fr", "Quitter"},
        {"Screensaver", "Stop", "fr", "Arrêter"},
        {"Screensaver", "Restart", "de", "Neu starten"},
        {"Screensaver", "Exit", "de", "Beenden"},
        {"Screensaver", "Wallpaper has been stopped.", "de", "Der Hintergrund wurde angehalten."},
        {"Screensaver", "Wallpaper has been stopped.", "fr", "Le fond d’écran a été suspendu."},
        {"Screensaver", "This wallpaper will now exit.", "en", "This wallpaper will now exit."},
        {"Screensaver", "This wallpaper will now exit.", "de", "Der Hintergrund wird jetzt beendet."},
        {"Screensaver", "This wallpaper will now exit.", "fr", "Le fond d’écran va maintenant se fermer."},
        {"Screensaver", "This wallpaper will now exit.", "ru", "Обои будут закрыты."},
        // The other monitors go dark, as a blanked screen does; "blanc" is white.
        {"Screensaver Settings Dialog", "Show a blank screen on all monitors", "fr",
         "Afficher un écran noir sur tous les moniteurs"},
    };
    // Each translation is converted from the language's code page back to UTF-8 for comparison,
    // and no lookup may log.
    CLocalizer localizer("", kShippedResource);
    LogWatch log;
    for (const Case& c : cases) {
        ASSERT_TRUE(localizer.SelectTextBlock(c.block)) << c.block;
        ASSERT_TRUE(localizer.SelectLanguage(c.language)) << c.language;
        std::string text;
        EXPECT_TRUE(localizer.Translate(c.key, text)) << c.key;
        EXPECT_EQ(Platform::CodePageToUtf8(text, localizer.GetCodepage()), c.text) << c.key << " " << c.language;
    }
    EXPECT_EQ(log.Text(), "");
}

// Every text in every language: present once, representable in the language's
// code page, and carrying the same printf conversions as the English key.
TEST(Localizer, ShippedDocumentIsComplete)
{
    // Reads the raw resource rather than going through CLocalizer, so the document's own structure
    // can be checked. It must start with a UTF-8 byte order mark.
    const Platform::Resource* resource = Platform::FindResource("RCDATA", kShippedResource);
    ASSERT_NE(resource, nullptr);
    ASSERT_GE(resource->size, 3u);
    EXPECT_EQ(std::string(resource->Text().substr(0, 3)), "\xEF\xBB\xBF");

    pugi::xml_document document;
    XmlParseError error;
    ASSERT_TRUE(ParseXml(document, resource->Text(), error)) << error.m_Description;
    const pugi::xml_node root = document.child("Root");
    ASSERT_TRUE(root);

    // The four shipped languages, with the code pages every String's text must fit without loss.
    const std::map<std::string, unsigned> languages = {{"ru", 1251}, {"en", 1252}, {"de", 1252}, {"fr", 1252}};
    int blocks = 0;
    for (const pugi::xml_node block : root.children("TextBlock")) {
        ++blocks;
        std::set<std::string> keys;
        for (const pugi::xml_node var : block.children("Var")) {
            ASSERT_NE(XmlAttribute(var, "Tag"), nullptr);
            const std::string key = XmlAttribute(var, "Tag");
            // A key may appear only once within a block.
            EXPECT_TRUE(keys.insert(key).second) << "twice: " << key;
            std::map<std::string, std::string> texts;
            for (const pugi::xml_node s : var.children("String")) {
                ASSERT_TRUE(XmlAttribute(s, "Lang") && XmlAttribute(s, "Text")) << key;
                EXPECT_TRUE(texts.emplace(XmlAttribute(s, "Lang"), XmlAttribute(s, "Text")).second) << key;
            }
            // One String per language, four in all, with no language repeated.
            EXPECT_EQ(texts.size(), languages.size()) << key;
            // A few keys stay what the code looks up while their English text
            // says it in this system's words; every other key is its English text.
            static const std::set<std::string> reworded = {
                "Run at Windows startup",
                "Could not find any compatible Direct3D devices.\nPlease refer to ",
                "No hardware-accelerated Direct3D devices were found.\nPlease refer to ",
                "Could not initialize wallpaper mode. Please write us at ",
                "Error writing to the system registry. Please NOTE: You need to have sufficient administrative "
                "rights to run this program successfully.",
            };
            // English text equals its key, except for the reworded keys, whose English text must
            // differ.
            if (reworded.count(key))
                EXPECT_NE(texts["en"], key);
            else
                EXPECT_EQ(texts["en"], key);
            for (const auto& [lang, text] : texts) {
                ASSERT_TRUE(languages.count(lang)) << key << " " << lang;
                EXPECT_FALSE(text.empty()) << key << " " << lang;
                bool lossless = false;
                // lossless reports whether every character had a place in the code page. The
                // converted text itself is not needed here.
                Platform::Utf8ToCodePage(text, languages.at(lang), &lossless);
                EXPECT_TRUE(lossless) << lang << ": " << text;
                // The same printf conversions in the same order as the key, so a format call built
                // for the key's arguments fits every translation.
                EXPECT_EQ(Placeholders(text), Placeholders(key)) << lang << ": " << text;
                // The user reads of this system, never of another one's parts.
                for (const char* foreign : {"Direct3D", "DirectX", "Windows"})
                    EXPECT_EQ(text.find(foreign), std::string::npos) << lang << ": " << text;
            }
        }
    }
    // Exactly two blocks, which the earlier tests select as Screensaver and Screensaver Settings
    // Dialog.
    EXPECT_EQ(blocks, 2);
}

} // namespace localizer_test
