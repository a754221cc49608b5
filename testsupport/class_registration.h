// A class put in place in the process for the life of an object (CoRegisterClassObject, revoked
// with CoRevokeClassObject), so that code under test creating it by CLSID gets a test's fake.
#pragma once

#include <objbase.h>

#include <functional>

namespace testsupport {

class ClassRegistration {
public:
    // Each creation calls make(), which gives an object holding one reference for the factory
    // (released once the asked-for interface is taken), or null to fail with E_OUTOFMEMORY.
    ClassRegistration(REFCLSID clsid, std::function<IUnknown*()> make);
    ~ClassRegistration();
    ClassRegistration(const ClassRegistration&) = delete;
    ClassRegistration& operator=(const ClassRegistration&) = delete;

    // How many creations were asked for, those make() refused included.
    int created() const;

private:
    class Factory;
    Factory* m_factory;
    DWORD m_cookie = 0;
};

}  // namespace testsupport
