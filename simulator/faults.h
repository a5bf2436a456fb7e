#pragma once

// Faults a simulated instrument can be told to show. Message names are those
// of messagenames.h; a fault on a request acts on the reply to it.
//
// Spec forms (options --fault SPEC and the run-time command "fault SPEC"):
//   fail:NAME[=STATUS]   the reply carries STATUS (default 18, Internal error)
//   silence:NAME         the request gets no reply at all
//   bad-crc:NAME         the reply's CRC is wrong
//   unexpected:NAME      another reply of the protocol comes instead
//   unplug-on:NAME       the request is handled, then the device is unplugged
//                        before its reply leaves
//   hold-on:NAME         the request is handled and answered, then the
//                        instrument takes no more frames until the command
//                        "release" (once; a release leaves it armed)
//   unplug-after:BYTES   the device is unplugged once BYTES of file content
//                        have crossed the link in either direction
//   hold-after:BYTES     once BYTES more of file content have crossed the link
//                        (counted from when the fault is set), the instrument
//                        takes no more frames until the command "release":
//                        what the computer sends waits in the link (the
//                        trace has a line "TIME held" when it begins)
//   erase-extra:UNITS    a clean of deleted space reclaims UNITS more than it
//                        was asked (as far as there is deleted space), or that
//                        many fewer when UNITS is negative
//   in-use               every open is refused: another application has it
//   no-file-transfer     the protocol list leaves out the file-transfer protocol
//   no-ui                the protocol list leaves out the UI protocol
//   old-driver           the driver's identification begins with "MORVAUSB"
//   partial-id           vendor request 6 stalls: identification stays partial

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace Sim {

struct SFaults
{
    std::map<std::string, uint32_t> fail;
    std::set<std::string> silence;
    std::set<std::string> badCrc;
    std::set<std::string> unexpected;
    std::set<std::string> unplugOn;
    std::set<std::string> holdOn;
    int64_t unplugAfterBytes = -1;
    int64_t holdAfterBytes = -1;
    int64_t eraseExtraUnits = 0;
    bool inUse = false;
    bool noFileTransfer = false;
    bool noUI = false;
    bool oldDriver = false;
    bool partialId = false;

    // Adds one fault; false with a reason for a spec it does not know.
    bool Add(const std::string& spec, std::string& error);
};

} // namespace Sim
