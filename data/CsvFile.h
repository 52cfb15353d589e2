// TCsvFile: the one reader and writer of comma-separated (and fixed-width)
// Shift-JIS text files: day files, grid files and the tables built from them.
//
// Texts are Shift-JIS byte strings (std::string); lengths count bytes.
// Cells are addressed (ACol, ARow), field index and record index, both from 0.
// Check failures and platform failures are thrown as ECsvError.
// The events are std::function members (no Qt signals), so an engine can live
// on any thread without an event loop. An engine is used by one thread at a time.
#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class Clock;
class QCollator;
namespace csvIni {
class IniFile;
}
namespace csvSort {
class KeyedRanks;
}
class TCsvFile;

// What the engine throws. The message is kept as the Shift-JIS bytes the
// program shows and as a QString; what() gives UTF-8.
class ECsvError : public std::exception {
public:
    enum class Kind {
        Range,     // a cell, field index, field type or value check failed (the Japanese messages)
        Convert,   // a text is not a number or date where one is read
        File,      // a file could not be opened, read or written
        ListIndex, // a record list with too few items, or a bad index for ExchangeRecords
    };
    ECsvError(Kind kind, std::string sjisMessage);
    Kind kind() const { return m_kind; }
    const std::string& sjis() const { return m_sjis; } // the message as Shift-JIS bytes
    QString text() const { return m_text; }            // the message as shown in widgets
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    Kind m_kind;
    std::string m_sjis;
    QString m_text;
    std::string m_utf8;
};

// Behaviour switches; the bit numbers are those of the stored set value.
enum TCSVFlag : int {
    coDelimi = 0,   // a quote character toggles a quoted section where separators do not split
    coDelStr = 1,   // every character of DelStr is removed from fields that are read
    coLTrim = 2,    // leading blanks (<= 0x20, full-width blank) removed from delimited fields read
    coRTrim = 3,    // trailing blanks removed from delimited fields read
    coJustNum = 4,  // numeric fields with "." read as the shortest text of their value
    coAutoLoad = 5, // loading a file takes the fields from its .SCH schema file when there is one
    coStrData = 6,  // lines mode: records stay text lines (every instance of the program)
    co24Time = 7,   // times formatted hh:mm:ss (else with AM/PM); default sizes of time fields
    coYYYYDate = 8, // dates formatted with a four-digit year; default sizes of date fields
    coFixed = 9,    // fixed-width file: fields cut by Position and Size (set only by a schema file)
};

// A set of TCSVFlag, with the set value as the sum of 2^bit.
class TCSVFlags {
public:
    constexpr TCSVFlags() = default;
    constexpr TCSVFlags(std::initializer_list<TCSVFlag> flags) {
        for (TCSVFlag f : flags)
            m_bits |= bit(f);
    }
    static constexpr TCSVFlags fromValue(unsigned value) {
        TCSVFlags s;
        s.m_bits = value & 0x3FFu;
        return s;
    }
    constexpr unsigned value() const { return m_bits; }
    constexpr bool has(TCSVFlag f) const { return (m_bits & bit(f)) != 0; }
    constexpr TCSVFlags with(TCSVFlag f) const { return fromValue(m_bits | bit(f)); }
    constexpr TCSVFlags without(TCSVFlag f) const { return fromValue(m_bits & ~bit(f)); }
    constexpr TCSVFlags set(TCSVFlag f, bool on) const { return on ? with(f) : without(f); }
    friend constexpr bool operator==(TCSVFlags a, TCSVFlags b) { return a.m_bits == b.m_bits; }

private:
    static constexpr unsigned bit(TCSVFlag f) { return 1u << static_cast<unsigned>(f); }
    unsigned m_bits = 0;
};

// Data type of a field. The order matters: the inference keeps the lowest code met.
enum TDatType : std::uint8_t {
    dtChar = 0,      // text
    dtBool = 1,      // T / F
    dtLongInt = 2,   // signed 32-bit integer
    dtNumber = 3,    // signed 16-bit integer
    dtFloat = 4,     // decimal number with a fraction
    dtDate = 5,      // date with the engine's date separator
    dtTime = 6,      // h:m:s, optionally AM/PM
    dtTimeStamp = 7, // date, blank, time
};

// "Char", "Bool", "LongInt", "Number", "Float", "Date", "Time", "TimeStamp".
std::string DatTypeName(TDatType type);

// One typed-mode value: empty slot, text, bool, 32-bit, 16-bit, extended float, date-time.
using CsvValue =
    std::variant<std::monostate, std::string, bool, std::int32_t, std::int16_t, long double, double>;

// Descriptor of one field.
struct TFieldState {
    TDatType DatType = dtChar;
    std::uint16_t Size = 0;       // width in bytes; at least 1 after analysis
    std::uint8_t Decimals = 0;    // decimals of a dtFloat field, else 0
    std::uint16_t Position = 0;   // offset in a fixed-width line, from 0
    std::vector<CsvValue> Values; // one per record, typed mode only
};

// Called at the end of every field read (OnGetText) or before a field is written
// (OnSetText); the handler may change Text.
using TDataEvent = std::function<void(TCsvFile& Sender, int ACol, int ARow, const TFieldState& FieldState,
                                      std::string& Text)>;

enum class DateKind { Date, Time };

class TCsvFile {
public:
    // Defaults: flags coDelimi, coDelStr, coAutoLoad, co24Time, coYYYYDate (419), DelStr,
    // Delimiter "\"", Separator ",", DateSeparat '.'. clock gives the current century for
    // two-digit years (the system clock when null; it must outlive the engine).
    explicit TCsvFile(Clock* clock = nullptr);
    ~TCsvFile();
    TCsvFile(const TCsvFile&) = delete;
    TCsvFile& operator=(const TCsvFile&) = delete;

    // ---- properties ----
    TCSVFlags CSVFlags() const { return m_flags; }
    // Keeps the current coFixed always, and the current coStrData while FieldCount() > 0.
    void setCSVFlags(TCSVFlags flags);
    const std::string& DelStr() const { return m_delStr; }
    void setDelStr(const std::string& s) { m_delStr = s; }
    const std::string& Delimiter() const { return m_delimiter; }
    void setDelimiter(const std::string& s); // empty stores "\""
    const std::string& Separator() const { return m_separator; }
    void setSeparator(const std::string& s); // empty stores ","
    char DateSeparat() const { return m_dateSeparat; }
    void setDateSeparat(char c) { m_dateSeparat = c; }
    TDataEvent OnGetText; // end of every field read (GetText, field-by-field GetRecord, sort keys, saving)
    TDataEvent OnSetText; // before a changed field is written (not for SetText's own comparison read)

    // ---- state ----
    const QString& FileName() const { return m_fileName; }            // last file read by LoadFromFile
    const std::vector<std::string>& Lines() const { return m_lines; } // the lines as held (lines mode)
    const std::vector<std::string>& FieldNames() const { return m_names; }
    bool isTypedMode() const { return m_typed; }

    // ---- operations ----
    // ClearFields, drop the lines, FileName := "".
    void Close();
    // Reads the file (unless name equals FileName) and builds the fields (schema or inference).
    void LoadFromFile(const QString& name);
    // LoadFromFile of a file holding bytes, without the file: the lines split as a file's are,
    // FileName empty (so no schema file), the fields inferred.
    void LoadFromText(std::string_view bytes);
    // LoadFromFile of a file called name holding bytes beside a schema file holding schema (empty:
    // no schema file), without either file; FileName stays empty.
    void LoadFromText(std::string_view bytes, std::string_view schema, const QString& name);
    int RecordCount() const; // lines (lines mode) or values of field 0 (typed mode)
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    // The field's text: parsed from its line (lines mode) or the stored value formatted (typed mode).
    std::string GetText(int ACol, int ARow);
    // Changes one field; nothing happens when the text is the one the field reads.
    void SetText(int ACol, int ARow, const std::string& text);
    // The texts of one record; the list belongs to the engine, valid until the next call.
    const std::vector<std::string>& GetRecord(int ARow);
    // SetText for every field k with item k (needs at least FieldCount() items).
    void SetRecord(int ARow, const std::vector<std::string>& list);
    // Appends an empty record and returns its index.
    int AddRecord();
    // Appends a record, then SetRecord(index, list); returns the index.
    int AddRecord(const std::vector<std::string>& list);
    void DeleteRecord(int ARow);                // after the cell check (0, ARow)
    void ExchangeRecords(int ARow1, int ARow2); // a bad index raises ECsvError::Kind::ListIndex
    // Keys: ±(field index + 1), positive ascending, negative descending; the first decides.
    // The order is exactly that of the engine's selection sort (not stable). A failing key
    // check or value conversion raises before anything is moved.
    void Sort(const std::vector<int>& keys);
    // The arrangement Sort(keys) leaves for count records whose key fields are all text (dtChar)
    // and read text(col, row), worked out with this engine's collation: result[p] is the record
    // that ends at position p. For callers that hold a table's texts themselves.
    std::vector<int> TextSortOrder(int count, const std::function<const std::string&(int, int)>& text,
                                   const std::vector<int>& keys);
    // WriteFile(name, 0, RecordCount() - 1, no schema, delimited unless coFixed).
    int SaveToFile(const QString& name);
    // The bytes SaveToFile writes, without a file ("" when there are no records).
    std::string SaveToText();
    // Writes records first..last as CR LF lines (dtChar quoted); optionally the schema file.
    // Returns the number of lines written; 0 and the file untouched when there is nothing to write.
    int WriteFile(const QString& name, int first, int last, bool writeSchema, bool delimited);

    // ---- reading without an engine ----
    // The lines of bytes as LoadFromText splits them (CR LF, CR or LF; a final end-of-file mark
    // dropped), as views into bytes.
    static std::vector<std::string_view> TextLineViews(std::string_view bytes);
    // The number of fields of line as SplitLine splits it (separator ",", delimiter and DelStr a
    // double quote), and the first `want` of them, finished as SplitLine finishes them, in first
    // (fields the line lacks read ""); an empty line has no fields.
    static size_t LeadingFields(std::string_view line, TCSVFlags flags, size_t want,
                                std::vector<std::string>& first);
    // The records that LoadFromText(bytes) and GetRecord would give an engine with these flags,
    // separator ",", delimiter and DelStr a double quote (the engine's own defaults), read in one
    // pass without the engine. True when the engine would infer exactly fieldCount fields, every
    // one text (dtChar), with the lines kept as text (coStrData); false otherwise, and for flags
    // this reading does not cover (no coDelimi, coJustNum, coFixed): rows is then unspecified.
    static bool ReadTextRows(std::string_view bytes, TCSVFlags flags, int fieldCount,
                             std::vector<std::vector<std::string>>& rows);

    // ---- typed reads ----
    std::int32_t GetInteger(int ACol, int ARow); // dtLongInt / dtNumber
    long double GetFloat(int ACol, int ARow);    // dtFloat
    bool GetBool(int ACol, int ARow);            // dtBool
    double GetDateTime(int ACol, int ARow);      // dtDate / dtTime / dtTimeStamp
    // Sign of value(r1) - value(r2) by the field's type (dtChar: Japanese collation, case-sensitive).
    int CompareRecords(int ACol, int ARow1, int ARow2);
    TFieldState GetFieldState(int ACol) const;

    // ---- fields ----
    // Infers the fields from records 0..lastRecord (below 1: all); returns FieldCount().
    int AnalyzeFields(int lastRecord);
    // Type, Size and Decimals of one text, with this engine's Delimiter and DateSeparat.
    TFieldState AnalyzeText(const std::string& t) const;
    // Reads the fields from the schema file (FileName with ".SCH"); returns the number of names.
    int LoadSchema();
    // Writes the section of FileName into its schema file; returns the number of names.
    int SaveSchema();
    // Drops names, descriptors and typed values, clears coFixed, returns to lines mode.
    void ClearFields();
    // DatTypeName of field k's type followed by k + 1 (Char1, TimeStamp6).
    std::string DefaultFieldName(int ACol) const;
    // The schema path of FileName (extension replaced by ".SCH").
    QString schemaPath() const;

    // ---- dates ----
    // Text to date-time with this engine's DateSeparat, year-month-day order.
    double ParseDateValue(const std::string& t, TDatType type) const;
    // Date-time to text with DateSeparat, coYYYYDate and co24Time (typed mode).
    std::string FormatDateValue(double value, TDatType type) const;

    // ---- line syntax and blanks (Shift-JIS aware) ----
    // The finished text of field index of line, "" when the line has fewer fields.
    static std::string ExtractField(std::string_view line, std::string_view separator, std::string_view quote,
                                    TCSVFlags flags, int index, std::string_view delStr);
    // Empties list (unless the line is empty) and adds every finished field in order.
    static void SplitLine(std::string_view line, std::string_view separator, std::string_view quote,
                          TCSVFlags flags, std::vector<std::string>& list, std::string_view delStr);
    static std::string CsvTrimLeft(std::string_view s);
    static std::string CsvTrimRight(std::string_view s);
    static std::string CsvTrim(std::string_view s);
    // The same trims as views into s.
    static std::string_view CsvTrimLeftView(std::string_view s);
    static std::string_view CsvTrimRightView(std::string_view s);
    // s trimmed; cut before "." (n = 0) or to n decimals (padded with "0"); "" becomes "0".
    static std::string NumberText(std::string_view t, int n);
    // Two numbers each followed by c (date separator, or ':' for time), then a number,
    // optionally a blank and AM/PM.
    static bool IsDateOrTime(std::string_view s, DateKind kind, char dateSeparator);
    // A date, a blank, a time.
    static bool IsTimeStamp(std::string_view s, char dateSeparator);
    // Optional sign, digits, optional fraction and exponent, nothing else; finite.
    static bool isValidNumber(std::string_view s, long double* value = nullptr);
    // The shortest text of a value at 15 significant digits (1.50 -> 1.5, 3.0 -> 3).
    static std::string shortestText(long double v);

private:
    struct RecordSnapshot;
    void checkCell(int ACol, int ARow) const;
    void checkField(int ACol) const;
    [[noreturn]] void typeError(int ACol, const char* what) const;
    // The field as GetText reads it, optionally without the OnGetText call.
    std::string readField(int ACol, int ARow, bool callEvent);
    // Every field of a record as GetText reads it into out, parsing the line once; skipCol is left "".
    void readRecord(int ARow, bool callEvent, std::vector<std::string>& out, int skipCol = -1);
    // The lines of a text as a file's are read: ends at CR LF, CR or LF; a final end-of-file mark dropped.
    static std::vector<std::string> splitTextLines(std::string_view bytes);
    // The bytes of records first..last as WriteFile writes them.
    std::string textOf(int first, int last, bool delimited);
    // LoadSchema from the schema's lines, for the file whose section it reads.
    int schemaFrom(const csvIni::IniFile& ini, const std::string& section);
    void appendDelimited(std::string& line, const std::vector<std::string>& values) const;
    std::string finishRead(int ACol, int ARow, std::string text, bool callEvent);
    std::string joinDelimited(const std::vector<std::string>& values) const;
    std::string joinFixedForWrite(const std::vector<std::string>& values) const;
    void toTypedMode();
    CsvValue convertTyped(int ACol, const std::string& text) const;
    std::string formatTyped(int ACol, const CsvValue& v) const;
    std::int32_t integerOf(const std::string& text) const;
    long double floatOf(const std::string& text) const;
    QCollator& collator() const; // Japanese, case-sensitive; made on first use
    int compareCollated(const std::string& a, const std::string& b) const;
    int currentYear() const;
    RecordSnapshot snapshot(int ARow) const;
    void restore(int ARow, RecordSnapshot&& s);
    void applyOrder(const std::vector<int>& order);
    // Splits the ties of ranks by the collation of text(r), read for the records in needed.
    void refineByText(csvSort::KeyedRanks& ranks, const std::vector<char>& needed,
                      const std::function<std::string_view(int)>& text, bool descending);

    Clock* m_clock;
    TCSVFlags m_flags;
    std::string m_delStr;
    std::string m_delimiter;
    std::string m_separator;
    char m_dateSeparat;
    QString m_fileName;
    std::vector<std::string> m_lines;
    std::vector<TFieldState> m_fields;
    std::vector<std::string> m_names;
    std::vector<std::string> m_record;
    bool m_typed = false;
    bool m_skipRangeCheck = false;
    mutable std::unique_ptr<QCollator> m_collator;
};

// A text as one field of a CSV line that the CSV engine reads back as that text:
// a text holding "," or a double quote is put between double quotes with its
// own double quotes dropped (the engine removes every double quote it reads
// anyway), and a lone lead byte at its end, which would swallow the separator
// after it, is dropped. Used for grid files and for new day-file lines alike.
std::string csvFieldText(std::string_view text);
// The same appended to out.
void appendCsvFieldText(std::string& out, std::string_view text);
