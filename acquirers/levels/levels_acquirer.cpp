// The levels acquirer: per channel peak, RMS and DC offset in dBFS and the clipped samples, the
// leading and trailing silence, and the waveform overview for plots.
#include <InfogleanAcquirers.h>

#include <cmath>
#include <vector>

#include "acquirer_filter.h"
#include "acquirer_module.h"
#include "levels_meter.h"

namespace {

class CLevelsAcquirer : public CAcquirerFilter {
public:
    CLevelsAcquirer() : CAcquirerFilter("Levels acquirer", CLSID_LevelsAcquirer) {}

protected:
    void BeginRun(const PcmInput& input) override { m_meter.Reset(input); }
    void Analyse(const PcmBlock& block) override { m_meter.Add(block); }

    void WriteResults(CResultsWriter& writer) override {
        m_meter.Finish();
        const double frames = double(m_meter.Frames());
        std::vector<std::string> peak, rms, dc, clipped;
        for (const LevelsMeter::Channel& c : m_meter.Channels()) {
            peak.push_back(FormatAmplitudeDb(c.peak));
            rms.push_back(FormatAmplitudeDb(std::sqrt(c.sumSquares / frames)));
            dc.push_back(FormatAmplitudeDb(std::fabs(c.sum / frames)));
            clipped.push_back(std::to_string(c.clipped));
        }
        writer.WriteString(RESULT_PEAK_DBFS, JoinPerChannel(peak));
        writer.WriteString(RESULT_RMS_DBFS, JoinPerChannel(rms));
        writer.WriteString(RESULT_DC_OFFSET_DBFS, JoinPerChannel(dc));
        writer.WriteString(RESULT_CLIPPED_SAMPLES, JoinPerChannel(clipped));

        // All silent: the silence is the whole stream, from either end.
        const double rate = Input().sampleRate;
        const int64_t first = m_meter.FirstLoudFrame(), last = m_meter.LastLoudFrame();
        const double leading = first < 0 ? frames : double(first);
        const double trailing = first < 0 ? frames : frames - 1 - double(last);
        writer.WriteString(RESULT_LEADING_SILENCE, FormatSeconds(leading / rate));
        writer.WriteString(RESULT_TRAILING_SILENCE, FormatSeconds(trailing / rate));

        std::vector<uint8_t> waveform = m_meter.Overview().Serialise();
        writer.WriteBinary(RESULT_WAVEFORM, waveform.data(), waveform.size());
    }

private:
    LevelsMeter m_meter;
};

CUnknown* CreateLevelsAcquirer(HRESULT*) { return new (std::nothrow) CLevelsAcquirer; }

}  // namespace

const AcquirerClass g_AcquirerClass = {&CLSID_LevelsAcquirer, ACQUIRER_NAME_LEVELS, "Infoglean.LevelsAcquirer",
                                       &CreateLevelsAcquirer};
