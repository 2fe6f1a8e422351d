#include "client/widget_kit.h"

#include <QFont>
#include <QtGlobal>

// Resource registration lives outside any namespace (Qt's macro requires it).
static void registerClientResources() {
  Q_INIT_RESOURCE(orva_images);
  Q_INIT_RESOURCE(orva_translations);
}

const char* const kLightButtonStyle =
    "QPushButton{ background-color : #f4f8fd; color : #0b3d91; border : 1px solid #8fb1d9;"
    " border-radius : 3px; padding : 2px 8px;}"
    "QPushButton:hover{ background-color : #ffffff;}";

const char* const kOnBlueTextStyle =
    "QLabel, QCheckBox{ color : #ffffff;}"
    "QLabel:disabled, QCheckBox:disabled{ color : #eef3fa;}";

void initWidgetKit() {
  static const bool done = [] {
    registerClientResources();
    // The style sheets name the desktop font of the original platform; the
    // CJK font of this system stands in for it.
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"),
                               {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")});
    return true;
  }();
  (void)done;
}
