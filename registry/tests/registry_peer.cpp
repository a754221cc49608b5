// The second process of the shared-memory tests: creates or opens the named block with
// CVNGlobalMemObj, prints "existed=<0|1> first=<byte 0>", stores <byte> at offset 0, prints
// "ready", and on a line "destroy" destroys the block and prints "destroyed".
//   registry_peer <name> <size> <byte>
#include <VNComponentLib.h>

#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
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
