#pragma once

#include "App/Shell/AppObjects.h"

class QMainWindow;

namespace brevant {

class ContentView;
class Controllers;
class ShellWindows;

// Makes the main window's content from the shell's objects and sets it as the window's central
// widget. The window only shows: the shell's controllers own and wire show control.
ContentView* installMainWindowContent(QMainWindow& window, Controllers& controllers, ShellWindows& windows);

} // namespace brevant
