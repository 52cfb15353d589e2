#include "data/CsvFile.h"

#include "platform/SjisText.h"

ECsvError::ECsvError(Kind kind, std::string sjisMessage)
    : m_kind(kind), m_sjis(std::move(sjisMessage)), m_text(sjisToQString(m_sjis)), m_utf8(m_text.toStdString()) {}

std::string DatTypeName(TDatType) { return {}; }

TCsvFile::TCsvFile(Clock* clock)
    : m_clock(clock), m_flags({coDelimi, coDelStr, coAutoLoad, co24Time, coYYYYDate}), m_delStr("\""),
      m_delimiter("\""), m_separator(","), m_dateSeparat('.') {}
TCsvFile::~TCsvFile() = default;
void TCsvFile::setCSVFlags(TCSVFlags flags) { m_flags = flags; }
void TCsvFile::setDelimiter(const std::string& s) { m_delimiter = s.empty() ? "\"" : s; }
void TCsvFile::setSeparator(const std::string& s) { m_separator = s.empty() ? "," : s; }
void TCsvFile::Close() {}
void TCsvFile::LoadFromFile(const QString&) {}
int TCsvFile::RecordCount() const { return 0; }
std::string TCsvFile::GetText(int, int) { return {}; }
void TCsvFile::SetText(int, int, const std::string&) {}
const std::vector<std::string>& TCsvFile::GetRecord(int) { return m_record; }
void TCsvFile::SetRecord(int, const std::vector<std::string>&) {}
int TCsvFile::AddRecord() { return 0; }
int TCsvFile::AddRecord(const std::vector<std::string>&) { return 0; }
void TCsvFile::DeleteRecord(int) {}
void TCsvFile::ExchangeRecords(int, int) {}
void TCsvFile::Sort(const std::vector<int>&) {}
int TCsvFile::SaveToFile(const QString&) { return 0; }
int TCsvFile::WriteFile(const QString&, int, int, bool, bool) { return 0; }
std::int32_t TCsvFile::GetInteger(int, int) { return 0; }
long double TCsvFile::GetFloat(int, int) { return 0; }
bool TCsvFile::GetBool(int, int) { return false; }
double TCsvFile::GetDateTime(int, int) { return 0; }
int TCsvFile::CompareRecords(int, int, int) { return 0; }
TFieldState TCsvFile::GetFieldState(int) const { return {}; }
int TCsvFile::AnalyzeFields(int) { return 0; }
TFieldState TCsvFile::AnalyzeText(const std::string&) const { return {}; }
int TCsvFile::LoadSchema() { return 0; }
int TCsvFile::SaveSchema() { return 0; }
void TCsvFile::ClearFields() {}
std::string TCsvFile::DefaultFieldName(int) const { return {}; }
QString TCsvFile::schemaPath() const { return {}; }
double TCsvFile::ParseDateValue(const std::string&, TDatType) const { return 0; }
std::string TCsvFile::FormatDateValue(double, TDatType) const { return {}; }
std::string TCsvFile::ExtractField(std::string_view, std::string_view, std::string_view, TCSVFlags, int,
                                   std::string_view) {
    return {};
}
void TCsvFile::SplitLine(std::string_view, std::string_view, std::string_view, TCSVFlags, std::vector<std::string>&,
                         std::string_view) {}
std::string TCsvFile::CsvTrimLeft(std::string_view s) { return std::string(s); }
std::string TCsvFile::CsvTrimRight(std::string_view s) { return std::string(s); }
std::string TCsvFile::CsvTrim(std::string_view s) { return std::string(s); }
std::string TCsvFile::NumberText(std::string_view t, int) { return std::string(t); }
bool TCsvFile::IsDateOrTime(std::string_view, TDateKind, char) { return false; }
bool TCsvFile::IsTimeStamp(std::string_view, char) { return false; }
bool TCsvFile::isValidNumber(std::string_view, long double*) { return false; }
std::string TCsvFile::shortestText(long double) { return {}; }
void TCsvFile::checkCell(int, int) const {}
void TCsvFile::checkField(int) const {}
std::string TCsvFile::readField(int, int, bool) { return {}; }
std::string TCsvFile::rawFieldText(int, int) const { return {}; }
std::string TCsvFile::buildLine(int, int, const std::string*, bool, bool) { return {}; }
void TCsvFile::toTypedMode() {}
void TCsvFile::storeTyped(int, int, const std::string&) {}
int TCsvFile::centuryBase() const { return 2000; }
