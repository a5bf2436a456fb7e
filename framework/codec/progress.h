#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

namespace Kolm::Codec {

// The encoder's progress sink and statistics. Threads: one CProgress serves
// every stroke thread of an encode; the counts and the ratio range are kept
// under m_lock. Overrides of SetProgress and SetStatusText are called from
// stroke threads and must be safe on any thread.
class CProgress
{
public:
    static constexpr int kWidths = 15;
    static constexpr int kOrders = 8;

    CProgress();
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;
    virtual ~CProgress();

    virtual void SetProgress(double percent);
    virtual void SetStatusText(const std::string& text);

    void Reset();
    uint64_t AddCoded(uint64_t bytes);
    void AddRaw(uint64_t bytes);
    // A segment's coded blocks at once (one lock for all of them): their
    // lowest and highest ratio and their order and width counts.
    void AddBlocks(double lowest, double highest, const std::array<uint32_t, kOrders>& orders,
                   const std::array<uint32_t, kWidths>& widths);
    void GetRatioRange(double& lowest, double& highest) const;
    double CodedPercent() const;
    uint64_t RawBytes() const;
    uint64_t CodedBytes() const;
    // Count 15 and the counts of widths 1 to 15.
    int GetWidthCounts(std::array<uint32_t, kWidths>& counts) const;
    // Count 8 and the counts of orders 0 to 7.
    int GetOrderCounts(std::array<uint32_t, kOrders>& counts) const;

private:
    mutable std::mutex m_lock;
    uint64_t m_raw = 0;
    uint64_t m_coded = 0;
    double m_lowest = 4294967295.0;
    double m_highest = 0.0;
    std::array<uint32_t, kWidths> m_widths{};
    std::array<uint32_t, kOrders> m_orders{};
};

} // namespace Kolm::Codec
