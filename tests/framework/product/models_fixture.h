#pragma once

#include <memory>
#include <vector>

#include <wx/string.h>

#include "framework/filemanager/command_stub.h"
#include "framework/filemodel/partition.h"
#include "framework/product/caps.h"
#include "framework/product/partition.h"
#include "framework/product/productbase.h"
#include "framework/product/productfactory.h"
#include "support/product.h"

namespace ModelsTest {

using namespace Kolm::Product;

constexpr int kNone = kNotReported;

using OrvanneTest::Caps;

inline std::unique_ptr<CProductBase> Make(const SCaps& caps)
{
    CProductBase* product = nullptr;
    CreateProduct(caps, &product);
    return std::unique_ptr<CProductBase>(product);
}

// "ext/type range" of every file spec, in list order; "any" for an open range.
inline wxString SpecsText(const CFileSpecList& specs)
{
    wxString out;
    for (const CFileSpec* spec : specs) {
        if (!out.empty())
            out += wxT(", ");
        out += spec->GetExtension() + wxT("/") + spec->GetType().ToString() + wxT(" ");
        if (spec->GetMinVersion() == -1 && spec->GetMaxVersion() == -1)
            out += wxT("any");
        else
            out += wxString::Format(wxT("%d-%d"), spec->GetMinVersion(), spec->GetMaxVersion());
    }
    return out;
}

// One letter per flag that is set: A any type, B in backup, H hidden, S stream
// check, D dual view, Y any bank, F flash file ids, C categories, E extra view
// flag, N no categories, T compare dates, R bank remap.
inline wxString FlagsText(const SPartition& p)
{
    wxString out;
    const std::pair<bool, char> flags[] = {
        {p.AcceptsAnyType, 'A'}, {p.InBackup, 'B'},     {p.Hidden, 'H'},       {p.StreamCheck, 'S'},
        {p.DualView, 'D'},       {p.AnyBank, 'Y'},      {p.FlashFileIds, 'F'}, {p.Categories, 'C'},
        {p.ExtraViewFlag, 'E'},  {p.NoCategories, 'N'}, {p.CompareDates, 'T'}, {p.BankRemap, 'R'},
    };
    for (const auto& f : flags)
        if (f.first)
            out += wxUniChar(f.second);
    return out;
}

// The partition names of a product in name order, "name:id" each.
inline wxString PartitionsText(const CProductBase& product)
{
    wxString out;
    for (const auto& entry : product.GetPartitionMap()) {
        if (!out.empty())
            out += wxT(", ");
        out += wxString::Format(wxT("%s:%d"), entry.first, entry.second->GetId());
    }
    return out;
}

// The file manager's side of OrderPartitions.
class CFakeCommand : public FileManagerTest::CCommandStub
{
public:
    explicit CFakeCommand(const std::vector<wxString>& names) : CCommandStub(names.size())
    {
        for (size_t i = 0; i < names.size(); ++i) {
            Kolm::Protocol::FileTransfer::SPartInfo info;
            info.index = static_cast<int>(i);
            info.name = names[i];
            Records()[i].SetInfo(info);
        }
    }
};

} // namespace ModelsTest
