#include "client/widget_kit.h"

#include <QFont>
#include <QtGlobal>

// Resource registration lives outside any namespace (Qt's macro requires it).
static void registerClientResources() {
  Q_INIT_RESOURCE(orva_images);
  Q_INIT_RESOURCE(orva_translations);
}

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
