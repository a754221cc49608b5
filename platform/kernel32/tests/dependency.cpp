// The library that the dependent test module needs.
#include "dependency.h"

extern "C" int DependencyAnswer() { return 42; }
