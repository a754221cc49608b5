// The second process of the tests that need two.
//   registry_peer <name> <size> <byte>
//     Creates or opens the named block with CVNGlobalMemObj, prints "existed=<0|1> first=<byte 0>",
//     stores <byte> at offset 0, prints "ready", and on a line "destroy" destroys the block and
//     prints "destroyed".
//   registry_peer object-ids <component CLSID, braced>
//     For each line, an object key, asks VNGenerateObjectID for the key's identifier in the
//     component's map and prints its 16 bytes in hex, or "failed <result>".
#include <VNComponentLib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

bool parse_clsid(const char* text, CLSID& clsid) {
    unsigned long d1 = 0;
    unsigned d2 = 0, d3 = 0, b[8] = {};
    if (std::sscanf(text, "{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &b[6], &b[7]) != 11)
        return false;
    clsid.Data1 = static_cast<decltype(clsid.Data1)>(d1);
    clsid.Data2 = static_cast<unsigned short>(d2);
    clsid.Data3 = static_cast<unsigned short>(d3);
    for (int i = 0; i < 8; ++i) clsid.Data4[i] = static_cast<unsigned char>(b[i]);
    return true;
}

int object_ids(const char* component) {
    CLSID clsid{};
    if (!parse_clsid(component, clsid)) return 64;
    for (std::string key; std::getline(std::cin, key);) {
        GUID id{};
        tagVNINTRFCRESULT r = VNGenerateObjectID(clsid, key.c_str(), &id, FALSE);
        if (r != VNINTRFC_SUCCESS) {
            std::cout << "failed " << r << std::endl;
            continue;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(&id);
        char hex[33];
        for (int j = 0; j < 16; ++j) std::snprintf(hex + 2 * j, 3, "%02x", b[j]);
        std::cout << hex << std::endl;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "object-ids") return object_ids(argv[2]);
    if (argc != 4) return 64;
    CVNGlobalMemObj mem;
    int existed = -1;
    DWORD error = 0;
    auto* view = static_cast<unsigned char*>(
        mem.Create(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)), argv[1], &existed, &error));
    if (!view) return 1;
    std::cout << "existed=" << existed << " first=" << static_cast<int>(view[0]) << std::endl;
    view[0] = static_cast<unsigned char>(std::atoi(argv[3]));
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
        if (line == "destroy") {
            if (!mem.Destroy(&error)) return 2;
            std::cout << "destroyed" << std::endl;
        }
    return 0;
}
