// The edits TagLib makes through a file of ours must give exactly the bytes its own in-memory
// stream gives, and tell an in-place change from one that moves the audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include <taglib/tbytevectorstream.h>

#include "tagging/edited_file.h"
#include "temp_prefix.h"

namespace {

using cli::tagging::EditedFile;

// The temporary stream is closed at the end of its statement, so the bytes are on disk before a
// test opens the path. The name is fixed: a second call with the same directory overwrites the
// first file.
std::string Write(const testsupport::TempDir& dir, const std::string& bytes) {
    const std::string path = dir.file("file.bin");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Reads the whole edited stream in one call. The check is an EXPECT because a fatal ASSERT cannot
// be used in a function that returns a value.
std::string Content(const EditedFile& f) {
    std::string bytes(static_cast<size_t>(f.Size()), '\0');
    EXPECT_TRUE(f.ReadAt(0, bytes.data(), bytes.size()));
    return bytes;
}

// The size is passed along with the pointer, so zero bytes in the random data do not cut the
// string short.
std::string Content(TagLib::ByteVectorStream& s) {
    return std::string(s.data()->data(), s.data()->size());
}

TEST(EditedFile, EveryEditGivesWhatTagLibsOwnStreamGives) {
    testsupport::TempDir dir("edited-file");
    // A fixed seed repeats the same edits on each run, so the round named by the trace can be
    // reproduced.
    std::mt19937 random(20270103);
    std::string original(50000, '\0');
    for (char& c : original) c = static_cast<char>(random());
    const std::string path = Write(dir, original);
    // The file is written once, and each round compares a new EditedFile with a reference built
    // from the original bytes, so edits must not reach the file on disk.
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        EditedFile edited(path);
        ASSERT_TRUE(edited.isOpen()) << edited.Error();
        TagLib::ByteVectorStream reference(TagLib::ByteVector(original.data(), static_cast<unsigned>(original.size())));
        for (int step = 0; step < 30; ++step) {
            const auto size = static_cast<unsigned long>(reference.length());
            // The range includes the end itself, which allows appending and keeps the modulo from
            // dividing by zero once the stream is empty.
            const unsigned long at = random() % (size + 1);
            const unsigned long count = random() % 3000;
            std::string bytes(count, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            const TagLib::ByteVector block(bytes.data(), static_cast<unsigned>(bytes.size()));
            // What an insert replaces lies within the stream, as TagLib's own calls have it (its
            // stream in memory cannot replace past its end).
            const unsigned long within = std::min(count, size - at);
            switch (random() % 6) {
            case 0: {  // a tag rewritten where it was, its size kept
                const TagLib::ByteVector same(bytes.data(), static_cast<unsigned>(within));
                edited.insert(same, at, within);
                reference.insert(same, at, within);
                break;
            }
            case 1:  // a tag that grew or shrank
                edited.insert(block, at, within / 2);
                reference.insert(block, at, within / 2);
                break;
            case 2:
                // The count is not clamped here: at 49000 of 50000 bytes, a count of 2500 runs
                // 1500 past the end, and both streams must treat that alike.
                edited.removeBlock(at, count);
                reference.removeBlock(at, count);
                break;
            case 3: {  // written at a position, within, across or past the end
                const auto from = static_cast<long>(random() % (size + 2000));
                edited.seek(from);
                reference.seek(from);
                edited.writeBlock(block);
                reference.writeBlock(block);
                break;
            }
            case 4:
                // This can also ask for more than the current length: with at equal to the size
                // and a count of 2000, the target lies 1000 bytes past the end.
                edited.truncate(static_cast<long>(at + count / 2));
                reference.truncate(static_cast<long>(at + count / 2));
                break;
            default: {
                edited.seek(static_cast<long>(at));
                reference.seek(static_cast<long>(at));
                const TagLib::ByteVector a = edited.readBlock(count), b = reference.readBlock(count);
                ASSERT_EQ(std::string(a.data(), a.size()), std::string(b.data(), b.size()));
            }
            }
            // Checked after each edit, since the next step draws its offsets from the reference's
            // length alone and a drift would otherwise surface far from its cause.
            ASSERT_EQ(edited.length(), reference.length());
            ASSERT_EQ(edited.tell(), reference.tell());
        }
        ASSERT_EQ(Content(edited), Content(reference));
        ASSERT_FALSE(edited.ReadFailed());
    }
}

TEST(EditedFile, ChangedSpanIsTheBytesThatDifferAndOnlyForTheSameSize) {
    testsupport::TempDir dir("edited-file");
    const std::string original = std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c');
    const std::string path = Write(dir, original);
    struct Case {
        const char* what;
        // The edit puts bytes at this offset in place of that many old ones; the size stays the
        // same only when both counts match.
        unsigned long at, replace;
        std::string bytes;
        bool sameSize;
        // The expected span excludes its end. In the first case the insert covers 900 to 1099, but
        // only X at 1000 and Y at 1001 differ, giving 1000 and 1002.
        uint64_t first, last;
    } cases[] = {
        {"a tag rewritten in its padding", 900, 200, std::string(100, 'a') + "XY" + std::string(98, 'b'), true, 1000, 1002},
        {"the same bytes written again", 0, 1000, std::string(1000, 'a'), true, 0, 0},
        {"a tag that grew", 100, 10, std::string(20, 'z'), false, 0, 0},
        {"a tag that shrank", 100, 10, "z", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditedFile edited(path);
        edited.insert(TagLib::ByteVector(c.bytes.data(), static_cast<unsigned>(c.bytes.size())), c.at, c.replace);
        // Neither value is an expected result, so the 0 and 0 of an unchanged file must have been
        // set by the call.
        uint64_t first = 99, last = 99;
        ASSERT_EQ(edited.ChangedSpan(first, last), c.sameSize);
        if (!c.sameSize) {
            // Moved, the file's own bytes stay runs of the file: the audio is copied, not held.
            bool fileRunAfter = false;
            // A piece without bytes of its own refers to the file. After replacing 10 bytes at
            // 100, the untouched tail starts at file offset 110, beyond the edit.
            for (const EditedFile::Piece& p : edited.Pieces()) fileRunAfter = fileRunAfter || (!p.bytes && p.fileOffset > c.at);
            EXPECT_TRUE(fileRunAfter);
            continue;
        }
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

TEST(EditedFile, AFileThatShrinksUnderItIsReportedNotReadAsShorter) {
    testsupport::TempDir dir("edited-file");
    const std::string path = Write(dir, std::string(100000, 'x'));
    EditedFile edited(path);
    ASSERT_TRUE(edited.isOpen());
    // Truncating shortens the existing file in place, to 10 bytes, after EditedFile has opened it
    // at 100000.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(10, 'x');
    // This offset is valid for the length at opening but lies past the new end. An empty block
    // alone would look like an ordinary end of file, so the failure flag and its message are
    // checked too.
    edited.seek(50000);
    EXPECT_TRUE(edited.readBlock(100).isEmpty());
    EXPECT_TRUE(edited.ReadFailed());
    EXPECT_EQ(edited.ReadProblem(), "cannot be read: it became shorter while read");

    EditedFile missing(dir.file("absent.mp3"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_NE(missing.Error().find("No such file"), std::string::npos) << missing.Error();
}

}  // namespace
