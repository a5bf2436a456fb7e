#pragma once

// Content of a new simulated instrument. The partitions are those of the
// product model of the instrument's identity, in the instrument's order;
// each reports the flags of its kind (partitionkind.h) and has the geometry
// of its kind (unit size, overhead, banks, capacity): flash partitions
// (pianos, samples, pedals) with large erase units that keep deleted space
// until a clean, small-unit memory for programs and settings. The bank list
// reports each bank's number of locations. Files that use other partitions
// (programs) refer to pianos by name and to samples by location; flash
// partitions start with some deleted space. Sample partitions hold real
// sample files of the format type the partition takes (short synthesised
// tones, mono and stereo, looped and not, coded by the product's encoder);
// pianos hold a sound file (header and record, then placeholder content);
// other files hold placeholder content. Every file lies where the product's
// converter puts a local copy of it, so that a backup goes back in place:
// sound files only in banks that a recorded bank maps back to (the others
// stay empty, as on a bank-locked instrument).
//
// A model the product model does not know gets a table of our own (programs,
// pianos, samples, settings).

#include <string>
#include <vector>

#include "framework/product/caps.h"
#include "simulator/store.h"

namespace Sim {

struct SModelInfo
{
    std::string productName; // the USB product string, e.g. "Vesk Kellan"
    int osVersion = 100;     // × 100, the oldest the program supports
    bool known = false;      // the product model has the model
};

struct SSeedOptions
{
    // Programs below the product's conversion threshold as well (every fifth
    // program of a partition that has a threshold); without them the store
    // holds only current programs.
    bool oldPrograms = false;
    // -1: the usual handful of files per partition. Otherwise this many
    // files, spread over the partitions (in the proportions of the usual
    // content) and their banks; banks and capacity grow to hold them, and
    // files are kept small so that tens of thousands seed in seconds.
    int files = -1;
};

SModelInfo DescribeModel(int model);
// Every model id (a byte on the wire) that the product model knows.
std::vector<int> KnownModels();
// The product model built for the identity (model id, OS version and build,
// file-transfer version, keyboard variant), or for the bare model id when the
// identity is refused.
bool SeedStore(CStore& store, const Kolm::Product::SCaps& caps, const SSeedOptions& options, std::string& error);
// With the bare model id and the usual content.
bool SeedStore(CStore& store, int model, std::string& error);
// A store written by an older simulator: every partition without a kind gets
// the kind of the product's partition of its name (or of its geometry), and
// the flags, fourth word and bank words of that kind; the store is rewritten.
bool UpgradeStore(CStore& store, const Kolm::Product::SCaps& caps, std::string& error);

} // namespace Sim
