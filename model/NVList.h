// The one list type of the system: a typed layer over an untyped pointer list. A list never
// owns its items; the owner frees them with FreeAll before it destroys the list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

// The pointer list's index error; callers turn it into an NVError at the edge of an operation.
class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Untyped pointer list: count and storage.
class TList {
public:
    TList() = default;
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;
    virtual ~TList() = default; // frees only the pointer storage

    int Count() const { return static_cast<int>(FItems.size()); }
    void* Items(int index) const {
        CheckIndex(index, Count() - 1);
        return FItems[static_cast<size_t>(index)];
    }
    virtual void Clear() { FItems.clear(); }
    // Lists that grow by the million give back the room they grew into once they are complete.
    void Compact() { FItems.shrink_to_fit(); }
    void Reserve(int count) { FItems.reserve(static_cast<size_t>(std::max(count, 0))); }
    // Exchanges the items of two lists, making and freeing nothing.
    void SwapItems(TList& other) noexcept { FItems.swap(other.FItems); }

protected:
    static void CheckIndex(int index, int last) {
        if (index < 0 || index > last)
            throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
    std::vector<void*> FItems;
};

template <class T> class TNVList : public TList {
public:
    virtual int Add(T* item) {
        FItems.push_back(item);
        return Count() - 1;
    }

    virtual int Remove(T* item) {
        const int index = IndexOf(item);
        if (index >= 0)
            FItems.erase(FItems.begin() + index);
        return index;
    }

    // Inserts before the index; the count itself appends.
    virtual void Insert(int index, T* item) {
        CheckIndex(index, Count());
        FItems.insert(FItems.begin() + index, item);
    }

    virtual int IndexOf(T* item) const {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i] == static_cast<void*>(item))
                return static_cast<int>(i);
        return -1;
    }

    virtual T* First() const { return Get(0); }
    virtual T* Get(int index) const { return static_cast<T*>(Items(index)); }
    virtual T* Last() const { return Get(Count() - 1); }

    // Deletes the items from the last to the first. An item's destructor may take itself out of
    // this list (bands do), so the index is clamped to the count after every deletion.
    // Not virtual: a virtual member is compiled wherever the list's vtable is, even where T is
    // incomplete, and deleting an incomplete type skips its destructor.
    void FreeAll() {
        static_assert(sizeof(T) > 0, "FreeAll needs the complete item type");
        for (int i = Count() - 1; i >= 0; --i) {
            if (i >= Count())
                i = Count() - 1;
            if (i < 0)
                break;
            delete static_cast<T*>(FItems[static_cast<size_t>(i)]);
        }
        Clear();
    }

    // Removes every item of the other list, in its order; returns the other list's count.
    virtual int RemoveList(const TList* other) {
        if (!other)
            return 0;
        for (int i = 0; i < other->Count(); ++i)
            Remove(static_cast<T*>(other->Items(i)));
        return other->Count();
    }

    T* operator[](int index) const { return Get(index); }
};

// The same list written for a pointer element type (TNVListEx<TQVPart*> holds TQVPart*).
template <class P> class TNVListEx : public TNVList<std::remove_pointer_t<P>> {
    static_assert(std::is_pointer_v<P>, "TNVListEx takes a pointer type");
};
