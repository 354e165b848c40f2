#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// The cues of a show as a value. Copies share every cue until one is changed, so copying a
// show per edit, undo step or drag event costs a pointer per cue, and comparing two copies
// skips the cues they still share.
class TrackList {
public:
    using Pointer = std::shared_ptr<const Track>;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Track;
        using difference_type = std::ptrdiff_t;
        using pointer = const Track*;
        using reference = const Track&;

        const_iterator() = default;
        explicit const_iterator(std::vector<Pointer>::const_iterator it) : it_(it) {}
        reference operator*() const { return **it_; }
        pointer operator->() const { return it_->get(); }
        reference operator[](difference_type n) const { return *it_[n]; }
        const_iterator& operator++()
        {
            ++it_;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto copy = *this;
            ++it_;
            return copy;
        }
        const_iterator& operator--()
        {
            --it_;
            return *this;
        }
        const_iterator operator--(int)
        {
            auto copy = *this;
            --it_;
            return copy;
        }
        const_iterator& operator+=(difference_type n)
        {
            it_ += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n)
        {
            it_ -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator a, difference_type n) { return a += n; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return a += n; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return a -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.it_ - b.it_; }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;
        friend auto operator<=>(const const_iterator&, const const_iterator&) = default;

    private:
        std::vector<Pointer>::const_iterator it_;
    };

    TrackList() = default;
    TrackList(std::vector<Track> tracks);
    TrackList(std::initializer_list<Track> tracks) : TrackList(std::vector<Track>(tracks)) {}

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const Track& operator[](std::size_t i) const { return *items_[i]; }
    const Track& at(std::size_t i) const { return *items_.at(i); }
    const Track& front() const { return *items_.front(); }
    const Track& back() const { return *items_.back(); }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }

    // The first cue with that identifier.
    std::optional<std::size_t> indexOf(const Uuid& id) const;
    const Track* find(const Uuid& id) const;

    // Edits replace the changed cue only; the other cues stay shared.
    void set(std::size_t i, Track track);
    // Changes the cue at i through a copy; a change that leaves it equal keeps it shared.
    void update(std::size_t i, const std::function<void(Track&)>& edit);
    // Changes the first cue with that identifier; false when there is none.
    bool update(const Uuid& id, const std::function<void(Track&)>& edit);
    void push_back(Track track);
    void insert(std::size_t position, Track track);
    void erase(std::size_t position);
    void clear() { items_.clear(); }
    void reserve(std::size_t n) { items_.reserve(n); }

    std::vector<Track> toVector() const;

    // The shared cue at i, for lists built from another one (such as a running order).
    const Pointer& shared(std::size_t i) const { return items_[i]; }
    void pushShared(Pointer track) { items_.push_back(std::move(track)); }

    // Element-wise; cues shared by both lists compare without being read.
    bool operator==(const TrackList& other) const;

private:
    std::vector<Pointer> items_;
};

} // namespace brevant
