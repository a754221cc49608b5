/*
 * Wraps a libswresample context that turns decoded audio of one fixed shape into PCM. create makes
 * and opens the context, convert appends to the caller's buffer, and drain is a convert without
 * input. When accepts says no, a new converter is needed.
 */
#include "quartz/media/pcm_converter.h"

namespace media {

std::unique_ptr<PcmConverter> PcmConverter::create(const AudioShape& in, const PcmFormat& out) {
    if (!out.valid() || in.sample_rate <= 0 || in.layout.nb_channels <= 0) return nullptr;
    // The constructor is private, so make_unique cannot be used. From here on a failed step
    // returns null and the destructor frees what was made.
    std::unique_ptr<PcmConverter> self(new PcmConverter);
    self->in_.sample_format = in.sample_format;
    self->in_.sample_rate = in.sample_rate;
    // A layout can own a channel map, so it needs a real copy; the destructor frees that copy.
    if (av_channel_layout_copy(&self->in_.layout, &in.layout) < 0) return nullptr;
    self->out_ = out;
    if (self->init() < 0) return nullptr;
    return self;
}

int PcmConverter::init() {
    AVChannelLayout out_layout = channel_layout_of(out_);
    int err = swr_alloc_set_opts2(&swr_, &out_layout, out_.sample_format, out_.sample_rate,
                                  &in_.layout, in_.sample_format, in_.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&out_layout);
    if (err < 0) return err;
    return swr_init(swr_);
}

PcmConverter::~PcmConverter() {
    swr_free(&swr_);
    av_channel_layout_uninit(&in_.layout);
}

bool PcmConverter::accepts(const AudioShape& in) const {
    return in.sample_format == in_.sample_format && in.sample_rate == in_.sample_rate &&
           av_channel_layout_compare(&in.layout, &in_.layout) == 0;
}

int PcmConverter::convert(const uint8_t* const* in, int frames, std::vector<uint8_t>& out) {
    // An upper bound that includes samples held back by a rate conversion.
    int room = swr_get_out_samples(swr_, frames);
    if (room < 0) return room;
    if (room == 0) return 0;
    size_t used = out.size();
    out.resize(used + size_t(room) * size_t(out_.bytes_per_frame()));
    uint8_t* target = out.data() + used;
    int made = swr_convert(swr_, &target, room, const_cast<const uint8_t**>(in), frames);
    // Cuts the buffer to what was made. At 4 bytes per frame, room for 1056 adds 4224 bytes and
    // 1024 frames made leave 4096. After an error out has its old length again.
    out.resize(used + size_t(made > 0 ? made : 0) * size_t(out_.bytes_per_frame()));
    return made;
}

void PcmConverter::reset() {
    // Closing and opening again is swresample's own way to drop its buffers.
    swr_close(swr_);
    swr_init(swr_);
}

}  // namespace media
