// One reference on a COM object for the life of a scope.
#pragma once

template <class T>
class Held {
public:
    explicit Held(T* object) : m_p(object) { m_p->AddRef(); }
    ~Held() { m_p->Release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

private:
    T* m_p;
};
