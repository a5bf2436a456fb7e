/*
 * Runs a simulated instrument at the device end of a USB link. Start checks the options, prepares
 * the store and builds the protocol objects; Publish or ServeSocket then connects the endpoint. A
 * frame from the computer enters through OnBulk and goes by way of the port to the protocols,
 * whose frames leave through SendFrame; the faults can drop, alter or delay traffic at both
 * points. Command works on the same protocols and store from the owner's thread, so both sides
 * take m_mutex. The owner's thread takes the device off the link without that lock, because the
 * endpoint's thread may be waiting for it.
 */
#include "simulator/instrument.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "shared/crc/bitstream.h"
#include "shared/crc/crc16.h"
#include "simulator/ctrlinstrument.h"
#include "simulator/fill.h"
#include "simulator/instrctrlinstrument.h"
#include "simulator/messagenames.h"
#include "simulator/midixinstrument.h"
#include "simulator/seed.h"
#include "simulator/traceinterface.h"
#include "simulator/uiinstrument.h"

namespace Sim {

namespace USB = Kolm::Platform::USB;

namespace {
uint32_t Be32(const uint8_t* p)
{
    // The cast keeps the top byte out of an int's sign bit; the bytes 00 00 01 02 give 258.
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
// Rewrites the CRC in the last two bytes, high byte first, over everything before them. The frame
// must hold at least two bytes, or the size would wrap below zero.
void PutCrc(std::vector<uint8_t>& frame)
{
    uint16_t crc = Pryd::SCRC16().Crc16Update(frame.data(), frame.size() - 2).Crc16Value();
    frame[frame.size() - 2] = uint8_t(crc >> 8);
    frame[frame.size() - 1] = uint8_t(crc);
}
} // namespace

// The faults are copied out of the options because commands change m_faults, while Reset needs the
// original set again. m_usb stays null until Start, so Identity must not be called before.
CInstrument::CInstrument(const SInstrumentOptions& options)
    : m_options(options), m_faults(options.faults), m_endpoint(*this), m_rate(options.linkRateKiB)
{}

CInstrument::~CInstrument()
{
    // The hold goes first, since a frame waiting in OnBulk would keep the endpoint's thread from
    // stopping. The lock is taken only after unpublishing, because that thread needs it to finish
    // its frame.
    DropHold();
    UnpublishInterfaces();
    if (!m_startCopy.empty())
        CStore::RemoveCopy(m_startCopy);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ft.reset();
    m_ui.reset();
    m_ctrl.reset();
    m_instrCtrl.reset();
    m_midix.reset();
    // Last, because the protocol objects were built with a plain pointer to the port.
    m_port.reset();
}

bool CInstrument::Start(std::string& error)
{
    SModelInfo model = DescribeModel(m_options.model);
    SUsbIdentity id;
    id.productId = uint16_t(m_options.model);
    id.osVersion = m_options.osVersion ? m_options.osVersion : uint16_t(model.osVersion);
    id.osBuild = m_options.osBuild;
    id.keyboardVariant = m_options.variant;
    id.maxFrameSize = m_options.maxFrameSize;
    id.interfaceType = m_options.interfaceType;
    id.product = model.productName;
    id.serial = m_options.serial;
    // Written back so that the options hold the version in use when 0 asked for the model's
    // default.
    m_options.osVersion = id.osVersion;
    m_usb.reset(new CUsbDevice(id));
    if (m_options.traceInterface)
        m_traceInterface.reset(new CTraceInterface(id));
    if (m_options.fileTransferVersion < 3 || m_options.fileTransferVersion > 10) {
        error = "the file-transfer version must be 3 to 10";
        return false;
    }
    if (m_options.maxFrameSize < 1024 || m_options.maxFrameSize > USB::MaxBulkSize) {
        error = "the maximum frame size must be 1024 to 49152 bytes";
        return false;
    }
    if (!m_options.tracePath.empty() && !m_trace.Open(m_options.tracePath, error))
        return false;
    if (m_options.storeDir.empty()) {
        error = "no store folder given";
        return false;
    }
    if (!m_store.Open(m_options.storeDir, error))
        return false;
    Kolm::Product::SCaps caps;
    caps.modelId = m_options.model;
    caps.osVersion = id.osVersion;
    caps.osBuild = id.osBuild;
    caps.fileTransferVersion = int32_t(m_options.fileTransferVersion);
    caps.keyboardVariant = id.keyboardVariant;
    SSeedOptions seed;
    seed.oldPrograms = m_options.oldPrograms;
    seed.files = m_options.files;
    // Asked once, before seeding: afterwards the store is no longer empty, and the fill below
    // still has to know that it was new.
    const bool fresh = m_store.IsEmpty();
    if (fresh ? !SeedStore(m_store, caps, seed, error) : !UpgradeStore(m_store, caps, error))
        return false;
    if (fresh && m_options.fillMB > 0 && !FillSamplePartition(m_store, uint32_t(m_options.fillMB), error))
        return false;
    // A negative version keeps the store's own, and an equal one is not written again.
    if (m_options.contentVersion >= 0 && uint32_t(m_options.contentVersion) != m_store.GetContentVersion() &&
        !m_store.SetContentVersion(uint32_t(m_options.contentVersion))) {
        error = m_store.LastError();
        return false;
    }
    if (m_options.resettable) {
        // Beside the store, so that the copy can be made of links.
        std::string copy = m_options.storeDir;
        // With a trailing slash the copy would land inside the store: "/tmp/s/" becomes "/tmp/s"
        // and then "/tmp/s.start-XXXXXX", a sibling. The size test keeps a lone "/" from becoming
        // empty.
        while (copy.size() > 1 && copy.back() == '/')
            copy.pop_back();
        copy += ".start-XXXXXX";
        // mkdtemp replaces the X's in place, so the real name is known only after the call. It is
        // kept in m_startCopy before the copy is made, so that the destructor removes the folder
        // even when KeepCopy fails.
        if (!mkdtemp(copy.data())) {
            error = "cannot keep a copy of the store: " + std::string(std::strerror(errno));
            return false;
        }
        m_startCopy = copy;
        if (!m_store.KeepCopy(m_startCopy, error))
            return false;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    MakeProtocols();
    return true;
}

// Called with m_mutex held and m_usb set. The port comes first because each protocol object takes
// its pointer, and the protocol list comes last because it is written into m_ctrl.
void CInstrument::MakeProtocols()
{
    const SUsbIdentity& id = m_usb->Identity();
    m_port.reset(new CSimPort(*this, m_options.maxFrameSize));
    m_ctrl.reset(new CCtrlInstrument(m_port.get(), id.osVersion, id.osBuild));
    m_ui.reset(new CUIInstrument(m_port.get(), *this));
    m_ft.reset(new CFileTransferInstrument(m_port.get(), m_options.fileTransferVersion, m_store, *this));
    m_ft->SetEraseRate(m_options.eraseUnitsPerSecond);
    m_instrCtrl.reset(new CInstrCtrlInstrument(m_port.get(), 3, id.product));
    m_midix.reset(new CMIDIXInstrument(m_port.get()));
    ApplyProtocolList();
}

// Must be called without m_mutex: DropHold takes it, and the endpoint's thread may need it before
// it can stop. If the store cannot be restored, the protocols stay gone and commands that need
// them answer "not started".
bool CInstrument::Reset(const std::string& dir, std::string& reply)
{
    if (m_unplugged) {
        reply = "unplugged";
        return false;
    }
    if (m_startCopy.empty()) {
        reply = "reset needs --resettable";
        return false;
    }
    // Noted before the interfaces go, so that an instrument that was not published stays off the
    // link unless a folder is given.
    const bool published = !m_endpoint.GetPath().empty();
    DropHold();
    // Off the link first: once the endpoint's thread has stopped, nothing the
    // computer sent before can reach the instrument that starts afresh.
    UnpublishInterfaces();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_midix.reset();
        m_instrCtrl.reset();
        m_ft.reset();
        m_ui.reset();
        m_ctrl.reset();
        m_port.reset();
        if (!m_store.RestoreCopy(m_startCopy, reply))
            return false;
        // Brings back a hold that DropHold has just cleared in m_faults; with both byte counts at
        // 0 it trips at the same point as after Start.
        m_faults = m_options.faults;
        m_transferBytes = 0;
        m_holdFrom = 0;
        m_unplugPending = false;
        m_trace.Clear();
        MakeProtocols();
    }
    if (published || !dir.empty()) {
        if (int err = Publish(dir.empty() ? m_publishDir : dir)) {
            reply = "cannot publish the device: " + std::string(std::strerror(err));
            return false;
        }
    }
    reply = "reset";
    return true;
}

// Carries the faults that show outside a request into m_ctrl and the endpoint, so it has to run
// again after a change to m_faults. The other faults are looked up when they are needed. Needs
// m_mutex and a built m_ctrl.
void CInstrument::ApplyProtocolList()
{
    m_ctrl->SetProtocol(6, m_faults.noUI ? -1 : 1);
    m_ctrl->SetProtocol(12, m_faults.noFileTransfer ? -1 : int(m_options.fileTransferVersion));
    m_ctrl->SetProtocol(10, 3);
    m_ctrl->SetProtocol(13, 0);
    m_endpoint.SetRefuseOpens(m_faults.inUse);
}

// Returns 0 or an error number. The folder is remembered so that Reset can publish there again
// when it is given none.
int CInstrument::Publish(const std::string& dirIn)
{
    std::string dir = dirIn.empty() ? USB::DeviceDirectory() : dirIn;
    m_publishDir = dir;
    const SUsbIdentity& id = m_usb->Identity();
    int err = m_endpoint.Publish(dir, USB::DeviceInterfaceName(USB::ClassGeneric, id.serial, id.interfaceNumber));
    // Both interfaces or neither: if the trace interface fails, its error replaces the 0 and the
    // main interface is withdrawn.
    if (err == 0 && m_traceInterface && (err = m_traceInterface->Publish(dir)) != 0)
        m_endpoint.Unpublish();
    return err;
}

std::string CInstrument::GetTracePath() const
{
    return m_traceInterface ? m_traceInterface->GetPath() : std::string();
}

int CInstrument::ServeSocket(int fd)
{
    return m_endpoint.ServeSocket(fd);
}

void CInstrument::SetFaults(const SFaults& faults)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
    // The hold limit counts from here: with 5000 bytes already passed, a limit of 1000 trips at
    // 6000. Before Start there is no m_ctrl, and the faults are just stored for MakeProtocols.
    m_holdFrom = m_transferBytes;
    if (m_ctrl)
        ApplyProtocolList();
}

// This and the two getters below lock because the endpoint's thread may be changing the UI state;
// before Start they give 0, an empty text and -1.
int CInstrument::UIDepth()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ui ? m_ui->GetDepth() : 0;
}

std::string CInstrument::UIText()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ui ? m_ui->GetText() : std::string();
}

int CInstrument::UIProgress()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ui ? m_ui->GetProgress() : -1;
}

void CInstrument::Unplug()
{
    // Set before the hold ends, so that the frame let go in OnBulk finds the device unplugged and
    // is dropped instead of handled.
    m_unplugged = true;
    // A held frame would keep the endpoint's thread from ever stopping.
    ReleaseHold();
    UnpublishInterfaces();
}

// Clears the limit before releasing, or a frame still being handled could reach it and start a new
// hold afterwards. Must not be called with m_mutex held, as the mutex is not recursive.
void CInstrument::DropHold()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults.holdAfterBytes = -1;
    }
    ReleaseHold();
}

void CInstrument::ReleaseHold()
{
    {
        // Changed under the mutex that the waiter checks with, so the wake-up cannot fall between
        // its check and its sleep.
        std::lock_guard<std::mutex> lock(m_holdMutex);
        m_holding = false;
    }
    m_released.notify_all();
}

// Returns 0 or an error number. The two faults are copied under the lock and the answer is made
// without it.
int CInstrument::OnControl(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize, std::vector<uint8_t>& out)
{
    bool oldDriver, partial;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        oldDriver = m_faults.oldDriver;
        partial = m_faults.partialId;
    }
    if (code == USB::IoctlDriverId && oldDriver) {
        static const char kOld[] = "MORVAUSB 1.0";
        // The text goes out without its closing zero byte, 12 bytes in all.
        out.assign(kOld, kOld + sizeof kOld - 1);
        return 0;
    }
    // Just this one vendor request fails, with the error a stalled USB request gives; the others
    // are still answered by m_usb.
    if (partial && code == USB::IoctlControlTransfer && inSize == 8 && in[0] == USB::RequestTypeVendorInterface &&
        in[1] == USB::VendorInterfaceText)
        return EPIPE;
    return m_usb->Answer(code, in, inSize, outSize, out);
}

void CInstrument::OnOpened(USB::EOpenMode) {}

void CInstrument::OnClosed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The computer went away: what it was writing will never be finished.
    if (m_ft)
        m_ft->EndSession();
}

void CInstrument::OnBulk(const uint8_t* frame, size_t size)
{
    {
        // Held: the frame is not taken, as a device that stalls its endpoint.
        std::unique_lock<std::mutex> lock(m_holdMutex);
        // Waits without m_mutex, so that the release command can take that lock and end the hold.
        m_released.wait(lock, [this] { return !m_holding || m_unplugged; });
    }
    m_rate.Take(size);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked after the waits above, during which the device may have been unplugged or its
    // protocols taken down by Reset.
    if (m_unplugged || !m_port)
        return;
    // The fields read end at byte 16. A shorter frame gets no name, so no fault chosen by name
    // applies to it.
    std::string name = size >= 16 ? MessageName(int(Be32(frame + 4)), Be32(frame + 12)) : std::string();
    if (!name.empty() && m_faults.silence.count(name)) {
        m_trace.Log(true, frame, size, "silenced");
        return;
    }
    m_trace.Log(true, frame, size);
    if (!name.empty() && m_faults.unplugOn.count(name)) {
        // The request takes effect but its reply never leaves: the cable
        // went between the two.
        m_unplugged = true;
        m_unplugPending = true;
    }
    // Tells SendFrame which request is being answered. Cleared after Receive, so that frames sent
    // by a command, such as a stroke, do not pick up faults meant for a reply.
    m_current = name;
    Pryd::CBitStreamI in(frame, int(size * 8));
    uint32_t result = m_port->Receive(in);
    m_current.clear();
    if (result != 0)
        m_trace.Log(true, frame, size, "refused by the frame layer");
    // erase both tests and removes the name, so the fault works once. The request has been handled
    // by now; the hold stops the next frame.
    if (!name.empty() && m_faults.holdOn.erase(name))
        BeginHold();
    if (m_unplugPending)
        FinishUnplug();
}

// Runs with m_mutex held, by OnBulk or Command. Faults alter a copy, and the trace shows the bytes
// as altered. When both reply faults name the request, the bad CRC wins.
bool CInstrument::SendFrame(const uint8_t* frame, size_t size)
{
    if (m_unplugged)
        return false;
    std::vector<uint8_t> copy;
    const char* note = nullptr;
    if (!m_current.empty() && m_faults.badCrc.count(m_current)) {
        copy.assign(frame, frame + size);
        // Flips each bit of the CRC's low byte, so it cannot match: 0x3C becomes 0xC3.
        copy[size - 1] ^= 0xFF;
        note = "bad crc";
    } else if (!m_current.empty() && m_faults.unexpected.count(m_current) && size >= 18) {
        int64_t other = UnexpectedReplyId(int(Be32(frame + 4)), Be32(frame + 12));
        if (other >= 0) {
            copy.assign(frame, frame + size);
            PutBe32(copy.data() + 12, uint32_t(other));
            // The CRC is made to fit the new id, so the frame is wrong in its id and not in its
            // checksum. 18 bytes are the 16 read above plus the CRC.
            PutCrc(copy);
            note = "unexpected reply";
        }
    }
    if (!copy.empty()) {
        frame = copy.data();
        size = copy.size();
    }
    m_trace.Log(false, frame, size, note);
    m_rate.Take(size);
    return m_endpoint.SendBulk(frame, size) == 0;
}

// Gives 0 when no failure is set for the request, so a status of 0 in the map has no effect.
uint32_t CInstrument::ForcedStatus(const char* requestName)
{
    auto it = m_faults.fail.find(requestName);
    return it == m_faults.fail.end() ? 0 : it->second;
}

int64_t CInstrument::EraseExtraUnits()
{
    return m_faults.eraseExtraUnits;
}

void CInstrument::CountTransferBytes(size_t bytes)
{
    m_transferBytes += bytes;
    // Compares the total since Start or the last reset, not since the fault was set: a limit of
    // 1000 given after 5000 bytes trips at the next count. A negative limit is off.
    if (m_faults.unplugAfterBytes >= 0 && m_transferBytes >= uint64_t(m_faults.unplugAfterBytes)) {
        // Nothing more leaves; the socket goes once the request is handled.
        m_unplugged = true;
        m_unplugPending = true;
    }
    if (m_faults.holdAfterBytes >= 0 && m_transferBytes - m_holdFrom >= uint64_t(m_faults.holdAfterBytes)) {
        // Once: the frames after this one wait until released.
        m_faults.holdAfterBytes = -1;
        BeginHold();
    }
}

// Takes m_holdMutex inside m_mutex. OnBulk lets go of m_holdMutex before it locks m_mutex, so the
// two are not taken in opposite orders.
void CInstrument::BeginHold()
{
    m_trace.Note("held");
    std::lock_guard<std::mutex> lock(m_holdMutex);
    m_holding = true;
}

void CInstrument::UnpublishInterfaces()
{
    // The trace interface goes first: whoever sees the main interface gone
    // finds nothing left of the device.
    if (m_traceInterface)
        m_traceInterface->Unpublish();
    m_endpoint.Unpublish();
}

void CInstrument::FinishUnplug()
{
    m_unplugPending = false;
    UnpublishInterfaces();
}

bool CInstrument::Command(const std::string& line, std::string& reply)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    reply.clear();
    if (cmd.empty())
        return true;
    // unplug and reset come before the lock below because they stop the endpoint's thread, which
    // may be waiting for m_mutex.
    if (cmd == "unplug") {
        Unplug();
        reply = "unplugged";
        return true;
    }
    if (cmd == "reset") {
        std::string dir;
        in >> dir;
        return Reset(dir, reply);
    }
    if (cmd == "link-rate") {
        double kib = -1;
        in >> kib;
        // Written as a negation so that a NaN is refused as well.
        if (in.fail() || !(kib >= 0)) {
            reply = "usage: link-rate KIB_PER_S (0 or more)";
            return false;
        }
        // Needs no m_mutex: CLinkRate has its own lock, and SendFrame may hold m_mutex for as long
        // as a slow link takes.
        m_rate.SetRate(kib);
        reply = "link rate set";
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ft) {
        reply = "not started";
        return false;
    }
    if (cmd == "change-file" || cmd == "change-bank" || cmd == "change-partition") {
        // Each command reads just the numbers it needs, so a missing one shows up as a failed
        // read.
        int p = -1, b = -1, l = -1;
        in >> p;
        if (cmd != "change-partition")
            in >> b;
        if (cmd == "change-file")
            in >> l;
        if (in.fail()) {
            reply = "usage: change-file P B L | change-bank P B | change-partition P";
            return false;
        }
        bool ok = cmd == "change-file" ? m_ft->PanelChangeFile(p, b, l)
            : cmd == "change-bank"     ? m_ft->PanelChangeBank(p, b)
                                       : m_ft->PanelChangePartition(p);
        reply =
            ok ? (m_ft->IsInvalidationEnabled(p) ? "changed, notice sent" : "changed") : "no such file or partition";
        return ok;
    }
    if (cmd == "fault") {
        std::string spec;
        in >> spec;
        if (!m_faults.Add(spec, reply))
            return false;
        // A hold counts from its command.
        if (spec.compare(0, 11, "hold-after:") == 0)
            m_holdFrom = m_transferBytes;
        ApplyProtocolList();
        reply = "fault set";
        return true;
    }
    if (cmd == "release") {
        // Also drops a hold not reached yet. DropHold cannot be used here, since m_mutex is
        // already held.
        m_faults.holdAfterBytes = -1;
        ReleaseHold();
        reply = "released";
        return true;
    }
    if (cmd == "clear-faults") {
        // Back to no faults, not to those of the options, and a hold already begun goes on until
        // release.
        m_faults = SFaults();
        ApplyProtocolList();
        reply = "faults cleared";
        return true;
    }
    if (cmd == "stroke" || cmd == "note") {
        int key = -1, velocity = -1;
        in >> key >> velocity;
        if (in.fail() || key < 0 || key > 127 || velocity < 0 || velocity > 127) {
            reply = "usage: " + cmd + " KEY VELOCITY";
            return false;
        }
        // A velocity of 0 sends a note-off: "note 60 0" calls Note with false.
        bool sent = cmd == "stroke" ? m_instrCtrl->Stroke(key, velocity)
                                    : m_midix->Note(velocity > 0, 0, uint32_t(key), uint32_t(velocity));
        reply = sent ? "sent" : "not switched on by the computer";
        return sent;
    }
    if (cmd == "status") {
        std::ostringstream o;
        for (size_t i = 0; i < m_store.PartitionCount(); ++i) {
            const SStoredPartition& p = *m_store.GetPartition(int(i));
            o << i << " " << p.name << ": " << p.files.size() << " files, " << p.UsedUnits() << " used, "
              << p.FreeUnits() << " free, " << p.deletedUnits << " deleted units of " << p.unitSize << " bytes\n";
        }
        reply = o.str();
        return true;
    }
    reply = "unknown command \"" + cmd + "\"";
    return false;
}

} // namespace Sim
