// One acquisition, as a client runs it, for whole-process timing: the manager created through COM
// from the registry, the named acquirers picked from those installed, the file run to its end
// with the thread pumping messages. bench/acquirers_bench.sh registers the DLL and the acquirers
// into its prefix first.
//   acquire_run FILE NAME...    NAME: an installed acquirer's friendly name
//   acquire_run --list          the installed acquirers' names, one a line
//   exit status 0 when the acquisition completed
#include <initguid.h>

#include <InfogleanMgr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

namespace {

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "acquire_run: %s (0x%08X)\n", what, unsigned(hr));
    return 1;
}

void CALLBACK Notify(LONG code, LPVOID, LONG_PTR user) {
    if (code == ACQNOTIFY_PROGRESS) return;
    *reinterpret_cast<LONG*>(user) = code;
    PostQuitMessage(0);
}

IInfogleanManager* CreateManager(HRESULT* hr) {
    IInfogleanManager* manager = nullptr;
    *hr = CoCreateInstance(CLSID_InfogleanManager, nullptr, CLSCTX_INPROC_SERVER, IID_IInfogleanManager,
                           reinterpret_cast<void**>(&manager));
    return manager;
}

int List() {
    HRESULT hr;
    IInfogleanManager* manager = CreateManager(&hr);
    if (FAILED(hr)) return Fail("the manager is not registered", hr);
    ACQUIRERINFO* installed = nullptr;
    ULONG count = 0;
    manager->GetAvailableAcquirers(&installed, &count);
    for (ULONG i = 0; i < count; ++i) std::printf("%s\n", installed[i].szName);
    CoTaskMemFree(installed);
    manager->Release();
    return 0;
}

int Run(const char* file, const std::vector<std::string>& names) {
    HRESULT hr;
    IInfogleanManager* manager = CreateManager(&hr);
    if (FAILED(hr)) return Fail("the manager is not registered", hr);

    ACQUIRERINFO* installed = nullptr;
    ULONG count = 0;
    manager->GetAvailableAcquirers(&installed, &count);
    std::vector<ACQUIRERINFO> chosen;
    for (const std::string& name : names) {
        const ACQUIRERINFO* found = nullptr;
        for (ULONG i = 0; i < count; ++i)
            if (name == installed[i].szName) found = &installed[i];
        if (!found) {
            std::fprintf(stderr, "acquire_run: no installed acquirer is named \"%s\"\n", name.c_str());
            CoTaskMemFree(installed);
            manager->Release();
            return 1;
        }
        chosen.push_back(*found);
    }
    CoTaskMemFree(installed);

    LONG outcome = 0;
    manager->SetNotifyCallback(&Notify, reinterpret_cast<LONG_PTR>(&outcome));
    manager->SetMediaFile(file);
    manager->AddAcquirers(chosen.data(), ULONG(chosen.size()));
    hr = manager->StartAcquisition();
    if (SUCCEEDED(hr) && outcome == 0) {
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    }
    manager->Release();
    if (FAILED(hr)) return Fail("the acquisition did not start", hr);
    if (outcome != ACQNOTIFY_COMPLETE) {
        std::fprintf(stderr, "acquire_run: the acquisition ended with notification %ld\n", long(outcome));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && !std::strcmp(argv[1], "--list")) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const int status = List();
        CoUninitialize();
        return status;
    }
    if (argc < 3 || !std::strcmp(argv[1], "--help")) {
        std::fprintf(stderr, "usage: acquire_run FILE NAME...  |  acquire_run --list\n");
        return argc == 2 && !std::strcmp(argv[1], "--help") ? 0 : 2;
    }
    char* full = realpath(argv[1], nullptr);
    if (!full) {
        std::fprintf(stderr, "acquire_run: %s: no such file\n", argv[1]);
        return 1;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int status = Run(full, std::vector<std::string>(argv + 2, argv + argc));
    CoUninitialize();
    std::free(full);
    return status;
}
