// The page's files (web/), built into the binary so that the server needs nothing installed beside
// it and serves exactly these names, nothing from the disk.
#pragma once

#include <cstddef>
#include <span>

namespace cli::serve {

struct WebAsset {
    const char* name;  // "index.html", "app.js", …
    const char* type;  // its Content-Type
    const char* data;
    size_t size;
};

std::span<const WebAsset> WebAssets();

}  // namespace cli::serve
