// The kinds of the edits of a document's tab stops and guide columns, as the ruler and the stop
// commands name them.
#pragma once

enum etTabCommand : int { kTabSet = 1, kTabClear = 2, kTabMove = 4 };
