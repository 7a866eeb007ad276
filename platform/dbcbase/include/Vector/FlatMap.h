#pragma once

// A map kept as one array ordered by key, read like a QMap: a message's
// signals and a signal's value descriptions are many small maps that are
// filled once, as the file is read, and then only looked up and walked.
// One array each holds them in a single allocation, where a map node apiece
// cost the reader most of its allocations and its teardown.
//
// Copies share the array until one of them is changed, as QMap's do, so a
// value table repeated for many signals is held once. Walking goes in the
// order of the keys, as QMap's does; range-for visits the values.

#include <QList>
#include <QVector>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace Vector {
namespace DBC {

class Parser;

template <typename Key, typename T>
class FlatMap
{
    using Entry = std::pair<Key, T>;

public:
    class const_iterator;

    class iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using difference_type = qptrdiff;
        using value_type = T;
        using pointer = T *;
        using reference = T &;

        iterator() = default;
        const Key &key() const { return m_entry->first; }
        T &value() const { return m_entry->second; }
        T &operator*() const { return m_entry->second; }
        T *operator->() const { return &m_entry->second; }
        iterator &operator++()
        {
            ++m_entry;
            return *this;
        }
        iterator operator++(int)
        {
            iterator was = *this;
            ++m_entry;
            return was;
        }
        iterator &operator--()
        {
            --m_entry;
            return *this;
        }
        iterator operator--(int)
        {
            iterator was = *this;
            --m_entry;
            return was;
        }
        bool operator==(const iterator &o) const { return m_entry == o.m_entry; }
        bool operator!=(const iterator &o) const { return m_entry != o.m_entry; }

    private:
        friend class FlatMap;
        friend class const_iterator;
        explicit iterator(Entry *entry)
            : m_entry(entry)
        {
        }
        Entry *m_entry = nullptr;
    };

    class const_iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using difference_type = qptrdiff;
        using value_type = T;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const_iterator(const iterator &it)
            : m_entry(it.m_entry)
        {
        }
        const Key &key() const { return m_entry->first; }
        const T &value() const { return m_entry->second; }
        const T &operator*() const { return m_entry->second; }
        const T *operator->() const { return &m_entry->second; }
        const_iterator &operator++()
        {
            ++m_entry;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator was = *this;
            ++m_entry;
            return was;
        }
        const_iterator &operator--()
        {
            --m_entry;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator was = *this;
            --m_entry;
            return was;
        }
        bool operator==(const const_iterator &o) const { return m_entry == o.m_entry; }
        bool operator!=(const const_iterator &o) const { return m_entry != o.m_entry; }

    private:
        friend class FlatMap;
        explicit const_iterator(const Entry *entry)
            : m_entry(entry)
        {
        }
        const Entry *m_entry = nullptr;
    };

    FlatMap() = default;
    // Of equal keys the last stays, as inserting them one by one leaves it.
    FlatMap(std::initializer_list<std::pair<Key, T>> entries)
    {
        for (const auto &entry : entries)
            insert(entry.first, entry.second);
    }

    int size() const { return m_entries.size(); }
    int count() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool empty() const { return m_entries.isEmpty(); }

    // The non-const ones detach a shared array, as QMap's do.
    iterator begin() { return iterator(m_entries.data()); }
    iterator end() { return iterator(m_entries.data() + m_entries.size()); }
    const_iterator begin() const { return constBegin(); }
    const_iterator end() const { return constEnd(); }
    const_iterator cbegin() const { return constBegin(); }
    const_iterator cend() const { return constEnd(); }
    const_iterator constBegin() const { return const_iterator(m_entries.constData()); }
    const_iterator constEnd() const { return const_iterator(m_entries.constData() + m_entries.size()); }

    const_iterator constFind(const Key &key) const
    {
        const Entry *entry = lowerBound(m_entries.constData(), key);
        const Entry *const last = m_entries.constData() + m_entries.size();
        return const_iterator(entry != last && !(key < entry->first) ? entry : last);
    }
    const_iterator find(const Key &key) const { return constFind(key); }
    iterator find(const Key &key)
    {
        const int at = int(constFind(key).m_entry - m_entries.constData());
        return iterator(m_entries.data() + at);
    }
    bool contains(const Key &key) const { return constFind(key) != constEnd(); }
    T value(const Key &key, const T &defaultValue = T()) const
    {
        const const_iterator it = constFind(key);
        return it == constEnd() ? defaultValue : it.value();
    }

    QList<Key> keys() const
    {
        QList<Key> keys;
        keys.reserve(m_entries.size());
        for (const Entry &entry : m_entries)
            keys.append(entry.first);
        return keys;
    }
    QList<T> values() const
    {
        QList<T> values;
        values.reserve(m_entries.size());
        for (const Entry &entry : m_entries)
            values.append(entry.second);
        return values;
    }

    // Replaces the value of an equal key. Each call moves the entries after
    // its place: maps built in bulk are ordered once instead.
    iterator insert(const Key &key, T value)
    {
        Entry *entry = lowerBound(m_entries.data(), key);
        const int at = int(entry - m_entries.data());
        if (at < m_entries.size() && !(key < entry->first)) {
            entry->second = std::move(value);
            return iterator(entry);
        }
        m_entries.insert(at, Entry(key, std::move(value)));
        return iterator(m_entries.data() + at);
    }
    // The value of the key, taken out; a default value when there is none.
    T take(const Key &key)
    {
        const int at = int(constFind(key).m_entry - m_entries.constData());
        if (at == m_entries.size())
            return T();
        T taken = std::move(m_entries[at].second);
        m_entries.remove(at);
        return taken;
    }
    int remove(const Key &key)
    {
        const int at = int(constFind(key).m_entry - m_entries.constData());
        if (at == m_entries.size())
            return 0;
        m_entries.remove(at);
        return 1;
    }
    void clear() { m_entries.clear(); }

    bool operator==(const FlatMap &o) const { return m_entries == o.m_entries; }
    bool operator!=(const FlatMap &o) const { return !(*this == o); }

private:
    friend class Parser;

    template <typename E>
    E *lowerBound(E *first, const Key &key) const
    {
        return std::lower_bound(first, first + m_entries.size(), key,
                                [](const Entry &entry, const Key &k) { return entry.first < k; });
    }

    // Ordered by key, each key once.
    QVector<Entry> m_entries;
};

} // namespace DBC
} // namespace Vector
