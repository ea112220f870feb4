// Services documents need from the windows and the application's command queue; the
// application carries them out (app/appservices.cpp for the queue).
#pragma once

class CTarnvaleDoc;
class TEditorCommand;

// Hands the command to the application's queue, which runs it in idle work and owns it.
void PostDocumentCommand(TEditorCommand* command);
// Whether a command of the application's queue is waiting to run, or running, for the document.
bool DocumentHasQueuedCommands(const CTarnvaleDoc* document);

// Brings the document's window to the front in the main frame and records the document as the
// one last activated (see LastActivatedDocument); null records that none was.
void ActivateDocument(CTarnvaleDoc* document);
CTarnvaleDoc* LastActivatedDocument();
