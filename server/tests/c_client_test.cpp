// Runs the C client on a WAV file made by ffmpeg with one counting acquirer installed.
#include <gtest/gtest.h>

#include <VNComponentLib.h>

#include "c_client.h"
#include "counting_acquirer.h"
#include "temp_prefix.h"
#include "wine.h"

namespace {

const CLSID CLSID_CClientAcquirer = acquirertest::CountingClsid(1);

TEST(CClient, DrivesTheManagerThroughRawSlots) {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    testsupport::TempDir dir("c-client");
    std::string wav = acquirertest::MakeMediaFile(dir.path(), "tone.wav", 1.0);
    {
        acquirertest::CountingAcquirerClass acquirers(CLSID_CClientAcquirer, "counting");
        ASSERT_EQ(VNINTRFC_SUCCESS, VNRegisterServer(GetModuleHandleA(nullptr), CLSID_CClientAcquirer,
                                                     "Counting acquirer", "CATEGORY_Infogleaner", nullptr, nullptr));
        char report[512];
        EXPECT_EQ(0, RunCClient(INFOGLEAN_MGR_PATH, wav.c_str(), &CLSID_CClientAcquirer, "Counting acquirer", report,
                                sizeof report))
            << report;
        ASSERT_EQ(1u, acquirers.instances().size());
        acquirertest::CountingAcquirer* seen = acquirers.instances()[0];
        EXPECT_EQ(44100LL * 4, seen->bytes.load());
        EXPECT_EQ(1, seen->completes.load());
        // Wine's Async File Reader feeds the waiting Null Renderer the raw WAV file (see
        // RealGraph.TheAsyncReaderRefusesARendererThatNeverAsksForItsReader): no duration yet.
        const char* duration = testsupport::running_on_wine() ? "duration 0" : "duration 1";
        EXPECT_EQ((std::vector<std::string>{"file " + wav, duration}), seen->parameters);
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
}

}  // namespace
