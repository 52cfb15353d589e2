/*
 * Holds the day file's layout in both directions: engine settings for each kind of reader, fields
 * into a programme record, and a record back into a line. An end time of 0 is written as an empty
 * field, which readRecord later turns into the start time.
 */
#include "data/DayFile.h"

#include "platform/DateTime.h"

#include <cstdio>

namespace dayFile {

TCSVFlags engineFlags(Reader reader) {
    switch (reader) {
    case Reader::Listing:
        return {coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData, co24Time, coYYYYDate};
    case Reader::Analysis:
    case Reader::Export:
        return {coDelimi, coDelStr, coLTrim, coRTrim, coStrData};
    case Reader::Sort:
        return {coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData};
    }
    return {};
}

void setUpEngine(TCsvFile& engine, Reader reader) {
    engine.setSeparator(",");
    engine.setDelimiter("\"");
    engine.setCSVFlags(engineFlags(reader));
}

std::string timeText(double t) {
    return dt::formatYmdHn(t);
}

bool parseTime(std::string_view text, double& t) {
    return dt::parseYmdHn(text, t, '/');
}

// The result refers into fields or to the shared empty string, so it must not outlive fields.
const std::string& field(const std::vector<std::string>& fields, Column column) {
    static const std::string empty;
    const size_t i = static_cast<size_t>(column);
    return i < fields.size() ? fields[i] : empty;
}

bool readRecord(const std::vector<std::string>& fields, TPlumorale& out) {
    // Parsed into a local first, so out stays untouched when the line is refused.
    double start = 0;
    if (!parseTime(field(fields, StartTime), start)) return false;
    out.StartTime = start;
    if (!parseTime(field(fields, EndTime), out.EndTime)) out.EndTime = start;
    out.Station = field(fields, Station);
    out.Title = field(fields, Title);
    out.Detail = field(fields, Detail);
    return true;
}

void appendLine(std::string& out, const TPlumorale& p, int seqNo) {
    char seq[16];
    // Pads with zeros, so 42 becomes 000042; a longer number is written in full, and 16 bytes hold
    // any 32-bit int.
    std::snprintf(seq, sizeof seq, "%6.6d", seqNo);
    out += csvFieldText(p.Station);
    out += ',';
    out += timeText(p.StartTime);
    out += ',';
    if (p.EndTime != 0) out += timeText(p.EndTime);
    out += ',';
    out += csvFieldText(p.Title);
    out += ',';
    out += csvFieldText(p.Detail);
    out += ',';
    out += seq;
    out += "\r\n";
}

} // namespace dayFile
