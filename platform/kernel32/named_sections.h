// Memory sections for file mappings, and the names under which processes share them.
//
// A section's memory is a memfd, so the kernel frees it when the last descriptor and the last
// mapping are gone, whichever process held them and however it ended: nothing is left behind on
// the machine. A name leads to a section through a small registry file in the platform prefix
// that lists, for each name, the processes holding it and the descriptor each holds; a process
// opening the name opens one holder's descriptor through /proc. An entry whose process has died is
// recognised (the descriptor is gone or is another file) and dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class Section {
public:
    ~Section();  // leaves the registry and closes the descriptor, under the registry's lock
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    int fd() const { return fd_; }
    uint64_t size() const { return size_; }

    // Creates an unnamed section of size bytes; nullptr with the errno value in *error.
    static std::shared_ptr<Section> create_unnamed(uint64_t size, int* error);
    // Opens the section of that name, or creates it with size bytes; *existed tells which.
    static std::shared_ptr<Section> open_or_create(const std::string& name, uint64_t size, bool* existed, int* error);

private:
    Section(int fd, uint64_t size, std::string name, std::string registry)
        : fd_(fd), size_(size), name_(std::move(name)), registry_(std::move(registry)) {}

    int fd_;
    uint64_t size_;
    std::string name_;      // empty for an unnamed section
    std::string registry_;  // the registry file it is listed in, when named
};

}  // namespace platform
