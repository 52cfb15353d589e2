// Stand-ins for the download window's view: one that shows nothing (benchmarks,
// runs whose texts do not matter) and one that keeps every text and value a run
// showed, in order, with a hook on each label.
#pragma once

#include "download/DownloadRun.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

struct SilentDownloadView : DownloadView {
    void showProgress(int) override {}
    void showLabel(const QString&) override {}
    void showStatus(const QString&) override {}
    void showStatusHint(const QString&) override {}
    void showCaption(const QString&) override {}
};

struct RecordingDownloadView : DownloadView {
    QStringList statuses, labels, captions, hints;
    std::vector<int> progress;
    std::function<void(const QString&)> onLabel;
    void showProgress(int p) override { progress.push_back(p); }
    void showLabel(const QString& t) override {
        labels << t;
        if (onLabel) onLabel(t);
    }
    void showStatus(const QString& t) override { statuses << t; }
    void showStatusHint(const QString& t) override { hints << t; }
    void showCaption(const QString& t) override { captions << t; }
};
