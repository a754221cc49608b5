// The proof a tag write rests on: the packet check must see a change to the audio, however small,
// and nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <taglib/tbytevector.h>

#include "run_process.h"
#include "tagging/opus_header.h"
#include "tagging/packet_check.h"
#include "temp_prefix.h"

namespace {

using cli::tagging::ComparePackets;
using cli::tagging::MediaBytes;

std::string Make(const testsupport::TempDir& dir, const std::string& ext) {
    const std::string path = dir.file("audio." + ext);
    testsupport::ProcessResult r = testsupport::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
         "-ar", "48000", "-metadata", "title=x", path});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    return path;
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

MediaBytes Of(const std::string& bytes) {
    return {"", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

TEST(PacketCheck, SeesOneChangedAudioByteInEveryContainer) {
    testsupport::TempDir dir("packet-check");
    for (const char* ext : {"mp3", "flac", "ogg", "opus", "m4a", "wma", "wav", "wv"}) {
        SCOPED_TRACE(ext);
        const std::string path = Make(dir, ext);
        const std::string original = Bytes(path);
        EXPECT_EQ(ComparePackets({path}, Of(original), false), "");
        // A byte in the middle of a packet in the middle, where ffprobe says it is.
        testsupport::ProcessResult packets = testsupport::run_process(
            {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "packet=pos,size", "-of",
             "csv=p=0", path});
        ASSERT_EQ(packets.exit_code, 0) << packets.output;
        std::vector<std::pair<size_t, size_t>> spans;
        std::istringstream lines(packets.output);
        for (std::string line; std::getline(lines, line);) {
            const size_t comma = line.find(',');
            if (comma == std::string::npos || line.substr(comma + 1) == "N/A") continue;
            spans.push_back({std::stoul(line.substr(comma + 1)), std::stoul(line.substr(0, comma))});
        }
        ASSERT_FALSE(spans.empty());
        const auto [pos, size] = spans[spans.size() / 2];
        std::string changed = original;
        changed[pos + size / 2] ^= 0x01;
        EXPECT_NE(ComparePackets({path}, Of(changed), false), "");
        // Cut short: packets missing.
        EXPECT_NE(ComparePackets({path}, Of(original.substr(0, pos)), false), "");
    }
}

TEST(PacketCheck, AnOpusOutputGainIsAllowedToDifferOnlyWhenAsked) {
    testsupport::TempDir dir("packet-check");
    const std::string path = Make(dir, "opus");
    const std::string original = Bytes(path);
    TagLib::ByteVector bytes(original.data(), static_cast<unsigned int>(original.size()));
    ASSERT_EQ(cli::tagging::OpusHeaderGain(bytes), 0);
    ASSERT_TRUE(cli::tagging::SetOpusHeaderGain(bytes, -1234));
    EXPECT_EQ(cli::tagging::OpusHeaderGain(bytes), -1234);
    const std::string gained(bytes.data(), bytes.size());
    EXPECT_EQ(ComparePackets({path}, Of(gained), true), "");
    EXPECT_NE(ComparePackets({path}, Of(gained), false), "");
    // The page's checksum was made again: ffprobe reads the header without complaint.
    const std::string copy = dir.file("gained.opus");
    std::ofstream(copy, std::ios::binary) << gained;
    testsupport::ProcessResult probe =
        testsupport::run_process({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_name", copy});
    EXPECT_EQ(probe.exit_code, 0);
    EXPECT_EQ(probe.output.find("CRC"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("opus"), std::string::npos) << probe.output;
}

// A movie rewritten in place is proven by its index when it has one, by its packets when
// fragmented; either way a changed packet byte or a changed index is seen, a changed tag is not.
TEST(PacketCheck, AMovieRewrittenInPlaceIsProvenAlikeByIndexOrByPackets) {
    testsupport::TempDir dir("packet-check");
    for (const char* flags : {"+faststart", "-faststart", "frag_keyframe+empty_moov"}) {
        SCOPED_TRACE(flags);
        const std::string path = dir.file(std::string("movie") + flags + ".m4a");
        testsupport::ProcessResult made = testsupport::run_process(
            {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
             "-c:a", "aac", "-movflags", flags, "-metadata", "title=x", path});
        ASSERT_EQ(made.exit_code, 0) << made.output;
        const std::string original = Bytes(path);
        const auto changedAt = [&](size_t at) {
            std::string changed = original;
            changed[at] ^= 0x01;
            const cli::tagging::ByteSpan span{at, at + 1};
            return ComparePackets({path}, Of(changed), false, &span);
        };
        // The title's value, in the data box of its item.
        const size_t title = original.find("\xa9nam");
        ASSERT_NE(title, std::string::npos);
        const size_t value = original.find("data", title) + 12;
        ASSERT_EQ(original[value], 'x');
        EXPECT_EQ(changedAt(value), "");
        // A byte in a packet in the middle, where ffprobe says it is.
        testsupport::ProcessResult packets = testsupport::run_process(
            {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "packet=pos,size", "-of", "csv=p=0", path});
        ASSERT_EQ(packets.exit_code, 0) << packets.output;
        std::vector<std::pair<size_t, size_t>> spans;
        std::istringstream lines(packets.output);
        for (std::string line; std::getline(lines, line);)
            if (const size_t comma = line.find(','); comma != std::string::npos)
                spans.push_back({std::stoul(line.substr(comma + 1)), std::stoul(line.substr(0, comma))});
        ASSERT_GT(spans.size(), 10u);
        const auto [pos, size] = spans[spans.size() / 2];
        EXPECT_NE(changedAt(pos + size / 2), "");
        // The size of the first packet, in the index.
        if (const size_t sizes = original.find("stsz"); std::string(flags).find("frag") == std::string::npos) {
            ASSERT_NE(sizes, std::string::npos);
            EXPECT_NE(changedAt(sizes + 4 + 12 + 3), "");
        }
    }
}

}  // namespace
