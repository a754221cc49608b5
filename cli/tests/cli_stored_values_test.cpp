// A damaged or tampered prefix never crashes a reader: plot, album, tag and scan's headline read every
// stored value through a check and name the bad one. Real results are stored by a real scan, then
// single values are overwritten through the component library, as a tool or a fault could.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "InfogleanAcquirers.h"
#include "InfogleanObjectKey.h"
#include "VNComponentLib.h"
#include "cli_process.h"
#include "run_process.h"
#include "stored_results.h"
#include "temp_prefix.h"

using clitest::CliResult;
using clitest::RunCli;

namespace {

using clitest::WithPrefix;

// Stores real results with a scan, then damages one stored value at a time and checks that the
// command reading it names that value and the reason. Every table row goes through the same round:
// the intact value is read, replaced, the command is run on the file, its answer is judged, and
// the value is written back. That order matters, since each row expects all other values to be
// sound. Damage and repair are done in the test process through the component library, while the
// commands run as the real binary, so the two meet only in the prefix's stored data.
std::vector<BYTE> Bytes(std::initializer_list<uint32_t> words) {
    std::vector<BYTE> out(words.size() * 4);
    size_t i = 0;
    // Each word goes into the next 4 bytes in the machine's own byte order: {300, 1} gives 8
    // bytes, with 300 at offset 0 and 1 at offset 4.
    for (uint32_t w : words) std::memcpy(out.data() + 4 * i++, &w, 4);
    return out;
}

std::vector<BYTE> Text(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end() + 1); }

// One damaged value and the command that has to notice it. The acquirer is held by reference, so a
// row must name a class ID that outlives the table, as the CLSID constants do.
struct Tampering {
    const char* what;
    REFCLSID acquirer;
    const char* name;
    tagVNVALUETYPE type;
    std::vector<BYTE> data;
    std::vector<std::string> command;  // the file is appended
    const char* message;               // on standard error, or in the row for scan
};

class StoredValues : public testing::Test {
protected:
    // Runs once for the suite, because the audio file does not change between tests; registering
    // and scanning are repeated before each test in SetUp.
    static void SetUpTestSuite() {
        s_media = new testsupport::TempDir("cli-values");
        s_file = s_media->file("tone.flac");
        testsupport::ProcessResult made = testsupport::run_process(
            {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
             "-ac", "2", s_file});
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    static void TearDownTestSuite() {
        delete s_media;
        s_media = nullptr;
    }
    void SetUp() override {
        CliResult setup = RunCli(WithPrefix({"setup"}));
        ASSERT_EQ(setup.exit_code, 0) << setup.out << setup.err;
        // Both acquirers are run because the table damages values of each. A failed assertion in
        // SetUp keeps the test body from running, so it never starts without stored results.
        CliResult scan = RunCli(WithPrefix({"scan", "--acquirer", "Levels", "--acquirer", "Loudness", s_file}));
        ASSERT_EQ(scan.exit_code, 0) << scan.out << scan.err;
    }

    // Overwrites one stored value of the file, as the acquirer's own object settings.
    static void Overwrite(REFCLSID acquirer, const char* name, tagVNVALUETYPE type, const std::vector<BYTE>& data) {
        GUID id;
        // The ID is worked out from the acquirer and the file's key, so the write lands on the
        // object holding this acquirer's results for this file.
        ASSERT_EQ(VNGenerateObjectID(acquirer, InfogleanObjectKey(s_file).c_str(), &id, FALSE), VNINTRFC_SUCCESS);
        tagVNCLIENTID client{};
        // The type is passed apart from the data, so a row can change the kind of a value as well
        // as its content. A failed assertion here leaves only Overwrite; the calling loop goes on,
        // marked as failed.
        ASSERT_EQ(VNSaveObjectPropertyValue(acquirer, id, client, TRUE, name, type, data.data(),
                                            static_cast<DWORD>(data.size())),
                  VNINTRFC_SUCCESS);
    }

    static testsupport::TempDir* s_media;
    static std::string s_file;
};
testsupport::TempDir* StoredValues::s_media = nullptr;
std::string StoredValues::s_file;

TEST_F(StoredValues, EveryReaderNamesTheMalformedValueInsteadOfFailingOnIt) {
    const std::string png = s_media->file("out.png");
    // The loop picks its expectations by comparing a row's command with scan and tag, and takes
    // anything else for a reader that reports on standard error. A command of another kind needs a
    // branch of its own.
    const std::vector<std::string> plot = {"plot", "--out", png}, album = {"album"},
                                   scan = {"scan", "--acquirer", "Levels"}, tag = {"tag", "--dry-run"};
    // The first two headers are chosen so that multiplying out their size seems to fit. An element
    // takes 8 bytes: 2^31 × 2^31 of them are 2^65 bytes, which is 0 in 64 bits, just what follows
    // that header. In the second, 2147549185 × 4294836226 is 2^63 + 2, and times 8 that is 2^66 +
    // 16, which wraps to the 16 bytes present. A check on the wrapped product would accept both.
    const Tampering cases[] = {
        {"a header far larger than its data", CLSID_LevelsAcquirer, RESULT_WAVEFORM, VNVALUETYPE_BINARY,
         Bytes({0x80000000u, 0x80000000u}), plot,
         "stored Waveform says 2147483648 channels × 2147483648 slices but holds 0 bytes"},
        {"a header whose element count wraps in 32 bits", CLSID_LevelsAcquirer, RESULT_WAVEFORM, VNVALUETYPE_BINARY,
         Bytes({2147549185u, 4294836226u, 0, 0, 0, 0}), plot,
         "stored Waveform says 2147549185 channels × 4294836226 slices but holds 16 bytes"},
        {"a waveform stored as text", CLSID_LevelsAcquirer, RESULT_WAVEFORM, VNVALUETYPE_STRING, Text("1 1 0 0"), plot,
         "stored Waveform is text, not binary"},
        {"more channels than the picture has room for", CLSID_LevelsAcquirer, RESULT_WAVEFORM, VNVALUETYPE_BINARY,
         [] {
             // A well-formed waveform of 300 channels with one slice each: 8 bytes of header and
             // 300 × 8 of zeros, 2408 in all. Its size agrees with its header, so the picture's
             // height is the only ground for refusing it.
             std::vector<BYTE> w = Bytes({300, 1});
             w.resize(8 + 300 * 8, 0);
             return w;
         }(),
         plot, "its 300 channels do not fit in a picture 600 pixels high"},
        {"an endless duration", CLSID_LevelsAcquirer, RESULT_DURATION_SECONDS, VNVALUETYPE_STRING, Text("inf"), plot,
         "stored DurationSeconds \"inf\" is not a duration in seconds"},
        {"a peak that is not a number", CLSID_LoudnessAcquirer, RESULT_TRACK_PEAK, VNVALUETYPE_STRING, Text("nan"),
         album, "stored TrackPeak \"nan\" is not a peak"},
        {"a negative peak", CLSID_LoudnessAcquirer, RESULT_TRACK_PEAK, VNVALUETYPE_STRING, Text("-1"), album,
         "stored TrackPeak \"-1\" is not a peak"},
        {"a peak beyond a double", CLSID_LoudnessAcquirer, RESULT_TRACK_PEAK, VNVALUETYPE_STRING, Text("1e999"), album,
         "stored TrackPeak \"1e999\" is not a peak"},
        {"a peak stored as binary", CLSID_LoudnessAcquirer, RESULT_TRACK_PEAK, VNVALUETYPE_BINARY,
         Bytes({0x3F800000u}), album, "stored TrackPeak is binary, not text"},
        {"a histogram stored as text", CLSID_LoudnessAcquirer, RESULT_GATING_HISTOGRAM, VNVALUETYPE_STRING,
         Text("1 0"), album, "stored GatingHistogram is text, not binary"},
        {"a histogram whose record count overruns it", CLSID_LoudnessAcquirer, RESULT_GATING_HISTOGRAM,
         VNVALUETYPE_BINARY, Bytes({1, 0x10000001u}), album, "stored GatingHistogram (8 bytes) is malformed"},
        {"a short-term histogram stored as text", CLSID_LoudnessAcquirer, RESULT_SHORT_TERM_HISTOGRAM,
         VNVALUETYPE_STRING, Text("1 0"), album, "stored ShortTermHistogram is text, not binary"},
        {"a short-term histogram whose record count overruns it", CLSID_LoudnessAcquirer, RESULT_SHORT_TERM_HISTOGRAM,
         VNVALUETYPE_BINARY, Bytes({1, 0x10000001u}), album, "stored ShortTermHistogram (8 bytes) is malformed"},
        {"a duration of infinity in the headline", CLSID_LevelsAcquirer, RESULT_DURATION_SECONDS, VNVALUETYPE_STRING,
         Text("inf"), scan, "stored DurationSeconds \"inf\" is not a duration in seconds (Levels)"},
        {"a duration too long for the headline", CLSID_LevelsAcquirer, RESULT_DURATION_SECONDS, VNVALUETYPE_STRING,
         Text("1e300"), scan, "stored DurationSeconds \"1e300\" is not a duration in seconds (Levels)"},
        {"a duration that is not a number", CLSID_LevelsAcquirer, RESULT_DURATION_SECONDS, VNVALUETYPE_STRING,
         Text("nan"), scan, "stored DurationSeconds \"nan\" is not a duration in seconds (Levels)"},
        // What tag writes into a file comes from the same values.
        {"a tagged peak that is not a number", CLSID_LoudnessAcquirer, RESULT_TRACK_PEAK, VNVALUETYPE_STRING,
         Text("inf"), tag, "stored TrackPeak \"inf\" is not a peak"},
        {"a tagged loudness that is not a number", CLSID_LoudnessAcquirer, RESULT_INTEGRATED_LUFS,
         VNVALUETYPE_STRING, Text("nan"), tag, "stored IntegratedLUFS \"nan\" is not a loudness in LUFS"},
        {"a tagged loudness beyond any sample format", CLSID_LoudnessAcquirer, RESULT_INTEGRATED_LUFS,
         VNVALUETYPE_STRING, Text("1e300"), tag, "stored IntegratedLUFS \"1e300\" is not a loudness in LUFS"},
        {"a tagged album's short-term histogram cut short", CLSID_LoudnessAcquirer, RESULT_SHORT_TERM_HISTOGRAM,
         VNVALUETYPE_BINARY, Bytes({1, 1, 0}), tag, "stored ShortTermHistogram (12 bytes) is malformed"},
        {"a tagged album's histogram stored as text", CLSID_LoudnessAcquirer, RESULT_GATING_HISTOGRAM,
         VNVALUETYPE_STRING, Text("1 0"), tag, "stored GatingHistogram is text, not binary"},
    };
    for (const Tampering& c : cases) {
        // Adds the row's description to every failure in this round, as the checks below are
        // shared by all rows.
        SCOPED_TRACE(c.what);
        // Read before the overwrite and held for the whole round, because kept comes from it and
        // is needed again to restore the value.
        cli::StoredResults original = cli::ReadStoredResults(c.acquirer, s_file);
        const cli::StoredValue* kept = original.Find(c.name);
        // A null means the scan stored no such value; the test then ends before anything is
        // overwritten.
        ASSERT_NE(kept, nullptr);
        Overwrite(c.acquirer, c.name, c.type, c.data);

        std::vector<std::string> args = c.command;
        args.push_back(s_file);
        CliResult r = RunCli(WithPrefix(args));
        if (c.command == scan) {
            // The row is printed, its duration unknown, and the value named; the file stays fresh.
            EXPECT_EQ(r.exit_code, 0) << r.err;
            // The row must still say fresh, with a question mark where the duration would stand: a
            // bad headline value does not make the scan fail.
            EXPECT_NE(r.out.find("fresh" + std::string(12, ' ') + "?"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("-1537"), std::string::npos) << r.out;
        } else if (c.command == tag) {
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            // tag reports per file on standard output, unlike plot and album, whose message is
            // looked for on standard error below. The dry run leaves tone.flac itself untouched
            // for the rows that follow.
            EXPECT_NE(r.out.find("failed     " + s_file + ": " + c.message), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("tags would be written"), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
            EXPECT_NE(r.err.find(s_file + ": " + std::string(c.message)), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("malformed gating histogram"), std::string::npos) << r.err;
        }

        std::vector<BYTE> back = kept->data;
        // Text is read back without its terminating null but saved with it, so the null is added
        // again; binary data goes back as it was read.
        if (kept->type == VNVALUETYPE_STRING) back.push_back(0);
        // Uses the original type too, since a row may have replaced text by binary or the reverse.
        Overwrite(c.acquirer, c.name, kept->type, back);
    }
    // With the values as stored, every reader works again.
    EXPECT_EQ(RunCli(WithPrefix({"plot", "--out", png, s_file})).exit_code, 0);
    // Success here shows that the rounds restored what they damaged, and that the refusals above
    // came from the bad values and not from the commands or the file.
    EXPECT_EQ(RunCli(WithPrefix({"album", s_file})).exit_code, 0);
    EXPECT_EQ(RunCli(WithPrefix({"tag", "--dry-run", s_file})).exit_code, 0);
}

}  // namespace
