// Window > More Windows...: the list of every open document window, to pick one from.
#pragma once

#include "platform/core/cstring.h"

#include <vector>

class CWnd;

// Shows the list of titles with the current one selected; the index of the one picked (OK, Enter
// or a double click), -1 when the user cancelled.
int ChooseDocumentWindow(const std::vector<CString>& titles, int current, CWnd* parent);
