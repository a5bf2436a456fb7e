/*
 * Converts names to and from a fixed 33-byte field whose last byte is written as zero and ignored
 * on reading.
 */
#include "framework/codec/sectionbase.h"

namespace Kolm::Codec::VM1 {

std::string ReadName33(ROroStream& stream)
{
    uint8_t bytes[33];
    // Takes the whole field, so the stream ends behind it however short the name is.
    stream.GetBytes(bytes, sizeof bytes);
    std::string s;
    for (size_t i = 0; i < 32 && bytes[i] != 0; ++i)
        s.push_back(static_cast<char>(bytes[i]));
    return s;
}

void WriteName33(ROroStream& stream, const std::string& name)
{
    for (size_t i = 0; i < 33; ++i) {
        uint8_t c = 0;
        if (i < 32 && i < name.size()) {
            c = static_cast<uint8_t>(name[i]);
            if (c >= 0x80)
                c = '_';
        }
        stream.PutU8(c);
    }
}

} // namespace Kolm::Codec::VM1
