#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "framework/filestream/filetype.h"
#include "framework/product/caps.h"

namespace Kolm::Product {

class CProductBase;

// Factory entry of a product class that needs no further condition.
template <class T> int CreateProductOf(const SCaps& caps, CProductBase** out)
{
    *out = new T(caps);
    return 0;
}

// Factory entry of a product class that refuses an instrument OS older than
// its minimum (result 2).
template <class T> int CreateProductWithMinOS(const SCaps& caps, CProductBase** out)
{
    T* product = new T(caps);
    if (!OSAtLeast(caps.osVersion, product->GetMinOSVersion())) {
        delete product;
        *out = nullptr;
        return 2;
    }
    *out = product;
    return 0;
}

// The bank a file recorded in its own data goes to on an instrument.
class CBankMap
{
public:
    CBankMap(std::initializer_list<std::pair<int32_t, int32_t>> entries, int32_t otherBank)
        : m_entries(entries), m_other(otherBank)
    {}
    // An unset bank (-1) stays unset: it is no recorded bank to move.
    int32_t Map(int32_t recordedBank) const;

private:
    std::vector<std::pair<int32_t, int32_t>> m_entries;
    int32_t m_other;
};

// Bank maps of the piano converters, shared by the product classes.
const CBankMap& BankMapKellan();   // also the Dorrin 5
const CBankMap& BankMapQuennel3(); // Quennel 3 family, Quennel 3 HP, Quennel 4
const CBankMap& BankMapQuennel5(); // also the Dorrin 3
const CBankMap& BankMapTolvar();   // first Tolvar generation
const CBankMap& BankMapTolvar3();
const CBankMap& BankMapDorrin();
const CBankMap& BankMapDorrin2();
const CBankMap& BankMapDorrin4();

// The common piano converter: files of the piano type in a single-file
// container or a sound file (kinds 1 and 2) keep their location and move to
// the mapped bank. 0 when handled, 1 otherwise.
int ConvertPianoBank(const Kolm::FileStream::SFileType& type, int kind, int bank, int location, int* outBank,
                     int* outLocation, const CBankMap& map);

} // namespace Kolm::Product
