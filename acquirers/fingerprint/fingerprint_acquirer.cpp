// The fingerprint acquirer: Chromaprint's default fingerprint of the first two minutes, compressed
// and base64-encoded, and the duration in whole seconds, as the field's fingerprint tool prints
// them for the same file.
#include <InfogleanAcquirers.h>

#include <new>

#include "acquirer_filter.h"
#include "acquirer_module.h"
#include "container_duration.h"
#include "fingerprint_calculator.h"

namespace {

AVSampleFormat SampleFormatOf(SampleKind kind) {
    switch (kind) {
    case SampleKind::Int16: return AV_SAMPLE_FMT_S16;
    case SampleKind::Int32: return AV_SAMPLE_FMT_S32;
    case SampleKind::Float32: return AV_SAMPLE_FMT_FLT;
    }
    return AV_SAMPLE_FMT_NONE;
}

class CFingerprintAcquirer : public CAcquirerFilter {
public:
    CFingerprintAcquirer() : CAcquirerFilter("Fingerprint acquirer", CLSID_FingerprintAcquirer) {}

protected:
    void BeginRun(const PcmInput& input) override {
        m_started = m_calculator.Start(
            {SampleFormatOf(input.kind), input.sampleRate, input.channels, uint64_t(input.channelMask)});
    }

    void Analyse(const PcmBlock& block) override {
        if (m_started) m_calculator.Feed(block.data, size_t(block.frames));
    }

    void WriteResults(CResultsWriter& writer) override {
        // A stream too short to fingerprint stores its duration and no fingerprint.
        const std::string fingerprint = m_started ? m_calculator.Finish() : std::string();
        if (!fingerprint.empty()) writer.WriteString(RESULT_FINGERPRINT, fingerprint);
        // The tool's duration: the container's, cut to whole seconds.
        writer.WriteNumber(RESULT_FINGERPRINT_DURATION, DWORD(ContainerDurationSeconds(FileName())));
        m_started = false;
    }

private:
    fingerprint::FingerprintCalculator m_calculator;
    bool m_started = false;
};

CUnknown* CreateFingerprintAcquirer(HRESULT*) { return new (std::nothrow) CFingerprintAcquirer; }

}  // namespace

const AcquirerClass g_AcquirerClass = {&CLSID_FingerprintAcquirer, ACQUIRER_NAME_FINGERPRINT,
                                       "Infoglean.FingerprintAcquirer", &CreateFingerprintAcquirer};
