// Splitting a scan over machines: shard K of N takes the files whose key hashes to it, so that any
// worker anywhere picks the same files for the same K, and a file added to the library changes
// no other file's shard. The key is the file's path relative to the folder argument it was found
// under (a file named directly: the name as given, without a leading "./"), in the bytes the file
// system holds (UTF-8 on any sane library); the hash is 64-bit FNV-1a, K = hash mod N + 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media_paths.h"

namespace cli {

struct Shard {
    unsigned index = 1;  // 1..count, as Slurm's --array=1-N numbers the tasks
    unsigned count = 1;
};

// "K/N" with 1 <= K <= N; nullopt otherwise.
std::optional<Shard> ParseShard(const std::string& text);

uint64_t Fnv1a64(const std::string& bytes);

// 1..count for the key.
unsigned ShardOf(const std::string& key, unsigned count);

// The media files of the arguments (as CollectMediaFiles finds them) that fall into the shard.
// Arguments that cannot be used are kept in every shard: each worker says what is wrong.
std::vector<MediaTarget> CollectShard(const std::vector<std::string>& arguments, const Shard& shard,
                                      const WalkOptions& walk = {});

// The names of a list file ("-": standard input), one a line or, with nul, NUL-separated. Empty
// names are skipped; a trailing "\r" is part of the name only with nul. False (with the reason in
// error) when the list cannot be read.
bool ReadFileList(const std::string& listFile, bool nul, std::vector<std::string>& names, std::string& error);

}  // namespace cli
