#include "kernel32/named_sections.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "kernel32/prefix.h"

namespace platform {
namespace {

struct Holder {
    long pid;
    int fd;
    unsigned long long dev, ino;
    std::string name;
};

std::string to_hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool from_hex(const std::string& hex, std::string& out) {
    if (hex.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int v = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) return false;
        out += static_cast<char>(v);
    }
    return true;
}

// The registry of holders, locked for as long as the object lives. Every process of the prefix
// goes through it to find, join or leave a name, so those steps never interleave.
class HolderRegistry {
public:
    explicit HolderRegistry(const std::string& path) {
        make_dirs(path.substr(0, path.rfind('/')));
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        while (flock(fd_, LOCK_EX) != 0)
            if (errno != EINTR) {
                error_ = errno;
                return;
            }
        load();
    }
    ~HolderRegistry() {
        if (fd_ >= 0) close(fd_);
    }
    HolderRegistry(const HolderRegistry&) = delete;
    HolderRegistry& operator=(const HolderRegistry&) = delete;

    int error() const { return error_; }
    std::vector<Holder>& holders() { return holders_; }

    // A torn write (a crash in the middle) only loses lines, which are then treated as gone.
    void save() {
        std::ostringstream out;
        for (const Holder& h : holders_) out << h.pid << ' ' << h.fd << ' ' << h.dev << ' ' << h.ino << ' ' << to_hex(h.name) << '\n';
        std::string text = out.str();
        if (ftruncate(fd_, 0) != 0) return;
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }

private:
    void load() {
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = pread(fd_, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0) text.append(buf, static_cast<size_t>(n));
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            Holder h;
            std::string hex;
            if (fields >> h.pid >> h.fd >> h.dev >> h.ino >> hex && from_hex(hex, h.name)) holders_.push_back(h);
        }
    }

    int fd_ = -1;
    int error_ = 0;
    std::vector<Holder> holders_;
};

// The holder's descriptor, opened anew in this process, when it still is the section it was.
int open_holder(const Holder& h) {
    std::string path = "/proc/" + std::to_string(h.pid) + "/fd/" + std::to_string(h.fd);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_dev != h.dev || st.st_ino != h.ino) {
        close(fd);
        return -1;
    }
    return fd;
}

int new_memory(uint64_t size, int* error) {
    int fd = memfd_create("file-mapping", MFD_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        *error = errno;
        close(fd);
        return -1;
    }
    return fd;
}

// This process's sections by name, so that it opens each name's memory once.
std::mutex g_mutex;
std::map<std::string, std::weak_ptr<Section>> g_by_name;

}  // namespace

std::shared_ptr<Section> Section::create_unnamed(uint64_t size, int* error) {
    int fd = new_memory(size, error);
    if (fd < 0) return nullptr;
    return std::shared_ptr<Section>(new Section(fd, size, {}, {}));
}

std::shared_ptr<Section> Section::open_or_create(const std::string& name, uint64_t size, bool* existed, int* error) {
    std::lock_guard lock(g_mutex);
    if (auto it = g_by_name.find(name); it != g_by_name.end()) {
        if (auto section = it->second.lock()) {
            *existed = true;
            return section;
        }
        g_by_name.erase(it);
    }

    std::string registry_path = prefix_dir() + "/kernel_objects/file_mappings";
    HolderRegistry registry(registry_path);
    if (registry.error()) {
        *error = registry.error();
        return nullptr;
    }
    std::vector<Holder>& holders = registry.holders();
    int fd = -1;
    for (auto it = holders.begin(); it != holders.end();) {
        if (it->name != name) {
            ++it;
            continue;
        }
        fd = open_holder(*it);
        if (fd >= 0) break;
        it = holders.erase(it);  // its process died or let go without saying so
    }
    *existed = fd >= 0;
    if (fd < 0) fd = new_memory(size, error);
    if (fd < 0) {
        registry.save();
        return nullptr;
    }
    struct stat st;
    fstat(fd, &st);
    holders.push_back({static_cast<long>(getpid()), fd, static_cast<unsigned long long>(st.st_dev),
                       static_cast<unsigned long long>(st.st_ino), name});
    registry.save();

    std::shared_ptr<Section> section(new Section(fd, static_cast<uint64_t>(st.st_size), name, registry_path));
    g_by_name[name] = section;
    return section;
}

Section::~Section() {
    if (name_.empty()) {
        close(fd_);
        return;
    }
    // Leaving the registry and closing go together under its lock, so no process can find this
    // descriptor in the registry once it is closed.
    HolderRegistry registry(registry_);
    std::vector<Holder>& holders = registry.holders();
    long pid = getpid();
    std::erase_if(holders, [&](const Holder& h) { return h.pid == pid && h.fd == fd_; });
    if (!registry.error()) registry.save();
    close(fd_);
}

}  // namespace platform
