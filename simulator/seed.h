#pragma once

// Content of a new simulated instrument. The partitions are those of the
// product model of the instrument's model id, in the instrument's order;
// their geometry (unit size, overhead, banks, capacity) follows the kind of
// partition: flash partitions (pianos, samples, pedals) with large erase
// units that keep deleted space until a clean, small-unit memory for
// programs and settings. Programs use pianos by name and samples by
// location; flash partitions start with some deleted space. Sample
// partitions hold real sample files of the format type the partition takes
// (short synthesised tones, mono and stereo, looped and not, coded by the
// product's encoder); other files hold placeholder content.
//
// A model the product model does not know gets a table of our own (programs,
// pianos, samples, settings).

#include <string>

#include "simulator/store.h"

namespace Sim {

struct SModelInfo
{
    std::string productName; // the USB product string, e.g. "Vesk Kellan"
    int osVersion = 100;     // × 100, the oldest the program supports
    bool known = false;      // the product model has the model
};

SModelInfo DescribeModel(int model);
bool SeedStore(CStore& store, int model, std::string& error);

} // namespace Sim
