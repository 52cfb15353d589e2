// The per-user registry: keys, values matched without regard to case, three
// kinds (string, 32-bit number, binary), kept in one .reg text file.
//
// A key opened for writing collects its changes and writes them when it is
// closed, in one atomic update of the file (temporary file, fsync, rename) made
// under an advisory lock after re-reading the file, so that two processes never
// lose each other's values and a crash leaves either the old or the new file.
#pragma once

#include "platform/RegistryFile.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

class RegistryStore;

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RegistryKey {
public:
    enum class Read { Ok, Missing, WrongKind };

    ~RegistryKey(); // closes; a failure to write is then dropped silently
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    const QString& path() const { return m_path; }
    bool writable() const { return m_writable; }

    // Reads see the key as it was opened plus this object's own changes.
    const RegValue* value(const QString& name) const;
    bool valueExists(const QString& name) const { return value(name) != nullptr; }
    Read readString(const QString& name, QString& out) const;
    Read readDword(const QString& name, quint32& out) const;
    Read readBinary(const QString& name, QByteArray& out) const;
    QStringList valueNames() const;
    bool hasValues() const { return !m_data.values.empty(); }

    // On a key opened for reading only these throw RegistryError.
    void writeString(const QString& name, const QString& v);
    void writeDword(const QString& name, quint32 v);
    void writeBinary(const QString& name, const QByteArray& v);
    // False when the value did not exist.
    bool deleteValue(const QString& name);

    // Writes the collected changes now. Throws RegistryError when the file cannot be written;
    // the changes then stay collected and nothing of them is in the file.
    void flush();
    void close() { flush(); }
    bool hasPendingChanges() const { return !m_ops.empty(); }
    // The value names this object has set since its last flush, in order.
    QStringList pendingNames() const;

private:
    friend class RegistryStore;
    struct Op {
        enum Type { Create, Set, Delete } type;
        QString name;
        RegValue value;
    };
    RegistryKey(RegistryStore& store, QString path, RegKeyData data, bool writable, bool created);
    void set(const QString& name, const RegValue& v);

    RegistryStore& m_store;
    QString m_path;
    RegKeyData m_data;
    bool m_writable;
    std::vector<Op> m_ops;
};

class RegistryStore {
public:
    // The store file; its folder is created when the first change is written.
    explicit RegistryStore(QString filePath);

    // Paths are under the current user's root: "\Software\Korvane\Plumora".
    // Null when the key does not exist.
    std::unique_ptr<RegistryKey> openForReading(const QString& keyPath);
    // Null when the key does not exist (canCreate false) or when the store cannot be
    // written (no folder, no permission, an unusable path).
    std::unique_ptr<RegistryKey> open(const QString& keyPath, bool canCreate);
    bool keyExists(const QString& keyPath) const;
    // Deletes a key without subkeys; false when it does not exist or has subkeys.
    // Throws RegistryError when the file cannot be written.
    bool deleteKey(const QString& keyPath);
    // The same, only when the key holds no value at the moment of writing.
    bool deleteKeyIfEmpty(const QString& keyPath);

    const QString& filePath() const { return m_file; }
    QString badCopyPath() const { return m_file + QStringLiteral(".bad"); }
    QString lockPath() const { return m_file + QStringLiteral(".lock"); }

    // The file as it is now (unreadable or missing: empty tree).
    regFile::ParseResult read() const;
    // What keeps the file from being read whole, as one line for the user; empty when
    // it reads (or does not exist yet).
    QString readProblem() const;

private:
    friend class RegistryKey;
    bool canWrite() const;
    // Re-reads the file under the lock, lets edit change the tree and writes it back when
    // edit returns true. Returns what edit returned.
    template <typename Edit> bool update(Edit&& edit);
    void writeAtomically(const QByteArray& bytes, const regFile::ParseResult& before);

    QString m_file;
};
