#pragma once

namespace Kolm::FileManager::View {

// The partition page's drag state, as its lists see it.
class IParentDragDrop
{
public:
    // A drag started from one of the page's lists is running.
    virtual bool IsDragging() const = 0;
    virtual int GetDragCount() const = 0;
    virtual ~IParentDragDrop() = default;
};

} // namespace Kolm::FileManager::View
