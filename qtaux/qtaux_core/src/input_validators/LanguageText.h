#pragma once

#include <QMap>
#include <QString>

// Language numbers of the validators' text tables.
enum ValidatorLanguage : int {
    ValidatorLanguageGerman = 0,
    ValidatorLanguageEnglish = 1,
    ValidatorLanguageFrench = 3,
    ValidatorLanguageRussian = 6,
    ValidatorLanguageTurkish = 7,
    ValidatorLanguageChinese = 9,
};

// One text per language number.
using LanguageTextMap = QMap<int, QString>;

// The process-wide language of the validators' texts; English unless changed.
int currentValidatorLanguage();
void setCurrentValidatorLanguage(int language);

// The text of the current language, else the English one, else empty.
QString localizedText(const LanguageTextMap& texts);
