// The gating blocks of a measurement, kept by loudness in 0.1 LU bins from -70 LUFS, each bin with
// its block count and the sum of its blocks' energies: enough to gate any set of tracks together
// later, and the form in which a track's blocks are stored with its results.
#ifndef INFOGLEAN_LOUDNESS_GATING_HISTOGRAM_H
#define INFOGLEAN_LOUDNESS_GATING_HISTOGRAM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace infoglean::loudness {

// Loudness (LUFS) of a channel-weighted mean square, and back.
double EnergyToLoudness(double energy);
double LoudnessToEnergy(double lufs);

// Blocks quieter than this never count (the absolute gate).
inline constexpr double kAbsoluteGateLufs = -70.0;

class GatingHistogram {
public:
    static constexpr std::size_t kBins = 1000;
    static constexpr std::uint32_t kVersion = 1;

    struct Bin {
        std::uint64_t blocks = 0;
        double energy = 0.0;
    };

    // A block's bin, or nothing below the absolute gate; blocks above +30 LUFS share the top bin.
    static std::optional<std::size_t> BinOf(double blockEnergy);

    void Add(double blockEnergy);
    void Merge(const GatingHistogram& other);

    // Gated as BS.1770 gates: the blocks above the absolute gate, then those within 10 LU of their
    // mean. -inf when no block passes. The bin the relative gate falls in counts by the share of
    // its loudness span above the gate, as its blocks are not known one by one.
    double IntegratedLoudness() const;

    const std::array<Bin, kBins>& Bins() const { return m_bins; }

    // The stored layout: uint32 version, uint32 record count, then per non-empty bin by rising
    // index uint32 bin, uint32 blocks, double energy; little-endian, packed.
    std::vector<std::uint8_t> Serialize() const;
    // Refuses (nothing) a blob of another version or size, bins out of order or range, empty or
    // negative records, or an energy that does not lie in its bin.
    static std::optional<GatingHistogram> Parse(const void* data, std::size_t size);

private:
    std::array<Bin, kBins> m_bins{};
};

}  // namespace infoglean::loudness

#endif
