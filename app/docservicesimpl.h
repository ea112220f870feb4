// The application's side of what documents ask of the windows, the printer and the properties
// sheet (documents/docservices.h).
#pragma once

// Registers the application's document services; the application object calls it when it is
// made.
void RegisterDocumentServices();
