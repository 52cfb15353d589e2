// The text form of the registry store: a .reg file read into a tree of keys and
// values, and written back. It reads REGEDIT4 in UTF-8 (its own form) and what the
// Windows registry editor exports ("Windows Registry Editor Version 5.00", UTF-16
// with a byte-order mark) or a Japanese Windows saves (REGEDIT4 in Shift-JIS), with
// any line ends; it always writes its own form.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <vector>

enum class RegKind { String, Dword, Binary };

struct RegValue {
    RegKind kind = RegKind::String;
    QString text;      // String
    quint32 dword = 0; // Dword
    QByteArray binary; // Binary, any length

    static RegValue ofString(const QString& s);
    static RegValue ofDword(quint32 v);
    static RegValue ofBinary(const QByteArray& b);
    bool operator==(const RegValue& o) const;
};

struct RegEntry {
    QString name; // as first written; matched without regard to case
    RegValue value;
};

// Values keep the order in which they were first written (the file's order); a hash by the
// case-folded name finds them, so reading a file of many values stays linear.
struct RegKeyData {
    RegKeyData() = default;
    explicit RegKeyData(QString p) : path(std::move(p)) {}

    QString path;                 // full path with its root, components joined by '\'
    std::vector<RegEntry> values; // read freely; change only through set and remove

    const RegEntry* find(const QString& name) const;
    // Sets the value, keeping the stored spelling of an existing name; true when the name existed.
    bool set(const QString& name, const RegValue& value);
    bool remove(const QString& name);

private:
    QHash<QString, size_t> m_index; // case-folded name -> position in values
};

class RegTree {
public:
    RegKeyData* find(const QString& path);
    const RegKeyData* find(const QString& path) const;
    // The key, created with every key above it when missing.
    RegKeyData& ensure(const QString& path);
    // Removes a key that has no subkeys; false when missing or it has subkeys.
    bool remove(const QString& path);
    bool hasSubkeys(const QString& path) const;
    const std::vector<RegKeyData>& keys() const { return m_keys; }

private:
    std::vector<RegKeyData> m_keys;
    QHash<QString, size_t> m_index; // case-folded path -> position in m_keys
    void reindex();
};

namespace regFile {

// "\Software\X" and "Software\\X\" become "HKEY_CURRENT_USER\Software\X"; an empty result
// means the path is not usable (empty component, only blanks).
QString userKeyPath(const QString& relative);
// Tidies a full path from a file's key header; empty when it is not usable.
QString normalizeFullPath(const QString& full);

struct ParseResult {
    RegTree tree;
    // Lines that are not kept when the tree is written back (damaged lines, comments,
    // values before any key, repeated value names, value kinds the store does not hold).
    int droppedLines = 0;
    // Of those, the lines that could not be read at all (not valid in the file's encoding,
    // not a key header or a value line), and the first of them, counted from 1; notes,
    // repeats and kinds the store does not hold are not among them.
    int unreadableLines = 0;
    int firstUnreadableLine = 0;
    // The file was read as Shift-JIS (CP932): a guess from its bytes, so the file is copied
    // before it is first written in the store's own form.
    bool shiftJis = false;
};

ParseResult parse(const QByteArray& text);
QByteArray serialize(const RegTree& tree);

} // namespace regFile
