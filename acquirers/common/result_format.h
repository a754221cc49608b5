// How results are written down: decibels, seconds and per-channel lists as strings a person
// reads, times in ISO 8601 UTC, and little-endian packing for the binary values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Numbers as the results show them.
// Decibels of an amplitude ratio (20 log10), "%.2f", "-inf" for 0.
std::string FormatAmplitudeDb(double ratio);
// A value already in decibels, "%.2f", "-inf" for minus infinity (or anything not finite below 0).
std::string FormatDb(double db);
// "%.3f", for seconds.
std::string FormatSeconds(double seconds);
// Values joined with commas, in channel order.
std::string JoinPerChannel(const std::vector<std::string>& values);

// A time in ISO 8601 UTC, whole seconds: "2026-12-23T21:30:00Z".
std::string IsoUtc(int64_t seconds);

// Little-endian packing for the binary results.
void AppendU32(std::vector<uint8_t>& out, uint32_t value);
void AppendF32(std::vector<uint8_t>& out, float value);
void AppendF64(std::vector<uint8_t>& out, double value);
