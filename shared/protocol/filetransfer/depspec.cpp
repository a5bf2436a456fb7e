/*
 * Fills and copies dependency records so that the name in them always ends with a zero, whatever
 * the source held.
 */
#include "shared/protocol/filetransfer/depspec.h"

#include <cstring>

namespace Pryd::Protocol::FileTransfer {

SDepSpec_v1::SDepSpec_v1()
{
    std::memset(name, 0, sizeof(name));
}

SDepSpec_v1::SDepSpec_v1(const SDepSpec_v1& other)
{
    *this = other;
}

SDepSpec_v1& SDepSpec_v1::operator=(const SDepSpec_v1& other)
{
    // Copying the name onto itself would give memcpy overlapping buffers, which is undefined.
    if (this == &other)
        return *this;
    flag = other.flag;
    status = other.status;
    partition = other.partition;
    nameHash = other.nameHash;
    // The source may hold a full, unterminated name; a copy always ends.
    std::memcpy(name, other.name, sizeof(name));
    name[kDepNameSize - 1] = 0;
    return *this;
}

void SDepSpec_v1::SetName(const char* text)
{
    // strncpy adds no zero when it cuts a text, so the cleared last byte ends the name: 200
    // characters become 127. Null leaves an empty name.
    std::memset(name, 0, sizeof(name));
    if (text)
        std::strncpy(name, text, kDepNameSize - 1);
}

SDepSpec::SDepSpec(const SFileId& id) : depType(DepByLocation), bank(id.bank), location(id.location)
{
    // These are members of the base, which the initializer list cannot set. The name stays empty
    // and the hash 0.
    flag = true;
    status = DepResolved;
    partition = id.partition;
}

} // namespace Pryd::Protocol::FileTransfer
