// libswresample at its default settings (no dither), so that a conversion gives the samples the
// ffmpeg program gives for the same one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libswresample/swresample.h>
}

#include "quartz/media/pcm_format.h"

namespace media {

// What comes in: any sample format (planar too), layout and rate.
struct AudioShape {
    AVSampleFormat sample_format = AV_SAMPLE_FMT_NONE;
    int sample_rate = 0;
    AVChannelLayout layout{};
};

class PcmConverter {
public:
    // Null when libswresample cannot convert between the two.
    static std::unique_ptr<PcmConverter> create(const AudioShape& in, const PcmFormat& out);
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    const PcmFormat& output_format() const { return out_; }

    // True when in is the shape this converter was made for.
    bool accepts(const AudioShape& in) const;

    // Converts frames of input (one pointer per plane: one for packed formats) and appends the
    // result to out. Returns the frames appended, or a negative AVERROR.
    int convert(const uint8_t* const* in, int frames, std::vector<uint8_t>& out);

    // Appends what a rate conversion still holds back, at the end of the stream.
    int drain(std::vector<uint8_t>& out) { return convert(nullptr, 0, out); }

    // Forgets held-back samples (after a seek).
    void reset();

private:
    PcmConverter() = default;
    int init();

    SwrContext* swr_ = nullptr;
    AudioShape in_;
    PcmFormat out_;
};

}  // namespace media
