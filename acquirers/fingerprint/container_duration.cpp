#include "container_duration.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <vector>

int64_t ContainerDurationSeconds(const std::string& path) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return 0;
    // Some containers' lengths (an MP3 without a length header) are estimated from the first
    // frames, as the tool's are; its decoders run single-threaded like the stream's.
    std::vector<AVDictionary*> options(context->nb_streams, nullptr);
    for (AVDictionary*& o : options) av_dict_set(&o, "threads", "1", 0);
    int found = avformat_find_stream_info(context, options.empty() ? nullptr : options.data());
    for (AVDictionary*& o : options) av_dict_free(&o);
    int64_t seconds = found >= 0 && context->duration > 0 ? context->duration / AV_TIME_BASE : 0;
    avformat_close_input(&context);
    return seconds;
}
