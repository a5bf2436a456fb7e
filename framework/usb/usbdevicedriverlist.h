#pragma once

#include <cstddef>
#include <vector>

#include <wx/string.h>

namespace Kolm {
namespace USB {

// One present device interface: its device path and its interface class.
struct SDeviceInterface {
  wxString path;
  int interfaceClass = -1;
};

// The device paths seen by the last scan, in the order they were added.
// Paths compare exactly.
class CUSBDeviceDriverList {
 public:
  void Add(const SDeviceInterface& item);
  // Index of the first record with an equal path; 0 when there is none.
  size_t IndexOf(const SDeviceInterface& item) const;
  void SetGuid(size_t index, int interfaceClass);
  bool Contains(const wxString& path) const;
  void Remove(const wxString& path);

  size_t GetCount() const { return m_items.size(); }
  const SDeviceInterface& Item(size_t index) const { return m_items[index]; }
  void Clear() { m_items.clear(); }

 private:
  std::vector<SDeviceInterface> m_items;
};

}  // namespace USB
}  // namespace Kolm
