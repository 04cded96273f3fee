// Text services of the system.
#pragma once

#include "platform/standin/win_types.h"

// Lower-cases a zero-ended string in place, by the rules of code page 1252, and returns it.
LPSTR WINAPI CharLowerA(LPSTR text);
