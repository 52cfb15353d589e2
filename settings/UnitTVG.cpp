#include "settings/UnitTVG.h"

#include "settings/AppContext.h"

TTVGuide::TTVGuide(const AppContext& ctx) : DataPath(ctx.defaultDataPath), m_registry(ctx.registry) {
    TVArea[12] = true;
    FontName = QStringLiteral("ＭＳ ゴシック");
}

const QString& TTVGuide::settingsKey() {
    static const QString key = QStringLiteral("\\Software\\Korvane\\Plumora");
    return key;
}

void TTVGuide::LoadSettings() {}

void TTVGuide::SaveSettings() {}
