#include "registry/key_path.h"

#include <cstring>

namespace vnlib {

KeyPath& KeyPath::append(const char* text) {
    if (!m_fits) return *this;
    if (!text) {
        m_fits = false;
        return *this;
    }
    size_t n = std::strlen(text);
    if (n >= kKeyPathCapacity - m_length) {
        m_fits = false;
        return *this;
    }
    std::memcpy(m_path + m_length, text, n + 1);
    m_length += n;
    return *this;
}

}  // namespace vnlib
