/*
 * Turns a numeric category id into display text by using it as an index into a fixed table, with
 * separate answers for -1 and for ids outside the table.
 */
#include "framework/product/categoryname.h"

#include <iterator>

namespace Kolm::Product {

namespace {

// The position is the id, so an entry inserted or removed in the middle renames those after it;
// "None" must stay at 17 to match kCategoryNone. Names may repeat: 2 and 37 both read "Wind".
const char* const kNames[] = {
    "Acoustic",
    "Bass",
    "Wind",
    "Drum/Perc",
    "Fantasy",
    "FX",
    "Lead",
    "Organ",
    "Pad",
    "Piano",
    "Guitar/Plucked",
    "String",
    "Synth",
    "Vocal",
    "User",
    "User 2",
    "User 3",
    "None",
    "B3",
    "Farf",
    "Vx",
    "Grand",
    "Upright",
    "EPiano",
    "Wurl",
    "Clav/Hps",
    "Pipe",
    "Clavinet",
    "Harpsi",
    "EGrand",
    "Arpeggio",
    "Pedal",
    "Split",
    "ClkSync",
    "Brass",
    "Sequence",
    "Accordion/Harm",
    "Wind",
    "Orchestral",
    "Keys",
    "Misc",
    "Combi",
    "Guitar",
    "User",
    "Synth Bass",
    "Synth Classic",
    "Synth Pad",
};

} // namespace

wxString GetCategoryName(int id)
{
    if (id == -1)
        return wxString();
    if (id < 0 || static_cast<size_t>(id) >= std::size(kNames))
        return wxT("Undefined");
    return wxString::FromAscii(kNames[id]);
}

} // namespace Kolm::Product
