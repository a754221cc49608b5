// The checksum acquirer: the MD5 of the audio as 16-bit little-endian interleaved PCM (what
// `ffmpeg -i FILE -map 0:a:0 -f md5 -` prints), and for a FLAC file whether the audio at its
// own depth matches the MD5 its encoder stored in STREAMINFO.
#include <InfogleanAcquirers.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "acquirer_filter.h"
#include "acquirer_module.h"
#include "flac_streaminfo.h"
#include "pcm16.h"

namespace {

std::string Hex(const uint8_t (&digest)[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        hex[size_t(2 * i)] = digits[digest[i] >> 4];
        hex[size_t(2 * i + 1)] = digits[digest[i] & 0xf];
    }
    return hex;
}

// Samples of a left-justified container narrowed to FLAC's own little-endian bytes: the top
// `bits` bits, in (bits + 7) / 8 bytes each.
template <class T>
void ToNative(const T* in, int64_t count, int bits, uint8_t* out) {
    const int shift = int(sizeof(T) * 8) - bits;
    const int bytes = (bits + 7) / 8;
    if (bytes == 3) {
        // The common 24-bit case: four bytes stored, three kept (the buffer has one to spare).
        for (int64_t i = 0; i < count; ++i, out += 3) {
            const int32_t v = int32_t(in[i]) >> shift;
            std::memcpy(out, &v, 4);
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        int32_t v = int32_t(in[i]) >> shift;
        for (int b = 0; b < bytes; ++b) *out++ = uint8_t(v >> (8 * b));
    }
}

class CChecksumAcquirer : public CAcquirerFilter {
public:
    CChecksumAcquirer() : CAcquirerFilter("Checksum acquirer", CLSID_ChecksumAcquirer) {}
    ~CChecksumAcquirer() override {
        av_free(m_pcmMd5);
        av_free(m_flacMd5);
    }

    bool Ready() const { return m_pcmMd5 && m_flacMd5; }

protected:
    void BeginRun(const PcmInput& input) override {
        av_md5_init(m_pcmMd5);
        av_md5_init(m_flacMd5);
        m_isFlac = !FileName().empty() && ReadFlacStreamInfo(FileName(), &m_flac);
        // The check is made on integer audio of the stream's own layout, deep enough to hold it.
        const int containerBits = input.kind == SampleKind::Int16 ? 16 : 32;
        m_checkFlac = m_isFlac && m_flac.HasMd5() && input.kind != SampleKind::Float32 &&
                      m_flac.channels == input.channels && m_flac.bitsPerSample <= containerBits;
        // 16-bit FLAC's own bytes are the 16-bit PCM itself: one digest serves both.
        m_flacIsPcm16 = m_checkFlac && input.kind == SampleKind::Int16 && m_flac.bitsPerSample == 16;
    }

    void Analyse(const PcmBlock& block) override {
        const int64_t count = block.frames * block.channels;
        if (m_pcm16.size() < size_t(count)) m_pcm16.resize(size_t(count));
        block.Visit([&](const auto* samples) {
            ToPcm16(samples, count, m_pcm16.data());
            using T = std::remove_cv_t<std::remove_pointer_t<decltype(samples)>>;
            if constexpr (!std::is_same_v<T, float>) {
                if (m_checkFlac && !m_flacIsPcm16) FeedFlac(samples, count);
            }
        });
        av_md5_update(m_pcmMd5, reinterpret_cast<const uint8_t*>(m_pcm16.data()), size_t(count) * 2);
    }

    void WriteResults(CResultsWriter& writer) override {
        uint8_t digest[16];
        av_md5_final(m_pcmMd5, digest);
        writer.WriteString(RESULT_PCM_MD5, Hex(digest));
        if (!m_isFlac) return;
        if (!m_flac.HasMd5()) {
            writer.WriteString(RESULT_FLAC_MD5_CHECK, "not stored");
        } else if (m_checkFlac) {
            if (!m_flacIsPcm16) av_md5_final(m_flacMd5, digest);
            writer.WriteString(RESULT_FLAC_MD5_CHECK, std::memcmp(digest, m_flac.md5, 16) == 0 ? "match" : "mismatch");
        }
    }

private:
    template <class T>
    void FeedFlac(const T* samples, int64_t count) {
        const int bits = m_flac.bitsPerSample;
        const size_t size = size_t(count) * size_t((bits + 7) / 8);
        if (m_native.size() < size + 1) m_native.resize(size + 1);
        ToNative(samples, count, bits, m_native.data());
        av_md5_update(m_flacMd5, m_native.data(), size);
    }

    AVMD5* m_pcmMd5 = av_md5_alloc();
    AVMD5* m_flacMd5 = av_md5_alloc();
    std::vector<int16_t> m_pcm16;
    std::vector<uint8_t> m_native;
    FlacStreamInfo m_flac;
    bool m_isFlac = false;
    bool m_checkFlac = false;
    bool m_flacIsPcm16 = false;
};

CUnknown* CreateChecksumAcquirer(HRESULT* phr) {
    auto* acquirer = new (std::nothrow) CChecksumAcquirer;
    if (acquirer && !acquirer->Ready()) *phr = E_OUTOFMEMORY;
    return acquirer;
}

}  // namespace

const AcquirerClass g_AcquirerClass = {&CLSID_ChecksumAcquirer, ACQUIRER_NAME_CHECKSUM,
                                       "Infoglean.ChecksumAcquirer", &CreateChecksumAcquirer};
