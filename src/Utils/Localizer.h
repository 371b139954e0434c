// Localised user-visible texts.
//
// Texts are written in the code in English and translated at run time from one
// XML document, "Languages.xml", carried as the data resource RCDATA 111. The
// English text is the key: within the current text block (one per program or
// dialog) the Var whose Tag is the text holds one String per language.
//
//   <Root>
//     <Languages> <Language Tag="ru" Codepage="1251" Name="..."/> ... </Languages>
//     <TextBlock Tag="Screensaver">
//       <Var Tag="Error!"> <String Lang="de" Text="Fehler!"/> ... </Var>
//     </TextBlock>
//   </Root>
//
// Translations come out in the current language's code page (1251 or 1252),
// the bytes the bitmap fonts index their glyphs by; whoever hands a text to a
// UTF-8 interface (message boxes, GTK) converts it back with
// Platform::CodePageToUtf8 (..., GetCodepage ()). A text without an entry stays
// English and leaves "Can't translate string ..." in the log. A missing or
// broken document (one nested deeper than kMaxXmlDepth elements counts as
// broken) leaves one "LOCALIZER:" line in the log and every text English.
//
// Not here: translating a window and its child controls in one call. The front
// end's dialog layer walks its own widgets and calls Translate for each text.
//
// Thread safety: loading and selecting belong to the main thread. Once the
// language and text block are chosen, Translate, TranslateString and the
// getters may be called from any thread (the tray menu thread does).
#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
}

// One language of the document.
class CLanguage
{
public:
    CLanguage(std::string tag, std::string name, unsigned codepage)
        : m_Tag(std::move(tag)), m_Name(std::move(name)), m_Codepage(codepage) {}

    const std::string& GetTag() const { return m_Tag; }    // short tag: "ru", "en", "de", "fr"
    const std::string& GetName() const { return m_Name; }  // the language's name in itself, UTF-8
    unsigned GetCodepage() const { return m_Codepage; }    // Windows code page number; 0 when the document gives none

private:
    std::string m_Tag;
    std::string m_Name;
    unsigned m_Codepage;
};

class CLocalizer
{
public:
    // Loads the document (LoadLanguages), then selects the language "en". The
    // programs pass an empty path, so the document comes from the resource.
    CLocalizer(const std::string& path, int resourceId);
    ~CLocalizer();
    CLocalizer(const CLocalizer&) = delete;
    CLocalizer& operator=(const CLocalizer&) = delete;

    // Reads the document from the file at path when that exists and parses,
    // else from the RCDATA resource resourceId. Afterwards the first language
    // and the first text block are current. Returns false, logs one
    // "LOCALIZER:" line and keeps no languages or text blocks when neither
    // source gives a usable document.
    bool LoadLanguages(const std::string& path, int resourceId);

    // Makes current the first language whose Tag equals tag (exact,
    // case-sensitive). False, and the current language stays, when none has it.
    bool SelectLanguage(const std::string& tag);
    // The same as SelectLanguage, under the name the screensaver shell uses.
    bool HasLanguage(const std::string& tag) { return SelectLanguage(tag); }
    // Makes current the first text block whose Tag equals tag; false and no
    // change when none has it.
    bool SelectTextBlock(const std::string& tag);

    // The current language, or nullptr when the document gave none.
    const CLanguage* GetCurrentLanguage() const;
    // The current language's Tag, Name ("" without one) and code page (0 without one).
    std::string GetLanguageTag() const;
    std::string GetLanguageName() const;
    unsigned GetCodepage() const;
    // The current text block's Tag, "" without one.
    std::string GetTextBlockTag() const;

    // Looks text (English, UTF-8) up in the current text block. On success
    // outText receives the current language's string in its code page and the
    // result is true. Otherwise outText = text and the result is false: without
    // a current language or text block, or when the matching Var has no String
    // for the language, silently; when no Var matches, with the log line
    // "Can't translate string \"<text>\"".
    bool Translate(const std::string& text, std::string& outText) const;

    // The current language's string for the Var whose Tag is tag, as UTF-16,
    // skipping Vars that lack the language; "translate me!" when none has it.
    std::u16string TranslateToWide(const std::string& tag) const;
    // TranslateToWide converted to the current language's code page.
    std::string TranslateToCodepage(const std::string& tag) const;

    // Language and text-block counts, for tests and the start-up report.
    std::size_t GetLanguageCount() const { return m_Languages.size(); }
    std::size_t GetTextBlockCount() const;

    // A parsed document (defined where it is read).
    struct Document;

private:
    std::unique_ptr<Document> ReadDocument(const std::string& path, int resourceId, std::string& source) const;
    bool TakeDocument(std::unique_ptr<Document> document, const std::string& source);
    pugi::xml_node CurrentTextBlock() const;

    std::vector<std::unique_ptr<Document>> m_Documents;       // owned; one in practice
    std::vector<CLanguage> m_Languages;                       // document order
    std::vector<pugi::xml_node> m_TextBlocks;                 // document order, owned by m_Documents
    std::atomic<int> m_CurrentLanguage{-1};                   // index into m_Languages, -1 for none
    std::atomic<int> m_CurrentTextBlock{-1};                  // index into m_TextBlocks, -1 for none
};

// The process-wide localizer, built from RCDATA 111 before any ordinary static
// initialiser runs (right after the log) and alive until the process ends.
// English is current after construction.
extern CLocalizer g_Localizer;

// Translate on g_Localizer: the translation, or text itself when there is none.
std::string TranslateString(const std::string& text);

// Text in the process's ANSI code page to UTF-8. The process speaks UTF-8;
// bytes that are not well-formed UTF-8 are read as code page 1252.
std::string AnsiToUtf8(const std::string& text);

// UTF-8 to the given code page; characters it lacks become '?'.
std::string Utf8ToCodepage(const std::string& text, unsigned codepage);
