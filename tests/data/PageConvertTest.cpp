// The page conversion: the reflow rules as a table over the in-memory core,
// the core against the file routine, and the file routines' failures.
#include "data/PageConvert.h"
#include "data/qNString.h"
#include "platform/DateTime.h"
#include "platform/SjisText.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <random>

namespace {

const std::string kToJis = "\x1b$B";
const std::string kToAscii = "\x1b(B";

std::string S(std::string_view utf8) {
    return sjisFromUtf8(utf8);
}

std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

void writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

QStringList tempFiles() {
    return QDir(QDir::tempPath()).entryList({QStringLiteral("_q*.tmp")}, QDir::Files);
}

struct Case {
    const char* name;
    std::string page;
    std::string converted;
};

const std::vector<Case>& reflowCases() {
    static const std::vector<Case> cases = {
        {"one cell", "<TD>ab</TD>", "<TD>\r\nab\r\n</TD>\r\n"},
        {"Japanese text", "<td>" + kToJis + "$\"4A" + kToAscii + "</td>\r\n",
         "<td>\r\n" + S("あ漢") + "\r\n</td>\r\n"},
        {"text split over lines is joined", "<b>NHK\r\n   News</b>\r\n", "<b>\r\nNHKNews\r\n</b>\r\n"},
        {"blanks and controls trimmed per line", "\t <tr> \t\r\n\r\n  <td>\x01", "<tr>\r\n<td>\r\n"},
        {"blanks inside a line stay", "<td> a b </td>", "<td>\r\n a b \r\n</td>\r\n"},
        {"a second < breaks", "<<a>", "<\r\n<a>\r\n"},
        {"text before a tag on the next line", "ab\n<br>", "ab\r\n<br>\r\n"},
        {"text at the end has no line end", "<p>end", "<p>\r\nend"},
        {"empty page", "", ""},
        {"only blank lines", "  \r\n\t\n\r", ""},
        {"LF and CR line ends", "<a>\nx\ry\r\n<b>", "<a>\r\nxy\r\n<b>\r\n"},
        {"a JIS run reopened on every line", kToJis + "$\"" + kToAscii + "\n" + kToJis + "$$" + kToAscii,
         S("あい")},
    };
    return cases;
}

TEST(ConvertPageBytes, ReflowCases) {
    for (const auto& c : reflowCases())
        EXPECT_EQ(ConvertPageBytes(c.page), c.converted) << c.name;
}

// The reflow as it was first written, a byte at a time: the reference the faster
// reflow must match byte for byte on any input.
std::string referenceReflow(std::string_view text) {
    std::string out;
    bool fresh = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20)
            line.remove_prefix(1);
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20)
            line.remove_suffix(1);
        bool trail = false;
        for (char b : line) {
            if (trail) {
                out.push_back(b);
                trail = fresh = false;
            } else if (b == '>') {
                out += ">\r\n";
                fresh = true;
            } else if (b == '<' && !fresh) {
                out += "\r\n<";
                fresh = true;
            } else {
                out.push_back(b);
                trail = isLeadByte(b);
                fresh = false;
            }
        }
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return out;
}

TEST(ReflowPageText, MatchesTheByteAtATimeReflowOnRandomText) {
    // Brackets, lead bytes, blanks and line ends drawn often, so every pairing of them occurs.
    const char alphabet[] = {'<', '>',  '<',  '>',  '\x81', '\x9f', '\xe0', '\xfc', '\x80', '\xa0',
                             ' ', '\t', '\r', '\n', '\x01', 'a',    'B',    '=',    '"',    '\x40'};
    std::mt19937 rng(26);
    for (int round = 0; round < 20000; ++round) {
        std::string text(rng() % 40, ' ');
        for (char& c : text)
            c = alphabet[rng() % sizeof alphabet];
        ASSERT_EQ(ReflowPageText(text), referenceReflow(text)) << "round " << round;
    }
}

TEST(ReflowPageText, SecondByteOfACharacterIsNeverABracket) {
    // 0x81 0x3E and 0x81 0x3C are not characters, but the trail rule still pairs them.
    EXPECT_EQ(ReflowPageText("<a>\x81>b\x81<c"), "<a>\r\n\x81>b\x81<c");
    EXPECT_EQ(ReflowPageText(S("<td>表示</td>")), "<td>\r\n" + S("表示") + "\r\n</td>\r\n");
}

TEST(JisBytesToSjis, LineEndsBecomeCrLf) {
    EXPECT_EQ(JisBytesToSjis(""), "");
    EXPECT_EQ(JisBytesToSjis("\n"), "\r\n");
    EXPECT_EQ(JisBytesToSjis("a\r\nb\nc\rd"), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(JisBytesToSjis("a\r\r\nb"), "a\r\n\r\nb\r\n");
    // Bytes that are not JIS give an LF inside a run; it becomes a line end of its own.
    EXPECT_EQ(JisBytesToSjis(kToJis + "\x24\x8C" + kToAscii + "x"), "\x82\r\nx\r\n");
}

// The one-pass core gives exactly the two-step result, on the cases and on noise.
TEST(ConvertPageBytes, EqualsTheTwoStepConversion) {
    for (const auto& c : reflowCases())
        EXPECT_EQ(ConvertPageBytes(c.page), ReflowPageText(JisBytesToSjis(c.page)));
    std::mt19937 random(20001205);
    const char alphabet[] = {'<', '>', ' ', '\t',   '\r',   '\n',   '\x1b', '$',    '(',    'B',    '@',
                             'J', 'I', 'a', '\x81', '\x82', '\xE0', '\xA0', '\x40', '\x24', '\x8C', '\x8D'};
    for (int n = 0; n < 3000; ++n) {
        std::string page(random() % 64, ' ');
        for (char& ch : page)
            ch = alphabet[random() % sizeof alphabet];
        ASSERT_EQ(ConvertPageBytes(page), ReflowPageText(JisBytesToSjis(page))) << n;
    }
}

// The lines handed to a reader one by one are the lines of the converted text, on the cases
// and on noise that makes line ends and brackets inside runs.
TEST(ConvertPageBytes, LinesOneByOneAreTheLinesOfTheText) {
    const auto linesOf = [](const std::string& text) {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find("\r\n", start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 2;
        }
        return lines;
    };
    const auto streamed = [](const std::string& page) {
        std::vector<std::string> lines;
        forEachConvertedPageLine(page, [&](std::string_view l) { lines.emplace_back(l); });
        return lines;
    };
    for (const auto& c : reflowCases())
        EXPECT_EQ(streamed(c.page), linesOf(ConvertPageBytes(c.page))) << c.name;
    std::mt19937 random(2606);
    const char alphabet[] = {'<', '>', ' ', '\t',   '\r',   '\n',   '\x1b', '$',    '(',    'B',    '@',
                             'J', 'I', 'a', '\x81', '\x82', '\xE0', '\xA0', '\x40', '\x24', '\x8C', '\x8D'};
    for (int n = 0; n < 5000; ++n) {
        std::string page(random() % 64, ' ');
        for (char& ch : page)
            ch = alphabet[random() % sizeof alphabet];
        const std::string text = ConvertPageBytes(page);
        ASSERT_EQ(streamed(page), linesOf(text)) << n;
    }
}

class PageFiles : public ::testing::Test {
protected:
    QString dir = freshDir(QStringLiteral("pages"));
    // 2000/12/05 21:00:00; every reading advances a quarter second, so a temporary name
    // is found after a few readings instead of a real second.
    FakeClock clock{dt::encode({2000, 12, 5, 21, 0, 0, 0}), 0.25};
};

TEST_F(PageFiles, ConvertPageFileWritesTheCoreBytesAndLeavesNoTemporaryFile) {
    const std::string page =
        "<table>\r\n<tr><td>" + kToJis + "$\"4A" + kToAscii + "</td></tr>\r\n</table>\r\n";
    writeFile(dir + QStringLiteral("0101tb.htm"), page);
    ASSERT_TRUE(ConvertPageFile(dir + QStringLiteral("0101tb.htm"), dir + QStringLiteral("out.txt"), clock));
    EXPECT_EQ(readFile(dir + QStringLiteral("out.txt")), ConvertPageBytes(page));
    EXPECT_EQ(readFile(dir + QStringLiteral("out.txt")),
              "<table>\r\n<tr>\r\n<td>\r\n" + S("あ漢") + "\r\n</td>\r\n</tr>\r\n</table>\r\n");
    EXPECT_TRUE(tempFiles().isEmpty()) << tempFiles().join(QLatin1Char(' ')).toStdString();
}

TEST_F(PageFiles, TemporaryNameNeverEqualsSourceOrDestination) {
    // The destination is the temporary name of the clock's first second and does not exist yet.
    const QString first = QDir::tempPath() + QStringLiteral("/_q210000.tmp");
    writeFile(dir + QStringLiteral("page.htm"), "<td>ab</td>");
    ASSERT_TRUE(ConvertPageFile(dir + QStringLiteral("page.htm"), first, clock));
    EXPECT_EQ(readFile(first), "<td>\r\nab\r\n</td>\r\n");
    QFile::remove(first);
    // A source under the name of the clock's first second keeps its bytes.
    FakeClock again{dt::encode({2000, 12, 5, 21, 0, 1, 0}), 0.25};
    const QString second = QDir::tempPath() + QStringLiteral("/_q210001.tmp");
    writeFile(second, "<td>cd</td>");
    ASSERT_TRUE(ConvertPageFile(second, dir + QStringLiteral("out.txt"), again));
    EXPECT_EQ(readFile(second), "<td>cd</td>");
    EXPECT_EQ(readFile(dir + QStringLiteral("out.txt")), "<td>\r\ncd\r\n</td>\r\n");
    QFile::remove(second);
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(PageFiles, FailuresAreResultsAndLeaveNothingBehind) {
    EXPECT_FALSE(
        ConvertPageFile(dir + QStringLiteral("missing.htm"), dir + QStringLiteral("out.txt"), clock));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("out.txt")));
    writeFile(dir + QStringLiteral("page.htm"), "<td>ab</td>");
    EXPECT_FALSE(
        ConvertPageFile(dir + QStringLiteral("page.htm"), dir + QStringLiteral("no/such/out.txt"), clock));
    EXPECT_FALSE(JisFileToSjis(dir + QStringLiteral("missing.htm"), dir + QStringLiteral("out.txt"), clock));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("out.txt")));
    EXPECT_FALSE(
        JisFileToSjis(dir + QStringLiteral("page.htm"), dir + QStringLiteral("no/such/out.txt"), clock));
    EXPECT_TRUE(tempFiles().isEmpty());
}

TEST_F(PageFiles, JisFileToSjisConvertsLinesAndKeepsASourceThatIsAlsoTheDestination) {
    const QString path = dir + QStringLiteral("page.htm");
    writeFile(path, "<td>" + kToJis + "$\"" + kToAscii + "</td>\n" + "x");
    ASSERT_TRUE(JisFileToSjis(path, dir + QStringLiteral("out.txt"), clock));
    EXPECT_EQ(readFile(dir + QStringLiteral("out.txt")), "<td>" + S("あ") + "</td>\r\nx\r\n");
    ASSERT_TRUE(JisFileToSjis(path, path, clock));
    EXPECT_EQ(readFile(path), "<td>" + S("あ") + "</td>\r\nx\r\n");
}

// A small page as older encoders write it (a run announced twice, ESC $ @, ESC ( J,
// text split over lines): the expected file, and the same bytes as nkf's conversion
// reflowed.
TEST_F(PageFiles, FixturePageConvertsAsExpectedAndAsNkfDoes) {
    const QString page = fixturePath(QStringLiteral("jis/page.htm"));
    ASSERT_TRUE(ConvertPageFile(page, dir + QStringLiteral("out.txt"), clock));
    const std::string expected = readFile(fixturePath(QStringLiteral("jis/page.expected")));
    EXPECT_EQ(readFile(dir + QStringLiteral("out.txt")), expected);

    QProcess nkf;
    nkf.start(QStringLiteral("nkf"), {QStringLiteral("-s"), page});
    ASSERT_TRUE(nkf.waitForFinished(30000));
    const QByteArray sjis = nkf.readAllStandardOutput();
    EXPECT_EQ(ReflowPageText(std::string_view(sjis.constData(), static_cast<size_t>(sjis.size()))), expected);
}

} // namespace
