/* An example client in C: runs one file through every installed acquirer, then prints what
   each of them stored about it.
       scan-file FILE
   Exit code 0 when the acquisition completed, 1 when it failed, 2 for a usage error. */
#include <windows.h>
#include <objbase.h>

#include <initguid.h> /* this unit defines the GUIDs that the next headers declare */
#include <InfogleanMgr.h>
#include <VNComponentLib.h>
#include <InfogleanObjectKey.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct Outcome {
    LONG code; /* 0 while running, then ACQNOTIFY_COMPLETE, _ERROR or _UNSUPPORTED */
    LONG percent;
} Outcome;

/* Called on this thread, from inside StartAcquisition (unsupported) or from the message loop. */
static void CALLBACK OnNotify(LONG code, LPVOID param, LONG_PTR user) {
    Outcome* outcome = (Outcome*)user;
    if (code == ACQNOTIFY_PROGRESS) {
        outcome->percent = *(const LONG*)param;
        fprintf(stderr, "\r%3ld %%", (long)outcome->percent);
    } else {
        outcome->code = code;
    }
}

/* The values an acquirer stored for the file, read straight from where they live: the object
   whose key is derived from the file's path. */
static void PrintResults(const ACQUIRERINFO* acquirer, const char* path) {
    GUID object;
    tagVNCLIENTID client;
    char key[1024], objectKey[4 * 4096];
    DWORD size = 0;
    HKEY hkey;
    DWORD i;

    memset(&client, 0, sizeof client); /* the "Default Client" */
    printf("%s:\n", acquirer->szName);
    if (InfogleanObjectKeyOfPath(path, objectKey, sizeof objectKey) > sizeof objectKey ||
        VNGenerateObjectID(&acquirer->clsid, objectKey, &object, FALSE) != VNINTRFC_SUCCESS ||
        VNQueryRegistrySubKeyNameForObjectSettings(&acquirer->clsid, &object, &client, FALSE, key, sizeof key,
                                                   &size) != VNINTRFC_SUCCESS ||
        RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &hkey) != ERROR_SUCCESS) {
        printf("  (nothing stored)\n");
        return;
    }
    for (i = 0;; ++i) {
        char name[256];
        BYTE data[256];
        DWORD nameLength = sizeof name, dataSize = sizeof data - 1, type = 0;
        LSTATUS status = RegEnumValueA(hkey, i, name, &nameLength, NULL, &type, data, &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status == ERROR_MORE_DATA) {
            printf("  %s = (%lu bytes)\n", name, (unsigned long)dataSize);
            continue;
        }
        if (status != ERROR_SUCCESS) break;
        if (type == REG_SZ) {
            data[dataSize] = 0;
            printf("  %s = %s\n", name, (const char*)data);
        } else if (type == REG_DWORD && dataSize == sizeof(DWORD)) {
            DWORD value;
            memcpy(&value, data, sizeof value);
            printf("  %s = %lu\n", name, (unsigned long)value);
        } else {
            printf("  %s = (%lu bytes)\n", name, (unsigned long)dataSize);
        }
    }
    RegCloseKey(hkey);
}

int main(int argc, char** argv) {
    IInfogleanManager* manager = NULL;
    ACQUIRERINFO* installed = NULL;
    ULONG count = 0, i;
    Outcome outcome = {0, 0};
    HRESULT hr;
    MSG msg;
    int status = 1;

    if (argc != 2) {
        fprintf(stderr, "usage: scan-file FILE\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(NULL, COINIT_APARTMENTTHREADED))) return 1;
    hr = CoCreateInstance(&CLSID_InfogleanManager, NULL, CLSCTX_INPROC_SERVER, &IID_IInfogleanManager,
                          (void**)&manager);
    if (FAILED(hr)) {
        fprintf(stderr, "scan-file: cannot create the manager (0x%08lX); is the DLL registered?\n",
                (unsigned long)hr);
        CoUninitialize();
        return 1;
    }
    hr = manager->lpVtbl->GetAvailableAcquirers(manager, &installed, &count);
    if (hr != S_OK) {
        fprintf(stderr, "scan-file: no acquirer is installed\n");
        goto done;
    }
    manager->lpVtbl->AddAcquirers(manager, installed, count);
    manager->lpVtbl->SetMediaFile(manager, argv[1]);
    manager->lpVtbl->SetNotifyCallback(manager, OnNotify, (LONG_PTR)&outcome);
    /* A failure comes with no notification; ACQNOTIFY_UNSUPPORTED comes from inside the call. */
    hr = manager->lpVtbl->StartAcquisition(manager);
    if (FAILED(hr)) {
        fprintf(stderr, "scan-file: the acquisition did not start (0x%08lX)\n", (unsigned long)hr);
        goto done;
    }
    /* Graph events and progress arrive as messages to this thread. */
    while (outcome.code == 0 && GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
    fprintf(stderr, "\r");
    switch (outcome.code) {
    case ACQNOTIFY_COMPLETE:
        for (i = 0; i < count; ++i) PrintResults(&installed[i], argv[1]);
        status = 0;
        break;
    case ACQNOTIFY_UNSUPPORTED:
        fprintf(stderr, "scan-file: %s: not a supported media file\n", argv[1]);
        break;
    default:
        fprintf(stderr, "scan-file: %s: the stream stopped on an error\n", argv[1]);
        break;
    }
done:
    CoTaskMemFree(installed);
    manager->lpVtbl->Release(manager);
    CoUninitialize();
    return status;
}
