// The application's side of what the host connection code asks of it (host/hostservices.h).
#pragma once

// Registers the application's host services and the scripting side's observer of host (the
// script objects of connections and templates); the application object calls it when it is made.
void RegisterHostServices();
