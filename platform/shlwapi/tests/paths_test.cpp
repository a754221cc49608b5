#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>

namespace {

struct PathCase {
    const char* path;
    const char* file_name;    // PathFindFileNameA
    bool is_file_spec;        // PathIsFileSpecA
    const char* removed;      // PathRemoveFileSpecA's result
    bool remove_changes;      // ... and its answer
};

TEST(Paths, FileNameSpecAndRemoval) {
    const PathCase cases[] = {
        {"comp.dll", "comp.dll", true, "", true},
        {"C:\\a\\b.dll", "b.dll", false, "C:\\a", true},
        {"C:\\b.dll", "b.dll", false, "C:\\", true},
        {"sub\\comp.dll", "comp.dll", false, "sub", true},
        {"/opt/x/comp.so", "comp.so", false, "/opt/x", true},
        {"/comp.so", "comp.so", false, "/", true},
        {"C:\\a\\", "a\\", false, "C:\\a", true},
        {"/opt/x/", "x/", false, "/opt/x", true},
        {"C:\\", "C:\\", false, "C:\\", false},
        {"/", "/", false, "/", false},
        {"", "", true, "", false},
        // A UNC path keeps its root of two separators.
        {"\\\\server\\share\\f.dll", "f.dll", false, "\\\\server\\share", true},
        {"\\\\server", "server", false, "\\\\", true},
        {"\\\\", "\\\\", false, "\\\\", false},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(PathFindFileNameA(c.path), c.file_name);
        EXPECT_EQ(PathIsFileSpecA(c.path) != FALSE, c.is_file_spec);
        char buf[MAX_PATH];
        lstrcpynA(buf, c.path, sizeof buf);
        EXPECT_EQ(PathRemoveFileSpecA(buf) != FALSE, c.remove_changes);
        EXPECT_STREQ(buf, c.removed);
    }
    EXPECT_EQ(PathFindFileNameA(nullptr), nullptr);
    EXPECT_FALSE(PathIsFileSpecA(nullptr));
    EXPECT_FALSE(PathRemoveFileSpecA(nullptr));
}

TEST(Paths, Combine) {
    struct Case {
        const char* dir;
        const char* file;
        const char* expected;  // nullptr: the call fails
    } cases[] = {
        {"C:\\a", "b.dll", "C:\\a\\b.dll"},
        {"C:\\a\\", "b.dll", "C:\\a\\b.dll"},
        {"/opt/x", "comp.so", "/opt/x/comp.so"},
        {"/opt/x/", "comp.so", "/opt/x/comp.so"},
        {"/opt/x", "../y/comp.so", "/opt/y/comp.so"},
        {"C:\\a\\b", "..\\c.dll", "C:\\a\\c.dll"},
        {"/opt/x", "/usr/lib/comp.so", "/usr/lib/comp.so"},
        {"C:\\a", "\\root.dll", "C:\\root.dll"},
        {"C:\\a", "D:\\other.dll", "D:\\other.dll"},
        {"/opt/x", "./comp.so", "/opt/x/comp.so"},
        {"", "comp.so", "comp.so"},
        {"/opt/x", "", "/opt/x"},
        {nullptr, "comp.so", "comp.so"},
        {"/opt/x", nullptr, "/opt/x"},
        {"\\\\server\\share", "f.dll", "\\\\server\\share\\f.dll"},
        {"\\\\server\\share\\dir", "..\\f.dll", "\\\\server\\share\\f.dll"},
        {"C:\\a", "\\\\server\\share\\f.dll", "\\\\server\\share\\f.dll"},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dir ? c.dir : "(null)") + " + " + (c.file ? c.file : "(null)"));
        char buf[MAX_PATH] = "garbage";
        LPSTR r = PathCombineA(buf, c.dir, c.file);
        if (!c.expected) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        EXPECT_EQ(r, buf);
        EXPECT_STREQ(buf, c.expected);
    }
}

TEST(Paths, CombineRefusesResultsLongerThanMaxPath) {
    std::string dir = "/" + std::string(200, 'd');
    std::string file(100, 'f');
    char buf[MAX_PATH] = "garbage";
    EXPECT_EQ(PathCombineA(buf, dir.c_str(), file.c_str()), nullptr);
    EXPECT_STREQ(buf, "");
}

}  // namespace
