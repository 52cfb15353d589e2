// The vdir calendar provider through SaveProgramme: files that calendar
// programs read, updates in place, foreign and broken files, display and send.
#include "tests/export/CalendarTestUtil.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What python3-icalendar reads from the files, one JSON object per file; null when
// the parser is missing.
QJsonArray parsedByPython(const QString& folder) {
    QStringList args{QStringLiteral(PLUMORA_SOURCE_DIR "/tests/platform/ics_check.py")};
    // The script gets the paths in the order of icsFiles, and the callers check how many results
    // come back.
    for (const QString& f : icsFiles(folder))
        args << folder + f;
    const ToolRun r = runTool(debianPython(), args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Output that is not JSON gives an empty array here, which the size checks of the callers then
    // report.
    return QJsonDocument::fromJson(r.out.toUtf8()).array();
}

bool pythonIcalendarPresent() {
    return runTool(debianPython(), {QStringLiteral("-c"), QStringLiteral("import icalendar")}).exitCode == 0;
}

// A function that returns a value cannot use ASSERT. Without an event, at(0) is undefined and
// turns into an empty object, so the caller's comparisons fail without a crash.
QJsonObject onlyEvent(const QJsonArray& files, int index = 0) {
    const QJsonArray events = files.at(index).toObject().value(QStringLiteral("events")).toArray();
    EXPECT_EQ(events.size(), 1);
    return events.at(0).toObject();
}

TEST(VdirCalendar, FilesParseInPythonAndShowInKhalWithTheirTextsAndReminder) {
    if (!pythonIcalendarPresent()) GTEST_SKIP() << "python3-icalendar is not installed";
    CalendarProfile c;
    // Comma, semicolon and line break have to be escaped in an iCalendar text value, and the
    // quotes must come through unchanged. The title also serves as the alarm's description, so it
    // is escaped in two places.
    const QString hardTitle = QStringLiteral("映画「七人」, 前編; \"字幕\"\n第二部");
    const QString detail = QStringLiteral("出演：三船敏郎、志村喬\n監督：黒澤明");
    c.save(programme(QStringLiteral("ニュース７"), at(2000, 12, 5, 19), at(2000, 12, 5, 19, 30)));
    c.save(
        programme(hardTitle, at(2000, 12, 5, 21), at(2000, 12, 5, 23, 45), QStringLiteral("ＢＳ２"), detail));
    const QJsonArray files = parsedByPython(c.folder);
    ASSERT_EQ(files.size(), 2);

    // Keyed by title because the order of the files follows their names and not the order of the
    // saves.
    QHash<QString, QJsonObject> bySummary;
    for (int i = 0; i < 2; ++i) {
        const QJsonObject e = onlyEvent(files, i);
        bySummary.insert(e.value(QStringLiteral("summary")).toString(), e);
    }
    ASSERT_TRUE(bySummary.contains(hardTitle));
    const QJsonObject hard = bySummary.value(hardTitle);
    EXPECT_EQ(hard.value(QStringLiteral("location")).toString(), QStringLiteral("ＢＳ２"));
    EXPECT_EQ(hard.value(QStringLiteral("description")).toString(), detail);
    EXPECT_EQ(hard.value(QStringLiteral("start")).toString(), QStringLiteral("2000-12-05T21:00:00+09:00"));
    EXPECT_EQ(hard.value(QStringLiteral("end")).toString(), QStringLiteral("2000-12-05T23:45:00+09:00"));
    EXPECT_EQ(hard.value(QStringLiteral("transp")).toString(), QStringLiteral("OPAQUE"));
    EXPECT_EQ(hard.value(QStringLiteral("priority")).toString(), QStringLiteral("5"));
    const QJsonArray alarms = hard.value(QStringLiteral("alarms")).toArray();
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms[0].toObject().value(QStringLiteral("action")).toString(), QStringLiteral("DISPLAY"));
    // Python prints a negative timedelta as whole days below zero plus a positive rest, so five
    // minutes before the start reads as minus one day and 23:55.
    EXPECT_EQ(alarms[0].toObject().value(QStringLiteral("trigger")).toString(),
              QStringLiteral("-1 day, 23:55:00"));
    EXPECT_EQ(alarms[0].toObject().value(QStringLiteral("description")).toString(), hardTitle);
    // The file name is the UID, so a second save and a sync keep addressing the same item.
    for (const QJsonValue f : files) {
        const QString uid = f.toObject()
                                .value(QStringLiteral("events"))
                                .toArray()[0]
                                .toObject()
                                .value(QStringLiteral("uid"))
                                .toString();
        EXPECT_TRUE(
            f.toObject().value(QStringLiteral("file")).toString().endsWith(uid + QStringLiteral(".ics")));
    }

    // The checks through the parser have already run at this point; without khal the rest alone is
    // left out, though the test is reported as skipped.
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    if (khal.isEmpty()) GTEST_SKIP() << "khal is not installed";
    const QString home = freshDir(QStringLiteral("khal"));
    // Configuration and database lie in a fresh folder, so the user's own khal setup plays no
    // part. arg() replaces only numbered markers, which leaves %H, %M, %Y and the like for khal.
    writeFile(home + QStringLiteral("config"),
              QStringLiteral("[calendars]\n[[plumora]]\npath = %1\ntype = calendar\n"
                             "[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                             "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                             "longdatetimeformat = %Y-%m-%d %H:%M\n"
                             "local_timezone = Asia/Tokyo\ndefault_timezone = Asia/Tokyo\n"
                             "[sqlite]\npath = %2khal.db\n")
                  .arg(c.folder, home)
                  .toUtf8());
    const ToolRun r =
        runTool(khal, {QStringLiteral("-c"), home + QStringLiteral("config"), QStringLiteral("list"),
                       QStringLiteral("2000-12-05"), QStringLiteral("1d"), QStringLiteral("-f"),
                       QStringLiteral("[{start-time}] {title} @{location}{alarm-symbol}")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("[19:00] ニュース７ @ＮＨＫ総合 ⏰"))) << r.out.toStdString();
    // The line break in the title splits khal's output, so the title is looked for in two pieces,
    // the second one next to the place.
    EXPECT_TRUE(r.out.contains(QStringLiteral("[21:00] 映画「七人」, 前編; \"字幕\"")))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("第二部 @ＢＳ２ ⏰"))) << r.out.toStdString();
}

TEST(VdirCalendar, OverWriteUpdatesTheSameItemInPlaceAndKeepsWhatItHeld) {
    CalendarProfile c;
    c.save(programme(QStringLiteral("ドラマ"), at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54)));
    QStringList files = icsFiles(c.folder);
    ASSERT_EQ(files.size(), 1);
    const QString name = files[0];
    // The user's own calendar program added a category to it.
    QByteArray bytes = readAll(c.folder + name);
    // Stands for an edit by another program: a property this provider does not write, put just
    // before the end of the event.
    bytes.replace("END:VEVENT", "CATEGORIES:録画\r\nEND:VEVENT");
    writeFile(c.folder + name, bytes);

    // A later run of the program, with a new index.
    c.reopen();
    // Title and start are unchanged, so this is the same item; the end moves from 21:54 to 22:00
    // and the details change, which makes a rewrite necessary.
    c.save(programme(QStringLiteral("ドラマ"), at(2000, 12, 5, 21), at(2000, 12, 5, 22),
                     QStringLiteral("ＮＨＫ総合"), QStringLiteral("第２話")));
    files = icsFiles(c.folder);
    // The name has to survive as well as the count, since a delete followed by a new file would
    // look to a sync like two different items.
    ASSERT_EQ(files, QStringList{name});
    const QByteArray after = readAll(c.folder + name);
    EXPECT_TRUE(after.contains("CATEGORIES:録画")) << after.constData();
    EXPECT_TRUE(after.contains("DESCRIPTION:第２話"));
    EXPECT_TRUE(after.contains("DTEND;TZID=Asia/Tokyo:20001205T220000"));
    // The one changed save after the first raises the revision to 1, which tells other calendar
    // programs that the item was updated.
    EXPECT_TRUE(after.contains("SEQUENCE:1"));
    // The reminder is replaced by the update; adding it again would ring twice.
    EXPECT_EQ(after.count("BEGIN:VALARM"), 1);

    // Another start is another item; the first stays as it was.
    c.save(programme(QStringLiteral("ドラマ"), at(2000, 12, 12, 21), at(2000, 12, 12, 21, 54)));
    EXPECT_EQ(icsFiles(c.folder).size(), 2);
    // Compared as whole bytes: saving the next week's programme with the same title must not touch
    // this week's file.
    EXPECT_EQ(readAll(c.folder + name), after);
}

TEST(VdirCalendar, SubjectsWithQuotesAreMatchedLiterally) {
    CalendarProfile c;
    const QString quoted = QStringLiteral("特集 \"最終回\"");
    // The doubled quotes are how a filter string would escape the first title. If the lookup
    // treated them as an escape, both titles would meet in one item.
    const QString doubled = QStringLiteral("特集 \"\"最終回\"\"");
    c.save(programme(quoted, at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    c.save(programme(doubled, at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    EXPECT_EQ(icsFiles(c.folder).size(), 2);
    // Both titles must find their own items again, so the count stays at two.
    c.save(programme(quoted, at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    c.save(programme(doubled, at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    EXPECT_EQ(icsFiles(c.folder).size(), 2);
    TQorOutlookAppointment a(c.profile.ctx);
    EXPECT_TRUE(a.AppointmentExists(quoted, at(2000, 12, 5, 21)));
    // This is the part before the first quote. A lookup that ended the subject at the quote would
    // find something here.
    EXPECT_FALSE(a.AppointmentExists(QStringLiteral("特集 "), at(2000, 12, 5, 21)));
}

// Execute is called directly, without the lookup for an existing item that a save through
// SaveProgramme makes, so two identical calls leave two files.
TEST(VdirCalendar, OverWriteOffAddsAnItemEachTime) {
    CalendarProfile c;
    TQorOutlookAppointment a(c.profile.ctx);
    a.Subject = QStringLiteral("同じ番組");
    a.StartDate = at(2000, 12, 5);
    a.StartTime = QStringLiteral("21:00:00");
    a.Duration = 30;
    a.Execute();
    a.Execute();
    EXPECT_EQ(icsFiles(c.folder).size(), 2);
}

TEST(VdirCalendar, ItemsOtherProgramsWriteOrChangeAreFoundWithoutRereadingTheFolder) {
    CalendarProfile c;
    TQorOutlookAppointment a(c.profile.ctx);
    c.save(programme(QStringLiteral("最初"), at(2000, 12, 5, 7), at(2000, 12, 5, 8)));
    // The counter is compared with this value at the end, so that the reads caused by the first
    // save are not charged to the other program's file.
    const int readAfterFirst = c.calendar->filesRead();
    const double start = at(2000, 12, 5, 21);
    // Asked before the file exists, so the calendar has already answered no once and must notice
    // the new file by itself.
    EXPECT_FALSE(a.AppointmentExists(QStringLiteral("よその予定"), start));

    // Another program writes an event in UTC (12:00Z is 21:00 in Tokyo), then edits it in place.
    const QByteArray foreign =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\n"
        "UID:other-1\r\nDTSTAMP:20001201T000000Z\r\nSUMMARY:よその予定\r\n"
        "DTSTART:20001205T120000Z\r\nDTEND:20001205T130000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    writeFile(c.folder + QStringLiteral("other-1.ics"), foreign);
    EXPECT_TRUE(a.AppointmentExists(QStringLiteral("よその予定"), start));
    QByteArray edited = foreign;
    // The new title has as many bytes as the old one, five characters of three bytes each, so the
    // file size does not give the edit away.
    edited.replace("SUMMARY:よその予定", "SUMMARY:別の予定だ");
    writeFile(c.folder + QStringLiteral("other-1.ics"), edited);
    EXPECT_FALSE(a.AppointmentExists(QStringLiteral("よその予定"), start));
    EXPECT_TRUE(a.AppointmentExists(QStringLiteral("別の予定だ"), start));
    QFile::remove(c.folder + QStringLiteral("other-1.ics"));
    // A deleted file has to leave the index too, or the save of a programme would go to an item
    // that is gone.
    EXPECT_FALSE(a.AppointmentExists(QStringLiteral("別の予定だ"), start));
    // Only the foreign file was read again, never the whole folder.
    EXPECT_LE(c.calendar->filesRead() - readAfterFirst, 3);
}

// A calendar folder as other programs leave it: events, recurring ones, broken ones.
QByteArray foreignFile(int i, QRandomGenerator& rng) {
    const QByteArray head = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\nUID:f" +
                            QByteArray::number(i) + "\r\nSUMMARY:番組" + QByteArray::number(i) + "\r\n";
    // Days run from 10 to 27 and hours from 10 to 21. Item 16 gets day 10 + 16 and hour 10 + 4,
    // the 26th at 14:00, which the test below saves a programme for.
    const QByteArray start = "DTSTART;TZID=Asia/Tokyo:200012" + QByteArray::number(10 + i % 18) + "T" +
                             QByteArray::number(10 + i % 12) + "0000\r\n";
    // The last digit picks the kind, so six files in ten are odd in some way and four are ordinary
    // one-hour events.
    switch (i % 10) {
    case 0: { // noise
        // Between 1 and 399 bytes, as the upper bound of bounded() is exclusive. The bytes come
        // from the caller's seeded generator and are the same in each run.
        QByteArray b(static_cast<int>(rng.bounded(1, 400)), '\0');
        for (char& ch : b)
            ch = static_cast<char>(rng.bounded(256));
        return b;
    }
    case 1: // cut short
        return head + "DTSTART;TZID=Asia/Tok";
    case 2: // weekly, with a zone nobody defined
        return head + "DTSTART;TZID=Nowhere/"
                      "Land:20001205T210000\r\nRRULE:FREQ=WEEKLY;COUNT=5\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    case 3: // a date that does not exist, an END without BEGIN
        return head + "DTSTART:20001345T250000\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    case 4: // a task, no events
        return "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:todo\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
    // A file of no bytes at all.
    case 5:
        return {};
    default:
        return head + start + "DURATION:PT1H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    }
}

TEST(VdirCalendar, TenThousandForeignItemsWithBrokenOnesNeverCrashASaveAndAreNotChanged) {
    CalendarProfile c;
    // A fixed seed, so a failure can be repeated with the same folder.
    QRandomGenerator rng(20001205);
    constexpr int kFiles = 10000;
    // One hash runs over the files in number order, leaving out number 16, the one file the test
    // means to change. The second loop must add them in the same order.
    QCryptographicHash before(QCryptographicHash::Sha256);
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray b = foreignFile(i, rng);
        writeFile(c.folder + QStringLiteral("f%1.ics").arg(i, 5, 10, QLatin1Char('0')), b);
        if (i != 16) before.addData(b);
    }
    // Does not end in .ics, so it must not count among the files read below.
    writeFile(c.folder + QStringLiteral("notes.txt"), "not a calendar");

    // A programme with the subject and start of a foreign item updates that one.
    c.save(programme(QStringLiteral("番組16"), at(2000, 12, 26, 14), at(2000, 12, 26, 15)));
    // The first save reads each file once, the broken ones included; from then on the counter must
    // stand still.
    EXPECT_EQ(c.calendar->filesRead(), kFiles);
    c.save(programme(QStringLiteral("新番組"), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    EXPECT_EQ(c.calendar->filesRead(), kFiles) << "a save read the folder again";
    c.save(programme(QStringLiteral("新番組"), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    EXPECT_EQ(c.calendar->filesRead(), kFiles) << "a save read the folder again";
    // The programme matched with item 16 adds no file, and the new one adds a single file although
    // it is saved twice.
    EXPECT_EQ(icsFiles(c.folder).size(), kFiles + 1);

    QCryptographicHash after(QCryptographicHash::Sha256);
    for (int i = 0; i < kFiles; ++i) {
        const QByteArray b = readAll(c.folder + QStringLiteral("f%1.ics").arg(i, 5, 10, QLatin1Char('0')));
        if (i != 16) {
            after.addData(b);
            continue;
        }
        EXPECT_TRUE(b.contains("UID:f16"));
        EXPECT_TRUE(b.contains("PRODID:-//other//EN")) << "the foreign item was replaced, not changed";
        EXPECT_TRUE(b.contains("BEGIN:VALARM"));
    }
    EXPECT_EQ(after.result(), before.result()) << "a file that was not found by the filter changed";
}

TEST(VdirCalendar, DisplayAsksTheWindowAndSavesOnlyWhatTheUserSaves) {
    CalendarProfile c;
    // Temporary files are sent to an empty folder, so that any left over after the saves can be
    // seen there.
    const QString tmp = freshDir(QStringLiteral("tmp"));
    qputenv("TMPDIR", tmp.toUtf8());
    const TPlumorale p =
        programme(QStringLiteral("確認して保存"), at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54));

    c.confirmAnswer = false; // 閉じる
    c.save(p, AppointmentPreset::Card, true);
    // Stops the test before shown[0] is read. The draft checked below is what the window would
    // get: programme values with the reminder settings already applied.
    ASSERT_EQ(c.shown.size(), 1u);
    const AppointmentDraft& d = c.shown[0];
    EXPECT_EQ(d.subject, QStringLiteral("確認して保存"));
    EXPECT_EQ(d.location, QStringLiteral("ＮＨＫ総合"));
    EXPECT_EQ(d.start, at(2000, 12, 5, 21));
    // The length comes from the two times: 21:00 to 21:54.
    EXPECT_EQ(d.minutes, 54);
    EXPECT_TRUE(d.reminder);
    EXPECT_EQ(d.reminderMinutes, 5);
    EXPECT_EQ(d.body, QStringLiteral("出演：山田"));
    EXPECT_TRUE(icsFiles(c.folder).isEmpty()) << "a discarded appointment was saved";
    EXPECT_EQ(c.calendar->discarded(), 1) << "the caller can tell a discard from a save";

    c.confirmAnswer = true; // 保存, after the user changed the place and the details
    // Stands for the user's typing: the hook changes the draft before it is confirmed, and the
    // file must hold the changed values.
    c.editInWindow = [](AppointmentDraft& e) {
        e.location = QStringLiteral("ＢＳ１");
        e.body = QStringLiteral("一行目\n二行目");
    };
    c.save(p, AppointmentPreset::Card, true);
    ASSERT_EQ(icsFiles(c.folder).size(), 1);
    const QString file = c.folder + icsFiles(c.folder)[0];
    const QByteArray bytes = readAll(file);
    EXPECT_TRUE(bytes.contains("LOCATION:ＢＳ１")) << bytes.constData();
    // In the C++ literal the doubled backslash means one real backslash, the iCalendar escape for
    // a line break inside a text.
    EXPECT_TRUE(bytes.contains("DESCRIPTION:一行目\\n二行目")) << bytes.constData();

    // The same programme again: the calendar holds it, so there is nothing to ask, and the
    // user's changes stay.
    const QFileInfo before(file);
    c.save(p, AppointmentPreset::Card, true);
    // Still two windows, from the discarded and the confirmed save. The third save stops before
    // the window because the programme is already in the calendar.
    EXPECT_EQ(c.shown.size(), 2u);
    EXPECT_EQ(readAll(file), bytes);
    // The time is checked besides the bytes, since rewriting the same content would otherwise go
    // unnoticed.
    EXPECT_EQ(QFileInfo(file).lastModified(), before.lastModified());
    EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "a temporary file was left";
    qunsetenv("TMPDIR");

    // No one to ask: nothing is saved and the error names the setting.
    c.calendar->setConfirm(nullptr);
    try {
        c.save(programme(QStringLiteral("別の番組"), at(2000, 12, 6, 21), at(2000, 12, 6, 22)),
               AppointmentPreset::Scan, true);
        // Reached only if the save returns without throwing.
        ADD_FAILURE() << "no error without a window to confirm in";
    } catch (const ConfirmationUnavailable& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("保存する前に確認する")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Over Write")));
    }
    EXPECT_EQ(icsFiles(c.folder).size(), 1);
}

TEST(VdirCalendar, SendSavesTheItemWithItsAttendeesAndRoles) {
    CalendarProfile c;
    TQorOutlookAppointment a(c.profile.ctx);
    a.Subject = QStringLiteral("会議");
    a.StartDate = at(2000, 12, 5);
    // An hour of one digit is accepted; it comes out padded as T093000.
    a.StartTime = QStringLiteral("9:30");
    a.Duration = 60;
    a.RequiredAttendees = {QStringLiteral("yamada@example.jp")};
    // A name without an address. It appears as the CN of the attendee, while the entry with an
    // address is written as a mailto link.
    a.OptionalAttendees = {QStringLiteral("佐藤 花子")};
    a.ResponseRequested = true;
    a.Execute();
    const QStringList files = icsFiles(c.folder);
    ASSERT_EQ(files.size(), 1);
    // Long lines are folded into a line end plus a blank, which could fall inside a text looked
    // for below; joining the pieces makes the searches independent of the folding.
    QByteArray b = readAll(c.folder + files[0]);
    b.replace("\r\n ", ""); // unfold
    EXPECT_TRUE(b.contains("ROLE=REQ-PARTICIPANT")) << b.constData();
    EXPECT_TRUE(b.contains("mailto:yamada@example.jp"));
    EXPECT_TRUE(b.contains("CN=佐藤 花子;ROLE=OPT-PARTICIPANT"));
    EXPECT_TRUE(b.contains("RSVP=TRUE"));
    EXPECT_TRUE(b.contains("DTSTART;TZID=Asia/Tokyo:20001205T093000"));
}

TEST(VdirCalendar, ReminderRuleAndAllDayItems) {
    CalendarProfile c;
    TQorOutlookAppointment a(c.profile.ctx);
    a.Subject = QStringLiteral("終日");
    a.StartDate = at(2000, 12, 5);
    a.StartTime = QStringLiteral("0:00");
    a.AllDayEvent = true;
    a.ReminderSet = true;
    a.ReminderBeforeStart = 0;
    a.Execute();
    const QStringList files = icsFiles(c.folder);
    ASSERT_EQ(files.size(), 1);
    const QByteArray b = readAll(c.folder + files[0]);
    EXPECT_FALSE(b.contains("VALARM")) << "a reminder 0 minutes before switches it off";
    EXPECT_TRUE(b.contains("DTSTART;VALUE=DATE:20001205")) << b.constData();
    // The end date of an all-day event is exclusive in iCalendar, so one day on the 5th ends on
    // the 6th.
    EXPECT_TRUE(b.contains("DTEND;VALUE=DATE:20001206"));
}

TEST(VdirCalendar, FailuresReachTheCallerAsJapaneseErrors) {
    TestProfile profile(at(2000, 12, 1));
    // A regular file where the path needs a folder, so creating the calendar folder below it fails
    // for any user, root included.
    const QString blocker = freshDir(QStringLiteral("blocked")) + QStringLiteral("file");
    writeFile(blocker, "x");
    VdirCalendar calendar(blocker + QStringLiteral("/calendar"),
                          vdir::Zone::named(QStringLiteral("Asia/Tokyo")));
    profile.ctx.automation = &calendar;
    TQorOutlookAppointment a(profile.ctx);
    a.Subject = QStringLiteral("番組");
    a.StartTime = QStringLiteral("21:00");
    try {
        a.Execute();
        // Runs only when Execute comes back without an error, which would mean a lost appointment
        // reported as saved.
        ADD_FAILURE() << "no error for a folder that cannot be made";
    } catch (const AutomationError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("予定表のフォルダ"))) << e.what();
    }
    // Without a provider at all, the same kind of error.
    profile.ctx.automation = nullptr;
    EXPECT_THROW(a.Execute(), AutomationError);
    // The provider answers for the calendar and refuses the name of another application with the
    // same error type, so callers need one handler.
    EXPECT_THROW(calendar.createObject(QStringLiteral("Word.Application")), AutomationError);
}

TEST(VdirCalendar, TheRegistryValuePointsTheCalendarElsewhere) {
    TestProfile profile(at(2000, 12, 1));
    const QString fallback = QStringLiteral("/default/calendar/");
    // As long as the registry holds no value, the fallback comes back as it was given.
    EXPECT_EQ(VdirCalendar::configuredFolder(profile.registry, TTVGuide::settingsKey(), fallback), fallback);
    {
        auto key = profile.registry.open(TTVGuide::settingsKey(), true);
        key->writeString(VdirCalendar::folderValueName(), QStringLiteral(" /srv/cal "));
    }
    // The blanks around the value are trimmed and a slash is added, so " /srv/cal " becomes
    // "/srv/cal/" and file names can be appended directly.
    EXPECT_EQ(VdirCalendar::configuredFolder(profile.registry, TTVGuide::settingsKey(), fallback),
              QStringLiteral("/srv/cal/"));
}

TEST(VdirCalendar, TimesInEachKindOfZone) {
    struct Case {
        const char* zone;
        const char* written;
    } cases[] = {
        {"Asia/Tokyo", "DTSTART;TZID=Asia/Tokyo:20001205T210000"},
        {"UTC", "DTSTART:20001205T210000Z"},
        {"Nowhere/Unknown", "DTSTART:20001205T210000\r\n"}, // floating: no zone to name
    };
    // A named zone is written as TZID, UTC as a trailing Z, and an unknown name as a floating
    // time. The line end in the last expected text proves that nothing follows the seconds.
    for (const Case& c : cases) {
        TestProfile profile(at(2000, 12, 1));
        const QString folder = freshDir(QStringLiteral("zone"));
        VdirCalendar calendar(folder, vdir::Zone::named(QString::fromLatin1(c.zone)));
        profile.ctx.automation = &calendar;
        TQorOutlookAppointment a(profile.ctx);
        a.Subject = QStringLiteral("番組");
        a.StartDate = at(2000, 12, 5);
        a.StartTime = QStringLiteral("21:00");
        a.Duration = 30;
        a.Execute();
        const QStringList files = icsFiles(folder);
        ASSERT_EQ(files.size(), 1) << c.zone;
        EXPECT_TRUE(readAll(folder + files[0]).contains(c.written))
            << c.zone << readAll(folder + files[0]).constData();
        // The lookup has to read each of the three forms back as the same wall-clock time.
        EXPECT_TRUE(a.AppointmentExists(QStringLiteral("番組"), at(2000, 12, 5, 21))) << c.zone;
    }
}

TEST(VdirCalendar, AFileWithItsOwnDefinitionOfTheCalendarsZoneIsReadAsTheCalendarsWallClock) {
    CalendarProfile c;
    // The file names the calendar's zone but defines it as five hours ahead of UTC. Read that way,
    // 21:00 would be 01:00 the next day in Tokyo.
    writeFile(
        c.folder + QStringLiteral("odd.ics"),
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\n"
        "BEGIN:STANDARD\r\nTZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nDTSTART:19700101T000000\r\nEND:"
        "STANDARD\r\n"
        "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:odd\r\nDTSTAMP:20001201T000000Z\r\nSUMMARY:夜の番組\r\n"
        "DTSTART;TZID=Asia/Tokyo:20001205T210000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    c.save(programme(QStringLiteral("夜の番組"), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    // The programme must have found the foreign item at 21:00; matching by the file's own
    // definition would have added a second file.
    EXPECT_EQ(icsFiles(c.folder), QStringList{QStringLiteral("odd.ics")});
    const QByteArray b = readAll(c.folder + QStringLiteral("odd.ics"));
    // The rewritten file must not keep a definition that gives readers another instant than the
    // one saved.
    EXPECT_FALSE(b.contains("+0500")) << "the wrong definition stayed";
    EXPECT_TRUE(b.contains("DTSTART;TZID=Asia/Tokyo:20001205T210000"));
}

// A file's bytes and its modification time to the nanosecond.
struct FileState {
    QByteArray bytes;
    qint64 mtimeNs = 0;
    // Compares both members, so a rewrite with identical bytes still makes two states differ.
    bool operator==(const FileState&) const = default;
};

FileState stateOf(const QString& path) {
    // Zeroed first, so that a failing stat gives time 0 and not a random value.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // The seconds are widened before they are multiplied, which keeps the product in 64 bits
    // wherever time_t is narrower.
    return {readAll(path), static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// Reports a wrong count and returns an empty path when there is no file, so that files[0] is not
// read from an empty list.
QString onlyFile(const QString& folder) {
    const QStringList files = icsFiles(folder);
    EXPECT_EQ(files.size(), 1);
    return files.isEmpty() ? QString() : folder + files[0];
}

// Sets TZ for the scope of a test and restores it.
class MachineZone {
public:
    // Whether TZ existed is remembered apart from its value, because unset and empty mean
    // different things to the C library. tzset has to follow a change before local times go by it.
    explicit MachineZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        ::tzset();
    }
    // Runs on every way out of the scope, including a failed assertion, so the next test gets the
    // old zone back.
    ~MachineZone() {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

TEST(VdirCalendar, AppointmentsAreAtTheirJapaneseInstantWhateverTheMachinesZone) {
    // Regression: the calendar took the machine's zone, nine hours off under TZ=Etc/UTC.
    for (const char* zone : {"Asia/Tokyo", "Etc/UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        // Set before the calendar is made, so that a calendar that took its zone from the machine
        // would pick up this one.
        MachineZone tz(zone);
        TestProfile profile(at(2000, 12, 1, 9));
        const QString folder = freshDir(QStringLiteral("calendar"));
        // No zone is passed: the default is what is tested, and it has to be Japanese time on all
        // three machines.
        VdirCalendar calendar(folder);
        profile.ctx.automation = &calendar;
        // A foreign item at 21:00 Tokyo written in UTC, and Plumora's own.
        writeFile(folder + QStringLiteral("utc.ics"),
                  "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\nUID:utc\r\n"
                  "DTSTAMP:20001201T000000Z\r\nSUMMARY:よその番組\r\nDTSTART:20001205T120000Z\r\n"
                  "DURATION:PT1H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        TTVGuide g(profile.ctx);
        g.SaveType = 0;
        // The second round must find the item of the first and leave it alone, which works only if
        // writing and reading agree about the zone.
        g.OverWrite = false;
        for (int i = 0; i < 2; ++i) {
            TQorOutlookAppointment a(profile.ctx);
            SaveProgramme(a, g,
                          programme(QStringLiteral("夜の番組"), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
        }
        QStringList files = icsFiles(folder);
        files.removeAll(QStringLiteral("utc.ics"));
        ASSERT_EQ(files.size(), 1) << "the second save did not find the first";
        const QByteArray b = readAll(folder + files[0]);
        EXPECT_TRUE(b.contains("DTSTART;TZID=Asia/Tokyo:20001205T210000")) << b.constData();
        EXPECT_TRUE(b.contains("BEGIN:VTIMEZONE")) << b.constData();
        EXPECT_TRUE(b.contains("\r\nTZID:Asia/Tokyo\r\n")) << b.constData();
        TQorOutlookAppointment a(profile.ctx);
        EXPECT_TRUE(a.AppointmentExists(QStringLiteral("よその番組"), at(2000, 12, 5, 21)));
        // 12:00 is the written UTC digits. Finding the item there would mean that the Z was
        // ignored.
        EXPECT_FALSE(a.AppointmentExists(QStringLiteral("よその番組"), at(2000, 12, 5, 12)));
        if (pythonIcalendarPresent()) {
            const QJsonArray parsed = parsedByPython(folder);
            for (const QJsonValue f : parsed) {
                const QJsonObject e = f.toObject().value(QStringLiteral("events")).toArray()[0].toObject();
                if (e.value(QStringLiteral("summary")).toString() == QStringLiteral("夜の番組")) {
                    EXPECT_EQ(e.value(QStringLiteral("start")).toString(),
                              QStringLiteral("2000-12-05T21:00:00+09:00"));
                }
            }
        }
    }
}

TEST(VdirCalendar, AnUnchangedProgrammeLeavesTheItemAsItIsWhateverTheUsersCalendarDid) {
    // Regression: every re-save re-stamped DTSTAMP, LAST-MODIFIED and SEQUENCE, so a sync
    // met an item changed on both sides.
    CalendarProfile c;
    // Saved over and over below without a change, so the file must keep its bytes and its time
    // until the programme itself differs.
    const TPlumorale p = programme(QStringLiteral("ドラマ"), at(2000, 12, 5, 21), at(2000, 12, 5, 21, 54));
    c.save(p);
    const QString file = onlyFile(c.folder);
    const FileState written = stateOf(file);
    // Covers the provider that wrote the item and still has it in memory; the reopen below repeats
    // the check with a provider that starts from the files and the index.
    c.save(p);
    EXPECT_EQ(stateOf(file), written) << "the same provider rewrote an unchanged item";
    c.reopen();
    // A different preset but the same programme: where the save came from must not count as a
    // change.
    c.save(p, AppointmentPreset::Search);
    EXPECT_EQ(stateOf(file), written) << "a later run rewrote an unchanged item";

    // The user's phone adds a category and an alarm a day before, and edits the details.
    QByteArray edited = written.bytes;
    // The edit touches the details, which the program writes itself, and adds a category and an
    // alarm, which it does not own.
    edited.replace("DESCRIPTION:出演：山田", "DESCRIPTION:録画する");
    edited.replace("END:VEVENT", "CATEGORIES:録画\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:前日\r\n"
                                 "TRIGGER:-P1D\r\nEND:VALARM\r\nEND:VEVENT");
    writeFile(file, edited);
    const FileState user = stateOf(file);
    // What decides is whether the programme differs from the one last saved, not whether the file
    // differs from the programme.
    c.save(p);
    EXPECT_EQ(stateOf(file), user) << "the user's edit was overwritten though the programme is the same";
    c.reopen();
    c.save(p);
    EXPECT_EQ(stateOf(file), user);

    // The programme changes: Plumora's properties follow it, the user's stay.
    c.save(programme(QStringLiteral("ドラマ"), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    const QByteArray after = readAll(file);
    EXPECT_TRUE(after.contains("DTEND;TZID=Asia/Tokyo:20001205T220000")) << after.constData();
    EXPECT_TRUE(after.contains("CATEGORIES:録画"));
    EXPECT_TRUE(after.contains("TRIGGER:-P1D")) << "the user's alarm was lost";
    // One alarm from the user and one from the program. The X-PLUMORA-ALARM mark, counted next, is
    // what tells them apart.
    EXPECT_EQ(after.count("BEGIN:VALARM"), 2);
    EXPECT_EQ(after.count("X-PLUMORA-ALARM"), 1);
    EXPECT_TRUE(after.contains("TRIGGER:-PT5M"));
    // The unchanged saves in between did not raise the number; this is the first real update.
    EXPECT_TRUE(after.contains("SEQUENCE:1"));
    // Turning the reminder off removes only Plumora's alarm.
    TTVGuide g = c.settings();
    g.IsAlarm = false;
    TQorOutlookAppointment a(c.profile.ctx);
    SaveProgramme(a, g, programme(QStringLiteral("ドラマ"), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    const QByteArray off = readAll(file);
    // With the reminder off the marked alarm goes and the user's day-before alarm is the one left.
    EXPECT_EQ(off.count("BEGIN:VALARM"), 1);
    EXPECT_TRUE(off.contains("TRIGGER:-P1D"));
}

TEST(VdirCalendar, TwoStationsWithOneTitleAndStartShareAnItemThatTheNextRunLeavesAlone) {
    // Regression: the second station's programme rewrote the item on every run, and the first's
    // rewrote it back.
    CalendarProfile c;
    const TPlumorale tokyo = programme(QStringLiteral("ニュース"), at(2000, 12, 5, 19),
                                       at(2000, 12, 5, 19, 30), QStringLiteral("ＮＨＫ総合・東京"));
    // Title and start equal the Tokyo programme and the station alone differs. The match goes by
    // title and start, so both programmes meet in one item.
    const TPlumorale osaka = programme(QStringLiteral("ニュース"), at(2000, 12, 5, 19),
                                       at(2000, 12, 5, 19, 30), QStringLiteral("ＮＨＫ総合・大阪"));
    c.save(tokyo);
    c.save(osaka);
    const QString file = onlyFile(c.folder);
    const FileState first = stateOf(file);
    // In the first run the later save wins the place.
    EXPECT_TRUE(first.bytes.contains("LOCATION:ＮＨＫ総合・大阪"));
    c.reopen();
    c.save(tokyo);
    c.save(osaka);
    // The time has to match as well: if Tokyo rewrote the item and Osaka wrote it back, the
    // content could look right while a sync saw a change.
    EXPECT_EQ(stateOf(file), first);
}

TEST(VdirCalendar, OnlyTheAlarmPlumoraMadeIsReplaced) {
    // Regression: every alarm of a matched event was deleted, also a foreign file's own.
    CalendarProfile c;
    writeFile(c.folder + QStringLiteral("foreign.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\nUID:foreign\r\n"
              "DTSTAMP:20001201T000000Z\r\nSUMMARY:よその番組\r\nDTSTART;TZID=Asia/Tokyo:20001205T210000\r\n"
              "DURATION:PT1H\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:よその番組\r\n"
              "TRIGGER:-PT30M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    // What an earlier version wrote: its alarm carries no mark, but is Plumora's all the same.
    writeFile(c.folder + QStringLiteral("older.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Korvane//Plumora//JA\r\nBEGIN:VEVENT\r\n"
              "UID:older\r\nDTSTAMP:20001201T000000Z\r\nSUMMARY:前の版\r\n"
              "DTSTART;TZID=Asia/Tokyo:20001205T190000\r\nDTEND;TZID=Asia/Tokyo:20001205T200000\r\n"
              "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:前の版\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\n"
              "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"
              "END:VEVENT\r\nEND:VCALENDAR\r\n");
    // Both files hold a DISPLAY alarm described by the title. They differ in PRODID: the first is
    // another program's file, so its alarm stays, while in the second the unmarked alarm counts as
    // the program's own.
    c.save(programme(QStringLiteral("よその番組"), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    c.save(programme(QStringLiteral("前の版"), at(2000, 12, 5, 19), at(2000, 12, 5, 20)));
    EXPECT_EQ(icsFiles(c.folder).size(), 2);
    const QByteArray foreign = readAll(c.folder + QStringLiteral("foreign.ics"));
    EXPECT_TRUE(foreign.contains("TRIGGER:-PT30M")) << foreign.constData();
    EXPECT_TRUE(foreign.contains("TRIGGER:-PT5M"));
    // The foreign alarm 30 minutes before and the added one 5 minutes before.
    EXPECT_EQ(foreign.count("BEGIN:VALARM"), 2);
    const QByteArray older = readAll(c.folder + QStringLiteral("older.ics"));
    EXPECT_FALSE(older.contains("TRIGGER:-PT15M")) << "the earlier version's alarm was not replaced";
    EXPECT_TRUE(older.contains("ACTION:AUDIO")) << "an alarm the user added was lost";
    // The old 15-minute alarm has been exchanged for a new one, and the AUDIO alarm stays beside
    // it: two again.
    EXPECT_EQ(older.count("BEGIN:VALARM"), 2);
}

TEST(VdirCalendar, TitlesWithBlanksAroundThemOrNoneAreFoundAgain) {
    // Regression: readers drop the blanks around a value and an empty title writes no
    // SUMMARY, so each save of these added another item.
    for (const QString& title : {QStringLiteral(" 前後に空白 "), QString(), QStringLiteral("　全角の空白　"),
                                 QStringLiteral("\t")}) {
        SCOPED_TRACE(title.toStdString());
        CalendarProfile c;
        // The same raw title goes into the saves and the final lookup, so whatever is done to the
        // blanks has to be done on both sides of the comparison.
        const TPlumorale p = programme(title, at(2000, 12, 5, 21), at(2000, 12, 5, 22));
        c.save(p);
        c.save(p);
        // Up to here the provider knows the item from its own save; after the reopen it has to
        // recognise the title as a reader gives it back.
        c.reopen();
        c.save(p);
        EXPECT_EQ(icsFiles(c.folder).size(), 1);
        TQorOutlookAppointment a(c.profile.ctx);
        EXPECT_TRUE(a.AppointmentExists(title, at(2000, 12, 5, 21)));
    }
    // A foreign event without a subject is no programme's.
    CalendarProfile c;
    writeFile(c.folder + QStringLiteral("nosubject.ics"),
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\nUID:n\r\n"
              "DTSTAMP:20001201T000000Z\r\nDTSTART;TZID=Asia/Tokyo:20001205T210000\r\nEND:VEVENT\r\n"
              "END:VCALENDAR\r\n");
    c.save(programme(QString(), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    // An empty title must not match an event that merely lacks a SUMMARY, even at the same start,
    // so the programme gets its own file.
    EXPECT_EQ(icsFiles(c.folder).size(), 2);
}

TEST(VdirCalendar, ARewrittenFileKeepsItsModeAndALinkOrAReadOnlyFileIsNeverReplaced) {
    // Regression: a save reset a 0600 file to 0644 and replaced a link by a regular file.
    CalendarProfile c;
    // Builds a one-event file at 21:00 on the 5th, the start used by the saves below, so the title
    // alone decides which file is met.
    const auto foreign = [](const char* uid, const char* subject) {
        return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\n"
                              "UID:%1\r\nDTSTAMP:20001201T000000Z\r\nSUMMARY:%2\r\n"
                              "DTSTART;TZID=Asia/Tokyo:20001205T210000\r\nDURATION:PT1H\r\nEND:VEVENT\r\n"
                              "END:VCALENDAR\r\n")
            .arg(QLatin1String(uid), QString::fromUtf8(subject))
            .toUtf8();
    };
    const QString priv = c.folder + QStringLiteral("private.ics");
    writeFile(priv, foreign("private", "内緒"));
    // Set after the writing, as the mode is what the save has to carry over to the rewritten file.
    QFile::setPermissions(priv, QFile::ReadOwner | QFile::WriteOwner);
    // Where the process may give a file away (as root), the owner stays too.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(priv).constData(), 4321, 4322), 0);
    }
    c.save(programme(QStringLiteral("内緒"), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    // Proves that the file was really rewritten; otherwise the checks of mode and owner would hold
    // for an untouched file.
    EXPECT_TRUE(readAll(priv).contains("X-PLUMORA-FINGERPRINT"));
    struct stat st {};
    ::stat(QFile::encodeName(priv).constData(), &st);
    // The mask removes the file type and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }

    const QString outside = freshDir(QStringLiteral("outside")) + QStringLiteral("target.ics");
    writeFile(outside, foreign("linked", "リンク"));
    // The item is found through the link, but its file lies outside the calendar folder.
    ASSERT_TRUE(QFile::link(outside, c.folder + QStringLiteral("link.ics")));
    const QString ro = c.folder + QStringLiteral("readonly.ics");
    writeFile(ro, foreign("ro", "読むだけ"));
    // Root could write to this file in spite of its mode. The case is not skipped for root, so the
    // refusal has to come from looking at the mode and not from a failed write.
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    struct Case {
        const char* title;
        QString path;
        const char* why;
    } cases[] = {{"リンク", outside, "シンボリックリンク"}, {"読むだけ", ro, "書き込みが許されていない"}};
    // For the link the path is that of its target, so the state comparison shows that nothing was
    // written through the link; after the loop the link itself is checked.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.title);
        const FileState before = stateOf(k.path);
        try {
            c.save(programme(QString::fromUtf8(k.title), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
            // Refusing silently would be as bad as replacing the file: the user would believe the
            // programme was saved.
            ADD_FAILURE() << "the save was reported as done";
        } catch (const AutomationError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(k.why))) << e.message().toStdString();
        }
        EXPECT_EQ(stateOf(k.path), before);
    }
    EXPECT_TRUE(QFileInfo(c.folder + QStringLiteral("link.ics")).isSymLink());
    QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner);
}

TEST(VdirCalendar, StaleTemporaryFilesOfAKilledSaveGoAtTheNextSave) {
    // Regression: a save killed half way left .<name>.ics.<hex>.tmp for ever.
    CalendarProfile c;
    const QStringList stale{QStringLiteral(".a.ics.0123abcd.tmp"), QStringLiteral(".x-y.ics.deadbeef.tmp")};
    // Each name misses the pattern in one point: no hex part, no leading dot, no .ics before the
    // hex part, hex in capitals. Files like these may belong to someone else and must stay.
    const QStringList others{QStringLiteral(".a.ics.tmp"), QStringLiteral("notes.ics.0123abcd.tmp"),
                             QStringLiteral(".other.0123abcd.tmp"), QStringLiteral(".b.ics.0123ABCD.tmp")};
    for (const QString& n : stale + others)
        writeFile(c.folder + n, "half");
    // One that a writer still holds stays.
    const QString held = c.folder + QStringLiteral(".h.ics.feedf00d.tmp");
    writeFile(held, "writing");
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    // flock belongs to the open file description, so this lock also holds against a second open in
    // the same process, and a read-only descriptor is enough to take it.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The clean-up happens during an ordinary save, while the lock is still held.
    c.save(programme(QStringLiteral("番組"), at(2000, 12, 5, 21), at(2000, 12, 5, 22)));
    ::close(fd);
    for (const QString& n : stale)
        EXPECT_FALSE(QFile::exists(c.folder + n)) << n.toStdString();
    for (const QString& n : others)
        EXPECT_TRUE(QFile::exists(c.folder + n)) << n.toStdString();
    EXPECT_TRUE(QFile::exists(held));
}

TEST(VdirCalendar, AProgrammeWithoutALengthIsAMomentWithoutAnEnd) {
    // Regression: a length of 0 wrote DTEND equal to DTSTART.
    CalendarProfile c;
    // Start and end are the same time, which gives a length of 0.
    c.save(programme(QStringLiteral("終わり不明"), at(2000, 12, 5, 21), at(2000, 12, 5, 21)));
    const QByteArray b = readAll(onlyFile(c.folder));
    EXPECT_TRUE(b.contains("DTSTART;TZID=Asia/Tokyo:20001205T210000"));
    EXPECT_FALSE(b.contains("DTEND")) << b.constData();
    EXPECT_FALSE(b.contains("DURATION"));
    // The item without an end must still be found by title and start, so no second file appears.
    c.save(programme(QStringLiteral("終わり不明"), at(2000, 12, 5, 21), at(2000, 12, 5, 21)));
    EXPECT_EQ(icsFiles(c.folder).size(), 1);
}

QString calendarIndexOf(const QString& folder) {
    // Has to follow the provider's own naming: the first 32 hex digits of the SHA-256 of the
    // folder path. The path is hashed as text, so a missing trailing slash would give another
    // name.
    const QByteArray id =
        QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex().left(32);
    return qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/plumora/calendar-") +
           QString::fromLatin1(id) + QStringLiteral(".idx");
}

QByteArray smallForeignItem(int i, const QByteArray& summary) {
    // The time is a six-digit number: i = 3 gives 100000 + 30000, written as 130000Z, which is
    // 22:00 in Tokyo. The titles A and B have the same length, so swapping them keeps the file
    // size.
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\nUID:idx-" +
           QByteArray::number(i) + "\r\nDTSTAMP:20001201T000000Z\r\nSUMMARY:" + summary +
           QByteArray::number(i) + "\r\nDTSTART:20001205T" + QByteArray::number(100000 + i % 10 * 10000) +
           "Z\r\nDURATION:PT1H\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Which of the items (under summaries A and B) the calendar finds, as one text.
std::string foundItems(CalendarProfile& c, int items) {
    TQorOutlookAppointment a(c.profile.ctx);
    std::string found;
    for (int i = 0; i < items; ++i)
        for (const char* summary : {"A", "B"}) {
            // Asks for the Japanese hour of the UTC time written: i = 3 gives 19 + 3 = 22. For i =
            // 9 the hour is 28, that is 04:00 on the next day.
            const double start = at(2000, 12, 5, 19 + i % 10, 0);
            if (a.AppointmentExists(QString::fromLatin1(summary) + QString::number(i), start))
                found += std::string(summary) + std::to_string(i) + " ";
        }
    // The letter in front and the blank behind each entry make the text searchable: "A7 " does not
    // match inside "A17 ".
    return found;
}

// A large folder's files are looked at by several threads at once after a restart: each file
// still gets its own stamp, wherever it falls in the listing.
TEST(VdirCalendar, ALargeFolderAfterARestartRereadsExactlyTheFilesThatChanged) {
    CalendarProfile c;
    constexpr int kItems = 6000;
    for (int i = 0; i < kItems; ++i)
        writeFile(c.folder + QStringLiteral("i%1.ics").arg(i), smallForeignItem(i, "A"));
    ::usleep(120 * 1000);
    // The first questions make the calendar read the folder, and the index they leave is what the
    // reopened calendar starts from.
    const std::string expected = foundItems(c, kItems);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), 'A'), kItems);

    c.reopen();
    EXPECT_EQ(foundItems(c, kItems), expected);
    // Right answers alone are not enough: with nothing changed they must come from the index
    // without parsing a single file.
    EXPECT_EQ(c.calendar->filesRead(), 0);

    std::string changed = expected;
    // First and last item and two between them, so that a stamp assigned to the wrong file at the
    // edge of a thread's share would show.
    for (const int i : {0, 1999, 3001, 5999}) {
        writeFile(c.folder + QStringLiteral("i%1.ics").arg(i), smallForeignItem(i, "B"));
        const std::string a = "A" + std::to_string(i) + " ";
        changed.replace(changed.find(a), a.size(), "B" + std::to_string(i) + " ");
    }
    ASSERT_TRUE(QFile::remove(c.folder + QStringLiteral("i4000.ics")));
    // Six characters: the letter, four digits and the blank.
    changed.erase(changed.find("A4000 "), 6);
    ASSERT_TRUE(QDir().mkpath(c.folder + QStringLiteral("i4000.ics"))); // no file: left out
    c.reopen();
    EXPECT_EQ(foundItems(c, kItems), changed);
    // The four rewritten files. The removed one and the folder that took its name must not be
    // counted as reads.
    EXPECT_EQ(c.calendar->filesRead(), 4);
}

TEST(VdirCalendar, TheIndexKeptBetweenRunsGivesTheSameItemsAndIsReadAgainWhereItCannotVouch) {
    CalendarProfile c;
    constexpr int kItems = 30;
    for (int i = 0; i < kItems; ++i)
        writeFile(c.folder + QStringLiteral("i%1.ics").arg(i), smallForeignItem(i, "A"));
    // Files changed within a clock tick of the index's writing are not trusted: let the tick pass.
    ::usleep(120 * 1000);
    const std::string expected = foundItems(c, kItems);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), 'A'), kItems);
    // Without an index the first run reads each file once, which is the figure the damaged-index
    // rounds below come back to.
    EXPECT_EQ(c.calendar->filesRead(), kItems);
    const QString index = calendarIndexOf(c.folder);
    ASSERT_TRUE(QFile::exists(index));
    EXPECT_EQ(QFileInfo(index).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    c.reopen();
    EXPECT_EQ(foundItems(c, kItems), expected);
    EXPECT_EQ(c.calendar->filesRead(), 0) << "an unchanged folder was parsed again";

    // Changed behind the index's back with the same size and modification time: read again.
    const QString changed = c.folder + QStringLiteral("i7.ics");
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(changed).constData(), &before), 0);
    writeFile(changed, smallForeignItem(7, "B"));
    // Puts the old access and modification times back. Size and modification time now agree with
    // the index, but the file's change time has moved on and cannot be set this way.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(changed).constData(), times, 0), 0);
    std::string expectedChanged = expected;
    // Same length and same place in the text, since the list goes by item number and not by title.
    expectedChanged.replace(expectedChanged.find("A7 "), 3, "B7 ");
    c.reopen();
    EXPECT_EQ(foundItems(c, kItems), expectedChanged);
    EXPECT_EQ(c.calendar->filesRead(), 1);
    ::usleep(120 * 1000);
    // After the pause the index has to serve the changed item too, not the answer it held before.
    c.reopen();
    EXPECT_EQ(foundItems(c, kItems), expectedChanged);

    // A damaged, a cut or a missing index is read past: the folder is read as without one.
    for (const auto damage : {+[](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x20); },
                              +[](QByteArray& b) { b.chop(7); }, +[](QByteArray& b) { b = "junk"; },
                              +[](QByteArray& b) { b.clear(); }}) {
        // Read afresh in each round, because the read of the folder in the round before leaves a
        // new index. The first damage flips a single bit in the middle, which must already be
        // enough to reject the index.
        QByteArray bytes = readAll(index);
        damage(bytes);
        // An emptied array stands for the missing index, so the file is removed and not written
        // with no bytes.
        if (bytes.isEmpty())
            QFile::remove(index);
        else
            writeFile(index, bytes);
        c.reopen();
        EXPECT_EQ(foundItems(c, kItems), expectedChanged);
        // A rejected index is dropped as a whole: the full count shows that no entry of it was
        // still used.
        EXPECT_EQ(c.calendar->filesRead(), kItems);
    }

    // The index follows the provider's own saves: the unchanged re-save after a restart writes
    // nothing and reads no other item.
    c.save(programme(QStringLiteral("新番組"), at(2000, 12, 6, 21), at(2000, 12, 6, 22)));
    const QStringList files = icsFiles(c.folder);
    ::usleep(120 * 1000);
    c.reopen();
    c.save(programme(QStringLiteral("新番組"), at(2000, 12, 6, 21), at(2000, 12, 6, 22)));
    EXPECT_EQ(icsFiles(c.folder), files);
    // At most the programme's own item may be opened for the comparison; the thirty others are
    // answered from the index.
    EXPECT_LE(c.calendar->filesRead(), 1);
}

} // namespace

// Pins the print's bytes: files written by earlier versions hold it, and a save compares with it.
TEST(VdirCalendar, TheProgrammePrintKeepsItsBytesWhateverOrderThePutsCameIn) {
    vdir::Puts puts;
    EXPECT_TRUE(puts.set(QStringLiteral("Subject"), AutoValue(QStringLiteral("ニュース"))));
    EXPECT_TRUE(puts.set(QStringLiteral("Duration"), AutoValue(QStringLiteral("30"))));
    EXPECT_TRUE(puts.set(QStringLiteral("BusyStatus"), AutoValue(2)));
    EXPECT_TRUE(puts.set(QStringLiteral("AllDayEvent"), AutoValue(true)));
    // An unknown name is refused and reported, not stored, as the lookup further down confirms.
    EXPECT_FALSE(puts.set(QStringLiteral("NoSuchProperty"), AutoValue(1)));
    const std::vector<vdir::IcsDocument::Recipient> to{{QStringLiteral("a@example.jp"), 1}};
    // If this value moves, an unchanged programme no longer agrees with the print in its file, and
    // the next save would rewrite items that had not changed. The print takes in the recipients
    // and the zone as well as the properties.
    EXPECT_EQ(vdir::IcsDocument::fingerprintOf(puts, to, vdir::Zone::japan()),
              QStringLiteral("53df14ed56133a136782d620f2fdd84d"));
    EXPECT_EQ(puts.find(QStringLiteral("NoSuchProperty")), nullptr);
    puts.clear();
    EXPECT_EQ(puts.find(QStringLiteral("Subject")), nullptr);
}

namespace {

// Pieces of the texts a listing can hold, the awkward ones first: what libical escapes or
// folds, multi-byte and four-byte UTF-8 that a fold must not split, and ordinary text.
const char* const kTextPieces[] = {
    ",",          ";",      "\\",         "\n",
    "\r\n",       ":",      "\"",         "'",
    " ",          "  ",     "\t",         "a,b;c\\d",
    "ニュース",   "、",     "：",         "出演：山田、鈴木",
    "🎬",          "𠮷野家", "ＮＨＫ総合", "x",
    "News 7",     "Ｎ",     "ｱｲｳ",        "é",
    "ß",          "<b>",    "&amp;",      "http://example.jp/a?b=c&d=e",
    "=",          "^",      "~",          "0",
    "1234567890", "TRUE",   "mailto:",
};

QString randomText(QRandomGenerator& rng, int maxPieces) {
    QString s;
    // From 0 to maxPieces pieces, as the upper bound of bounded() is exclusive; empty texts are
    // meant to occur.
    const int n = static_cast<int>(rng.bounded(maxPieces + 1));
    for (int i = 0; i < n; ++i)
        s += QString::fromUtf8(kTextPieces[rng.bounded(static_cast<int>(std::size(kTextPieces)))]);
    return s;
}

// Lengths around the 75 octets where libical folds, in one- to four-byte characters.
QString textOfLength(QRandomGenerator& rng) {
    const char* const units[] = {"a", "é", "あ", "🎬", ",", " ", ";"};
    QString s;
    // Between 40 and 159 bytes, so texts end before, at and after the first fold and some need a
    // second one. The loop measures UTF-8 bytes because folding counts octets, and may overshoot
    // by up to three.
    const int target = 40 + static_cast<int>(rng.bounded(120));
    while (s.toUtf8().size() < target)
        s += QString::fromUtf8(units[rng.bounded(static_cast<int>(std::size(units)))]);
    return s;
}

double randomStart(QRandomGenerator& rng) {
    double day = 0;
    // Days stop at 28, which exists in each month, so the result of the encoding needs no check.
    // The years run from 1990 to 2049.
    dt::tryEncodeDate(1990 + static_cast<int>(rng.bounded(60)), 1 + static_cast<int>(rng.bounded(12)),
                      1 + static_cast<int>(rng.bounded(28)), day);
    return day + dt::encodeTime(static_cast<int>(rng.bounded(24)), static_cast<int>(rng.bounded(60)),
                                static_cast<int>(rng.bounded(60)));
}

vdir::Puts randomPuts(QRandomGenerator& rng) {
    vdir::Puts puts;
    // One text in four is built for the fold length; the others are up to six joined pieces.
    const auto text = [&] { return rng.bounded(4) == 0 ? textOfLength(rng) : randomText(rng, 6); };
    // True four times in five, so most properties are set while each is also missing now and then.
    // The values hang on the order of the draws: a new one in the middle changes every later case
    // of the seed.
    const auto maybe = [&] { return rng.bounded(5) != 0; };
    if (maybe()) puts.set(QStringLiteral("Subject"), AutoValue(text()));
    if (maybe()) puts.set(QStringLiteral("Location"), AutoValue(text()));
    // The line break in the middle means that a body, when set, is never empty, and may hold
    // blanks or line breaks next to it.
    if (maybe()) puts.set(QStringLiteral("Body"), AutoValue(text() + QStringLiteral("\r\n") + text()));
    if (maybe()) puts.set(QStringLiteral("Start"), AutoValue::dateTime(randomStart(rng)));
    // Chosen around the borders: none at all, one minute, either side of an hour, 1439 and 1440
    // around a day, and 3 * 1440 + 7 = 4327 for days with a rest.
    const int minutes[] = {0, 1, 30, 59, 60, 90, 24 * 60 - 1, 24 * 60, 3 * 24 * 60 + 7};
    if (maybe())
        puts.set(QStringLiteral("Duration"),
                 AutoValue(QString::number(minutes[rng.bounded(static_cast<int>(std::size(minutes)))])));
    if (rng.bounded(4) == 0) puts.set(QStringLiteral("AllDayEvent"), AutoValue(rng.bounded(2) == 0));
    if (maybe()) puts.set(QStringLiteral("ReminderSet"), AutoValue(rng.bounded(2) == 0));
    // Up to 2999 minutes, a little over two days, so triggers with days, hours and minutes all
    // occur.
    if (maybe())
        puts.set(QStringLiteral("ReminderMinutesBeforeStart"),
                 AutoValue(static_cast<int>(rng.bounded(3000))));
    if (maybe()) puts.set(QStringLiteral("BusyStatus"), AutoValue(static_cast<int>(rng.bounded(4))));
    if (maybe()) puts.set(QStringLiteral("Importance"), AutoValue(static_cast<int>(rng.bounded(3))));
    if (maybe()) puts.set(QStringLiteral("MeetingStatus"), AutoValue(rng.bounded(2) == 0 ? 0 : 5));
    if (maybe()) puts.set(QStringLiteral("BillingInformation"), AutoValue(text()));
    if (maybe()) puts.set(QStringLiteral("Mileage"), AutoValue(text()));
    if (maybe()) puts.set(QStringLiteral("NetMeetingServer"), AutoValue(text()));
    if (maybe()) puts.set(QStringLiteral("ReminderSoundFile"), AutoValue(text()));
    if (maybe()) puts.set(QStringLiteral("ReminderOverrideDefault"), AutoValue(rng.bounded(2) == 0));
    if (maybe()) puts.set(QStringLiteral("ResponseRequested"), AutoValue(rng.bounded(2) == 0));
    if (maybe()) puts.set(QStringLiteral("NetMeetingType"), AutoValue(static_cast<int>(rng.bounded(3))));
    if (maybe()) puts.set(QStringLiteral("NetMeetingAutoStart"), AutoValue::dateTime(randomStart(rng)));
    return puts;
}

std::vector<vdir::IcsDocument::Recipient> randomRecipients(QRandomGenerator& rng) {
    std::vector<vdir::IcsDocument::Recipient> out;
    // Three items in four have no recipients, the rest have one to three.
    const int n = rng.bounded(4) == 0 ? static_cast<int>(rng.bounded(3)) + 1 : 0;
    for (int i = 0; i < n; ++i) {
        QString t = randomText(rng, 3).trimmed();
        // Pieces of blanks and line breaks alone trim to nothing, so a name is put in to keep
        // recipients from being empty.
        if (t.isEmpty()) t = QStringLiteral("山田");
        if (rng.bounded(2) == 0) t += QStringLiteral("@example.jp");
        out.push_back({t, 1 + static_cast<int>(rng.bounded(3))});
    }
    return out;
}

// Applies puts the way a save does; false when the provider refuses them (a moment of no start).
bool applyAsSave(vdir::IcsDocument& doc, const vdir::Puts& puts,
                 const std::vector<vdir::IcsDocument::Recipient>& to, bool isNew, QRandomGenerator& rng) {
    try {
        // Another exception type is not caught and fails the test. After a refused second save the
        // caller goes on writing doc, so a refusal must leave it in a state that can be written.
        doc.apply(puts, to, isNew, 946684800.0 + static_cast<double>(rng.bounded(1u << 30)));
    } catch (const AutomationError&) {
        return false;
    }
    return true;
}

} // namespace

// The provider writes its calendars itself for speed; libical's own writer stays the reference,
// over new items, items saved again, and items read back from their files and other programs'.
TEST(VdirCalendar, CalendarFilesAreByteForByteWhatLibicalWritesForEveryKindOfProgramme) {
    QRandomGenerator rng(20001201);
    const vdir::Zone zones[] = {vdir::Zone::japan(), vdir::Zone::named(QString()),
                                vdir::Zone::named(QStringLiteral("America/New_York")),
                                vdir::Zone::named(QStringLiteral("Mars/Olympus_Mons"))};
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        // Three rounds in four use Japanese time and the fourth draws from all four zones, so
        // about 13 in 16 are Japanese and the rest cover the odd zones.
        const vdir::Zone& zone = zones[round % 4 == 3 ? rng.bounded(4) : 0];
        auto doc = vdir::IcsDocument::create(QStringLiteral("uid-%1").arg(round), zone);
        if (!applyAsSave(*doc, randomPuts(rng), randomRecipients(rng), true, rng)) continue;
        // A new item is written from its fields, its tree made only when asked for.
        const std::vector<vdir::EventKey> keysAsWritten = doc->keys();
        const QByteArray asWritten = doc->bytes();
        ASSERT_EQ(asWritten.toStdString(), doc->libicalBytes().toStdString()) << "new item, round " << round;
        ASSERT_EQ(doc->bytes(), asWritten) << "the tree made later, round " << round;
        const std::vector<vdir::EventKey> keysOfTree = doc->keys();
        // The sizes are asserted first because the loop indexes both lists.
        ASSERT_EQ(keysAsWritten.size(), keysOfTree.size()) << round;
        for (size_t k = 0; k < keysOfTree.size(); ++k) {
            // The index is filled from these keys, so an item just written and the same item read
            // from its file must give the same title, start and print.
            EXPECT_EQ(keysAsWritten[k].subject, keysOfTree[k].subject);
            EXPECT_EQ(keysAsWritten[k].startText, keysOfTree[k].startText);
            EXPECT_EQ(keysAsWritten[k].fingerprint, keysOfTree[k].fingerprint);
        }
        ++compared;
        // Saved again in the same run, then read back from its file and saved once more.
        if (applyAsSave(*doc, randomPuts(rng), randomRecipients(rng), false, rng)) {
            ASSERT_EQ(doc->bytes().toStdString(), doc->libicalBytes().toStdString())
                << "saved again, round " << round;
        }
        const QByteArray file = doc->bytes();
        const std::vector<vdir::EventKey> keys = vdir::readEventKeys(file, zone);
        // No key means no event that could be picked out of the file, so there is nothing to parse
        // or save again.
        if (keys.empty()) continue;
        auto read = vdir::IcsDocument::parse(file, keys.front(), zone);
        ASSERT_TRUE(read) << file.constData();
        ASSERT_EQ(read->bytes().toStdString(), read->libicalBytes().toStdString())
            << "read back, round " << round;
        // The third state: a document that came from bytes and is then updated, as happens when a
        // later run saves a changed programme.
        if (applyAsSave(*read, randomPuts(rng), randomRecipients(rng), false, rng)) {
            ASSERT_EQ(read->bytes().toStdString(), read->libicalBytes().toStdString())
                << "read back and saved, round " << round;
        }
    }
    // Rounds refused at the start are skipped, so this guards against a loop that passes because
    // it compared almost nothing.
    EXPECT_GT(compared, 2000);

    // Other programs' files, with what Plumora never writes itself.
    const QByteArray foreign[] = {
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nX-WR-CALNAME:録画;予定\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:f1\r\nDTSTAMP:20001201T000000Z\r\nSUMMARY;LANGUAGE=ja:ニュース\r\n"
        "DTSTART;TZID=Asia/Tokyo:20001201T190000\r\nDTEND;VALUE=DATE-TIME;TZID=Asia/Tokyo:20001201T200000\r\n"
        "CATEGORIES:録画,ニュース\r\nx-lower-case:value\r\nX-EMPTY:\r\nX-QUOTED;X-P=\"a:b\":c\r\n"
        "RRULE:FREQ=WEEKLY;BYDAY=MO\r\nEXDATE;VALUE=DATE:20001208\r\nATTACH:http://example.jp/a\r\n"
        "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER;RELATED=END:-PT10M\r\nEND:VALARM\r\n"
        "BEGIN:X-OTHER\r\nX-A:b\r\nEND:X-OTHER\r\nEND:VEVENT\r\n"
        "BEGIN:VTODO\r\nUID:t\r\nSUMMARY:todo\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\nBEGIN:VEVENT\r\nUID:f2\r\n"
        "SUMMARY:終日\r\nDTSTART;VALUE=DATE:20001201\r\nDTEND;VALUE=DATE:20001202\r\nSEQUENCE:7\r\n"
        "DESCRIPTION:とても長い説明がここに入ります。とても長い説明がここに入ります。とても長い説明がここに"
        "入ります。\r\nLOCATION:Room 1\\, 2F\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
    };
    for (const QByteArray& bytes : foreign) {
        for (const vdir::Zone& zone : zones) {
            const std::vector<vdir::EventKey> keys = vdir::readEventKeys(bytes, zone);
            ASSERT_FALSE(keys.empty()) << bytes.constData();
            auto doc = vdir::IcsDocument::parse(bytes, keys.front(), zone);
            ASSERT_TRUE(doc);
            // Checked before any save, so a difference here lies in reading and writing alone.
            EXPECT_EQ(doc->bytes().toStdString(), doc->libicalBytes().toStdString());
            // The saves pile up on one document: each starts from the result of the one before,
            // which brings out properties that are added twice or left behind.
            for (int i = 0; i < 20; ++i) {
                if (applyAsSave(*doc, randomPuts(rng), randomRecipients(rng), false, rng)) {
                    ASSERT_EQ(doc->bytes().toStdString(), doc->libicalBytes().toStdString()) << i;
                }
            }
        }
    }
}
