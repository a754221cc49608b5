#include "result_format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string FormatAmplitudeDb(double ratio) {
    return FormatDb(ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY);
}

std::string FormatDb(double db) {
    if (std::isnan(db) || (std::isinf(db) && db < 0)) return "-inf";
    std::string text = Printf("%.2f", db);
    return text == "-0.00" ? "0.00" : text;
}

std::string FormatSeconds(double seconds) { return Printf("%.3f", seconds); }

std::string JoinPerChannel(const std::vector<std::string>& values) {
    std::string joined;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) joined += ',';
        joined += values[i];
    }
    return joined;
}

std::string IsoUtc(int64_t seconds) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void AppendF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendU32(out, bits);
}

void AppendF64(std::vector<uint8_t>& out, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendU32(out, uint32_t(bits));
    AppendU32(out, uint32_t(bits >> 32));
}
