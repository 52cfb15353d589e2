// A calendar day (and time of day) as the program's date-time number, for tests
// that name their days; a day the calendar does not have fails the test.
#pragma once

#include "platform/DateTime.h"

#include <gtest/gtest.h>

inline double date(int y, int m, int d, int h = 0, int mi = 0) {
    double t = 0;
    EXPECT_TRUE(dt::tryEncodeDate(y, m, d, t)) << y << "/" << m << "/" << d;
    return t + dt::encodeTime(h, mi);
}
