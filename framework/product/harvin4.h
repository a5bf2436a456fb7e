#pragma once

#include "framework/filestream/convert.h"
#include "framework/filestream/filetype.h"
#include "framework/product/productbase.h"

namespace Kolm::Product {

// Vesk Harvin 4 (model id 36). Instruments that accept content version 1
// keep a second performance bank; older ones hold those performances in the
// upper half (locations 50 and up) of the first bank.
class CHarvin4Base : public CProductBase, public Kolm::FileStream::IConvert
{
public:
    explicit CHarvin4Base(const SCaps& caps);

    Kolm::FileStream::IConvert* GetConverter() override { return this; }
    int CheckBackupArchive(int kind, const wxString& folder, int archiveContentVersion) override;

    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;

private:
    Kolm::FileStream::SFileType m_performanceTag;
};

class CHarvin4_FTv7 : public CHarvin4Base
{
public:
    explicit CHarvin4_FTv7(const SCaps& caps);
};

class CHarvin4_FTv8 : public CHarvin4Base
{
public:
    explicit CHarvin4_FTv8(const SCaps& caps);
    bool IsContentVersionSupported(int version) const override { return version == 0 || version == 1; }
};

int CreateHarvin4Product(const SCaps& caps, CProductBase** out);
bool GetHarvin4OSRange(int modelId, int* minimum, int* maximum);

} // namespace Kolm::Product
