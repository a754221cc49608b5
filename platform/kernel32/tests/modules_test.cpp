#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <filesystem>
#include <string>

#include "temp_prefix.h"

#include "temp_prefix.h"

namespace {

using IntFn = int (*)();
using HandleFn = HMODULE (*)();

TEST(Modules, LoadedTwiceStaysValidUntilTheLastFree) {
    HMODULE first = LoadLibraryA(TEST_MODULE_PATH);
    ASSERT_NE(first, nullptr);
    HMODULE second = LoadLibraryA(TEST_MODULE_PATH);
    EXPECT_EQ(first, second);

    auto attach_calls = reinterpret_cast<IntFn>(GetProcAddress(first, "TestModuleAttachCalls"));
    ASSERT_NE(attach_calls, nullptr);
    EXPECT_EQ(attach_calls(), 1) << "DllMain attaches once per first load, not per LoadLibraryA";

    ASSERT_TRUE(FreeLibrary(first));
    auto answer = reinterpret_cast<IntFn>(GetProcAddress(second, "TestModuleAnswer"));
    ASSERT_NE(answer, nullptr) << "one reference is still held";
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetModuleHandleA("kernel32_test_module.so"), first);

    ASSERT_TRUE(FreeLibrary(second));
    EXPECT_EQ(GetModuleHandleA("kernel32_test_module.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Modules, ProcAddressOfPresentAndMissingNames) {
    HMODULE h = LoadLibraryA(TEST_MODULE_PATH);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(GetProcAddress(h, "TestModuleAnswer"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(h, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // The module links the platform, but the platform's functions are not the module's own exports.
    EXPECT_EQ(GetProcAddress(h, "GetLastError"), nullptr);
    FreeLibrary(h);
}

TEST(Modules, ModuleFileNames) {
    HMODULE h = LoadLibraryA(TEST_MODULE_PATH);
    ASSERT_NE(h, nullptr);
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(h, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), TEST_MODULE_PATH);

    char small[8];
    EXPECT_EQ(GetModuleFileNameA(h, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::string(small), std::string(TEST_MODULE_PATH).substr(0, 7));

    n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(buf, n).substr(std::string(buf, n).rfind('/') + 1), "kernel32_platform_tests");

    auto own = reinterpret_cast<HandleFn>(GetProcAddress(h, "TestModuleOwnHandle"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own(), h) << "a module finds its own handle from an address inside it";
    FreeLibrary(h);
}

TEST(Modules, BareNamesAreFoundInTheCurrentFolderLast) {
    testsupport::TempDir dir;
    std::filesystem::copy_file(TEST_MODULE_PATH, dir.file("copied_module.so"));
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    HMODULE h = LoadLibraryA("copied_module.so");
    std::filesystem::current_path(saved);
    ASSERT_NE(h, nullptr) << GetLastError();
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(h, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), dir.file("copied_module.so")) << "the module keeps its full path";
    FreeLibrary(h);
}

TEST(Modules, LoadFailures) {
    // The dependent module loads where it was built, beside the library it needs; alone it cannot.
    HMODULE dependent = LoadLibraryA(DEPENDENT_MODULE_PATH);
    ASSERT_NE(dependent, nullptr);
    FreeLibrary(dependent);
    testsupport::TempDir dir;
    std::filesystem::copy_file(DEPENDENT_MODULE_PATH, dir.file("dependent.so"));
    const std::string alone = dir.file("dependent.so");
    struct Case {
        const char* path;
        DWORD error;
    } cases[] = {
        {"/nonexistent/folder/missing.so", ERROR_MOD_NOT_FOUND},
        {"missing-bare-name.so", ERROR_MOD_NOT_FOUND},
        {"/proc/self/status", ERROR_BAD_EXE_FORMAT},
        {REFUSING_MODULE_PATH, ERROR_DLL_INIT_FAILED},
        {alone.c_str(), ERROR_MOD_NOT_FOUND},
        {UNRESOLVED_MODULE_PATH, ERROR_PROC_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(c.path), nullptr) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    EXPECT_EQ(GetModuleHandleA("kernel32_refusing_module.so"), nullptr) << "a refused module is unloaded";
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
