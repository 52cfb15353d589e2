/*
 * Keeps a tree of keys and typed values in one file shared between processes. An opened key reads
 * from its own copy; writes change that copy and are noted as operations, which flush() replays on
 * the file's current content. Edits of the file go through update(), which locks, reads, edits,
 * compares and replaces the file by rename. Plain reads take no lock, since the rename shows them
 * either the old file or the new one, whole.
 */
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno at the call, so it has to come before a close() or unlink() that could change it.
QString errnoText(const QString& what, const QString& path) {
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Retries an open that a signal interrupted. O_CLOEXEC matters most for the lock: a child process
// that inherited the descriptor could keep the flock held after this process died.
int openRetrying(const QByteArray& path, int flags, mode_t mode = 0600) {
    int fd = -1;
    do {
        fd = ::open(path.constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

constexpr int kLockWaitMs = 5000;
constexpr int kLockPollMs = 5;

// Holds the store's advisory lock for as long as it lives.
class FileLock {
public:
    explicit FileLock(const QString& path) {
        m_fd = openRetrying(QFile::encodeName(path), O_RDWR | O_CREAT);
        if (m_fd < 0)
            throw RegistryError(errnoText(QStringLiteral("cannot open the lock"), path).toStdString());
        // A writer holds the lock for a moment only; one that is stopped or hung must not
        // freeze the window for good.
        int rc = -1;
        // Tries at 0, 5, 10 and so on up to 5000 ms, 1001 times at the most. A plain LOCK_EX could
        // wait without end.
        for (int waited = 0; waited <= kLockWaitMs; waited += kLockPollMs) {
            rc = ::flock(m_fd, LOCK_EX | LOCK_NB);
            if (rc == 0 || (errno != EWOULDBLOCK && errno != EINTR)) break;
            ::usleep(kLockPollMs * 1000);
        }
        if (rc != 0) {
            // The destructor does not run when a constructor throws, so the descriptor is closed
            // by hand, after errno has been put into words.
            const std::string msg = errnoText(QStringLiteral("cannot lock"), path).toStdString();
            ::close(m_fd);
            throw RegistryError(msg);
        }
    }
    ~FileLock() {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd = -1;
};

bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        // A count of 0 is taken as failure, or the loop might not end. A short write goes round
        // again: 4096 of 10000 bytes taken leaves 5904.
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// Temporary file in the same folder, flushed to disk, renamed over the target.
void replaceFile(const QString& target, const QByteArray& bytes) {
    // mkostemp writes the name it chose over the X's in this buffer, so tmpl names the real file
    // later on. It lies beside the target because rename() cannot cross file systems.
    QByteArray tmpl = QFile::encodeName(target) + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        throw RegistryError(errnoText(QStringLiteral("cannot create a file beside"), target).toStdString());
    // fsync comes before the rename, or a power cut could leave the target's name on a file whose
    // bytes had not reached the disk.
    const bool ok = writeAll(fd, bytes) && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    const std::string failure =
        ok ? std::string() : errnoText(QStringLiteral("cannot write"), target).toStdString();
    ::close(fd);
    if (!ok || ::rename(tmpl.constData(), QFile::encodeName(target).constData()) != 0) {
        const std::string msg =
            ok ? errnoText(QStringLiteral("cannot replace"), target).toStdString() : failure;
        ::unlink(tmpl.constData());
        throw RegistryError(msg);
    }
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dfd = openRetrying(dir, O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// The bytes of the file; missing is empty, unreadable throws (it must never be written over).
QByteArray readBytes(const QString& path, bool throwOnError) {
    QFile f(path);
    if (!f.exists()) return {};
    if (!f.open(QIODevice::ReadOnly)) {
        if (throwOnError) throw RegistryError(QStringLiteral("cannot read %1").arg(path).toStdString());
        return {};
    }
    return f.readAll();
}

// Temporary files of a writer that was killed mid-save; only a lock holder writes
// them, so under the lock every one of them is a leftover.
void removeLeftovers(const QString& target) {
    const QFileInfo info(target);
    QDir dir(info.absolutePath());
    const QStringList stale =
        dir.entryList({info.fileName() + QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden);
    for (const QString& name : stale)
        dir.remove(name);
}

} // namespace

// ---- key -------------------------------------------------------------------

RegistryKey::RegistryKey(RegistryStore& store, QString path, RegKeyData data, bool writable, bool created)
    : m_store(store), m_path(std::move(path)), m_data(std::move(data)), m_writable(writable) {
    // Without this entry a new key that gets no values would have nothing to flush and would not
    // reach the file.
    if (created) m_ops.push_back({Op::Create, {}, {}});
}

RegistryKey::~RegistryKey() {
    try {
        flush();
    } catch (const std::exception&) {
        // Closing cannot report; callers that care call close() first.
    }
}

// The pointer leads into m_data, so it holds only until the next write, delete or flush of this
// key.
const RegValue* RegistryKey::value(const QString& name) const {
    const RegEntry* e = m_data.find(name);
    return e ? &e->value : nullptr;
}

// out is changed only on Ok, so a caller may put its default there first. Kinds are not converted:
// a Dword 5 read as a string gives WrongKind.
RegistryKey::Read RegistryKey::readString(const QString& name, QString& out) const {
    const RegValue* v = value(name);
    if (!v) return Read::Missing;
    if (v->kind != RegKind::String) return Read::WrongKind;
    out = v->text;
    return Read::Ok;
}

RegistryKey::Read RegistryKey::readDword(const QString& name, quint32& out) const {
    const RegValue* v = value(name);
    if (!v) return Read::Missing;
    if (v->kind != RegKind::Dword) return Read::WrongKind;
    out = v->dword;
    return Read::Ok;
}

RegistryKey::Read RegistryKey::readBinary(const QString& name, QByteArray& out) const {
    const RegValue* v = value(name);
    if (!v) return Read::Missing;
    if (v->kind != RegKind::Binary) return Read::WrongKind;
    out = v->binary;
    return Read::Ok;
}

QStringList RegistryKey::valueNames() const {
    QStringList names;
    for (const RegEntry& e : m_data.values)
        names << e.name;
    return names;
}

void RegistryKey::set(const QString& name, const RegValue& v) {
    if (!m_writable)
        throw RegistryError(QStringLiteral("key %1 is open for reading only").arg(m_path).toStdString());
    // The copy is changed at once so that reads through this key see the value; the file follows
    // at flush().
    m_data.set(name, v);
    m_ops.push_back({Op::Set, name, v});
}

void RegistryKey::writeString(const QString& name, const QString& v) {
    set(name, RegValue::ofString(v));
}
void RegistryKey::writeDword(const QString& name, quint32 v) {
    set(name, RegValue::ofDword(v));
}
void RegistryKey::writeBinary(const QString& name, const QByteArray& v) {
    set(name, RegValue::ofBinary(v));
}

bool RegistryKey::deleteValue(const QString& name) {
    if (!m_writable)
        throw RegistryError(QStringLiteral("key %1 is open for reading only").arg(m_path).toStdString());
    if (!m_data.remove(name)) return false;
    m_ops.push_back({Op::Delete, name, {}});
    return true;
}

QStringList RegistryKey::pendingNames() const {
    QStringList names;
    for (const Op& op : m_ops)
        if (op.type == Op::Set) names << op.name;
    return names;
}

void RegistryKey::flush() {
    if (m_ops.empty()) return;
    RegKeyData fresh;
    // The operations run on the tree just read under the lock, not on this key's older copy. If
    // this key holds A=1, another process adds B=2 and A=3 is written here, the file ends with
    // both A=3 and B=2.
    m_store.update([&](RegTree& tree) {
        RegKeyData* key = tree.find(m_path);
        for (const Op& op : m_ops) {
            if (op.type == Op::Delete) {
                if (key) key->remove(op.name);
                continue;
            }
            // Brings the key back when another process has deleted it meanwhile; deletions alone
            // do not.
            if (!key) key = &tree.ensure(m_path);
            if (op.type == Op::Set) key->set(op.name, op.value);
        }
        if (key) fresh = *key;
        return true;
    });
    // Reached only when update() did not throw; otherwise the operations stay for the next flush.
    m_ops.clear();
    // What other processes wrote meanwhile is now visible here too.
    if (!fresh.path.isEmpty()) m_data = std::move(fresh);
}

// ---- store -----------------------------------------------------------------

RegistryStore::RegistryStore(QString filePath) : m_file(std::move(filePath)) {}

regFile::ParseResult RegistryStore::read() const {
    return regFile::parse(readBytes(m_file, false));
}

std::unique_ptr<RegistryKey> RegistryStore::openForReading(const QString& keyPath) {
    const QString path = regFile::userKeyPath(keyPath);
    if (path.isEmpty()) return nullptr;
    regFile::ParseResult r = read();
    const RegKeyData* k = r.tree.find(path);
    if (!k) return nullptr;
    return std::unique_ptr<RegistryKey>(new RegistryKey(*this, k->path, *k, false, false));
}

QString RegistryStore::readProblem() const {
    QFile f(m_file);
    if (!f.exists()) return {};
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("the settings file %1 cannot be read (%2); the defaults are used")
            .arg(m_file, f.errorString());
    const regFile::ParseResult r = regFile::parse(f.readAll());
    if (r.unreadableLines == 0) return {};
    return QStringLiteral("the settings file %1 has %2 line(s) that cannot be read, from line %3; "
                          "they are left out, and the file is copied to %4 before it is next written")
        .arg(m_file)
        .arg(r.unreadableLines)
        .arg(r.firstUnreadableLine)
        .arg(badCopyPath());
}

bool RegistryStore::canWrite() const {
    const QFileInfo info(m_file);
    const QString dir = info.absolutePath();
    if (!QDir().mkpath(dir)) return false;
    // The folder's rights count here, not the file's write bit: saving makes a new file and
    // renames it, so a read-only file in a writable folder passes.
    if (::access(QFile::encodeName(dir).constData(), W_OK | X_OK) != 0) return false;
    return !info.exists() || info.isReadable();
}

std::unique_ptr<RegistryKey> RegistryStore::open(const QString& keyPath, bool canCreate) {
    const QString path = regFile::userKeyPath(keyPath);
    if (path.isEmpty() || !canWrite()) return nullptr;
    regFile::ParseResult r = read();
    if (const RegKeyData* k = r.tree.find(path))
        return std::unique_ptr<RegistryKey>(new RegistryKey(*this, k->path, *k, true, false));
    if (!canCreate) return nullptr;
    // The file does not have the key yet; it gets there at the first flush, and if another process
    // has made the key by then, that one is used.
    return std::unique_ptr<RegistryKey>(new RegistryKey(*this, path, RegKeyData(path), true, true));
}

bool RegistryStore::keyExists(const QString& keyPath) const {
    const QString path = regFile::userKeyPath(keyPath);
    return !path.isEmpty() && read().tree.find(path) != nullptr;
}

bool RegistryStore::deleteKey(const QString& keyPath) {
    const QString path = regFile::userKeyPath(keyPath);
    if (path.isEmpty() || !keyExists(keyPath)) return false;
    return update([&](RegTree& tree) { return tree.remove(path); });
}

bool RegistryStore::deleteKeyIfEmpty(const QString& keyPath) {
    const QString path = regFile::userKeyPath(keyPath);
    if (path.isEmpty() || !keyExists(keyPath)) return false;
    return update([&](RegTree& tree) {
        // Looked at again under the lock, so a value added since the check above keeps the key.
        const RegKeyData* k = tree.find(path);
        return k && k->values.empty() && tree.remove(path);
    });
}

template <typename Edit> bool RegistryStore::update(Edit&& edit) {
    if (!canWrite()) throw RegistryError(QStringLiteral("cannot write %1").arg(m_file).toStdString());
    // Held until return, over reading, editing and replacing, so two processes cannot overwrite
    // each other's changes. edit must not call update() again: the second lock would open its own
    // descriptor, wait out the five seconds and throw.
    FileLock lock(lockPath());
    removeLeftovers(m_file);
    const QByteArray before = readBytes(m_file, true);
    regFile::ParseResult parsed = regFile::parse(before);
    // Compared as trees, so that a file in another form or hand-edited is left byte for byte
    // when the edit changes none of its values.
    const QByteArray unchanged = regFile::serialize(parsed.tree);
    if (!edit(parsed.tree)) return false;
    const QByteArray after = regFile::serialize(parsed.tree);
    if (after == unchanged) return true;
    // Keep what a person wrote that this store cannot hold, before it is dropped, and a file
    // whose encoding was guessed, before it is rewritten in the store's own.
    if (parsed.droppedLines > 0 || parsed.shiftJis) replaceFile(badCopyPath(), before);
    // Has to follow the copy: replaceFile throws when the copy fails, and the original then stays
    // as it was.
    replaceFile(m_file, after);
    return true;
}
