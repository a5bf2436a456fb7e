/*
 * Gathers an encode's byte totals, ratio range and block counts from several threads. Each add and
 * each query takes m_lock for itself, so one call sees consistent values, while two queries in a
 * row may fall on either side of an update.
 */
#include "framework/codec/progress.h"

namespace Kolm::Codec {

CProgress::CProgress() = default;
CProgress::~CProgress() = default;

// These do nothing, so a plain CProgress still serves to collect statistics.
void CProgress::SetProgress(double) {}
void CProgress::SetStatusText(const std::string&) {}

void CProgress::Reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_raw = 0;
    m_coded = 0;
    // The range starts inverted so that the first block's ratios replace both ends. Until then
    // GetRatioRange reports a lowest above the highest.
    m_lowest = 4294967295.0;
    m_highest = 0.0;
    m_widths.fill(0);
    m_orders.fill(0);
}

uint64_t CProgress::AddCoded(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_coded += bytes;
    // Hands back the amount just added, not the running total.
    return bytes;
}

void CProgress::AddRaw(uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_raw += bytes;
}

void CProgress::AddBlocks(double lowest, double highest, const std::array<uint32_t, kOrders>& orders,
                          const std::array<uint32_t, kWidths>& widths)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (lowest < m_lowest)
        m_lowest = lowest;
    if (highest > m_highest)
        m_highest = highest;
    for (size_t i = 0; i < orders.size(); ++i)
        m_orders[i] += orders[i];
    for (size_t i = 0; i < widths.size(); ++i)
        m_widths[i] += widths[i];
}

void CProgress::GetRatioRange(double& lowest, double& highest) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    lowest = m_lowest;
    highest = m_highest;
}

double CProgress::CodedPercent() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Both totals are read under one lock: 250 coded of 1000 raw bytes give 25.0, and no raw bytes
    // give 0.
    return m_raw == 0 ? 0.0 : static_cast<double>(m_coded) / static_cast<double>(m_raw) * 100.0;
}

uint64_t CProgress::RawBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_raw;
}

uint64_t CProgress::CodedBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_coded;
}

int CProgress::GetWidthCounts(std::array<uint32_t, kWidths>& counts) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    counts = m_widths;
    return kWidths;
}

int CProgress::GetOrderCounts(std::array<uint32_t, kOrders>& counts) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    counts = m_orders;
    return kOrders;
}

} // namespace Kolm::Codec
