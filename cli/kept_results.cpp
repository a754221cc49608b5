/*
 * Moves stored results between a component's registry key and a parking key by copying subkeys,
 * and finds, deletes or probes what that needs. AcquirersOfModules has to run while the components
 * are still registered, since it reads their records; its list then goes to ParkResults or
 * DeleteResults. RestoreParkedResults takes no list: the parking key's subkeys are named by CLSID,
 * which tells it where each set belongs. The values of the component's own key are not copied, as
 * only subkeys are walked.
 */
#include "kept_results.h"

#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>

#include "VNComponentLib.h"
#include "commands.h"

namespace cli {

namespace {

constexpr char kCategory[] = "CATEGORY_Infogleaner";
constexpr char kParking[] = "SOFTWARE\\Infoglean\\Results kept while unregistered";
constexpr char kParkingParent[] = "SOFTWARE\\Infoglean";

std::string ComponentKey(REFCLSID clsid) {
    char key[1024];
    DWORD size = 0;
    if (VNQueryRegistrySubKeyNameForComponent(clsid, key, sizeof key, &size) != VNINTRFC_SUCCESS) return {};
    return key;
}

std::string ClsidText(REFCLSID clsid) {
    char text[40] = {};
    VNConvertCLSIDToString(clsid, text, sizeof text);
    return text;
}

std::string ComponentValue(REFCLSID clsid, const char* name) {
    tagVNVALUETYPE type = VNVALUETYPE_UNKNOWN;
    BYTE value[4096] = {};
    DWORD size = 0;
    // The buffer starts zeroed and its last byte is withheld from the call, so the text read ends
    // in a NUL whatever was stored.
    if (VNRetrieveComponentPropertyValue(clsid, name, &type, value, sizeof value - 1, &size) != VNINTRFC_SUCCESS ||
        type != VNVALUETYPE_STRING)
        return {};
    return reinterpret_cast<const char*>(value);
}

std::vector<std::string> Subkeys(HKEY root, const std::string& path) {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    char name[1024];
    // The names are collected in full before the caller acts on them, because deleting subkeys
    // during an enumeration by index would shift the rest and skip some. The length is set anew
    // each round, since the call overwrites it with the length of the name found.
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}

std::string Reason(tagVNINTRFCRESULT result) {
    return result == VNINTRFC_ACCESS_DENIED ? "permission denied" : "the registry could not be written";
}

}  // namespace

std::vector<ResultsOwner> AcquirersOfModules(const std::vector<std::string>& modules) {
    std::vector<ResultsOwner> owners;
    DWORD count = 0;
    // The first call, without a buffer, asks only for the number; the second fills the array,
    // which is then cut to the number really delivered.
    if (VNEnumComponents(kCategory, nullptr, &count) != VNINTRFC_SUCCESS || count == 0) return owners;
    std::vector<GUID> clsids(count);
    if (VNEnumComponents(kCategory, clsids.data(), &count) != VNINTRFC_SUCCESS) return owners;
    clsids.resize(count);
    for (const GUID& clsid : clsids) {
        const std::string file = ComponentValue(clsid, "File");
        // The comparison is exact, so the modules must be spelled as in the components' File
        // values.
        for (const std::string& module : modules)
            if (module == file) owners.push_back({clsid, ComponentValue(clsid, nullptr)});
    }
    return owners;
}

bool ParkResults(const std::vector<ResultsOwner>& owners, std::string& problem) {
    for (const ResultsOwner& owner : owners) {
        const std::string component = ComponentKey(owner.clsid);
        const std::string parked = std::string(kParking) + "\\" + ClsidText(owner.clsid);
        for (const std::string& subkey : Subkeys(HKEY_LOCAL_MACHINE, component)) {
            tagVNINTRFCRESULT r = VNCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE,
                                                    (component + "\\" + subkey).c_str(),
                                                    (parked + "\\" + subkey).c_str());
            // The first failure ends the loop and leaves the copies made so far. The originals are
            // untouched either way, because parking copies and does not move.
            if (r != VNINTRFC_SUCCESS) {
                problem = "the stored results of " + owner.name + " could not be set aside (" + Reason(r) + ")";
                return false;
            }
        }
    }
    return true;
}

int RestoreParkedResults(std::string& problem) {
    int restored = 0;
    for (const std::string& clsidText : Subkeys(HKEY_LOCAL_MACHINE, kParking)) {
        GUID clsid;
        std::u16string wide(clsidText.begin(), clsidText.end());  // a CLSID's braced form is ASCII
        // A subkey whose name is no CLSID is passed over and stays, which also keeps the parking
        // key from being removed as empty below.
        if (FAILED(CLSIDFromString(wide.c_str(), &clsid))) continue;
        const std::string component = ComponentKey(clsid), parked = std::string(kParking) + "\\" + clsidText;
        for (const std::string& subkey : Subkeys(HKEY_LOCAL_MACHINE, parked)) {
            tagVNINTRFCRESULT r = VNCopyRegistryKey(HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE,
                                                    (parked + "\\" + subkey).c_str(),
                                                    (component + "\\" + subkey).c_str());
            if (r != VNINTRFC_SUCCESS) {
                problem = "the stored results set aside under HKEY_LOCAL_MACHINE\\" + parked +
                          " could not be put back (" + Reason(r) + "); they stay there for the next `infoglean setup`";
                return -1;
            }
        }
        // The parked copy goes only after all its subkeys were copied back. A failure returns
        // before this, so the next attempt finds this component's set whole, while those already
        // restored are finished.
        VNDeleteRegistryKey(HKEY_LOCAL_MACHINE, parked.c_str());
        ++restored;
    }
    // The child has to go first, for the parent is empty only without it. A key that still holds a
    // subkey or value is left alone by these calls.
    SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, kParking);
    SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, kParkingParent);
    return restored;
}

bool DeleteResults(const std::vector<ResultsOwner>& owners, std::string& problem) {
    for (const ResultsOwner& owner : owners) {
        const std::string component = ComponentKey(owner.clsid);
        // Results can lie in both hives under the same path. Only the subkeys are deleted here, so
        // the machine-wide record itself stays; the per-user key is removed afterwards if nothing
        // is left in it.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            for (const std::string& subkey : Subkeys(root, component)) {
                tagVNINTRFCRESULT r = VNDeleteRegistryKey(root, (component + "\\" + subkey).c_str());
                if (r != VNINTRFC_SUCCESS) {
                    problem = "the stored results of " + owner.name + " could not be deleted (" + Reason(r) + ")";
                    return false;
                }
            }
        }
        SHDeleteEmptyKeyA(HKEY_CURRENT_USER, component.c_str());
    }
    return true;
}

bool RegistryWritable(std::string& problem) {
    HKEY key = nullptr;
    // This call opens the key if it exists already, so success alone does not show that data can
    // be written; hence the value set and deleted again. The cleanup removes the key only when
    // empty, so parked results below it survive the probe.
    LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kParkingParent, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (rc == ERROR_SUCCESS) {
        const DWORD probe = 1;
        rc = RegSetValueExA(key, "Write probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&probe), sizeof probe);
        if (rc == ERROR_SUCCESS) RegDeleteValueA(key, "Write probe");
        RegCloseKey(key);
        SHDeleteEmptyKeyA(HKEY_LOCAL_MACHINE, kParkingParent);
    }
    if (rc == ERROR_SUCCESS) return true;
    problem = "the registry in " + PrefixFolder() + " cannot be written (" +
              (rc == ERROR_ACCESS_DENIED ? std::string("permission denied") : "error " + std::to_string(rc)) +
              "): run setup as the user who owns the prefix, or name another with --prefix";
    return false;
}

}  // namespace cli
