// A listing the user opens from disk (an XMLTV document or a day file), shown
// without touching the data folder: its day files are made in a private
// temporary folder of the user's own, which goes when the view returns to the
// live listing.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>

class OpenedListing {
public:
    OpenedListing();

    // Reads path as an XMLTV document or as a day file and writes the day files of area
    // into the private folder. now chooses the year of a day file (named by month and
    // day only) and the span an XMLTV document is read for. False with error set when the
    // file cannot be read or holds no listing.
    bool open(const QString& path, int area, double now, const std::function<void()>& pump, QString& error);

    // The folder that stands for the data folder while the file is shown (with the final '/').
    QString dataPath() const;
    // The first listing day the file holds.
    double firstDay() const { return m_firstDay; }
    // The number of days it holds.
    int dayCount() const { return m_days; }
    // What the caption says is shown: the file's name.
    QString fileName() const { return m_fileName; }

private:
    QTemporaryDir m_dir;
    double m_firstDay = 0;
    int m_days = 0;
    QString m_fileName;
};
