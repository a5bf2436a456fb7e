/*
 * Sets up the Vesk Z2 and Z2D organs, which share one list of partitions and differ in OS range,
 * file extensions and backup file. Each constructor sets the range and the backup, then hands its
 * extensions and a model flag to the shared helper. A change in that helper therefore reaches both
 * organs.
 */
#include "framework/product/z2.h"

#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

namespace {

// The partitions both organs share; the D model keeps the native pipe
// partition closed to files and the pipe sounds out of backups.
void AddOrganPartitions(CProductBase& product, bool modelD, const wxString& programExt, const wxString& liveExt,
                        const wxString& systemExt)
{
    SPartition* native = new SPartition(13, wxT("Pipe (Native)"), wxT("file"));
    // With modelD false this partition takes files of any type; with modelD true it does not.
    native->AcceptsAnyType = !modelD;
    native->DualView = false;
    native->Categories = false;
    product.AddPartition(native);

    SPartition* pipe =
        new SPartitionROMFlash(12, wxT("Pipe"), wxT("file"), SpecOf(wxString(Kolm::FileStream::ExtPipe)));
    // Pipe sounds travel in a backup of the Z2 but not in one of the Z2D.
    pipe->InBackup = !modelD;
    pipe->Categories = false;
    product.AddPartition(pipe);

    SPartition* program = new SPartitionProgram(SpecOf(programExt));
    program->AddCategories({18, 20, 19, 26, 17});
    program->NoCategories = true;
    product.AddPartition(program);

    SPartition* live = new SPartitionLive(SpecOf(liveExt));
    // Live programs stay out of the backup on both models, whatever modelD says.
    live->InBackup = false;
    product.AddPartition(live);
    product.AddPartition(new SPartitionSettings(wxT("System"), SpecOf(systemExt)));
}

} // namespace

CZ2::CZ2(const SCaps& caps) : CProductBase(wxT("Vesk Z2"), caps)
{
    SetOSRange(100, 132, kNoOSLimit);
    SetBackup(wxT("vzb"), wxT("Vesk Z2 Backup"));
    AddOrganPartitions(*this, false, wxT("vzpg"), wxT("vzli"), wxT("vzsy"));
}

CZ2D::CZ2D(const SCaps& caps) : CProductBase(wxT("Vesk Z2D"), caps)
{
    SetOSRange(100, 112, kNoOSLimit);
    SetBackup(wxT("vz2b"), wxT("Vesk Z2D Backup"));
    AddOrganPartitions(*this, true, wxT("vz2p"), wxT("vz2l"), wxT("vz2s"));
}

int CreateZ2Product(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CZ2>(caps, out);
}

int CreateZ2DProduct(const SCaps& caps, CProductBase** out)
{
    return CreateProductOf<CZ2D>(caps, out);
}

} // namespace Kolm::Product
