// The application's connection templates and live connections: keeping and searching the lists,
// the current connection name, the connection list dialog, and the dynamic menus that list
// templates and live connections.
//
// These services of the application object are free functions over one process-wide template
// list, kept beside the template classes; the application object's members call them.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/types.h"
#include "platform/ui/cmenu.h"

#include <vector>

class CConnTemplateList;
class CConnectionTemplate;
class CKServerConnection;

// the application's template list (owned for the whole run).
CConnTemplateList& GetConnTemplateList();
// the path of the template file decided at start-up (INI ConnTemplateFilename, else
// "YRLCONN.DAT" in the data folder).
CString GetConnTemplateFilename();
// reads the template file into the list (start-up); always true.
BOOL LoadConnectionTemplates();
// writes the list to the template file; true when it was written.
BOOL StoreConnectionTemplates();
// posts a login command for every template marked for automatic login, after
// asking for its prompted passwords on a copy.
void OpenAutologonConnections();
// the template with that name (case-blind), or null.
CConnectionTemplate* FindConnectionByName(const char* name);
// removes the template, rewrites the file and deletes the template; false when it is not in
// the list, or when the file could not be written (the template is then back in its place).
BOOL DeleteConnectionTemplate(CConnectionTemplate* connectionTemplate);
// the current connection name (INI [Settings] LastConnTemplate) and writing it.
CString GetCurrentConnectionName();
void WriteCurrentConnectionName(const char* name);
// runs the connection list dialog; rewrites the file unless it returned 0;
// returns whether its Temporary box was ticked at the end.
BOOL DoConnections(int temporaryOption);
// Options, Connections... (command 32785): the connection list without the
// temporary-template option.
void OnConnections();

// Inserts an item in sorted place from the first sortable position (byte order, case-sensitive,
// at most 30 characters compared; equal texts go after the existing ones).
void InsertToSortedMenu(CMenu* menu, int firstSortable, const char* text, UINT id);
// A new menu of all templates (identifiers base+1+i, a live template radio-marked), with a first
// item of that string (and a separator) when the string id is not 0; null without templates.
// Each item keeps its template as item data, so that a choice made after the list changed still
// reaches the template the user saw.
CMenu* CreateConnectionTemplateMenu(UINT base, UINT firstItemString);
// The same for the live connections (no marks); null when none is live.
CMenu* CreateOpenConnectionMenu(UINT base, UINT firstItemString);
// The print popup.
CMenu* CreatePrintPopupMenu();
// The template the item of a popup with that base stands for (with a menu, the one the item
// named when the menu was built, if it is still in the list; without one, template id-base-1), or
// null.
CConnectionTemplate* TemplateOfMenuItem(UINT id, UINT base, const CMenu* menu);
// The same for the live connections.
CKServerConnection* ConnectionOfMenuItem(UINT id, UINT base, const CMenu* menu);

// The handlers below (all but HandleHostCommandMenu) post the application's commands and walk its
// documents: the application carries them out (app/connmenus.cpp); nothing in this folder calls
// them.

// Disconnect submenu: closes the documents of the chosen live connection, then the connection.
// With a menu the identifier is looked up in it (the connection the item named when the menu was
// built, if it is still live); without one, live connection id-0xA301.
void HandleDisconnectMenu(UINT id, const CMenu* menu = nullptr);

// The toolbar's template popups. New (0xA200 runs File, New, Host; 0xA201+i makes a new file on
// template i, after its prompted passwords and a login when needed), Open (0xA100 runs the Open
// Host File dialog; 0xA101+i runs it with template i as the current connection), Directory
// (0xA000 runs the Open Host File dialog; 0xA001+i opens the directory browser of template i).
// With a menu the identifier is looked up in it (the template the item named when the menu was
// built, if it is still in the list).
void HandlePopupServerNew(UINT id, const CMenu* menu = nullptr);
void HandlePopupServerOpen(UINT id, const CMenu* menu = nullptr);
void HandlePopupServerDir(UINT id, const CMenu* menu = nullptr);
// Host command submenu: shows the host command panel of the chosen live connection.
void HandleHostCommandMenu(UINT id, const CMenu* menu = nullptr);
// Recent files (0xA400+i): opens entry i of the document database (after a login when its
// connection is not live), read-only and unnumbered as the file was opened last.
void HandleMRFMenu(UINT id);
// Favorites (0xA700-0xA7FF): opens the document-database entry the Favorites list gives for id
// (as a recent file is opened); nothing when the list does not know the identifier.
void HandleFavoritesMenu(UINT id);

// closes the documents of the connection one by one (each may ask to save; a refusal
// ends the sequence and the connection stays), then the connection with release; at once when it
// has no documents. Nothing while another close sequence (or the exit) runs.
void CloseDocumentsAndThenConnection(CKServerConnection* connection);

// Walks the live connections, newest first.
class CConnectionIterator {
public:
    CConnectionIterator();
    // The next live connection, null at the end.
    CKServerConnection* GetNextConnection();

private:
    std::vector<CKServerConnection*> fConnections;   // a snapshot: connections may go meanwhile
    size_t fNext = 0;
};
