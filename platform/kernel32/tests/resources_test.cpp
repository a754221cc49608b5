#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string resource(HMODULE module, LPCSTR name, LPCSTR type) {
    HRSRC info = FindResourceA(module, name, type);
    if (!info) return "(none)";
    HGLOBAL data = LoadResource(module, info);
    return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(module, info));
}

TEST(Resources, ModuleCarriesItsEmbeddedFiles) {
    HMODULE module = LoadLibraryA(RESOURCE_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    std::string script = file_bytes(RESOURCE_SCRIPT_PATH);
    std::string blob = file_bytes(RESOURCE_BLOB_PATH);
    ASSERT_FALSE(script.empty());
    struct Case {
        LPCSTR name, type;
    } script_names[] = {
        {MAKEINTRESOURCEA(102), "REGISTRY"},
        {"#102", "registry"},
        {"#0102", "Registry"},
    };
    for (const Case& c : script_names) EXPECT_EQ(resource(module, c.name, c.type), script);
    EXPECT_EQ(resource(module, MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(10)), blob);
    EXPECT_EQ(resource(module, "#7", "#10"), blob);

    struct Missing {
        LPCSTR name, type;
        DWORD error;
    } missing[] = {
        {MAKEINTRESOURCEA(103), "REGISTRY", ERROR_RESOURCE_NAME_NOT_FOUND},
        {MAKEINTRESOURCEA(102), "TYPELIB", ERROR_RESOURCE_TYPE_NOT_FOUND},
        {MAKEINTRESOURCEA(7), "REGISTRY", ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const Missing& m : missing) {
        SetLastError(0);
        EXPECT_EQ(FindResourceA(module, m.name, m.type), nullptr);
        EXPECT_EQ(GetLastError(), m.error);
    }
    FreeLibrary(module);
}

TEST(Resources, ExecutableWithoutResources) {
    SetLastError(0);
    EXPECT_EQ(FindResourceA(nullptr, MAKEINTRESOURCEA(102), "REGISTRY"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_EQ(FindResourceA(reinterpret_cast<HMODULE>(0x1000), MAKEINTRESOURCEA(102), "REGISTRY"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
