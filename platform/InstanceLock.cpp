/*
 * Opens or creates the file and holds an flock on its descriptor, which tryAcquire() hands out as
 * the handle for release().
 */
#include "platform/InstanceLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace instanceLock {

int tryAcquire(const QString& lockFilePath) {
    const QByteArray path = QFile::encodeName(lockFilePath);
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int rc = -1;
    do {
        // LOCK_NB makes a held lock fail at once instead of waiting; only an interrupted call is
        // repeated.
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void release(int handle) {
    if (handle < 0) return;
    ::flock(handle, LOCK_UN);
    ::close(handle);
}

} // namespace instanceLock
