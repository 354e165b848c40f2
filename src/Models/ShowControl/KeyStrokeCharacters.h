#pragma once

#include <string>

// Unicode properties that key strokes need, without a Unicode library in the model.
namespace brevant::keychars {

enum class Category { letter, number, punctuation, symbol, other };

// The major general category of a scalar; `other` for marks, separators, controls, format,
// private-use and unassigned scalars.
Category categoryOf(char32_t c);
// A scalar that belongs to the character before it (combining marks, joiner, modifiers).
bool isExtendingScalar(char32_t c);
// The lower case of one scalar (full mapping).
std::u32string lowerCased(char32_t c);
// The upper case of one scalar (simple mapping).
char32_t upperCased(char32_t c);

} // namespace brevant::keychars
