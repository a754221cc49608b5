// A module that calls a function nothing provides: the loader cannot resolve it.
extern "C" int FunctionNobodyDefines();

extern "C" int UnresolvedModuleAnswer() { return FunctionNobodyDefines(); }
