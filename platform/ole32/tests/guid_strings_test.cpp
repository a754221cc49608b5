#include <gtest/gtest.h>
#include <objbase.h>

#include <set>
#include <string>

#include "wine.h"

namespace {

// The tests hold UTF-16 as char16_t, which OLECHAR is on this platform and wchar_t is on Windows.
LPCOLESTR ole(const char16_t* text) { return reinterpret_cast<LPCOLESTR>(text); }
std::u16string u16(const OLECHAR* text) { return reinterpret_cast<const char16_t*>(text); }

std::u16string text_of(const GUID& g) {
    OLECHAR buf[39];
    EXPECT_EQ(StringFromGUID2(g, buf, 39), 39);
    return u16(buf);
}

constexpr GUID kSample = {0x5C1E7A30, 0x94B2, 0x4D6F, {0x8A, 0x13, 0x2E, 0x90, 0xB7, 0xC4, 0xD6, 0x15}};

TEST(GuidStrings, RegistryFormIsBracedUpperCase) {
    EXPECT_EQ(text_of(IID_IUnknown), u"{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(text_of(kSample), u"{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615}");

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(kSample, &allocated), S_OK);
    EXPECT_EQ(u16(allocated), u"{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615}");
    CoTaskMemFree(allocated);
}

TEST(GuidStrings, TooSmallBufferGivesZero) {
    OLECHAR buf[39] = {u'x'};
    EXPECT_EQ(StringFromGUID2(kSample, buf, 38), 0);
    EXPECT_EQ(buf[0], u'x');
}

TEST(GuidStrings, ParsesEitherCaseBack) {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromString(ole(u"{5c1e7a30-94b2-4d6f-8a13-2e90b7c4d615}"), &clsid), S_OK);
    EXPECT_EQ(clsid, kSample);
    IID iid;
    ASSERT_EQ(IIDFromString(ole(u"{00000001-0000-0000-C000-000000000046}"), &iid), S_OK);
    EXPECT_EQ(iid, IID_IClassFactory);
    ASSERT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_NULL);
}

TEST(GuidStrings, MalformedStringsAreRefused) {
    // Where Wine departs: it leaves what it had parsed in the CLSID, and for a string of the right
    // length IIDFromString answers CO_E_IIDSTRING where the documentation has E_INVALIDARG.
    const bool wine = testsupport::running_on_wine();
    struct Case {
        const char16_t* text;
        bool right_length;
    } malformed[] = {
        {u"", false},
        {u"5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615", false},     // no braces
        {u"{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615", false},    // no closing brace
        {u"{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D615}x", false},  // trailing text
        {u"{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D61}", false},    // one digit short
        {u"{5C1E7A30-94B2-4D6F-8A132-E90B7C4D615}", true},    // dash out of place
        {u"{5C1E7A30-94B2-4D6F-8A13-2E90B7C4D6G5}", true},    // not hexadecimal
        {u"{ C1E7A30-94B2-4D6F-8A13-2E90B7C4D615}", true},
    };
    for (const Case& c : malformed) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CLSID clsid = kSample;
        EXPECT_EQ(CLSIDFromString(ole(c.text), &clsid), CO_E_CLASSSTRING);
        if (!wine) {
            EXPECT_EQ(clsid, CLSID_NULL);
        }
        IID iid;
        EXPECT_EQ(IIDFromString(ole(c.text), &iid), wine && c.right_length ? CO_E_IIDSTRING : E_INVALIDARG);
    }
}

TEST(GuidStrings, CreatedGuidsAreRandomVersion4) {
    std::set<std::u16string> seen;
    for (int i = 0; i < 64; ++i) {
        GUID g;
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        std::u16string text = text_of(g);
        EXPECT_EQ(text[15], u'4') << "version nibble";
        EXPECT_NE(std::u16string(u"89AB").find(text[20]), std::u16string::npos) << "RFC 4122 variant";
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
