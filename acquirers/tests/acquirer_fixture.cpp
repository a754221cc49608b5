#include "acquirer_fixture.h"

#include <InfogleanObjectKey.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "message_pump.h"
#include "run_process.h"

namespace acquirerstest {
namespace {

constexpr char kComponentRoot[] = "SOFTWARE\\Vantrel Tech\\Component Installed\\";

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

std::string Ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::ProcessResult r = testsupport::run_process(argv);
    if (r.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + r.output);
    return r.output;
}

}  // namespace

std::string StoredValue::text() const {
    std::string s(data.begin(), data.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

DWORD StoredValue::number() const {
    DWORD n = 0;
    if (data.size() == sizeof n) std::memcpy(&n, data.data(), sizeof n);
    return n;
}

bool RunOutcome::completed() const { return std::find(codes.begin(), codes.end(), ACQNOTIFY_COMPLETE) != codes.end(); }

void AcquirerFixture::RegisterModules(const std::vector<std::string>& modules) {
    std::vector<std::string> all = {INFOGLEAN_MGR_PATH};
    all.insert(all.end(), modules.begin(), modules.end());
    for (const std::string& module : all) {
        testsupport::ProcessResult r = testsupport::run_process({REGSVR32_PATH, "/s", module});
        ASSERT_EQ(0, r.exit_code) << module << ": " << r.output;
    }
}

void AcquirerFixture::SetUp() {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_InfogleanManager, nullptr, CLSCTX_INPROC_SERVER, IID_IInfogleanManager,
                                     reinterpret_cast<void**>(&manager)));
    ASSERT_EQ(S_OK, manager->SetNotifyCallback(&AcquirerFixture::Notify, reinterpret_cast<LONG_PTR>(this)));
}

void AcquirerFixture::TearDown() {
    if (manager) manager->Release();
    manager = nullptr;
    CoUninitialize();
}

void CALLBACK AcquirerFixture::Notify(LONG code, LPVOID, LONG_PTR user) {
    if (code != ACQNOTIFY_PROGRESS) reinterpret_cast<AcquirerFixture*>(user)->outcome.codes.push_back(code);
}

void AcquirerFixture::Start(const std::string& file, const std::vector<CLSID>& acquirers) {
    outcome = {};
    ULONG count = 0;
    ACQUIRERINFO* installed = nullptr;
    // Whatever an earlier run selected goes; then these, as the listing names them.
    if (SUCCEEDED(manager->GetAvailableAcquirers(&installed, &count)) && installed) {
        manager->RemoveAcquirers(installed, count);
        CoTaskMemFree(installed);
    }
    std::vector<ACQUIRERINFO> entries;
    for (const CLSID& clsid : acquirers) {
        ACQUIRERINFO info{};
        info.clsid = clsid;
        entries.push_back(info);
    }
    ASSERT_EQ(S_OK, manager->AddAcquirers(entries.data(), ULONG(entries.size())));
    ASSERT_EQ(S_OK, manager->SetMediaFile(file.c_str()));
    manager->StartAcquisition();
}

RunOutcome AcquirerFixture::Run(const std::string& file, const std::vector<CLSID>& acquirers) {
    Start(file, acquirers);
    testsupport::pump_messages_until([&] { return !outcome.codes.empty(); }, std::chrono::seconds(60));
    return outcome;
}

StoredResults AcquirerFixture::Stored(REFCLSID acquirer, const std::string& file) {
    StoredResults results;
    OLECHAR wide[39];
    if (StringFromGUID2(acquirer, wide, 39) != 39) return results;
    std::string clsid(wide, wide + 38);
    // The object's identifier from the machine-wide map, without making one.
    std::string map = std::string(kComponentRoot) + clsid + "\\Object ID Map";
    GUID object{};
    HKEY mapKey = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, map.c_str(), 0, KEY_READ, &mapKey) != ERROR_SUCCESS) return results;
    DWORD type = 0, size = sizeof object;
    LONG found = RegQueryValueExA(mapKey, InfogleanObjectKey(file).c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(&object), &size);
    RegCloseKey(mapKey);
    if (found != ERROR_SUCCESS || type != REG_BINARY || size != sizeof object) return results;
    tagVNCLIENTID client{};
    char path[1024];
    size = sizeof path;
    if (VNQueryRegistrySubKeyNameForObjectSettings(acquirer, object, client, FALSE, path, sizeof path, &size) !=
        VNINTRFC_SUCCESS)
        return results;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return results;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof name;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        StoredValue value;
        DWORD dataSize = 0;
        VNRetrieveObjectPropertyValue(acquirer, object, client, TRUE, FALSE, name, &value.type, nullptr, 0, &dataSize);
        value.data.resize(dataSize);
        VNRetrieveObjectPropertyValue(acquirer, object, client, TRUE, FALSE, name, &value.type, value.data.data(),
                                      dataSize, &dataSize);
        value.data.resize(dataSize);
        results[name] = value;
    }
    RegCloseKey(key);
    return results;
}

std::string AcquirerFixture::Folder() {
    static testsupport::TempDir dir("acquirer-media");
    return dir.path();
}

std::string AcquirerFixture::MakeFile(const std::string& name, const std::string& arguments) {
    std::string path = Folder() + "/" + name;
    std::vector<std::string> argv = Split(arguments);
    argv.push_back(path);
    Ffmpeg(argv);
    return path;
}

std::string AcquirerFixture::FfmpegMd5(const std::string& file) {
    std::string out = Ffmpeg({"-threads", "1", "-i", file, "-map", "0:a:0", "-f", "md5", "-"});
    auto at = out.find("MD5=");
    if (at == std::string::npos) throw std::runtime_error("no MD5 from ffmpeg for " + file);
    return out.substr(at + 4, 32);
}

}  // namespace acquirerstest
