#pragma once

extern "C" int DependencyAnswer();
