#include "quartz/platform_filters.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

struct FilterTable {
    std::mutex mutex;
    std::vector<PlatformFilter> filters;
};

FilterTable& table() {
    static FilterTable instance;
    return instance;
}

}  // namespace

void register_platform_filter(PlatformFilter filter) {
    FilterTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    t.filters.push_back(std::move(filter));
}

std::vector<PlatformFilter> platform_filters_by_merit() {
    FilterTable& t = table();
    std::vector<PlatformFilter> result;
    {
        std::lock_guard<std::mutex> guard(t.mutex);
        for (const PlatformFilter& f : t.filters) {
            if (f.merit > MERIT_DO_NOT_USE) result.push_back(f);
        }
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const PlatformFilter& a, const PlatformFilter& b) { return a.merit > b.merit; });
    return result;
}

bool pattern_matches(const MediaTypePattern& pattern, const AM_MEDIA_TYPE& mt) {
    return (pattern.majortype == GUID_NULL || pattern.majortype == mt.majortype) &&
           (pattern.subtype == GUID_NULL || pattern.subtype == mt.subtype);
}

}  // namespace platform
