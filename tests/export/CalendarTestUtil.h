// Pieces the calendar tests share: a programme, a profile with a vdir
// calendar, reading the folder back, and Debian's calendar tools.
#pragma once

#include "export/QorOutlookAppointment.h"
#include "export/SaveProgramme.h"
#include "platform/SjisText.h"
#include "platform/VdirCalendar.h"
#include "tests/view/MainTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <functional>
#include <memory>
#include <vector>

inline TPlumorale programme(const QString& title, double start, double end,
                            const QString& station = QStringLiteral("ＮＨＫ総合"),
                            const QString& detail = QStringLiteral("出演：山田")) {
    return TPlumorale{qStringToSjis(station), start, end, qStringToSjis(title), qStringToSjis(detail)};
}

inline QStringList icsFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A profile whose calendar is a fresh vdir folder in Japan's zone.
struct CalendarProfile {
    TestProfile profile{at(2000, 12, 1, 9)};
    QString folder = freshDir(QStringLiteral("calendar"));
    std::unique_ptr<VdirCalendar> calendar;
    // What "display" showed, and what the fake window answers (true: 保存).
    std::vector<AppointmentDraft> shown;
    bool confirmAnswer = true;
    std::function<void(AppointmentDraft&)> editInWindow;

    CalendarProfile() { reopen(); }
    // A new provider on the same folder, as a second run of the program has.
    void reopen() {
        profile.ctx.automation = nullptr;
        calendar = std::make_unique<VdirCalendar>(folder, vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
        calendar->setConfirm([this](AppointmentDraft& d) {
            shown.push_back(d);
            if (editInWindow) editInWindow(d);
            return confirmAnswer;
        });
        profile.ctx.automation = calendar.get();
    }
    TTVGuide settings(bool confirm = false) {
        TTVGuide g(profile.ctx);
        g.SaveType = 0;
        g.OverWrite = confirm;
        g.IsAlarm = true;
        g.AlarmTime = 5;
        return g;
    }
    void save(const TPlumorale& p, AppointmentPreset preset = AppointmentPreset::Search,
              bool confirm = false) {
        TQorOutlookAppointment a(profile.ctx);
        applyAppointmentPreset(a, preset);
        SaveProgramme(a, settings(confirm), p);
    }
};

// Debian's python3 with its packages, not another python on the PATH.
inline QString debianPython() {
    return QFile::exists(QStringLiteral("/usr/bin/python3"))
               ? QStringLiteral("/usr/bin/python3")
               : QStandardPaths::findExecutable(QStringLiteral("python3"));
}

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline ToolRun runTool(const QString& program, const QStringList& args, int timeoutMs = 30000,
                       const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (!p.waitForStarted(5000)) return r;
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
