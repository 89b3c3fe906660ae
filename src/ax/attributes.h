#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ax/platform.h"

// Typed reading of attributes. This is where every platform error, missing attribute and value
// of the wrong kind becomes an absent value; nothing here throws a Failure.
namespace quillow::ax {

// The attribute's value when the platform reports success and the value is a T (std::string,
// bool, Element or std::vector<Element>); absent otherwise.
template <class T>
std::optional<T> attribute(const Element& element, std::string_view name);

extern template std::optional<std::string> attribute(const Element&, std::string_view);
extern template std::optional<bool> attribute(const Element&, std::string_view);
extern template std::optional<Element> attribute(const Element&, std::string_view);
extern template std::optional<std::vector<Element>> attribute(const Element&, std::string_view);

// An attribute whose value is an element, or absent.
inline std::optional<Element> elementAttribute(const Element& element, std::string_view name) {
  return attribute<Element>(element, name);
}

// "AXChildren" in the platform's order; empty when absent.
std::vector<Element> children(const Element& element);

// "AXIdentifier"; the empty text when absent.
std::string identifier(const Element& element);

}  // namespace quillow::ax
