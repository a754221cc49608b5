// The component that the loading tests create through its record: its classes, its one interface
// and the counters it exports so that a test can see what the library did to it.
#pragma once

#include <windows.h>
#include <unknwn.h>

// Created normally.
DEFINE_GUID(CLSID_TestComponent, 0x7e57c0de, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
// Created normally, but the creation leaves the process without memory for what comes next.
DEFINE_GUID(CLSID_TestComponentExhausting, 0x7e57c0de, 0x0002, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x02);
DEFINE_GUID(IID_ITestAnswer, 0x7e57c0de, 0x00ff, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff);

struct ITestAnswer : public IUnknown {
    STDMETHOD_(int, Answer)() PURE;
};

// Exported by the component: live objects, and references on its class object.
using TestCounterProc = LONG (*)();
// Exported by the test executable: makes its next allocation fail.
using FailNextAllocationProc = void (*)();
