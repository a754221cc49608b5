#include <gtest/gtest.h>
#include <shlwapi.h>
#include <statreg.h>

#include <string>
#include <vector>

namespace {

// The scripts are held as char16_t, which OLECHAR is on this platform and wchar_t is on Windows.
LPCOLESTR ole(const char16_t* text) { return reinterpret_cast<LPCOLESTR>(text); }

// "path" for a key, "path|name" for a named value, "path|" for a default value.
std::string state_of(HKEY root, const std::string& item) {
    size_t bar = item.find('|');
    std::string path = item.substr(0, bar);
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<absent>";
    std::string out = "<key>";
    if (bar != std::string::npos) {
        std::string name = item.substr(bar + 1);
        BYTE buf[256];
        DWORD size = sizeof buf, type = 0;
        if (RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, &type, buf, &size) != ERROR_SUCCESS)
            out = "<no value>";
        else if (type == REG_SZ)
            out = reinterpret_cast<char*>(buf);
        else if (type == REG_DWORD)
            out = "d:" + std::to_string(buf[0] | buf[1] << 8 | buf[2] << 16 | buf[3] << 24);
        else
            out = "t" + std::to_string(type) + ":" + std::to_string(size);
    }
    RegCloseKey(key);
    return out;
}

struct Expect {
    const char* item;
    const char* state;
};

struct Case {
    const char* name;
    const char16_t* before;  // registered first, if any
    const char16_t* script;
    bool do_register;
    HRESULT result;
    std::vector<Expect> expect;  // under HKEY_CURRENT_USER
};

const char16_t kBase[] = uR"(HKCU
{
    NoRemove Software
    {
        Reg.Test = s 'Base'
        {
            val Named = s 'keep'
            Child = s 'child'
            ForceRemove Owned = s 'owned'
            {
                Inner
            }
        }
    }
})";

TEST(Registrar, ScriptsAgainstTheRegistry) {
    const Case cases[] = {
        {"register writes keys, defaults and typed values", nullptr,
         uR"(HKEY_CURRENT_USER { Software { Reg.Test = s 'It''s' { val N = d 7 
             val H = d 0x10 
             val B = b '0a0B0c' } } })",
         true, S_OK,
         {{"Software\\Reg.Test|", "It's"}, {"Software\\Reg.Test|N", "d:7"}, {"Software\\Reg.Test|H", "d:16"},
          {"Software\\Reg.Test|B", "t3:3"}}},
        {"registering again rebuilds a ForceRemove key", kBase,
         uR"(HKCU { Software { Reg.Test { ForceRemove Owned = s 'new' } } })", true, S_OK,
         {{"Software\\Reg.Test\\Owned|", "new"}, {"Software\\Reg.Test\\Owned\\Inner", "<absent>"},
          {"Software\\Reg.Test\\Child", "<key>"}}},
        {"unregistering removes what the script names", kBase, kBase, false, S_OK,
         {{"Software\\Reg.Test", "<absent>"}, {"Software", "<key>"}}},
        {"NoRemove keeps the key, its named children still go", kBase,
         uR"(HKCU { Software { NoRemove Reg.Test { val Named = s 'x'
             Child } } })",
         false, S_OK,
         {{"Software\\Reg.Test|", "Base"}, {"Software\\Reg.Test|Named", "<no value>"},
          {"Software\\Reg.Test\\Child", "<absent>"}, {"Software\\Reg.Test\\Owned", "<key>"}}},
        {"a key that still holds keys of others stays", kBase,
         uR"(HKCU { Software { Reg.Test { Child } } })", false, S_OK,
         {{"Software\\Reg.Test\\Child", "<absent>"}, {"Software\\Reg.Test", "<key>"}}},
        {"ForceRemove removes the whole tree at unregistration", kBase,
         uR"(HKCU { Software { NoRemove Reg.Test { ForceRemove Owned } } })", false, S_OK,
         {{"Software\\Reg.Test\\Owned", "<absent>"}, {"Software\\Reg.Test", "<key>"}}},
        {"Delete removes a key at registration", kBase,
         uR"(HKCU { Software { Reg.Test { Delete Owned } } })", true, S_OK,
         {{"Software\\Reg.Test\\Owned", "<absent>"}, {"Software\\Reg.Test\\Child", "<key>"}}},
        {"unregistering what is not there succeeds", nullptr, kBase, false, S_OK,
         {{"Software\\Reg.Test", "<absent>"}}},
        {"a malformed script writes nothing", nullptr,
         uR"(HKCU { Software { Reg.Test = s 'first' } Broken = q 'x' })", true, DISP_E_EXCEPTION,
         {{"Software\\Reg.Test", "<absent>"}}},
        {"an unknown replacement writes nothing", nullptr,
         uR"(HKCU { Software { Reg.Test = s '%NOPE%' } })", true, DISP_E_EXCEPTION,
         {{"Software\\Reg.Test", "<absent>"}}},
        {"replacements match ignoring case and may hold quotes", nullptr,
         uR"(HKCU { Software { Reg.Test = s '%module%' { val Q = s '%Quote%' } } })", true, S_OK,
         {{"Software\\Reg.Test|", "/opt/it's/x.so"}, {"Software\\Reg.Test|Q", "'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\Reg.Test");
        CRegObject registrar;
        registrar.AddReplacement(ole(u"MODULE"), ole(u"/opt/it''s/x.so"));
        registrar.AddReplacement(ole(u"Quote"), ole(u"''"));
        if (c.before) {
            ASSERT_EQ(registrar.StringRegister(ole(c.before)), S_OK);
        }
        HRESULT hr = c.do_register ? registrar.StringRegister(ole(c.script)) : registrar.StringUnregister(ole(c.script));
        EXPECT_EQ(hr, c.result);
        for (const Expect& e : c.expect) EXPECT_EQ(state_of(HKEY_CURRENT_USER, e.item), e.state) << e.item;
    }
}

TEST(Registrar, RegistryRefusalIsReported) {
    CRegObject registrar;
    // A key name the registry refuses: longer than its 255-character limit.
    std::u16string script = u"HKCU { Software { Reg.Limits { " + std::u16string(300, u'k') + u" } } }";
    HRESULT hr = registrar.StringRegister(ole(script.c_str()));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(hr, DISP_E_EXCEPTION) << "the registry's error, not a syntax error";
}

}  // namespace
