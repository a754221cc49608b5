#include <gtest/gtest.h>

#include <string>

#include "registry/key_path.h"

namespace {

TEST(KeyPath, FitsUpToTheBufferWithItsTerminator) {
    struct Case {
        size_t first;
        size_t second;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, true},
        {1000, 23, true},   // 1023 characters and the terminator
        {1000, 24, false},  // one more
        {1023, 0, true},
        {1024, 0, false},
        {2000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << "+" << c.second);
        std::string a(c.first, 'a'), b(c.second, 'b');
        vnlib::KeyPath path;
        path.append(a.c_str()).append(b.c_str());
        EXPECT_EQ(path.fits(), c.fits);
        if (c.fits) {
            EXPECT_EQ(std::string(path.c_str()), a + b);
            EXPECT_EQ(path.length(), a.size() + b.size());
        }
    }
}

TEST(KeyPath, StaysRefusedOnceSomethingDidNotFit) {
    std::string big(1024, 'x');
    vnlib::KeyPath path("SOFTWARE\\");
    path.append(big.c_str()).append("tail");
    EXPECT_FALSE(path.fits());
    EXPECT_STREQ(path.c_str(), "SOFTWARE\\");  // nothing of the refused parts was written

    // A path built on a refused one is refused too, even when what it adds would fit.
    vnlib::KeyPath built_on;
    built_on.append(path).append("x");
    EXPECT_FALSE(built_on.fits());

    vnlib::KeyPath null_part("a");
    null_part.append(nullptr).append("b");
    EXPECT_FALSE(null_part.fits());
}

}  // namespace
