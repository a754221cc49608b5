#include <gtest/gtest.h>
#include <sys/stat.h>
#include <streams.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "temp_prefix.h"

namespace {

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class AsyncReader : public testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&reader)),
                  S_OK);
        reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
    }
    void TearDown() override {
        file->Release();
        reader->Release();
        CoUninitialize();
    }
    IBaseFilter* reader = nullptr;
    IFileSourceFilter* file = nullptr;
    testsupport::TempDir dir{"quartz-reader"};
};

TEST_F(AsyncReader, LoadReportsWindowsErrors) {
    std::string locked = dir.file("locked.bin");
    FILE* f = fopen(locked.c_str(), "wb");
    fclose(f);
    chmod(locked.c_str(), 0);
    bool root = geteuid() == 0;
    struct Case {
        std::string path;
        HRESULT expected;
    } cases[] = {
        {dir.file("missing.mp3"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {dir.file("no/such/folder.mp3"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {dir.path(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {locked, root ? S_OK : HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file->Load(wide(c.path).c_str(), nullptr), c.expected) << c.path;
    }
}

TEST_F(AsyncReader, ServesSynchronousAndQueuedReads) {
    std::string path = dir.file("data.bin");
    FILE* f = fopen(path.c_str(), "wb");
    for (int i = 0; i < 1000; ++i) fputc(i & 0xFF, f);
    fclose(f);
    IEnumPins* pins = nullptr;
    IPin* pin = nullptr;
    reader->EnumPins(&pins);
    EXPECT_EQ(pins->Next(1, &pin, nullptr), S_FALSE);  // no pin before Load
    pins->Release();
    ASSERT_EQ(file->Load(wide(path).c_str(), nullptr), S_OK);
    reader->EnumPins(&pins);
    ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
    pins->Release();
    IAsyncReader* async = nullptr;
    ASSERT_EQ(pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&async)), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    IEnumMediaTypes* types = nullptr;
    pin->EnumMediaTypes(&types);
    ASSERT_EQ(types->Next(1, &mt, nullptr), S_OK);
    EXPECT_EQ(mt->majortype, MEDIATYPE_Stream);
    DeleteMediaType(mt);
    types->Release();

    LONGLONG total = 0, available = 0;
    ASSERT_EQ(async->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(available, 1000);
    BYTE buffer[16];
    EXPECT_EQ(async->SyncRead(300, 4, buffer), S_OK);
    EXPECT_EQ(buffer[0], 300 & 0xFF);
    EXPECT_EQ(async->SyncRead(998, 4, buffer), S_FALSE);  // past the end

    ALLOCATOR_PROPERTIES want{2, 256, 1, 0};
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(async->RequestAllocator(nullptr, &want, &allocator), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample *first = nullptr, *second = nullptr;
    allocator->GetBuffer(&first, nullptr, nullptr, 0);
    allocator->GetBuffer(&second, nullptr, nullptr, 0);
    REFERENCE_TIME s1 = 0, e1 = 256 * 10000000LL, s2 = 900 * 10000000LL, e2 = 1100 * 10000000LL;
    first->SetTime(&s1, &e1);
    second->SetTime(&s2, &e2);
    ASSERT_EQ(async->Request(first, 1), S_OK);
    ASSERT_EQ(async->Request(second, 2), S_OK);
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(async->WaitForNext(1000, &done, &user), S_OK);
    EXPECT_EQ(user, 1u);
    EXPECT_EQ(done->GetActualDataLength(), 256);
    done->Release();
    EXPECT_EQ(async->WaitForNext(1000, &done, &user), S_FALSE);  // short: the file ends at 1000
    EXPECT_EQ(user, 2u);
    EXPECT_EQ(done->GetActualDataLength(), 100);
    done->Release();
    EXPECT_EQ(async->WaitForNext(10, &done, &user), VFW_E_TIMEOUT);
    // A flush releases a waiter.
    async->BeginFlush();
    EXPECT_EQ(async->WaitForNext(INFINITE, &done, &user), VFW_E_WRONG_STATE);
    async->EndFlush();
    first->Release();
    second->Release();
    allocator->Decommit();
    allocator->Release();
    async->Release();
    pin->Release();
}

}  // namespace
