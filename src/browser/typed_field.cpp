#include "browser/typed_field.h"

#include "ax/attributes.h"
#include "ax/read.h"
#include "ax/search.h"
#include "base/clock.h"
#include "base/deadline.h"
#include "base/failure.h"
#include "browser/text.h"

namespace quillow {
namespace {

// Takes back typed text that was not confirmed: Escape in the field, which the keys reach only
// while the field still has the focus in its active window. Never throws.
class FieldRestorer {
 public:
  explicit FieldRestorer(ax::Element field) : field_(std::move(field)) {}
  FieldRestorer(const FieldRestorer&) = delete;
  FieldRestorer& operator=(const FieldRestorer&) = delete;
  ~FieldRestorer() {
    if (!dismissed_) {
      const Grace grace(1.0);
      field_.performAction("AXCancel");
    }
  }
  void dismiss() { dismissed_ = true; }

 private:
  ax::Element field_;
  bool dismissed_ = false;
};

}  // namespace

void typeAndConfirm(const ax::Element& window, const ax::Element& field, const std::string& text) {
  FieldRestorer restore(field);
  const ax::Status typed = field.setAttributeValue("AXValue", text);
  if (typed == ax::status::keysUnavailable) {
    restore.dismiss();  // nothing was typed, and no key would reach it
    fail(Failure::failed, std::string(kNoKeysReason));
  }
  if (typed == ax::status::illegalArgument) {
    restore.dismiss();  // refused before any key: nothing to take back
    fail(Failure::failed);
  }
  ax::requireDone(typed);
  // Confirmed only when it holds exactly the text, in this window, which still has the focus.
  const auto held = ax::attribute<std::string>(field, "AXValue").answer();
  if (!held || !text::equal(*held, text)) fail(Failure::failed);
  if (ax::attribute<bool>(window, "AXMain").answer() != true) fail(Failure::failed);
  ax::requireDone(field.performAction("AXConfirm"));
  restore.dismiss();
}

void waitUntilTrue(const ax::Element& element, std::string_view name, double timeout) {
  ax::waitFor(timeout, [&]() -> std::optional<bool> {
    if (ax::attribute<bool>(element, name) == true) return true;
    return std::nullopt;
  });
}

bool becameTrue(const ax::Element& element, std::string_view name, double seconds) {
  const double deadline = withinRun(monotonicSeconds() + seconds);
  for (;;) {
    if (ax::attribute<bool>(element, name) == true) return true;
    if (!(monotonicSeconds() < deadline)) return false;
    ax::pollingPause();
  }
}

}  // namespace quillow
