// cpp-httplib, included before any header of the Windows stand-ins: it brings the resolver's
// header, whose DELETE (a DNS opcode) the registry's access right of the same name would redefine.
#pragma once

#include <httplib.h>

#undef DELETE
