/*
 * Finds a module file in folders worked out from the program's own path, opens it with dlopen,
 * checks its version and hands back the address of the symbol asked for. Handles are kept by file
 * name, so later requests for the same file go straight to the symbol lookup. One mutex guards
 * both the handles and the test folder. A failed load is not remembered, so the next request tries
 * again.
 */
#include "platform/ModuleLoader.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>

namespace modules {
namespace {

std::mutex g_lock;
QString g_testFolder;                  // under g_lock
std::map<std::string, void*> g_loaded; // file → handle, under g_lock

QString programFolder() {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.symLinkTarget()).absolutePath();
}

QString loaderError() {
    const char* e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown reason");
}

} // namespace

QStringList searchFolders() {
    {
        std::lock_guard lock(g_lock);
        if (!g_testFolder.isEmpty()) return {g_testFolder};
    }
    const QString self = programFolder();
    QStringList out;
    // Beside the program in the build tree, then where the install put them.
    out << QDir::cleanPath(self + QStringLiteral("/modules"));
    out << QDir::cleanPath(self + QLatin1Char('/') + QStringLiteral(PLUMORA_MODULE_RELDIR));
#ifdef PLUMORA_BUILD_MODULE_DIR
    // Programs of the build tree below its top (the tests) find the tree's modules; an
    // installed program never looks there.
    const QString tree = QDir::cleanPath(QStringLiteral(PLUMORA_BUILD_TREE));
    if (self == tree || self.startsWith(tree + QLatin1Char('/')))
        out << QDir::cleanPath(QStringLiteral(PLUMORA_BUILD_MODULE_DIR));
#endif
    out.removeDuplicates();
    return out;
}

void* entryPoint(const char* file, const char* entry, int version, QString* error) {
    const QString name = QString::fromLatin1(file);
    auto fail = [&](const QString& why) -> void* {
        if (error) *error = QStringLiteral("Cannot load the module %1: %2").arg(name, why);
        return nullptr;
    };
    // Has to run before the lock below: searchFolders() takes g_lock itself, and one thread must
    // not lock a std::mutex twice.
    const QStringList folders = searchFolders();
    std::lock_guard lock(g_lock);
    void* handle = nullptr;
    if (const auto it = g_loaded.find(file); it != g_loaded.end()) handle = it->second;
    if (!handle) {
        QString path;
        for (const QString& folder : folders) {
            const QString candidate = folder + QLatin1Char('/') + name;
            // A relative candidate is passed over, so the working directory has no say in what is
            // loaded.
            if (QFileInfo(candidate).isAbsolute() && QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty())
            return fail(QStringLiteral("not found in %1").arg(folders.join(QStringLiteral(", "))));
        // Clears an older message, so that loaderError() below tells of this call.
        dlerror();
        // RTLD_NOW brings out unresolved functions here, as a load error, rather than at a later
        // call; RTLD_LOCAL keeps the module's symbols from serving libraries loaded after it.
        handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return fail(loaderError());
        using VersionFn = int (*)();
        dlerror();
        const auto versionOf = reinterpret_cast<VersionFn>(dlsym(handle, "plumora_module_version"));
        if (!versionOf) {
            // The reason is fetched before dlclose, which can replace the loader's message.
            const QString why = loaderError();
            dlclose(handle);
            return fail(QStringLiteral("%1 (%2)").arg(why, path));
        }
        const int found = versionOf();
        if (found != version) {
            dlclose(handle);
            return fail(
                QStringLiteral("version %1 where %2 is needed (%3)").arg(found).arg(version).arg(path));
        }
        // Kept only once the version matched; from then on the handle is not closed again.
        g_loaded[file] = handle;
    }
    dlerror();
    void* sym = dlsym(handle, entry);
    if (!sym) return fail(loaderError());
    return sym;
}

void setFolderForTests(const QString& folder) {
    std::lock_guard lock(g_lock);
    g_testFolder = folder;
}

void forgetForTests() {
    std::lock_guard lock(g_lock);
    g_loaded.clear(); // the handles stay mapped: objects made from them may still live
}

} // namespace modules
