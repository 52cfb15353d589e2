#include "search/ListingSearch.h"

#include "data/Areas.h"
#include "data/CsvFile.h"
#include "data/qNString.h"

#include <QFileInfo>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>

namespace {

constexpr int kStation = 0, kStart = 1, kEnd = 2, kTitle = 3, kDetail = 4;

TCSVFlags dayFileFlags() {
    return TCSVFlags{coDelimi, coDelStr, coLTrim, coRTrim, coAutoLoad, coStrData, co24Time, coYYYYDate};
}

const std::string kSeparator = ",";
const std::string kQuote = "\"";

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

bool isBoundary(char c) {
    return c == ',' || isLineEnd(c);
}

// Sixteen bytes at a time: the machine's vector registers test every byte at once.
using Bytes16 = char __attribute__((vector_size(16)));

Bytes16 load16(const char* p) {
    Bytes16 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Whether a quote stands inside a field's text rather than at one of its ends. Only then can a
// field read from a line hold a text that the line's bytes do not hold in one piece; a quote is
// never the second byte of a double-byte character, nor is a ",".
bool hasInnerQuote(std::string_view bytes) {
    const char* p = bytes.data();
    const size_t n = bytes.size();
    const auto innerAt = [&](size_t i) {
        return p[i] == '"' && (i > 0 && !isBoundary(p[i - 1])) && (i + 1 < n && !isBoundary(p[i + 1]));
    };
    if (n < 3) return false;
    size_t i = 1;
    for (; i + 17 <= n; i += 16) {
        const Bytes16 v = load16(p + i), before = load16(p + i - 1), after = load16(p + i + 1);
        const Bytes16 boundaryBefore = (before == ',') | (before == '\r') | (before == '\n');
        const Bytes16 boundaryAfter = (after == ',') | (after == '\r') | (after == '\n');
        const Bytes16 inner = (v == '"') & ~boundaryBefore & ~boundaryAfter;
        std::uint64_t w[2];
        std::memcpy(w, &inner, sizeof w);
        if (w[0] | w[1]) return true;
    }
    for (; i < n; ++i)
        if (innerAt(i)) return true;
    return false;
}

// The day-file path's schema file, which the CSV engine would read the fields from.
QString schemaPathOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? path.left(dot) : path) + QStringLiteral(".SCH");
}

bool readWhole(const QString& path, std::string& out) {
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) return false;
    out.clear();
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

std::string SearchTestKeyword(const std::string& keyword) {
    return ToUniCase(TrimBlanks(keyword));
}

bool SearchMatches(const std::string& testKeyword, int field, const std::string& title,
                   const std::string& detail) {
    if (testKeyword.empty()) return false;
    return PosFrom(title, testKeyword, 1) > 0 || (field == 1 && PosFrom(detail, testKeyword, 1) > 0);
}

int SearchProgress(int dayIndex, int dayCount) {
    return (dayIndex + 1) * 100 / (dayCount + 1);
}

bool ListingSearch::run(const SearchRequest& r) {
    m_keys.clear();
    const std::string keyword = SearchTestKeyword(r.keyword);
    const double first = std::floor(r.firstDay), last = std::floor(r.lastDay);
    const int days = last < first ? 0 : static_cast<int>(last - first) + 1;
    const auto stop = [this] { return cancelled && cancelled(); };
    for (int i = 0; i < days; ++i) {
        if (stop()) return false;
        const double day = first + i;
        for (int area = 0; area < areas::kAreaCount; ++area) {
            if (stop()) return false;
            if (!r.areas[static_cast<size_t>(area)]) continue;
            if (progress) progress(SearchProgress(i, days));
            // An empty keyword finds nothing, so no file needs reading for it.
            if (!keyword.empty()) {
                const QString path = areas::dayFile(r.dataPath, area, day);
                if (QFileInfo(path).isFile()) scanDayFile(path, keyword, r.field);
            }
            if (pump) pump();
        }
        if (pump) pump();
    }
    return true;
}

void ListingSearch::offer(const std::vector<std::string>& fields) {
    static const std::string none;
    const auto at = [&](int k) -> const std::string& {
        return static_cast<size_t>(k) < fields.size() ? fields[static_cast<size_t>(k)] : none;
    };
    if (!m_keys.insert(at(kStart) + at(kStation)).second) return;
    if (found) found(SearchHit{at(kStation), at(kStart), at(kEnd), at(kTitle), at(kDetail)});
}

void ListingSearch::scanLine(std::string_view line, const std::string& keyword, int field) {
    if (line.empty()) return;
    TCsvFile::SplitLine(line, kSeparator, kQuote, dayFileFlags(), m_fields, kQuote);
    static const std::string none;
    const std::string& title = m_fields.size() > kTitle ? m_fields[kTitle] : none;
    const std::string& detail = m_fields.size() > kDetail ? m_fields[kDetail] : none;
    if (SearchMatches(keyword, field, title, detail)) offer(m_fields);
    if (pump) pump();
}

bool ListingSearch::scanDayFile(const QString& path, const std::string& keyword, int field) {
    // A schema file beside the day file decides its fields: the engine reads it as it would.
    if (QFileInfo::exists(schemaPathOf(path))) return scanWithEngine(path, keyword, field);
    if (!readWhole(path, m_buffer)) return false;
    ++m_filesRead;
    std::string_view bytes(m_buffer);
    // The engine drops an end-of-file mark at the very end.
    if (!bytes.empty() && bytes.back() == '\x1A') bytes.remove_suffix(1);
    try {
        const bool exact = keyword.find_first_of(",\"") == std::string::npos && !hasInnerQuote(bytes);
        if (!exact) {
            // Every line read as the engine splits them.
            size_t start = 0;
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (!isLineEnd(bytes[i])) continue;
                scanLine(bytes.substr(start, i - start), keyword, field);
                if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
                start = i + 1;
            }
            if (start < bytes.size()) scanLine(bytes.substr(start), keyword, field);
            return true;
        }
        // Every field's text stands in one piece in its line, so only lines that hold the
        // keyword's bytes somewhere can match: those are found as grep finds them.
        const char* base = bytes.data();
        const size_t n = bytes.size();
        size_t pos = 0;
        while (pos < n) {
            const void* hit = memmem(base + pos, n - pos, keyword.data(), keyword.size());
            if (!hit) break;
            const size_t h = static_cast<size_t>(static_cast<const char*>(hit) - base);
            size_t lineStart = h;
            while (lineStart > pos && !isLineEnd(base[lineStart - 1]))
                --lineStart;
            size_t lineEnd = h;
            while (lineEnd < n && !isLineEnd(base[lineEnd]))
                ++lineEnd;
            scanLine(bytes.substr(lineStart, lineEnd - lineStart), keyword, field);
            pos = lineEnd;
        }
    } catch (const std::exception&) {
        // What was found before stays; the search goes on with the next file.
    }
    return true;
}

bool ListingSearch::scanWithEngine(const QString& path, const std::string& keyword, int field) {
    TCsvFile csv;
    csv.setSeparator(kSeparator);
    csv.setDelimiter(kQuote);
    csv.setCSVFlags(dayFileFlags());
    try {
        csv.LoadFromFile(path);
    } catch (const std::exception&) {
        return false;
    }
    ++m_filesRead;
    try {
        const int n = csv.RecordCount();
        for (int r = 0; r < n; ++r) {
            std::vector<std::string> fields;
            for (int k = 0; k <= kDetail && k < csv.FieldCount(); ++k)
                fields.push_back(csv.GetText(k, r));
            fields.resize(kDetail + 1);
            if (SearchMatches(keyword, field, fields[kTitle], fields[kDetail])) offer(fields);
            if (pump) pump();
        }
    } catch (const std::exception&) {
    }
    return true;
}
