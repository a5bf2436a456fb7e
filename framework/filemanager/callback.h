#pragma once

// The listener is the file model's (commands name it, below the file manager);
// this path stays for the code that includes it from here.
#include "framework/filemodel/callback.h"
