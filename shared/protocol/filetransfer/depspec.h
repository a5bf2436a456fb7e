#pragma once

#include <cstdint>

#include "shared/protocol/filetransfer/fileid.h"

namespace Pryd::Protocol::FileTransfer {

constexpr int kDepNameSize = 128;   // including the terminating zero
constexpr int kMaxDependencies = 8; // entries that travel in one message

// Dependency status values.
enum EDepStatus {
    DepResolved = 0,
    DepMissing = 1,
    DepNone = 3,
    DepNotSet = 4,
};

// Dependency types.
enum EDepType {
    DepByName = 0,
    DepByLocation = 1,
};

// The fields of one dependency that every protocol version carries.
struct SDepSpec_v1
{
    SDepSpec_v1();
    SDepSpec_v1(const SDepSpec_v1& other);
    SDepSpec_v1& operator=(const SDepSpec_v1& other);
    virtual ~SDepSpec_v1() = default;

    // Copies at most kDepNameSize - 1 bytes and terminates.
    void SetName(const char* text);

    bool flag = false; // set in records made from a file identity
    int32_t status = DepNotSet;
    int32_t partition = -1;
    int32_t nameHash = 0; // key of the known-name table
    char name[kDepNameSize];
};

// One dependency of a file: which piano or sample it uses. The reference
// fields travel from protocol version 9.
struct SDepSpec : public SDepSpec_v1
{
    SDepSpec() = default;
    // A dependency by location on the given file.
    explicit SDepSpec(const SFileId& id);
    SDepSpec(const SDepSpec& other) = default;
    SDepSpec& operator=(const SDepSpec& other) = default;

    int32_t depType = DepByName; // the reference kind on the wire
    int32_t bank = -1;
    int32_t location = -1;
};

} // namespace Pryd::Protocol::FileTransfer
