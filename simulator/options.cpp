#include "simulator/options.h"

#include <cmath>
#include <cstdlib>

namespace Sim {

namespace {

// Reads a whole number from lo to hi, both included. out may be overwritten even when the result
// is false, so callers must not use it then.
bool ToLong(const std::string& text, long long lo, long long hi, long long& out)
{
    // Without this test an empty text would pass as 0, because strtoll would stop at once on the
    // terminating zero.
    if (text.empty())
        return false;
    char* end = nullptr;
    // Base 0 takes the notation from the prefix: "43" and "0x2B" are the same number, but "010" is
    // octal and gives 8. A number too large for long long comes back as the largest one, which the
    // range check refuses for the limits used here.
    out = std::strtoll(text.c_str(), &end, 0);
    // The end must be reached, so "12x" is refused rather than read as 12.
    return *end == 0 && out >= lo && out <= hi;
}

// The same for a fraction, with a lower limit only. strtod also accepts "inf" and "nan", hence the
// isfinite test.
bool ToDouble(const std::string& text, double lo, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == 0 && std::isfinite(out) && out >= lo;
}

} // namespace

// The pieces are joined into one string at compile time, so each line needs its own \n. The ranges
// given here are written out again in ParseCommandLine; change both together.
std::string HelpText()
{
    return "Usage: orvanne-sim [options]\n"
           "A simulated Vesk instrument on the virtual USB link. It appears in the device\n"
           "directory while it runs and keeps its sounds in a store folder.\n"
           "\n"
           "  --model ID            model id (USB product id) of the instrument (default 43)\n"
           "  --os VERSION          OS version, as 1.30 or 130 (default: the oldest the\n"
           "                        program supports for the model)\n"
           "  --build N             OS build number (default 1)\n"
           "  --variant N           keyboard variant (default 0)\n"
           "  --ft-version N        file-transfer protocol version, 3 to 10 (default 10)\n"
           "  --store DIR           the instrument's store folder (required); a new one is\n"
           "                        filled with the model's partitions and some content\n"
           "  --serial TEXT         serial number (default SIM0001)\n"
           "  --link-rate KIB_PER_S link speed in KiB/s, 0 = unlimited (default 0)\n"
           "  --trace FILE          log every frame, both ways, to FILE\n"
           "  --device-dir DIR      publish in DIR instead of the default device directory\n"
           "  --max-frame BYTES     largest frame, 1024 to 49152 (default 49152)\n"
           "  --interface-type N    interface type the main interface reports: 0 main,\n"
           "                        1 trace, 2 DSP monitor, other numbers unknown\n"
           "                        (default 0)\n"
           "  --trace-interface     also publish the instrument's trace interface\n"
           "                        (interface 1, type 1)\n"
           "  --erase-rate UNITS    erase speed in units per second (default 2000)\n"
           "  --content-version N   the content version the instrument reports, kept in\n"
           "                        the store (default: the store's; a new one reports\n"
           "                        the lowest its product takes)\n"
           "  --old-programs        a new store also holds programs that need conversion\n"
           "  --files N             a new store holds N files spread over its partitions\n"
           "                        and banks (for scale tests), 0 to 1000000\n"
           "  --fill-mb N           a new store also holds N MiB of long sample files in\n"
           "                        its first sample partition (for benchmarks), 0 to 4096\n"
           "  --resettable          keep a copy of the store as it starts (beside it), for\n"
           "                        the command reset\n"
           "  --fault SPEC          inject a fault; may be repeated:\n"
           "      fail:MESSAGE[=STATUS]  the reply to MESSAGE carries a failure status\n"
           "      silence:MESSAGE        MESSAGE gets no reply\n"
           "      bad-crc:MESSAGE        the reply to MESSAGE has a bad CRC\n"
           "      unexpected:MESSAGE     a reply of another kind answers MESSAGE\n"
           "      unplug-on:MESSAGE      MESSAGE is handled, then unplug before its reply\n"
           "      hold-on:MESSAGE        MESSAGE is handled and answered, then take no more\n"
           "                             frames until the command release (once)\n"
           "      unplug-after:BYTES     unplug once BYTES of file content were transferred\n"
           "      hold-after:BYTES       once BYTES of file content were transferred since\n"
           "                             the fault was set, take no more frames until the\n"
           "                             command release\n"
           "                             (what the computer sends waits in the link;\n"
           "                             the trace notes \"held\")\n"
           "      erase-extra:UNITS      a clean reclaims UNITS more deleted units than asked\n"
           "                             (as far as there are), fewer when UNITS is negative\n"
           "      in-use                 refuse every open (held by another application)\n"
           "      no-file-transfer       protocol list without the file-transfer protocol\n"
           "      no-ui                  protocol list without the UI protocol\n"
           "      old-driver             a driver identification that begins with MORVAUSB\n"
           "      partial-id             vendor request 6 fails: identification stays partial\n"
           "    MESSAGE is a file-transfer message class (CReqFileDelete, CQryPartList, ...)\n"
           "    or one of another protocol with its prefix (Ctrl.CQryProtocol, UI.CReqBegin).\n"
           "  --help                show this text\n"
           "\n"
           "While it runs it reads commands from its standard input, one per line:\n"
           "  change-file P B L     the file at partition P, bank B, location L was changed\n"
           "                        on the panel\n"
           "  change-bank P B       bank B of partition P was changed on the panel\n"
           "  change-partition P    a new sound was saved into partition P on the panel\n"
           "  fault SPEC            inject a fault (as --fault); clear-faults removes all\n"
           "  release               take frames again after a hold (a hold-after not\n"
           "                        reached yet is dropped)\n"
           "  link-rate KIB_PER_S   change the link speed (as --link-rate)\n"
           "  stroke KEY VEL        a key stroke (sent when stroke reports are on)\n"
           "  note KEY VEL          a played note (sent when upstream notes are on)\n"
           "  status                partitions with their files and units\n"
           "  reset [DIR]           (with --resettable) unplug, bring the store back to\n"
           "                        its start, the faults to the options', empty the\n"
           "                        trace, and plug in again (in device directory DIR)\n"
           "  unplug                unplug and end\n"
           "SIGINT and SIGTERM unplug and end as well.\n";
}

bool ParseCommandLine(const std::vector<std::string>& args, SCommandLine& out, std::string& error)
{
    SInstrumentOptions& o = out.instrument;
    // Only the model gets its default here; the other options keep what SInstrumentOptions starts
    // with.
    o.model = 43;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so a bad argument next to --help is still reported as an
            // error instead of the help being shown.
            out.help = true;
            continue;
        }
        if (a == "--trace-interface") {
            o.traceInterface = true;
            continue;
        }
        if (a == "--old-programs") {
            o.oldPrograms = true;
            continue;
        }
        if (a == "--resettable") {
            o.resettable = true;
            continue;
        }
        // Values are consumed together with their option further down, so a word without "--" at
        // this point belongs to nothing.
        if (a.compare(0, 2, "--") != 0) {
            error = "unexpected argument \"" + a + "\"";
            return false;
        }
        std::string name = a, value;
        // Only the first "=" separates, so a value may contain more of them:
        // "--fault=fail:CReqFileDelete=3" gives the name "--fault" and the value
        // "fail:CReqFileDelete=3".
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, even one that starts with "--";
            // the ++i keeps the loop from reading it again as an option.
            value = args[++i];
        } else {
            error = a + " needs a value";
            return false;
        }
        long long n = 0;
        double d = 0;
        if (name == "--model") {
            // The comma form sets error first and then returns false; the options below use it
            // too.
            if (!ToLong(value, 0, 0xFFFF, n))
                return error = "--model needs a model id from 0 to 65535", false;
            o.model = int(n);
        } else if (name == "--os") {
            // The dot decides how the number is read: "1.30" is multiplied by 100 and gives 130,
            // while "130" is taken as it is. A plain "2" therefore means version 0.02, not 2.00.
            if (value.find('.') != std::string::npos) {
                // 655.35 would become 65535. Stopping below it makes 655.34, stored as 65534, the
                // highest two-decimal version, the same limit as in the form without a dot.
                if (!ToDouble(value, 0, d) || d >= 655.35)
                    return error = "--os needs a version such as 1.30", false;
                // Rounded, because many fractions have no exact binary form: 1.15 * 100 comes out
                // just below 115, and a plain cast would make it 114.
                o.osVersion = uint16_t(std::lround(d * 100));
            } else {
                if (!ToLong(value, 1, 0xFFFE, n))
                    return error = "--os needs a version such as 1.30 or 130", false;
                o.osVersion = uint16_t(n);
            }
        } else if (name == "--build") {
            // 65535 would fit the 16-bit field but is refused, as it is for the OS version and the
            // variant.
            if (!ToLong(value, 0, 0xFFFE, n))
                return error = "--build needs a number from 0 to 65534", false;
            o.osBuild = uint16_t(n);
        } else if (name == "--variant") {
            if (!ToLong(value, 0, 0xFFFE, n))
                return error = "--variant needs a number from 0 to 65534", false;
            o.variant = uint16_t(n);
        } else if (name == "--ft-version") {
            if (!ToLong(value, 3, 10, n))
                return error = "--ft-version needs a version from 3 to 10", false;
            o.fileTransferVersion = uint32_t(n);
        } else if (name == "--store") {
            // An empty value, as from "--store=", is not refused here but by the check after the
            // loop.
            o.storeDir = value;
        } else if (name == "--serial") {
            if (value.empty())
                return error = "--serial needs a text", false;
            o.serial = value;
        } else if (name == "--link-rate") {
            // 0 is a valid value and stands for an unlimited link, so the lower limit is included.
            if (!ToDouble(value, 0, d))
                return error = "--link-rate needs KiB per second, 0 or more", false;
            o.linkRateKiB = d;
        } else if (name == "--trace") {
            o.tracePath = value;
        } else if (name == "--device-dir") {
            // Kept outside the instrument's options because main passes it to Publish. An empty
            // value selects the default directory again.
            out.deviceDir = value;
        } else if (name == "--max-frame") {
            if (!ToLong(value, 1024, 0xC000, n))
                return error = "--max-frame needs a size from 1024 to 49152", false;
            // Reached only by the form with "=", such as "--resettable=1"; the bare words were
            // handled at the top of the loop. Without this branch the message would wrongly call
            // them unknown.
            o.maxFrameSize = uint32_t(n);
        } else if (name == "--trace-interface" || name == "--old-programs" || name == "--resettable") {
            return error = name + " takes no value", false;
        } else if (name == "--content-version") {
            if (!ToLong(value, 0, 0xFFFFFFFF, n))
                return error = "--content-version needs a number from 0 to 4294967295", false;
            o.contentVersion = n;
        } else if (name == "--files") {
            if (!ToLong(value, 0, 1000000, n))
                return error = "--files needs a number from 0 to 1000000", false;
            o.files = int(n);
        } else if (name == "--fill-mb") {
            if (!ToLong(value, 0, 4096, n))
                return error = "--fill-mb needs a number from 0 to 4096", false;
            o.fillMB = int(n);
        } else if (name == "--interface-type") {
            if (!ToLong(value, 0, 0xFFFF, n))
                return error = "--interface-type needs a number from 0 to 65535", false;
            o.interfaceType = uint16_t(n);
        } else if (name == "--erase-rate") {
            // The limit of 0.001 keeps out 0 and also smaller fractions such as 0.0005.
            if (!ToDouble(value, 0.001, d))
                return error = "--erase-rate needs units per second above 0", false;
            o.eraseUnitsPerSecond = d;
        } else if (name == "--fault") {
            // Add checks the text and gives the reason itself, so error is passed straight
            // through.
            if (!o.faults.Add(value, error))
                return false;
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    // Checked after the loop because --store may stand anywhere on the line. A request for help
    // needs no store.
    if (!out.help && o.storeDir.empty()) {
        error = "--store DIR is required";
        return false;
    }
    return true;
}

} // namespace Sim
