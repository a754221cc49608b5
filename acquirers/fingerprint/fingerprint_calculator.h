// The audio fingerprint of a stream's first two minutes, as the fingerprint tools of the field
// compute it from a decoded file: the stream is brought to the fingerprinter's own rate and
// channel count (11025 Hz mono, 16-bit) by libswresample with the settings of the
// fingerprinter's own resampler, then fed to Chromaprint's default algorithm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/samplefmt.h>
}

struct SwrContext;
struct ChromaprintContextPrivate;

namespace fingerprint {

// Interleaved PCM as the acquirer receives it.
struct PcmLayout {
    AVSampleFormat sample_format = AV_SAMPLE_FMT_NONE;  // AV_SAMPLE_FMT_S16, _S32 or _FLT
    int sample_rate = 0;
    int channels = 0;
    uint64_t channel_mask = 0;  // speaker positions; 0: the channel count's default order
};

class FingerprintCalculator {
public:
    static constexpr int kSeconds = 120;  // how much of the stream the fingerprint covers

    FingerprintCalculator();
    ~FingerprintCalculator();
    FingerprintCalculator(const FingerprintCalculator&) = delete;
    FingerprintCalculator& operator=(const FingerprintCalculator&) = delete;

    // Begins a stream, dropping anything of an earlier one. False for a layout the resampler
    // does not take.
    bool Start(const PcmLayout& layout);
    // frames of interleaved samples in the started layout; what lies past kSeconds is ignored.
    void Feed(const void* samples, size_t frames);
    // The compressed, URL-safe base64 fingerprint; empty when the stream was too short to make
    // one or the stream could not be processed. Ends the stream.
    std::string Finish();

private:
    void Reset();

    struct SwrDeleter {
        void operator()(SwrContext* context) const;
    };
    struct ChromaprintDeleter {
        void operator()(ChromaprintContextPrivate* context) const;
    };
    std::unique_ptr<SwrContext, SwrDeleter> resampler_;
    std::unique_ptr<ChromaprintContextPrivate, ChromaprintDeleter> chromaprint_;
    PcmLayout layout_;
    int out_channels_ = 0;
    int64_t samples_left_ = 0;  // frames at the fingerprinter's rate until kSeconds are in
    bool failed_ = false;
    std::unique_ptr<int16_t[]> buffer_;
    int buffer_samples_ = 0;
};

}  // namespace fingerprint
