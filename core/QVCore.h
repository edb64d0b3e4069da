// The core of one build (the designer's or the print control's): the model, the expression
// engine and the functions. Linking qvcore_design or qvcore_print installs the factories that
// connect them; nothing needs to be called.
#pragma once

// "design" or "print": which build of the core this code was linked with.
const char* QVCoreFlavour();
