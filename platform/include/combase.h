// COM plumbing of the DirectShow base classes: an object's own (non-delegating) IUnknown, so that
// every filter can be aggregated, and the macro that routes a class's IUnknown to its owner.
#pragma once

#include <objbase.h>

// The object's own reference counting and interface lookup, whoever its owner is.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown {
public:
    // pUnk is the controlling unknown when the object is aggregated, null otherwise. The object
    // starts with no reference; the creator takes the first one.
    CUnknown(const char* pName, LPUNKNOWN pUnk);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // The IUnknown every delegating call goes to: the outer object, or this object's own.
    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // Answers IID_IUnknown with the non-delegating IUnknown; derived classes add their interfaces
    // and call this for the rest.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    // Deletes the object when the count reaches zero.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
    volatile LONG m_cRef = 0;

private:
    // The object's own IUnknown as a real IUnknown: what an aggregating object holds, and what
    // the object's interfaces delegate to when it is not aggregated.
    struct InnerUnknown final : IUnknown {
        explicit InnerUnknown(CUnknown* self) : m_self(self) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_self->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_self->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_self->NonDelegatingRelease(); }
        CUnknown* m_self;
    };
    InnerUnknown m_inner{this};
    LPUNKNOWN m_pUnknown;
};

// Hands out an interface of the object with one reference (AddRef through the interface itself).
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// Gives a class that derives from CUnknown and from COM interfaces the IUnknown of its owner.
#define DECLARE_IUNKNOWN                                                                  \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                       \
        return GetOwner()->QueryInterface(riid, ppv);                                     \
    }                                                                                     \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }               \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
