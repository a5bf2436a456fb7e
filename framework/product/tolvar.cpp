/*
 * Describes the products for model ids 3 and 8 and picks the variant that fits the instrument's
 * OS. The base constructor builds the common partitions, then the variant's constructor sets its
 * OS range and adjusts the piano file specs, so the base must have added the partitions first.
 * CreateTolvarProduct tries the variants from the newest OS down and passes the first match to the
 * caller, while GetTolvarOSRange builds temporary variants just to read their limits.
 */
#include "framework/product/tolvar.h"

#include "framework/product/partitionkinds.h"
#include "framework/product/productshared.h"
#include "framework/product/productutil.h"

namespace Kolm::Product {

using Kolm::FileStream::TypePiano;
using Kolm::FileStream::TypeSound;

namespace {

constexpr int kTolvar = 3;
constexpr int kTolvarEX = 8;

// Takes ownership of product: it goes to the caller through out or is deleted here, so the pointer
// must not be used after a false result.
template <class T> bool Accept(T* product, const SCaps& caps, CProductBase** out)
{
    if (OSAtLeast(caps.osVersion, product->GetMinOSVersion())) {
        *out = product;
        return true;
    }
    delete product;
    return false;
}

} // namespace

CTolvarBase::CTolvarBase(const SCaps& caps)
    : CProductBase(wxT("Vesk Tolvar"), caps), m_firstTag(TypePiano), m_secondTag(TypeSound)
{
    SetBackup(wxT("vtb"), wxT("Vesk Tolvar Backup"));

    AddPartition(new SPartitionNative(wxT("Native (FFS)")));
    SPartition* piano = new SPartitionPiano(SpecOf(wxString(Kolm::FileStream::ExtPiano)));
    piano->fileSpecs.Add(SpecOf(wxString(Kolm::FileStream::ExtSound)).Clone());
    piano->StreamCheck = true;
    piano->SetBankRemap(3, 4, 5, 0, 1, 2);
    AddPartition(piano);
    SPartition* program = new SPartitionProgram(SpecOf(wxT("vtpg")));
    program->Categories = false;
    AddPartition(program);
    SPartition* synth = new SPartitionUserE2P(4, wxT("Synth"), wxT("synth program"), SpecOf(wxT("vts")));
    synth->Categories = false;
    AddPartition(synth);
}

void CTolvarBase::SetPianoVersions(int32_t minVersion, int32_t maxVersion, const wxString& label, bool streamCheckOff)
{
    // The base constructor turns the check on, so passing false keeps it on.
    if (streamCheckOff)
        FindPartition(wxT("Piano"))->StreamCheck = false;
    SetFileSpecVersions(wxT("Piano"), wxString(Kolm::FileStream::ExtPiano), minVersion, maxVersion, label);
}

int CTolvarBase::Convert(const Kolm::FileStream::SFileType& type, int kind, int, int bank, int location, int* newBank,
                         int* newLocation)
{
    // Another tag, or a kind other than 1 and 2, returns 1 and leaves both outputs untouched.
    if ((type != m_firstTag && type != m_secondTag) || (kind != 1 && kind != 2))
        return 1;
    *newBank = BankMapTolvar().Map(bank);
    *newLocation = location;
    return 0;
}

CTolvar::CTolvar(const SCaps& caps) : CTolvarBase(caps)
{
    SetOSRange(500, 508, kNoOSLimit);
    SetPianoVersions(400, 599, wxT("4.x or 5.x"), true);
}

CTolvar_PreVPNOv5::CTolvar_PreVPNOv5(const SCaps& caps) : CTolvarBase(caps)
{
    SetOSRange(400, 420, 499);
    // The stream check goes off only for a reported OS of 412 or later; 411 keeps it on, and so
    // does an unreported version.
    const bool known = caps.osVersion != kNotReported && caps.osVersion != -1;
    SetPianoVersions(400, 499, wxT("4.x"), known && caps.osVersion >= 412);
}

CTolvarPreV400::CTolvarPreV400(const SCaps& caps) : CTolvarBase(caps)
{
    // The design leaves the maximum unset (-1, which reads as the highest OS);
    // the class serves nothing above its limit, so that is its maximum too.
    SetOSRange(312, 399, 399);
    for (const auto& entry : GetPartitionMap()) {
        CFileSpecList& specs = entry.second->fileSpecs;
        // Runs from the end because erasing shifts the later entries down; a forward loop would
        // skip the entry after each one removed.
        for (size_t i = specs.size(); i > 0; --i)
            if (specs[i - 1]->GetExtension() == wxT("vpno") && specs[i - 1]->GetType() == TypePiano)
                specs.Erase(i - 1);
    }
    // Convert has to agree with the remaining specs: the base set TypePiano as the first tag, so
    // it is replaced here.
    m_firstTag = TypeSound;
    m_secondTag = Kolm::FileStream::SFileType("XXXX");
}

CTolvarEX::CTolvarEX(const SCaps& caps) : CTolvarBase(caps)
{
    m_name = wxT("Vesk Tolvar EX");
    SetOSRange(550, 608, kNoOSLimit);
    SetPianoVersions(400, 599, wxT("4.x or 5.x"), true);
}

CTolvarEX_PreVPNOv5::CTolvarEX_PreVPNOv5(const SCaps& caps) : CTolvarBase(caps)
{
    m_name = wxT("Vesk Tolvar EX");
    SetOSRange(400, 516, 549);
    SetPianoVersions(400, 499, wxT("4.x"), true);
}

int CreateTolvarProduct(const SCaps& caps, CProductBase** out)
{
    *out = nullptr;
    if (caps.modelId == kTolvar) {
        if (CProductBase* product = BuildIfOSAtLeastMin<CTolvar>(caps)) {
            *out = product;
            return 0;
        }
        // Accept tests the minimum alone, so the order decides. OS 450 misses the 500 of CTolvar
        // and takes the class that starts at 400; with CTolvarPreV400 first it would already match
        // 312.
        if (Accept(new CTolvar_PreVPNOv5(caps), caps, out) || Accept(new CTolvarPreV400(caps), caps, out))
            return 0;
        // 2 means a known model whose OS is too old for its variants, 1 a model id not handled
        // here. The caller's pointer stays null in both cases.
        return 2;
    }
    if (caps.modelId == kTolvarEX) {
        if (CProductBase* product = BuildIfOSAtLeastMin<CTolvarEX>(caps)) {
            *out = product;
            return 0;
        }
        return Accept(new CTolvarEX_PreVPNOv5(caps), caps, out) ? 0 : 2;
    }
    return 1;
}

bool GetTolvarOSRange(int modelId, int* minimum, int* maximum)
{
    if (modelId != kTolvar && modelId != kTolvarEX)
        return false;
    SCaps caps;
    caps.modelId = modelId;
    caps.osVersion = -1;
    caps.osBuild = -1;
    int low = 0;
    int high = 0;
    // The oldest variant gives the minimum and the newest the maximum, so the range covers the
    // whole model: it starts at 312 for id 3 and at 400 for id 8.
    if (modelId == kTolvar) {
        low = CTolvarPreV400(caps).GetMinOSVersion();
        high = CTolvar(caps).GetMaxOSVersion();
    } else {
        low = CTolvarEX_PreVPNOv5(caps).GetMinOSVersion();
        high = CTolvarEX(caps).GetMaxOSVersion();
    }
    if (minimum)
        *minimum = low;
    if (maximum)
        *maximum = high;
    return true;
}

} // namespace Kolm::Product
