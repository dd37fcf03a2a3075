/*
 * Keeps the process-wide validator language in an atomic and resolves a text table against it,
 * falling back to English.
 */
#include "input_validators/LanguageText.h"

#include <atomic>

namespace {
std::atomic<int> g_currentValidatorLanguage{ValidatorLanguageEnglish};
}

int currentValidatorLanguage()
{
    return g_currentValidatorLanguage.load(std::memory_order_relaxed);
}

void setCurrentValidatorLanguage(int language)
{
    g_currentValidatorLanguage.store(language, std::memory_order_relaxed);
}

QString localizedText(const LanguageTextMap& texts)
{
    const auto current = texts.constFind(currentValidatorLanguage());
    // An entry that is missing or empty, as for language 2, passes over to English.
    if (current != texts.cend() && !current->isEmpty())
        return *current;
    const auto english = texts.constFind(ValidatorLanguageEnglish);
    if (english != texts.cend() && !english->isEmpty())
        return *english;
    return QString();
}
