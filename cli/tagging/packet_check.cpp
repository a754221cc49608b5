#include "packet_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace cli::tagging {

namespace {

// A few bytes of either side, read beside its demuxer or for it.
bool ReadSome(const MediaBytes& m, uint64_t at, void* out, size_t count) {
    if (m.source) return m.source->ReadAt(at, out, count);
    if (m.data) {
        if (at > m.size || count > m.size - at) return false;
        std::memcpy(out, m.data + at, count);
        return true;
    }
    const int fd = open(m.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool whole = pread(fd, out, count, static_cast<off_t>(at)) == static_cast<ssize_t>(count);
    close(fd);
    return whole;
}

// Serves a demuxer's reads from memory or from a source of bytes.
struct Reader {
    const MediaBytes* media;
    uint64_t size;
    uint64_t at = 0;
};

int ReadBytes(void* opaque, uint8_t* buffer, int size) {
    auto* m = static_cast<Reader*>(opaque);
    if (m->at >= m->size) return AVERROR_EOF;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(size), m->size - m->at));
    if (!ReadSome(*m->media, m->at, buffer, n)) return AVERROR(EIO);
    m->at += n;
    return static_cast<int>(n);
}

int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<Reader*>(opaque);
    if (whence & AVSEEK_SIZE) return static_cast<int64_t>(m->size);
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: to += static_cast<int64_t>(m->at); break;
    case SEEK_END: to += static_cast<int64_t>(m->size); break;
    default: return -1;
    }
    if (to < 0) return -1;
    m->at = static_cast<uint64_t>(to);
    return to;
}

// An opened demuxer, over a file or over memory.
class Demuxer {
public:
    explicit Demuxer(const MediaBytes& source) {
        const bool own = source.data || source.source;
        if (own) {
            m_reader = std::make_unique<Reader>(Reader{&source, source.source ? source.source->Size() : source.size});
            constexpr int kBuffer = 64 * 1024;
            auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
            m_io = avio_alloc_context(buffer, kBuffer, 0, m_reader.get(), ReadBytes, nullptr, SeekBytes);
            m_context = avformat_alloc_context();
            m_context->pb = m_io;
        }
        // The demuxer's own packets, without the parsers that would cut raw streams (MP3, FLAC)
        // into frames: the same bytes, compared in the demuxer's chunks, at a fraction of the cost.
        if (!m_context) m_context = avformat_alloc_context();
        m_context->flags |= AVFMT_FLAG_NOPARSE;
        const char* url = own ? "" : source.path.c_str();
        // Raw streams (FLAC, ADTS, AC-3 …) in chunks of 256 KiB rather than 1 KiB: each packet
        // costs a few allocations, and the streams are compared as runs of bytes all the same.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "raw_packet_size", "262144", 0);
        if (avformat_open_input(&m_context, url, nullptr, &options) < 0) m_context = nullptr;
        av_dict_free(&options);
    }
    ~Demuxer() {
        avformat_close_input(&m_context);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    AVFormatContext* Context() const { return m_context; }

private:
    std::unique_ptr<Reader> m_reader;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_context = nullptr;
};

struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Vorbis set-up as the Ogg demuxer gives it: the three headers, Xiph-laced. The second is the
// comment header, which is what tagging changes; the other two must stay.
std::vector<uint8_t> VorbisSetupWithoutComments(const std::vector<uint8_t>& extradata) {
    if (extradata.empty() || extradata[0] != 2) return extradata;
    size_t at = 1, sizes[2] = {0, 0};
    for (size_t& size : sizes) {
        while (at < extradata.size() && extradata[at] == 255) size += extradata[at++];
        if (at >= extradata.size()) return extradata;
        size += extradata[at++];
    }
    if (at + sizes[0] + sizes[1] > extradata.size()) return extradata;
    std::vector<uint8_t> kept(extradata.begin() + static_cast<long>(at),
                              extradata.begin() + static_cast<long>(at + sizes[0]));
    kept.insert(kept.end(), extradata.begin() + static_cast<long>(at + sizes[0] + sizes[1]), extradata.end());
    return kept;
}

bool SameExtradata(const AVCodecParameters* a, const AVCodecParameters* b, bool opusGainMayDiffer) {
    std::vector<uint8_t> x(a->extradata, a->extradata + a->extradata_size);
    std::vector<uint8_t> y(b->extradata, b->extradata + b->extradata_size);
    if (a->codec_id == AV_CODEC_ID_VORBIS) return VorbisSetupWithoutComments(x) == VorbisSetupWithoutComments(y);
    if (x.size() != y.size()) return false;
    // OpusHead: the output gain is the 16-bit value at bytes 16 and 17.
    if (opusGainMayDiffer && a->codec_id == AV_CODEC_ID_OPUS && x.size() >= 18) {
        x[16] = x[17] = y[16] = y[17] = 0;
    }
    return x == y;
}

uint64_t BigEndian(const unsigned char* b, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | b[i];
    return v;
}

// True when the movie's top-level boxes hold no fragments: its index, read from its header, is
// then every packet it has. A fragmented movie's index grows as it is read.
bool Unfragmented(const MediaBytes& m, uint64_t size) {
    uint64_t at = 0;
    for (int boxes = 0; at + 8 <= size; ++boxes) {
        unsigned char h[16];
        if (boxes > 100000 || !ReadSome(m, at, h, 8)) return false;
        if (std::memcmp(h + 4, "moof", 4) == 0 || std::memcmp(h + 4, "mfra", 4) == 0) return false;
        uint64_t length = BigEndian(h, 4);
        if (length == 0) return true;  // the last box, to the end
        if (length == 1) {
            if (at + 16 > size || !ReadSome(m, at + 8, h + 8, 8)) return false;
            length = BigEndian(h + 8, 8);
        }
        if (length < 8 || length > size - at) return false;
        at += length;
    }
    return true;
}

// The proof by the index, for a movie rewritten in place; none when it does not apply (another
// container, a fragmented movie, a stream without an index), and the packets are to be read.
std::optional<std::string> CompareByIndex(AVFormatContext* x, AVFormatContext* y, const MediaBytes& a,
                                          const MediaBytes& b, const ByteSpan& changed) {
    if (x->iformat != y->iformat || std::strncmp(x->iformat->name, "mov,", 4) != 0) return std::nullopt;
    if (!Unfragmented(a, static_cast<uint64_t>(avio_size(x->pb))) ||
        !Unfragmented(b, static_cast<uint64_t>(avio_size(y->pb))))
        return std::nullopt;
    for (unsigned i = 0; i < x->nb_streams; ++i) {
        const AVStream* s = x->streams[i];
        const AVStream* t = y->streams[i];
        const std::string which = "stream " + std::to_string(i);
        if ((s->disposition & AV_DISPOSITION_ATTACHED_PIC) || (t->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            // Cover art, held whole by the demuxer and given first.
            const AVPacket& p = s->attached_pic;
            const AVPacket& q = t->attached_pic;
            if (p.size != q.size || (p.size > 0 && std::memcmp(p.data, q.data, static_cast<size_t>(p.size)) != 0))
                return "the picture of " + which + " differs";
            continue;
        }
        const int count = avformat_index_get_entries_count(s);
        if (count != avformat_index_get_entries_count(t)) return "the packets of " + which + " differ";
        if (count == 0) return std::nullopt;
        std::string was, now;
        for (int k = 0; k < count; ++k) {
            const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(s), k);
            const AVIndexEntry* f = avformat_index_get_entry(const_cast<AVStream*>(t), k);
            if (!e || !f || e->pos != f->pos || e->size != f->size || e->timestamp != f->timestamp ||
                e->flags != f->flags || e->min_distance != f->min_distance)
                return "the packets of " + which + " differ from packet " + std::to_string(k);
            const auto from = static_cast<uint64_t>(e->pos), to = from + static_cast<uint64_t>(e->size);
            if (e->pos < 0 || to <= changed.first || from >= changed.last) continue;
            // A packet where the bytes changed: read on both sides.
            was.resize(static_cast<size_t>(e->size));
            now.resize(was.size());
            if (!ReadSome(a, from, was.data(), was.size()) || !ReadSome(b, from, now.data(), now.size()))
                return "packet " + std::to_string(k) + " of " + which + " cannot be read";
            if (was != now) return "the audio differs in packet " + std::to_string(k) + " of " + which;
        }
    }
    return "";
}

}  // namespace

std::string ComparePackets(const MediaBytes& original, const MediaBytes& rewritten, bool opusGainMayDiffer,
                           const ByteSpan* changedOnly) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_FATAL);  // what differs is told by the answer, not by the demuxers' chatter
        return true;
    }();
    (void)quiet;
    Demuxer a(original), b(rewritten);
    if (!a.Context()) return "the original cannot be read as media";
    if (!b.Context()) return "the rewritten file cannot be read as media";
    AVFormatContext* x = a.Context();
    AVFormatContext* y = b.Context();
    if (x->nb_streams != y->nb_streams) return "the number of streams differs";
    for (unsigned i = 0; i < x->nb_streams; ++i) {
        const AVCodecParameters* p = x->streams[i]->codecpar;
        const AVCodecParameters* q = y->streams[i]->codecpar;
        if (p->codec_id != q->codec_id) return "the codec of stream " + std::to_string(i) + " differs";
        if (p->codec_type == AVMEDIA_TYPE_AUDIO && !SameExtradata(p, q, opusGainMayDiffer))
            return "the codec set-up of stream " + std::to_string(i) + " differs";
    }
    if (changedOnly) {
        if (std::optional<std::string> byIndex = CompareByIndex(x, y, original, rewritten, *changedOnly))
            return *byIndex;
    }
    // Each stream's packets compared as one run of bytes: without the parsers, a raw stream's
    // chunks follow the reads, and their edges need not fall alike in both files.
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::vector<std::string> pendingA(x->nb_streams), pendingB(x->nb_streams);
    bool endA = false, endB = false;
    uint64_t compared = 0;
    auto readOne = [&](AVFormatContext* c, std::vector<std::string>& pending, bool& ended) -> std::string {
        const int r = av_read_frame(c, packet.get());
        if (r == AVERROR_EOF) {
            ended = true;
            return "";
        }
        if (r < 0) return "cannot be read to the end";
        if (packet->stream_index >= 0 && static_cast<unsigned>(packet->stream_index) < pending.size())
            pending[packet->stream_index].append(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_unref(packet.get());
        return "";
    };
    while (!endA || !endB) {
        // Read from whichever side is behind, so that neither holds more than a few packets.
        size_t heldA = 0, heldB = 0;
        for (const std::string& p : pendingA) heldA += p.size();
        for (const std::string& p : pendingB) heldB += p.size();
        if (!endA && (heldA <= heldB || endB)) {
            if (std::string e = readOne(x, pendingA, endA); !e.empty()) return "the original " + e;
        } else if (!endB) {
            if (std::string e = readOne(y, pendingB, endB); !e.empty()) return "the rewritten file " + e;
        }
        for (size_t i = 0; i < pendingA.size(); ++i) {
            const size_t n = std::min(pendingA[i].size(), pendingB[i].size());
            if (n == 0) continue;
            if (std::memcmp(pendingA[i].data(), pendingB[i].data(), n) != 0)
                return "the audio differs within its first " + std::to_string(compared + n) + " bytes";
            compared += n;
            pendingA[i].erase(0, n);
            pendingB[i].erase(0, n);
        }
    }
    for (size_t i = 0; i < pendingA.size(); ++i)
        if (!pendingA[i].empty() || !pendingB[i].empty())
            return std::string("the rewritten file has ") + (pendingA[i].empty() ? "more" : "less") + " audio";
    return "";
}

}  // namespace cli::tagging
