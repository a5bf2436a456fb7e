/*
 * Builds the descriptor of the Vesk Harvin A1 from the shared partition kinds. The constructor
 * sets the OS range, backup type and keys first, then adds the performance, program and settings
 * partitions in that order.
 */
#include "framework/product/harvina1.h"

#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

namespace {

// Bundles of these partitions carry no dependency slots.
const SLayoutRecord kNoSlots{nullptr, nullptr, 1, 1, wxT("Slot"), 1};

void AddSoundCategories(SPartition* partition)
{
    // Each added category triggers a sort, so with the base SortCategories the order of these ids
    // does not show.
    partition->AddCategories({1, 34, 3, 4, 5, 6, 7, 9, 8, 32, 11, 13, 14, 15, 16, 17});
}

} // namespace

VEdid::VEdid(const SCaps& caps) : CProductBase(wxT("Vesk Harvin A1"), caps)
{
    SetOSRange(100, 134, kNoOSLimit);
    SetBackup(wxT("vhab"), wxT("Vesk Harvin A1 Backup"));
    SetKeys(36, 84);

    SPartition* performance = new SPartitionUserE2P(3, wxT("Performance"), wxT("performance"), SpecOf(wxT("vhap")));
    // Both partition pointers in kNoSlots are null, so this sets the bundle type, name and
    // extension but adds no section to the layout.
    performance->SetDependencyLayout({1, wxT("Performance Bundle"), wxT("vhapbundle")}, kNoSlots);
    AddSoundCategories(performance);
    AddPartition(performance);

    SPartition* program = new SPartitionProgram(SpecOf(wxT("vhas")));
    program->SetDependencyLayout({1, wxT("Program Bundle"), wxT("vhasbundle")}, kNoSlots);
    AddSoundCategories(program);
    AddPartition(program);

    AddPartition(new SPartitionSettings(wxT("Settings"), SpecOf(wxT("vhat"))));
}

int CreateHarvinA1Product(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<VEdid>(caps, out);
}

} // namespace Kolm::Product
