#pragma once
// The user-interface language: 0 English (stored "EN", ":/Orva/orva_en.qm"),
// 1 Chinese (stored "ZH", ":/Orva/orva_zh.qm").
#include <QMetaType>

enum UILANG { UI_LANG_EN = 0, UI_LANG_ZH = 1 };
Q_DECLARE_METATYPE(UILANG)

#include <QString>
#include <string>

// The language of a stored value: exactly "EN" is English, anything else Chinese.
inline UILANG uiLangOfStored(const std::string& stored) { return stored == "EN" ? UI_LANG_EN : UI_LANG_ZH; }
// ":/Orva/orva_en.qm" or ":/Orva/orva_zh.qm".
inline QString translationFile(UILANG lang) {
  return lang == UI_LANG_EN ? QStringLiteral(":/Orva/orva_en.qm") : QStringLiteral(":/Orva/orva_zh.qm");
}
