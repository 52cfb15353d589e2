/*
 * Keeps the page set-up for printing as three values under the program's settings key. Loading
 * starts from the defaults and replaces a value only when the stored one passes its test, so one
 * bad value does not cost the others. Saving writes all three and turns a registry error into
 * false.
 */
#include "view/PrintPage.h"

#include "platform/Registry.h"
#include "settings/UnitTVG.h"

#include <QStringList>

namespace {
const QString kSize = QStringLiteral("Print Page Size");
const QString kOrientation = QStringLiteral("Print Orientation");
const QString kMargins = QStringLiteral("Print Margins");
} // namespace

PrintPage loadPrintPage(RegistryStore& registry) {
    PrintPage page;
    auto key = registry.openForReading(TTVGuide::settingsKey());
    if (!key) return page;
    QString size;
    if (key->readString(kSize, size) == RegistryKey::Read::Ok && !size.trimmed().isEmpty())
        page.pageSize = size.trimmed();
    quint32 n = 0;
    // Only 0 and 1 are accepted; any other number leaves the page upright.
    if (key->readDword(kOrientation, n) == RegistryKey::Read::Ok && n <= 1) page.landscape = n == 1;
    QString margins;
    if (key->readString(kMargins, margins) == RegistryKey::Read::Ok) {
        const QStringList parts = margins.split(QLatin1Char(','));
        // The margins are collected here first, because they count only as a set of four. "10, 10,
        // 20, 20" is taken, while "10,10,20" or "10,10,20,101" leaves all four at their defaults.
        int values[4] = {};
        bool ok = parts.size() == 4;
        for (int i = 0; ok && i < 4; ++i) {
            values[i] = parts[i].trimmed().toInt(&ok);
            // toInt has just overwritten ok, so the range test is joined to it; the loop stops at
            // the first bad part.
            ok = ok && values[i] >= 0 && values[i] <= 100;
        }
        if (ok)
            for (int i = 0; i < 4; ++i)
                page.marginsMm[i] = values[i];
    }
    return page;
}

bool savePrintPage(RegistryStore& registry, const PrintPage& page) {
    try {
        auto key = registry.open(TTVGuide::settingsKey(), true);
        if (!key) return false;
        key->writeString(kSize, page.pageSize);
        key->writeDword(kOrientation, page.landscape ? 1 : 0);
        // loadPrintPage reads the numbers by position, so their order and the commas must stay as
        // they are.
        key->writeString(kMargins, QStringLiteral("%1,%2,%3,%4")
                                       .arg(page.marginsMm[0])
                                       .arg(page.marginsMm[1])
                                       .arg(page.marginsMm[2])
                                       .arg(page.marginsMm[3]));
        // Inside the try, so that a RegistryError raised here also comes back as false.
        key->flush();
        return true;
    } catch (const RegistryError&) {
        return false;
    }
}
