/*
 * Serves an automation object model (application, name space, folder, items, appointment,
 * recipients) from a folder of .ics files. The objects share one State, which holds the folder and
 * an index from subject and start to file names. Searches and whole-folder counts first refresh
 * that index, from inotify notices when a watch exists and otherwise by comparing the directory
 * listing. Changes to an appointment gather in a PendingItem until Save, Send or display applies
 * them to its document. Saving replaces the file by rename and then updates the index directly.
 */
#include "platform/VdirCalendar.h"

#include "platform/AppPaths.h"
#include "platform/Registry.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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

// False when the path is not a regular file.
bool stampOf(const QByteArray& path, FileStamp& out) {
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.inode = st.st_ino;
    out.size = st.st_size;
    out.mtimeNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.ctimeNs = static_cast<qint64>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return true;
}

} // namespace

// Held by shared_ptr from the calendar and from the objects it hands out, so the folder data and
// the inotify descriptor last until the final holder is gone.
struct VdirCalendar::State {
    QString folder;
    // The folder in the file system's encoding, for the POSIX calls. It ends in '/', so pathOf can
    // append a name directly.
    QByteArray folderBytes;
    vdir::Zone zone;
    Opener opener;
    QString displayFolder;
    // Counts the files opened for indexing, not the reads made by readFile.
    int filesRead = 0;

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
    }

    QByteArray pathOf(const QString& name) const { return folderBytes + QFile::encodeName(name); }

    void ensureFolder() {
        if (!QDir().mkpath(folder))
            throw AutomationError(QStringLiteral("予定表のフォルダ「%1」を作成できません").arg(folder));
    }

    // Works from the keys stored in the entry, not from the file, so it also serves files that are
    // already deleted.
    void unindex(const QString& name) {
        const auto it = files.find(name);
        if (it == files.end()) return;
        for (const vdir::EventKey& k : it->second.keys) {
            const QString key = keyOf(k.subject, k.startText);
            auto list = byKey.find(key);
            // Two events of one file may share a key; the first pass may already have erased the
            // list.
            if (list == byKey.end()) continue;
            list->removeAll(name);
            if (list->isEmpty()) byKey.erase(list);
        }
        files.erase(it);
    }

    void setEntry(const QString& name, const FileStamp& stamp, std::vector<vdir::EventKey> keys) {
        // The old entry has to go first: its keys may differ from the new ones, and emplace below
        // would not replace an existing entry.
        unindex(name);
        for (const vdir::EventKey& k : keys) {
            QStringList& list = byKey[keyOf(k.subject, k.startText)];
            // A file with two events of the same key is listed once here, while its entry keeps
            // both keys for counting.
            if (!list.contains(name)) list.append(name);
        }
        files.emplace(name, Entry{stamp, std::move(keys)});
    }

    // Brings one file's entry up to date; force re-reads even when it looks unchanged.
    void indexFile(const QString& name, bool force) {
        FileStamp stamp;
        // The stamp is taken before the content is read. If the file changes in between, the index
        // holds the older stamp and a later comparison can notice the difference.
        if (!stampOf(pathOf(name), stamp)) {
            unindex(name);
            return;
        }
        const auto it = files.find(name);
        if (!force && it != files.end() && it->second.stamp == stamp) return;
        std::vector<vdir::EventKey> keys;
        // An oversized file skips the read and is entered without keys, so no search finds it.
        if (stamp.size <= kMaxFileBytes) {
            QFile f(QString::fromUtf8(pathOf(name)));
            if (f.open(QIODevice::ReadOnly)) {
                ++filesRead;
                keys = vdir::readEventKeys(f.readAll(), zone);
            }
        }
        setEntry(name, stamp, std::move(keys));
    }

    QStringList listNames() const {
        QStringList names;
        // A folder that cannot be opened gives the same empty list as an empty one.
        DIR* d = ::opendir(folderBytes.constData());
        if (!d) return names;
        while (dirent* e = ::readdir(d))
            if (isCalendarName(e->d_name)) names << QFile::decodeName(e->d_name);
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
        // Forced, because the index was just cleared and every file has to be read.
        for (const QString& name : listNames())
            indexFile(name, true);
        loaded = true;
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
        // Gathering by name first means that many notices for one file lead to a single indexFile
        // call.
        QHash<QString, bool> changed; // name -> written in place (always re-read)
        for (;;) {
            const ssize_t n = ::read(notifyFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // The descriptor does not block, so read fails with EAGAIN once the queue is empty,
            // and that ends the loop.
            if (n <= 0) break;
            for (ssize_t off = 0; off < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
                // Events vary in length: the fixed header is followed by len bytes of name,
                // including padding.
                off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                // Changes gathered so far are dropped here, because the caller answers false with
                // a full scan that covers them.
                if (ev->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) return false;
                // Events without a name concern the folder itself.
                if (ev->len == 0 || !isCalendarName(ev->name)) continue;
                const QString name = QFile::decodeName(ev->name);
                // A file renamed into place has an inode of its own, which the stamp compares;
                // one written in place may keep size and time within a clock tick.
                const bool inPlace = (ev->mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE)) != 0;
                // Once set, the flag stays: a creation followed by an attribute change still
                // forces a read.
                changed[name] = changed.value(name) || inPlace;
            }
        }
        for (auto it = changed.cbegin(); it != changed.cend(); ++it)
            indexFile(it.key(), it.value());
        return true;
    }

    // The folder is made first because both the watch and the listing need it. If it was deleted
    // and is made again here, the old watch reports its loss, drainNotices returns false and
    // fullScan watches the new folder. When no watch could be set, later calls compare listings
    // and do not try again.
    void refresh() {
        ensureFolder();
        if (!loaded) {
            fullScan();
        } else if (notifyFd >= 0) {
            if (!drainNotices()) fullScan();
        } else {
            compareListing();
        }
    }

    // Gives the names of files holding at least one event with the filter's subject and start. A
    // filter that cannot be parsed throws before the folder is touched.
    QStringList matching(const QString& filter) {
        QString subject, start;
        if (!calfilter::parseFilter(filter, subject, start))
            throw AutomationError(QStringLiteral("予定の検索条件を読めません: %1").arg(filter));
        refresh();
        QStringList names = byKey.value(keyOf(subject, start));
        // Index order depends on when files were read; sorting makes Find try them in a stable
        // order. The list is a copy, so the index is not affected.
        names.sort();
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

    // Temporary file in the same folder, flushed to the disk, then renamed over the name.
    void writeAtomically(const QString& name, const QByteArray& bytes) {
        ensureFolder();
        const QByteArray target = pathOf(name);
        // For "a.ics" this gives a name such as ".a.ics.1f2e3d4c.tmp", which isCalendarName
        // rejects, so notices about it do not reach the index.
        const QByteArray temp = folderBytes + "." + QFile::encodeName(name) + "." +
                                QUuid::createUuid().toString(QUuid::Id128).left(8).toLatin1() + ".tmp";
        // O_EXCL makes the call fail rather than write into a file that already has this name.
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) fail(name, errno);
        qint64 done = 0;
        while (done < bytes.size()) {
            // write may take only part of the data; the loop goes on from what was done.
            const ssize_t w = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // A write of zero bytes sets no errno, so it is reported as a full disk. The code
                // is saved before close and unlink can change errno.
                const int err = w < 0 ? errno : ENOSPC;
                ::close(fd);
                ::unlink(temp.constData());
                fail(name, err);
            }
            done += w;
        }
        // Renaming before the data is on the disk could leave an empty or partial file under the
        // real name after a power failure.
        if (::fsync(fd) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(temp.constData());
            fail(name, err);
        }
        ::close(fd);
        // The rename swaps the file in one step, so a reader sees either the old content or the
        // new.
        if (::rename(temp.constData(), target.constData()) != 0) {
            const int err = errno;
            ::unlink(temp.constData());
            fail(name, err);
        }
    }

    [[noreturn]] void fail(const QString& name, int err) const {
        throw AutomationError(
            QStringLiteral("予定を保存できません（%1%2）: %3").arg(folder, name, errnoText(err)));
    }

    // Our own write: the index takes the keys at once, so the notice of it reads nothing.
    void recordOwnWrite(const QString& name, std::vector<vdir::EventKey> keys) {
        // The stamp is taken after the rename. The rename's notice is not an in-place change, so
        // indexFile finds an equal stamp and skips the read.
        FileStamp stamp;
        if (stampOf(pathOf(name), stamp)) setEntry(name, stamp, std::move(keys));
    }

    // The same UUID becomes the event's uid, through the reference, and the file name. No file is
    // created here, so the name is not reserved until the item is saved.
    QString newFileName(QString& uid) {
        for (;;) {
            uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QString name = uid + QStringLiteral(".ics");
            if (!QFile::exists(QString::fromUtf8(pathOf(name)))) return name;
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

// Shared by an appointment and the recipient objects made from it, so that a change through one of
// them reaches the next save. Setting a property twice keeps the last value.
struct PendingItem {
    std::unique_ptr<vdir::IcsDocument> doc;
    QString fileName;
    bool isNew = true;
    std::map<QString, AutoValue> puts;
    std::vector<vdir::IcsDocument::Recipient> recipients;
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

    // Only records the value after checking the name; the document does not change until
    // applyPending.
    void put(const QString& property, const AutoValue& value) override {
        if (!vdir::IcsDocument::knownProperty(property)) unknown(property);
        m_item->puts[property] = value;
    }
    AutoValue get(const QString& property) override {
        if (property == QLatin1String("Recipients"))
            return AutoValue(AutomationRef(std::make_shared<VRecipients>(m_state, m_item)));
        if (property == QLatin1String("EntryID")) return AutoValue(m_item->doc->uid());
        // A waiting value hides the document's, so a script reads back what it has just set.
        const auto p = m_item->puts.find(property);
        if (p != m_item->puts.end()) return p->second;
        return m_item->doc->get(property);
    }
    AutoValue call(const QString& name, const AutoArgs& args) override {
        if (!args.empty()) unknown(name);
        // Send does exactly what Save does.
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
    // Both lists are cleared once applied, so that a second save does not add the same recipients
    // again.
    void applyPending() {
        m_item->doc->apply(m_item->puts, m_item->recipients, m_item->isNew,
                           static_cast<double>(QDateTime::currentSecsSinceEpoch()));
        m_item->puts.clear();
        m_item->recipients.clear();
    }

    void save() {
        PendingItem& it = *m_item;
        // A new item has no file to read again. For a found one, when sameEventIn gives no
        // document, the copy already held is changed and written instead.
        if (!it.isNew) {
            // Another program may have changed the file since it was found: change the newest.
            if (auto newer = it.doc->sameEventIn(m_state->readFile(it.fileName))) it.doc = std::move(newer);
        }
        applyPending();
        m_state->writeAtomically(it.fileName, it.doc->bytes());
        // Reached only when the write succeeded, since writeAtomically throws on failure. From
        // here on a save reads the file again first.
        it.isNew = false;
        m_state->recordOwnWrite(it.fileName, it.doc->keys());
    }

    // Applies the waiting changes and writes a copy to the display folder, or to the temporary
    // folder when none is set. It neither saves the item to the calendar nor clears isNew.
    void show() {
        applyPending();
        const QString folder =
            m_state->displayFolder.isEmpty() ? appPaths::tempDir() : m_state->displayFolder;
        QDir().mkpath(folder);
        const QString path =
            folder + QStringLiteral("plumora-") + m_item->doc->uid() + QStringLiteral(".ics");
        QFile f(path);
        const QByteArray bytes = m_item->doc->bytes();
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            throw AutomationError(QStringLiteral("予定を表示するファイル「%1」を書けません").arg(path));
        // Closing flushes QFile's buffer, so the program opened next sees the complete file.
        f.close();
        if (!m_state->opener || !m_state->opener(path))
            throw AutomationError(QStringLiteral("予定を開くプログラムがありません（%1）").arg(path));
    }

    std::shared_ptr<PendingItem> m_item;
};

// Either the whole folder, read anew for each request, or the file names that Restrict found when
// it was called.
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
        // Only the whole folder refreshes the index here; a filtered collection counts from the
        // index as it stands and skips names no longer in it.
        if (m_whole) return AutoValue(m_state->totalEvents());
        // A filtered collection counts the events that match, a file may hold several.
        QString subject, start;
        // The result needs no check: within() already parsed this filter and would have thrown.
        calfilter::parseFilter(m_filter, subject, start);
        int n = 0;
        for (const QString& name : m_names) {
            const auto it = m_state->files.find(name);
            if (it == m_state->files.end()) continue;
            // Adds 1 for each match: a file with three events of which two match adds 2.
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

    // Gives the first matching event as an item, or an empty value when there is none. An invalid
    // filter is caught by within(), so the parse result is not tested here.
    AutoValue find(const QString& filter) {
        QString subject, start;
        calfilter::parseFilter(filter, subject, start);
        for (const QString& name : within(filter)) {
            auto doc = vdir::IcsDocument::parse(m_state->readFile(name), {subject, start}, m_state->zone);
            if (!doc) continue; // changed since it was indexed
            auto item = std::make_shared<PendingItem>();
            item->doc = std::move(doc);
            item->fileName = name;
            item->isNew = false;
            return AutoValue(AutomationRef(std::make_shared<VItem>(m_state, item)));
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

// Adds the final '/' that pathOf relies on. The folder is neither created nor read here; the first
// search or whole-folder count fills the index.
VdirCalendar::VdirCalendar(QString folder, vdir::Zone zone) : m_state(std::make_shared<State>()) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    m_state->folder = folder;
    m_state->folderBytes = QFile::encodeName(folder);
    m_state->zone = zone;
    m_state->opener = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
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

void VdirCalendar::setOpener(Opener opener) {
    m_state->opener = std::move(opener);
}

// An empty folder stays empty, because show() takes that as the sign to use the temporary folder.
void VdirCalendar::setDisplayFolder(const QString& folder) {
    m_state->displayFolder =
        folder.endsWith(QLatin1Char('/')) || folder.isEmpty() ? folder : folder + QLatin1Char('/');
}

int VdirCalendar::filesRead() const {
    return m_state->filesRead;
}

// False before the first refresh as well, because the watch is set up by the first full scan.
bool VdirCalendar::watching() const {
    return m_state->notifyFd >= 0;
}

QString VdirCalendar::folderValueName() {
    return QStringLiteral("Calendar Folder");
}

// A missing key, a failed read and a blank value all lead to the default folder. A stored "
// /data/cal " becomes "/data/cal/".
QString VdirCalendar::configuredFolder(RegistryStore& registry, const QString& settingsKey,
                                       const QString& defaultFolder) {
    QString folder;
    if (auto key = registry.openForReading(settingsKey)) {
        if (key->readString(folderValueName(), folder) != RegistryKey::Read::Ok) folder.clear();
    }
    folder = folder.trimmed();
    if (folder.isEmpty()) folder = defaultFolder;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}
