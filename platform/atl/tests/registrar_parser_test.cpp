#include <gtest/gtest.h>

#include "atl/registrar_script.h"

namespace {

using namespace platform::registrar;

TEST(RegistrarParser, KeysFlagsAndValues) {
    const char* script = R"(
HKCR
{
    Sample.Class.1 = s 'Sample ''quoted'' Class'
    NoRemove CLSID
    {
        ForceRemove {5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615} = s 'Sample'
        {
            InprocServer32 = s 'C:\dir\x.dll'
            {
                val ThreadingModel = s 'Apartment'
                val Count = d 0x1F
                val Other = d '42'
                val Blob = b '00A1ff'
            }
            Delete Stale
            'Programmable'
        }
    }
}
HKEY_CURRENT_USER { Software }
)";
    std::vector<Root> roots;
    std::string error;
    ASSERT_TRUE(parse_script(script, roots, error)) << error;
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].hive, HKEY_CLASSES_ROOT);
    EXPECT_EQ(roots[1].hive, HKEY_CURRENT_USER);
    ASSERT_EQ(roots[0].keys.size(), 2u);

    const Key& progid = roots[0].keys[0];
    EXPECT_EQ(progid.name, "Sample.Class.1");
    ASSERT_TRUE(progid.has_default);
    std::string text(progid.default_value.data.begin(), progid.default_value.data.end());
    EXPECT_EQ(text, std::string("Sample 'quoted' Class\0", 22));

    const Key& clsid = roots[0].keys[1];
    EXPECT_EQ(clsid.flag, KeyFlag::NoRemove);
    EXPECT_FALSE(clsid.has_default);
    const Key& cls = clsid.subkeys.at(0);
    EXPECT_EQ(cls.flag, KeyFlag::ForceRemove);
    EXPECT_EQ(cls.name, "{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615}");
    ASSERT_EQ(cls.subkeys.size(), 3u);
    EXPECT_EQ(cls.subkeys[1].flag, KeyFlag::Delete);
    EXPECT_EQ(cls.subkeys[2].name, "Programmable");

    const Key& inproc = cls.subkeys[0];
    ASSERT_EQ(inproc.values.size(), 4u);
    EXPECT_EQ(inproc.values[0].name, "ThreadingModel");
    EXPECT_EQ(inproc.values[1].type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(inproc.values[1].data, (std::vector<BYTE>{0x1F, 0, 0, 0}));
    EXPECT_EQ(inproc.values[2].data, (std::vector<BYTE>{42, 0, 0, 0}));
    EXPECT_EQ(inproc.values[3].type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(inproc.values[3].data, (std::vector<BYTE>{0x00, 0xA1, 0xFF}));
}

TEST(RegistrarParser, MalformedScriptsSayWhere) {
    struct Case {
        const char* script;
        const char* where;
    };
    const Case cases[] = {
        {"HKXX { A }", "line 1"},
        {"HKCR\n{\n  A = s 'unclosed\n}", "line 3"},
        {"HKCR { A = x 'y' }", "unknown value type"},
        {"HKCR { A = d 'twelve' }", "not a 32-bit number"},
        {"HKCR { A = d 4294967296 }", "not a 32-bit number"},
        {"HKCR { A = b 'ABC' }", "odd number"},
        {"HKCR { A = b 'GG' }", "not hex"},
        {"HKCR\n{\n  A\n  {\n    B\n", "missing '}'"},
        {"HKCR A", "expected '{'"},
        {"HKCR { val X = s 'no key' }", "needs a key"},
        {"HKCR { A = }", "expected a value"},
        {"HKCR { = s 'x' }", "expected a key name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<Root> roots;
        std::string error;
        EXPECT_FALSE(parse_script(c.script, roots, error));
        EXPECT_NE(error.find(c.where), std::string::npos) << error;
        EXPECT_TRUE(roots.empty());
    }
}

TEST(RegistrarParser, ReplacementsMatchIgnoringCase) {
    Replacements replacements = {{"Module", "C:\\it''s\\x.dll"}, {"CLSID", "{1}"}};
    std::string out, error;
    ASSERT_TRUE(expand_replacements("a '%MODULE%' b %clsid% 100%%", replacements, out, error)) << error;
    EXPECT_EQ(out, "a 'C:\\it''s\\x.dll' b {1} 100%");

    std::vector<Root> roots;
    ASSERT_TRUE(parse_script("HKCR { K = s '" + std::string("C:\\it''s\\x.dll") + "' }", roots, error));
    EXPECT_STREQ(reinterpret_cast<const char*>(roots[0].keys[0].default_value.data.data()), "C:\\it's\\x.dll")
        << "a doubled quote in a replacement arrives as one quote";

    EXPECT_FALSE(expand_replacements("%UNKNOWN%", replacements, out, error));
    EXPECT_NE(error.find("UNKNOWN"), std::string::npos);
    EXPECT_FALSE(expand_replacements("100% sure", replacements, out, error));
}

}  // namespace
