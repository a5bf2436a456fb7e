/*
 * Answers USB requests from a fixed identity, without keeping any state between calls. Answer
 * takes the driver's request codes; one of them carries an 8-byte setup packet, which
 * ControlTransfer unpacks and sorts into descriptor, device and interface requests. Answers are
 * built in the caller's vector and cut to the length asked for. An error code is returned for
 * whatever is not recognised.
 */
#include "simulator/usbdevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/usb/driver.h"

namespace Sim {

namespace USB = Kolm::Platform::USB;

namespace {
// The device descriptor, the driver's index requests and StringDescriptor share these indices, so
// a string is found under the number that was announced for it.
enum : uint8_t { StrManufacturer = 1, StrProduct = 2, StrSerial = 3, StrInterface = 4 };

// Low byte first, as USB sends its words: 0x0200 becomes 00 02.
void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
} // namespace

// Leaves out empty for an unknown index, which ControlTransfer turns into EPIPE. An empty text is
// not an error: it still gives the two header bytes.
void CUsbDevice::StringDescriptor(int index, std::vector<uint8_t>& out) const
{
    out.clear();
    if (index == 0) { // the language list: US English only
        out = {4, 3, 0x09, 0x04};
        return;
    }
    const std::string* text = nullptr;
    switch (index) {
    case StrManufacturer: text = &m_id.manufacturer; break;
    case StrProduct: text = &m_id.product; break;
    case StrSerial: text = &m_id.serial; break;
    case StrInterface: text = &m_id.interfaceName; break;
    default: return;
    }
    // The length must fit in one byte: 126 characters give 2 + 2 * 126 = 254, while 127 would give
    // 256 and wrap to 0.
    size_t chars = std::min<size_t>(text->size(), 126);
    out.push_back(uint8_t(2 + 2 * chars));
    out.push_back(3);
    // The cast to uint8_t keeps a character of 0x80 or more from being sign-extended into a code
    // unit such as 0xFFE9.
    for (size_t i = 0; i < chars; ++i)
        Put16(out, uint8_t((*text)[i])); // 8-bit text as UTF-16 code units
}

int CUsbDevice::ControlTransfer(const uint8_t raw[8], std::vector<uint8_t>& out) const
{
    USB::SSetupPacket s = USB::SSetupPacket::Unpack(raw);
    out.clear();
    if (s.requestType == USB::RequestTypeStandard && s.request == USB::RequestGetDescriptor) {
        uint8_t kind = uint8_t(s.value >> 8), index = uint8_t(s.value);
        if (kind == 1 && index == 0) {
            // The first byte is the descriptor's total length, so it must match the 18 bytes
            // pushed here.
            out = {18, 1};
            Put16(out, 0x0200);  // USB 2.0
            out.push_back(0xFF); // vendor-specific class
            out.push_back(0);
            out.push_back(0);
            out.push_back(64);
            Put16(out, m_id.vendorId);
            Put16(out, m_id.productId);
            Put16(out, m_id.osVersion); // bcdDevice
            out.push_back(StrManufacturer);
            out.push_back(StrProduct);
            out.push_back(StrSerial);
            out.push_back(1);
        } else if (kind == 3) {
            // Index 0 is exempt from the language check because the host reads the language list
            // before it can name a language.
            if (index != 0 && s.index != 0x0409)
                return EPIPE;
            StringDescriptor(index, out);
            if (out.empty())
                return EPIPE;
        } else {
            return EPIPE;
        }
    } else if (s.requestType == USB::RequestTypeVendorDevice) {
        // Pairs each request with the identity member that answers it; a further 16-bit value
        // needs only a new row.
        static const struct
        {
            uint8_t request;
            uint16_t SUsbIdentity::*word;
        } kWords[] = {
            {USB::VendorKeyboardVariant, &SUsbIdentity::keyboardVariant},
            {USB::VendorValue1, &SUsbIdentity::vendorValue1},
            {USB::VendorImageType, &SUsbIdentity::firmwareImage},
            {USB::VendorBuildType, &SUsbIdentity::buildType},
            {USB::VendorOSVersion, &SUsbIdentity::osVersion},
            {USB::VendorOSBuild, &SUsbIdentity::osBuild},
        };
        // The one 32-bit answer, sent low word first: 0xC000 becomes 00 C0 00 00.
        if (s.request == USB::VendorMaxFrameSize) {
            Put16(out, uint16_t(m_id.maxFrameSize));
            Put16(out, uint16_t(m_id.maxFrameSize >> 16));
        } else {
            const auto* entry = std::find_if(std::begin(kWords), std::end(kWords),
                                             [&](const auto& e) { return e.request == s.request; });
            if (entry == std::end(kWords))
                return EPIPE;
            Put16(out, m_id.*entry->word);
        }
    } else if (s.requestType == USB::RequestTypeVendorInterface) {
        if (s.index != m_id.interfaceNumber)
            return EPIPE;
        if (s.request == USB::VendorInterfaceType) {
            Put16(out, m_id.interfaceType);
        } else if (s.request == USB::VendorInterfaceText && !m_id.failVendorRequest6) {
            out.assign(m_id.interfaceText.begin(), m_id.interfaceText.end());
        } else {
            return EPIPE;
        }
    } else {
        return EPIPE;
    }
    // The host may ask for less than there is: with a length of 8 it gets the first 8 bytes of the
    // device descriptor, and that is no error.
    if (out.size() > s.length)
        out.resize(s.length);
    return 0;
}

int CUsbDevice::Answer(uint32_t code, const uint8_t* in, size_t inSize, size_t outSize, std::vector<uint8_t>& out) const
{
    out.clear();
    switch (code) {
    case USB::IoctlDriverId: {
        std::string id = m_id.driverId.empty() ? std::string(USB::DefaultDriverId) : m_id.driverId;
        out.assign(id.begin(), id.end());
        break;
    }
    case USB::IoctlManufacturerIndex: out = {StrManufacturer}; break;
    case USB::IoctlProductIndex: out = {StrProduct}; break;
    case USB::IoctlSerialIndex: out = {StrSerial}; break;
    case USB::IoctlInterfaceIndex: out = {StrInterface}; break;
    case USB::IoctlInterfaceNumber: Put16(out, m_id.interfaceNumber); break;
    case USB::IoctlControlTransfer:
        // ControlTransfer takes exactly one 8-byte setup packet, so the size is checked before the
        // bytes are read.
        if (inSize != 8)
            return EINVAL;
        if (int err = ControlTransfer(in, out))
            return err;
        break;
    default: return EINVAL;
    }
    // A second limit, the caller's buffer, applies to all answers, including transfers already cut
    // to the setup packet's length.
    if (out.size() > outSize)
        out.resize(outSize);
    return 0;
}

} // namespace Sim
