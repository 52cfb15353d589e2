#include "platform/VdirCalendar.h"

#include "platform/LazyCalendar.h"
#include "platform/Registry.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Files larger than this are no appointments; they are left out of the index.
constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
constexpr int kCalendarFolder = 9;
constexpr int kAppointmentItem = 1;

QString errnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// The separator keeps the two parts apart: "ab" with "c" and "a" with "bc" give different keys.
QString keyOf(const QString& subject, const QString& startText) {
    return subject + QChar(0x1f) + startText;
}

// ".<name>.ics.<8 hex digits>.tmp", as writeAtomically names its temporary files.
bool isOwnTempName(const char* name) {
    const size_t n = std::strlen(name);
    constexpr size_t kTail = 4 + 1 + 8 + 4; // ".ics" "." hex ".tmp"
    if (name[0] != '.' || n < 1 + 1 + kTail) return false;
    const char* tail = name + n - kTail;
    if (std::strncmp(tail, ".ics.", 5) != 0 || std::strcmp(tail + 13, ".tmp") != 0) return false;
    for (int i = 5; i < 13; ++i)
        if (!((tail[i] >= '0' && tail[i] <= '9') || (tail[i] >= 'a' && tail[i] <= 'f'))) return false;
    return true;
}

// The match is case-sensitive and needs a name before the suffix: "a.ics" passes, ".ics" and
// "a.ICS" do not. The temporary files of writeAtomically fail both the dot and the suffix test.
bool isCalendarName(const char* name) {
    const size_t n = std::strlen(name);
    return n > 4 && name[0] != '.' && std::strcmp(name + n - 4, ".ics") == 0;
}

// Compared as a whole to decide whether a file must be read again. The inode shows a file replaced
// by rename, and ctime moves even when a program sets mtime back.
struct FileStamp {
    quint64 inode = 0;
    qint64 size = -1;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// False when the path is not a regular file. Relative to the folder open as dirFd when there
// is one: a look at thousands of files then walks only their own names.
FileStamp stampFrom(const struct stat& st) {
    FileStamp out;
    out.inode = st.st_ino;
    out.size = st.st_size;
    out.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctimeNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return out;
}

bool stampOf(const QByteArray& path, FileStamp& out, int dirFd = AT_FDCWD) {
    struct stat st {};
    if (::fstatat(dirFd, path.constData(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    out = stampFrom(st);
    return true;
}

// The index of a folder kept between runs, so that the first look after a restart reads only
// the files that changed. It is a cache only: anything it cannot vouch for is read again.
constexpr char kIndexMagic[] = "plumora vdir index\n";
constexpr quint32 kIndexVersion = 1;
// A file changed within one tick of the clock that stamps it can keep its stamp; entries that
// recent when the index was written are not trusted on the next run.
constexpr qint64 kFineTickNs = 50'000'000;
constexpr qint64 kCoarseTickNs = 2'000'000'000; // file systems that keep whole seconds

// Tells a damaged index from a whole one; nobody gains by forging it (it is the user's own
// cache, and any entry it holds is checked against the file's stamp), so FNV-1a is enough.
QByteArray checksumOf(const QByteArray& bytes) {
    quint64 h = 14695981039346656037ULL;
    for (const char c : bytes)
        h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    QByteArray out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<char>(h >> (8 * i));
    return out;
}

// Random names for new items and temporary files, seeded once from the system's randomness: the
// processor's own source is slow enough to show on every save.
class NameSource {
public:
    NameSource() {
        quint32 seed[8];
        QRandomGenerator::system()->fillRange(seed);
        std::seed_seq seq(std::begin(seed), std::end(seed));
        m_gen.seed(seq);
    }
    // A random (version 4) UUID.
    QUuid uuid() {
        uchar b[16];
        const quint64 hi = m_gen(), lo = m_gen();
        for (int i = 0; i < 8; ++i) {
            b[i] = static_cast<uchar>(hi >> (8 * i));
            b[8 + i] = static_cast<uchar>(lo >> (8 * i));
        }
        b[6] = static_cast<uchar>((b[6] & 0x0f) | 0x40);
        b[8] = static_cast<uchar>((b[8] & 0x3f) | 0x80);
        return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(b), 16));
    }
    // Eight lowercase hex digits.
    QByteArray hex8() {
        char out[9];
        std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(m_gen() & 0xffffffffu));
        return QByteArray(out, 8);
    }

private:
    std::mt19937_64 m_gen;
};

qint64 realtimeNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

struct VdirCalendar::State {
    QString folder;
    QByteArray folderBytes;
    vdir::Zone zone;
    Confirm confirm;
    int filesRead = 0;
    int discarded = 0;
    bool tempsSwept = false;
    NameSource randomNames;
    // Items this provider wrote: programmes that share one subject and start (one title at
    // one time on two stations) go into one item, and each of their prints is kept there,
    // so that the next run finds each unchanged instead of rewriting the item for each.
    QSet<QString> written;

    // A file that is too large or cannot be opened still gets an entry, with no keys, so that it
    // is not tried again while its stamp stays the same.
    struct Entry {
        FileStamp stamp;
        std::vector<vdir::EventKey> keys;
    };
    bool loaded = false;
    // -1 means there is no watch, and refresh falls back to comparing listings.
    int notifyFd = -1;
    // This map and byKey describe the same files and must change together; outside fullScan, which
    // clears both, go through setEntry and unindex.
    std::unordered_map<QString, Entry> files; // by file name
    QHash<QString, QStringList> byKey;        // subject + start -> file names

    ~State() {
        if (notifyFd >= 0) ::close(notifyFd);
        if (indexChanged) saveIndex();
    }

    // The index file of this folder under the user's cache folder; empty when there is none.
    QString indexPath() const {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (base.isEmpty()) return {};
        const QByteArray id =
            QCryptographicHash::hash(folderBytes, QCryptographicHash::Sha256).toHex().left(32);
        return base + QStringLiteral("/plumora/calendar-") + QString::fromLatin1(id) + QStringLiteral(".idx");
    }

    // Whether the files map differs from the index file on disk.
    bool indexChanged = false;
    // The entries of the index file, used by the first full scan only.
    std::unordered_map<QString, Entry> stored;

    static void putStamp(QDataStream& out, const FileStamp& s) {
        out << s.inode << s.size << s.mtimeNs << s.ctimeNs;
    }

    void saveIndex() {
        indexChanged = false;
        const QString path = indexPath();
        if (path.isEmpty() || !QDir().mkpath(path.section(QLatin1Char('/'), 0, -2))) return;
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_0);
            out << folder << zone.id << realtimeNs() << static_cast<quint32>(files.size());
            for (const auto& [name, entry] : files) {
                out << name;
                putStamp(out, entry.stamp);
                out << static_cast<quint32>(entry.keys.size());
                for (const vdir::EventKey& k : entry.keys)
                    out << k.subject << k.startText << k.fingerprint;
            }
        }
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QByteArray head(kIndexMagic);
        QDataStream(&head, QIODevice::Append) << kIndexVersion;
        head += checksumOf(payload);
        if (f.write(head) != head.size() || f.write(payload) != payload.size()) {
            f.cancelWriting();
            return;
        }
        f.commit();
    }

    // Reads the index file into stored; a missing, foreign, damaged or older one gives nothing.
    void loadIndex() {
        stored.clear();
        const QString path = indexPath();
        if (path.isEmpty()) return;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return;
        const QByteArray all = f.readAll();
        const qsizetype magic = static_cast<qsizetype>(sizeof kIndexMagic - 1);
        const qsizetype headSize = magic + 4 + 8;
        if (all.size() < headSize || !all.startsWith(kIndexMagic)) return;
        quint32 version = 0;
        QDataStream(all.mid(magic, 4)) >> version;
        const QByteArray payload = all.mid(headSize);
        if (version != kIndexVersion || all.mid(magic + 4, 8) != checksumOf(payload)) return;
        QDataStream in(payload);
        in.setVersion(QDataStream::Qt_6_0);
        QString storedFolder, storedZone;
        qint64 savedAt = 0;
        quint32 count = 0;
        in >> storedFolder >> storedZone >> savedAt >> count;
        if (in.status() != QDataStream::Ok || storedFolder != folder || storedZone != zone.id) return;
        std::unordered_map<QString, Entry> entries;
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QString name;
            Entry e;
            quint32 keys = 0;
            in >> name >> e.stamp.inode >> e.stamp.size >> e.stamp.mtimeNs >> e.stamp.ctimeNs >> keys;
            for (quint32 k = 0; k < keys && in.status() == QDataStream::Ok; ++k) {
                vdir::EventKey key;
                in >> key.subject >> key.startText >> key.fingerprint;
                e.keys.push_back(std::move(key));
            }
            const qint64 tick = e.stamp.ctimeNs % 1000000000 == 0 ? kCoarseTickNs : kFineTickNs;
            if (e.stamp.ctimeNs + tick < savedAt && e.stamp.mtimeNs + tick < savedAt)
                entries.emplace(std::move(name), std::move(e));
        }
        if (in.status() != QDataStream::Ok || !in.atEnd()) return;
        stored = std::move(entries);
    }

    QByteArray pathOf(const QString& name) const { return folderBytes + QFile::encodeName(name); }

    // While the folder is watched its removal is noticed, so it is made only once.
    bool folderReady = false;
    void ensureFolder() {
        if (folderReady && notifyFd >= 0) return;
        folderReady = false;
        if (!QDir().mkpath(folder))
            throw AutomationError(QStringLiteral("予定表のフォルダ「%1」を作成できません").arg(folder));
        folderReady = true;
    }

    void unindex(const QString& name) {
        const auto it = files.find(name);
        if (it == files.end()) return;
        indexChanged = true;
        for (const vdir::EventKey& k : it->second.keys) {
            const QString key = keyOf(k.subject, k.startText);
            auto list = byKey.find(key);
            if (list == byKey.end()) continue;
            list->removeAll(name);
            if (list->isEmpty()) byKey.erase(list);
        }
        files.erase(it);
    }

    void setEntry(const QString& name, const FileStamp& stamp, std::vector<vdir::EventKey> keys) {
        unindex(name);
        indexChanged = true;
        for (const vdir::EventKey& k : keys) {
            QStringList& list = byKey[keyOf(k.subject, k.startText)];
            if (!list.contains(name)) list.append(name);
        }
        files.emplace(name, Entry{stamp, std::move(keys)});
    }

    // Brings one file's entry up to date; force re-reads even when it looks unchanged.
    void indexFile(const QString& name, bool force, int dirFd = -1) {
        FileStamp stamp;
        if (!(dirFd >= 0 ? stampOf(QFile::encodeName(name), stamp, dirFd) : stampOf(pathOf(name), stamp))) {
            unindex(name);
            return;
        }
        const auto it = files.find(name);
        if (!force && it != files.end() && it->second.stamp == stamp) return;
        if (const auto kept = stored.find(name); kept != stored.end()) {
            const bool same = kept->second.stamp == stamp;
            std::vector<vdir::EventKey> keys = std::move(kept->second.keys);
            stored.erase(kept);
            if (same) {
                setEntry(name, stamp, std::move(keys));
                return;
            }
        }
        std::vector<vdir::EventKey> keys;
        if (stamp.size <= kMaxFileBytes) {
            QFile f(QString::fromUtf8(pathOf(name)));
            if (f.open(QIODevice::ReadOnly)) {
                ++filesRead;
                keys = vdir::readEventKeys(f.readAll(), zone);
            }
        }
        setEntry(name, stamp, std::move(keys));
    }

    // Temporary files of this program's own naming seen by the last listing.
    std::vector<QByteArray> tempNames;

    // The stamp of each file of the open folder (ok false where the name is no regular file).
    // A large folder is looked at by a few threads at once: each look is a system call that
    // waits on nothing but the processor, and the first look after a restart makes thousands.
    static void stampAll(int dirFd, const std::vector<QByteArray>& names, std::vector<FileStamp>& stamps,
                         std::vector<char>& ok) {
        const size_t n = names.size();
        stamps.assign(n, FileStamp{});
        ok.assign(n, 0);
        if (n == 0) return;
        const auto look = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                ok[i] = stampOf(names[i], stamps[i], dirFd) ? 1 : 0;
        };
        constexpr size_t kPerThread = 2048;
        const size_t threads = std::min<size_t>(
            {4, std::max(1u, std::thread::hardware_concurrency()), (n + kPerThread - 1) / kPerThread});
        const size_t share = (n + threads - 1) / std::max<size_t>(threads, 1);
        size_t covered = std::min(n, share); // the first share is looked at here
        std::vector<std::thread> pool;
        try {
            for (size_t t = 1; t < threads; ++t) {
                const size_t to = std::min(n, (t + 1) * share);
                pool.emplace_back(look, std::min(n, t * share), to);
                covered = to;
            }
        } catch (const std::system_error&) {
            // No more threads to be had: what they would have looked at is looked at here.
        }
        look(0, std::min(n, share));
        for (std::thread& t : pool)
            t.join();
        look(covered, n);
    }

    // With raw, also each name's bytes as the folder holds them.
    QStringList listNames(std::vector<QByteArray>* raw = nullptr) {
        QStringList names;
        tempNames.clear();
        DIR* d = ::opendir(folderBytes.constData());
        if (!d) return names;
        while (dirent* e = ::readdir(d)) {
            if (isCalendarName(e->d_name)) {
                names << QFile::decodeName(e->d_name);
                if (raw) raw->emplace_back(e->d_name);
            } else if (isOwnTempName(e->d_name))
                tempNames.emplace_back(e->d_name);
        }
        ::closedir(d);
        return names;
    }

    void startWatching() {
        // Closing the old descriptor also discards its watch and unread notices, which is fine
        // because the caller reads the whole folder next.
        if (notifyFd >= 0) ::close(notifyFd);
        notifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Failure is not reported; notifyFd stays -1, which selects the comparison of listings.
        if (notifyFd < 0) return;
        const uint32_t mask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM |
                              IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        if (::inotify_add_watch(notifyFd, folderBytes.constData(), mask) < 0) {
            ::close(notifyFd);
            notifyFd = -1;
        }
    }

    void fullScan() {
        // Watch first, so that a change made while the folder is read is not missed.
        startWatching();
        files.clear();
        byKey.clear();
        // Only the first look trusts the index file; a later full scan follows lost notices.
        if (!loaded) loadIndex();
        const int readBefore = filesRead;
        const int dirFd = ::open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::vector<QByteArray> rawNames;
        const QStringList names = listNames(&rawNames);
        files.reserve(static_cast<size_t>(names.size()));
        byKey.reserve(names.size());
        std::vector<FileStamp> stamps;
        std::vector<char> stamped;
        if (dirFd >= 0 && !stored.empty()) stampAll(dirFd, rawNames, stamps, stamped);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString& name = names[i];
            // A file the index vouches for takes its entry with a single look at its stamp, by
            // the name as the listing gave it.
            if (dirFd >= 0 && !stored.empty()) {
                const FileStamp& stamp = stamps[static_cast<size_t>(i)];
                if (!stamped[static_cast<size_t>(i)]) continue;
                if (const auto kept = stored.find(name);
                    kept != stored.end() && kept->second.stamp == stamp) {
                    setEntry(name, stamp, std::move(kept->second.keys));
                    stored.erase(kept);
                    continue;
                }
            }
            indexFile(name, true, dirFd);
        }
        if (dirFd >= 0) ::close(dirFd);
        // Unchanged when every file came from the index and the index held no other.
        indexChanged = filesRead != readBefore || !stored.empty();
        stored.clear();
        loaded = true;
        if (indexChanged) saveIndex();
    }

    // Without notices: compares the listing with the index, reading only what changed.
    void compareListing() {
        const QStringList names = listNames();
        QSet<QString> present(names.begin(), names.end());
        // Names are gathered first, since unindex erases from the map this loop walks.
        std::vector<QString> gone;
        for (const auto& [name, entry] : files)
            if (!present.contains(name)) gone.push_back(name);
        for (const QString& name : gone)
            unindex(name);
        for (const QString& name : names)
            indexFile(name, false);
    }

    // Reads the pending notices; false when they cannot be trusted (overflow, folder moved).
    bool drainNotices() {
        alignas(inotify_event) char buffer[64 * 1024];
        QHash<QString, bool> changed; // name -> written in place (always re-read)
        for (;;) {
            const ssize_t n = ::read(notifyFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                if (ev->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    folderReady = false;
                    return false;
                }
                if (ev->len == 0 || !isCalendarName(ev->name)) continue;
                const QString name = QFile::decodeName(ev->name);
                // A file renamed into place has an inode of its own, which the stamp compares;
                // one written in place may keep size and time within a clock tick.
                const bool inPlace = (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE)) != 0;
                changed[name] = changed.value(name) || inPlace;
            }
        }
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            indexFile(it.key(), it.value());
        return true;
    }

    void refresh() {
        ensureFolder();
        if (!loaded) {
            fullScan();
        } else if (notifyFd >= 0) {
            if (!drainNotices()) {
                ensureFolder(); // the folder itself may have gone
                fullScan();
            }
        } else {
            compareListing();
        }
    }

    // The last filter read and what it gave (the subject as the index keeps it): the lookups
    // of one save read the same filter several times. The text alone decides, so nothing of
    // the folder can make it stale.
    QString readFilterText;
    QString readSubject, readStart, readKey;
    bool readOk = false;
    bool readFilter(const QString& filter, QString& subject, QString& start) {
        if (filter != readFilterText) {
            readFilterText = filter;
            readSubject.clear();
            readStart.clear();
            readOk = calfilter::parseFilter(filter, readSubject, readStart);
            if (readOk) readSubject = vdir::subjectKey(readSubject);
            readKey = keyOf(readSubject, readStart);
        }
        subject = readSubject;
        start = readStart;
        return readOk;
    }

    QStringList matching(const QString& filter) {
        QString subject, start;
        if (!readFilter(filter, subject, start))
            throw AutomationError(QStringLiteral("予定の検索条件を読めません: %1").arg(filter));
        refresh();
        QStringList names = byKey.value(readKey);
        if (names.size() > 1) names.sort(); // a single name is left shared with the index
        return names;
    }

    // Counts events, not files: one file with three events adds 3.
    int totalEvents() {
        refresh();
        int n = 0;
        for (const auto& [name, entry] : files)
            n += static_cast<int>(entry.keys.size());
        return n;
    }

    // A missing, unreadable or oversized file gives empty bytes rather than an error.
    QByteArray readFile(const QString& name) const {
        QFile f(QString::fromUtf8(pathOf(name)));
        if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxFileBytes) return {};
        return f.readAll();
    }

    // A file another program keeps is changed only the way it allows: a symbolic link may
    // point anywhere (outside the folder, to a file of someone else), so what it points to
    // is read, never written; a file without write permission is left as it is.
    void checkReplaceable(const QString& name, const QByteArray& target, struct stat& st,
                          bool& exists) const {
        exists = false;
        if (::lstat(target.constData(), &st) != 0) {
            if (errno == ENOENT) return;
            fail(name, errno);
        }
        exists = true;
        if (S_ISLNK(st.st_mode))
            throw AutomationError(
                QStringLiteral("予定を保存できません（%1%2）: "
                               "シンボリックリンクなので、リンク先は読むだけにして書き換えません")
                    .arg(folder, name));
        if (!S_ISREG(st.st_mode))
            throw AutomationError(QStringLiteral("予定を保存できません（%1%2）: 普通のファイルではありません")
                                      .arg(folder, name));
        // No write bit at all is read-only for root too, who passes every access check.
        if (::access(target.constData(), W_OK) != 0 || (st.st_mode & 0222) == 0)
            throw AutomationError(
                QStringLiteral("予定を保存できません（%1%2）: 書き込みが許されていないファイルです")
                    .arg(folder, name));
    }

    // Temporary file in the same folder, flushed to the disk, then renamed over the name.
    // A file it replaces keeps its mode, and its owner where the process may give it.
    // With placed, the stamp of the file as it was put in place (from the file itself, so a
    // file put over it since is not taken for it); false when that could not be told.
    bool writeAtomically(const QString& name, const QByteArray& bytes, FileStamp* placed = nullptr) {
        ensureFolder();
        const QByteArray target = pathOf(name);
        struct stat old {};
        bool exists = false;
        checkReplaceable(name, target, old, exists);
        const QByteArray temp =
            folderBytes + "." + QFile::encodeName(name) + "." + randomNames.hex8() + ".tmp";
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              exists ? 0600 : 0644);
        if (fd < 0) fail(name, errno);
        // Held until the file is in place: a sweep of stale temporary files passes over it. A
        // descriptor of its own, so that the file is closed for writing before it is renamed
        // (the notice of that close would otherwise name the calendar file and re-read it).
        const int lockFd = ::open(temp.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (lockFd >= 0) (void)::flock(lockFd, LOCK_EX | LOCK_NB);
        bool open = true;
        const auto giveUp = [&](int err) {
            if (open) ::close(fd);
            ::unlink(temp.constData());
            if (lockFd >= 0) ::close(lockFd);
            fail(name, err);
        };
        if (exists) {
            if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
                (void)::fchown(fd, old.st_uid, old.st_gid); // not allowed: the file becomes the user's
            if (::fchmod(fd, old.st_mode & 07777) != 0) giveUp(errno);
        }
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) giveUp(w < 0 ? errno : ENOSPC);
            done += w;
        }
        if (::fsync(fd) != 0) giveUp(errno);
        open = false;
        if (::close(fd) != 0) giveUp(errno);
        if (::rename(temp.constData(), target.constData()) != 0) giveUp(errno);
        bool stamped = false;
        if (lockFd >= 0) {
            // After the rename, which changes the file's change time.
            struct stat st {};
            if (placed && ::fstat(lockFd, &st) == 0 && S_ISREG(st.st_mode)) {
                *placed = stampFrom(st);
                stamped = true;
            }
            ::close(lockFd);
        }
        return stamped;
    }

    // What a save killed half way left behind: only this program's own temporary names (as the
    // listing of the folder saw them), and only those no writer holds.
    void sweepStaleTemps() {
        if (tempsSwept) return;
        tempsSwept = true;
        if (!loaded) refresh();
        for (const QByteArray& name : tempNames) {
            const QByteArray path = folderBytes + name;
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            if (fd < 0) continue;
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                ::unlink(path.constData());
            ::close(fd);
        }
        tempNames.clear();
    }

    [[noreturn]] void fail(const QString& name, int err) const {
        throw AutomationError(
            QStringLiteral("予定を保存できません（%1%2）: %3").arg(folder, name, errnoText(err)));
    }

    // The print the index holds for that event of the file when the file is as it was found;
    // null when it may have changed. While the folder is watched the pending notices tell it
    // (a write in place is re-read even when it keeps the stamp), without a look at the file.
    const QString* printIfUnchanged(const QString& name, const vdir::EventKey& key, const FileStamp& found) {
        if (notifyFd >= 0) refresh();
        if (notifyFd < 0) {
            FileStamp now;
            return stampOf(pathOf(name), now) && now == found ? &key.fingerprint : nullptr;
        }
        const auto entry = files.find(name);
        if (entry == files.end() || !(entry->second.stamp == found)) return nullptr;
        for (const vdir::EventKey& k : entry->second.keys)
            if (k == key) return &k.fingerprint;
        return nullptr;
    }

    // Our own write: the index takes the keys at once, so the notice of it reads nothing.
    // The stamp of the file just written, as the index now holds it; false when it is gone.
    // stamped: stamp already holds the file's stamp as the write left it.
    bool recordOwnWrite(const QString& name, std::vector<vdir::EventKey> keys, FileStamp& stamp,
                        bool stamped = false) {
        if (!stamped && !stampOf(pathOf(name), stamp)) return false;
        setEntry(name, stamp, std::move(keys));
        return true;
    }

    QString newFileName(QString& uid) {
        for (;;) {
            uid = randomNames.uuid().toString(QUuid::WithoutBraces);
            const QString name = uid + QStringLiteral(".ics");
            // Taken by anything at all, a dangling link included; one that cannot be looked at
            // is tried, and the write says why it cannot be made.
            struct stat st {};
            if (::lstat(pathOf(name).constData(), &st) != 0) return name;
        }
    }
};

namespace {

using State = VdirCalendar::State;

// Base of the automation objects: each access is refused with an error naming the type and the
// member. Subclasses override what they support and call unknown for the rest; they compare names
// by exact case.
class VObject : public AutomationObject {
public:
    VObject(std::shared_ptr<State> s, QString type) : m_state(std::move(s)), m_type(std::move(type)) {}
    QString typeName() const override { return m_type; }
    AutoValue call(const QString& name, const AutoArgs&) override { unknown(name); }
    void put(const QString& property, const AutoValue&) override { unknown(property); }
    AutoValue get(const QString& property) override { unknown(property); }

protected:
    [[noreturn]] void unknown(const QString& name) const {
        throw AutomationError(QStringLiteral("%1 に「%2」はありません").arg(m_type, name));
    }
    std::shared_ptr<State> m_state;
    QString m_type;
};

struct PendingItem {
    std::unique_ptr<vdir::IcsDocument> doc; // a found item is read only when it must be
    QString fileName;
    bool isNew = true;
    vdir::Puts puts;
    std::vector<vdir::IcsDocument::Recipient> recipients;
    // A found item: its key, and the file's stamp and fingerprint as the index holds them.
    vdir::EventKey key;
    FileStamp foundStamp;
};

// Refers to its recipient by position, because a pointer into the vector would break when Add
// makes it grow.
class VRecipient : public VObject {
public:
    VRecipient(std::shared_ptr<State> s, std::shared_ptr<PendingItem> item, size_t index)
        : VObject(std::move(s), QStringLiteral("Recipient")), m_item(std::move(item)), m_index(index) {}
    void put(const QString& property, const AutoValue& value) override {
        if (property != QLatin1String("Type")) unknown(property);
        const long long t = value.toInt();
        if (t < 1 || t > 3) throw AutomationError(QStringLiteral("宛先の種類 %1 は扱えません").arg(t));
        // applyPending empties the list, so the position may be past its end; the value is then
        // ignored, while get reports an unknown property.
        if (m_index < m_item->recipients.size()) m_item->recipients[m_index].type = static_cast<int>(t);
    }
    AutoValue get(const QString& property) override {
        if (property == QLatin1String("Type") && m_index < m_item->recipients.size())
            return AutoValue(m_item->recipients[m_index].type);
        if (property == QLatin1String("Name") && m_index < m_item->recipients.size())
            return AutoValue(m_item->recipients[m_index].text);
        unknown(property);
    }

private:
    std::shared_ptr<PendingItem> m_item;
    size_t m_index;
};

class VRecipients : public VObject {
public:
    VRecipients(std::shared_ptr<State> s, std::shared_ptr<PendingItem> item)
        : VObject(std::move(s), QStringLiteral("Recipients")), m_item(std::move(item)) {}
    AutoValue call(const QString& name, const AutoArgs& args) override {
        if (name != QLatin1String("Add") || args.size() != 1) unknown(name);
        const QString text = args[0].toText();
        if (text.trimmed().isEmpty()) throw AutomationError(QStringLiteral("宛先が空です"));
        // A new recipient starts as type 1, and a later put of Type can change it. The text is
        // kept untrimmed; only the emptiness check trims.
        m_item->recipients.push_back({text, 1});
        return AutoValue(
            AutomationRef(std::make_shared<VRecipient>(m_state, m_item, m_item->recipients.size() - 1)));
    }
    AutoValue get(const QString& property) override {
        // Counts the recipients waiting to be applied, so it is 0 again after Save, Send or
        // display.
        if (property == QLatin1String("Count")) return AutoValue(static_cast<int>(m_item->recipients.size()));
        unknown(property);
    }

private:
    std::shared_ptr<PendingItem> m_item;
};

class VItem : public VObject {
public:
    VItem(std::shared_ptr<State> s, std::shared_ptr<PendingItem> item)
        : VObject(std::move(s), QStringLiteral("AppointmentItem")), m_item(std::move(item)) {}

    void put(const QString& property, const AutoValue& value) override {
        if (!m_item->puts.set(property, value)) unknown(property);
    }
    AutoValue get(const QString& property) override {
        if (property == QLatin1String("Recipients"))
            return AutoValue(AutomationRef(std::make_shared<VRecipients>(m_state, m_item)));
        if (property == QLatin1String("EntryID")) return AutoValue(document().uid());
        if (const AutoValue* p = m_item->puts.find(property)) return *p;
        return document().get(property);
    }
    AutoValue call(const QString& name, const AutoArgs& args) override {
        if (!args.empty()) unknown(name);
        if (name == QLatin1String("Save") || name == QLatin1String("Send")) {
            save();
            return {};
        }
        if (name == QLatin1String("display")) {
            show();
            return {};
        }
        unknown(name);
    }

private:
    // The item as a new one: the found event has gone from its file.
    void becomeNew() {
        PendingItem& it = *m_item;
        QString uid;
        it.fileName = m_state->newFileName(uid);
        it.doc = vdir::IcsDocument::create(uid, m_state->zone);
        it.isNew = true;
    }

    vdir::IcsDocument& document() {
        PendingItem& it = *m_item;
        if (!it.doc) {
            it.doc = vdir::IcsDocument::parse(m_state->readFile(it.fileName), it.key, m_state->zone);
            if (!it.doc) becomeNew();
        }
        return *it.doc;
    }

    // Whether the found event already holds what these puts would write. Only the item
    // itself is looked at: its stamp when the index read it unchanged, else its newest bytes
    // (another program may have changed it since it was found), which the save then changes.
    bool unchanged(const QString& fingerprint) {
        PendingItem& it = *m_item;
        if (it.isNew) return false;
        if (!it.doc && !it.key.fingerprint.isEmpty()) {
            if (const QString* print = m_state->printIfUnchanged(it.fileName, it.key, it.foundStamp))
                return vdir::printsHold(*print, fingerprint);
        }
        const QByteArray bytes = m_state->readFile(it.fileName);
        std::unique_ptr<vdir::IcsDocument> newer =
            it.doc ? it.doc->sameEventIn(bytes) : vdir::IcsDocument::parse(bytes, it.key, m_state->zone);
        if (!newer) {
            becomeNew();
            return false;
        }
        it.doc = std::move(newer);
        return vdir::printsHold(it.doc->fingerprint(), fingerprint);
    }

    QString pendingFingerprint() const {
        return vdir::IcsDocument::fingerprintOf(m_item->puts, m_item->recipients, m_state->zone);
    }

    void clearPending() {
        m_item->puts.clear();
        m_item->recipients.clear();
    }

    void write(const QString& fingerprint) {
        PendingItem& it = *m_item;
        // The print is of the programme as it was put, so the user's changes in the
        // confirmation are not undone by the next save of the same programme.
        const QString print = m_state->written.contains(it.fileName)
                                  ? vdir::addPrint(it.doc->fingerprint(), fingerprint)
                                  : fingerprint;
        it.doc->apply(it.puts, it.recipients, it.isNew,
                      static_cast<double>(QDateTime::currentSecsSinceEpoch()), &print);
        m_state->written.insert(it.fileName);
        clearPending();
        FileStamp stamp;
        const bool stamped = m_state->writeAtomically(it.fileName, it.doc->bytes(), &stamp);
        it.isNew = false;
        if (m_state->recordOwnWrite(it.fileName, it.doc->keys(), stamp, stamped)) it.foundStamp = stamp;
    }

    void save() {
        m_state->sweepStaleTemps();
        const QString fingerprint = pendingFingerprint();
        // An unchanged programme leaves the file as it is, whatever the user's calendar did to it.
        if (unchanged(fingerprint)) {
            clearPending();
            return;
        }
        document();
        write(fingerprint);
    }

    AppointmentDraft draft() {
        const auto value = [&](const char* name) { return get(QLatin1String(name)); };
        AppointmentDraft d;
        d.subject = value("Subject").toText();
        d.location = value("Location").toText();
        d.start = value("Start").isEmpty() ? 0 : value("Start").toDouble();
        d.minutes = static_cast<int>(value("Duration").toInt());
        d.reminder = value("ReminderSet").toBool();
        d.reminderMinutes = static_cast<int>(value("ReminderMinutesBeforeStart").toInt());
        QString body = value("Body").toText();
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (body.endsWith(QLatin1Char('\n'))) body.chop(1);
        d.body = body;
        return d;
    }

    // Plumora's own appointment window: 保存 saves the item as the user left it, 閉じる
    // discards it. No file is made anywhere before the user saves.
    void show() {
        const QString fingerprint = pendingFingerprint();
        if (unchanged(fingerprint)) {
            clearPending();
            return; // nothing to confirm: the calendar holds this programme already
        }
        if (!m_state->confirm) throw ConfirmationUnavailable(VdirCalendar::confirmationUnavailableText());
        document();
        AppointmentDraft d = draft();
        if (!m_state->confirm(d)) {
            ++m_state->discarded;
            clearPending();
            return;
        }
        PendingItem& it = *m_item;
        it.puts.set(QStringLiteral("Subject"), AutoValue(d.subject));
        it.puts.set(QStringLiteral("Location"), AutoValue(d.location));
        it.puts.set(QStringLiteral("Body"), AutoValue(d.body));
        it.puts.set(QStringLiteral("ReminderSet"), AutoValue(d.reminder));
        it.puts.set(QStringLiteral("ReminderMinutesBeforeStart"), AutoValue(d.reminderMinutes));
        m_state->sweepStaleTemps();
        write(fingerprint);
    }

    std::shared_ptr<PendingItem> m_item;
};

class VItems : public VObject {
public:
    // names empty and whole: the folder as it is at each use.
    VItems(std::shared_ptr<State> s, bool whole, QStringList names, QString filter)
        : VObject(std::move(s), QStringLiteral("Items")), m_whole(whole), m_names(std::move(names)),
          m_filter(std::move(filter)) {}

    AutoValue call(const QString& name, const AutoArgs& args) override {
        if (args.size() != 1) unknown(name);
        const QString filter = args[0].toText();
        if (name == QLatin1String("Restrict"))
            return AutoValue(AutomationRef(std::make_shared<VItems>(m_state, false, within(filter), filter)));
        if (name == QLatin1String("Find")) return find(filter);
        unknown(name);
    }
    AutoValue get(const QString& property) override {
        if (property != QLatin1String("Count")) unknown(property);
        if (m_whole) return AutoValue(m_state->totalEvents());
        // A filtered collection counts the events that match, a file may hold several.
        QString subject, start;
        m_state->readFilter(m_filter, subject, start);
        int n = 0;
        for (const QString& name : m_names) {
            const auto it = m_state->files.find(name);
            if (it == m_state->files.end()) continue;
            for (const vdir::EventKey& k : it->second.keys)
                n += k.subject == subject && k.startText == start;
        }
        return AutoValue(n);
    }

private:
    // Narrows the search to this collection's own files and keeps the sorted order of matching().
    QStringList within(const QString& filter) const {
        QStringList found = m_state->matching(filter);
        if (m_whole) return found;
        QStringList both;
        for (const QString& n : found)
            if (m_names.contains(n)) both << n;
        return both;
    }

    AutoValue find(const QString& filter) {
        QString subject, start;
        m_state->readFilter(filter, subject, start);
        // The index follows the folder, so the item is named without reading it.
        for (const QString& name : within(filter)) {
            const auto entry = m_state->files.find(name);
            if (entry == m_state->files.end()) continue;
            for (const vdir::EventKey& k : entry->second.keys) {
                if (k.subject != subject || k.startText != start) continue;
                auto item = std::make_shared<PendingItem>();
                item->fileName = name;
                item->isNew = false;
                item->key = k;
                item->foundStamp = entry->second.stamp;
                return AutoValue(AutomationRef(std::make_shared<VItem>(m_state, item)));
            }
        }
        return {};
    }

    bool m_whole;
    QStringList m_names;
    QString m_filter;
};

class VFolder : public VObject {
public:
    explicit VFolder(std::shared_ptr<State> s) : VObject(std::move(s), QStringLiteral("Folder")) {}
    AutoValue get(const QString& property) override {
        if (property != QLatin1String("Items")) unknown(property);
        return AutoValue(AutomationRef(std::make_shared<VItems>(m_state, true, QStringList(), QString())));
    }
};

class VNameSpace : public VObject {
public:
    explicit VNameSpace(std::shared_ptr<State> s) : VObject(std::move(s), QStringLiteral("NameSpace")) {}
    AutoValue call(const QString& name, const AutoArgs& args) override {
        if (name != QLatin1String("GetDefaultFolder") || args.size() != 1) unknown(name);
        if (args[0].toInt() != kCalendarFolder)
            throw AutomationError(
                QStringLiteral("フォルダ %1 はありません（予定表は 9 です）").arg(args[0].toInt()));
        // A folder that cannot be created is reported here already, before a script asks for
        // items.
        m_state->ensureFolder();
        return AutoValue(AutomationRef(std::make_shared<VFolder>(m_state)));
    }
};

class VApplication : public VObject {
public:
    explicit VApplication(std::shared_ptr<State> s) : VObject(std::move(s), QStringLiteral("Application")) {}
    AutoValue call(const QString& name, const AutoArgs& args) override {
        if (name == QLatin1String("GetNameSpace") && args.size() == 1) {
            if (args[0].toText() != QLatin1String("MAPI"))
                throw AutomationError(QStringLiteral("名前空間「%1」はありません").arg(args[0].toText()));
            return AutoValue(AutomationRef(std::make_shared<VNameSpace>(m_state)));
        }
        if (name == QLatin1String("CreateItem") && args.size() == 1) {
            if (args[0].toInt() != kAppointmentItem)
                throw AutomationError(
                    QStringLiteral("種類 %1 の項目は作れません（予定は 1 です）").arg(args[0].toInt()));
            // Nothing is written yet: the file appears at the first Save or Send, and an item
            // dropped before that leaves no trace.
            auto item = std::make_shared<PendingItem>();
            QString uid;
            item->fileName = m_state->newFileName(uid);
            item->doc = vdir::IcsDocument::create(uid, m_state->zone);
            return AutoValue(AutomationRef(std::make_shared<VItem>(m_state, item)));
        }
        unknown(name);
    }
};

} // namespace

VdirCalendar::VdirCalendar(QString folder, vdir::Zone zone) : m_state(std::make_shared<State>()) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    m_state->folder = folder;
    m_state->folderBytes = QFile::encodeName(folder);
    m_state->zone = zone;
}

VdirCalendar::~VdirCalendar() {
    references().release();
}

// The class name is matched without regard to case. Each call gives a new application object, but
// all of them share this calendar's State and index.
AutomationRef VdirCalendar::createObject(const QString& className) {
    if (className.compare(QLatin1String("Outlook.Application"), Qt::CaseInsensitive) != 0)
        throw AutomationError(QStringLiteral("クラス「%1」のオブジェクトは作成できません").arg(className));
    m_state->ensureFolder();
    return std::make_shared<VApplication>(m_state);
}

const QString& VdirCalendar::folder() const {
    return m_state->folder;
}

void VdirCalendar::setConfirm(Confirm confirm) {
    m_state->confirm = std::move(confirm);
}

QString VdirCalendar::confirmationUnavailableText() {
    return QStringLiteral(
        "「保存する前に確認する」(Over Write) がオンですが、確認の画面を出せないので予定を保存しません");
}

int VdirCalendar::filesRead() const {
    return m_state->filesRead;
}

int VdirCalendar::discarded() const {
    return m_state->discarded;
}

// False before the first refresh as well, because the watch is set up by the first full scan.
bool VdirCalendar::watching() const {
    return m_state->notifyFd >= 0;
}

QString VdirCalendar::folderValueName() {
    return LazyCalendar::folderValueName();
}

QString VdirCalendar::configuredFolder(RegistryStore& registry, const QString& settingsKey,
                                       const QString& defaultFolder) {
    return LazyCalendar::configuredFolder(registry, settingsKey, defaultFolder);
}
