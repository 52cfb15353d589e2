// The version reader: the standard string entries of a file's version
// information as one record. The program carries its own as a block of
// "Name=value" texts placed in the binary when it is built.
#pragma once

#include <QString>
#include <array>

struct TVersion {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFilename;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString ScreenSaverName;
};

// The eleven entry names in the order of the record.
const std::array<const char*, 11>& versionEntryNames();
// The record's entries in that order.
std::array<QString, 11> versionEntries(const TVersion& v);

// Reads the version information of the file at path; a file that cannot be read or
// carries none gives eleven empty strings. Each text keeps at most 256 characters.
TVersion ReadVersionInfo(const QString& path);
// The version information block as it is placed in a file: the start mark, then one
// "Name=value" text ending in NUL per entry present, then an empty text.
QByteArray versionInfoBlock(const TVersion& v);
// The program's own record, as fixed at build time.
TVersion builtInVersion();
// The program's home page.
QString homePage();
