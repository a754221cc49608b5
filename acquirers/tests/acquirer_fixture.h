// What the acquirers' tests share: the system's DLL and acquirer modules registered with the real
// regsvr32 in the test's prefix, a real manager that runs a file through chosen acquirers while
// the test pumps messages, media files made by ffmpeg, and the results read back as a client
// reads them.
#pragma once

#include <gtest/gtest.h>

#include <InfogleanMgr.h>
#include <VNComponentLib.h>

#include <map>
#include <string>
#include <vector>

#include "temp_prefix.h"

namespace acquirerstest {

struct StoredValue {
    tagVNVALUETYPE type = VNVALUETYPE_UNKNOWN;
    std::vector<uint8_t> data;
    std::string text() const;  // a string value without its terminator
    DWORD number() const;      // a 32-bit number
};
using StoredResults = std::map<std::string, StoredValue>;

// The notes a client got from one run.
struct RunOutcome {
    std::vector<LONG> codes;
    bool completed() const;
};

class AcquirerFixture : public testing::Test {
protected:
    // Registers the system's DLL and the modules with regsvr32, as a user installs them. Call it
    // from a suite's SetUpTestSuite with the modules the suite tests.
    static void RegisterModules(const std::vector<std::string>& modules);

    void SetUp() override;
    void TearDown() override;

    // Runs the file through the acquirers, in order, on the fixture's manager and pumps messages
    // until the run ends (completion, error, or refusal).
    RunOutcome Run(const std::string& file, const std::vector<CLSID>& acquirers);
    // Starts a run without waiting for its end.
    void Start(const std::string& file, const std::vector<CLSID>& acquirers);

    // Everything the acquirer stored for the object key `file` (per user, default client); empty
    // when it stored nothing.
    static StoredResults Stored(REFCLSID acquirer, const std::string& file);

    // A file made by ffmpeg in the suite's folder: `ffmpeg <arguments> <folder>/<name>`.
    static std::string MakeFile(const std::string& name, const std::string& arguments);
    // `ffmpeg -i file -map 0:a:0 -f md5 -`: lower-case hex.
    static std::string FfmpegMd5(const std::string& file);
    static std::string Folder();

    IInfogleanManager* manager = nullptr;
    RunOutcome outcome;

private:
    static void CALLBACK Notify(LONG code, LPVOID param, LONG_PTR user);
};

}  // namespace acquirerstest
