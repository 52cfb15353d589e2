// The settings record of the program (every setting, its default and its
// registry value); the programme record handed between windows comes with it.
#pragma once

#include "data/DayFile.h" // TPlumorale, the programme record

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <string>

struct AppContext;
class RegistryStore;
class RegistryKey;

class TTVGuide {
public:
    explicit TTVGuide(const AppContext& ctx);

    // The values each window edits, and so the only ones its save writes. Every window
    // holds a copy of all settings, loaded when it opened; writing back the values it does
    // not edit would put another window's newer save back to what this copy holds.
    enum Part : unsigned {
        kListingData = 1u << 0, // listing-data dialog: folder, site, proxy, areas, weekly download, source
        kExport = 1u << 1,      // export dialog: calendar or file, reminder, search days
        kDisplay = 1u << 2,     // display dialog: fonts, colours, rows, refresh delay, hidden stations
        kOverTime = 1u << 3,    // the three view options (main window's menu, display dialog)
        kEndTime = 1u << 4,
        kDefaultTV = 1u << 5,
        kShownArea = 1u << 6, // main window's area
        kColumns = 1u << 7,   // main window's grid columns: widths and order
        kAllParts = (1u << 8) - 1,
    };

    // Reads the settings key; never reports a failure.
    void LoadSettings();
    // Corrects three values and writes the values of the given parts onto the key as it stands
    // (the others stay as they are stored). A key that cannot be opened writes nothing
    // silently; a value that cannot be written raises std::runtime_error naming it.
    void SaveSettings(unsigned parts);
    // Every value: a whole record put in place at once (set-up, tests), never a window's save.
    void SaveSettings() { SaveSettings(kAllParts); }

    // The settings key, under the current user's root.
    static const QString& settingsKey();
    // The listing site's base address a new object starts with (the demo site's
    // default address; the real site is set in the settings).
    static QString defaultUrl() { return QStringLiteral("http://127.0.0.1:8642/"); }

    int DelChannelCount = 0;
    QString DataPath;
    std::array<bool, 48> TVArea{};
    int ShowTVArea = 12;
    QString URL = defaultUrl();
    QString Proxy;
    int ProxyPort = 80;
    bool FileSkip = true;
    bool OverWrite = true;
    int SearchDays = 14;
    int SaveType = 0;
    QString CsvFileName = QStringLiteral("plumora.csv");
    bool IsAlarm = true;
    int AlarmTime = 5;
    int TimeOut = 60;
    int DLLWeeks = 2;
    std::array<double, 6> ColWidth{17, 20, 47, 13, 1, 1};
    std::array<QString, 6> ColValue;
    int AutoDLLDays = 4;
    double AutoDLLTime = 23.0 / 24.0;
    bool IsOverTime = true;
    bool IsEndTime = false;
    bool IsDefaultTV = false;
    bool NoDLL = false;
    quint32 FontColor2 = 0xFF0000;
    quint32 FontColor3 = 255;
    quint32 FontColor4 = 8421504;
    quint32 FontColor = 0;
    QString FontName;
    int FontSize = 9;
    int CellHeight = 16;
    int CellMaxCount = 30;
    double Delay = 1.0;
    QStringList DelChannel;

    // Where the listings come from: the listing site (the default), or an XMLTV document
    // (an http(s) address or a file path) that fills the day files of XmltvArea.
    enum : int { kSourceSite = 0, kSourceXmltv = 1 };
    int ListingSource = kSourceSite;
    QString XmltvSource;
    int XmltvArea = 12;

private:
    void setDefaultCaptions();
    void keepPathsUsable();
    // Every value that exists with its kind; the others leave their fields alone.
    void readValues(const RegistryKey& key);
    void writeValues(RegistryKey& key, unsigned parts) const;
    // The listing-source values, each on its own: a registry without them keeps the defaults.
    void readListingSource(const RegistryKey& key);

    RegistryStore* m_registry; // a pointer, so that settings objects can be assigned
    QString m_defaultDataPath;
};
