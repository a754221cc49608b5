/*
 * Formats the results of a single stat call as text, in UTC so that the local time zone has no
 * influence.
 */
#include "file_stamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace cli {

int ReadFileStamp(const std::string& path, FileStamp& stamp) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno;
    stamp.size = std::to_string(static_cast<unsigned long long>(st.st_size));
    struct tm utc;
    gmtime_r(&st.st_mtim.tv_sec, &utc);
    char text[48];
    size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Padding to nine digits keeps the fraction right: 5000 nanoseconds become ".000005000Z".
    std::snprintf(text + n, sizeof text - n, ".%09ldZ", static_cast<long>(st.st_mtim.tv_nsec));
    stamp.modified = text;
    return 0;
}

}  // namespace cli
