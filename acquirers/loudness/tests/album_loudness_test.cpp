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
    std::vector<std::uint8_t> shortTerm;
    LoudnessResult result;
    AlbumTrack Album() const
    {
        return {histogram.data(), histogram.size(), result.truePeak, shortTerm.data(), shortTerm.size()};
    }
};

Track MeasureTrack(const std::string& source)
{
    Track t;
    t.pcm = MakePcm(source);
    LoudnessMeter meter(44100, ChannelWeights(2, 0));
    meter.Add(t.pcm.data(), t.pcm.size() / 2, SampleFormat::Float32);
    t.result = meter.Result();
    t.histogram = meter.Histogram().Serialize();
    t.shortTerm = meter.ShortTermHistogram().Serialize();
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

TEST(AlbumLoudness, RangeEqualsTheReferenceOverSeveralProgrammes)
{
    // Tracks of different loudness and spread: a steady one, one stepping down by 4 dB every 2 s,
    // and a quiet one swelling slowly. Alone and together, against libebur128 taking them as
    // programmes of one range.
    const Track steady = MeasureTrack(
        "aevalsrc=exprs='0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t)':s=44100:d=40:c=stereo");
    const Track steps = MeasureTrack(
        "aevalsrc=exprs='pow(10,-mod(floor(t/2),7)*4/20)*0.4*sin(2*PI*(400+150*mod(floor(t/2),5))*t)':"
        "s=44100:d=70:c=stereo");
    const Track swell = MeasureTrack(
        "aevalsrc=exprs='0.02*(1.2+sin(2*PI*0.02*t))*sin(2*PI*1000*t)+0.01*(random(0)-0.5)':s=44100:d=60:c=stereo");

    struct Case {
        const char* name;
        std::vector<const Track*> tracks;
    };
    const Case cases[] = {
        {"steady alone", {&steady}},
        {"steps alone", {&steps}},
        {"swell alone", {&swell}},
        {"steady and swell", {&steady, &swell}},
        {"all three", {&steady, &steps, &swell}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AlbumTrack> tracks;
        std::vector<std::vector<float>> programmes;
        for (const Track* t : c.tracks) {
            tracks.push_back(t->Album());
            programmes.push_back(t->pcm);
        }
        const auto album = MeasureAlbum(tracks);
        ASSERT_TRUE(album.has_value());
        ASSERT_TRUE(album->rangeLu.has_value());
        const double reference = loudness_test::LoudnessRangeWithReference(programmes, 2, 44100);
        EXPECT_NEAR(*album->rangeLu, reference, 0.05);
        if (c.tracks.size() == 1) {
            EXPECT_NEAR(*album->rangeLu, c.tracks[0]->result.loudnessRangeLu, 0.05);
        }
    }
    // The quiet track widens the steady one's range to the gap between them, about 20 LU, which
    // neither has alone: the album is not a mean of its tracks' ranges.
    const AlbumTrack pair[] = {steady.Album(), swell.Album()};
    EXPECT_GT(*MeasureAlbum(pair)->rangeLu, steady.result.loudnessRangeLu + swell.result.loudnessRangeLu + 5.0);

    // A track stored before short-term histograms were: loudness as before, no range.
    AlbumTrack old = swell.Album();
    old.shortTerm = nullptr;
    old.shortTermBytes = 0;
    const AlbumTrack mixed[] = {steady.Album(), old};
    const auto without = MeasureAlbum(mixed);
    ASSERT_TRUE(without.has_value());
    EXPECT_FALSE(without->rangeLu.has_value());
    EXPECT_EQ(without->integratedLufs, MeasureAlbum(pair)->integratedLufs);
    // A malformed one is refused like a malformed gating histogram.
    AlbumTrack bad = swell.Album();
    bad.shortTermBytes -= 1;
    const AlbumTrack spoiled[] = {steady.Album(), bad};
    EXPECT_FALSE(MeasureAlbum(spoiled).has_value());
}

TEST(AlbumLoudness, SilentTracksHaveNoLoudnessAndNoGain)
{
    const GatingHistogram empty;
    const auto blob = empty.Serialize();
    EXPECT_EQ(blob.size(), 8u);
    const AlbumTrack tracks[] = {{blob.data(), blob.size(), 0.0, blob.data(), blob.size()},
                                 {blob.data(), blob.size(), 0.0, blob.data(), blob.size()}};
    const auto album = MeasureAlbum(tracks);
    ASSERT_TRUE(album.has_value());
    EXPECT_EQ(album->integratedLufs, -INFINITY);
    EXPECT_EQ(album->rangeLu, 0.0);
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
    h.Add(LoudnessToEnergy(29.95));  // the first version's top bin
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

TEST(GatingHistogram, KeepsBlocksLouderThanThirtyLufsInBinsOfTheirOwn)
{
    // Stored as the second version, bins as high as the blocks, read back as they were.
    GatingHistogram h;
    h.Add(LoudnessToEnergy(-23.05));
    h.Add(LoudnessToEnergy(40.05));
    h.Add(LoudnessToEnergy(53.02));
    h.Add(LoudnessToEnergy(53.07));
    const auto blob = h.Serialize();
    ASSERT_EQ(blob.size(), 8u + 3 * 16u);
    std::uint32_t version, bins[3];
    std::memcpy(&version, blob.data(), 4);
    for (int i = 0; i < 3; ++i)
        std::memcpy(&bins[i], blob.data() + 8 + 16 * i, 4);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(bins[0], 469u);
    EXPECT_EQ(bins[1], 1100u);
    EXPECT_EQ(bins[2], 1230u);
    const auto parsed = GatingHistogram::Parse(blob.data(), blob.size());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Serialize(), blob);
    // In the second version the top bin is 0.1 LU like the others.
    auto spoiled = blob;
    const double far = LoudnessToEnergy(60.0) * 2;
    std::memcpy(spoiled.data() + 8 + 32 + 8, &far, 8);
    EXPECT_FALSE(GatingHistogram::Parse(spoiled.data(), spoiled.size()).has_value());

    // What the first version stored of a track at +53 LUFS: one quiet block, and the loud ones in
    // its top bin, open above. They gate where they are, not at +30.
    std::vector<std::uint8_t> old(8 + 2 * 16);
    const std::uint32_t header[2] = {1, 2}, quiet[2] = {469, 1}, top[2] = {999, 500};
    const double quietEnergy = LoudnessToEnergy(-23.05), topEnergy = 500 * LoudnessToEnergy(53.04);
    std::memcpy(old.data(), header, 8);
    std::memcpy(old.data() + 8, quiet, 8);
    std::memcpy(old.data() + 16, &quietEnergy, 8);
    std::memcpy(old.data() + 24, top, 8);
    std::memcpy(old.data() + 32, &topEnergy, 8);
    const auto read = GatingHistogram::Parse(old.data(), old.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_NEAR(read->IntegratedLoudness(), 53.04, 1e-9);
    ASSERT_EQ(read->Bins().size(), 1231u);
    EXPECT_EQ(read->Bins()[1230].blocks, 500u);
    const AlbumTrack track{old.data(), old.size(), 0.5};
    const auto album = MeasureAlbum(std::span(&track, 1));
    ASSERT_TRUE(album.has_value());
    EXPECT_NEAR(album->integratedLufs, 53.04, 1e-9);
}

TEST(AlbumLoudness, AgreesWithTheTrackAndTheReferenceForFloatFarBeyondFullScale)
{
    // Float sines at about +20, +53 and +120 LUFS, each alone, and each beside one 6 dB quieter,
    // played one after the other: faded in and out, as album tracks are, so that the blocks across
    // the join are quiet and the album is its tracks' blocks.
    const auto sine = [](double amplitude) {
        return "aevalsrc=exprs='" + std::to_string(amplitude) +
               "*sin(2*PI*997*t)':s=44100:d=6:c=stereo,afade=t=in:d=1,afade=t=out:st=5:d=1";
    };
    for (double amplitude : {10.0, 450.0, 1.0e6}) {
        SCOPED_TRACE(amplitude);
        const Track loud = MeasureTrack(sine(amplitude));
        const AlbumTrack alone{loud.histogram.data(), loud.histogram.size(), loud.result.truePeak};
        const auto album = MeasureAlbum(std::span(&alone, 1));
        ASSERT_TRUE(album.has_value());
        EXPECT_NEAR(album->integratedLufs, loud.result.integratedLufs, 0.01);
        EXPECT_NEAR(album->integratedLufs, loudness_test::MeasureWithReference(loud.pcm, 2, 44100).integratedLufs,
                    0.01);

        const Track quieter = MeasureTrack(sine(amplitude / 2));
        std::vector<float> both = loud.pcm;
        both.insert(both.end(), quieter.pcm.begin(), quieter.pcm.end());
        const AlbumTrack tracks[] = {alone, {quieter.histogram.data(), quieter.histogram.size(), quieter.result.truePeak}};
        const auto pair = MeasureAlbum(tracks);
        ASSERT_TRUE(pair.has_value());
        EXPECT_NEAR(pair->integratedLufs, loudness_test::MeasureWithReference(both, 2, 44100).integratedLufs, 0.01);
        EXPECT_LT(pair->integratedLufs, loud.result.integratedLufs - 1.0);
    }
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
        {"unknown version", [&](auto& b) { u32(b, 0, 3); }},
        {"no version", [&](auto& b) { u32(b, 0, 0); }},
        {"more records than stored", [&](auto& b) { u32(b, 4, 3); }},
        {"absurd record count", [&](auto& b) { u32(b, 4, 0xFFFFFFFF); }},
        {"bins out of order", [&](auto& b) { std::swap_ranges(b.begin() + 8, b.begin() + 24, b.begin() + 24); }},
        {"bin repeated", [&](auto& b) { std::copy(b.begin() + 8, b.begin() + 24, b.begin() + 24); }},
        {"bin out of the first version's range", [&](auto& b) { u32(b, 24, 1000); }},
        {"bin beyond any energy", [&](auto& b) { u32(b, 0, 2), u32(b, 24, 0x7FFFFFFF); }},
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
