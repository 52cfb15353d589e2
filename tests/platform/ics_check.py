"""Reads .ics files with python3-icalendar, as another calendar program would,
and prints what it found in each event as one JSON object per file."""
import json
import sys

import icalendar


def text(v):
    return None if v is None else str(v)


def main():
    out = []
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            cal = icalendar.Calendar.from_ical(f.read())
        events = []
        for ev in cal.walk("VEVENT"):
            alarms = [{"action": text(a.get("ACTION")), "trigger": str(a.decoded("TRIGGER")),
                       "description": text(a.get("DESCRIPTION"))} for a in ev.walk("VALARM")]
            attendees = ev.get("ATTENDEE", [])
            if not isinstance(attendees, list):
                attendees = [attendees]
            events.append({
                "uid": text(ev.get("UID")),
                "summary": text(ev.get("SUMMARY")),
                "location": text(ev.get("LOCATION")),
                "description": text(ev.get("DESCRIPTION")),
                "start": ev.decoded("DTSTART").isoformat(),
                "end": ev.decoded("DTEND").isoformat() if "DTEND" in ev else None,
                "transp": text(ev.get("TRANSP")),
                "priority": text(ev.get("PRIORITY")),
                "alarms": alarms,
                "attendees": [[str(a), text(a.params.get("ROLE"))] for a in attendees],
                "categories": text(ev.get("CATEGORIES").to_ical().decode()) if "CATEGORIES" in ev else None,
            })
        out.append({"file": path, "events": events})
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
