#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class PmFixture;

// Memory for the lists an adding of many fixtures grows (the context's, its
// protocol's and the one of all fixtures), written once by the thread that
// makes it. The first write to a page of fresh memory costs a fault, and on
// virtual machines a slow one: a million fixtures grew three lists of
// 8 MB each on the main thread, some 70 ms of faults while the window
// waited. Made where the fixtures are built, the adding only moves the old
// entries into the room and appends.
class PmListRoom {
public:
    // The lists' sizes when the adding was asked for (main thread).
    struct Sizes {
        size_t context = 0;
        size_t protocol = 0;
        size_t merged = 0;
    };

    PmListRoom() = default;
    // Room for `adding` more fixtures in lists of `sizes`. Any thread.
    PmListRoom(const Sizes& sizes, size_t adding);

    // Moves `list` into `room` when the room takes it and `adding` more and
    // the list itself would have to grow; the list's old memory is let go.
    template <class T>
    static void growInto(std::vector<T>& list, std::vector<T>& room, size_t adding) {
        const size_t need = list.size() + adding;
        if (list.capacity() >= need || room.capacity() < need) return;
        room.clear();
        for (T& entry : list) room.push_back(std::move(entry));
        list.swap(room);
        room = std::vector<T>();
    }

    std::vector<std::unique_ptr<PmFixture>> context;
    std::vector<PmFixture*> protocol;
    std::vector<PmFixture*> merged;
};
