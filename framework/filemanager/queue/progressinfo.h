#pragma once

// The progress record is the file model's (the listener, below the queue, passes
// it on); this path stays for the code that includes it from here.
#include "framework/filemodel/progressinfo.h"
