/*
 * Locates the manager's module and the acquirer modules by trying known folder layouts relative to
 * the running executable. The first layout whose manager file exists is taken, and only its
 * acquirers folder is read. Folders are noted along the way, so that a caller can say where it
 * looked.
 */
#include "bundled_modules.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace cli {

namespace {

constexpr const char* kManagerFile = "libInfogleanMgr.so";

struct Layout {
    const char* manager_dir;    // relative to the executable's folder
    const char* acquirers_dir;  // the modules in it, not in its subfolders (the build's tests)
};

const Layout kLayouts[] = {
    {"../server", "../acquirers"},
    {"../" INFOGLEAN_INSTALL_LIBDIR, "../" INFOGLEAN_INSTALL_LIBDIR "/infoglean/acquirers"},
};

std::string ExecutableFolder() {
    char path[4096] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(std::string(path, n)).parent_path().string();
}

void AddModulesIn(const fs::path& dir, std::vector<std::string>& out) {
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception, so no modules are added.
    for (const fs::directory_entry& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec) && e.path().extension() == ".so" &&
            e.path().filename() != kManagerFile)
            out.push_back(fs::canonical(e.path(), ec).string());
}

}  // namespace

BundledModules FindBundledModules() {
    BundledModules found;
    const fs::path exe = ExecutableFolder();
    for (const Layout& layout : kLayouts) {
        std::error_code ec;
        fs::path manager = exe / layout.manager_dir / kManagerFile;
        if (!fs::is_regular_file(manager, ec)) {
            found.searched.push_back((exe / layout.manager_dir).lexically_normal().string());
            continue;
        }
        found.manager = fs::canonical(manager, ec).string();
        fs::path acquirers = exe / layout.acquirers_dir;
        AddModulesIn(acquirers, found.acquirers);
        found.searched.push_back(acquirers.lexically_normal().string());
        // Directory iteration has no defined order; sorting makes the result repeatable.
        std::sort(found.acquirers.begin(), found.acquirers.end());
        break;
    }
    return found;
}

}  // namespace cli
