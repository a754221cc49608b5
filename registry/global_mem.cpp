// CVNGlobalMemObj: one mapping of paging-file memory, named or not, and its view.
#include <VNComponentLib.h>

#include <new>

struct CVNGlobalMemObj::Record {
    HANDLE hMapping = nullptr;
    void* pView = nullptr;
};

// A failed allocation leaves the object without a record, which Create then reports.
CVNGlobalMemObj::CVNGlobalMemObj() : m_pRecord(new (std::nothrow) Record) {}

CVNGlobalMemObj::~CVNGlobalMemObj() { delete m_pRecord; }

CVNGlobalMemObj& CVNGlobalMemObj::operator=(const CVNGlobalMemObj& other) {
    if (this != &other && m_pRecord && other.m_pRecord) *m_pRecord = *other.m_pRecord;
    return *this;
}

void* CVNGlobalMemObj::Create(DWORD dwSize, LPCSTR lpszName, int* pbExisted, DWORD* pdwError) {
    auto fail = [pdwError](DWORD dwCode) -> void* {
        if (pdwError) *pdwError = dwCode;
        return nullptr;
    };
    if (!m_pRecord) return fail(ERROR_NOT_ENOUGH_MEMORY);
    if (dwSize == 0) return fail(ERROR_INVALID_PARAMETER);

    HANDLE hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, dwSize, lpszName);
    if (!hMapping) return fail(GetLastError());
    if (pbExisted) *pbExisted = GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;

    void* pView = MapViewOfFileEx(hMapping, FILE_MAP_WRITE, 0, 0, 0, nullptr);
    if (!pView) {
        DWORD dwCode = GetLastError();
        CloseHandle(hMapping);
        return fail(dwCode);
    }
    m_pRecord->hMapping = hMapping;
    m_pRecord->pView = pView;
    return pView;
}

int CVNGlobalMemObj::Destroy(DWORD* pdwError) {
    // Without a live mapping there is nothing of ours to release; an old address may by now be
    // someone else's view.
    if (!m_pRecord || !m_pRecord->pView) {
        if (pdwError) *pdwError = ERROR_INVALID_HANDLE;
        return 0;
    }
    if (!UnmapViewOfFile(m_pRecord->pView)) {
        if (pdwError) *pdwError = GetLastError();
        return 0;
    }
    CloseHandle(m_pRecord->hMapping);
    *m_pRecord = Record{};
    return 1;
}
