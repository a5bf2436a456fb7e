#pragma once

#include "framework/filestream/convert.h"
#include "framework/filestream/filetype.h"
#include "framework/product/productbase.h"

namespace Kolm::Product {

// Vesk Tolvar and Tolvar EX (model ids 3 and 8), first generation. The
// instrument's OS decides the variant: which piano files it takes and which
// OS range it covers.
class CTolvarBase : public CProductBase, public Kolm::FileStream::IConvert
{
public:
    explicit CTolvarBase(const SCaps& caps);

    Kolm::FileStream::IConvert* GetConverter() override { return this; }
    // Files of the two accepted tags in a container or sound file move to the
    // bank of the kind recorded in them; the location stays.
    int Convert(const Kolm::FileStream::SFileType& type, int kind, int category, int bank, int location, int* newBank,
                int* newLocation) override;

protected:
    // Turns the piano partition's stream check off and gives its piano spec
    // the version range of the variant.
    void SetPianoVersions(int32_t minVersion, int32_t maxVersion, const wxString& label, bool streamCheckOff);

    Kolm::FileStream::SFileType m_firstTag;
    Kolm::FileStream::SFileType m_secondTag;
};

class CTolvar : public CTolvarBase
{
public:
    explicit CTolvar(const SCaps& caps);
};

class CTolvar_PreVPNOv5 : public CTolvarBase
{
public:
    explicit CTolvar_PreVPNOv5(const SCaps& caps);
};

// OS below 4.00: piano files of the older "vsp" kind only.
class CTolvarPreV400 : public CTolvarBase
{
public:
    explicit CTolvarPreV400(const SCaps& caps);
};

class CTolvarEX : public CTolvarBase
{
public:
    explicit CTolvarEX(const SCaps& caps);
};

class CTolvarEX_PreVPNOv5 : public CTolvarBase
{
public:
    explicit CTolvarEX_PreVPNOv5(const SCaps& caps);
};

int CreateTolvarProduct(const SCaps& caps, CProductBase** out);
bool GetTolvarOSRange(int modelId, int* minimum, int* maximum);

} // namespace Kolm::Product
