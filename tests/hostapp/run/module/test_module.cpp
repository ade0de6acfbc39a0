// A stand-in export module for the loader's tests: its one procedure answers
// 7 in the calling thread's response byte.
#include "host/vordal.h"

extern "C" void PLEMA() { vordal::GLOBALRESPONSE() = 7; }
