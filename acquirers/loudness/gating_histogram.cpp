#include "gating_histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace infoglean::loudness {

namespace {

constexpr double kBinWidthLu = 0.1;
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kRecordBytes = 16;

static_assert(std::endian::native == std::endian::little, "the stored layout is little-endian");

double BinLow(std::size_t bin) { return kAbsoluteGateLufs + static_cast<double>(bin) * kBinWidthLu; }

void PutU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
std::uint32_t GetU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

double EnergyToLoudness(double energy) { return 10.0 * std::log10(energy) - 0.691; }
double LoudnessToEnergy(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }

std::optional<std::size_t> GatingHistogram::BinOf(double blockEnergy)
{
    if (!(blockEnergy >= LoudnessToEnergy(kAbsoluteGateLufs)) || !std::isfinite(blockEnergy))
        return std::nullopt;
    const double bin = std::floor((EnergyToLoudness(blockEnergy) - kAbsoluteGateLufs) / kBinWidthLu);
    return static_cast<std::size_t>(std::max(bin, 0.0));
}

void GatingHistogram::AddToBin(std::size_t bin, std::uint64_t blocks, double energy)
{
    if (bin >= m_bins.size())
        m_bins.resize(bin + 1);
    m_bins[bin].blocks += blocks;
    m_bins[bin].energy += energy;
}

void GatingHistogram::Add(double blockEnergy)
{
    if (const auto bin = BinOf(blockEnergy))
        AddToBin(*bin, 1, blockEnergy);
}

void GatingHistogram::Merge(const GatingHistogram& other)
{
    for (std::size_t i = 0; i < other.m_bins.size(); ++i)
        if (other.m_bins[i].blocks > 0)
            AddToBin(i, other.m_bins[i].blocks, other.m_bins[i].energy);
}

double GatingHistogram::IntegratedLoudness() const
{
    double blocks = 0.0, energy = 0.0;
    for (const Bin& b : m_bins) {
        blocks += static_cast<double>(b.blocks);
        energy += b.energy;
    }
    if (blocks == 0.0)
        return -std::numeric_limits<double>::infinity();

    const double gateLufs = EnergyToLoudness(energy / blocks) - 10.0;
    double gatedBlocks = 0.0, gatedEnergy = 0.0;
    for (std::size_t i = 0; i < m_bins.size(); ++i) {
        const Bin& b = m_bins[i];
        if (b.blocks == 0)
            continue;
        const double low = BinLow(i);
        const double share = std::clamp((low + kBinWidthLu - gateLufs) / kBinWidthLu, 0.0, 1.0);
        gatedBlocks += share * static_cast<double>(b.blocks);
        gatedEnergy += share * b.energy;
    }
    if (gatedBlocks == 0.0)
        return -std::numeric_limits<double>::infinity();
    return EnergyToLoudness(gatedEnergy / gatedBlocks);
}

double GatingHistogram::LoudnessRange() const
{
    double blocks = 0.0, energy = 0.0;
    for (const Bin& b : m_bins) {
        blocks += static_cast<double>(b.blocks);
        energy += b.energy;
    }
    if (blocks == 0.0)
        return 0.0;

    const double gateLufs = EnergyToLoudness(energy / blocks) - 20.0;
    std::vector<std::uint64_t> gated(m_bins.size());
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < m_bins.size(); ++i) {
        const double share = std::clamp((BinLow(i) + kBinWidthLu - gateLufs) / kBinWidthLu, 0.0, 1.0);
        gated[i] = static_cast<std::uint64_t>(std::llround(share * static_cast<double>(m_bins[i].blocks)));
        count += gated[i];
    }
    if (count == 0)
        return 0.0;

    // The energy of the rank-th gated block, rising.
    const auto at = [&](std::uint64_t rank) {
        std::uint64_t below = 0;
        for (std::size_t i = 0; i < m_bins.size(); ++i) {
            below += gated[i];
            if (rank < below)
                return m_bins[i].energy / static_cast<double>(m_bins[i].blocks);
        }
        return 0.0;  // not reached: rank < count
    };
    const double last = static_cast<double>(count - 1);
    const double low = at(static_cast<std::uint64_t>(last * 0.10 + 0.5));
    const double high = at(static_cast<std::uint64_t>(last * 0.95 + 0.5));
    return EnergyToLoudness(high) - EnergyToLoudness(low);
}

std::vector<std::uint8_t> GatingHistogram::Serialize() const
{
    std::vector<std::uint8_t> out(kHeaderBytes);
    std::uint32_t records = 0;
    for (std::size_t i = 0; i < m_bins.size(); ++i) {
        const Bin& b = m_bins[i];
        if (b.blocks == 0)
            continue;
        std::uint8_t record[kRecordBytes];
        PutU32(record, static_cast<std::uint32_t>(i));
        // A bin holds at most one block per 100 ms: 2^32 of them is over 13 years of audio.
        PutU32(record + 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(b.blocks, UINT32_MAX)));
        std::memcpy(record + 8, &b.energy, 8);
        out.insert(out.end(), record, record + kRecordBytes);
        ++records;
    }
    // Bins below the first version's top bin mean the same in both versions.
    PutU32(out.data(), m_bins.size() <= kVersion1Bins ? kVersion1 : kVersion2);
    PutU32(out.data() + 4, records);
    return out;
}

std::optional<GatingHistogram> GatingHistogram::Parse(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (p == nullptr || size < kHeaderBytes)
        return std::nullopt;
    const std::uint32_t version = GetU32(p);
    if (version != kVersion1 && version != kVersion2)
        return std::nullopt;
    // The loudest block a finite energy can have.
    static const std::size_t kMaxBin = *BinOf(std::numeric_limits<double>::max());
    const std::size_t bins = version == kVersion1 ? kVersion1Bins : kMaxBin + 1;
    const std::uint32_t records = GetU32(p + 4);
    if (records > bins || size != kHeaderBytes + std::size_t(records) * kRecordBytes)
        return std::nullopt;

    GatingHistogram h;
    std::int64_t previous = -1;
    for (std::uint32_t r = 0; r < records; ++r) {
        const std::uint8_t* rec = p + kHeaderBytes + r * kRecordBytes;
        const std::uint32_t bin = GetU32(rec);
        const std::uint32_t blocks = GetU32(rec + 4);
        double energy;
        std::memcpy(&energy, rec + 8, 8);
        if (bin >= bins || static_cast<std::int64_t>(bin) <= previous || blocks == 0 || !std::isfinite(energy) ||
            energy <= 0.0)
            return std::nullopt;
        // The blocks' mean must lie in the bin (with room for rounding); the first version's top
        // bin is open above.
        const double mean = EnergyToLoudness(energy / blocks);
        const double slack = 1e-6;
        const bool openTop = version == kVersion1 && bin + 1 == kVersion1Bins;
        if (mean < BinLow(bin) - slack || (!openTop && mean > BinLow(bin + 1) + slack))
            return std::nullopt;
        h.AddToBin(openTop ? std::max<std::size_t>(bin, BinOf(energy / blocks).value_or(bin)) : bin, blocks, energy);
        previous = bin;
    }
    return h;
}

}  // namespace infoglean::loudness
