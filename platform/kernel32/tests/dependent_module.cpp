// A module that needs another library, found beside it: a copy of it on its own cannot be loaded.
#include "dependency.h"

extern "C" int DependentModuleAnswer() { return DependencyAnswer(); }
