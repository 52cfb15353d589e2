#include "settings/UnitTVG.h"

#include "data/Areas.h"
#include "platform/AppContext.h"
#include "platform/Registry.h"

#include <QtEndian>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace {

QString indexed(const char* stem, int i) {
    return QLatin1String(stem) + QString::number(i);
}

QByteArray doubleBytes(double v) {
    const quint64 le = qToLittleEndian(std::bit_cast<quint64>(v));
    return QByteArray(reinterpret_cast<const char*>(&le), 8);
}

// Blanks as the program trims them: half-width and full-width, both ends.
bool isBlankText(const QString& s) {
    for (QChar c : s)
        if (c != QLatin1Char(' ') && c != QChar(0x3000)) return false;
    return true;
}

// Reads typed values one by one. A value that is missing or of another kind
// leaves its field as it was, so one slip in a hand-edited file (or a file of a
// version that lacked a value) costs that value only, never the ones after it.
class SettingsReader {
public:
    explicit SettingsReader(const RegistryKey& key) : m_key(key) {}

    bool text(const QString& name, QString& field) {
        QString v;
        if (m_key.readString(name, v) != RegistryKey::Read::Ok) return false;
        field = v;
        return true;
    }
    bool number(const QString& name, int& field) {
        quint32 v = 0;
        if (!dword(name, v)) return false;
        field = static_cast<qint32>(v);
        return true;
    }
    void colour(const QString& name, quint32& field) {
        quint32 v = 0;
        if (dword(name, v)) field = v;
    }
    void flag(const QString& name, bool& field) {
        quint32 v = 0;
        if (dword(name, v)) field = (v & 0xFF) != 0;
    }
    void real(const QString& name, double& field) {
        QByteArray b;
        if (m_key.readBinary(name, b) != RegistryKey::Read::Ok || b.size() != 8) return;
        quint64 le = 0;
        std::memcpy(&le, b.constData(), 8);
        field = std::bit_cast<double>(qFromLittleEndian(le));
    }

private:
    bool dword(const QString& name, quint32& v) { return m_key.readDword(name, v) == RegistryKey::Read::Ok; }
    const RegistryKey& m_key;
};

// The index of a hidden-station value name ("Del Channel" and a plain decimal), or -1.
qint64 delChannelIndex(const QString& name) {
    static const QLatin1String stem("Del Channel");
    if (!name.startsWith(stem, Qt::CaseInsensitive)) return -1;
    const QStringView digits = QStringView(name).mid(stem.size());
    if (digits.isEmpty() || digits.size() > 10 || (digits.size() > 1 && digits.front() == QLatin1Char('0')))
        return -1;
    qint64 v = 0;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

} // namespace

TTVGuide::TTVGuide(const AppContext& ctx)
    : DataPath(ctx.defaultDataPath), m_registry(&ctx.registry), m_defaultDataPath(ctx.defaultDataPath) {
    TVArea[12] = true;
    FontName = QStringLiteral("ＭＳ ゴシック");
}

const QString& TTVGuide::settingsKey() {
    static const QString key = QStringLiteral("\\Software\\Korvane\\Plumora");
    return key;
}

void TTVGuide::setDefaultCaptions() {
    for (int i = 0; i < 6; ++i)
        ColValue[static_cast<size_t>(i)] = areas::gridColumnCaption(i);
}

void TTVGuide::readValues(const RegistryKey& key) {
    SettingsReader r(key);
    r.text(QStringLiteral("Data Path"), DataPath);
    r.text(QStringLiteral("URL"), URL);
    r.text(QStringLiteral("Proxy"), Proxy);
    r.number(QStringLiteral("Proxy Port"), ProxyPort);
    r.flag(QStringLiteral("File Skip"), FileSkip);
    r.flag(QStringLiteral("Over Write"), OverWrite);
    r.number(QStringLiteral("Search Days"), SearchDays);
    r.number(QStringLiteral("Save Type"), SaveType);
    r.text(QStringLiteral("Csv FileName"), CsvFileName);
    r.flag(QStringLiteral("is Alarm"), IsAlarm);
    r.number(QStringLiteral("Alarm Time"), AlarmTime);
    r.number(QStringLiteral("Time Out"), TimeOut);
    r.number(QStringLiteral("DLL Weeks"), DLLWeeks);
    for (int i = 0; i < areas::kAreaCount; ++i)
        r.flag(indexed("TV Area ", i), TVArea[static_cast<size_t>(i)]);
    r.number(QStringLiteral("Show TV Area"), ShowTVArea);
    for (int i = 0; i < 6; ++i)
        r.real(indexed("Col Width ", i), ColWidth[static_cast<size_t>(i)]);
    r.number(QStringLiteral("Auto DLL Days"), AutoDLLDays);
    r.real(QStringLiteral("Auto DLL Time"), AutoDLLTime);
    r.flag(QStringLiteral("No DLL"), NoDLL);
    r.flag(QStringLiteral("is OVerTime"), IsOverTime);
    r.flag(QStringLiteral("is EndTime"), IsEndTime);
    r.flag(QStringLiteral("is DefaultTV"), IsDefaultTV);
    for (int i = 0; i < 6; ++i)
        r.text(indexed("Col Value ", i), ColValue[static_cast<size_t>(i)]);
    r.colour(QStringLiteral("Font Color"), FontColor);
    r.text(QStringLiteral("Font Name"), FontName);
    r.number(QStringLiteral("Font Size"), FontSize);
    r.colour(QStringLiteral("Font Color2"), FontColor2);
    r.colour(QStringLiteral("Font Color3"), FontColor3);
    r.colour(QStringLiteral("Font Color4"), FontColor4);
    r.number(QStringLiteral("Cell Height"), CellHeight);
    r.number(QStringLiteral("Cell Max Count"), CellMaxCount);
    r.real(QStringLiteral("Delay"), Delay);
    // Without a count the list the object holds stays, as any other value would.
    if (!r.number(QStringLiteral("Del Channel Count"), DelChannelCount)) return;
    DelChannel.clear();
    // A damaged count must not make millions of empty entries: no key holds more
    // hidden stations than it holds values.
    const qsizetype count = std::min<qsizetype>(DelChannelCount, key.valueNames().size());
    for (qsizetype i = 0; i < count; ++i) {
        QString name;
        // A missing or mistyped entry is left out; the next save numbers the rest anew.
        if (r.text(indexed("Del Channel", static_cast<int>(i)), name)) DelChannel << name;
    }
}

void TTVGuide::readListingSource(const RegistryKey& key) {
    SettingsReader(key).number(QStringLiteral("Listing Source"), ListingSource);
    SettingsReader(key).text(QStringLiteral("XMLTV Source"), XmltvSource);
    SettingsReader(key).number(QStringLiteral("XMLTV Area"), XmltvArea);
}

void TTVGuide::LoadSettings() {
    if (auto key = m_registry->openForReading(settingsKey())) {
        readValues(*key);
        readListingSource(*key);
    }
    keepPathsUsable();
    for (const QString& caption : ColValue) {
        if (isBlankText(caption)) {
            setDefaultCaptions();
            break;
        }
    }
}

// The window placements share the settings key, so on a first run the key
// exists (placement values only) before any setting was saved. A missing
// "Data Path" or "URL" would then read as empty and be saved so, moving the
// listings into the working folder and stopping every download. Both must end
// with their separator for the path and address rules, so an empty one takes
// its default and a missing final separator is added.
void TTVGuide::keepPathsUsable() {
    if (DataPath.isEmpty()) DataPath = m_defaultDataPath;
    if (!DataPath.isEmpty() && !DataPath.endsWith(QLatin1Char('/'))) DataPath += QLatin1Char('/');
    if (URL.isEmpty()) URL = TTVGuide::defaultUrl();
    if (!URL.endsWith(QLatin1Char('/'))) URL += QLatin1Char('/');
}

void TTVGuide::writeValues(RegistryKey& key, unsigned parts) const {
    auto number = [&](const char* name, qint64 v) {
        key.writeDword(QLatin1String(name), static_cast<quint32>(v));
    };
    auto text = [&](const char* name, const QString& v) { key.writeString(QLatin1String(name), v); };
    auto real = [&](const QString& name, double v) { key.writeBinary(name, doubleBytes(v)); };
    const bool data = parts & kListingData;
    const bool exporting = parts & kExport;
    const bool display = parts & kDisplay;
    const bool columns = parts & kColumns;
    if (data) {
        text("Data Path", DataPath);
        text("URL", URL);
        text("Proxy", Proxy);
        number("Proxy Port", ProxyPort);
        number("File Skip", FileSkip ? 1 : 0);
    }
    if (exporting) {
        number("Over Write", OverWrite ? 1 : 0);
        number("Search Days", SearchDays);
        number("Save Type", SaveType);
        text("Csv FileName", CsvFileName);
        number("is Alarm", IsAlarm ? 1 : 0);
        number("Alarm Time", AlarmTime);
    }
    if (data) {
        number("Time Out", TimeOut);
        number("DLL Weeks", DLLWeeks);
        for (int i = 0; i < 48; ++i)
            key.writeDword(indexed("TV Area ", i), TVArea[static_cast<size_t>(i)] ? 1 : 0);
    }
    if (parts & kShownArea) number("Show TV Area", ShowTVArea);
    if (columns) {
        for (int i = 0; i < 6; ++i)
            real(indexed("Col Width ", i), ColWidth[static_cast<size_t>(i)]);
        for (int i = 0; i < 6; ++i)
            key.writeString(indexed("Col Value ", i), ColValue[static_cast<size_t>(i)]);
    }
    if (data) {
        number("Auto DLL Days", AutoDLLDays);
        real(QStringLiteral("Auto DLL Time"), AutoDLLTime);
        number("No DLL", NoDLL ? 1 : 0);
    }
    if (parts & kOverTime) number("is OverTime", IsOverTime ? 1 : 0);
    if (parts & kEndTime) number("is EndTime", IsEndTime ? 1 : 0);
    if (parts & kDefaultTV) number("is DefaultTV", IsDefaultTV ? 1 : 0);
    if (display) {
        number("Font Color", FontColor);
        text("Font Name", FontName);
        number("Font Size", FontSize);
        number("Font Color2", FontColor2);
        number("Font Color3", FontColor3);
        number("Font Color4", FontColor4);
        number("Cell Height", CellHeight);
        number("Cell Max Count", CellMaxCount);
        real(QStringLiteral("Delay"), Delay);
        number("Del Channel Count", DelChannel.size());
        for (qsizetype i = 0; i < DelChannel.size(); ++i)
            key.writeString(indexed("Del Channel", static_cast<int>(i)), DelChannel[i]);
        // Values left over from a longer list: only the ones that exist, however large the old count.
        const qint64 written = DelChannel.size();
        for (const QString& name : key.valueNames()) {
            const qint64 i = delChannelIndex(name);
            if (i >= written && i < DelChannelCount) key.deleteValue(name);
        }
    }
    if (data) {
        number("Listing Source", ListingSource);
        text("XMLTV Source", XmltvSource);
        number("XMLTV Area", XmltvArea);
    }
}

void TTVGuide::SaveSettings(unsigned parts) {
    if (CellHeight < 1) CellHeight = 16;
    if (CellMaxCount < 2) CellMaxCount = 30;
    if (!(Delay > 0)) Delay = 1.0;
    std::unique_ptr<RegistryKey> key = m_registry->open(settingsKey(), true);
    if (!key) return;
    writeValues(*key, parts);
    const QString first = key->pendingNames().value(0);
    try {
        // Under the store's lock the file is read again and only these values are set in it.
        key->close();
    } catch (const RegistryError& e) {
        // The whole save is one atomic write, so nothing of it reached the file:
        // name the first value, from which on nothing was written.
        throw std::runtime_error(QStringLiteral("設定値「%1」を書き込めません: %2")
                                     .arg(first, QString::fromUtf8(e.what()))
                                     .toStdString());
    }
}
