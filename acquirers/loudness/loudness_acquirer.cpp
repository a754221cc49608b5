// The loudness acquirer: integrated loudness, loudness range, sample and true peak, the
// ReplayGain 2.0 track gain and peak, and the gating and short-term histograms from which album
// loudness and loudness range are computed later without decoding again.
#include <InfogleanAcquirers.h>

#include <cmath>
#include <cstdio>
#include <new>
#include <optional>

#include "acquirer_filter.h"
#include "acquirer_module.h"
#include "album_loudness.h"
#include "loudness_meter.h"

namespace {

using infoglean::loudness::LoudnessMeter;
using infoglean::loudness::SampleFormat;

SampleFormat FormatOf(SampleKind kind) {
    switch (kind) {
    case SampleKind::Int16: return SampleFormat::Int16;
    case SampleKind::Int32: return SampleFormat::Int32;
    case SampleKind::Float32: break;
    }
    return SampleFormat::Float32;
}

class CLoudnessAcquirer : public CAcquirerFilter {
public:
    CLoudnessAcquirer() : CAcquirerFilter("Loudness acquirer", CLSID_LoudnessAcquirer) {}

protected:
    // The meter's block lists grow with the stream: a run that runs out of memory stores no
    // loudness rather than a wrong one, and no exception leaves the filter.
    void BeginRun(const PcmInput& input) override {
        m_format = FormatOf(input.kind);
        m_meter.reset();
        try {
            m_meter.emplace(unsigned(input.sampleRate),
                            infoglean::loudness::ChannelWeights(unsigned(input.channels), input.channelMask));
        } catch (const std::bad_alloc&) {
        }
    }

    void Analyse(const PcmBlock& block) override {
        if (!m_meter) return;
        try {
            m_meter->Add(block.data, size_t(block.frames), m_format);
        } catch (const std::bad_alloc&) {
            m_meter.reset();
        }
    }

    void WriteResults(CResultsWriter& writer) override {
        if (!m_meter) return;
        const infoglean::loudness::LoudnessResult r = m_meter->Result();
        writer.WriteString(RESULT_INTEGRATED_LUFS, FormatDb(r.integratedLufs));
        writer.WriteString(RESULT_LOUDNESS_RANGE_LU, FormatDb(r.loudnessRangeLu));
        writer.WriteString(RESULT_SAMPLE_PEAK_DBFS, FormatAmplitudeDb(r.samplePeak));
        writer.WriteString(RESULT_TRUE_PEAK_DBTP, FormatAmplitudeDb(r.truePeak));
        // Silence has no gain that would bring it to the reference.
        if (const std::optional<double> gain = infoglean::loudness::ReplayGainDb(r.integratedLufs))
            writer.WriteString(RESULT_TRACK_GAIN_DB, FormatDb(*gain));
        char peak[32];
        std::snprintf(peak, sizeof peak, "%.6f", r.truePeak);
        writer.WriteString(RESULT_TRACK_PEAK, peak);
        const std::vector<uint8_t> histogram = m_meter->Histogram().Serialize();
        writer.WriteBinary(RESULT_GATING_HISTOGRAM, histogram.data(), histogram.size());
        const std::vector<uint8_t> shortTerm = m_meter->ShortTermHistogram().Serialize();
        writer.WriteBinary(RESULT_SHORT_TERM_HISTOGRAM, shortTerm.data(), shortTerm.size());
    }

private:
    SampleFormat m_format = SampleFormat::Float32;
    std::optional<LoudnessMeter> m_meter;
};

CUnknown* CreateLoudnessAcquirer(HRESULT*) { return new (std::nothrow) CLoudnessAcquirer; }

}  // namespace

const AcquirerClass g_AcquirerClass = {&CLSID_LoudnessAcquirer, ACQUIRER_NAME_LOUDNESS,
                                       "Infoglean.LoudnessAcquirer", &CreateLoudnessAcquirer};
