#pragma once

// The progress record is the model's (the listener, below the queue, passes
// it on); this path stays for the code that includes it from here.
#include "framework/filemanager/model/progressinfo.h"
