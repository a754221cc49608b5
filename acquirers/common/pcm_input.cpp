#include "pcm_input.h"

#include <ksmedia.h>
#include <mmreg.h>

#include <cstring>

bool ReadPcmInput(const CMediaType& mt, PcmInput* input) {
    if (*mt.Type() != MEDIATYPE_Audio || *mt.FormatType() != FORMAT_WaveFormatEx || !mt.Format() ||
        mt.FormatLength() < sizeof(WAVEFORMATEX))
        return false;
    WAVEFORMATEXTENSIBLE w{};
    std::memcpy(&w, mt.Format(), mt.FormatLength() < sizeof w ? mt.FormatLength() : sizeof w);
    const WORD bits = w.Format.wBitsPerSample;
    bool isFloat = false;
    WORD valid = bits;
    switch (w.Format.wFormatTag) {
    case WAVE_FORMAT_PCM: break;
    case WAVE_FORMAT_IEEE_FLOAT: isFloat = true; break;
    case WAVE_FORMAT_EXTENSIBLE:
        if (mt.FormatLength() < sizeof(WAVEFORMATEXTENSIBLE)) return false;
        if (w.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            isFloat = true;
        else if (w.SubFormat != KSDATAFORMAT_SUBTYPE_PCM)
            return false;
        if (w.Samples.wValidBitsPerSample != 0) valid = w.Samples.wValidBitsPerSample;
        break;
    default: return false;
    }
    if (*mt.Subtype() != (isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM)) return false;

    PcmInput in;
    if (isFloat && bits == 32 && valid == 32)
        in.kind = SampleKind::Float32;
    else if (!isFloat && bits == 16 && valid == 16)
        in.kind = SampleKind::Int16;
    else if (!isFloat && bits == 32 && (valid == 24 || valid == 32))
        in.kind = SampleKind::Int32;
    else
        return false;
    in.channels = w.Format.nChannels;
    in.sampleRate = int(w.Format.nSamplesPerSec);
    in.validBits = valid;
    if (w.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) in.channelMask = w.dwChannelMask;
    if (in.channels <= 0 || in.sampleRate <= 0 || w.Format.nBlockAlign != in.bytesPerFrame()) return false;
    *input = in;
    return true;
}
