// The graph manager and its clock as classes of CoCreateInstance.
#include "ole32/platform_classes.h"
#include "quartz/filter_graph.h"
#include "quartz/system_clock.h"

namespace platform {
namespace {
const bool registered = (register_platform_class(CLSID_FilterGraph, &CFilterGraph::Create),
                         register_platform_class(CLSID_SystemClock, &CSystemClock::Create), true);
}  // namespace
}  // namespace platform
