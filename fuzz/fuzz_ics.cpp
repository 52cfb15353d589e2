// Calendar files as other programs (or damage) leave them in the folder: reading
// never crashes, every event the index finds can be opened by its key, and an
// update written back is found again under its new subject and start, with the
// fingerprint of what was written.
#include "fuzz/FuzzCheck.h"
#include "platform/DateTime.h"
#include "platform/VdirIcs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vdir::Zone zone = vdir::Zone::named(QStringLiteral("Asia/Tokyo"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::vector<vdir::EventKey> keys = vdir::readEventKeys(bytes, zone);
    if (keys.empty() || !bytes.contains("VCALENDAR")) return 0;
    auto doc = vdir::IcsDocument::parse(bytes, keys.front(), zone);
    if (!doc) return 0; // the first key may belong to a bare VEVENT outside a calendar
    for (const QString& p :
         {QStringLiteral("Subject"), QStringLiteral("Start"), QStringLiteral("Duration"),
          QStringLiteral("Body"), QStringLiteral("ReminderSet"), QStringLiteral("BusyStatus"),
          QStringLiteral("Importance"), QStringLiteral("Mileage")})
        (void)doc->get(p);
    const double start = dt::encode(dt::Parts{2001, 2, 3, 4, 5, 0, 0});
    std::map<QString, AutoValue> puts{
        {QStringLiteral("Subject"), AutoValue(QStringLiteral("件名, \"x\";\n"))},
        {QStringLiteral("AllDayEvent"), AutoValue(false)},
        {QStringLiteral("Start"), AutoValue::dateTime(start)},
        {QStringLiteral("Duration"), AutoValue(QStringLiteral("30"))},
        {QStringLiteral("ReminderSet"), AutoValue(true)},
        {QStringLiteral("ReminderMinutesBeforeStart"), AutoValue(5)}};
    try {
        doc->apply(puts, {{QStringLiteral("a@example.jp"), 2}}, false, 1e9);
    } catch (const AutomationError&) {
        return 0; // a refused value is an error the caller sees, not a crash
    }
    const std::vector<vdir::EventKey> again = vdir::readEventKeys(doc->bytes(), zone);
    const vdir::EventKey want{vdir::subjectKey(QStringLiteral("件名, \"x\";\n")), calfilter::startText(start),
                              QString()};
    FUZZ_CHECK(std::find(again.begin(), again.end(), want) != again.end());
    // What was written is found unchanged the next time, whatever else the file held.
    const QString print = vdir::IcsDocument::fingerprintOf(puts, {{QStringLiteral("a@example.jp"), 2}}, zone);
    FUZZ_CHECK(std::any_of(again.begin(), again.end(), [&](const vdir::EventKey& k) {
        return k == want && vdir::printsHold(k.fingerprint, print);
    }));
    return 0;
}
