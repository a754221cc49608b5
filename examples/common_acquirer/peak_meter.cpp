// An example acquirer on the acquirers' common part: the largest sample magnitude of a file, in
// dBFS. The common part brings the entry points, the registration (COM class and component
// record), a filter that accepts 16-bit, 24/32-bit and float PCM and passes it on, and a results
// writer that stores a run's values in one transaction under the file's object key; the
// acquirer itself only analyses.
#include <acquirer_filter.h>
#include <acquirer_module.h>
#include <result_format.h>

#include <algorithm>
#include <cmath>

// {8F15B958-53C2-4283-BEE1-70993739DE54}
DEFINE_GUID(CLSID_PeakMeter, 0x8F15B958, 0x53C2, 0x4283, 0xBE, 0xE1, 0x70, 0x99, 0x37, 0x39, 0xDE, 0x54);

namespace {

class CPeakMeter : public CAcquirerFilter {
public:
    CPeakMeter() : CAcquirerFilter("Peak meter", CLSID_PeakMeter) {}

protected:
    void BeginRun(const PcmInput&) override { m_peak = 0.0; }

    void Analyse(const PcmBlock& block) override {
        block.Visit([&](const auto* samples) {
            using Sample = std::remove_cv_t<std::remove_pointer_t<decltype(samples)>>;
            for (int64_t i = 0; i < block.frames * block.channels; ++i)
                m_peak = std::max(m_peak, std::fabs(double(samples[i])) / FullScale<Sample>);
        });
    }

    // After the common values (duration, rate, channels, bits).
    void WriteResults(CResultsWriter& writer) override { writer.WriteString("PeakDBFS", FormatAmplitudeDb(m_peak)); }

private:
    double m_peak = 0.0;
};

CUnknown* Create(HRESULT*) { return new (std::nothrow) CPeakMeter; }

}  // namespace

const AcquirerClass g_AcquirerClass = {&CLSID_PeakMeter, "Peak meter", "Example.PeakMeter", &Create};
