// Base64 (RFC 4648, standard alphabet, padded): how an export carries bytes that JSON cannot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

std::string EncodeBase64(const uint8_t* data, size_t size);
inline std::string EncodeBase64(const std::string& bytes) {
    return EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// False for anything but canonical padded base64 (no whitespace, no stray bits).
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::string& bytes);

}  // namespace cli
