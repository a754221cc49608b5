#pragma once
#include <string>

namespace testsupport {

// A temporary folder that is removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const char* tag = "infoglean");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The platform prefix this test process runs in (set up by the test main).
const std::string& test_prefix();

// Where the platform keeps the file C:\<name>: under the prefix's drive_c on the stand-in
// platform, on the real C: drive on Windows.
std::string drive_c_file(const std::string& name);

}  // namespace testsupport
