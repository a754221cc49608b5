// The loudness acquirer installed with regsvr32 and run by the real manager on files made by
// ffmpeg: what it stores, against libebur128 on ffmpeg's decode of the same file and against the
// loudgain program.
#include <InfogleanAcquirers.h>

#include <ebur128.h>

#include <cmath>
#include <sstream>

#include "acquirer_fixture.h"
#include "album_loudness.h"
#include "gating_histogram.h"
#include "pcm_fixtures.h"
#include "reference_meter.h"
#include "run_process.h"

namespace acquirerstest {
namespace {

using infoglean::loudness::AlbumTrack;
using infoglean::loudness::GatingHistogram;

double Number(const StoredResults& r, const char* name)
{
    const auto it = r.find(name);
    EXPECT_NE(it, r.end()) << name;
    if (it == r.end())
        return NAN;
    EXPECT_EQ(it->second.type, VNVALUETYPE_STRING) << name;
    return std::stod(it->second.text());
}

double Db(double ratio) { return 20.0 * std::log10(ratio); }

// Partials under a slow tremolo, a high band in bursts, and noise, as music has them.
std::string Music(int rate, const char* layout, int seconds)
{
    const std::string left = "0.3*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.13*t))+0.12*sin(2*PI*3150*t)*gt(mod(t,3),1.5)"
                             "+0.08*(random(0)-0.5)";
    const std::string right = "0.25*sin(2*PI*330*t+1)+0.1*sin(2*PI*5000*t)*gt(mod(t,5),3)+0.1*(random(1)-0.5)";
    // aevalsrc repeats the last expression on further channels.
    const std::string exprs = std::string(layout) == "mono" ? left : left + "|" + right;
    return "-f lavfi -i aevalsrc=exprs='" + exprs + "':s=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
           ":c=" + layout;
}

class LoudnessAcquirer : public AcquirerFixture {
protected:
    static void SetUpTestSuite() { RegisterModules({LOUDNESS_ACQUIRER_PATH}); }
    StoredResults Scan(const std::string& file)
    {
        EXPECT_TRUE(Run(file, {CLSID_LoudnessAcquirer}).completed());
        return Stored(CLSID_LoudnessAcquirer, file);
    }
};

TEST_F(LoudnessAcquirer, StoresTheReferencesMeasurementInEveryFormatTheDecoderDelivers)
{
    const struct {
        const char* name;
        std::string arguments;
        unsigned channels;
        unsigned rate;
        std::vector<int> channelMap;
    } cases[] = {
        {"s16.wav", Music(48000, "stereo", 20) + " -c:a pcm_s16le", 2, 48000, {}},
        {"s24.flac", Music(96000, "stereo", 15) + " -c:a flac -sample_fmt s32", 2, 96000, {}},
        {"s32.wav", Music(44100, "stereo", 15) + " -c:a pcm_s32le", 2, 44100, {}},
        {"f32_mono.wav", Music(22050, "mono", 20) + " -c:a pcm_f32le", 1, 22050, {}},
        {"music.mp3", Music(44100, "stereo", 20) + " -c:a libmp3lame", 2, 44100, {}},
        // Float beyond full scale: about +53 LUFS, far above the first histogram version's range.
        {"loud_f32.wav", Music(44100, "stereo", 10) + " -af volume=65dB -c:a pcm_f32le", 2, 44100, {}},
        {"surround.flac", Music(48000, "5.1", 15) + " -c:a flac", 6, 48000,
         {EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = MakeFile(c.name, c.arguments);
        const StoredResults r = Scan(file);
        ASSERT_EQ(r.count(RESULT_CHANNELS), 1u);
        EXPECT_EQ(r.at(RESULT_CHANNELS).number(), c.channels);
        EXPECT_EQ(r.at(RESULT_SAMPLE_RATE).number(), c.rate);
        const auto ref = loudness_test::MeasureWithReference(loudness_test::DecodeFile(file), c.channels, c.rate,
                                                             c.channelMap);
        // The stored strings have two decimals.
        const double integrated = Number(r, RESULT_INTEGRATED_LUFS);
        EXPECT_NEAR(integrated, ref.integratedLufs, 0.015);
        EXPECT_NEAR(Number(r, RESULT_LOUDNESS_RANGE_LU), ref.loudnessRangeLu, 0.015);
        EXPECT_NEAR(Number(r, RESULT_SAMPLE_PEAK_DBFS), Db(ref.samplePeak), 0.006);
        EXPECT_NEAR(Number(r, RESULT_TRUE_PEAK_DBTP), Db(ref.truePeak), 0.055);
        EXPECT_NEAR(Number(r, RESULT_TRACK_GAIN_DB), -18.0 - integrated, 0.0101);
        EXPECT_NEAR(Db(Number(r, RESULT_TRACK_PEAK)), Db(ref.truePeak), 0.05);

        ASSERT_EQ(r.count(RESULT_GATING_HISTOGRAM), 1u);
        const StoredValue& blob = r.at(RESULT_GATING_HISTOGRAM);
        EXPECT_EQ(blob.type, VNVALUETYPE_BINARY);
        const auto histogram = GatingHistogram::Parse(blob.data.data(), blob.data.size());
        ASSERT_TRUE(histogram.has_value());
        EXPECT_NEAR(histogram->IntegratedLoudness(), ref.integratedLufs, 0.01);
        // Version 1 wherever it holds the blocks, for the readers that know only it.
        ASSERT_GE(blob.data.size(), 4u);
        EXPECT_EQ(blob.data[0], histogram->Bins().size() > GatingHistogram::kVersion1Bins ? 2 : 1);
        EXPECT_EQ(histogram->Bins().size() > GatingHistogram::kVersion1Bins, ref.integratedLufs > 25.0);
    }
}

TEST_F(LoudnessAcquirer, MeasuresTheEbuSineAsLoudgainDoes)
{
    // A stereo 1 kHz sine at -23 dBFS is -23 LUFS.
    const std::string sine =
        MakeFile("sine.wav", "-f lavfi -i aevalsrc=exprs=0.0707945784*sin(2*PI*1000*t):s=48000:d=20:c=stereo -c:a pcm_s16le");
    const StoredResults s = Scan(sine);
    EXPECT_NEAR(Number(s, RESULT_INTEGRATED_LUFS), -23.0, 0.1);
    EXPECT_NEAR(Number(s, RESULT_SAMPLE_PEAK_DBFS), -23.0, 0.01);
    EXPECT_NEAR(Number(s, RESULT_TRUE_PEAK_DBTP), -23.0, 0.1);
    EXPECT_NEAR(Number(s, RESULT_TRACK_GAIN_DB), 5.0, 0.1);
    EXPECT_EQ(s.at(RESULT_LOUDNESS_RANGE_LU).text(), "0.00");

    // loudgain prints: File, Loudness, Range, True_Peak, True_Peak_dBTP, Reference, Will_clip,
    // Clip_prevent, Gain, ... with two decimals.
    const std::string music = MakeFile("music.flac", Music(44100, "stereo", 30) + " -c:a flac");
    const StoredResults m = Scan(music);
    const auto run = testsupport::run_process({"/usr/bin/loudgain", "-q", "-O", music});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    std::istringstream lines(run.output);
    std::string header, line;
    std::getline(lines, header);
    std::getline(lines, line);
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, '\t');)
        fields.push_back(field);
    ASSERT_GE(fields.size(), 9u) << run.output;
    EXPECT_NEAR(Number(m, RESULT_INTEGRATED_LUFS), std::stod(fields[1]), 0.02);
    EXPECT_NEAR(Number(m, RESULT_LOUDNESS_RANGE_LU), std::stod(fields[2]), 0.02);
    EXPECT_NEAR(Db(Number(m, RESULT_TRACK_PEAK)), Db(std::stod(fields[3])), 0.05);
    EXPECT_NEAR(Number(m, RESULT_TRACK_GAIN_DB), std::stod(fields[8]), 0.02);
}

TEST_F(LoudnessAcquirer, SilenceStoresMinusInfinityAndNoGain)
{
    const std::string file = MakeFile("silence.wav", "-f lavfi -i anullsrc=r=44100:cl=stereo -t 3 -c:a pcm_s16le");
    const StoredResults r = Scan(file);
    EXPECT_EQ(r.at(RESULT_DURATION_SECONDS).text(), "3.000");
    EXPECT_EQ(r.at(RESULT_INTEGRATED_LUFS).text(), "-inf");
    EXPECT_EQ(r.at(RESULT_SAMPLE_PEAK_DBFS).text(), "-inf");
    EXPECT_EQ(r.at(RESULT_TRUE_PEAK_DBTP).text(), "-inf");
    EXPECT_EQ(r.at(RESULT_LOUDNESS_RANGE_LU).text(), "0.00");
    EXPECT_EQ(r.at(RESULT_TRACK_PEAK).text(), "0.000000");
    EXPECT_EQ(r.count(RESULT_TRACK_GAIN_DB), 0u);
    // The histogram of no block: version 1, no record.
    const std::vector<uint8_t> empty = {1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(r.at(RESULT_GATING_HISTOGRAM).data, empty);
    EXPECT_EQ(r.at(RESULT_SHORT_TERM_HISTOGRAM).data, empty);
}

TEST_F(LoudnessAcquirer, AlbumLoudnessOfStoredTracksEqualsTheReferenceOverTheirConcatenation)
{
    // Faded in and out as album tracks are, so that the blocks across the join are quiet.
    const std::string first = MakeFile("first.flac", Music(44100, "stereo", 40) + " -af afade=t=in:d=1,afade=t=out:st=39:d=1,volume=0.3 -c:a flac");
    const std::string second = MakeFile("second.flac", Music(44100, "stereo", 50) + " -af afade=t=in:d=1,afade=t=out:st=49:d=1 -c:a flac");
    const StoredResults a = Scan(first);
    const StoredResults b = Scan(second);
    const AlbumTrack tracks[] = {
        {a.at(RESULT_GATING_HISTOGRAM).data.data(), a.at(RESULT_GATING_HISTOGRAM).data.size(), Number(a, RESULT_TRACK_PEAK),
         a.at(RESULT_SHORT_TERM_HISTOGRAM).data.data(), a.at(RESULT_SHORT_TERM_HISTOGRAM).data.size()},
        {b.at(RESULT_GATING_HISTOGRAM).data.data(), b.at(RESULT_GATING_HISTOGRAM).data.size(), Number(b, RESULT_TRACK_PEAK),
         b.at(RESULT_SHORT_TERM_HISTOGRAM).data.data(), b.at(RESULT_SHORT_TERM_HISTOGRAM).data.size()},
    };
    const auto album = infoglean::loudness::MeasureAlbum(tracks);
    ASSERT_TRUE(album.has_value());

    std::vector<float> both = loudness_test::DecodeFile(first);
    const std::vector<float> more = loudness_test::DecodeFile(second);
    both.insert(both.end(), more.begin(), more.end());
    EXPECT_NEAR(album->integratedLufs, loudness_test::MeasureWithReference(both, 2, 44100).integratedLufs, 0.01);
    EXPECT_EQ(album->peak, std::max(Number(a, RESULT_TRACK_PEAK), Number(b, RESULT_TRACK_PEAK)));
    EXPECT_LT(Number(a, RESULT_INTEGRATED_LUFS) + 5.0, album->integratedLufs);
    // The range of the stored short-term blocks, as libebur128 takes the two as programmes of one.
    ASSERT_TRUE(album->rangeLu.has_value());
    EXPECT_NEAR(*album->rangeLu, loudness_test::LoudnessRangeWithReference({loudness_test::DecodeFile(first), more}, 2, 44100),
                0.05);
    const AlbumTrack firstAlone[] = {tracks[0]};
    EXPECT_NEAR(*infoglean::loudness::MeasureAlbum(firstAlone)->rangeLu, Number(a, RESULT_LOUDNESS_RANGE_LU), 0.055);
}

}  // namespace
}  // namespace acquirerstest
