// Pieces the scan tests share: a profile with day files and a periodic list,
// a view and a saver that record what the scan hands them.
#pragma once

#include "search/PeriodicList.h"
#include "search/PeriodicScan.h"
#include "tests/view/MainTestHelpers.h"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

constexpr int kTokyo = 12;
constexpr int kOsaka = 27;

inline std::string sj(const char* utf8) {
    return sjisFromUtf8(utf8);
}
inline std::string u8(const std::string& sjis) {
    return sjisToQString(sjis).toStdString();
}

// Writes the periodic list file: conditions ("00ニュース") then keywords ("99プロ野球").
inline void writePeriodicList(const AppContext& ctx, std::initializer_list<const char*> conditions,
                              std::initializer_list<const char*> keywords = {"99プロ野球"}) {
    PeriodicEntries c, k;
    for (const char* e : conditions)
        c.push_back(sj(e));
    for (const char* e : keywords)
        k.push_back(sj(e));
    ASSERT_TRUE(SavePeriodicList(ctx.periodicListPath, c, k));
}

// "title|station|yyyy/mm/dd hh:nn|yyyy/mm/dd hh:nn" in UTF-8, for readable expectations.
inline std::string describe(const TPlumorale& p) {
    return u8(p.Title) + "|" + u8(p.Station) + "|" + dt::formatYmdHn(p.StartTime) + "|" +
           dt::formatYmdHn(p.EndTime);
}

class RecordingScanView final : public ScanView {
public:
    void showProgress(int percent) override { progress.push_back(percent); }
    void showLabel(const QString& text) override { labels << text; }
    void pump() override {
        ++pumps;
        if (onPump) onPump();
    }
    std::vector<int> progress;
    QStringList labels;
    int pumps = 0;
    std::function<void()> onPump;
};

class RecordingSaver final : public ProgrammeSaver {
public:
    void save(const TPlumorale& p) override {
        attempts.push_back(describe(p));
        if (onSave) onSave(p);
        if (failures > 0) {
            --failures;
            throw std::runtime_error("予定表に保存できません");
        }
        m_lastDiscarded = discards > 0;
        if (m_lastDiscarded) {
            --discards;
            return;
        }
        saved.push_back(describe(p));
    }
    bool lastSaveDiscarded() const override { return m_lastDiscarded; }
    bool retry(const QString& message) override {
        asked << message;
        if (answers.empty()) return false;
        const bool again = answers.front();
        answers.erase(answers.begin());
        return again;
    }
    std::vector<std::string> attempts, saved;
    QStringList asked;
    int failures = 0;          // the next n saves fail
    int discards = 0;          // the next n saves are discarded in the confirmation window
    std::vector<bool> answers; // the retry box's answers in turn (true: Retry); Cancel when none are left
    std::function<void(const TPlumorale&)> onSave;

private:
    bool m_lastDiscarded = false;
};

// One day-file line with its times written out ("yyyy/mm/dd hh:nn"); texts in UTF-8.
struct Prog {
    std::string station, start, end, title, detail;
};
inline std::string hm(double t) {
    return dt::formatYmdHn(t);
}
inline Prog prog(const char* station, double start, double end, const char* title, const char* detail = "") {
    return {station, hm(start), hm(end), title, detail};
}
inline QString writeDay(TestProfile& profile, int area, double day, const std::vector<Prog>& progs) {
    std::vector<DayLine> lines;
    for (const Prog& p : progs)
        lines.push_back(
            {p.station.c_str(), p.start.c_str(), p.end.c_str(), p.title.c_str(), p.detail.c_str()});
    return profile.writeDayFile(area, day, lines);
}
