#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_process.h"
#include "temp_prefix.h"

namespace {

bool classes_key_exists(const char* subkey) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The number of subkeys of the key, or -1 when it does not exist.
long classes_subkey_count(const char* subkey) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
    DWORD count = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return static_cast<long>(count);
}

TEST(Regsvr32, ExitCodesAndMessages) {
    // A module that exists but whose library, found beside it where it was built, is missing.
    testsupport::TempDir dir;
    const std::string alone = dir.file("dependent.so");
    std::filesystem::copy_file(DEPENDENT_MODULE_PATH, alone);
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;  // part of what it prints
    };
    const Case cases[] = {
        {{}, 1, "usage"},
        {{"-x", TEST_SERVER_PATH}, 1, "usage"},
        {{TEST_SERVER_PATH, TEST_SERVER_PATH}, 1, "usage"},
        {{"/tmp/no-such-module.so"}, 3, "cannot load /tmp/no-such-module.so: the module was not found"},
        {{NO_ENTRY_MODULE_PATH}, 4, "has no entry point DllRegisterServer"},
        {{"/u", NO_ENTRY_MODULE_PATH}, 4, "has no entry point DllUnregisterServer"},
        {{alone}, 3, "cannot load " + alone + ": a library it needs was not found"},
        {{UNRESOLVED_MODULE_PATH}, 3, "cannot load " UNRESOLVED_MODULE_PATH ": a function it needs was not found"},
        {{BROKEN_SERVER_PATH}, 5, "DllRegisterServer in " BROKEN_SERVER_PATH " failed with 0x80020009"},
        {{UNSCRIPTED_SERVER_PATH}, 5,
         "DllRegisterServer in " UNSCRIPTED_SERVER_PATH " failed: the module has no resource REGISTRY 102, the "
         "registration script it looked for"},
        {{TEST_SERVER_PATH}, 0, "DllRegisterServer in " TEST_SERVER_PATH " succeeded."},
        {{"-U", TEST_SERVER_PATH}, 0, "DllUnregisterServer in " TEST_SERVER_PATH " succeeded."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{REGSVR32_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        testsupport::ProcessResult r = testsupport::run_process(argv);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;

        argv.insert(argv.begin() + 1, "/s");
        r = testsupport::run_process(argv);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.output, "") << "/s keeps it silent";
    }
}

TEST(Regsvr32, HelpIsAskedForAndTouchesNoModule) {
    for (const char* ask : {"--help", "-h", "/?"}) {
        testsupport::ProcessResult r = testsupport::run_process({REGSVR32_PATH, ask, BROKEN_SERVER_PATH});
        EXPECT_EQ(r.exit_code, 0) << ask;
        EXPECT_NE(r.output.find("Exit codes: 0 done"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("DllRegisterServer in"), std::string::npos) << "no module was loaded";
    }
}

TEST(Regsvr32, FailedRegistrationWritesNothing) {
    // Other tests of this binary may have registered classes before: compare with what was there.
    long clsid_subkeys_before = classes_subkey_count("CLSID");
    testsupport::ProcessResult r = testsupport::run_process({REGSVR32_PATH, BROKEN_SERVER_PATH});
    ASSERT_EQ(r.exit_code, 5);
    EXPECT_FALSE(classes_key_exists("CLSID\\{3E5A7C91-1B2D-4F6E-8A9B-0C1D2E3F4051}"));
    EXPECT_EQ(classes_subkey_count("CLSID"), clsid_subkeys_before) << "not even the keys before the malformed line";
}

}  // namespace
