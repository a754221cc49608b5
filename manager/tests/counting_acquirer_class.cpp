// The test's side of a counting class: the module registered once per process with regsvr32, as a
// user registers an acquirer, and its class object had through COM.
#include <mutex>
#include <stdexcept>

#include "counting_acquirer.h"
#include "run_process.h"

namespace acquirertest {
namespace {

void RegisterModule() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        testsupport::ProcessResult r = testsupport::run_process({COUNTING_REGSVR32_PATH, "/s", COUNTING_MODULE_PATH});
        if (r.exit_code != 0)
            failure = "regsvr32 " COUNTING_MODULE_PATH " ended with " + std::to_string(r.exit_code) + ": " + r.output;
    });
    if (!failure.empty()) throw std::runtime_error(failure);
}

}  // namespace

CountingAcquirerClass::CountingAcquirerClass(REFCLSID clsid, std::string name, const CountingSettings& settings,
                                             std::vector<std::string>* completions) {
    RegisterModule();
    HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_ICountingClass,
                                  reinterpret_cast<void**>(&m_class));
    if (FAILED(hr) || !m_class)
        throw std::runtime_error("no counting class object: " + std::to_string(static_cast<unsigned long>(hr)));
    hr = m_class->Serve(name.c_str(), &settings, completions, &m_instances.all);
    if (FAILED(hr)) {
        m_class->Release();
        throw std::runtime_error("the counting class does not serve");
    }
}

CountingAcquirerClass::~CountingAcquirerClass() {
    m_class->Withdraw();
    m_class->Release();
}

CountingAcquirerClass::Instances::~Instances() {
    for (CountingAcquirer* a : all) a->NonDelegatingRelease();
}

}  // namespace acquirertest
