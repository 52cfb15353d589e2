/*
 * Builds a week-aligned run of dates around today, which downloadProgress then takes as its scale
 * for a day and band, while the caption is made from the date alone.
 */
#include "download/DownloadSpan.h"

#include "data/Areas.h"
#include "platform/DateTime.h"

#include <cmath>

namespace {
// Drops the time of day and rounds to an integer, so that differences between dates are exact.
long long dayNumber(double t) {
    return std::llround(dt::dateOf(t));
}
} // namespace

int DaySpan::days() const {
    const long long n = dayNumber(last) - dayNumber(first) + 1;
    return n > 0 ? static_cast<int>(n) : 0;
}

DaySpan downloadDaySpan(double today, int weeks) {
    const double t = dt::dateOf(today);
    const int w = dt::dayOfWeek(t);
    DaySpan span;
    // The weekday number counts from 1 on Sunday, so Sunday steps back one day and Saturday seven.
    span.first = t - w;
    span.last = t - w + 7.0 * weeks;
    return span;
}

int downloadProgress(const DaySpan& span, double day, int band) {
    const long long offset = dayNumber(day) - dayNumber(span.first);
    const long long total = dayNumber(span.last) - dayNumber(span.first) + 2;
    // Reached only when last lies two or more days before first; it also keeps the division below
    // from a zero divisor.
    if (total <= 0) return 0;
    // (offset + 1 + band/8) / total × 100 = ((offset + 1) × 8 + band) × 100 / (total × 8)
    const long long num = ((offset + 1) * 8 + band) * 100;
    // With 15 days total is 16: the first day at band 0 gives 800 / 128 = 6, the last at band 8
    // gives 12800 / 128 = 100. Days outside the span are not clamped.
    return static_cast<int>(num / (total * 8));
}

QString downloadDayLabel(int area, double day, DownloadStage stage) {
    const dt::Parts p = dt::decode(day);
    // Each tail starts with the day sign that closes the date, so it must directly follow the day
    // number.
    QString tail;
    switch (stage) {
    case DownloadStage::Fetch:
        tail = QStringLiteral("日をダウンロード中...");
        break;
    case DownloadStage::Read:
        tail = QStringLiteral("日を読み込み中");
        break;
    case DownloadStage::Analyse:
        tail = QStringLiteral("日を解析中");
        break;
    }
    return areas::areaName(area) + QStringLiteral("  ") +
           QStringLiteral("%1").arg(p.month, 2, 10, QLatin1Char('0')) + QStringLiteral("月") +
           QStringLiteral("%1").arg(p.day, 2, 10, QLatin1Char('0')) + tail;
}
