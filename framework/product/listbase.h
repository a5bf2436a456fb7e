#pragma once

#include <cstddef>
#include <vector>

namespace Kolm::Product {

// An owning list of T*: the list deletes every element it holds.
template <class T> class CListBase
{
public:
    CListBase() = default;
    CListBase(const CListBase&) = delete;
    CListBase& operator=(const CListBase&) = delete;
    ~CListBase() { Clear(); }

    void Add(T* item) { m_items.push_back(item); }
    void Insert(size_t pos, T* item) { m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(pos), item); }
    // Deletes the element at pos and closes the gap.
    void Erase(size_t pos)
    {
        delete m_items[pos];
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(pos));
    }
    void Clear()
    {
        for (T* item : m_items)
            delete item;
        m_items.clear();
    }

    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    T* operator[](size_t i) const { return m_items[i]; }
    typename std::vector<T*>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T*>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<T*> m_items;
};

} // namespace Kolm::Product
