/* The SDK's uuids.h, included once per translation unit, since its DEFINE_GUIDs now define. */
#pragma once
#include_next <uuids.h>
