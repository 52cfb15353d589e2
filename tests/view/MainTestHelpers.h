// A private profile for main-window and display-dialog tests: the registry
// file, a fake clock, the error sinks and day files under the data folder.
#pragma once

#include "data/Areas.h"
#include "platform/AppContext.h"
#include "platform/AppPaths.h"
#include "platform/DateTime.h"
#include "platform/ErrorSink.h"
#include "platform/Registry.h"
#include "platform/SjisText.h"
#include "settings/UnitTVG.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <string>
#include <vector>

inline double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return dt::encode(dt::Parts{y, mo, d, h, mi, s, 0});
}

struct DayLine {
    const char* station;
    const char* start; // "yyyy/mm/dd hh:nn"
    const char* end;
    const char* title;
    const char* detail = "";
};

class TestProfile {
public:
    // The context is given the registry, clock, error sinks and data path, so those members have
    // to be declared, and thus built, before it. The body saves once with no change, which stores
    // the data path before a window loads its settings.
    explicit TestProfile(double now)
        : dataPath(freshDir(QStringLiteral("data"))),
          registry(freshDir(QStringLiteral("cfg")) + QStringLiteral("registry.reg")),
          clock(now), ctx{registry,  clock,    errors,
                          QString(), dataPath, dataPath + QStringLiteral("plumora.ini")} {
        editSettings([](TTVGuide&) {});
    }

    // Loads, changes and saves the stored settings.
    void editSettings(const std::function<void(TTVGuide&)>& change) {
        TTVGuide s(ctx);
        // Loading first keeps the values stored by earlier edits, as saving writes the whole
        // object back.
        s.LoadSettings();
        s.DataPath = dataPath;
        change(s);
        s.SaveSettings();
    }
    TTVGuide stored() {
        // A new object reads the registry, so a test sees what was stored, not what a window holds
        // in memory.
        TTVGuide s(ctx);
        s.LoadSettings();
        return s;
    }

    // Fields are joined with commas and no quoting, so the texts must not contain a comma or a
    // quote. Each line ends with a six-digit number counted from 000000.
    QString writeDayFile(int area, double day, const std::vector<DayLine>& lines) {
        std::string bytes;
        int seq = 0;
        for (const DayLine& l : lines) {
            bytes += sjisFromUtf8(l.station) + "," + l.start + "," + l.end + "," + sjisFromUtf8(l.title) +
                     "," + sjisFromUtf8(l.detail) + "," +
                     QStringLiteral("%1").arg(seq++, 6, 10, QLatin1Char('0')).toStdString() + "\r\n";
        }
        return writeRaw(area, day, bytes);
    }
    // Writes the bytes unchanged, which allows empty files and broken lines, and replaces an
    // earlier file of that day. The folder is made first because opening a file does not create
    // it.
    QString writeRaw(int area, double day, const std::string& bytes) {
        const QString path = areas::dayFile(dataPath, area, day);
        QDir().mkpath(areas::areaFolder(dataPath, area));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path;
    }

    QString dataPath;
    RegistryStore registry;
    FakeClock clock;
    ErrorSinks errors;
    AppContext ctx;
};
