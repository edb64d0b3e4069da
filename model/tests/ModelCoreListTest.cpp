// The typed list: never owns its items, FreeAll deletes last to first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/NVList.h"

namespace {

// Item logs its name when deleted, so the log gives the order of deletions.
struct Item {
    Item(std::string n, std::vector<std::string>* log) : name(std::move(n)), log(log) {}
    virtual ~Item() { log->push_back(name); }
    std::string name;
    std::vector<std::string>* log;
};

// An item that takes itself out of its list when deleted, as bands do.
struct SelfRemoving : Item {
    // SelfRemoving adds itself on construction and removes itself in its destructor, so the list
    // shrinks while FreeAll is deleting.
    SelfRemoving(std::string n, std::vector<std::string>* log, TNVList<Item>* list)
        : Item(std::move(n), log), list(list) {
        list->Add(this);
    }
    ~SelfRemoving() override { list->Remove(this); }
    TNVList<Item>* list;
};

TEST(ModelCoreList, FreeAllDeletesLastFirstAndPassesOverNulls) {
    std::vector<std::string> log;
    TNVList<Item> list;
    list.Add(new Item("A", &log));
    // The null entry is passed over, and A, B and C are deleted from the last down.
    list.Add(nullptr);
    list.Add(new Item("B", &log));
    list.Add(new Item("C", &log));
    list.FreeAll();
    EXPECT_EQ(log, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(list.Count(), 0);
    list.FreeAll(); // empty: only clears
    EXPECT_EQ(list.Count(), 0);
}

TEST(ModelCoreList, FreeAllCopesWithItemsThatLeaveTheListThemselves) {
    std::vector<std::string> log;
    TNVList<Item> list;
    new SelfRemoving("A", &log, &list);
    new SelfRemoving("B", &log, &list);
    new SelfRemoving("C", &log, &list);
    list.FreeAll();
    EXPECT_EQ(log, (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(list.Count(), 0);
}

TEST(ModelCoreList, DestroyingAListLeavesItsItemsAlive) {
    std::vector<std::string> log;
    // The item lives on the stack and the list holds only its address, so destroying the list
    // deletes nothing.
    Item a("A", &log);
    {
        TNVList<Item> list;
        list.Add(&a);
    }
    EXPECT_TRUE(log.empty());
}

TEST(ModelCoreList, RemoveInsertAndIndexErrors) {
    std::vector<std::string> log;
    Item a("A", &log), b("B", &log), c("C", &log);
    TNVList<Item> list;
    list.Add(&a);
    list.Add(&b);
    list.Add(&a);
    // Remove returns the index of the first match or -1. Removing a at index 0 leaves b, a.
    EXPECT_EQ(list.Remove(&c), -1);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Remove(&a), 0); // first occurrence only
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Last(), &a);

    list.Insert(list.Count(), &c); // the count appends
    EXPECT_EQ(list.Last(), &c);
    // Index 0 inserts at the front, giving c, b, a, c. An index past Count throws EListError and
    // leaves the four items.
    list.Insert(0, &c);
    EXPECT_EQ(list.First(), &c);
    EXPECT_THROW(list.Insert(list.Count() + 1, &c), EListError);
    EXPECT_EQ(list.Count(), 4);
    // Get accepts 0 to Count - 1, and First and Last throw on an empty list.
    EXPECT_THROW(list.Get(4), EListError);
    EXPECT_THROW(list.Get(-1), EListError);

    TNVList<Item> empty;
    EXPECT_THROW(empty.First(), EListError);
    EXPECT_THROW(empty.Last(), EListError);
}

TEST(ModelCoreList, RemoveListReturnsTheOtherCount) {
    std::vector<std::string> log;
    Item a("A", &log), b("B", &log), c("C", &log);
    TNVList<Item> list, other;
    list.Add(&a);
    list.Add(&b);
    other.Add(&b);
    other.Add(&c);
    // The result is other's count, 2, though only b was in both lists and removed, leaving a.
    EXPECT_EQ(list.RemoveList(&other), 2);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.First(), &a);

    // TNVListEx takes the pointer type itself as its parameter.
    TNVListEx<Item*> ex;
    ex.Add(&c);
    EXPECT_EQ(ex.IndexOf(&c), 0);
}

} // namespace
