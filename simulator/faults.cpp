/*
 * Turns one fault spec into a setting of SFaults. Add splits the spec at the first colon, then
 * tries the plain switches, the kinds that take a number and last the kinds that take a message
 * name. A refused spec leaves the settings as they were and puts the reason in error.
 */
#include "simulator/faults.h"

#include "simulator/messagenames.h"

namespace Sim {

bool SFaults::Add(const std::string& spec, std::string& error)
{
    size_t colon = spec.find(':');
    std::string kind = spec.substr(0, colon);
    std::string arg = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    if (colon == std::string::npos) {
        if (kind == "in-use")
            inUse = true;
        else if (kind == "no-file-transfer")
            noFileTransfer = true;
        else if (kind == "no-ui")
            noUI = true;
        else if (kind == "old-driver")
            oldDriver = true;
        else if (kind == "partial-id")
            partialId = true;
        else {
            error = "unknown fault \"" + spec + "\"";
            return false;
        }
        return true;
    }
    if (kind == "unplug-after" || kind == "hold-after") {
        try {
            size_t used = 0;
            long long n = std::stoll(arg, &used);
            // stoll stops at the first character it cannot use, so the length is compared too:
            // "12x" uses 2 of 3 characters and is refused. The throw lands in the same handler as
            // stoll's own exceptions.
            if (used != arg.size() || n < 0)
                throw 0;
            (kind == "unplug-after" ? unplugAfterBytes : holdAfterBytes) = n;
            return true;
        } catch (...) {
            error = kind + " needs a byte count";
            return false;
        }
    }
    if (kind == "erase-extra") {
        try {
            size_t used = 0;
            long long n = std::stoll(arg, &used);
            if (used != arg.size())
                throw 0;
            eraseExtraUnits = n;
            return true;
        } catch (...) {
            error = "erase-extra needs a number of units";
            return false;
        }
    }
    std::string name = arg;
    uint32_t status = 18;
    if (kind == "fail") {
        size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            try {
                // Base 0 takes the base from the prefix: "18" and "0x12" both give 18.
                status = uint32_t(std::stoul(arg.substr(eq + 1), nullptr, 0));
            } catch (...) {
                error = "fail needs a status number after \"=\"";
                return false;
            }
            if (status == 0) {
                error = "a failure status cannot be 0";
                return false;
            }
        }
    }
    // The name is checked before the kind, so a spec with both unknown is reported for its name.
    if (!IsMessageName(name)) {
        error = "unknown message \"" + name + "\"";
        return false;
    }
    // Setting the same name again replaces its status; the sets below ignore a repeat.
    if (kind == "fail")
        fail[name] = status;
    else if (kind == "silence")
        silence.insert(name);
    else if (kind == "unplug-on")
        unplugOn.insert(name);
    else if (kind == "hold-on")
        holdOn.insert(name);
    else if (kind == "bad-crc")
        badCrc.insert(name);
    else if (kind == "unexpected")
        unexpected.insert(name);
    else {
        error = "unknown fault \"" + kind + "\"";
        return false;
    }
    return true;
}

} // namespace Sim
