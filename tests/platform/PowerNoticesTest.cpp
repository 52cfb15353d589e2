// Power notices: the base delivers what it announces; the logind listener
// starts quietly where no system bus exists.
#include "platform/PowerNotices.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(PowerNotices, AnnouncementsReachTheirSignals) {
    PowerNotices p;
    QSignalSpy suspend(&p, &PowerNotices::suspendRequested);
    QSignalSpy resume(&p, &PowerNotices::resumed);
    QSignalSpy denied(&p, &PowerNotices::suspendDenied);
    p.announceSuspend();
    p.announceResume();
    p.announceResume();
    EXPECT_EQ(suspend.count(), 1);
    EXPECT_EQ(resume.count(), 2);
    EXPECT_EQ(denied.count(), 0);
}

TEST(PowerNotices, LogindListenerStartsWithOrWithoutASystemBus) {
    LogindPowerNotices p;
    QSignalSpy suspend(&p, &PowerNotices::suspendRequested);
    EXPECT_EQ(suspend.count(), 0);
    SUCCEED() << (p.connectedToSystem() ? "system bus present" : "no system bus: no notices");
}
