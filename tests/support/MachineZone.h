// Puts the whole process into another time zone for one scope, as if the
// machine were set to it, and back afterwards. Listing times are Japan's, so
// code under test must give the same results under every zone.
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

class MachineZone {
public:
    explicit MachineZone(const char* zone) {
        qputenv("TZ", zone);
        tzset();
    }
    ~MachineZone() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    MachineZone(const MachineZone&) = delete;
    MachineZone& operator=(const MachineZone&) = delete;

private:
    QByteArray m_old = qgetenv("TZ");
    bool m_had = qEnvironmentVariableIsSet("TZ");
};

// Zones that differ from Japan's in every way that matters: behind by a whole
// day part, with summer time, and off by a half hour.
inline constexpr const char* kMachineZones[] = {"Asia/Tokyo", "Etc/UTC", "America/New_York", "Asia/Kolkata"};
