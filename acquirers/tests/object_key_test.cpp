// A file's object key: the spellings the documentation gives, one key per path, and the path read
// back; names that no path gives are refused (the raw paths of results stored before).
#include <gtest/gtest.h>

#include <InfogleanObjectKey.h>

#include <cstring>

namespace {

TEST(ObjectKey, EscapesWhatCaseFoldingWouldMerge) {
    const struct {
        const char* path;
        const char* key;
    } cases[] = {
        {"/music/song.flac", "/music/song.flac"},
        {"/music/Song.flac", "/music/%53ong.flac"},
        {"/music/\xC3\x89t\xC3\xA9/Song.flac", "/music/%c3%89t%c3%a9/%53ong.flac"},
        {"/music/100% live.mp3", "/music/100%25 live.mp3"},
        {"C:\\Music\\a b.wav", "%43:\\%4dusic\\a b.wav"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(InfogleanObjectKey(c.path), c.key);
        std::string path;
        ASSERT_TRUE(InfogleanPathOfKey(c.key, path));
        EXPECT_EQ(path, c.path);
    }
}

TEST(ObjectKey, RefusesNamesThatNoPathGives) {
    for (const char* name : {"/music/Song.flac", "/music/\xC3\xA9t\xC3\xA9.flac", "/music/100% live.mp3",
                             "/music/%4.flac", "/music/%4D.flac", "/music/%61.flac", "/music/%"}) {
        std::string path;
        EXPECT_FALSE(InfogleanPathOfKey(name, path)) << name;
    }
}

// The C form: the size needed first, then the key; a buffer too small gets an empty string.
TEST(ObjectKey, TellsTheSizeItNeeds) {
    const char* path = "/a/B";
    const size_t needed = InfogleanObjectKeyOfPath(path, nullptr, 0);
    EXPECT_EQ(needed, std::strlen("/a/%42") + 1);
    char small[4] = "xyz";
    EXPECT_EQ(InfogleanObjectKeyOfPath(path, small, sizeof small), needed);
    EXPECT_STREQ(small, "");
    char key[16];
    EXPECT_EQ(InfogleanObjectKeyOfPath(path, key, needed), needed);
    EXPECT_STREQ(key, "/a/%42");
    char back[8];
    EXPECT_EQ(InfogleanPathOfObjectKey(key, back, sizeof back), std::strlen(path) + 1);
    EXPECT_STREQ(back, path);
}

}  // namespace
