// Upper- and lower-casing of Windows ANSI (code page 1252) text in place, as the system's own
// conversion does it: ASCII letters, the accented letters 0xC0-0xDE / 0xE0-0xFE (except the
// multiplication and division signs), and the pairs 0x8A/0x9A, 0x8C/0x9C, 0x8E/0x9E, 0x9F/0xFF.
// Letters without a single-byte partner (sharp s, micro sign) are left alone.
#pragma once

#include "platform/core/types.h"

// Converts length bytes of buffer in place; returns the number of bytes processed.
DWORD CharUpperBuffA(char* buffer, DWORD length);
DWORD CharLowerBuffA(char* buffer, DWORD length);
