// The length a WAV file's data chunk states. libavformat takes it only when the file holds the whole
// chunk; of a file cut short it guesses the length from the file's size instead, and the cut would
// go unseen.
#pragma once

#include <cstdint>

#include "quartz/media/byte_source.h"

namespace media {

// The bytes the data chunk of a RIFF WAVE file states, or 0 when the file is none or states no
// size (0 or 0xFFFFFFFF, as a writer that could not seek back leaves it).
int64_t read_wav_data_size(ByteSource& source);

}  // namespace media
