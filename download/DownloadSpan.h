// The span of listing days a download run covers, and the progress and label
// texts its window shows for a day and band.
#pragma once

#include <QString>

struct DaySpan {
    double first = 0; // a date at 00:00
    double last = 0;
    // Days from first to last, both ends included (0 when last is before first).
    int days() const;
};

// From the Saturday before today (a full week back on a Saturday) over
// 7 × weeks days more: 15 days with two weeks.
DaySpan downloadDaySpan(double today, int weeks);

// trunc((day − first + 1 + band / 8) / (last − first + 2) × 100), computed in
// whole numbers so that no rounding of the date-times can tip it.
int downloadProgress(const DaySpan& span, double day, int band = 0);

enum class DownloadStage { Fetch, Read, Analyse };
// "東京  04月15日をダウンロード中...", "... 日を読み込み中", "... 日を解析中".
QString downloadDayLabel(int area, double day, DownloadStage stage);
