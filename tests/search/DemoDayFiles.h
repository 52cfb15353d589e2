// Day files as a download run in local-files mode leaves them: the demo site's
// pages written under the data folder, then read and analysed.
#pragma once

#include "download/DownloadRun.h"
#include "platform/Clock.h"
#include "platform/HttpCli.h"
#include "tests/support/DownloadViews.h"
#include "tools/DemoSite.h"

#include <QList>
#include <QString>

// Writes the pages of the areas for the days and turns them into day files; false when the
// pages could not be written.
inline bool buildDemoDayFiles(const QString& dataPath, const QList<int>& areaIndexes, double firstDay,
                              double lastDay, quint64 seed = 3) {
    if (writeDemoPages(DemoSite(seed), dataPath, areaIndexes, firstDay, lastDay) <= 0) return false;
    DownloadSettings settings;
    settings.DataPath = dataPath;
    settings.NoDLL = true;
    settings.FileSkip = false;
    for (int a : areaIndexes)
        settings.TVArea[static_cast<size_t>(a)] = true;
    SystemClock clock;
    SilentDownloadView view;
    THttpCli http;
    DownloadRun run(settings, DaySpan{firstDay, lastDay}, clock, view, http);
    run.Run();
    return true;
}
