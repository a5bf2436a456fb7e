#pragma once

namespace Kolm::Zip {

// Progress and cancel of one archive job. Called on the calling (user
// interface) thread after every chunk; knows nothing of gauges or dialogs.
class IZip
{
public:
    // `percent` is the share of all bytes done so far, 0 to 100; returning
    // true asks to cancel.
    virtual bool OnZipProgress(double percent) = 0;

protected:
    // Never deleted through this interface.
    ~IZip() = default;
};

} // namespace Kolm::Zip
