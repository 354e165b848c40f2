#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace brevant {

// A read/write view of one value owned elsewhere (usually by AppState): forms edit through it
// without knowing where the value lives.
template <typename T>
class Binding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;

    Binding() = default;
    Binding(Getter get, Setter set) : get_(std::move(get)), set_(std::move(set)) {}

    // A binding to a value that never changes; writes are dropped.
    static Binding constant(T value)
    {
        return Binding([value] { return value; }, [](const T&) {});
    }

    [[nodiscard]] bool isValid() const { return static_cast<bool>(get_); }
    [[nodiscard]] T get() const { return get_ ? get_() : T{}; }
    void set(const T& value) const
    {
        if (set_)
            set_(value);
    }

    // A binding to one member of this binding's value, written back through this binding.
    // (C is T: deferring the member pointer keeps Binding<double> and other scalars valid.)
    template <typename U, typename C = T>
    requires std::is_class_v<C>
    [[nodiscard]] Binding<U> member(U C::*field) const
    {
        Binding parent = *this;
        return Binding<U>([parent, field] { return parent.get().*field; },
                          [parent, field](const U& value) {
                              T whole = parent.get();
                              whole.*field = value;
                              parent.set(whole);
                          });
    }

private:
    Getter get_;
    Setter set_;
};

} // namespace brevant
