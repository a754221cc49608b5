# What the Windows build needs besides mingw-w64's SDK.
enable_language(RC)

# GoogleTest and GoogleMock for the target, from Debian's sources of them (package googletest).
# Its build defines GTest::gtest and GTest::gmock.
set(INFOGLEAN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${INFOGLEAN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
