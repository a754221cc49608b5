// The DirectShow base classes, for filter writers: include this after (or instead of) dshow.h.
#pragma once

#include <dshow.h>

#include "amfilter.h"
#include "combase.h"
#include "ctlutil.h"
#include "mtype.h"
#include "renbase.h"
#include "source.h"
#include "transfrm.h"
#include "transip.h"
#include "wxutil.h"
