// The dialogs' language and texts.
//
// The language comes from the product key's "Language" value, which the
// front end only reads: the typed forms "3: de", "3: fr" and "3: ru" choose
// German, French and Russian, compared whole and case-sensitively; anything
// else (also a missing value) means English. Texts come from the text block
// "Screensaver Settings Dialog" of the localisation document (data resource
// 11), looked up by their English wording.
//
// The localiser hands translations out in the language's code page; the
// helpers here give UTF-8, which is what the dialog toolkit takes.
//
// Main thread.
#pragma once

#include <string>
#include <vector>

namespace FrontEnd {

class CDialogWindow;

// The tag ("de", "fr", "ru" or "en") a stored "Language" text chooses.
std::string LanguageOfSetting(const std::string& storedValue);

// Reads "Language" under the product key and applies LanguageOfSetting.
std::string SelectLanguage();

// Loads the document from resource 11 into the process localiser (the one
// TranslateString uses; once per process), then selects language `tag` and
// the dialogs' text block. False (logged by the localiser) when the document
// is unusable; the texts then stay English.
bool PrepareDialogTexts(const std::string& tag);

// The current language's text for english, as UTF-8; english itself when
// there is none.
std::string Tr(const std::string& english);

// Tr for a printf format: the translation only when its conversions (the
// "%..." directives, "%%" included) are exactly those of english, in order;
// otherwise english, with one "DIALOG:" log line. A translation can therefore
// never make a label read arguments it was not given.
std::string TrFormat(const std::string& english);

// The box text of a save the settings store could not write: the translated
// notice, then the file and the system's reason the store gives.
std::string SaveFailureText();

// The conversion directives of a printf format, in order, e.g. "%s %.2f"
// gives "%s|%.2f|". For the check above and for tests.
std::string FormatDirectives(const std::string& format);

// Replaces the text of the window and of each of its text controls by its
// translation; a text without one stays as it is (the localiser logs it).
// The ids in filledLater (kWindowCaption among them) keep their template
// text untouched and unlooked-up: the dialog writes them itself, from
// translated formats, so their templates have no entry of their own.
void TranslateDialog(CDialogWindow& window, const std::vector<int>& filledLater = {});

} // namespace FrontEnd
