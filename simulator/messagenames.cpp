/*
 * Translates message numbers into names for the trace and checks the names that fault settings
 * use. Each protocol has a table in which a message's position is its number, and kProtocols ties
 * the tables to protocol numbers and prefixes. MessageName and IsMessageName both go through
 * kProtocols, so they agree on spelling. UnexpectedReplyId does not use the tables and has message
 * numbers of its own, which must be kept in step with them.
 */
#include "simulator/messagenames.h"

#include "shared/protocol/filetransfer/catalogue.h"

namespace Sim {

namespace {

// The id is dropped and only the order counts, so the catalogue has to list its messages from 0
// upwards without gaps for the lookup by position to be right.
#define ORVANNE_SIM_NAME(id, name) "C" #name,
const char* const kFileTransfer[] = {ORVANNE_FT_CATALOGUE(ORVANNE_SIM_NAME)};
#undef ORVANNE_SIM_NAME

const char* const kCtrl[] = {"CQryVersion", "CRpyVersion",     "CQryProtocol",    "CRpyProtocol",  "CReqReboot",
                             "CReqBoot",    "CQryVersionSpec", "CRpyVersionSpec", "CReqSetSerial", "CAckSetSerial"};
const char* const kUI[] = {"CReqBegin", "CAckBegin", "CReqEnd",  "CAckEnd",
                           "CQryInfo",  "CRpyInfo",  "CReqText", "CReqProgress"};
const char* const kInstrCtrl[] = {
    "CReqSetInstr",        "CAckSetInstr",      "CQryGetInstr",        "CRpyGetInstr",        "CReqSetInstrParam",
    "CAckSetInstrParam",   "CQryGetInstrParam", "CRpyGetInstrParam",   "CReqSetNoteParam",    "CAckSetNoteParam",
    "CQryGetNoteParam",    "CRpyGetNoteParam",  "CReqSetNoteParamMap", "CAckSetNoteParamMap", "CQryGetNoteParamMap",
    "CRpyGetNoteParamMap", "CReqStrokeEnable",  "CAckStrokeEnable"};
const char* const kMIDIX[] = {"CReqUpstreamEnable", "CAckUpstreamEnable", "CNoteOn",     "CReqNoteOn",
                              "CAckNoteOn",         "CNoteOff",           "CReqNoteOff", "CAckNoteOff"};

struct SProtocolNames
{
    int id;
    const char* prefix;
    const char* const* names;
    uint32_t count;
};

// Taking the array by reference gets its length at compile time; a plain pointer is refused, so a
// count cannot silently be wrong.
template <size_t N> constexpr uint32_t Count(const char* const (&)[N])
{
    return uint32_t(N);
}

const SProtocolNames kProtocols[] = {
    {12, "", kFileTransfer, Count(kFileTransfer)},
    {7, "Ctrl.", kCtrl, Count(kCtrl)},
    {6, "UI.", kUI, Count(kUI)},
    {10, "InstrCtrl.", kInstrCtrl, Count(kInstrCtrl)},
    {13, "MIDIX.", kMIDIX, Count(kMIDIX)},
};

} // namespace

std::string MessageName(int protocol, uint32_t message)
{
    for (const auto& p : kProtocols) {
        if (p.id != protocol)
            continue;
        // Number 256 lies far beyond the 18 names of this table, so it is answered before the
        // range check would return "".
        if (protocol == 10 && message == 256)
            return "InstrCtrl.CStroke";
        return message < p.count ? std::string(p.prefix) + p.names[message] : std::string();
    }
    return std::string();
}

bool IsMessageName(const std::string& name)
{
    for (const auto& p : kProtocols)
        for (uint32_t i = 0; i < p.count; ++i)
            if (name == std::string(p.prefix) + p.names[i])
                return true;
    return false;
}

// `message` is the reply being replaced, not the request. The second number is used only when the
// first would be that same reply: for protocol 7, reply 1 becomes 9, but 9 becomes 1.
int64_t UnexpectedReplyId(int protocol, uint32_t message)
{
    switch (protocol) {
    case 12: return message == 27 ? 58 : 27; // CAckFileSwap, or CAckReset for a swap
    case 7: return message == 9 ? 1 : 9;     // CAckSetSerial, or CRpyVersion
    case 6: return message == 3 ? 1 : 3;     // CAckEnd, or CAckBegin
    case 10: return message == 1 ? 5 : 1;    // CAckSetInstr, or CAckSetInstrParam
    case 13: return message == 4 ? 8 : 4;    // CAckNoteOn, or CAckNoteOff
    default: return -1;
    }
}

} // namespace Sim
