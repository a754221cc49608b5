// The second process of the loading tests, run from wherever a test puts a copy of it (a folder
// whose path is too long, say): creates the test component through its record and prints
// "result=<tagVNINTRFCRESULT>".
#include <VNComponentLib.h>

#include <iostream>

#include "test_component.h"

int main() {
    IUnknown* object = nullptr;
    tagVNINTRFCRESULT result =
        VNCreateInstance(CLSID_TestComponent, nullptr, 0, IID_IUnknown, reinterpret_cast<void**>(&object));
    std::cout << "result=" << static_cast<int>(result) << std::endl;
    if (object) object->Release();
    return 0;
}
