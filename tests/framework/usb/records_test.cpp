/*
 * Checks the small value types around USB devices: filters, device and instrument records, result
 * texts, the driver list, events and the handler chain. Each test builds its own objects and needs
 * no attached device, so the tests can run in any order. Several of them fix the values a fresh or
 * refused record holds, such as -1 for an unknown product, since other code can tell an
 * unidentified device only by these.
 */
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "framework/usb/devicefilter.h"
#include "framework/usb/eventhandlerex.h"
#include "framework/usb/instrumentinfo.h"
#include "framework/usb/usbdevicedriverlist.h"
#include "framework/usb/usbdeviceinfo.h"
#include "framework/usb/usbevent.h"
#include "framework/usb/usbresult.h"

using namespace Kolm::USB;

namespace {

// Sets just the two values that the filter rows vary; the rest stays as a new record in slot 0 has
// it.
SUSBDeviceInfo Device(int32_t productId, int32_t interfaceType)
{
    SUSBDeviceInfo d(0);
    d.SetProductId(productId);
    d.SetInterfaceType(interfaceType);
    return d;
}

} // namespace

TEST(DeviceFilter, MatchesTable)
{
    // An id of -2 in the list stands for any product, which is why product 1 matches it below.
    const int32_t anyList[] = {-2};
    // The array has one element because C++ allows no empty array; the count of 0 passed with it
    // makes the list empty.
    const int32_t noneList[] = {0};
    struct Row
    {
        const char* label;
        SDeviceFilter filter;
        int32_t product;
        int32_t type;
        bool expected;
    };
    // A list filter takes the interface type first, then the ids and their count, while the short
    // form takes one product id and then the type. The row for the too-old driver uses product 3
    // and type -1, the values that SetClassDefaults leaves for ClassGeneric.
    const Row rows[] = {
        {"main filter, listed model, main iface", SDeviceFilter::MainWindowFilter(false), 44, 0, true},
        {"main filter, first listed", SDeviceFilter::MainWindowFilter(false), 9, 0, true},
        {"main filter, unlisted model", SDeviceFilter::MainWindowFilter(false), 1, 0, false},
        {"main filter, trace iface", SDeviceFilter::MainWindowFilter(false), 9, 1, false},
        {"main filter, unidentified iface", SDeviceFilter::MainWindowFilter(false), 9, -1, false},
        {"generic, any product", SDeviceFilter::MainWindowFilter(true), 0xFFFF, 0, true},
        {"generic, too-old driver never matches", SDeviceFilter::MainWindowFilter(true), 3, -1, false},
        {"any list, product 1", SDeviceFilter(0, anyList, 1), 1, 0, true},
        {"any type accepts -1", SDeviceFilter(7, SDeviceFilter::Any), 7, -1, true},
        {"empty list accepts nothing", SDeviceFilter(0, noneList, 0), 7, 0, false},
        {"single id, other product", SDeviceFilter(7, 0), 8, 0, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Device(r.product, r.type).Matches(r.filter), r.expected) << r.label;

    // Fixes the length of the model list, so adding or removing a model means changing this number
    // too.
    EXPECT_EQ(SDeviceFilter::MainWindowFilter(false).GetProductIds().size(), 22u);
}

// A new record and one filled with class defaults mark unknown values differently: the OS version
// goes from 0 to 0xFFFF, while the interface type stays -1 in both.
TEST(DeviceInfo, NewRecordAndClassDefaults)
{
    SUSBDeviceInfo fresh(4);
    EXPECT_EQ(fresh.GetInterfaceType(), -1);
    EXPECT_EQ(fresh.GetProductId(), -1);
    EXPECT_EQ(fresh.GetOSVersion(), 0);
    EXPECT_EQ(fresh.GetSlotIndex(), 4);
    EXPECT_TRUE(fresh.GetProductName().empty());
    EXPECT_FALSE(fresh.HasEventPipe() || fresh.IsInUse() || fresh.IsDriverTooOld());

    struct Row
    {
        int cls;
        const char* product;
        const char* iface;
        int32_t productId;
        bool eventPipe;
    };
    const Row rows[] = {
        {ClassGeneric, "Morvat Generic USB Driver", "Control", 3, true},
        {ClassGenericTrace, "Morvat Generic Trace USB Driver", "Trace", 0xFFFF, true},
        {ClassRendalR2, "Vesk Rendal R2", "Control", 2, true},
        {ClassQuennel, "Vesk Quennel", "Control", 1, false},
    };
    for (const Row& r : rows) {
        SUSBDeviceInfo d(1);
        ASSERT_TRUE(d.SetClassDefaults(r.cls));
        EXPECT_EQ(d.GetProductName(), r.product);
        EXPECT_EQ(d.GetInterfaceName(), r.iface);
        EXPECT_EQ(d.GetProductId(), r.productId);
        EXPECT_EQ(d.HasEventPipe(), r.eventPipe);
        EXPECT_EQ(d.GetManufacturer(), "Morvat");
        EXPECT_EQ(d.GetSerialNumber(), "(unknown)");
        EXPECT_EQ(d.GetInterfaceText(), "(unknown)");
        EXPECT_EQ(d.GetOSVersion(), 0xFFFF);
        EXPECT_EQ(d.GetInterfaceNumber(), 0xFFFF);
        EXPECT_EQ(d.GetInterfaceType(), -1);
        EXPECT_EQ(d.GetMaxFrameSize(), 0u);
    }
    SUSBDeviceInfo bad(1);
    // ClassCount is no class itself. The refusal must leave the record as it was, with the product
    // id still -1.
    EXPECT_FALSE(bad.SetClassDefaults(ClassCount));
    EXPECT_EQ(bad.GetProductId(), -1);
}

TEST(InstrumentInfo, StartsWithoutProtocolsWhateverAnEarlierOneHeld)
{
    SUSBDeviceInfo d(2);
    d.SetClassDefaults(ClassGeneric);
    d.SetSerialNumber("X-1");
    SInstrumentInfo first(d);
    first.SetProtocolPresent(12, true);
    first.SetProtocolVersion(12, 7);
    EXPECT_TRUE(first.HasProtocol(12));
    EXPECT_EQ(first.GetProtocolVersion(12), 7);

    // The cast picks the constructor that takes a device record. Without it the copy constructor
    // would run and carry protocol 12 over from the first record.
    SInstrumentInfo second(static_cast<const SUSBDeviceInfo&>(first));
    EXPECT_EQ(second.GetSerialNumber(), "X-1");
    EXPECT_EQ(second.GetSlotIndex(), 2);
    // Ids 0 to 15 make up the table, so 16 and -1 below lie just outside it on either side.
    for (int id = 0; id < 16; ++id) {
        EXPECT_FALSE(second.HasProtocol(id));
        EXPECT_EQ(second.GetProtocolVersion(id), 0);
    }
    // Ids outside the table are refused rather than written out of bounds.
    second.SetProtocolPresent(16, true);
    second.SetProtocolVersion(-1, 3);
    EXPECT_FALSE(second.HasProtocol(16));
    EXPECT_EQ(second.GetProtocolVersion(-1), 0);
}

// The second number counts for some codes only: {2, 5} gives a fixed text, while {7, 5} has a
// description added after its prefix.
TEST(UsbResult, Texts)
{
    EXPECT_EQ(UsbResultText({0, 0}), "Success");
    EXPECT_EQ(UsbResultText({2, 5}), "Device already opened by another application");
    EXPECT_EQ(UsbResultText({5, 0}), "Unable to start an async bulk read: A read already sent out");
    EXPECT_TRUE(UsbResultText({7, 5}).StartsWith("Bulk pipe read failed: "));
    // The added part is not spelled out, as its wording can differ between systems; it just must
    // not be empty.
    EXPECT_GT(UsbResultText({7, 5}).length(), wxString("Bulk pipe read failed: ").length());
    EXPECT_EQ(UsbResultText({33, 0}), "Unknown error");
    EXPECT_EQ(UsbResultText(SUSBResult()), "Unknown result");
    // Code 20 has no text of its own and reads the same as a result that was never set.
    EXPECT_EQ(UsbResultText({20, 0}), "Unknown result");
    EXPECT_EQ(XUSBException().GetResult().code, 34);
}

TEST(DeviceDriverList, ExactPathsInOrder)
{
    namespace PU = Kolm::Platform::USB;
    CUSBDeviceDriverList list;
    list.Add({"/d/a", PU::InterfaceClassGuid[0]});
    list.Add({"/d/b", PU::InterfaceClassGuid[0]});
    list.Add({"/d/c", PU::InterfaceClassGuid[0]});
    // The entry is found by its path alone: the guid in the argument is empty and differs from the
    // one given to Add.
    list.SetGuid(list.IndexOf({"/d/b", {}}), PU::InterfaceClassGuid[2]);
    EXPECT_TRUE(list.Item(1).guid == PU::InterfaceClassGuid[2]);
    EXPECT_FALSE(list.Item(0).guid == PU::InterfaceClassGuid[0]); // set separately from Add
    EXPECT_TRUE(list.Contains("/d/c"));
    // Paths are compared as whole strings, so neither a trailing slash nor a leading part of a
    // path matches.
    EXPECT_FALSE(list.Contains("/d/c/"));
    EXPECT_FALSE(list.Contains("/d/"));
    list.Remove("/d/a");
    ASSERT_EQ(list.GetCount(), 2u);
    // Removing an entry moves the later ones down by one, so indexes taken earlier no longer hold.
    EXPECT_EQ(list.Item(0).path, "/d/b");
    // An unknown path gives 0, the same as the first entry; Contains is what tells the two apart.
    EXPECT_EQ(list.IndexOf({"/d/zz", {}}), 0u);
}

TEST(UsbEvents, IOEventCopiesItsData)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    CIOEvent ev(EVT_USB_READ, 3, -1);
    ev.SetData(buffer, 4);
    // Clone hands over a new object that the caller must delete, hence the unique_ptr.
    std::unique_ptr<wxEvent> clone(ev.Clone());
    // The source is changed after the copy: an event that had kept the pointer would now show 99
    // instead of 1.
    buffer[0] = 99;
    auto* io = static_cast<CIOEvent*>(clone.get());
    ASSERT_NE(io->GetData(), nullptr);
    EXPECT_NE(io->GetData(), ev.GetData());
    EXPECT_EQ(io->GetData()[0], 1);
    EXPECT_EQ(io->GetLength(), 4u);
    EXPECT_EQ(io->GetDeviceIndex(), 3);
    EXPECT_EQ(io->GetEventType(), EVT_USB_READ);
    EXPECT_EQ(io->GetWriteSequence(), -1);
    // No result was set on this event, so it carries 34, the same code as a default XUSBException.
    EXPECT_EQ(io->GetResult().code, 34);

    CIOEvent written(EVT_USB_WRITTEN, 0, -1);
    written.SetData(nullptr, 18); // a write completion: length without data
    EXPECT_EQ(written.GetData(), nullptr);
    EXPECT_EQ(written.GetLength(), 18u);
}

TEST(EventHandlerEx, ChainPushAndRemove)
{
    // Declared before the head that points to them, so they are still alive when it is destroyed.
    wxEvtHandler owner, a, b, c, stranger;
    Kolm::CEventHandlerEx head(-1);
    head.SetTarget(&owner);
    head.PushHandler(&a);
    head.PushHandler(&b);
    head.PushHandler(&c);
    // Newest first, the original target last.
    EXPECT_EQ(head.GetTarget(), &c);
    EXPECT_EQ(c.GetNextHandler(), &b);
    EXPECT_EQ(b.GetNextHandler(), &a);
    EXPECT_EQ(a.GetNextHandler(), &owner);
    // The chain is linked both ways, and a removal has to mend both directions.
    EXPECT_EQ(a.GetPreviousHandler(), &b);

    EXPECT_TRUE(head.RemoveHandler(&b)); // from the middle
    EXPECT_EQ(c.GetNextHandler(), &a);
    EXPECT_EQ(a.GetPreviousHandler(), &c);
    // A removed handler keeps no link into the chain, and removing it a second time is refused
    // further down.
    EXPECT_EQ(b.GetNextHandler(), nullptr);
    EXPECT_TRUE(head.RemoveHandler(&c)); // the head: its next becomes the target
    EXPECT_EQ(head.GetTarget(), &a);
    EXPECT_FALSE(head.RemoveHandler(&stranger));
    EXPECT_FALSE(head.RemoveHandler(&b));
    // With the last pushed handler gone, the target is the owner again, as it was before the first
    // push.
    EXPECT_TRUE(head.RemoveHandler(&a));
    EXPECT_EQ(head.GetTarget(), &owner);
}
