/*
 * Checks the Core Foundation wrappers on real objects, from owning a reference up to converting
 * whole values. The CfRef tests follow retain counts through adopt, retain and move. The string
 * tests go between UTF-8 and UTF-16, and the value tests turn typed references into Value and
 * AttributeValue and write a few kinds back. References from Create calls are adopted at once, so
 * each test releases what it made even when an assertion ends it early.
 */
#include <ApplicationServices/ApplicationServices.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/macos/ax_element.h"
#include "platform/macos/cf_ref.h"
#include "platform/macos/cf_string.h"
#include "platform/macos/cf_value.h"

namespace quillow::ax {
namespace {

// A fresh mutable array: a real heap object, so its retain count is exact.
CfRef<CFMutableArrayRef> freshArray() {
  // The array callbacks make the array retain what is appended and release it when it is
  // destroyed, which the element counts further down depend on.
  return CfRef<CFMutableArrayRef>::adopt(
      CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
}

TEST(CfRef, AdoptsRetainsAndReleasesEachReferenceOnce) {
  // Holds one reference for the whole test, so the raw pointer stays valid and its count can still
  // be read after the inner owners are gone.
  const auto witness = freshArray();
  CFMutableArrayRef array = witness.get();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(CFGetRetainCount(array), 1);  // adopting took over the Create reference
  {
    auto borrowed = CfRef<CFMutableArrayRef>::retain(array);
    EXPECT_EQ(CFGetRetainCount(array), 2);
    CfRef<CFTypeRef> general = std::move(borrowed);  // a move neither retains nor releases
    // Reading the moved-from owner is deliberate: were it not emptied, both owners would release
    // the same reference.
    EXPECT_FALSE(borrowed);
    EXPECT_EQ(general.get(), array);
    EXPECT_EQ(CFGetRetainCount(array), 2);
    auto other = CfRef<CFTypeRef>::retain(array);
    EXPECT_EQ(CFGetRetainCount(array), 3);
    // The count goes from 3 to 2: the reference `other` had is released, and the one from
    // `general` changes hands without a retain.
    other = std::move(general);  // drops what `other` held
    EXPECT_EQ(CFGetRetainCount(array), 2);
  }
  EXPECT_EQ(CFGetRetainCount(array), 1);
}

// CFRetain and CFRelease crash on null, so an owner has to test for it itself. Merely getting
// through the construction and destruction of these owners is part of the check.
TEST(CfRef, EmptyOwnersReleaseNothing) {
  const CfRef<CFStringRef> empty;
  EXPECT_FALSE(empty);
  EXPECT_FALSE(CfRef<CFStringRef>::retain(nullptr));
  EXPECT_FALSE(CfRef<CFStringRef>::adopt(nullptr));
}

TEST(CfString, ConvertsNonAsciiTextByBytesInBothDirections) {
  // UTF-16 units on one side, UTF-8 bytes on the other: a buffer sized by the string's length
  // would cut these short.
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  // "Grüße" is 5 units but 7 bytes, "日本語のタブ" 6 units but 18 bytes, and "🙂 x" 4 units but 6 bytes.
  // The last case gives its length explicitly, since a bare literal would end at the embedded
  // null.
  const std::vector<Case> cases = {
      {u"", ""},
      {u"AXChildren", "AXChildren"},
      {u"Grüße", "Grüße"},
      {u"日本語のタブ", "日本語のタブ"},
      {u"🙂 x", "🙂 x"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    // Built straight from the UTF-16 units, so that the expected string does not depend on
    // cfString, which is itself under test.
    const auto fromUtf16 = CfRef<CFStringRef>::adopt(CFStringCreateWithCharacters(
        kCFAllocatorDefault, reinterpret_cast<const UniChar*>(c.utf16.data()),
        static_cast<CFIndex>(c.utf16.size())));
    ASSERT_TRUE(fromUtf16);
    EXPECT_EQ(utf8String(fromUtf16.get()), c.utf8);

    const auto fromUtf8 = cfString(c.utf8);
    ASSERT_TRUE(fromUtf8);
    // CFEqual compares the contents; the two strings are separate objects, so comparing pointers
    // would prove nothing.
    EXPECT_TRUE(CFEqual(fromUtf8.get(), fromUtf16.get()));
  }
}

TEST(CfString, InvalidUtf8GivesNoString) {
  // A byte that UTF-8 never uses, a continuation byte with no lead, and a lead byte cut off at the
  // end. The last shows that a valid beginning is not returned on its own.
  for (const std::string text : {"\xff", "\x80", "ab\xc3"}) {
    EXPECT_FALSE(cfString(text));
  }
  // Null is kept apart from the empty string, which converts to empty text.
  EXPECT_EQ(utf8String(nullptr), std::nullopt);
}

TEST(CfString, AnUnpairedSurrogateBecomesAReplacementCharacter) {
  // It has no UTF-8 form: U+FFFD takes its place, so that the JSON writer takes the text and
  // the rest of it is kept.
  const std::u16string lone = u"a\xD800";
  const auto unpaired = CfRef<CFStringRef>::adopt(CFStringCreateWithCharacters(
      kCFAllocatorDefault, reinterpret_cast<const UniChar*>(lone.data()), static_cast<CFIndex>(lone.size())));
  ASSERT_TRUE(unpaired);
  EXPECT_EQ(utf8String(unpaired.get()), std::optional<std::string>("a\xEF\xBF\xBD"));
}

TEST(CfValue, ReadsEachKindByItsTypeId) {
  const auto text = cfString("Grüße");
  const auto number = [] {
    const int seven = 7;
    return CfRef<CFNumberRef>::adopt(CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &seven));
  }();
  const auto emptyArray = freshArray();
  // The runner's own process serves as the target, since making an element for it sends no message
  // and needs no permission.
  const auto self = CfRef<AXUIElementRef>::adopt(AXUIElementCreateApplication(getpid()));
  ASSERT_TRUE(text && number && emptyArray && self);

  EXPECT_EQ(valueFromCf(nullptr), Value(std::monostate{}));
  EXPECT_EQ(valueFromCf(text.get()), Value(std::string("Grüße")));
  EXPECT_EQ(valueFromCf(kCFBooleanTrue), Value(true));
  EXPECT_EQ(valueFromCf(kCFBooleanFalse), Value(false));
  // A number must not pass for a boolean or text. Only the alternative is checked, not what it
  // holds.
  EXPECT_TRUE(std::holds_alternative<OtherValue>(valueFromCf(number.get())));
  EXPECT_EQ(valueFromCf(emptyArray.get()), Value(std::vector<Element>{}));
  // `axElement` takes over the owner it is given, so a second reference is retained for it and
  // `self` still releases its own.
  EXPECT_EQ(valueFromCf(self.get()), Value(axElement(CfRef<AXUIElementRef>::retain(self.get()))));
}

TEST(CfValue, ArraysKeepTheirElementsInOrderRetainedAndDropOtherEntries) {
  const auto self = CfRef<AXUIElementRef>::adopt(AXUIElementCreateApplication(getpid()));
  const auto systemWide = CfRef<AXUIElementRef>::adopt(AXUIElementCreateSystemWide());
  ASSERT_TRUE(self && systemWide);
  // A baseline rather than an assumed 1: the check below concerns only the difference.
  const CFIndex selfCount = CFGetRetainCount(self.get());

  Value value;
  {
    const auto array = freshArray();
    CFArrayAppendValue(array.get(), self.get());
    CFArrayAppendValue(array.get(), CFSTR("not an element"));
    CFArrayAppendValue(array.get(), systemWide.get());
    CFArrayAppendValue(array.get(), kCFBooleanTrue);
    value = valueFromCf(array.get());
  }
  // The array is gone; the elements taken from it hold their own references.
  EXPECT_EQ(CFGetRetainCount(self.get()), selfCount + 1);
  const auto* elements = std::get_if<std::vector<Element>>(&value);
  ASSERT_NE(elements, nullptr);
  ASSERT_EQ(elements->size(), 2u);
  EXPECT_EQ((*elements)[0], axElement(CfRef<AXUIElementRef>::retain(self.get())));
  EXPECT_EQ((*elements)[1], axElement(CfRef<AXUIElementRef>::retain(systemWide.get())));
  // Guards against an equality that accepts any two elements, which would make the order checks
  // above pass in either order.
  EXPECT_NE((*elements)[0], (*elements)[1]);
}

// The entries of a read of several attributes: an error in its place, CFNull, or a value.
TEST(CfValue, EntriesOfAReadOfSeveralAttributes) {
  const AXError unsupported = kAXErrorAttributeUnsupported;
  const CfRef<AXValueRef> error = CfRef<AXValueRef>::adopt(AXValueCreate(kAXValueTypeAXError, &unsupported));
  ASSERT_TRUE(error);
  // The error travels as an ordinary object in the list of results, so it must be unwrapped into
  // the status, leaving the value empty.
  const AttributeValue failed = attributeValueFromCf(error.get());
  EXPECT_EQ(failed.status, status::attributeUnsupported);
  EXPECT_EQ(failed.value, Value{});

  const AXError busy = kAXErrorCannotComplete;
  const CfRef<AXValueRef> unanswered = CfRef<AXValueRef>::adopt(AXValueCreate(kAXValueTypeAXError, &busy));
  EXPECT_EQ(attributeValueFromCf(unanswered.get()).status, status::cannotComplete);

  EXPECT_EQ(attributeValueFromCf(kCFNull).status, status::noValue);

  const AttributeValue flag = attributeValueFromCf(kCFBooleanTrue);
  EXPECT_EQ(flag.status, status::success);
  EXPECT_EQ(flag.value, Value{true});

  // An AXValue of another type is a value, not an error.
  const CGPoint point{1, 2};
  const CfRef<AXValueRef> position = CfRef<AXValueRef>::adopt(AXValueCreate(kAXValueTypeCGPoint, &point));
  const AttributeValue other = attributeValueFromCf(position.get());
  EXPECT_EQ(other.status, status::success);
  EXPECT_TRUE(std::holds_alternative<OtherValue>(other.value));
}

TEST(CfValue, WritesTextAndBooleansOnly) {
  // Core Foundation has a single object for true and one for false, so comparing pointers is
  // enough here.
  EXPECT_EQ(cfValue(Value(true)).get(), kCFBooleanTrue);
  EXPECT_EQ(cfValue(Value(false)).get(), kCFBooleanFalse);
  const auto text = cfValue(Value(std::string("日本")));
  ASSERT_TRUE(text);
  // Has to come before the cast below, which is unchecked: the result is a plain CFTypeRef.
  ASSERT_EQ(CFGetTypeID(text.get()), CFStringGetTypeID());
  EXPECT_EQ(utf8String(static_cast<CFStringRef>(text.get())), "日本");

  // The first is text that cannot be encoded; the others are kinds that are read but not written.
  // Each gives an empty owner.
  for (const Value& refused : {Value(std::string("\xff")), Value(std::monostate{}),
                               Value(OtherValue{"7"}), Value(std::vector<Element>{})}) {
    EXPECT_FALSE(cfValue(refused));
  }
}

}  // namespace
}  // namespace quillow::ax
