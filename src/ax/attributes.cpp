#include "ax/attributes.h"

namespace quillow::ax {

template <class T>
std::optional<T> attribute(const Element& element, std::string_view name) {
  Value value;
  if (element.copyAttributeValue(name, value) != status::success) return std::nullopt;
  if (T* typed = std::get_if<T>(&value)) return std::move(*typed);
  return std::nullopt;
}

template std::optional<std::string> attribute(const Element&, std::string_view);
template std::optional<bool> attribute(const Element&, std::string_view);
template std::optional<Element> attribute(const Element&, std::string_view);
template std::optional<std::vector<Element>> attribute(const Element&, std::string_view);

std::vector<Element> children(const Element& element) {
  return attribute<std::vector<Element>>(element, "AXChildren").value_or(std::vector<Element>{});
}

std::string identifier(const Element& element) {
  return attribute<std::string>(element, "AXIdentifier").value_or(std::string{});
}

}  // namespace quillow::ax
