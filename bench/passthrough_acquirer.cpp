// The benchmark's "decode alone": an acquirer on the shared framework that looks at nothing, so
// that a run with it costs what decoding, the graph and the framework cost, and each real
// acquirer's own cost is its run minus this one's.
#include <new>

#include "acquirer_filter.h"
#include "acquirer_module.h"

/* {0F3B2C51-7E6A-4D89-9A1C-5B4E8D2F6A30} */
DEFINE_GUID(CLSID_PassThroughAcquirer, 0x0F3B2C51, 0x7E6A, 0x4D89, 0x9A, 0x1C, 0x5B, 0x4E, 0x8D, 0x2F, 0x6A, 0x30);

namespace {

class CPassThroughAcquirer : public CAcquirerFilter {
public:
    CPassThroughAcquirer() : CAcquirerFilter("Pass-through acquirer", CLSID_PassThroughAcquirer) {}

protected:
    void BeginRun(const PcmInput&) override {}
    void Analyse(const PcmBlock&) override {}
    void WriteResults(CResultsWriter&) override {}
};

CUnknown* CreatePassThroughAcquirer(HRESULT*) { return new (std::nothrow) CPassThroughAcquirer; }

}  // namespace

const AcquirerClass g_AcquirerClass = {&CLSID_PassThroughAcquirer, "Pass-through", "Infoglean.PassThroughAcquirer",
                                       &CreatePassThroughAcquirer};
