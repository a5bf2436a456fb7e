#pragma once

// The command line of orvanne-sim.

#include <string>
#include <vector>

#include "simulator/instrument.h"

namespace Sim {

struct SCommandLine
{
    SInstrumentOptions instrument;
    std::string deviceDir; // empty: the default device directory
    bool help = false;
};

// Parses the arguments (without the program name). False with a reason.
bool ParseCommandLine(const std::vector<std::string>& args, SCommandLine& out, std::string& error);
std::string HelpText();

} // namespace Sim
