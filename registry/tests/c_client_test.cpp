/*
 * Compares sizes and a constant, as compiled by the C client, with what C++ sees or with fixed
 * numbers.
 */
#include <gtest/gtest.h>

#include <VNComponentLib.h>

extern "C" size_t CClientSizeOfClientId(void);
extern "C" size_t CClientSizeOfResult(void);
extern "C" size_t CClientSizeOfValueType(void);
extern "C" int CClientValueUnknown(void);

namespace {

TEST(LibraryHeader, CClientSeesTheSameLayout) {
    EXPECT_EQ(CClientSizeOfClientId(), sizeof(tagVNCLIENTID));
    // Fixed numbers catch a change of enum width that both languages would share.
    EXPECT_EQ(CClientSizeOfResult(), 4u);
    EXPECT_EQ(CClientSizeOfValueType(), 4u);
    EXPECT_EQ(CClientValueUnknown(), -1);
}

}  // namespace
