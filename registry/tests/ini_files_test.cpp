/*
 * Runs the ini file calls against a file on disk, writing values through the library and reading
 * them or the section's key list back. Reads are tried as a size query with a null buffer, with a
 * buffer that just fits and with one a byte short. The size output starts at a marker value, so a
 * test sees both what was stored there and whether anything was. Where a call must change nothing,
 * the file's bytes are compared before and after.
 */
#include <gtest/gtest.h>
#include <VNComponentLib.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_prefix.h"

namespace {

// Binary mode keeps line endings as they are on disk, so two results compare byte for byte. A file
// that cannot be opened gives an empty string, the same as an empty file.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// No size expected in these tests equals this, so finding it afterwards means the call did not
// write the size.
constexpr DWORD kUntouched = 0xDEADBEEF;

// The test framework builds a new fixture for each test. dir must stay declared before ini,
// because members are initialised in that order and ini's path comes from dir.
class IniFiles : public testing::Test {
protected:
    // ASSERT_EQ returns from this helper only: after a failed write the test itself goes on.
    void write(const char* section, const char* key, const std::string& value) {
        ASSERT_EQ(VNSetIniFileStringValueData(ini.c_str(), section, key, value.c_str()), VNINTRFC_SUCCESS);
    }
    testsupport::TempDir dir{"vn-ini"};
    std::string ini = dir.file("test.ini");
};

TEST_F(IniFiles, ValueSizesFollowTheCallerBufferConvention) {
    write("s", "k", "abc");
    DWORD required = kUntouched;
    EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "s", "k", nullptr, 0, &required), VNINTRFC_SUCCESS);
    // Three characters and the terminating zero.
    EXPECT_EQ(required, 4u);

    char buf[8] = "xxxxxxx";
    required = kUntouched;
    // Four bytes are exactly enough for "abc" and its zero.
    EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "s", "k", buf, 4, &required), VNINTRFC_SUCCESS);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(required, kUntouched) << "a delivery leaves the size alone";

    // Copies seven x and their zero, undoing the delivery above so that a stray copy would show.
    std::memcpy(buf, "xxxxxxx", 8);
    EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "s", "k", buf, 3, &required), VNINTRFC_BUFFER_TOO_SMALL);
    EXPECT_EQ(required, 4u);
    EXPECT_EQ(buf[0], 'x') << "nothing is copied into a short buffer";

    // Where a size would be stored, a null size pointer is refused.
    EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "s", "k", nullptr, 0, nullptr), VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "s", "k", buf, 3, nullptr), VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "s", "k", buf, 4, nullptr), VNINTRFC_SUCCESS);
}

// The work buffer grows 1024, 2048 … 16384: a value that fills one buffer to the brim is read again
// in the next, and one that fills the last is refused.
TEST_F(IniFiles, LongValuesAroundTheWorkBufferSizes) {
    // The system reports a cut value as buffer size minus 1. In the 1024-byte buffer 1022 is
    // clearly whole, while 1023 fits but looks just like a cut one and is read again with 2048. In
    // the last buffer 16382 is still whole, but 16383 looks cut and no larger buffer follows, so
    // it is refused.
    struct Case {
        size_t length;
        tagVNINTRFCRESULT result;
    } cases[] = {
        {1022, VNINTRFC_SUCCESS}, {1023, VNINTRFC_SUCCESS}, {1024, VNINTRFC_SUCCESS},
        {16382, VNINTRFC_SUCCESS}, {16383, VNINTRFC_FILE_FAILURE}, {20000, VNINTRFC_FILE_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string value(c.length, 'v');
        value.back() = 'e';  // a cut value would lose this
        write("s", "long", value);
        DWORD required = kUntouched;
        EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "s", "long", nullptr, 0, &required), c.result);
        if (c.result != VNINTRFC_SUCCESS) continue;
        EXPECT_EQ(required, c.length + 1);
        std::vector<char> buf(c.length + 1);
        EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "s", "long", buf.data(), required, &required),
                  VNINTRFC_SUCCESS);
        EXPECT_EQ(std::string(buf.data()), value);
    }
}

TEST_F(IniFiles, NothingToReadIsAFileFailure) {
    write("s", "empty", "");
    write("s", "k", "v");
    std::string missing = dir.file("missing.ini");
    // A null key selects the key list call in place of the value call. An empty value counts as
    // nothing to read, just like an absent key, section or file.
    struct Case {
        std::string file;
        const char *section, *key;
    } cases[] = {
        {ini, "s", "empty"}, {ini, "s", "absent"}, {ini, "absent", "k"}, {missing, "s", "k"}, {ini, "absent", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + (c.key ? c.key : "(keys)"));
        char buf[16];
        DWORD required = kUntouched;
        tagVNINTRFCRESULT r = c.key ? VNGetIniFileStringValueData(c.file.c_str(), c.section, c.key, buf, sizeof buf, &required)
                                    : VNGetIniFileKeyNames(c.file.c_str(), c.section, buf, sizeof buf, &required);
        EXPECT_EQ(r, VNINTRFC_FILE_FAILURE);
        EXPECT_EQ(required, kUntouched);
    }
}

TEST_F(IniFiles, KeyListOfASection) {
    write("s", "a", "1");
    write("s", "bc", "2");
    DWORD required = kUntouched;
    EXPECT_EQ(VNGetIniFileKeyNames(ini.c_str(), "s", nullptr, 0, &required), VNINTRFC_SUCCESS);
    // "a" takes 2 bytes with its zero, "bc" takes 3, and one more zero ends the list: 6.
    EXPECT_EQ(required, 6u);
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    required = kUntouched;
    EXPECT_EQ(VNGetIniFileKeyNames(ini.c_str(), "s", buf, 6, &required), VNINTRFC_SUCCESS);
    // The explicit length keeps the embedded zeros in the comparison. The seventh byte is still
    // the x from the fill, so nothing was written past the 6 bytes offered.
    EXPECT_EQ(std::string(buf, 7), std::string("a\0bc\0\0x", 7));
    EXPECT_EQ(required, kUntouched);
    EXPECT_EQ(VNGetIniFileKeyNames(ini.c_str(), "s", buf, 5, &required), VNINTRFC_BUFFER_TOO_SMALL);
    EXPECT_EQ(required, 6u);
}

// Key lists whose length without the final zero is around the marks where the system's answer
// means "cut": 1022 in the first buffer, 16382 in the last.
TEST_F(IniFiles, LongKeyListsAroundTheWorkBufferSizes) {
    // A list of 1022 would fit the 1024-byte buffer with its final zero, but the same answer
    // stands for a cut list, so it has to be read again in the next. At 16382 there is no next
    // buffer and the call fails.
    struct Case {
        size_t length;
        tagVNINTRFCRESULT result;
    } cases[] = {
        {1021, VNINTRFC_SUCCESS}, {1022, VNINTRFC_SUCCESS}, {16381, VNINTRFC_SUCCESS}, {16382, VNINTRFC_FILE_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Each length gets its own section, or the keys of earlier cases would be added to the
        // list.
        std::string section = "list" + std::to_string(c.length);
        // Keys of 99 characters (100 bytes with their zero), and a last one that makes up the rest.
        std::string expected;
        for (int i = 0; expected.size() < c.length;) {
            size_t left = c.length - expected.size();
            // Stopping at 200 leaves the last key between 100 and 199 bytes, always room for its
            // number. For 1021: nine keys of 100 bytes make 900, and the last has 120 characters
            // and its zero.
            size_t key_length = left >= 200 ? 99 : left - 1;
            std::string number = std::to_string(i++);
            // The running number keeps the keys distinct; a repeated name would overwrite its
            // value and leave the list short.
            std::string key = number + std::string(key_length - number.size(), 'k');
            write(section.c_str(), key.c_str(), "1");
            expected += key + '\0';
        }
        ASSERT_EQ(expected.size(), c.length);
        // The list's own final zero, which c.length leaves out.
        expected += '\0';
        DWORD required = kUntouched;
        EXPECT_EQ(VNGetIniFileKeyNames(ini.c_str(), section.c_str(), nullptr, 0, &required), c.result);
        if (c.result != VNINTRFC_SUCCESS) continue;
        EXPECT_EQ(required, c.length + 1);
        std::vector<char> buf(required);
        EXPECT_EQ(VNGetIniFileKeyNames(ini.c_str(), section.c_str(), buf.data(), required, &required), VNINTRFC_SUCCESS);
        EXPECT_EQ(std::string(buf.data(), buf.size()), expected);
    }
}

TEST_F(IniFiles, WritesAndDeletions) {
    write("keep", "x", "1");
    write("s", "a", "1");
    write("s", "b", "2");
    std::string before = read_bytes(ini);
    // The system's write call takes a null value as a request to delete the key, so null has to be
    // refused before it gets there.
    EXPECT_EQ(VNSetIniFileStringValueData(ini.c_str(), "s", "a", nullptr), VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(read_bytes(ini), before) << "a null value deletes nothing";

    EXPECT_EQ(VNDeleteIniFileKeyName(ini.c_str(), "s", "a"), VNINTRFC_SUCCESS);
    char buf[16];
    DWORD required = kUntouched;
    EXPECT_EQ(VNGetIniFileKeyNames(ini.c_str(), "s", buf, sizeof buf, &required), VNINTRFC_SUCCESS);
    EXPECT_EQ(std::string(buf, 3), std::string("b\0\0", 3));

    EXPECT_EQ(VNDeleteIniFileSectionName(ini.c_str(), "s"), VNINTRFC_SUCCESS);
    EXPECT_EQ(VNGetIniFileKeyNames(ini.c_str(), "s", buf, sizeof buf, &required), VNINTRFC_FILE_FAILURE);
    EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "s", "b", buf, sizeof buf, &required), VNINTRFC_FILE_FAILURE);
    // Deleting one section must leave the others readable.
    EXPECT_EQ(VNGetIniFileStringValueData(ini.c_str(), "keep", "x", buf, sizeof buf, &required), VNINTRFC_SUCCESS);
    EXPECT_STREQ(buf, "1");
}

TEST_F(IniFiles, RefusedArgumentsAndWrites) {
    write("s", "k", "v");
    std::string before = read_bytes(ini);
    const char* f = ini.c_str();
    char buf[8];
    DWORD required = 0;
    // Each call has one null argument. They all run while the array is initialised, so the single
    // file comparison after the loop covers every one of them.
    tagVNINTRFCRESULT null_arguments[] = {
        VNSetIniFileStringValueData(nullptr, "s", "k", "v"),
        VNSetIniFileStringValueData(f, nullptr, "k", "v"),
        VNSetIniFileStringValueData(f, "s", nullptr, "v"),
        VNGetIniFileStringValueData(nullptr, "s", "k", buf, sizeof buf, &required),
        VNGetIniFileStringValueData(f, nullptr, "k", buf, sizeof buf, &required),
        VNGetIniFileStringValueData(f, "s", nullptr, buf, sizeof buf, &required),
        VNGetIniFileKeyNames(nullptr, "s", buf, sizeof buf, &required),
        VNGetIniFileKeyNames(f, nullptr, buf, sizeof buf, &required),
        VNDeleteIniFileKeyName(nullptr, "s", "k"),
        VNDeleteIniFileKeyName(f, nullptr, "k"),
        VNDeleteIniFileKeyName(f, "s", nullptr),
        VNDeleteIniFileSectionName(nullptr, "s"),
        VNDeleteIniFileSectionName(f, nullptr),
    };
    for (tagVNINTRFCRESULT r : null_arguments) EXPECT_EQ(r, VNINTRFC_INVALID_PARAMETER);
    EXPECT_EQ(read_bytes(ini), before);

    // The system's refusals, translated.
    std::string no_folder = dir.file("no/such/folder.ini");
    EXPECT_EQ(VNSetIniFileStringValueData(no_folder.c_str(), "s", "k", "v"), VNINTRFC_FILE_FAILURE);
    // The path names the folder itself, which cannot be opened as a file; this gives a different
    // result from a folder that does not exist.
    EXPECT_EQ(VNSetIniFileStringValueData(dir.path().c_str(), "s", "k", "v"), VNINTRFC_ACCESS_DENIED);
    EXPECT_EQ(VNDeleteIniFileKeyName(dir.path().c_str(), "s", "k"), VNINTRFC_ACCESS_DENIED);
}

}  // namespace
