// The periodic list file on any bytes: no crash; an accepted file gives conditions that all begin
// with 00 or 01 and keywords that do not, and saving what was read reads back the same lists.
#include "search/PeriodicList.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {
QString scratch(const char* name) {
    return QDir::tempPath() + QStringLiteral("/plumora-fuzz-periodic-%1-").arg(getpid()) +
           QLatin1String(name);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const QString input = scratch("in.ini");
    static const QString output = scratch("out.ini");
    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    PeriodicEntries conditions = {"00sentinel"}, keywords = {"99sentinel"};
    if (!LoadPeriodicList(input, conditions, keywords)) {
        if (conditions != PeriodicEntries{"00sentinel"} || keywords != PeriodicEntries{"99sentinel"})
            std::abort();
        return 0;
    }
    for (const std::string& c : conditions)
        if (!IsPeriodicCondition(c)) std::abort();
    for (const std::string& k : keywords)
        if (IsPeriodicCondition(k)) std::abort();
    if (!SavePeriodicList(output, conditions, keywords)) std::abort();
    PeriodicEntries c2, k2;
    if (!LoadPeriodicList(output, c2, k2) || c2 != conditions || k2 != keywords) std::abort();
    return 0;
}
