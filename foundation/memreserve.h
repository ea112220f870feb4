// Out-of-memory reserves. Two blocks of memory are set aside at start-up and the out-of-memory
// messages are loaded in advance, so that the program can still tell the user when an allocation
// fails: the code that catches a memory exception calls TellUserAboutMemoryException, which frees
// a reserve before it shows its message. The larger reserve is put back at every idle pass.
#pragma once

#include "platform/core/types.h"

// Allocates both reserves and loads the three messages. Returns 1 on success; otherwise shows
// "Unable to initialize memory protection. Application will terminate." and returns 0.
int InitializeMemoryAlert();

// The reaction to a caught memory exception. Not critical: message 144, nothing freed. Critical:
// frees the main reserve and shows message 145 (nothing when quiet); when the main reserve is
// already gone, frees the last reserve and shows message 146.
void TellUserAboutMemoryException(BOOL critical, BOOL quiet);

// Allocates the main reserve again when it is gone (a failure leaves it gone).
void TryToRecoverRainyDayFund();

// Frees whatever reserves remain (at exit).
void ReleaseMemoryAlert();
