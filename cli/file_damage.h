// Whether a scanned file is damaged, from what its acquirers stored about the run: data that did
// not decode and was skipped, a decoded length short of the one the file states, or FLAC audio
// whose MD5 is not the one its encoder stored. No decoding: the stored values are read.
#pragma once

#include <string>
#include <vector>

#include "result_views.h"

namespace cli {

// A decoded length more than this short of the stated one is damage. The decoders give exactly
// the stated length of an undamaged file of every format made here; the margin is for containers
// of other makers that round their length, and is still less than the 93 ms of one FLAC frame.
inline constexpr double kShortfallSeconds = 0.05;

// What is wrong with the file, in words, one entry per kind of damage; empty for a sound file or
// one whose results do not tell (results stored before these values existed).
std::vector<std::string> DamageOf(const std::vector<AcquirerResults>& all);

// The reasons as one line: "a; b".
std::string DamageText(const std::vector<std::string>& damage);

}  // namespace cli
