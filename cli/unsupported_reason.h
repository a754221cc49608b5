// Why the manager refused a file (ACQNOTIFY_UNSUPPORTED), in words: the notification itself does
// not say, so the file is looked at once more, by the same library the decoders use.
#pragma once

#include <optional>
#include <string>

namespace cli {

// "no audio stream (the file holds video only)", "not a media file the decoders can read", "the manager refuses
// .mov files …", "unsupported file type (.xyz)".
std::string WhyUnsupported(const std::string& path);

// Why the file's content cannot be scanned ("no audio stream …", "not a media file the decoders
// can read"), or nothing when it holds an audio stream the decoders read.
std::optional<std::string> ContentProblem(const std::string& path);

}  // namespace cli
