/*
 * Defines the event type tags that the header declares, one definition each for the whole program.
 */
#include "framework/port/portusbevent.h"

namespace Kolm::Port {

wxDEFINE_EVENT(EVT_PORT_USB_OPENED, CPortUSBEvent);
wxDEFINE_EVENT(EVT_PORT_USB_CLOSED, CPortUSBEvent);
wxDEFINE_EVENT(EVT_PORT_USB_ERROR, CPortUSBEvent);
wxDEFINE_EVENT(EVT_PORT_USB_ACCESS_DENIED, CPortUSBEventEx);

} // namespace Kolm::Port
