// The registrar: runs registration scripts (.rgs) against the registry.
//
//     HKCR
//     {
//         NoRemove CLSID
//         {
//             ForceRemove {...} = s 'My Class'
//             {
//                 InprocServer32 = s '%MODULE%'
//                 {
//                     val ThreadingModel = s 'Apartment'
//                 }
//             }
//         }
//     }
//
// Roots HKCR, HKCU, HKLM, HKU or their long names; keys with an optional default value and a block;
// `val Name = ...` for named values; types s (string), d (number, decimal or 0x hex) and b (hex
// bytes); strings in single quotes, '' for a quote; %NAME% replaced before parsing, names matched
// ignoring case, %% for a percent sign. Flags: ForceRemove deletes the key with everything below
// before it is written anew at registration and deletes it whole at unregistration; NoRemove keeps
// the key at unregistration (keys and values named below it still go); Delete deletes the key at
// registration. At unregistration every other key named goes once the named parts below it are
// gone and no other subkey remains. A script is parsed whole before anything is written: a
// malformed one (DISP_E_EXCEPTION) or one naming an unknown replacement changes nothing.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

class CRegObject {
public:
    HRESULT AddReplacement(LPCOLESTR lpszKey, LPCOLESTR lpszItem);
    HRESULT ClearReplacements();

    HRESULT StringRegister(LPCOLESTR bstrData);
    HRESULT StringUnregister(LPCOLESTR bstrData);
    // The script is the resource of type szType and numeric id nID of the module file, which must
    // be loaded already or loadable.
    HRESULT ResourceRegister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType);
    HRESULT ResourceUnregister(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType);

private:
    HRESULT run(const std::string& script, bool do_register);
    HRESULT run_resource(LPCOLESTR resFileName, UINT nID, LPCOLESTR szType, bool do_register);

    std::vector<std::pair<std::string, std::string>> m_replacements;  // UTF-8, as given
};
