/*
 * Checks what registry calls answer when a key is protected, a hive is read-only or its file is
 * damaged. The first two tests run the shared list of changes against the barrier, expect a
 * refusal with reads intact, then lift it and write through a handle opened beforehand. The other
 * two close the hives so that the bytes on disk can be swapped, and expect ERROR_BADDB until the
 * good bytes are back.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "advapi32/registry_admin.h"
#include "advapi32/sound_mark.h"
#include "registry_change_cases.h"
#include "registry_test_util.h"
#include "temp_prefix.h"

namespace {

using regtest::Key;
using regtest::expect_reads_work;
using regtest::kChanges;
using regtest::make_guarded;

TEST(RegistryAccess, ProtectedKeyRefusesEveryChangeAndKeepsReads) {
    Key root;
    ASSERT_EQ(regtest::create(HKEY_LOCAL_MACHINE, "Software\\Protection", root), ERROR_SUCCESS);
    make_guarded(root);
    Key writer;
    // Opened with full rights before the protection, so a refusal through this handle must come
    // from a check at the change itself, not at the opening.
    ASSERT_EQ(regtest::open(root, "Guarded", writer, KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(platform::protect_registry_key(root, "guarded", true), ERROR_SUCCESS);
    platform::close_registry_hives();  // the mark lives in the hive, not in this process

    // The key needs no rebuilding between these runs, since a refused change leaves it as it was.
    for (const auto& change : kChanges) EXPECT_EQ(change.run(root, writer), ERROR_ACCESS_DENIED) << change.what;
    expect_reads_work(root);

    ASSERT_EQ(platform::protect_registry_key(root, "Guarded", false), ERROR_SUCCESS);
    for (const auto& change : kChanges) {
        EXPECT_EQ(change.run(root, writer), ERROR_SUCCESS) << change.what << " once unprotected";
        // After the deletion the writer's key is gone, so no further change could succeed through
        // it.
        if (std::string(change.what) == "delete the key") break;
        // Puts the key back to its starting state, so that each change meets the same content
        // whatever the one before it did. The result is ignored because the child may not exist.
        RegDeleteKeyA(root, "Guarded\\NewChild");
        make_guarded(root);
    }
    EXPECT_EQ(platform::protect_registry_key(root, "Missing", true), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(platform::protect_registry_key(HKEY_USERS, "x", true), ERROR_INVALID_HANDLE);
}

TEST(RegistryAccess, ReadOnlyHiveRefusesEveryChangeAndKeepsReads) {
    make_guarded(HKEY_CURRENT_USER);
    Key writer;
    ASSERT_EQ(regtest::open(HKEY_CURRENT_USER, "Guarded", writer, KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(platform::set_registry_read_only(HKEY_CURRENT_USER, true), ERROR_SUCCESS);

    for (const auto& change : kChanges)
        EXPECT_EQ(change.run(HKEY_CURRENT_USER, writer), ERROR_ACCESS_DENIED) << change.what;
    // Setting the mark is a write to the hive too, so the switch refuses it like any other change.
    EXPECT_EQ(platform::protect_registry_key(HKEY_CURRENT_USER, "Guarded", true), ERROR_ACCESS_DENIED);
    expect_reads_work(HKEY_CURRENT_USER);
    Key other;
    EXPECT_EQ(regtest::create(HKEY_LOCAL_MACHINE, "Software\\OtherHive", other), ERROR_SUCCESS)
        << "the machine hive stays writable";

    ASSERT_EQ(platform::set_registry_read_only(HKEY_CURRENT_USER, false), ERROR_SUCCESS);
    // The writer was opened before both switches, each of which emptied the slot; its write goes
    // to the newly opened file.
    EXPECT_EQ(regtest::set_string(writer, "new", "x"), ERROR_SUCCESS) << "the handle outlives the switch";
    // Only a predefined key can name a hive here; an ordinary open key is turned away before any
    // slot is touched.
    EXPECT_EQ(platform::set_registry_read_only(reinterpret_cast<HKEY>(writer.get()), true), ERROR_INVALID_HANDLE);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates first, so shorter content leaves no tail of the old file. The temporary stream closes
// at the end of the statement, so the bytes are written out before the next registry call.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Gives the bytes of a well-formed SQLite database with a table of its own, so a hive check that
// only asked whether SQLite can read the file would accept it. They are read after the close, once
// the file is complete.
std::string foreign_database(const testsupport::TempDir& dir) {
    std::string path = dir.file("foreign.db");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('x');", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return read_file(path);
}

TEST(RegistryAccess, DamagedHiveFailsEveryCallAndIsLeftAsFound) {
    Key before;
    ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\Damage\\Deep", before), ERROR_SUCCESS);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(regtest::set_string(before, ("v" + std::to_string(i)).c_str(), std::string(100, 'd')), ERROR_SUCCESS);
    platform::close_registry_hives();
    const std::string hive = testsupport::test_prefix() + "/registry/user.db";
    const std::string good = read_file(hive);
    // With pages of 4096 bytes, a size above 8192 means at least 12288, which is where the
    // overwriting below ends.
    ASSERT_GT(good.size(), 8192u);

    testsupport::TempDir scratch("damage");
    std::string overwritten_page = good;
    // Fills the third page from its ninth byte on: offsets 8200 to 12287, 4088 bytes in all.
    for (size_t i = 2 * 4096 + 8; i < 3 * 4096; ++i) overwritten_page[i] = static_cast<char>(0xA5);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not a database", "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software]\r\n"},
        {"an overwritten page", overwritten_page},
        {"cut short", good.substr(0, good.size() / 2)},
        {"someone else's database", foreign_database(scratch)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No close is needed between cases: a failed open leaves the slot empty, and ERROR_BADDB
        // from an open file makes settle() drop it, so the next call reads the new bytes.
        write_file(hive, c.bytes);
        Key k;
        DWORD size = 0, cch = 16;
        char name[16];
        EXPECT_EQ(regtest::open(HKEY_CURRENT_USER, "Software", k), ERROR_BADDB);
        EXPECT_EQ(regtest::create(HKEY_CURRENT_USER, "New", k), ERROR_BADDB);
        EXPECT_EQ(regtest::set_string(HKEY_CURRENT_USER, "v", "x"), ERROR_BADDB);
        EXPECT_EQ(RegQueryValueExA(before, "v0", nullptr, nullptr, nullptr, &size), ERROR_BADDB)
            << "a handle opened before the damage";
        EXPECT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_BADDB);
        EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Damage\\Deep"), ERROR_BADDB);
        EXPECT_EQ(read_file(hive), c.bytes) << "the damaged file is left as it was found";

        // The machine hive has its own slot and file, so damage to the user hive must not reach
        // it.
        Key machine;
        EXPECT_EQ(regtest::create(HKEY_LOCAL_MACHINE, "Software\\Unharmed", machine), ERROR_SUCCESS);
    }
    // Once the user puts the good file back, the hive works again without a restart.
    write_file(hive, good);
    EXPECT_EQ(regtest::get_bytes(before, "v199"), std::string(100, 'd'));
}

// A hive is checked page by page when opened, unless its file is exactly as this layer left it:
// damage written in place, with the file's times set back, is still found.
TEST(RegistryAccess, DamageWrittenInPlaceIsFoundThoughTheTimesAreSetBack) {
    const std::string hive = testsupport::test_prefix() + "/registry/user.db";
    {
        Key k;
        ASSERT_EQ(regtest::create(HKEY_CURRENT_USER, "Software\\InPlace", k), ERROR_SUCCESS);
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(regtest::set_string(k, ("v" + std::to_string(i)).c_str(), std::string(100, 'p')), ERROR_SUCCESS);
    }
    platform::close_registry_hives();
    ASSERT_TRUE(platform::registry::SoundMark(hive).holds()) << "what this layer wrote and closed needs no check";
    const std::string good = read_file(hive);
    ASSERT_GT(good.size(), 4u * 4096);

    // Keeps the inode and, for content of equal length, the size, then restores the modification
    // time. Of what SoundMark compares, only the status change time is left to differ, and setting
    // the times moves that as well. A failed ASSERT leaves just this lambda, not the test.
    auto write_in_place = [&](const std::string& bytes) {
        struct stat st {};
        ASSERT_EQ(::stat(hive.c_str(), &st), 0);
        int fd = ::open(hive.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, hive.c_str(), times, 0), 0);
    };
    // The last page holds values: opening a key does not read it, so only the check can tell.
    std::string damaged = good;
    // Spoils the last 4096 bytes except the first 8.
    for (size_t i = good.size() - 4096 + 8; i < good.size(); ++i) damaged[i] = static_cast<char>(0xA5);
    write_in_place(damaged);
    Key k;
    EXPECT_EQ(regtest::open(HKEY_CURRENT_USER, "Software\\InPlace", k), ERROR_BADDB);
    EXPECT_EQ(read_file(hive), damaged) << "the damaged file is left as it was found";

    // The good bytes come back with yet another status change time, so the old mark does not match
    // and the file has to pass the full check to open.
    write_in_place(good);
    EXPECT_EQ(regtest::open(HKEY_CURRENT_USER, "Software\\InPlace", k), ERROR_SUCCESS);
    EXPECT_EQ(regtest::get_bytes(k, "v399"), std::string(100, 'p'));
}

}  // namespace
