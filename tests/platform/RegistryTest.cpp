// The registry store: its text file as people edit it, case-insensitive names,
// atomic saves under a lock, and the copy of lines it cannot keep.
#include "platform/Registry.h"

#include "tests/support/TestPaths.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Exercises the registry at three levels: regFile parsing and serializing bytes in memory,
// RegistryStore and its keys on files in fresh folders, and several processes saving to one file.
// Changes made through a key stay pending until it is closed or destroyed, and only then reach the
// file, so tests use inner blocks or temporary keys to force a save before reading back. Store
// paths start below the user root, while lookups in a parsed tree need the full path from
// HKEY_CURRENT_USER.
const QString kKey = QStringLiteral("\\Software\\Korvane\\Plumora");

// A file that is missing or cannot be opened reads as empty, so comparing with non-empty bytes
// also proves that the file exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the test that called it. The bytes reach the disk
// when the QFile is destroyed at the end.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Copies the bytes in memory order, so the result is little-endian only on a little-endian
// machine. There 17.0 gives 00 00 00 00 00 00 31 40.
QByteArray le8(double d) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &d, 8);
    return b;
}

// Makes writes beyond a size fail as on a full disk, for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Going past the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored, the write returns an error instead, which is what the store has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_old;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    // Puts back the limit only; SIGXFSZ stays ignored for the rest of the process.
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

TEST(Registry, ValuesOfTheThreeKindsSurviveAndTheFileReadsLikeRegedit) {
    // The sub folder is not created here, so the first save has to make it.
    const QString file = freshDir() + QStringLiteral("sub/registry.reg");
    RegistryStore store(file);
    // Neither opening for reading nor opening without the create flag makes a key that is absent;
    // both answer null.
    EXPECT_EQ(store.openForReading(kKey), nullptr);
    EXPECT_EQ(store.open(kKey, false), nullptr);
    {
        auto key = store.open(kKey, true);
        ASSERT_NE(key, nullptr);
        key->writeString(QStringLiteral("Data Path"), QStringLiteral("/home/ユーザー/\"data\"\\"));
        key->writeDword(QStringLiteral("Proxy Port"), 80);
        key->writeBinary(QStringLiteral("Col Width 0"), le8(17.0));
        EXPECT_FALSE(QFile::exists(file)); // nothing written before the key is closed
        key->close();
    }
    // Each parent key gets a header of its own, even without values. Port 80 is written as eight
    // hex digits, 00000050, and quotes and backslashes inside a string each get a backslash in
    // front.
    EXPECT_EQ(readAll(file), QByteArray("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\n"
                                        "[HKEY_CURRENT_USER\\Software\\Korvane]\n\n"
                                        "[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\n"
                                        "\"Data Path\"=\"/home/ユーザー/\\\"data\\\"\\\\\"\n"
                                        "\"Proxy Port\"=dword:00000050\n"
                                        "\"Col Width 0\"=hex:00,00,00,00,00,00,31,40\n"));
    // No leading backslash, a trailing one and other letter case must all lead to the same key.
    auto key = store.openForReading(QStringLiteral("software\\KORVANE\\plumora\\"));
    ASSERT_NE(key, nullptr);
    QString s;
    quint32 d = 0;
    QByteArray b;
    EXPECT_EQ(key->readString(QStringLiteral("DATA PATH"), s), RegistryKey::Read::Ok);
    EXPECT_EQ(s, QStringLiteral("/home/ユーザー/\"data\"\\"));
    EXPECT_EQ(key->readDword(QStringLiteral("proxy port"), d), RegistryKey::Read::Ok);
    EXPECT_EQ(d, 80u);
    EXPECT_EQ(key->readBinary(QStringLiteral("Col Width 0"), b), RegistryKey::Read::Ok);
    EXPECT_EQ(b, le8(17.0));
    // A value of another kind is reported as WrongKind, apart from Missing, and is not converted.
    EXPECT_EQ(key->readDword(QStringLiteral("Data Path"), d), RegistryKey::Read::WrongKind);
    EXPECT_EQ(key->readString(QStringLiteral("Nothing"), s), RegistryKey::Read::Missing);
    // A key opened for reading refuses the write at once, not at close.
    EXPECT_THROW(key->writeDword(QStringLiteral("x"), 1), RegistryError);
}

TEST(Registry, NamesMatchWithoutRegardToCaseAndKeepTheirFirstSpelling) {
    RegistryStore store(freshDir() + QStringLiteral("registry.reg"));
    {
        auto key = store.open(kKey, true);
        key->writeDword(QStringLiteral("is OverTime"), 1);
        // This is the same value as the line above, so the data becomes 0 while the name keeps its
        // first spelling.
        key->writeDword(QStringLiteral("IS OVERTIME"), 0);
    }
    auto key = store.openForReading(kKey);
    EXPECT_EQ(key->valueNames(), QStringList{QStringLiteral("is OverTime")});
    // Starts at 7 so that the 0 checked below can only come from the read.
    quint32 d = 7;
    EXPECT_EQ(key->readDword(QStringLiteral("is OVerTime"), d), RegistryKey::Read::Ok);
    EXPECT_EQ(d, 0u);
}

struct EditedCase {
    const char* what;
    QByteArray text;
    const char* name;
    int kind; // -1 missing, else RegKind
    // Compared as text: a string as it is, a dword in decimal (5A becomes 90) and a binary value
    // as its number of bytes (two wrapped lines of four give 8). Unused when the value is missing.
    QString expected;
    // Lines that leave nothing in the tree. A comment and the earlier of two equal names count as
    // well. The bad header costs 3: the header itself, the x and the value below it, which must
    // not land in the previous key.
    int dropped;
};

TEST(Registry, HandEditedFiles) {
    const QByteArray head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\n";
    const EditedCase cases[] = {
        {"value removed", head + "\"URL\"=\"http://x/\"\n", "Proxy", -1, {}, 0},
        {"wrong kind", head + "\"Proxy Port\"=\"80\"\n", "Proxy Port", 0, QStringLiteral("80"), 0},
        {"garbage line kept out", head + "Proxy=3\n\"Proxy\"=\"p\"\n", "Proxy", 0, QStringLiteral("p"), 1},
        {"unterminated string", head + "\"Proxy\"=\"p\n", "Proxy", -1, {}, 1},
        {"dword too long", head + "\"Proxy Port\"=dword:000000501\n", "Proxy Port", -1, {}, 1},
        {"short dword, upper case", head + "\"Proxy Port\"=DWORD:5A\n", "Proxy Port", 1, QStringLiteral("90"),
         0},
        {"kind not held", head + "\"Proxy\"=hex(2):41,00\n", "Proxy", -1, {}, 1},
        {"deletion line", head + "\"Proxy\"=-\n", "Proxy", -1, {}, 1},
        {"CR LF and a byte order mark",
         "\xEF\xBB\xBFREGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\r\n"
         "\"Proxy\"=\"p\"\r\n",
         "Proxy", 0, QStringLiteral("p"), 0},
        {"spaces around =", head + "  \"Proxy\" = \"p\"  \n", "Proxy", 0, QStringLiteral("p"), 0},
        {"wrapped hex", head + "\"Delay\"=hex:00,00,00,00,\\\n  00,00,f0,3f\n", "Delay", 2,
         QStringLiteral("8"), 0},
        {"repeated name: the later wins", head + "\"Proxy\"=\"a\"\n\"PROXY\"=\"b\"\n", "Proxy", 0,
         QStringLiteral("b"), 1},
        {"bad header hides its values",
         head + "[HKEY_CURRENT_USER\\Software\nx\n\"Proxy\"=\"p\"\n",
         "Proxy",
         -1,
         {},
         3},
        {"value before any key", "REGEDIT4\n\"Proxy\"=\"p\"\n", "Proxy", -1, {}, 1},
        {"invalid UTF-8", head + "\"Proxy\"=\"\xff\"\n", "Proxy", -1, {}, 1},
        {"hand-typed backslash", head + "\"Proxy\"=\"C:\\Data\"\n", "Proxy", 0, QStringLiteral("C:\\Data"),
         0},
        {"comment", head + "; mine\n\"Proxy\"=\"p\"\n", "Proxy", 0, QStringLiteral("p"), 1},
    };
    for (const EditedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const regFile::ParseResult r = regFile::parse(c.text);
        EXPECT_EQ(r.droppedLines, c.dropped);
        const RegKeyData* key = r.tree.find(QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvane\\Plumora"));
        // The key can be absent too, as when a value stands before any header, so the lookup must
        // not go through a null key.
        const RegEntry* e = key ? key->find(QString::fromLatin1(c.name)) : nullptr;
        // For a missing value there is nothing more to compare, and e is null, so the loop must
        // not go on to read it.
        if (c.kind < 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(static_cast<int>(e->value.kind), c.kind);
        QString shown = e->value.text;
        if (e->value.kind == RegKind::Dword) shown = QString::number(e->value.dword);
        if (e->value.kind == RegKind::Binary) shown = QString::number(e->value.binary.size());
        EXPECT_EQ(shown, c.expected);
    }
}

// The text in UTF-16, as the Windows registry editor saves it.
QByteArray utf16(const QString& text, bool littleEndian = true, bool mark = true) {
    QByteArray out;
    if (mark) out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    // Goes by UTF-16 code units, not characters, so a surrogate pair becomes two units and a lone
    // surrogate passes through unchanged, which a later test needs.
    for (QChar c : text) {
        const char lo = static_cast<char>(c.unicode() & 0xFF);
        const char hi = static_cast<char>(c.unicode() >> 8);
        // The letter A (0x0041) becomes 41 00 in little-endian order and 00 41 in big-endian.
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    }
    return out;
}

// QStringEncoder knows this encoding only where Qt has a converter for it, such as through ICU.
QByteArray shiftJis(const QString& text) {
    QStringEncoder encoder("windows-31j");
    return encoder(text);
}

// What regedit exports for the settings key: CR LF, a wrapped binary, a kind the store does not hold.
const QString kExport = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                       "[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\r\n"
                                       "\"Data Path\"=\"C:\\\\テレビ\\\\\"\r\n"
                                       "\"Proxy Port\"=dword:00001f90\r\n"
                                       "\"Delay\"=hex:00,00,00,00,\\\r\n  00,00,f0,3f\r\n"
                                       "\"Path\"=hex(2):25,00,00,00\r\n\r\n");

TEST(Registry, FilesInOtherFormsAndLineEndsRead) {
    // The same export in different encodings and line ends. One set of checks serves all the
    // cases, so nothing in the result may depend on the form of the file.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-16LE with a byte-order mark (regedit)", utf16(kExport)},
        {"UTF-16BE with a byte-order mark", utf16(kExport, false)},
        {"UTF-16LE without a mark", utf16(kExport, true, false)},
        {"UTF-16LE with CR alone",
         utf16(QString(kExport).replace(QStringLiteral("\r\n"), QStringLiteral("\r")))},
        {"UTF-8 with CR alone",
         QString(kExport).replace(QStringLiteral("\r\n"), QStringLiteral("\r")).toUtf8()},
        {"UTF-8 with LF", QString(kExport).remove(QLatin1Char('\r')).toUtf8()},
        {"REGEDIT4 in Shift-JIS",
         shiftJis(QString(kExport).replace(QStringLiteral("Windows Registry Editor Version 5.00"),
                                           QStringLiteral("REGEDIT4")))},
        {"Shift-JIS with CR alone",
         shiftJis(QString(kExport).replace(QStringLiteral("\r\n"), QStringLiteral("\r")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const regFile::ParseResult r = regFile::parse(c.bytes);
        EXPECT_EQ(r.droppedLines, 1); // the hex(2) value
        // The dropped hex(2) value is well formed, just not a kind the store holds, so it does not
        // count as unreadable.
        EXPECT_EQ(r.unreadableLines, 0);
        const RegKeyData* key = r.tree.find(QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvane\\Plumora"));
        ASSERT_NE(key, nullptr);
        // Must stop the test on failure, because the lookups below use the result of find without
        // a null check.
        ASSERT_EQ(key->values.size(), 3u);
        EXPECT_EQ(key->find(QStringLiteral("Data Path"))->value.text, QStringLiteral("C:\\テレビ\\"));
        // 1f90 in hex is 4096 + 3840 + 144 = 8080.
        EXPECT_EQ(key->find(QStringLiteral("Proxy Port"))->value.dword, 8080u);
        // The eight bytes are split over two lines by a trailing backslash and have to be joined
        // again.
        EXPECT_EQ(key->find(QStringLiteral("Delay"))->value.binary, le8(1.0));
    }
}

TEST(Registry, LinesThatCannotBeReadAreCountedApartFromNotesAndOtherKinds) {
    const QByteArray head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\n";
    const struct {
        const char* what;
        QByteArray bytes;
        // Counts damaged lines only. Notes, deletions and kinds the store does not hold are left
        // out, although those lines are not kept either.
        int unreadable;
        int first;
    } cases[] = {
        {"notes, deletions and other kinds read", head + "; note\n\"A\"=-\n\"B\"=hex(7):00,00\n", 0, 0},
        {"invalid UTF-8 and a damaged line", head + "\"A\"=\"\xff\"\nA=1\n\"B\"=\"b\"\n", 2, 4},
        {"a UTF-16 character cut in half", utf16(QString::fromUtf8(head)) + "\"", 1, 4},
        {"a lone surrogate", utf16(QString::fromUtf8(head) + QChar(0xD800)), 1, 4},
        {"a damaged key header", head + "[HKEY_CURRENT_USER\\Software\n", 1, 4},
        {"a damaged line beside UTF-8 Japanese is not taken for Shift-JIS",
         head + "\"A\"=\"テレビ\"\n\"B\"=\"\x83\x65\"\n", 1, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const regFile::ParseResult r = regFile::parse(c.bytes);
        EXPECT_EQ(r.unreadableLines, c.unreadable);
        EXPECT_EQ(r.firstUnreadableLine, c.first);
    }
}

TEST(Registry, AFileInAnotherFormIsLeftAloneUntilAValueChangesThenWrittenInItsOwnForm) {
    const QString file = freshDir() + QStringLiteral("registry.reg");
    const QByteArray exported = utf16(kExport);
    writeFile(file, exported);
    RegistryStore store(file);
    EXPECT_TRUE(store.readProblem().isEmpty());
    // The temporary key is destroyed at the end of the statement, which is when a change would be
    // saved. Writing a value equal to the stored one is no change, so the UTF-16 bytes stay
    // exactly as they were and no copy is made.
    store.open(kKey, false)->writeDword(QStringLiteral("proxy port"), 8080); // the value it holds
    EXPECT_EQ(readAll(file), exported);
    EXPECT_FALSE(QFile::exists(store.badCopyPath()));

    // A new value is a real change: the whole file is now rewritten, and the original bytes must
    // be copied before that.
    store.open(kKey, false)->writeString(QStringLiteral("URL"), QStringLiteral("http://x/"));
    const QByteArray now = readAll(file);
    EXPECT_TRUE(now.startsWith("REGEDIT4\n"));
    const regFile::ParseResult r = regFile::parse(now);
    // Three values of the export were kept and URL makes four. The hex(2) value is gone from the
    // file, so a new parse drops nothing.
    EXPECT_EQ(r.droppedLines, 0);
    EXPECT_EQ(r.tree.find(QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvane\\Plumora"))->values.size(),
              4u);
    // The value it could not hold is in the copy of the file as the user had it.
    EXPECT_EQ(readAll(store.badCopyPath()), exported);
}

TEST(Registry, AShiftJisFileIsCopiedBeforeItIsFirstWrittenInUtf8) {
    const QString file = freshDir() + QStringLiteral("registry.reg");
    const QByteArray legacy =
        shiftJis(QStringLiteral("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\r\n"
                                "\"Data Path\"=\"/home/テレビ/\"\r\n"));
    writeFile(file, legacy);
    RegistryStore store(file);
    // Shift-JIS is a form the store can read in full, so it is no problem to report.
    EXPECT_TRUE(store.readProblem().isEmpty());
    store.open(kKey, false)->writeDword(QStringLiteral("Proxy Port"), 8080);
    // No line is lost here, yet the copy is still made, because the rewrite changes the encoding
    // of the user's text.
    EXPECT_EQ(readAll(store.badCopyPath()), legacy);
    auto key = store.openForReading(kKey);
    QString path;
    ASSERT_EQ(key->readString(QStringLiteral("Data Path"), path), RegistryKey::Read::Ok);
    EXPECT_EQ(path, QStringLiteral("/home/テレビ/"));
    EXPECT_FALSE(store.read().shiftJis) << "written in its own form";
}

TEST(Registry, AFileThatCannotBeReadWholeIsNamedWithItsFirstBadLine) {
    const QString file = freshDir() + QStringLiteral("registry.reg");
    RegistryStore store(file);
    EXPECT_TRUE(store.readProblem().isEmpty()); // no file yet
    writeFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\n\"A\"=\"\xff\"\n");
    const QString problem = store.readProblem();
    EXPECT_TRUE(problem.contains(file)) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("1 line(s)"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("from line 4"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(store.badCopyPath())) << problem.toStdString();
    // Root can read a file whatever its permission bits say, so this part would fail when run as
    // root.
    if (::geteuid() != 0) {
        QFile::setPermissions(file, QFileDevice::WriteOwner);
        EXPECT_TRUE(store.readProblem().contains(QStringLiteral("cannot be read")));
    }
}

TEST(Registry, TextsWithLineBreaksAndControlCharactersRoundTrip) {
    RegTree tree;
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the d would become part of it.
    const QString odd = QStringLiteral("a\nb\rc\x01"
                                       "d\"\\e\tf");
    // The name holds a quote and a line break as well, so names need the same escaping as data.
    tree.ensure(QStringLiteral("HKEY_CURRENT_USER\\K")).set(QStringLiteral("n\"\n"), RegValue::ofString(odd));
    const QByteArray text = regFile::serialize(tree);
    // An unescaped line break in the name or the text would raise this count.
    EXPECT_EQ(text.count('\n'), 4); // header, blank + [K], value: one value per line
    const regFile::ParseResult r = regFile::parse(text);
    EXPECT_EQ(r.droppedLines, 0);
    EXPECT_EQ(r.tree.find(QStringLiteral("HKEY_CURRENT_USER\\K"))->find(QStringLiteral("n\"\n"))->value.text,
              odd);
    // Writing what was just parsed gives the same bytes, so repeated saves do not alter the
    // escapes.
    EXPECT_EQ(regFile::serialize(r.tree), text);
}

TEST(Registry, LinesItCannotKeepAreCopiedBeforeTheFirstWriteDropsThem) {
    const QString dir = freshDir();
    const QString file = dir + QStringLiteral("registry.reg");
    const QByteArray edited = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\n"
                              "\"Proxy\"=\"p\"\nmy note\n\"URL\"=\"u\"\n";
    writeFile(file, edited);
    RegistryStore store(file);
    {
        auto key = store.openForReading(kKey); // reading drops nothing from the file
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->valueNames(), (QStringList{QStringLiteral("Proxy"), QStringLiteral("URL")}));
    }
    // The copy belongs to the first write; opening and reading must not create it.
    EXPECT_FALSE(QFile::exists(store.badCopyPath()));
    {
        auto key = store.open(kKey, false);
        key->writeDword(QStringLiteral("Proxy Port"), 8080);
    }
    EXPECT_EQ(readAll(store.badCopyPath()), edited);
    const regFile::ParseResult now = store.read();
    EXPECT_EQ(now.droppedLines, 0);
    // Proxy and URL on either side of the note both survive, and Proxy Port is the third.
    EXPECT_EQ(now.tree.find(QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvane\\Plumora"))->values.size(),
              3u);

    // A clean file is never copied again, so the copy keeps the person's lines.
    QFile::remove(store.badCopyPath());
    // The number differs from the stored 8080, so this does write the file. It has no lines to
    // lose any more, so no copy may appear.
    store.open(kKey, false)->writeDword(QStringLiteral("Proxy Port"), 1);
    EXPECT_FALSE(QFile::exists(store.badCopyPath()));
}

TEST(Registry, TwoWritersKeepEachOthersValues) {
    const QString file = freshDir() + QStringLiteral("registry.reg");
    RegistryStore a(file), b(file);
    // Both keys are opened before either saves, so neither starts out with the other's value.
    auto ka = a.open(kKey, true);
    auto kb = b.open(kKey, true);
    ka->writeString(QStringLiteral("From A"), QStringLiteral("a"));
    kb->writeString(QStringLiteral("From B"), QStringLiteral("b"));
    ka->close();
    // This save has to add its own change to what the file holds by now. Writing back the state
    // from when the key was opened would erase From A.
    kb->close();
    EXPECT_TRUE(kb->valueExists(QStringLiteral("From A"))); // the closed key sees the merged state
    auto r = a.openForReading(kKey);
    EXPECT_TRUE(r->valueExists(QStringLiteral("From A")));
    EXPECT_TRUE(r->valueExists(QStringLiteral("From B")));
}

TEST(Registry, DeletingValuesAndKeys) {
    const QString file = freshDir() + QStringLiteral("registry.reg");
    RegistryStore store(file);
    {
        auto key = store.open(QStringLiteral("\\Software\\Korvane\\Form"), true);
        key->writeDword(QStringLiteral("Top"), 1);
    }
    EXPECT_FALSE(store.deleteKey(QStringLiteral("\\Software\\Korvane"))); // it has a subkey
    // The key still holds Top, so it is not empty and must stay.
    EXPECT_FALSE(store.deleteKeyIfEmpty(QStringLiteral("\\Software\\Korvane\\Form")));
    {
        auto key = store.open(QStringLiteral("\\Software\\Korvane\\Form"), false);
        EXPECT_TRUE(key->deleteValue(QStringLiteral("TOP")));
        // The first call already removed it under another spelling, and deleting an absent value
        // answers false instead of throwing.
        EXPECT_FALSE(key->deleteValue(QStringLiteral("Top")));
        // The deletion shows in the open key before it has been saved.
        EXPECT_FALSE(key->hasValues());
    }
    EXPECT_TRUE(store.deleteKeyIfEmpty(QStringLiteral("\\Software\\Korvane\\Form")));
    EXPECT_FALSE(store.keyExists(QStringLiteral("\\Software\\Korvane\\Form")));
    // Removing the last subkey leaves the parent in place, although nothing is in it.
    EXPECT_TRUE(store.keyExists(QStringLiteral("\\Software\\Korvane")));
    EXPECT_FALSE(store.deleteKey(QStringLiteral("\\Software\\Korvane\\Form")));
}

TEST(Registry, AStoreThatCannotBeWrittenOpensNothingForWriting) {
    const QString dir = freshDir();
    // A plain file stands where the store needs a folder. Unlike missing permissions, this stops
    // root too.
    QFile blocker(dir + QStringLiteral("notadir"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    RegistryStore store(dir + QStringLiteral("notadir/registry.reg"));
    // The failure shows already at open, as null, so the caller does not collect changes that
    // could not be saved.
    EXPECT_EQ(store.open(kKey, true), nullptr);
    EXPECT_EQ(store.open(QStringLiteral("\\Software\\\\Bad"), true), nullptr);
}

TEST(Registry, AFailedWriteThrowsAndLeavesTheFileAsItWas) {
    const QString file = freshDir() + QStringLiteral("registry.reg");
    RegistryStore store(file);
    store.open(kKey, true)->writeString(QStringLiteral("A"), QStringLiteral("1"));
    const QByteArray before = readAll(file);
    auto key = store.open(kKey, false);
    // Far more than the 1000 bytes allowed below, while the file written so far is well under that
    // limit.
    key->writeString(QStringLiteral("A"), QString(4000, QLatin1Char('x')));
    {
        // The limit covers the whole process, so the block must end before the second close, which
        // writes over 4000 bytes.
        FileSizeLimit full(1000); // a full disk, even for root
        // The key must stay usable after the throw, with its change still pending, since the same
        // object is closed again below.
        EXPECT_THROW(key->close(), RegistryError);
    }
    EXPECT_EQ(readAll(file), before);
    key->close(); // the change was kept and goes out now
    EXPECT_TRUE(readAll(file).contains(QByteArray(4000, 'x')));
}

// ---- other processes -------------------------------------------------------
// The test program runs itself again as a writer: PLUMORA_REG_CHILD names the file,
// PLUMORA_REG_VALUE the value name it counts up in (or "all" to rewrite a whole key).

constexpr int kValuesPerSave = 60;

TEST(RegistryChild, Writer) {
    const QString file = qEnvironmentVariable("PLUMORA_REG_CHILD");
    // In a normal run of all tests the variable is not set, and this test steps aside.
    if (file.isEmpty()) GTEST_SKIP() << "only run as another process";
    const QString name = qEnvironmentVariable("PLUMORA_REG_VALUE");
    // A missing or non-numeric variable gives 0, which means the loop below runs until the process
    // is killed.
    const int rounds = qEnvironmentVariableIntValue("PLUMORA_REG_ROUNDS");
    RegistryStore store(file);
    for (int round = 1; rounds == 0 || round <= rounds; ++round) {
        auto key = store.open(kKey, true);
        if (name == QLatin1String("all")) {
            // Every value of one save carries the same round text, so a file that mixes two saves
            // can be recognised.
            for (int i = 0; i < kValuesPerSave; ++i)
                key->writeString(QStringLiteral("Value %1").arg(i), QStringLiteral("round %1").arg(round));
        } else {
            key->writeDword(name, static_cast<quint32>(round));
        }
        // Opening and closing the key in every round makes each one a full save, which gives the
        // other process many chances to come in between.
        key->close();
    }
}

// The caller owns the returned process. It may not have started yet, so callers have to wait for
// it and check the result.
QProcess* startWriter(const QString& file, const QString& value, int rounds) {
    auto* p = new QProcess;
    // Starts from the current environment, so the child keeps settings such as library paths.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PLUMORA_REG_CHILD"), file);
    env.insert(QStringLiteral("PLUMORA_REG_VALUE"), value);
    env.insert(QStringLiteral("PLUMORA_REG_ROUNDS"), QString::number(rounds));
    p->setProcessEnvironment(env);
    p->start(QCoreApplication::applicationFilePath(),
             {QStringLiteral("--gtest_filter=RegistryChild.Writer")});
    return p;
}

TEST(RegistryProcesses, AWriterKilledMidSaveLeavesTheOldOrTheNewFile) {
    const QString dir = freshDir();
    const QString file = dir + QStringLiteral("registry.reg");
    for (int attempt = 0; attempt < 6; ++attempt) {
        std::unique_ptr<QProcess> p(startWriter(file, QStringLiteral("all"), 0));
        ASSERT_TRUE(p->waitForStarted(10000));
        // Waits at most 400 times 5 ms, or 2 seconds, for the first save. Later attempts find the
        // file already there and go straight on.
        for (int i = 0; i < 400 && !QFile::exists(file); ++i)
            QThread::msleep(5);
        // The delay grows from 20 to 85 ms over the six attempts, so the kill falls at different
        // points of a save.
        QThread::msleep(20 + attempt * 13);
        ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
        // The process must be gone before the file is read, or a save could still be under way.
        ASSERT_TRUE(p->waitForFinished(10000));

        const regFile::ParseResult r = RegistryStore(file).read();
        EXPECT_EQ(r.droppedLines, 0);
        const RegKeyData* key = r.tree.find(QStringLiteral("HKEY_CURRENT_USER\\Software\\Korvane\\Plumora"));
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(key->values.size(), static_cast<size_t>(kValuesPerSave));
        // Comparing with the first value is enough: whichever round it names, all 60 have to name
        // the same one.
        for (const RegEntry& e : key->values)
            EXPECT_EQ(e.value.text, key->values.front().value.text);
    }
    // The next writer tidies what the killed ones left behind.
    RegistryStore(file).open(kKey, false)->writeDword(QStringLiteral("x"), 1);
    EXPECT_EQ(QDir(dir).entryList({QStringLiteral("registry.reg.tmp-*")}, QDir::Files).size(), 0);
}

TEST(RegistryProcesses, TwoProcessesSavingAtOnceLoseNothing) {
    const QString file = freshDir() + QStringLiteral("registry.reg");
    constexpr int rounds = 40;
    // Both count in the same key under different names. If one wrote back an outdated copy of the
    // file after the other had finished, the other's value would fall below 40.
    std::unique_ptr<QProcess> a(startWriter(file, QStringLiteral("Count A"), rounds));
    std::unique_ptr<QProcess> b(startWriter(file, QStringLiteral("Count B"), rounds));
    ASSERT_TRUE(a->waitForFinished(60000));
    ASSERT_TRUE(b->waitForFinished(60000));
    // The child is a test run as well, so an error thrown while saving gives a non-zero exit code.
    EXPECT_EQ(a->exitCode(), 0);
    EXPECT_EQ(b->exitCode(), 0);
    RegistryStore store(file);
    auto key = store.openForReading(kKey);
    ASSERT_NE(key, nullptr);
    quint32 ca = 0, cb = 0;
    EXPECT_EQ(key->readDword(QStringLiteral("Count A"), ca), RegistryKey::Read::Ok);
    EXPECT_EQ(key->readDword(QStringLiteral("Count B"), cb), RegistryKey::Read::Ok);
    EXPECT_EQ(ca, static_cast<quint32>(rounds));
    EXPECT_EQ(cb, static_cast<quint32>(rounds));
}

} // namespace

namespace {

TEST(Registry, AWriterThatNeverLetsGoOfTheLockMakesASaveFailNotHang) {
    const QString file = freshDir() + QStringLiteral("registry.reg");
    RegistryStore store(file);
    const int fd =
        ::open(QFile::encodeName(store.lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // flock locks belong to the open file, so this one blocks the store like another process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Opening for writing succeeds while the lock is held elsewhere; the lock matters only when
    // the key is saved.
    auto key = store.open(kKey, true);
    ASSERT_NE(key, nullptr);
    key->writeDword(QStringLiteral("x"), 1);
    // The store has to give up waiting and throw, as nobody frees the lock during this call.
    EXPECT_THROW(key->close(), RegistryError);
    ::close(fd);
    // Closing the descriptor freed the lock. The change was kept after the failed close, so it can
    // be saved now.
    key->close();
    EXPECT_TRUE(store.keyExists(kKey));
}

} // namespace

// Reading must stay linear in the number of values: a file of 200,000 values took
// hours when every line searched the values before it (this test then ran into
// its time limit). The file's order survives for writing, and the names are found
// whatever their letter case, also after a value before them was deleted.
TEST(Registry, ManyValuesLoadByNameAndKeepTheirOrder) {
    const QString file = freshDir() + QStringLiteral("registry.reg");
    constexpr int kValues = 200000;
    QByteArray text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Korvane\\Plumora]\n";
    // Counts down, so the order in the file differs from any ascending sort, and a reader that
    // sorted the names would fail the checks of the first and last name. Each value holds its own
    // number: 77777 is written as 00012fd1.
    for (int i = kValues - 1; i >= 0; --i)
        text += "\"Del Channel" + QByteArray::number(i) +
                "\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\n";
    writeFile(file, text);
    RegistryStore store(file);
    {
        auto key = store.open(kKey, false);
        ASSERT_NE(key, nullptr);
        const QStringList names = key->valueNames();
        ASSERT_EQ(names.size(), kValues);
        EXPECT_EQ(names.front(), QStringLiteral("Del Channel%1").arg(kValues - 1));
        EXPECT_EQ(names.back(), QStringLiteral("Del Channel0"));
        quint32 d = 0;
        for (int i : {0, 1, 77777, kValues - 1}) {
            ASSERT_EQ(key->readDword(QStringLiteral("DEL CHANNEL%1").arg(i), d), RegistryKey::Read::Ok);
            EXPECT_EQ(d, static_cast<quint32>(i));
        }
        // This value stands before channels 3 and 2 in the file, so every later position moves
        // down by one. A name index that kept the old positions would return the wrong entry for
        // channel 3.
        EXPECT_TRUE(key->deleteValue(QStringLiteral("del channel150000")));
        EXPECT_FALSE(key->valueExists(QStringLiteral("Del Channel150000")));
        ASSERT_EQ(key->readDword(QStringLiteral("del channel3"), d), RegistryKey::Read::Ok);
        EXPECT_EQ(d, 3u);
        key->writeDword(QStringLiteral("DEL CHANNEL2"), 22); // keeps its place and its spelling
        key->writeDword(QStringLiteral("Proxy Port"), 80);   // a new name goes last
    }
    const regFile::ParseResult r = store.read();
    const RegKeyData* key = r.tree.find(QStringLiteral("hkey_current_user\\SOFTWARE\\korvane\\plumora"));
    ASSERT_NE(key, nullptr);
    // One value was deleted and one added, so the count is unchanged.
    ASSERT_EQ(key->values.size(), static_cast<size_t>(kValues));
    EXPECT_EQ(key->values.back().name, QStringLiteral("Proxy Port"));
    // Channel 2 was at position 199999 - 2 = 199997 and moved to 199996 by the deletion, which is
    // kValues - 4.
    const RegEntry& two = key->values[static_cast<size_t>(kValues - 4)];
    EXPECT_EQ(two.name, QStringLiteral("Del Channel2"));
    EXPECT_EQ(two.value.dword, 22u);
}
