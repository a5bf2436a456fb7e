#pragma once

// The listener is the model's (commands name it, below the file manager);
// this path stays for the code that includes it from here.
#include "framework/filemanager/model/callback.h"
