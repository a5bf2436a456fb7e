#pragma once

// The virtual USB driver: the computer's side of the link to simulated
// instruments. It stands where the maker's kernel driver, the system's device
// setup functions and overlapped device I/O stand on the original platform,
// and keeps their shape so that the USB manager's logic carries over:
//
//   enumeration      EnumerateDeviceInterfaces (one call per interface class)
//   open / close     OpenDevice (exclusive; EACCES = held by another opener)
//   driver requests  DeviceIoControl with the request codes below
//   bulk I/O         ReadDevice / WriteDevice with an SOverlapped record; the
//                    completion goes to the CCompletionQueue the handle is
//                    bound to (and always to the record itself)
//   cancellation     CancelDeviceIo
//   device changes   CDeviceWatcher (devicewatcher.h)
//   event packets    RegisterEvent with a CEventObject's descriptor
//
// A device interface is a Unix SOCK_SEQPACKET socket in the device directory;
// its path is the device path. The socket carries the envelope of
// envelope.h. Error values are errno values throughout (0 = success), so
// strerror gives their text.
//
// Threads: every function may be called from any thread. A handle must not
// be closed while another thread is still inside a call on it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Kolm::Platform::USB {

// A 16-byte device-interface class identifier.
struct SGuid
{
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
bool operator==(const SGuid& a, const SGuid& b);
inline bool operator!=(const SGuid& a, const SGuid& b)
{
    return !(a == b);
}

// The four interface classes in the order in which they are enumerated.
enum EInterfaceClass : int {
    ClassGeneric = 0,      // generic driver: every current instrument
    ClassGenericTrace = 1, // generic trace driver
    ClassRendalR2 = 2,     // Vesk Rendal R2
    ClassOlderQuennel = 3, // older Vesk Quennel units
    InterfaceClassCount = 4,
    ClassUnknown = -1,
};

// The class identifier of each class, indexed by EInterfaceClass.
extern const SGuid InterfaceClassGuid[InterfaceClassCount];
// The class of an identifier; ClassUnknown for any other identifier.
EInterfaceClass InterfaceClassOf(const SGuid& guid);
// The short name that starts the socket names of a class ("generic",
// "trace", "rendal2", "quennel"); empty for ClassUnknown.
const char* InterfaceClassName(EInterfaceClass cls);

// Driver requests (DeviceIoControl codes).
enum : uint32_t {
    IoctlRegisterEvent = 0x222000,     // in: 4-byte event descriptor (CEventObject::GetFd)
    IoctlUnregisterEvent = 0x222004,   // in: the same 4 bytes
    IoctlReadEventPacket = 0x22200C,   // out: 16 bytes; returned 0 = no packet waits
    IoctlDriverId = 0x222080,          // out: up to 255 bytes of 8-bit text
    IoctlManufacturerIndex = 0x2220C0, // out: 1 byte, a string-descriptor index
    IoctlProductIndex = 0x2220C4,      // out: 1 byte
    IoctlSerialIndex = 0x2220C8,       // out: 1 byte
    IoctlInterfaceIndex = 0x2220CC,    // out: 1 byte
    IoctlInterfaceNumber = 0x2220D0,   // out: 2 bytes, little-endian
    IoctlControlTransfer = 0x222100,   // in: 8-byte setup packet; out: data stage
};

// Control transfers on the default pipe that the program makes: the request
// types (all device to host) and the requests.
enum : uint8_t {
    RequestTypeStandard = 0x80,        // standard request to the device
    RequestTypeVendorDevice = 0xC0,    // vendor request to the device
    RequestTypeVendorInterface = 0xC1, // vendor request to the interface
};
enum : uint8_t {
    RequestGetDescriptor = 6, // standard
    // Vendor requests to the device; each answers a 16-bit little-endian
    // word but VendorMaxFrameSize, which answers 32 bits.
    VendorKeyboardVariant = 0,
    VendorValue1 = 1,
    VendorImageType = 2, // 0 OS
    VendorBuildType = 3, // 0 release
    VendorOSVersion = 4, // × 100
    VendorOSBuild = 5,
    VendorMaxFrameSize = 8,
    // Vendor requests to the interface (the setup index is its number).
    VendorInterfaceText = 6, // 8-bit text
    VendorInterfaceType = 9, // 16-bit word: 0 main, 1 trace
};

enum : uint32_t {
    MaxBulkSize = 0xC000, // largest frame a read delivers or a write sends
    EventPacketSize = 16,
    MaxControlData = 4096, // largest output of one driver request
};

// The identification text the virtual driver answers by default. It does not
// begin with "MORVAUSB": an answer that does marks a driver too old for the
// other requests, which a device can be told to answer to test that path.
extern const char* const DefaultDriverId;

// Setup packet of a control transfer on the default pipe; the 16-bit fields
// are little-endian on the wire (Pack / Unpack).
struct SSetupPacket
{
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;

    void Pack(uint8_t out[8]) const;
    static SSetupPacket Unpack(const uint8_t in[8]);
};

// The device directory: $ORVANNE_DEVICE_DIR if set, else
// $XDG_RUNTIME_DIR/orvanne/devices, else /tmp/orvanne-<uid>/devices.
// Created with mode 0700 when missing; the path is returned either way.
std::string DeviceDirectory();

// The socket name of one device interface: "<class>-<serial>-<interface>",
// e.g. "generic-A1234-0". Characters of the serial other than letters,
// digits, '.' and '_' become '_'.
std::string DeviceInterfaceName(EInterfaceClass cls, const std::string& serial, int interfaceNumber);

// Paths of the present device interfaces of one class in the device
// directory `dir` (DeviceDirectory() when empty), in name order. A socket
// whose publisher has gone (its lock is no longer held) is not present.
// Returns 0, or the errno of reading the directory (a missing directory is
// an empty list, not an error).
int EnumerateDeviceInterfaces(const SGuid& cls, std::vector<std::string>& paths,
                              const std::string& dir = std::string());

enum EOpenMode : uint8_t {
    OpenReadOnly = 0, // driver requests only; writes fail with EBADF
    OpenReadWrite = 1,
};

struct SDevice; // opaque
typedef SDevice* HDevice;
constexpr HDevice InvalidDevice = nullptr;

// Opens a device interface; every open is exclusive (unshared). Returns 0,
// EACCES when the device is held by another opener (or refuses to be
// opened), ENOENT / ECONNREFUSED when it is not there, ETIMEDOUT when it does
// not answer, or another errno.
int OpenDevice(const std::string& path, EOpenMode mode, HDevice& device);
// The same on a connected socket (one end of a socket pair) whose other end
// is served by a CDeviceEndpoint; the function takes the socket over even
// when it fails.
int OpenDeviceOnSocket(int socketFd, EOpenMode mode, HDevice& device);
// Closes the handle. Pending reads and writes end with ECANCELED; their
// completions still reach the bound queue. The handle is invalid afterwards,
// and the device is free for the next opener as soon as the call returns
// (a completion thread waiting on the handle is woken to let go of it).
void CloseDevice(HDevice device);

// A driver request, completed before the call returns. `returned` is the
// number of bytes written to `out`. Returns 0 or an errno (EINVAL for an
// unknown request or bad sizes, ENODEV when the device has gone, ETIMEDOUT
// when it did not answer within 5 s, EPIPE or another errno the device end
// answered).
int DeviceIoControl(HDevice device, uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                    uint32_t& returned);

// The record of one asynchronous operation. Clear it (Reset) before each
// use; it must stay in place until the operation has completed.
struct SOverlapped
{
    SOverlapped() { Reset(); }
    SOverlapped(const SOverlapped&) = delete;
    SOverlapped& operator=(const SOverlapped&) = delete;
    void Reset()
    {
        status.store(0);
        bytes = 0;
    }
    // EINPROGRESS while pending, then 0 or the operation's errno.
    std::atomic<int> status;
    uint32_t bytes;
};

// Starts reading one frame of at most `size` bytes into `buffer`, which must
// stay valid until completion. Returns 0 when the read was started (the
// completion follows, even when a frame was waiting), else an errno: EBUSY
// when a read of this handle is already pending, ENODEV when the device has
// gone. A frame longer than `size` completes with EMSGSIZE and its first
// `size` bytes. A read that ends because the device went away completes with
// ENODEV and 0 bytes.
int ReadDevice(HDevice device, void* buffer, uint32_t size, SOverlapped* overlapped);

// Starts writing one frame of at most MaxBulkSize bytes. The frame is sent
// at once or copied, so the caller may reuse `data` when the call returns.
// Returns 0 when started, else an errno
// (EBADF on a read-only handle, EMSGSIZE when too large, ENODEV).
// The write completes once the device end has received the frame, as a bulk
// endpoint's does, so a writer that waits for each completion keeps at most
// one frame in the link ahead of a slow device.
// With `completedAtOnce`, a frame that the link takes within the call
// completes there, without a completion record (the overlapped holds the
// result), and *completedAtOnce says so; a frame that has to wait, or whose
// sending fails, completes through the queue as usual.
// With `deliveredAtOnce` instead, a frame that the device end receives within
// the call, the only one on its way, completes there without a completion
// record, and *deliveredAtOnce says so: its writer learns it from the call,
// not from the thread that drains the queue.
int WriteDevice(HDevice device, const void* data, uint32_t size, SOverlapped* overlapped,
                bool* completedAtOnce = nullptr, bool* deliveredAtOnce = nullptr);

// How many bytes written to the device it has not taken yet: those of the
// writes still queued here and those waiting in the link. A count that goes
// down tells that the device is taking what it was sent, however slowly.
// Returns 0 or an errno (EBADF).
int GetUntakenOutput(HDevice device, uint64_t& bytes);

// Ends every pending read and write of the handle with ECANCELED; a write
// whose frame is already in the link still reaches the device end, and one
// it has received is not recalled. Returns 0 or EBADF.
int CancelDeviceIo(HDevice device);

// The outcome of an operation: 0 with `bytes` when it succeeded, its errno
// when it failed, EINPROGRESS when it is still pending and `wait` is false.
// With `wait` it blocks until the operation completes.
int GetOverlappedResult(HDevice device, SOverlapped* overlapped, uint32_t& bytes, bool wait);

} // namespace Kolm::Platform::USB
