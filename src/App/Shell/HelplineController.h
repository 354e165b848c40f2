#pragma once

// The shell makes the one hint tracker; it lives with the help code.
#include "App/Help/HelplineController.h"
