// The application's style with the icons of the overflow buttons of tool bars and menu bars made
// when they are first drawn. Every tool bar and menu bar makes its overflow button when it is
// made, and the button's icon is read from image files at once; the first read probes the files
// with every image format plug-in, which loads them all. The buttons show only when a bar is too
// narrow for its items, so a window that fits does without the files and the plug-ins. Drawn, the
// icons are the style's own, pixel for pixel.
#pragma once

class QStyle;

// Puts the application's current style behind one that defers those icons (once; a second call
// does nothing, and so does a call while the application has a style sheet). Call it before the
// first tool bar or menu bar is made.
void InstallDeferredStyleIcons();

// Test support: how many deferred icons were made from the style's image files so far.
int DeferredStyleIconsMadeForTesting();
