#include <afxwin.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

TEST(ModuleState, SwitchingIsRestoredOnEveryWayOutOfTheScope) {
    AFX_MODULE_STATE* outside = AfxGetModuleState();
    AFX_MODULE_STATE first(TRUE, nullptr);
    AFX_MODULE_STATE second(TRUE, nullptr);

    auto returns_early = [&](bool early) {
        AFX_MANAGE_STATE(&first);
        if (early) return AfxGetModuleState();
        {
            AFX_MANAGE_STATE(&second);
            return AfxGetModuleState();
        }
    };
    EXPECT_EQ(returns_early(true), &first);
    EXPECT_EQ(AfxGetModuleState(), outside);
    EXPECT_EQ(returns_early(false), &second);
    EXPECT_EQ(AfxGetModuleState(), outside);

    try {
        AFX_MANAGE_STATE(&first);
        {
            AFX_MANAGE_STATE(&second);
            throw std::runtime_error("out");
        }
    } catch (const std::runtime_error&) {
        EXPECT_EQ(AfxGetModuleState(), outside);
    }
}

TEST(ModuleState, EachThreadHasItsOwnCurrentState) {
    AFX_MODULE_STATE* outside = AfxGetModuleState();
    AFX_MODULE_STATE mine(TRUE, nullptr);
    AFX_MODULE_STATE theirs(TRUE, nullptr);
    AFX_MANAGE_STATE(&mine);
    AFX_MODULE_STATE* seen_there_first = nullptr;
    AFX_MODULE_STATE* seen_there_after = nullptr;
    std::thread([&] {
        seen_there_first = AfxGetModuleState();
        AFX_MANAGE_STATE(&theirs);
        seen_there_after = AfxGetModuleState();
    }).join();
    EXPECT_EQ(seen_there_first, outside) << "another thread starts in the executable's state";
    EXPECT_EQ(seen_there_after, &theirs);
    EXPECT_EQ(AfxGetModuleState(), &mine) << "its switch did not touch this thread";
}

TEST(ModuleState, EachModuleHasItsOwnStaticState) {
    AFX_MODULE_STATE* own = AfxGetStaticModuleState();
    EXPECT_EQ(AfxGetStaticModuleState(), own);
    EXPECT_NE(own, AfxGetModuleState()) << "linking the static part does not make it current";
    EXPECT_EQ(own->m_hCurrentInstanceHandle, reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr)))
        << "it knows the module it is compiled into";
}

}  // namespace
