// For death tests: a fatal check shows its message before it ends the program. Every message box
// is answered at once by writing "shown: TEXT" to stderr, where the death test looks for it,
// instead of waiting for a user.
#pragma once

#include "platform/ui/msgbox.h"

#include <cstdio>

inline void AnswerMessageBoxes()
{
    SetModalResponder([](const TModalRequest& r) {
        std::fprintf(stderr, "shown: %s\n", r.text.GetString());
        return IDOK;
    });
}
