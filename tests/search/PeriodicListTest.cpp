/*
 * Checks the periodic list's file format by saving and loading it in fresh folders. The first line
 * must be the exact signature; after it comes one entry per line, a two-character code followed by
 * text, where 00 and 01 make a condition and other lines a keyword. Saving is compared byte by
 * byte with lines put together by hand, and loading is fed such bytes directly, so an error shared
 * by both directions would still show. Both directions normalise the text. When one fails, the
 * caller's lists or the file on disk must stay as they were.
 */
#include "search/PeriodicList.h"

#include "platform/SjisText.h"
#include "tests/support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

std::string sj(const char* utf8) {
    return sjisFromUtf8(utf8);
}

PeriodicEntries sjList(std::initializer_list<const char*> items) {
    PeriodicEntries out;
    for (const char* i : items)
        out.push_back(sj(i));
    return out;
}

// A file that cannot be opened reads as empty, so a comparison with expected lines fails instead
// of stopping the test run.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the test that called it.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every line gets CR LF, the last one too, just as a saved list ends.
QByteArray fileOf(std::initializer_list<const char*> lines) {
    QByteArray b;
    for (const char* l : lines)
        b += QByteArray::fromStdString(sj(l)) + "\r\n";
    return b;
}

} // namespace

TEST(PeriodicList, SavesTheSignatureThenConditionsThenKeywordsNormalised) {
    const QString path = freshDir() + QStringLiteral("plumora.ini");
    ASSERT_TRUE(SavePeriodicList(path, sjList({"00ニュース", "01abc"}), sjList({"99プロ野球"})));
    EXPECT_EQ(readAll(path), fileOf({"Plumora Data File", "00ニュース", "01ABC", "99プロ野球"}));

    // The whole entry is normalised, its code included: "９９ａ" becomes "99A", and blanks before the
    // code are dropped.
    const struct {
        const char* entry;
        const char* stored;
    } cases[] = {
        {"99abc", "99ABC"},
        {"01ｘｙｚ", "01XYZ"},       // full-width letters
        {"99", "99"},                // an empty keyword keeps its code
        {"　00ﾆｭｰｽ ", "00ニュース"}, // blanks at both ends, half-width katakana
        {"９９ａ", "99A"},
    };
    for (const auto& c : cases) {
        // Entries with 01 and 00 go in as keywords here and are written just the same: saving
        // neither checks nor adds a code.
        ASSERT_TRUE(SavePeriodicList(path, {}, {sj(c.entry)}));
        EXPECT_EQ(readAll(path), fileOf({"Plumora Data File", c.stored})) << c.entry;
    }

    // Equal conditions are both kept.
    ASSERT_TRUE(SavePeriodicList(path, sjList({"00abc", "00ABC"}), {}));
    EXPECT_EQ(readAll(path), fileOf({"Plumora Data File", "00ABC", "00ABC"}));
}

TEST(PeriodicList, LoadClassifiesEachLineByItsFirstTwoCharacters) {
    const QString path = freshDir() + QStringLiteral("plumora.ini");
    writeAll(path, fileOf({"Plumora Data File", "99プロ野球", "9900abc", "00ニュース", "", "02ドラマ",
                           " 01ａｂｃ　", "０１ｘ", "99", "00ニュース"}));
    // The old entries show that loading replaces the lists and does not append to them.
    PeriodicEntries conditions = sjList({"00old"}), keywords = sjList({"99old"});
    ASSERT_TRUE(LoadPeriodicList(path, conditions, keywords));
    EXPECT_EQ(conditions, sjList({"00ニュース", "01ABC", "01X", "00ニュース"}));
    // A keyword whose text begins with 00 stays a keyword; an empty line is a keyword entry too.
    EXPECT_EQ(keywords, sjList({"99プロ野球", "9900ABC", "", "02ドラマ", "99"}));
}

TEST(PeriodicList, LineEndsAndTheLastLine) {
    const QString path = freshDir() + QStringLiteral("plumora.ini");
    PeriodicEntries conditions, keywords;
    // The last line counts although no line end follows it.
    writeAll(path, "Plumora Data File\n00a\n99b"); // bare LF, no final line end
    ASSERT_TRUE(LoadPeriodicList(path, conditions, keywords));
    EXPECT_EQ(conditions, PeriodicEntries{"00A"});
    EXPECT_EQ(keywords, PeriodicEntries{"99B"});

    // Only the signature: both lists are emptied.
    writeAll(path, "Plumora Data File\r\n");
    ASSERT_TRUE(LoadPeriodicList(path, conditions, keywords));
    EXPECT_TRUE(conditions.empty());
    EXPECT_TRUE(keywords.empty());
    // The signature alone is a valid, empty list even without a line end.
    writeAll(path, "Plumora Data File");
    keywords = {"99x"};
    ASSERT_TRUE(LoadPeriodicList(path, conditions, keywords));
    EXPECT_TRUE(keywords.empty());
}

TEST(PeriodicList, AnotherFileChangesNothing) {
    const QString dir = freshDir();
    const QString path = dir + QStringLiteral("plumora.ini");
    // The first line must equal the signature byte for byte, with nothing before or after it.
    const QByteArray rejected[] = {
        "",                                         // no first line
        "Plumora Data File \r\n00a\r\n",            // signature followed by a blank
        "plumora data file\r\n00a\r\n",             // letter case
        "\xEF\xBB\xBFPlumora Data File\r\n00a\r\n", // a byte-order mark before it
        "\r\nPlumora Data File\r\n00a\r\n",
        "[Plumora]\r\n00a\r\n",
    };
    for (const QByteArray& content : rejected) {
        writeAll(path, content);
        // The entries put in beforehand must survive, so the lists may be touched only after the
        // signature is accepted.
        PeriodicEntries conditions = {"00keep"}, keywords = {"99keep"};
        EXPECT_FALSE(LoadPeriodicList(path, conditions, keywords)) << content.toStdString();
        EXPECT_EQ(conditions, PeriodicEntries{"00keep"});
        EXPECT_EQ(keywords, PeriodicEntries{"99keep"});
    }
    PeriodicEntries conditions = {"00keep"}, keywords;
    EXPECT_FALSE(LoadPeriodicList(dir + QStringLiteral("missing.ini"), conditions, keywords));
    EXPECT_FALSE(LoadPeriodicList(dir, conditions, keywords)); // a folder
    EXPECT_EQ(conditions, PeriodicEntries{"00keep"});
}

// In "00ｶﾞｲﾄﾞ" each half-width kana and its separate voicing mark join into one character, giving
// "00ガイド". A keyword's 98 is kept, for this layer does not turn it into 99.
TEST(PeriodicList, SaveThenLoadGivesTheNormalisedLists) {
    const QString path = freshDir() + QStringLiteral("plumora.ini");
    const PeriodicEntries conditions = sjList({"00ｶﾞｲﾄﾞ", "01＜ＴＶ＞", "00ニュース"});
    const PeriodicEntries keywords = sjList({"99プロ野球", "98ｓｕｍｏ", "9901abc"});
    ASSERT_TRUE(SavePeriodicList(path, conditions, keywords));
    PeriodicEntries c, k;
    ASSERT_TRUE(LoadPeriodicList(path, c, k));
    EXPECT_EQ(c, sjList({"00ガイド", "01<TV>", "00ニュース"}));
    EXPECT_EQ(k, sjList({"99プロ野球", "98SUMO", "9901ABC"}));
}

TEST(PeriodicList, SaveReplacesTheFileWholeAndCreatesItsFolder) {
    const QString dir = freshDir();
    const QString path = dir + QStringLiteral("new/folder/plumora.ini");
    ASSERT_TRUE(SavePeriodicList(path, {"00a"}, {}));
    EXPECT_EQ(readAll(path), "Plumora Data File\r\n00A\r\n");

    // A longer list replaced by a shorter one leaves nothing of the old one behind, and no
    // temporary file beside it.
    ASSERT_TRUE(SavePeriodicList(path, {"00a", "00b", "00c"}, {"99d"}));
    ASSERT_TRUE(SavePeriodicList(path, {}, {"99x"}));
    EXPECT_EQ(readAll(path), "Plumora Data File\r\n99X\r\n");
    // QDir::Hidden is needed to notice a leftover whose name begins with a dot.
    EXPECT_EQ(QDir(dir + QStringLiteral("new/folder")).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("plumora.ini")});
}

TEST(PeriodicList, SaveThatCannotWriteLeavesTheListOnDisk) {
    const QString dir = freshDir();
    // A file standing where the folder should be.
    writeAll(dir + QStringLiteral("blocked"), "x");
    EXPECT_FALSE(SavePeriodicList(dir + QStringLiteral("blocked/plumora.ini"), {"00a"}, {}));

    // Stands after the check with the blocking file, which holds for the superuser too.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const QString ro = dir + QStringLiteral("ro/");
    QDir().mkpath(ro);
    const QString path = ro + QStringLiteral("plumora.ini");
    ASSERT_TRUE(SavePeriodicList(path, {"00old"}, {}));
    // The folder is still writable, so replacing the file by a rename would be possible; the save
    // must refuse all the same because the file itself is read-only.
    QFile::setPermissions(path, QFileDevice::ReadOwner);
    EXPECT_FALSE(SavePeriodicList(path, {"00new"}, {}));
    // The file is made writable again so that the next attempt can fail on the folder's
    // permissions alone.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(SavePeriodicList(path, {"00new"}, {}));
    // Without write permission on the folder its contents could not be removed afterwards.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readAll(path), "Plumora Data File\r\n00OLD\r\n");
}
