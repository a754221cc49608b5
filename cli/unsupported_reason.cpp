/*
 * Opens a file with libavformat, sorts it by the streams found, and turns that into a sentence for
 * the user. The content is judged first; the extension only picks the wording, or explains a
 * refusal when the audio itself is readable. WhyUnsupported therefore always has an answer, while
 * ContentProblem returns nothing for readable audio.
 */
#include "unsupported_reason.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "media_paths.h"

namespace cli {

namespace {

enum class Content { NotMedia, VideoOnly, Audio };

Content Probe(const std::string& path) {
    AVFormatContext* context = nullptr;
    // A failed open leaves no context behind, so this return needs no close; every later path must
    // reach the close below.
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return Content::NotMedia;
    Content content = Content::NotMedia;
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        bool video = false;
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVCodecParameters* codec = context->streams[i]->codecpar;
            const AVMediaType type = codec->codec_type;
            // A guess from the extension alone finds a stream but no format in it.
            if (type == AVMEDIA_TYPE_AUDIO && codec->sample_rate > 0 && codec->ch_layout.nb_channels > 0)
                content = Content::Audio;
            video = video || type == AVMEDIA_TYPE_VIDEO;
        }
        // Decided after the loop, so stream order does not matter: cover art ahead of the audio
        // still gives Audio. Streams of other kinds alone leave NotMedia.
        if (content != Content::Audio && video) content = Content::VideoOnly;
    }
    avformat_close_input(&context);
    return content;
}

std::string Extension(const std::string& path) {
    size_t dot = path.rfind('.');
    // A slash after the last dot puts that dot in a directory name: "/a.b/song" has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return {};
    return path.substr(dot + 1);
}

}  // namespace

std::optional<std::string> ContentProblem(const std::string& path) {
    switch (Probe(path)) {
    case Content::VideoOnly: return "no audio stream (the file holds video only)";
    case Content::NotMedia: break;
    case Content::Audio: return std::nullopt;
    }
    if (HasAudioExtension(path)) return "not a media file the decoders can read";
    const std::string extension = Extension(path);
    if (extension.empty()) return "unsupported file type (no extension)";
    return "unsupported file type (." + extension + ")";
}

std::string WhyUnsupported(const std::string& path) {
    if (std::optional<std::string> problem = ContentProblem(path)) return *problem;
    const std::string extension = Extension(path);
    // Reached only when the probe found usable audio, so the extension is the remaining suspect.
    if (!HasAudioExtension(path) && !extension.empty())
        return "the manager refuses ." + extension +
               " files whatever they hold (it keeps such extensions for video and MIDI); renamed to the "
               "extension of its audio format (such as .m4a for QuickTime) it can be scanned";
    return "no acquirer could take its audio stream";
}

}  // namespace cli
