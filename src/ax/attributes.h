#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"
#include "ax/read.h"

// Typed reading of attributes. Each read tells a value, absent and no answer apart (see
// ax/read.h); nothing here throws but Failure::notTrusted, when the permission was withdrawn.
// Every read here is one message to the browser and spends one visit of the budgets in force
// (ax/visit_budget.h): with one of them spent, the read is not made and has no answer. A text
// read that is not valid UTF-8 comes back repaired, each ill-formed sequence replaced by U+FFFD.
namespace quillow::ax {

// The attribute's value when the platform answers with a value of kind T (std::string, bool,
// Element, std::vector<Element>, or Value for any kind); absent when it is unsupported, has no
// value or is of another kind; no answer when the browser did not answer.
template <class T>
Read<T> attribute(const Element& element, std::string_view name);

extern template Read<Value> attribute(const Element&, std::string_view);
extern template Read<std::string> attribute(const Element&, std::string_view);
extern template Read<bool> attribute(const Element&, std::string_view);
extern template Read<Element> attribute(const Element&, std::string_view);
extern template Read<std::vector<Element>> attribute(const Element&, std::string_view);

// Several attributes of one element, read in one message: one outcome per name, in order. When
// the message as a whole goes unanswered, every outcome is no answer.
std::vector<Read<Value>> attributes(const Element& element, std::initializer_list<std::string_view> names);

// One outcome of `attributes` as a value of kind T; absent when it is of another kind.
template <class T>
Read<T> as(Read<Value> read);

extern template Read<std::string> as(Read<Value>);
extern template Read<bool> as(Read<Value>);
extern template Read<Element> as(Read<Value>);
extern template Read<std::vector<Element>> as(Read<Value>);

// An attribute whose value is an element, or absent.
inline Read<Element> elementAttribute(const Element& element, std::string_view name) {
  return attribute<Element>(element, name);
}

// "AXChildren" in the platform's order; an empty list when absent.
Read<std::vector<Element>> children(const Element& element);
Read<std::vector<Element>> asChildren(Read<Value> read);

// "AXIdentifier"; the empty text when absent.
Read<std::string> identifier(const Element& element);
Read<std::string> asIdentifier(Read<Value> read);

}  // namespace quillow::ax
