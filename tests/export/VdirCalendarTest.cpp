// The vdir calendar provider through SaveProgramme: files that calendar
// programs read, updates in place, foreign and broken files, display and send.
#include "tests/export/CalendarTestUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(VdirCalendar, SmokeWritesOneFile) {
    CalendarProfile c;
    c.save(programme(QStringLiteral("ニュース"), at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54)));
    const QStringList files = icsFiles(c.folder);
    ASSERT_EQ(files.size(), 1);
    std::printf("%s\n", readAll(c.folder + files[0]).constData());
}

} // namespace
