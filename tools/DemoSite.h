// The demo listing site's pages: a deterministic generator of programme tables
// in the listing site's layout (ISO-2022-JP HTML), for any area, day and band.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

enum class DemoStationKind { NhkGeneral, NhkEducation, Commercial, SatelliteNhk, SatelliteMovie };

struct DemoStation {
    QString header; // as the header row shows it, channel prefix included ("１ｃｈＮＨＫ総合")
    QString name;   // what the day file keeps: the header without a one-character channel prefix
    DemoStationKind kind = DemoStationKind::Commercial;
};

// One block of a station's timeline: a programme, or a closedown (gap) that the page shows as an
// empty-looking cell and that yields no programme.
struct DemoProgramme {
    int station = 0;
    double start = 0; // date-times
    double end = 0;
    bool gap = false;
    QString title;  // page text of the title, without markers or leading time
    QString detail; // page text of the detail, without markers; may be empty
    // Image names ("sai", "shin" ...) in the cell: before the bold title, between title and detail,
    // after the detail. The first two groups become markers of the title, the last of the detail.
    QStringList imagesBeforeTitle;
    QStringList imagesBeforeDetail;
    QStringList imagesAfterDetail;
    // The detail ends with the programme's end in parentheses ("（0:30）"). The last programme of
    // every station on the day's last page always shows it (then without images after it).
    bool endInParentheses = false;
};

// Which pages the site makes: the plain demo pages, or a heavier set of the same layout with the
// quirks of a busy real listing (long descriptions, many image markers, short fillers between
// programmes and so more row spans, long specials crossing pages, full-width blanks inside texts).
enum class DemoPageSet { Demo, Rich };

class DemoSite {
public:
    explicit DemoSite(quint64 seed = 1, DemoPageSet set = DemoPageSet::Demo) : m_seed(seed), m_set(set) {}
    quint64 seed() const { return m_seed; }
    DemoPageSet pageSet() const { return m_set; }

    // The stations of an area in header order (at most 10, so a page stays inside 64 columns).
    QList<DemoStation> stations(int area) const;
    // Blocks of one station that overlap [from, to), in time order, as the page shows them.
    std::vector<DemoProgramme> schedule(int area, int station, double from, double to) const;
    // The window a band's page covers: band 0 from 01:00, band 8 up to 01:00 of the next day.
    static double bandStart(double day, int band);
    static double bandEnd(double day, int band);
    // Blocks of the page of (area, day, band): every station's blocks clipped to the band's window;
    // what starts before the window is shown with a leading time in its first row.
    std::vector<DemoProgramme> pageProgrammes(int area, double day, int band) const;

    // The page as text (CR LF line ends) and as the site sends it (ISO-2022-JP).
    QString pageText(int area, double day, int band) const;
    QByteArray page(int area, double day, int band) const;

    static QByteArray encodeJis(const QString& text);

private:
    std::vector<DemoProgramme> broadcastDay(int area, int station, long long dayNumber) const;

    quint64 m_seed;
    DemoPageSet m_set;
};

// The listings of the areas as one XMLTV document (UTF-8), as a guide service would give them:
// every station a channel "<n>.<code>.demo" with its name, every programme overlapping the listing
// days firstDay to lastDay (01:00 to 01:00 of the next day) with its real start and stop (+0900),
// the title with its image markers as the broadcast symbols ("🈞" for the site's "sai" image;
// the weather and news images, which have no symbol, as the site's own marker text) and the
// detail as desc. Written to out as it is made.
void writeDemoXmltv(const DemoSite& site, const QList<int>& areaIndexes, double firstDay, double lastDay,
                    QIODevice& out);
QByteArray demoXmltv(const DemoSite& site, const QList<int>& areaIndexes, double firstDay, double lastDay);
// The guide symbol (or the marker text) standing for a site image name ("sai" → "🈞").
QString demoImageSymbol(const QString& image);

// Writes the nine pages of every given area and day from firstDay to lastDay (both included) to the
// page files under dataPath, creating the page folders. Returns the number of pages written; stops
// at the first file that cannot be written, with its path in *error.
int writeDemoPages(const DemoSite& site, const QString& dataPath, const QList<int>& areaIndexes,
                   double firstDay, double lastDay, QString* error = nullptr);
