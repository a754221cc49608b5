/* The component registry library: result codes, property value types, registry helpers, the
   component database (records, categories, properties, object settings and identifiers),
   registry-free component loading, INI file helpers, interval timing and shared memory. Every
   declaration here is exported by the system's DLL. */
#pragma once

#include <windows.h>
#include <unknwn.h>

/* Marks what the DLL exports; the library is built with everything else hidden. */
#ifdef _WIN32
#define VNCOMPONENTLIB_API __declspec(dllexport)
#else
#define VNCOMPONENTLIB_API __attribute__((visibility("default")))
#endif

/* Both enumerations are 32-bit ints, and any int is a value of them (callers may pass types the
   library does not know); C++ says so with a fixed underlying type, C has it anyway. */
#ifdef __cplusplus
#define VNCOMPONENTLIB_INT_ENUM : int
#else
#define VNCOMPONENTLIB_INT_ENUM
#endif

/* The result of every exported function except the timing and shared-memory services. */
typedef enum tagVNINTRFCRESULT VNCOMPONENTLIB_INT_ENUM {
    VNINTRFC_SUCCESS = 0,
    VNINTRFC_LOADLIBRARY_FAILED = 1,
    VNINTRFC_NO_CLASS_OBJECT_ENTRY = 2,
    VNINTRFC_GET_CLASS_OBJECT_FAILED = 3,
    VNINTRFC_CREATE_INSTANCE_FAILED = 4,
    VNINTRFC_NOT_FOUND = 5,
    VNINTRFC_BAD_CLSID = 6,
    VNINTRFC_BAD_CLSID_STRING = 7,
    VNINTRFC_BAD_OBJECT_ID = 8,
    VNINTRFC_BUFFER_TOO_SMALL = 10,
    VNINTRFC_INVALID_PARAMETER = 12,
    VNINTRFC_REGISTRY_FAILURE = 13,
    VNINTRFC_ACCESS_DENIED = 14,
    VNINTRFC_FILE_FAILURE = 15
} tagVNINTRFCRESULT;

/* The kind of a stored property value. Reads report VNVALUETYPE_UNKNOWN for any other registry
   type; a write with any value but 0, 1 or 2 stores REG_NONE. */
typedef enum tagVNVALUETYPE VNCOMPONENTLIB_INT_ENUM {
    VNVALUETYPE_UNKNOWN = -1,
    VNVALUETYPE_BINARY = 0,
    VNVALUETYPE_DWORD = 1,
    VNVALUETYPE_STRING = 2
} tagVNVALUETYPE;

/* The client whose object settings are meant; an empty name is the "Default Client". */
typedef struct tagVNCLIENTID {
    CHAR szClientName[256];
} tagVNCLIENTID;

#ifdef __cplusplus
typedef const tagVNCLIENTID& REFVNCLIENTID;
#else
typedef const tagVNCLIENTID* REFVNCLIENTID;
#endif

EXTERN_C_START

/* Registry helpers on any root key. A null value name is the key's default value. */
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNGetRegistryStringValueData(HKEY hRootKey, LPCSTR lpszSubKey,
                                                                         LPCSTR lpszValueName, LPSTR lpszBuffer,
                                                                         DWORD dwBufferSize,
                                                                         DWORD* pdwRequiredSize);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNSetRegistryStringValueData(HKEY hRootKey, LPCSTR lpszSubKey,
                                                                         LPCSTR lpszValueName, LPCSTR lpszValue);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNAddRegistryKey(HKEY hRootKey, LPCSTR lpszSubKey);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNDeleteRegistryValueName(HKEY hRootKey, LPCSTR lpszSubKey,
                                                                      LPCSTR lpszValueName);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNDeleteRegistryKey(HKEY hRootKey, LPCSTR lpszSubKey);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNCopyRegistryKey(HKEY hSourceRootKey, HKEY hDestRootKey,
                                                              LPCSTR lpszSourceSubKey, LPCSTR lpszDestSubKey);
/* The braced, upper-case registry form of a GUID: 38 characters and the terminator. */
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNConvertCLSIDToString(REFCLSID rclsid, LPSTR lpszBuffer,
                                                                   DWORD dwBufferSize);

/* Component records under HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel Tech\Component Installed. */
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNRegisterServer(HINSTANCE hInstance, REFCLSID rclsid,
                                                             LPCSTR lpszFriendlyName, LPCSTR lpszCategory,
                                                             LPCSTR lpszReserved1, LPCSTR lpszReserved2);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNRegisterServerEx(HINSTANCE hInstance, REFCLSID rclsid,
                                                               LPCSTR lpszFriendlyName, LPCSTR lpszCategory,
                                                               LPCSTR lpszReserved1, LPCSTR lpszReserved2,
                                                               BOOL bShared);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNUnregisterServer(REFCLSID rclsid, LPCSTR lpszCategory,
                                                               LPCSTR lpszReserved1, LPCSTR lpszReserved2);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNEnumComponents(LPCSTR lpszCategory, GUID* pClsids,
                                                             DWORD* pdwCount);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNGetComponentFriendlyName(REFCLSID rclsid, LPSTR lpszBuffer,
                                                                       DWORD dwBufferSize,
                                                                       DWORD* pdwRequiredSize);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNQueryRegistrySubKeyNameForComponent(REFCLSID rclsid,
                                                                                  LPSTR lpszBuffer,
                                                                                  DWORD dwBufferSize,
                                                                                  DWORD* pdwRequiredSize);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNSaveComponentPropertyValue(REFCLSID rclsid, LPCSTR lpszPropertyName,
                                                                         tagVNVALUETYPE eType, const BYTE* pData,
                                                                         DWORD dwDataSize);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNRetrieveComponentPropertyValue(REFCLSID rclsid,
                                                                             LPCSTR lpszPropertyName,
                                                                             tagVNVALUETYPE* peType, BYTE* pBuffer,
                                                                             DWORD dwBufferSize, DWORD* pdwSize);

/* Object settings, per client, machine-wide or for the current user, and object identifiers. */
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNSaveObjectPropertyValue(REFCLSID rclsid, REFGUID rObjectID,
                                                                      REFVNCLIENTID rClient, BOOL bPerUser,
                                                                      LPCSTR lpszPropertyName, tagVNVALUETYPE eType,
                                                                      const BYTE* pData, DWORD dwDataSize);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNRetrieveObjectPropertyValue(REFCLSID rclsid, REFGUID rObjectID,
                                                                          REFVNCLIENTID rClient, BOOL bPerUser,
                                                                          BOOL bDefaults, LPCSTR lpszPropertyName,
                                                                          tagVNVALUETYPE* peType, BYTE* pBuffer,
                                                                          DWORD dwBufferSize, DWORD* pdwSize);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNQueryRegistrySubKeyNameForObjectSettings(
    REFCLSID rclsid, REFGUID rObjectID, REFVNCLIENTID rClient, BOOL bDefaults, LPSTR lpszBuffer, DWORD dwBufferSize,
    DWORD* pdwRequiredSize);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNGenerateObjectID(REFCLSID rclsid, LPCSTR lpszObjectKey,
                                                               GUID* pObjectID, BOOL bForceNew);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNGetObjectKey(REFCLSID rclsid, REFGUID rObjectID, LPSTR lpszBuffer,
                                                           DWORD dwBufferSize, DWORD* pdwRequiredSize);

/* Creating a component from its record, without COM's class registration. The module stays
   loaded until VNFreeUnusedLibraries finds that it can go. The two must not run at the same time. */
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter,
                                                             DWORD dwClsContext, REFIID riid, void** ppv);
VNCOMPONENTLIB_API void WINAPI VNFreeUnusedLibraries(void);

/* INI files, through the system's profile functions. The reads follow the library's caller-buffer
   convention; an empty value, a missing key, section or file all read as VNINTRFC_FILE_FAILURE. */
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNSetIniFileStringValueData(LPCSTR lpszFilePath, LPCSTR lpszSection,
                                                                        LPCSTR lpszKey, LPCSTR lpszValue);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNGetIniFileStringValueData(LPCSTR lpszFilePath, LPCSTR lpszSection,
                                                                        LPCSTR lpszKey, LPSTR lpszBuffer,
                                                                        DWORD dwBufferSize,
                                                                        DWORD* pdwRequiredSize);
/* The section's key names, each with its zero, and one more zero after the last. */
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNGetIniFileKeyNames(LPCSTR lpszFilePath, LPCSTR lpszSection,
                                                                 LPSTR lpszBuffer, DWORD dwBufferSize,
                                                                 DWORD* pdwRequiredSize);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNDeleteIniFileKeyName(LPCSTR lpszFilePath, LPCSTR lpszSection,
                                                                   LPCSTR lpszKey);
VNCOMPONENTLIB_API tagVNINTRFCRESULT WINAPI VNDeleteIniFileSectionName(LPCSTR lpszFilePath, LPCSTR lpszSection);

/* Measures an interval with the performance counter. The start call (bStart nonzero) fills the
   caller's frequency and start count; the stop call gives the microseconds since, and on request
   shows them in a message box and logs them under a label to C:\VNMeasureTiming.ini. Nonzero on
   success; 0 when the counter cannot be read or the pair was never started. */
VNCOMPONENTLIB_API int WINAPI VNMeasureTiming(int bStart, LARGE_INTEGER* pFrequency, LARGE_INTEGER* pStartCount,
                                              DWORD* pdwMicroseconds, LPCSTR lpszCaption, LPCSTR lpszLabel);

EXTERN_C_END

#ifdef __cplusplus
/* A named (or unnamed) block of memory shared between processes, backed by the paging file.
   Create opens the block when the name exists already and maps all of it; Destroy releases it. The
   destructor releases nothing: a live block must be destroyed first. After an assignment both
   objects name the same block, which is to be destroyed through one of them only. */
class VNCOMPONENTLIB_API CVNGlobalMemObj {
public:
    CVNGlobalMemObj();
    ~CVNGlobalMemObj();
    CVNGlobalMemObj(const CVNGlobalMemObj&) = delete;
    CVNGlobalMemObj& operator=(const CVNGlobalMemObj& other);

    /* The view's address, or NULL with the Win32 code in *pdwError (when given). */
    void* Create(DWORD dwSize, LPCSTR lpszName, int* pbExisted, DWORD* pdwError);
    /* 1 on success; 0 with the Win32 code in *pdwError (ERROR_INVALID_HANDLE without a live block). */
    int Destroy(DWORD* pdwError);

private:
    struct Record;
    Record* m_pRecord;
};
static_assert(sizeof(CVNGlobalMemObj) == sizeof(void*), "CVNGlobalMemObj holds only its record's address");
#endif

#ifdef __cplusplus
static_assert(sizeof(tagVNINTRFCRESULT) == 4, "tagVNINTRFCRESULT is a 32-bit enumeration");
static_assert(sizeof(tagVNVALUETYPE) == 4, "tagVNVALUETYPE is a 32-bit enumeration");
#endif
