// The scripting side of what the documents ask of scripts (documents/docscripts.h).
#pragma once

// Registers the observer the documents call; done once when the application is made.
void RegisterDocumentScriptObserver();
