// A request from the system to end the program (SIGTERM, SIGHUP, SIGINT) ends it within a few
// seconds whatever is on screen or running: every document with unsaved changes first has its text
// written to the data folder's Recovered folder, as when a connection is lost but without a
// question, then the Exit sequence runs with every box answered at once, and what is still running
// after a short while is cut off. A second request while the program ends ends it at once. When
// the interface thread does not get to write the texts in time, the program ends all the same,
// with the request's code (128 plus the signal's number) and a line on standard error saying so.
#pragma once

// Sets the handlers of end requests and has the event loop watch for them, and has the waits for
// the connection template file's lock end at a request and ask nobody while nobody can answer
// (a script runs, or the run ends by itself after its script); once, after the Qt application
// exists and before the application object starts.
void InstallSystemSignalHandling();

// What main returns: runCode, or 128 plus the signal's number when the program ended at the
// system's request with unsaved texts (put in the Recovered folder), a script cut short, the
// command line's script never run, or in a run that ends by itself after its script (-q), which
// a request never lets end with 0.
int ExitCodeAfterRun(int runCode);

// Whether the system asked the program to end (the request may not have been taken up yet): the
// end it brings, not the end of a run that ends by itself, ends the program.
bool EndRequested();

// Whether start-up may start the script the command line names: not once the system asked the
// program to end (the run's exit code then says the script never ran).
bool CommandLineScriptMayStart();

// The interface thread's part of an end request (called through the event loop):
// writes every unsaved text to the Recovered folder (each named on standard error), answers every
// box from then on, and starts the Exit sequence. The number of texts written.
int EndOnSystemRequest(int signalNumber);
