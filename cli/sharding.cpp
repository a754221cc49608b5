/*
 * Decides which files of a scan belong to one worker, and separately reads lists of file names. A
 * shard text is parsed and checked first; CollectShard then walks each argument, derives a key for
 * every usable file and keeps those whose hash lands on the worker's index. Nothing is shared or
 * remembered between workers, so they agree only if they use the same count and derive the same
 * keys.
 */
#include "sharding.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace cli {

namespace {

// from_chars stops at the first character it cannot use, so the end is compared too: "3x" is
// refused, as are signs, spaces and numbers too large for unsigned.
bool ParseUnsigned(std::string_view text, unsigned& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The key a file found under the argument is hashed by.
std::string ShardKey(const std::string& argument, const std::string& path, bool folder) {
    if (folder) {
        std::error_code ec;
        // The root is made canonical so that the key does not depend on how the folder was
        // spelled: /mnt/a/x.flac found under /mnt/a gives x.flac. If that fails, the full path is
        // the key.
        fs::path root = fs::canonical(argument, ec);
        if (!ec) {
            fs::path relative = fs::path(path).lexically_relative(root);
            if (!relative.empty()) return relative.string();
        }
        return path;
    }
    std::string key = fs::path(argument).lexically_normal().string();
    while (key.rfind("./", 0) == 0) key.erase(0, 2);
    return key;
}

}  // namespace

std::optional<Shard> ParseShard(const std::string& text) {
    size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    Shard shard;
    // In "2/" the second part is empty and is refused; in "1/2/3" it is "2/3", refused for its
    // trailing characters.
    if (!ParseUnsigned(std::string_view(text).substr(0, slash), shard.index) ||
        !ParseUnsigned(std::string_view(text).substr(slash + 1), shard.count))
        return std::nullopt;
    if (shard.count == 0 || shard.index == 0 || shard.index > shard.count) return std::nullopt;
    return shard;
}

uint64_t Fnv1a64(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    // The bytes must be unsigned: a negative char would be sign-extended and change the upper bits
    // of the hash.
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

unsigned ShardOf(const std::string& key, unsigned count) {
    // The count must not be 0, which ParseShard ensures. A hash of 10 with 4 shards gives 10 % 4 +
    // 1 = 3.
    return static_cast<unsigned>(Fnv1a64(key) % count) + 1;
}

std::vector<MediaTarget> CollectShard(const std::vector<std::string>& arguments, const Shard& shard,
                                      const WalkOptions& walk) {
    std::vector<MediaTarget> targets;
    std::set<std::string> seen;
    for (const std::string& argument : arguments) {
        const bool folder = IsFolder(argument);
        for (MediaTarget& target : CollectMediaFiles({argument}, walk)) {
            // The argument itself unusable: every worker says so. A file in a folder that cannot
            // be opened belongs to one shard like any other.
            if (!target.problem.empty() && target.path == argument) {
                targets.push_back(std::move(target));
                continue;
            }
            if (ShardOf(ShardKey(argument, target.path, folder), shard.count) != shard.index) continue;
            // A file reached through two arguments is kept once within the shard; one with a
            // problem is kept without that check.
            if (!target.problem.empty() || seen.insert(target.path).second) targets.push_back(std::move(target));
        }
    }
    return targets;
}

bool ReadFileList(const std::string& listFile, bool nul, std::vector<std::string>& names, std::string& error) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (listFile != "-") {
        file.open(listFile, std::ios::binary);
        if (!file) {
            error = std::strerror(errno);
            return false;
        }
        in = &file;
    }
    const char separator = nul ? '\0' : '\n';
    for (std::string name; std::getline(*in, name, separator);) {
        if (!nul && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) names.push_back(std::move(name));
    }
    // Reaching the end of the input also stops getline but does not set bad(), so only a real read
    // error fails here. Names read before it stay in the list.
    if (in->bad()) {
        error = "read error";
        return false;
    }
    return true;
}

}  // namespace cli
