/*
 * Supplies the shared fallback converter, which answers 1 for every file and leaves both output
 * values untouched.
 */
#include "framework/filestream/convert.h"

namespace Kolm::FileStream {

IConvert& IConvert::GetDefault()
{
    class CConvert : public IConvert
    {
    public:
        int Convert(const SFileType&, int, int, int, int, int*, int*) override { return 1; }
    };
    // Never deleted, so the reference stays valid during static destruction.
    static CConvert* convert = new CConvert;
    return *convert;
}

} // namespace Kolm::FileStream
