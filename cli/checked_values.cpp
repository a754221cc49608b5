/*
 * Hands out stored values only after their presence, type, form and range are checked. The number
 * checks differ in limits and wording and share one path, while the binary ones test the size or
 * layout of the whole blob. The first failure writes problem and returns nothing; success leaves
 * problem as it was, so callers must go by the returned value.
 */
#include "checked_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "InfogleanAcquirers.h"
#include "gating_histogram.h"

namespace cli {

namespace {

// The stored text, shortened for a message: a tampered value may be long or hold anything.
std::string Quoted(const std::string& text) {
    std::string shown;
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, and all
    // non-ASCII text would turn into '?'.
    for (char c : text.substr(0, 40)) shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return "\"" + shown + (text.size() > 40 ? "…" : "") + "\"";
}

const char* TypeWord(tagVNVALUETYPE type) {
    switch (type) {
    case VNVALUETYPE_STRING: return "text";
    case VNVALUETYPE_DWORD: return "a number";
    case VNVALUETYPE_BINARY: return "binary";
    default: return "of an unknown type";
    }
}

// The whole string as a number; nothing for an empty string, trailing text, or one out of range.
std::optional<double> WholeNumber(const StoredValue& value) {
    std::string text = value.Text();
    // strtod skips leading blanks by itself, so " 5" has to be refused here.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
    // strtod sets errno on a range error but never clears it, so an older error would otherwise
    // count against this number.
    errno = 0;
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    // "1.5x" stops at the x and "abc" at its start, so both fail here. "inf" and "nan" get
    // through, and CheckedNumber turns them away.
    if (*end != '\0' || errno == ERANGE) return std::nullopt;
    return number;
}

const StoredValue* Present(const StoredResults& results, const char* name, tagVNVALUETYPE type,
                           std::string& problem) {
    const StoredValue* value = results.Find(name);
    if (!value) {
        problem = std::string("no ") + name + " is stored";
        return nullptr;
    }
    if (value->type != type) {
        problem = std::string("stored ") + name + " is " + TypeWord(value->type) + ", not " + TypeWord(type);
        return nullptr;
    }
    return value;
}

std::optional<double> CheckedNumber(const StoredResults& results, const char* name, double low, double high,
                                    const char* what, std::string& problem) {
    const StoredValue* value = Present(results, name, VNVALUETYPE_STRING, problem);
    if (!value) return std::nullopt;
    std::optional<double> number = WholeNumber(*value);
    // Both limits are allowed values. NaN is neither below low nor above high, so isfinite is what
    // stops it.
    if (!number || !std::isfinite(*number) || *number < low || *number > high) {
        problem = std::string("stored ") + name + " " + Quoted(value->Text()) + " is not " + what;
        return std::nullopt;
    }
    return number;
}

}  // namespace

std::optional<double> CheckedSeconds(const StoredResults& results, const char* name, std::string& problem) {
    return CheckedNumber(results, name, 0, kLongestSeconds, "a duration in seconds", problem);
}

std::optional<double> CheckedPeak(const StoredResults& results, const char* name, std::string& problem) {
    // HUGE_VAL means no upper limit; an infinite peak is still refused as not finite.
    return CheckedNumber(results, name, 0, HUGE_VAL, "a peak (a ratio of full scale, 0 or more)", problem);
}

std::optional<double> CheckedLoudness(const StoredResults& results, const char* name, std::string& problem) {
    // Silence is caught first because CheckedNumber would refuse it as not finite. Only this exact
    // spelling counts, and callers must be ready for a negative infinity.
    if (const StoredValue* v = results.Find(name); v && v->type == VNVALUETYPE_STRING && v->Text() == "-inf")
        return -HUGE_VAL;
    return CheckedNumber(results, name, -1000, 1000, "a loudness in LUFS", problem);
}

std::optional<double> CheckedRange(const StoredResults& results, const char* name, std::string& problem) {
    return CheckedNumber(results, name, 0, 1000, "a loudness range in LU", problem);
}

std::optional<Waveform> CheckedWaveform(const StoredResults& results, std::string& problem) {
    const StoredValue* value = Present(results, RESULT_WAVEFORM, VNVALUETYPE_BINARY, problem);
    if (!value) return std::nullopt;
    const std::vector<BYTE>& data = value->data;
    Waveform w;
    // Has to come first: the subtractions of 8 below would wrap on shorter data.
    if (data.size() < 8) {
        problem = "stored Waveform is " + std::to_string(data.size()) + " bytes, shorter than its 8-byte header";
        return std::nullopt;
    }
    std::memcpy(&w.channels, data.data(), 4);
    std::memcpy(&w.slices, data.data() + 4, 4);
    // At most 2^32 × 2^32 × 8 would overflow 64 bits: the product of two 32-bit counts cannot.
    const uint64_t pairs = uint64_t(w.channels) * w.slices;
    // The division bounds pairs before 8 + pairs * 8 is computed, so that sum cannot overflow. A
    // pair is two 4-byte floats: 2 channels of 100 slices are 200 pairs and need exactly 1608
    // bytes.
    if (w.channels == 0 || w.slices == 0 || pairs > (data.size() - 8) / 8 || 8 + pairs * 8 != data.size()) {
        problem = "stored Waveform says " + std::to_string(w.channels) + " channels × " + std::to_string(w.slices) +
                  " slices but holds " + std::to_string(data.size() - 8) + " bytes of them";
        return std::nullopt;
    }
    // Sized only after the counts match the data, so a false header cannot ask for more memory
    // than the stored value justifies.
    w.pairs.resize(size_t(pairs) * 2);
    std::memcpy(w.pairs.data(), data.data() + 8, w.pairs.size() * sizeof(float));
    for (float f : w.pairs) {
        if (!std::isfinite(f)) {
            problem = "stored Waveform holds a level that is not a number";
            return std::nullopt;
        }
    }
    return w;
}

const StoredValue* CheckedHistogram(const StoredResults& results, std::string& problem, const char* name) {
    const StoredValue* value = Present(results, name, VNVALUETYPE_BINARY, problem);
    if (!value) return nullptr;
    // Parse serves only as the test; what goes back is the stored value itself, not a parsed form.
    if (!infoglean::loudness::GatingHistogram::Parse(value->data.data(), value->data.size())) {
        problem = std::string("stored ") + name + " (" + std::to_string(value->data.size()) + " bytes) is malformed";
        return nullptr;
    }
    return value;
}

}  // namespace cli
