// The demo site as the download tests meet it: listening on loopback at once,
// with the seed of the pages the tests store, the day of an address taken
// from the test's clock, and what was asked in the forms the tests compare.
// Faults are the site's own switches.
#pragma once

#include "data/Areas.h"
#include "tests/support/FakeClock.h"
#include "tools/DemoSiteServer.h"

#include <QStringList>
#include <gtest/gtest.h>

class TestSite : public DemoSiteServer {
public:
    static constexpr quint64 kSeed = 7;

    // The day an address's mmdd stands for is the one nearest to the system's today.
    TestSite() : DemoSiteServer(kSeed) { EXPECT_TRUE(listen()); }
    // ... or nearest to the test's today (a clock of the site's own, so that the
    // test's clock counts only the readings of the code under test).
    explicit TestSite(double today) : DemoSiteServer(kSeed, &m_today), m_today(today) {
        EXPECT_TRUE(listen());
    }

    QString url() const { return baseUrl(); }
    // The paths asked for and the request heads as they came, in order.
    QStringList paths() const {
        QStringList out;
        for (const DemoRequest& r : requests())
            out << r.path;
        return out;
    }
    QList<QByteArray> heads() const {
        QList<QByteArray> out;
        for (const DemoRequest& r : requests())
            out << r.head;
        return out;
    }
    // A fault for one page of an area, day and band.
    void setPageFault(int area, double day, int band, DemoFault fault) {
        setFault(areas::pageAddress(baseUrl(), area, day, band), fault);
    }
    // Runs f(path) on each request as it arrives, before it is answered.
    template <class F> void onRequest(F f) { connect(this, &DemoSiteServer::requestArrived, this, f); }

private:
    FakeClock m_today{0}; // read only once a request comes
};
