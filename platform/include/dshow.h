/* What a DirectShow application or filter includes. */
#pragma once

#include "windows.h"
#include "objbase.h"
#include "strmif.h"
#include "control.h"
#include "uuids.h"
#include "evcode.h"
#include "vfwmsgs.h"
#include "mmreg.h"
