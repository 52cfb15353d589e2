// Day files for the timetable's tests and benchmark: every station from the
// morning to the next morning in programmes of varied length, one station that
// signs off at two, one that starts an hour early (so its first programme runs
// into the day before's span), the last programme of one station listed again
// in the next day's file, and on request overlapping programmes and a line
// without an end.
#pragma once

#include "platform/DateTime.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace timetabletest {

struct Line {
    std::string station, start, end, title, detail; // UTF-8, times "yyyy/mm/dd hh:nn"
};

inline std::string stamp(double t) {
    return dt::formatYmdHn(t);
}

inline const std::vector<std::string>& stationNames() {
    static const std::vector<std::string> names{"NHK総合",      "NHK教育",    "日本テレビ", "TBS",
                                                "フジテレビ",   "テレビ朝日", "テレビ東京", "東京MX",
                                                "テレビ神奈川", "チバテレビ", "テレ玉",     "放送大学",
                                                "BS日テレ",     "BS朝日",     "BS-TBS",     "BSテレ東"};
    return names;
}

struct DayOptions {
    int stations = 3;
    bool overlaps = false;   // two programmes laid over one station's evening
    bool missingEnd = false; // one line of the first station without its end
};

// One station's day from its first programme to its last.
inline std::vector<Line> stationLines(int area, double day, int s) {
    static const int lengths[] = {30, 60, 45, 15, 90, 30, 120, 60, 25, 55};
    std::vector<Line> lines;
    const std::string& name = stationNames()[static_cast<size_t>(s) % stationNames().size()];
    // The first station starts at four, the others at five; the third signs off at two.
    double t = day + (s == 0 ? 4.0 : 5.0) / 24.0;
    const double end = day + (s == 0 ? 28.0 : s == 2 ? 26.0 : 29.0) / 24.0;
    unsigned k = static_cast<unsigned>(area * 7 + s * 3 + static_cast<int>(day));
    for (int n = 0; t < end - 1e-9; ++n) {
        double e = std::min(t + lengths[k++ % 10] / 1440.0, end);
        char title[96];
        std::snprintf(title, sizeof title, "%s 番組%02d", name.c_str(), n);
        lines.push_back({name, stamp(t), stamp(e), title,
                         "出演 " + std::to_string(n) + " 回目の内容と出演者の紹介。ゲストを迎えて話を聞く"});
        t = e;
    }
    return lines;
}

// The lines of one day file of area for the listing day, in the file's order (start, station).
inline std::vector<Line> dayLines(int area, double day, const DayOptions& o) {
    std::vector<Line> lines;
    for (int s = 0; s < o.stations; ++s)
        for (Line& l : stationLines(area, day, s))
            lines.push_back(std::move(l));
    if (o.overlaps && o.stations > 1) {
        lines.push_back({stationNames()[1], stamp(day + 20.0 / 24 + 10 / 1440.0),
                         stamp(day + 20.0 / 24 + 50 / 1440.0), "臨時ニュース", "重なる番組"});
        lines.push_back({stationNames()[1], stamp(day + 20.0 / 24 + 20 / 1440.0), stamp(day + 21.0 / 24),
                         "気象情報", "さらに重なる番組"});
    }
    if (o.missingEnd)
        lines.push_back({stationNames()[0], stamp(day + 12.0 / 24 + 5 / 1440.0), "", "終わりの無い番組", ""});
    // The day before's last programme of the second station, listed again here as the site does.
    if (o.stations > 1) lines.push_back(stationLines(area, day - 1, 1).back());
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Line& a, const Line& b) { return a.start < b.start; });
    return lines;
}

} // namespace timetabletest
