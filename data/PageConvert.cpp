#include "data/PageConvert.h"

#include "data/JisCode.h"
#include "platform/QfuncLib.h"
#include "platform/SjisText.h"

#include <QFile>
#include <cstring>
#include <functional>

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// Calls f(line) for every line of text; a line ends at CR LF, LF or a lone CR,
// and a last line without an end counts as well.
// The line ends are found with memchr; the next LF is kept, so text without any costs one scan.
template <typename F> void forEachLine(std::string_view text, F&& f) {
    size_t start = 0;
    const size_t n = text.size();
    const char* p = text.data();
    size_t nextLf = 0; // position of the first LF at or after start, or n
    bool lfKnown = false;
    while (start < n) {
        if (!lfKnown || nextLf < start) {
            const void* lf = std::memchr(p + start, kLf, n - start);
            nextLf = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
            lfKnown = true;
        }
        const void* cr = std::memchr(p + start, kCr, nextLf - start);
        size_t end = cr ? static_cast<size_t>(static_cast<const char*>(cr) - p) : nextLf;
        f(text.substr(start, end - start));
        if (end < n && text[end] == kCr && end + 1 < n && text[end + 1] == kLf) ++end;
        start = end + 1;
    }
}

bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Where the reflow writes: the page's text as one string, with CR LF line ends.
struct TextOut {
    std::string& text;
    void append(const char* p, size_t n) { text.append(p, n); }
    // The bracket at `at` in the line being reflowed.
    void put(const char* at) { text += *at; }
    void endLine() { text += "\r\n"; }
    void hold() {}
};

// ...or line by line to a reader. A line is mostly one stretch of the bytes being reflowed with
// its brackets beside it: it is handed over as a view of them, and copied into a buffer only when
// its parts are not adjacent or it runs on past the bytes of one source line (hold).
struct LineOut {
    const std::function<void(std::string_view)>& sink;
    std::string line;
    const char* begin = nullptr;
    size_t size = 0;
    bool copied = false;
    void append(const char* p, size_t n) {
        if (n == 0) return;
        if (copied) {
            line.append(p, n);
        } else if (size == 0) {
            begin = p;
            size = n;
        } else if (begin + size == p) {
            size += n;
        } else {
            line.assign(begin, size);
            line.append(p, n);
            copied = true;
        }
    }
    void put(const char* at) { append(at, 1); }
    void endLine() {
        sink(copied ? std::string_view(line) : std::string_view(begin, size));
        line.clear();
        size = 0;
        copied = false;
    }
    // The bytes being reflowed are about to be replaced: a line still open keeps its own copy.
    void hold() {
        if (copied || size == 0) return;
        line.assign(begin, size);
        copied = true;
    }
    bool empty() const { return copied ? line.empty() : size == 0; }
    void finish() {
        if (!empty()) sink(copied ? std::string_view(line) : std::string_view(begin, size));
    }
};

// The reflow of one line; `fresh` (a line of output has just begun) runs on
// from line to line. Bytes between two breaks go out as one run.
template <typename Out> void reflowLine(Out& out, std::string_view line, bool& fresh) {
    while (!line.empty() && isBlankOrControl(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && isBlankOrControl(line.back()))
        line.remove_suffix(1);
    const char* p = line.data();
    const size_t n = line.size();
    size_t run = 0; // start of the bytes not yet written
    size_t i = 0;
    for (;;) {
        while (i < n && p[i] != '<' && p[i] != '>')
            ++i;
        if (i == n) break;
        // The second byte of a two-byte character is never a tag bracket. A run of bytes that
        // can lead a character starts on a character's first byte (the byte before it is a
        // character or ends one, as the line's start does), so the bracket ends a character
        // exactly when an odd number of them stands right before it.
        size_t leads = 0;
        while (leads < i && isLeadByte(p[i - leads - 1]))
            ++leads;
        const char b = p[i];
        if (leads % 2 == 1) {
            ++i;
        } else if (b == '>') {
            out.append(p + run, i - run);
            out.put(p + i);
            out.endLine();
            fresh = true;
            run = ++i;
        } else if (!(fresh && i == run)) {
            out.append(p + run, i - run);
            out.endLine();
            out.put(p + i);
            fresh = true;
            run = ++i;
        } else {
            ++i;
        }
    }
    if (n > run) {
        out.append(p + run, n - run);
        fresh = false;
    }
}

bool readWhole(const QString& path, Clock& clock, std::string& bytes) {
    QFile file(path);
    if (!ResetFileRetry(file, 1, clock)) return false;
    const QByteArray all = file.readAll();
    file.close();
    bytes.assign(all.constData(), static_cast<size_t>(all.size()));
    return true;
}

bool writeWhole(const QString& path, Clock& clock, std::string_view bytes) {
    QFile file(path);
    if (!RewriteFileRetry(file, 1, clock)) return false;
    // A short write is passed over like a failed byte: the file keeps what went in.
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    file.close();
    return true;
}

} // namespace

std::string JisBytesToSjis(std::string_view jisBytes) {
    std::string out;
    out.reserve(jisBytes.size() + jisBytes.size() / 8);
    std::string converted;
    forEachLine(jisBytes, [&](std::string_view line) {
        converted.clear();
        appendJisLineToSjis(converted, line);
        // Invalid two-byte runs can yield CR or LF bytes; each becomes a line end of its own.
        for (size_t i = 0; i < converted.size(); ++i) {
            const char c = converted[i];
            if (c == kCr || c == kLf) {
                if (c == kCr && i + 1 < converted.size() && converted[i + 1] == kLf) ++i;
                out += "\r\n";
            } else {
                out.push_back(c);
            }
        }
        out += "\r\n";
    });
    return out;
}

std::string ReflowPageText(std::string_view sjisText) {
    std::string out;
    out.reserve(sjisText.size() + sjisText.size() / 8);
    TextOut to{out};
    bool fresh = true;
    forEachLine(sjisText, [&](std::string_view line) { reflowLine(to, line, fresh); });
    return out;
}

namespace {

template <typename Out> void convertPage(std::string_view pageBytes, Out& out) {
    std::string converted;
    bool fresh = true;
    forEachLine(pageBytes, [&](std::string_view line) {
        converted.clear();
        appendJisLineToSjis(converted, line);
        forEachLine(converted, [&](std::string_view piece) { reflowLine(out, piece, fresh); });
        out.hold(); // the next line is converted into the same buffer
    });
}

} // namespace

std::string ConvertPageBytes(std::string_view pageBytes) {
    std::string out;
    out.reserve(pageBytes.size() + pageBytes.size() / 8);
    TextOut to{out};
    convertPage(pageBytes, to);
    return out;
}

void forEachConvertedPageLine(std::string_view pageBytes, const std::function<void(std::string_view)>& f) {
    LineOut out{f, {}};
    convertPage(pageBytes, out);
    // The text after the last line end is a line too, as a reader of the text takes it.
    out.finish();
}

bool JisFileToSjis(const QString& source, const QString& destination, Clock& clock) {
    std::string bytes;
    if (!readWhole(source, clock, bytes)) return false;
    return writeWhole(destination, clock, JisBytesToSjis(bytes));
}

bool ConvertPageFile(const QString& source, const QString& destination, Clock& clock) {
    QString temp;
    do {
        temp = GetUniqueTempFileName(clock);
    } while (temp == source || temp == destination);
    if (!JisFileToSjis(source, temp, clock)) return false;
    std::string converted;
    const bool readOk = readWhole(temp, clock, converted);
    const bool ok = readOk && writeWhole(destination, clock, ReflowPageText(converted));
    QFile::remove(temp);
    return ok;
}
