// The calendar the program holds from its start: the provider comes from the
// calendar module at the first save, and a module that cannot be had fails
// that save with an error naming it.
#include "platform/LazyCalendar.h"
#include "platform/ModuleLoader.h"
#include "tests/export/CalendarTestUtil.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Checks that a calendar stays unloaded until an appointment is executed through the profile's
// context, and that a failed load then surfaces as an AutomationError. LoaderReset brackets the
// tests that drive the module loader, whose state is shared by the whole process: it makes the
// loader forget on entry, and on exit it also clears the folder given for tests. Declared first in
// a test, it is destroyed last, after the calendar and the profile.
struct LoaderReset {
    LoaderReset() { modules::forgetForTests(); }
    ~LoaderReset() {
        modules::setFolderForTests(QString());
        modules::forgetForTests();
    }
};

void fill(TQorOutlookAppointment& a) {
    a.Subject = QStringLiteral("番組");
    a.StartTime = QStringLiteral("21:00");
}

TEST(LazyCalendar, TheFirstSaveLoadsTheProviderAndWritesTheItem) {
    LoaderReset reset;
    TestProfile profile(at(2000, 12, 1));
    const QString folder = freshDir(QStringLiteral("lazy")) + QStringLiteral("calendar/");
    LazyCalendar calendar(folder);
    EXPECT_FALSE(calendar.loaded());
    profile.ctx.automation = &calendar;
    TQorOutlookAppointment a(profile.ctx);
    fill(a);
    a.Execute();
    EXPECT_TRUE(calendar.loaded());
    EXPECT_EQ(icsFiles(folder).size(), 1);
    EXPECT_EQ(calendar.discarded(), 0);
}

TEST(LazyCalendar, AMissingOrBrokenModuleFailsTheSaveWithItsNameAndWritesNothing) {
    LoaderReset reset;
    TestProfile profile(at(2000, 12, 1));
    QTemporaryDir modulesDir;
    ASSERT_TRUE(modulesDir.isValid());
    modules::setFolderForTests(modulesDir.path());
    // The missing module has to come first, because the junk file written in the second pass stays
    // in the folder. Each pass has its own calendar and output folder, so neither sees leftovers.
    for (const bool broken : {false, true}) {
        if (broken)
            writeFile(modulesDir.filePath(QLatin1String(calendarModule::kFile)), "not a shared object\n");
        const QString folder = freshDir(QStringLiteral("lazyfail")) + QStringLiteral("calendar/");
        LazyCalendar calendar(folder);
        profile.ctx.automation = &calendar;
        TQorOutlookAppointment a(profile.ctx);
        fill(a);
        try {
            // Execute must throw here. Returning normally reaches ADD_FAILURE, and an exception of
            // another type passes the catch and fails the test.
            a.Execute();
            ADD_FAILURE() << "no error without the calendar module";
        } catch (const AutomationError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(calendarModule::kFile))) << e.what();
        }
        EXPECT_FALSE(calendar.loaded());
        EXPECT_TRUE(icsFiles(folder).isEmpty());
    }
}

TEST(LazyCalendar, TheConfiguredFolderIsTheProvidersOwn) {
    TestProfile profile(at(2000, 12, 1));
    const QString fallback = QStringLiteral("/default/calendar");
    for (const char* value : {"", "   ", " /srv/cal ", "/srv/cal/", "relative/cal"}) {
        {
            // The block closes the key before either lookup reads the registry.
            auto key = profile.registry.open(TTVGuide::settingsKey(), true);
            key->writeString(VdirCalendar::folderValueName(), QString::fromUtf8(value));
        }
        // No result is spelled out: the two functions only have to agree.
        EXPECT_EQ(LazyCalendar::configuredFolder(profile.registry, TTVGuide::settingsKey(), fallback),
                  VdirCalendar::configuredFolder(profile.registry, TTVGuide::settingsKey(), fallback))
            << value;
    }
}

} // namespace
