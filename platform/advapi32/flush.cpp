#include "advapi32/flush.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::registry {
namespace {

// ERROR_SUCCESS when the file is synced or does not exist.
LSTATUS sync_file(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
    // fsync writes back the file's pages whichever descriptor wrote them.
    int rc = fsync(fd);
    ::close(fd);
    return rc == 0 ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

std::string dir_of(const std::string& file) {
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string(".") : file.substr(0, slash);
}

}  // namespace

LSTATUS flush_hive(Hive& hive) {
    // A passive checkpoint never calls the busy handler: it copies the frames no reader still
    // needs and gives up on the rest at once (SQLITE_BUSY when another checkpoint is running).
    int rc = SQLITE_OK;
    hive.file().writing_file(
        [&] { rc = sqlite3_wal_checkpoint_v2(hive.db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr); });
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) return win32_error(rc);
    const std::string& file = hive.file().path();
    for (const std::string& path : {file + "-wal", file})
        if (LSTATUS st = sync_file(path, O_RDONLY); st != ERROR_SUCCESS) return st;
    // The log's name in its folder, in case it was made since the folder was last synced.
    return sync_file(dir_of(file), O_RDONLY | O_DIRECTORY);
}

}  // namespace platform::registry
