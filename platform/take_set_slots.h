// Attaching a hook record: a module keeps the calls it makes into others in
// a record of pointers that starts out holding the module's own answers; an
// owner attaching fills only the slots it serves and leaves the rest null.
// The record is walked as pointer-sized words, so a slot added to it is
// taken with no list to keep beside it. Null pointers are all-zero words on
// every target this program builds for.
#ifndef BRANTOVEX_PLATFORM_TAKE_SET_SLOTS_H
#define BRANTOVEX_PLATFORM_TAKE_SET_SLOTS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace slot_record_detail {

static_assert(sizeof(void (*)()) == sizeof(uintptr_t) && sizeof(void*) == sizeof(uintptr_t),
              "a slot is one word, whatever it points to");

// Stands for any pointer (to a function, an object or an array) in a brace
// initialiser, and for nothing else.
struct AnyPointer {
    template <typename T>
    requires std::is_pointer_v<T>
    operator T() const;
};

template <typename Record, size_t... I>
constexpr bool filled_by_pointers(std::index_sequence<I...>) {
    return requires { Record{(void(I), AnyPointer{})...}; };
}

// As many pointers initialise the record as it holds pointer-sized words,
// so no member of another type hides among them.
template <typename Record>
constexpr bool only_pointers() {
    constexpr size_t kWords = sizeof(Record) / sizeof(void*);
    if constexpr (!std::is_aggregate_v<Record> || !std::is_trivially_copyable_v<Record> ||
                  sizeof(Record) != kWords * sizeof(void*))
        return false;
    else
        return filled_by_pointers<Record>(std::make_index_sequence<kWords>{});
}

}  // namespace slot_record_detail

// A record every member of which is a pointer.
template <typename Record>
concept SlotRecord = slot_record_detail::only_pointers<Record>();

// Copies every non-null slot of `given` over the same slot of `into`: a null
// slot keeps what `into` held, and a null record changes nothing.
template <SlotRecord Record>
void take_set_slots(Record& into, const Record* given) {
    if (given == nullptr) return;
    auto* to = reinterpret_cast<unsigned char*>(&into);
    const auto* from = reinterpret_cast<const unsigned char*>(given);
    for (size_t at = 0; at < sizeof(Record); at += sizeof(uintptr_t)) {
        uintptr_t word;
        std::memcpy(&word, from + at, sizeof word);
        if (word != 0) std::memcpy(to + at, &word, sizeof word);
    }
}

#endif
