// Album loudness from stored histograms against libebur128 over the tracks played one after the
// other, and the refusal of histograms that are not what the meter stores.
#include "album_loudness.h"
#include "gating_histogram.h"
#include "loudness_meter.h"
#include "pcm_fixtures.h"
#include "reference_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace infoglean::loudness;
using loudness_test::MakePcm;

struct Track {
    std::vector<float> pcm;
    std::vector<std::uint8_t> histogram;
    LoudnessResult result;
};

Track MeasureTrack(const std::string& source)
{
    Track t;
    t.pcm = MakePcm(source);
    LoudnessMeter meter(44100, ChannelWeights(2, 0));
    meter.Add(t.pcm.data(), t.pcm.size() / 2, SampleFormat::Float32);
    t.result = meter.Result();
    t.histogram = meter.Histogram().Serialize();
    return t;
}


TEST(AlbumLoudness, EqualsTheReferenceOverTheTracksConcatenated)
{
    // A quieter, steadier track and a louder one with steps of 4 dB, faded in and out as album
    // tracks are: played one after the other, the blocks across the join are then quiet, and the
    // album is its tracks' blocks, which is what their histograms hold.
    const Track quiet = MeasureTrack(
        "aevalsrc=exprs='0.1*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.13*t))+0.05*(random(0)-0.5)|"
        "0.08*sin(2*PI*330*t+1)+0.04*sin(2*PI*3150*t)*gt(mod(t,3),1.5)':s=44100:d=60:c=stereo,"
        "afade=t=in:d=1,afade=t=out:st=59:d=1");
    const Track loud = MeasureTrack(
        "aevalsrc=exprs='pow(10,-mod(floor(t/2),7)*4/20)*0.4*sin(2*PI*(400+150*mod(floor(t/2),5))*t)':"
        "s=44100:d=90:c=stereo,afade=t=in:d=1,afade=t=out:st=89:d=1");

    std::vector<float> both = quiet.pcm;
    both.insert(both.end(), loud.pcm.begin(), loud.pcm.end());
    const auto reference = loudness_test::MeasureWithReference(both, 2, 44100);

    const AlbumTrack tracks[] = {{quiet.histogram.data(), quiet.histogram.size(), quiet.result.truePeak},
                                 {loud.histogram.data(), loud.histogram.size(), loud.result.truePeak}};
    const auto album = MeasureAlbum(tracks);
    ASSERT_TRUE(album.has_value());
    EXPECT_NEAR(album->integratedLufs, reference.integratedLufs, 0.01);
    ASSERT_TRUE(album->gainDb.has_value());
    EXPECT_DOUBLE_EQ(*album->gainDb, -18.0 - album->integratedLufs);
    EXPECT_EQ(album->peak, std::max(quiet.result.truePeak, loud.result.truePeak));
    // The album is neither track: it lies between them.
    EXPECT_GT(album->integratedLufs, quiet.result.integratedLufs + 1.0);
    EXPECT_LT(album->integratedLufs, loud.result.integratedLufs);

    // One track alone is its own loudness, from its histogram as from its blocks.
    const auto alone = MeasureAlbum(std::span(tracks, 1));
    ASSERT_TRUE(alone.has_value());
    EXPECT_NEAR(alone->integratedLufs, quiet.result.integratedLufs, 0.01);
}

TEST(AlbumLoudness, SilentTracksHaveNoLoudnessAndNoGain)
{
    const GatingHistogram empty;
    const auto blob = empty.Serialize();
    EXPECT_EQ(blob.size(), 8u);
    const AlbumTrack tracks[] = {{blob.data(), blob.size(), 0.0}, {blob.data(), blob.size(), 0.0}};
    const auto album = MeasureAlbum(tracks);
    ASSERT_TRUE(album.has_value());
    EXPECT_EQ(album->integratedLufs, -INFINITY);
    EXPECT_FALSE(album->gainDb.has_value());
    EXPECT_EQ(album->peak, 0.0);
}

TEST(GatingHistogram, StoresTheLayoutItParses)
{
    GatingHistogram h;
    h.Add(LoudnessToEnergy(-23.04));
    h.Add(LoudnessToEnergy(-23.01));
    h.Add(LoudnessToEnergy(-5.0));
    h.Add(LoudnessToEnergy(-75.0));  // below the absolute gate: not kept
    h.Add(LoudnessToEnergy(40.0));   // above the top bin: kept in it
    const auto blob = h.Serialize();
    ASSERT_EQ(blob.size(), 8u + 3 * 16u);

    std::uint32_t header[2];
    std::memcpy(header, blob.data(), 8);
    EXPECT_EQ(header[0], 1u);
    EXPECT_EQ(header[1], 3u);
    std::uint32_t bin, blocks;
    double energy;
    std::memcpy(&bin, blob.data() + 8, 4);
    std::memcpy(&blocks, blob.data() + 12, 4);
    std::memcpy(&energy, blob.data() + 16, 8);
    EXPECT_EQ(bin, 469u);  // [-23.1, -23.0)
    EXPECT_EQ(blocks, 2u);
    EXPECT_DOUBLE_EQ(energy, LoudnessToEnergy(-23.04) + LoudnessToEnergy(-23.01));
    std::memcpy(&bin, blob.data() + 8 + 32, 4);
    EXPECT_EQ(bin, 999u);

    const auto parsed = GatingHistogram::Parse(blob.data(), blob.size());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Serialize(), blob);
}

TEST(GatingHistogram, RefusesMalformedBlobs)
{
    GatingHistogram h;
    h.Add(LoudnessToEnergy(-30.05));
    h.Add(LoudnessToEnergy(-20.05));
    const auto good = h.Serialize();
    ASSERT_TRUE(GatingHistogram::Parse(good.data(), good.size()).has_value());

    const auto u32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
    const auto f64 = [](std::vector<std::uint8_t>& b, std::size_t at, double v) { std::memcpy(&b[at], &v, 8); };
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"header cut short", [](auto& b) { b.resize(6); }},
        {"record cut short", [](auto& b) { b.pop_back(); }},
        {"trailing bytes", [](auto& b) { b.push_back(0); }},
        {"other version", [&](auto& b) { u32(b, 0, 2); }},
        {"more records than stored", [&](auto& b) { u32(b, 4, 3); }},
        {"absurd record count", [&](auto& b) { u32(b, 4, 0xFFFFFFFF); }},
        {"bins out of order", [&](auto& b) { std::swap_ranges(b.begin() + 8, b.begin() + 24, b.begin() + 24); }},
        {"bin repeated", [&](auto& b) { std::copy(b.begin() + 8, b.begin() + 24, b.begin() + 24); }},
        {"bin out of range", [&](auto& b) { u32(b, 24, 1000); }},
        {"no blocks", [&](auto& b) { u32(b, 12, 0); }},
        {"energy not a number", [&](auto& b) { f64(b, 16, NAN); }},
        {"energy negative", [&](auto& b) { f64(b, 16, -1.0); }},
        {"energy outside its bin", [&](auto& b) { f64(b, 16, LoudnessToEnergy(-10.0)); }},
        {"blocks not matching the energy", [&](auto& b) { u32(b, 12, 1000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto blob = good;
        c.spoil(blob);
        EXPECT_FALSE(GatingHistogram::Parse(blob.data(), blob.size()).has_value());
        const AlbumTrack tracks[] = {{good.data(), good.size(), 0.5}, {blob.data(), blob.size(), 0.5}};
        EXPECT_FALSE(MeasureAlbum(tracks).has_value());
    }
    EXPECT_FALSE(GatingHistogram::Parse(nullptr, 0).has_value());

    for (double peak : {-0.1, double(NAN), double(INFINITY)}) {
        const AlbumTrack track{good.data(), good.size(), peak};
        EXPECT_FALSE(MeasureAlbum(std::span(&track, 1)).has_value()) << peak;
    }
}

}  // namespace
