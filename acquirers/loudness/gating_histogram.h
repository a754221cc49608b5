// The gating blocks of a measurement, kept by loudness in 0.1 LU bins from -70 LUFS, each bin with
// its block count and the sum of its blocks' energies: enough to gate any set of tracks together
// later, and the form in which a track's blocks are stored with its results. The bins go as high
// as the blocks do: float audio far beyond full scale measures, and gates, like any other.
#ifndef INFOGLEAN_LOUDNESS_GATING_HISTOGRAM_H
#define INFOGLEAN_LOUDNESS_GATING_HISTOGRAM_H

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
    // The stored layout's versions. Version 1 has bins 0..999, its top bin holding every block
    // above +30 LUFS; version 2 is the same layout with bins as high as the blocks go, each exactly
    // its 0.1 LU. A histogram that fits version 1 is stored as version 1, so that readers of it
    // go on reading everything below +30 LUFS; only louder audio needs version 2.
    static constexpr std::uint32_t kVersion1 = 1;
    static constexpr std::uint32_t kVersion2 = 2;
    static constexpr std::size_t kVersion1Bins = 1000;

    struct Bin {
        std::uint64_t blocks = 0;
        double energy = 0.0;
    };

    // A block's bin, or nothing below the absolute gate or for an energy that is not finite.
    static std::optional<std::size_t> BinOf(double blockEnergy);

    void Add(double blockEnergy);
    void Merge(const GatingHistogram& other);

    // Gated as BS.1770 gates: the blocks above the absolute gate, then those within 10 LU of their
    // mean. -inf when no block passes. The bin the relative gate falls in counts by the share of
    // its loudness span above the gate, as its blocks are not known one by one.
    double IntegratedLoudness() const;

    // For a histogram of 3 s short-term blocks: the loudness range as EBU Tech 3342 and the meter
    // take it, the spread from the 10th to the 95th percentile of the blocks within 20 LU of their
    // mean. 0 when no block passes. A percentile's block is taken at its bin's mean, and the bin the
    // relative gate falls in counts by the share of its span above the gate: each end of the range
    // within its bin's 0.1 LU of the block it stands for (a few hundredths on music).
    double LoudnessRange() const;

    // Bin 0 first, up to the highest that holds a block (none when empty).
    const std::vector<Bin>& Bins() const { return m_bins; }

    // The stored layout: uint32 version, uint32 record count, then per non-empty bin by rising
    // index uint32 bin, uint32 blocks, double energy; little-endian, packed.
    std::vector<std::uint8_t> Serialize() const;
    // Reads either version; a version-1 top bin goes to the bin its blocks' mean lies in (exact
    // when its blocks share one 0.1 LU, as those of one steady loud track do). Refuses (nothing)
    // a blob of another version or size, bins out of order or range, empty or negative records,
    // or an energy that does not lie in its bin.
    static std::optional<GatingHistogram> Parse(const void* data, std::size_t size);

private:
    void AddToBin(std::size_t bin, std::uint64_t blocks, double energy);

    std::vector<Bin> m_bins;
};

}  // namespace infoglean::loudness

#endif
