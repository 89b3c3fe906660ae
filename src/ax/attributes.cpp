/*
 * Reads attributes of elements and sorts each result into a value, absent or no answer. Raw values
 * pass through `fromStatus`, and `as` then narrows them to the wanted type. `attribute` sends one
 * message per name and `attributes` one for several, and each message costs one unit of the visit
 * budget. The child and identifier helpers add defaults on top.
 */
#include "ax/attributes.h"

#include "ax/visit_budget.h"
#include "base/utf8.h"

namespace quillow::ax {
namespace {

// Every value read from the browser passes here: a text that is not valid UTF-8 is repaired
// before anything compares it or writes it out, whichever platform layer read it.
Read<Value> fromStatus(Status status, Value value) {
  // The status alone decides: `value` is looked at only if the read succeeded.
  switch (readOutcome(status)) {
    case ReadOutcome::value:
      if (auto* text = std::get_if<std::string>(&value); text != nullptr && !utf8::isValid(*text)) {
        *text = utf8::repaired(*text);
      }
      return value;
    case ReadOutcome::absent: return Read<Value>::absent();
    case ReadOutcome::noAnswer: break;
  }
  return Read<Value>::noAnswer();
}

// An absent value read as `fallback`.
template <class T>
Read<T> orDefault(Read<T> read, T fallback) {
  // No answer is passed on as it is, so that a failed read is not mistaken for an empty one.
  if (read || !read.answered()) return read;
  return fallback;
}

}  // namespace

template <class T>
Read<T> as(Read<Value> read) {
  if (!read.answered()) return Read<T>::noAnswer();
  if (!read) return Read<T>::absent();
  if (T* typed = std::get_if<T>(&*read)) return std::move(*typed);
  return Read<T>::absent();  // a value of another kind
}

// The template is defined only in this file, so other files can link just the types listed here. A
// new type needs its own line, here and for `attribute` below.
template Read<std::string> as(Read<Value>);
template Read<bool> as(Read<Value>);
template Read<Element> as(Read<Value>);
template Read<std::vector<Element>> as(Read<Value>);

template <class T>
Read<T> attribute(const Element& element, std::string_view name) {
  // Spent before asking: once the budget is used up, no message is sent.
  if (!VisitBudget::spend()) return Read<T>::noAnswer();
  Value value;
  const Status status = element.copyAttributeValue(name, value);
  Read<Value> read = fromStatus(status, std::move(value));
  // `Value` is the variant itself, not one of its alternatives, so `as` could not extract it.
  if constexpr (std::is_same_v<T, Value>) {
    return read;
  } else {
    return as<T>(std::move(read));
  }
}

template Read<Value> attribute(const Element&, std::string_view);
template Read<std::string> attribute(const Element&, std::string_view);
template Read<bool> attribute(const Element&, std::string_view);
template Read<Element> attribute(const Element&, std::string_view);
template Read<std::vector<Element>> attribute(const Element&, std::string_view);

std::vector<Read<Value>> attributes(const Element& element, std::initializer_list<std::string_view> names) {
  // Five names cost one unit here, but five through `attribute`. Even without budget there is one
  // result per name, so callers can index by position.
  if (!VisitBudget::spend()) return std::vector<Read<Value>>(names.size(), Read<Value>::noAnswer());
  std::vector<AttributeValue> values;
  const Status message = element.copyMultipleAttributeValues(names, values);
  ReadOutcome outcome = readOutcome(message);
  // An answer of the wrong length tells nothing about any of the attributes.
  if (outcome == ReadOutcome::value && values.size() != names.size()) outcome = ReadOutcome::noAnswer;
  std::vector<Read<Value>> reads;
  reads.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // An outcome other than a value holds for the whole message and so for each name. `values[i]`
    // is read only in the first case, where the lengths are known to match.
    switch (outcome) {
      case ReadOutcome::value: reads.push_back(fromStatus(values[i].status, std::move(values[i].value))); break;
      case ReadOutcome::absent: reads.push_back(Read<Value>::absent()); break;  // the element is gone
      case ReadOutcome::noAnswer: reads.push_back(Read<Value>::noAnswer()); break;
    }
  }
  return reads;
}

// A missing list, or a value of another kind, reads as no children.
Read<std::vector<Element>> asChildren(Read<Value> read) {
  return orDefault(as<std::vector<Element>>(std::move(read)), std::vector<Element>{});
}

Read<std::string> asIdentifier(Read<Value> read) {
  return orDefault(as<std::string>(std::move(read)), std::string{});
}

Read<std::vector<Element>> children(const Element& element) {
  return asChildren(attribute<Value>(element, "AXChildren"));
}

Read<std::string> identifier(const Element& element) {
  return asIdentifier(attribute<Value>(element, "AXIdentifier"));
}

}  // namespace quillow::ax
