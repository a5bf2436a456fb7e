/*
 * Translates the bank number recorded in a piano file into the bank it takes on a given
 * instrument. Each BankMap function builds its table on first use and hands out the same constant
 * object from then on. A product's Convert picks the table and passes it to ConvertPianoBank,
 * which tests type and container before applying it.
 */
#include "framework/product/productutil.h"

namespace Kolm::Product {

int32_t CBankMap::Map(int32_t recordedBank) const
{
    // Tested first, since -1 would otherwise fall through to m_other and gain a bank.
    if (recordedBank == -1)
        return -1;
    for (const auto& entry : m_entries)
        if (entry.first == recordedBank)
            return entry.second;
    return m_other;
}

const CBankMap& BankMapKellan()
{
    static const CBankMap map({{1, 0}, {2, 2}, {3, 2}, {4, 3}, {5, 0}, {6, 1}, {7, 3}, {14, 4}, {15, 4}}, 5);
    return map;
}

const CBankMap& BankMapQuennel3()
{
    // Bank 3 is not listed and reaches 3 through the fallback, as 9 does.
    static const CBankMap map({{1, 0}, {2, 2}, {4, 4}, {5, 0}, {6, 1}, {7, 4}}, 3);
    return map;
}

const CBankMap& BankMapQuennel5()
{
    static const CBankMap map({{1, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 0}, {6, 1}, {7, 5}}, 3);
    return map;
}

const CBankMap& BankMapTolvar()
{
    static const CBankMap map({{1, 5}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 2}, {8, 5}}, 0);
    return map;
}

const CBankMap& BankMapTolvar3()
{
    static const CBankMap map({{1, 0}, {2, 2}, {3, 2}, {4, 3}, {5, 0}, {6, 1}, {7, 3}, {15, 5}, {16, 5}}, 4);
    return map;
}

const CBankMap& BankMapDorrin()
{
    static const CBankMap map({{2, 2}, {3, 2}, {4, 4}, {5, 0}, {6, 1}, {7, 5}}, 3);
    return map;
}

const CBankMap& BankMapDorrin2()
{
    static const CBankMap map({{1, 0}, {2, 2}, {4, 4}, {5, 0}, {6, 1}, {7, 5}}, 3);
    return map;
}

const CBankMap& BankMapDorrin4()
{
    static const CBankMap map({{1, 0}, {2, 2}, {3, 2}, {4, 3}, {5, 0}, {6, 1}, {7, 3}, {15, 5}}, 4);
    return map;
}

int ConvertPianoBank(const Kolm::FileStream::SFileType& type, int kind, int bank, int location, int* outBank,
                     int* outLocation, const CBankMap& map)
{
    // With result 1 the outputs are not written.
    if (type != Kolm::FileStream::TypePiano || (kind != 1 && kind != 2))
        return 1;
    *outBank = map.Map(bank);
    *outLocation = location;
    return 0;
}

} // namespace Kolm::Product
