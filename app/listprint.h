// Plain listings on a printer (the about box's facts, a document's information list): the print
// dialog, then the lines one under another in the utility printing font, half-inch margins.
#pragma once

#include "platform/core/cstring.h"

#include <vector>

class CWnd;

// Asks for a printer and prints the lines as a job of the name. A line's text before a tab starts
// at the left margin and the rest 24 characters to its right; an empty line is a blank one. A text
// wider than the room it has to the right margin goes on in its column on the rows below, broken
// at a blank where it can be. Lines that do not fit on the page go on to the next. Printer failures are reported as they happen and
// end the job.
void PrintListing(CWnd* parent, const char* jobName, const std::vector<CString>& lines);

// The date and time a listing's printout starts with ("December 15, 2026 04:12:09").
CString ListingPrintDate();
